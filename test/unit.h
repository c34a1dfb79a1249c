// SPDX-License-Identifier: MIT
/* a table runner's bookkeeping: each check counts once; main ends with report() */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static int npass, nfail;

static void
check(int ok, const char *what, const char *name)
{
	if(ok){
		npass++;
		return;
	}
	nfail++;
	printf("FAIL %s: %s\n", what, name);
}

/* bytes as C escapes, to show what differed */
[[maybe_unused]] static void
show(const char *tag, const char *s, size_t n)
{
	size_t i;

	printf("\t%s \"", tag);
	for(i = 0; i < n; i++){
		unsigned char c = (unsigned char)s[i];
		if(c >= ' ' && c < 0x7F && c != '"' && c != '\\')
			putchar(c);
		else
			printf("\\x%02X", c);
	}
	printf("\" (%zu)\n", n);
}

/*
 * runs fn in a child with descriptor 2 on a pipe; gives its stderr and exit
 * status, or -1 with the reason in err when no child could be run, which
 * no expected status is
 */
[[maybe_unused]] static int
child(void (*fn)(void), char *err, size_t nerr)
{
	int p[2], status;
	ssize_t n, m;
	pid_t pid;

	if(nerr > 0)
		err[0] = '\0';
	if(pipe(p) < 0){
		snprintf(err, nerr, "pipe: %s", strerror(errno));
		check(0, "a child to run the case in", err);
		return -1;
	}
	pid = fork();
	if(pid < 0){
		snprintf(err, nerr, "fork: %s", strerror(errno));
		close(p[0]);
		close(p[1]);
		check(0, "a child to run the case in", err);
		return -1;
	}
	if(pid == 0){
		dup2(p[1], 2);
		close(p[0]);
		fn();
		_exit(99);
	}
	close(p[1]);
	for(n = 0; n < (ssize_t)nerr - 1 && (m = read(p[0], err + n, nerr - 1 - (size_t)n)) > 0; n += m)
		;
	err[n] = '\0';
	close(p[0]);
	if(waitpid(pid, &status, 0) < 0){
		snprintf(err, nerr, "waitpid: %s", strerror(errno));
		check(0, "a child to run the case in", err);
		return -1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static int
report(void)
{
	printf("%d passed, %d failed\n", npass, nfail);
	return nfail != 0;
}

// SPDX-License-Identifier: MIT
/*
 * The library's main, around a p9main of the test's own.  Run as a
 * table, it runs itself again with P9MAIN set; as that child, p9main
 * writes out what it was given, one argument a line, and returns.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <libc.h>
#include "unit.h"

static void
handler(void)
{
	write(2, "handler\n", 8);
}

static const char *self;
static char *const *args;

static void
again(void)
{
	setenv("P9MAIN", "child", 1);
	execv(self, args);
	_exit(98);
}

/* only the handler's line, on descriptor 2 */
static void
againquiet(void)
{
	int fd;

	fd = open("/dev/null", O_WRONLY);
	dup2(fd, 1);
	again();
}

/* the child's standard output, through a pipe on descriptor 2 as child() reads it */
static void
againout(void)
{
	dup2(2, 1);
	close(2);
	again();
}

static void
table(char *argv0name)
{
	static const struct {
		int argc;
		const char *args[6];
		const char *lines;
	} t[] = {
		{1, {nil}, ""},
		{2, {"-x"}, "-x\n"},
		{4, {"--", "-m", "/x"}, "--\n-m\n/x\n"},
		{5, {"", "a b", "\xFF\xC3", "\n"}, "\na b\n\xFF\xC3\n\n\n"},
	};
	char *argv[8], err[512], want[512];
	size_t i, j;
	int st;

	self = argv0name;
	for(i = 0; i < nelem(t); i++){
		argv[0] = argv0name;
		for(j = 0; t[i].args[j] != nil; j++)
			argv[j + 1] = (char*)t[i].args[j];
		argv[j + 1] = nil;
		args = argv;
		st = child(againout, err, sizeof err);
		snprintf(want, sizeof want, "%d\n%s\n%s", t[i].argc, argv0name, t[i].lines);
		check(st == 1 && strcmp(err, want) == 0, "main passes argc and argv on, and ends with status 1", want);
		if(strcmp(err, want) != 0){
			show("want", want, strlen(want));
			show("got ", err, strlen(err));
		}
		st = child(againquiet, err, sizeof err);
		check(st == 1 && strcmp(err, "handler\n") == 0, "a returning p9main ends as exits(\"main\") does", want);
	}
}

void
p9main(int argc, char *argv[])
{
	char n[16];
	int i;

	if(getenv("P9MAIN") == nil){
		table(argv[0]);
		exit(report());
	}
	atexit(handler);
	snprintf(n, sizeof n, "%d\n", argc);
	write(1, n, strlen(n));
	for(i = 0; i < argc; i++){
		write(1, argv[i], strlen(argv[i]));
		write(1, "\n", 1);
	}
	if(argv[argc] != nil)
		write(1, "argv not terminated\n", 20);
}

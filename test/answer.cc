// SPDX-License-Identifier: MIT
/*
 * answer [-a] [-e] [-o log] [-r errno] [-s n] [-0 argv0] prog [arg...]:
 * runs prog under a seccomp filter, unprivileged (no_new_privs), and is
 * its supervisor.  mount, symlink and symlinkat stop in the kernel and are
 * answered from here, never made: with 0, or with -r's error; each is
 * written to log with its arguments in strace -xx's words.  Any other call
 * outside the programs' few kills the process (SIGSYS), as does a call of
 * another machine's numbering.  -a logs every call by name, in order, and
 * with it -s answers the first write with n, a short count, without making
 * it.  -e lets a user-mode emulator run prog: the calls it needs too, each
 * with only the arguments it needs, none of which writes a file, a name or
 * a mount, or reaches another process.  The exit status is prog's, 128+N
 * for signal N, or 126 when the log could not be written; -0 gives prog
 * that argv[0].  The filter is libseccomp's, which names the calls of the
 * machine it runs on and compares arguments.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <seccomp.h>

/* Linux 6.13's; older headers lack it */
#ifndef MADV_GUARD_INSTALL
#define MADV_GUARD_INSTALL 102
#endif

#define N(a) (sizeof(a) / sizeof(a)[0])

/* the three calls answered here; a name this machine lacks is passed over */
static const char *const answered[] = {"mount", "symlink", "symlinkat"};

/* the programs' own: execve, musl's start (mk/arch.tab), the message, the end */
static const char *const own[] = {
	"execve", "set_tid_address", "write", "writev", "exit_group", "exit",
	"arch_prctl", "set_thread_area", "set_tls",
};

/*
 * what Debian 12's qemu-user (7.2) and 13's (10.0) need besides, with any
 * arguments: each acts on the emulator's own memory, signals, time or
 * threads, reads what it may read, or writes to a descriptor it already
 * holds (none it opens is writable, below).  The calls whose arguments
 * matter are in emurules.
 */
static const char *const emu[] = {
	"read", "pread64", "readv", "pwrite64", "lseek", "close", "fstat",
	"newfstatat", "statx", "readlinkat", "faccessat", "faccessat2", "getcwd",
	"getdents64", "dup", "dup3", "pipe2", "brk", "munmap", "mprotect",
	"mremap", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack",
	"rt_sigsuspend", "getpid", "gettid", "getppid", "getuid", "geteuid",
	"getgid", "getegid", "uname", "sched_getaffinity", "sched_yield",
	"getrandom", "clock_gettime", "clock_nanosleep", "nanosleep",
	"gettimeofday", "futex", "set_robust_list", "rseq", "membarrier",
	"getrlimit", "personality", "sysinfo", "stat", "lstat", "access",
	"readlink", "dup2",
};

static const struct {
	const char *name;
	int n;
} errs[] = {
	{"EPERM", EPERM}, {"ENOENT", ENOENT}, {"EINTR", EINTR}, {"EIO", EIO},
	{"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY},
	{"EEXIST", EEXIST}, {"ENODEV", ENODEV}, {"ENOTDIR", ENOTDIR}, {"EINVAL", EINVAL},
	{"ENOSPC", ENOSPC}, {"EROFS", EROFS}, {"ENAMETOOLONG", ENAMETOOLONG},
	{"ENOSYS", ENOSYS}, {"ELOOP", ELOOP}, {"EDQUOT", EDQUOT},
};

enum { Maxstr = 65536 };

static scmp_filter_ctx ctx;
static int bad;
static int allcalls, emulated, answer, logerr;
static long shortw = -1;
static char *argv0, *logname;
static FILE *logf;
static int pfd[2];
static int nmount, nsymlink, nsymlinkat, nwrite;

/* a rule for call nm, where this machine has it, its first n arguments as a and b say */
static void
let(uint32_t act, const char *nm, unsigned n = 0, scmp_arg_cmp a = {}, scmp_arg_cmp b = {})
{
	const scmp_arg_cmp c[] = {a, b};
	int nr;

	nr = seccomp_syscall_resolve_name(nm);
	if(nr == __NR_SCMP_ERROR)
		bad = 1;
	else if(nr >= 0 && seccomp_rule_add_array(ctx, act, nr, n, c) < 0)
		bad = 1;
}

static void
lets(uint32_t act, const char *const *nm, size_t n)
{
	for(size_t i = 0; i < n; i++)
		let(act, nm[i]);
}

/* the emulator's calls whose arguments could reach beyond it */
static void
emurules(pid_t pid)
{
	const uint32_t ok = SCMP_ACT_ALLOW;
	/* clone's flags come second on s390 alone */
	const uint32_t arch = seccomp_arch_native();
	const unsigned cf = arch == SCMP_ARCH_S390X || arch == SCMP_ARCH_S390;
	const unsigned long thread = CLONE_VM | CLONE_SIGHAND | CLONE_THREAD;

	/* reading a file, never writing, making or truncating one (12, 13: the
	   program, /proc/self/maps, /proc/sys/vm/mmap_min_addr) */
	let(ok, "openat", 1, SCMP_A2(SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, 0));
	let(ok, "open", 1, SCMP_A1(SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, 0));
	/* a descriptor's flags read (12); never an owner, a signal, a lease, a
	   notice, or O_ASYNC by F_SETFL */
	let(ok, "fcntl", 1, SCMP_A1(SCMP_CMP_EQ, F_GETFL));
	/* the code buffer in huge pages (12, 13), pages of its own given back by
	   glibc's allocator (13); nothing that poisons, offlines or removes */
	let(ok, "madvise", 1, SCMP_A2(SCMP_CMP_EQ, MADV_HUGEPAGE));
	let(ok, "madvise", 1, SCMP_A2(SCMP_CMP_EQ, MADV_DONTNEED));
	/* guard pages for a new thread's stack, in its own memory (forky's
	   glibc, under QEMU 11) */
	let(ok, "madvise", 1, SCMP_A2(SCMP_CMP_EQ, MADV_GUARD_INSTALL));
	/* private mappings alone, whose writes reach no file and no other
	   process (12, 13) */
	let(ok, "mmap", 1, SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_SHARED | MAP_PRIVATE, MAP_PRIVATE));
	let(ok, "mmap2", 1, SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_SHARED | MAP_PRIVATE, MAP_PRIVATE));
	/* threads (12, 13: its RCU thread), never a process; clone3's arguments
	   are in memory no filter reads, so glibc is told it has none and falls
	   back to clone */
	let(ok, "clone", 1, {cf, SCMP_CMP_MASKED_EQ, thread, thread});
	let(SCMP_ACT_ERRNO(ENOSYS), "clone3");
	/* a signal to itself: the guest's death by its signal (12), glibc's
	   abort in the emulator (12, 13) */
	let(ok, "kill", 1, SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)pid));
	let(ok, "tgkill", 1, SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)pid));
	/* its own limits read, never set (12, 13: the stack's) */
	let(ok, "prlimit64", 2, SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0));
	/* a name for one of its own threads (forky's QEMU 11 names its RCU
	   thread); no other prctl */
	let(ok, "prctl", 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
	lets(ok, emu, N(emu));
}

/* the filter, loaded: its listener, or a negated error */
static int
filter(pid_t pid)
{
	const uint32_t seen = allcalls ? SCMP_ACT_NOTIFY : SCMP_ACT_ALLOW;
	int r;

	ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
	/* this machine's numbering alone: a 32-bit call on a 64-bit kernel, or
	   x32's, is another architecture's, which no rule names */
	if(ctx == nullptr || seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) < 0)
		return -EINVAL;
	/* the hand-over of the listener; the descriptor is gone after the exec */
	let(SCMP_ACT_ALLOW, "write", 1, SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)pfd[1]));
	if(allcalls)
		let(SCMP_ACT_NOTIFY, "write", 1, SCMP_A0(SCMP_CMP_NE, (scmp_datum_t)pfd[1]));
	lets(SCMP_ACT_NOTIFY, answered, N(answered));
	for(size_t i = 0; i < N(own); i++)
		if(!allcalls || strcmp(own[i], "write") != 0)
			let(seen, own[i]);
	if(emulated)
		emurules(pid);
	if(bad)
		return -EINVAL;
	if((r = seccomp_load(ctx)) < 0)
		return r;
	return seccomp_notify_fd(ctx);
}

/* the string s read from addr, as strace -xx writes it, or its address */
static void
putstr(unsigned long addr, const char *s, size_t n)
{
	if(addr == 0)
		fputs("NULL", logf);
	else if(s == nullptr)
		fprintf(logf, "%#lx", addr);
	else{
		fputc('"', logf);
		for(size_t i = 0; i < n; i++)
			fprintf(logf, "\\x%02x", (unsigned char)s[i]);
		fputc('"', logf);
	}
}

/* the string at addr in pid, up to Maxstr bytes, into s; nullptr if unread */
static const char *
readstr(pid_t pid, unsigned long addr, char *s, size_t *len)
{
	size_t n, chunk, page;
	ssize_t m;
	struct iovec l, r;

	page = (size_t)sysconf(_SC_PAGESIZE);
	for(n = 0; n < Maxstr && addr != 0; n += (size_t)m){
		chunk = page - (addr + n) % page;
		if(chunk > Maxstr - n)
			chunk = Maxstr - n;
		l = {s + n, chunk};
		r = {(void*)(addr + n), chunk};
		m = process_vm_readv(pid, &l, 1, &r, 1, 0);
		if(m <= 0)
			break;
		if(memchr(s + n, 0, (size_t)m) != nullptr){
			*len = n + strlen(s + n);
			return s;
		}
	}
	return nullptr;
}

static void
serve(int fd)
{
	static char str[5][Maxstr + 1];
	struct seccomp_notif *req;
	struct seccomp_notif_resp *resp;
	const struct seccomp_data *d;
	const char *s[5] = {};
	size_t len[5] = {};
	const int *strs;
	static const int mountstrs[] = {0, 1, 2, 4, -1}, linkstrs[] = {0, 1, -1}, atstrs[] = {0, 2, -1};
	char *nm;
	bool cont;

	/* sized by the kernel's SECCOMP_GET_NOTIF_SIZES, zeroed */
	if(seccomp_notify_alloc(&req, &resp) < 0)
		return;
	if(seccomp_notify_receive(fd, req) < 0)
		goto out;
	d = &req->data;
	resp->id = req->id;
	strs = nullptr;
	if(d->nr == nmount)
		strs = mountstrs;
	else if(d->nr == nsymlink)
		strs = linkstrs;
	else if(d->nr == nsymlinkat)
		strs = atstrs;
	cont = strs == nullptr && !(d->nr == nwrite && shortw >= 0);
	for(int i = 0; strs != nullptr && strs[i] >= 0; i++)
		s[strs[i]] = readstr((pid_t)req->pid, (unsigned long)d->args[strs[i]], str[strs[i]], &len[strs[i]]);
	/* the strings read are the call's only if the caller still waits in it */
	if(seccomp_notify_id_valid(fd, req->id) < 0)
		goto out;
	if(cont)
		resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	else if(strs == nullptr){
		resp->val = shortw;
		resp->error = 0;
	}else
		resp->error = -answer;
	if(logf != nullptr && (allcalls || !cont)){
		nm = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, d->nr);
		fputs(nm != nullptr ? nm : "?", logf);
		free(nm);
		if(d->nr == nwrite && !cont)
			fprintf(logf, "(%lu) = %ld (INJECTED)", (unsigned long)d->args[0], shortw);
		else if(strs == mountstrs){
			fputc('(', logf);
			for(int i = 0; i < 3; i++){
				putstr((unsigned long)d->args[i], s[i], len[i]);
				fputs(", ", logf);
			}
			fprintf(logf, d->args[3] ? "%#lx, " : "%lu, ", (unsigned long)d->args[3]);
			putstr((unsigned long)d->args[4], s[4], len[4]);
		}else if(strs == linkstrs){
			fputc('(', logf);
			putstr((unsigned long)d->args[0], s[0], len[0]);
			fputs(", ", logf);
			putstr((unsigned long)d->args[1], s[1], len[1]);
		}else if(strs == atstrs){
			fputc('(', logf);
			putstr((unsigned long)d->args[0], s[0], len[0]);
			if((int)d->args[1] == AT_FDCWD)
				fputs(", AT_FDCWD, ", logf);
			else
				fprintf(logf, ", %d, ", (int)d->args[1]);
			putstr((unsigned long)d->args[2], s[2], len[2]);
		}
		if(strs != nullptr){
			fputs(") = ", logf);
			for(size_t i = 0; i < N(errs); i++)
				if(errs[i].n == answer)
					fprintf(logf, "-1 %s ", errs[i].name);
			fputs(answer ? "(INJECTED)" : "0 (INJECTED)", logf);
		}
		fputc('\n', logf);
		if(fflush(logf) != 0 && logerr == 0)
			logerr = errno;
	}
	if(d->nr == nwrite && !cont)
		shortw = -1;
	seccomp_notify_respond(fd, resp);
out:
	seccomp_notify_free(req, resp);
}

static void
usage(void)
{
	fprintf(stderr, "usage: answer [-a] [-e] [-o log] [-r errno] [-s n] [-0 argv0] prog [arg...]\n");
	exit(126);
}

static char **args;

/* the child: the filter on, its listener handed over, then prog */
static int
child(void*)
{
	int msg[2];
	char *prog0;

	msg[0] = filter(getpid());
	msg[1] = -msg[0];
	if(write(pfd[1], msg, sizeof msg) != sizeof msg || msg[0] < 0)
		_exit(126);
	prog0 = args[0];
	if(argv0 != nullptr)
		args[0] = argv0;
	execvp(prog0, args);
	_exit(127);
}

int
main(int argc, char **argv)
{
	static char stack[1 << 20];
	struct pollfd p;
	int c, msg[2], st, logfd;
	char *end;
	pid_t pid;

	while((c = getopt(argc, argv, "+aeo:r:s:0:")) != -1)
		switch(c){
		case 'a':
			allcalls = 1;
			break;
		case 'e':
			emulated = 1;
			break;
		case 'o':
			logname = optarg;
			logfd = open(optarg, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
			if(logfd < 0 || (logf = fdopen(logfd, "w")) == nullptr){
				fprintf(stderr, "answer: %s: %s\n", optarg, strerror(errno));
				return 126;
			}
			break;
		case 's':
			shortw = strtol(optarg, &end, 10);
			if(*optarg == '\0' || *end != '\0' || shortw < 0)
				usage();
			break;
		case '0':
			argv0 = optarg;
			break;
		case 'r':
			for(size_t i = 0; i < N(errs); i++)
				if(strcmp(errs[i].name, optarg) == 0)
					answer = errs[i].n;
			if(answer == 0)
				usage();
			break;
		default:
			usage();
		}
	args = argv + optind;
	if(*args == nullptr || (shortw >= 0 && !allcalls))
		usage();
	nmount = seccomp_syscall_resolve_name("mount");
	nsymlink = seccomp_syscall_resolve_name("symlink");
	nsymlinkat = seccomp_syscall_resolve_name("symlinkat");
	nwrite = seccomp_syscall_resolve_name("write");
	if(pipe2(pfd, O_CLOEXEC) < 0){
		perror("answer: pipe");
		return 126;
	}
	/*
	 * The filter's listener is made in the child, after the filter is on
	 * and no call outside it can be made; sharing the descriptor table
	 * until the exec hands it to the parent with a call the filter allows.
	 */
	pid = clone(child, stack + sizeof stack, CLONE_FILES | SIGCHLD, nullptr);
	if(pid < 0){
		perror("answer: clone");
		return 126;
	}
	if(read(pfd[0], msg, sizeof msg) != sizeof msg || msg[0] < 0){
		fprintf(stderr, "answer: seccomp: %s\n", strerror(msg[1]));
		waitpid(pid, &st, 0);
		return 126;
	}
	close(pfd[0]);
	close(pfd[1]);
	p = {msg[0], POLLIN, 0};
	for(;;){
		if(poll(&p, 1, -1) < 0){
			if(errno == EINTR)
				continue;
			break;
		}
		if(p.revents & POLLIN)
			serve(p.fd);
		else if(p.revents & (POLLHUP | POLLERR | POLLNVAL))
			break;
	}
	close(p.fd);
	if(waitpid(pid, &st, 0) < 0){
		perror("answer: wait");
		return 126;
	}
	if(logerr != 0){
		fprintf(stderr, "answer: %s: %s\n", logname, strerror(logerr));
		return 126;
	}
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

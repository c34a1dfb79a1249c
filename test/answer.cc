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
 * it.  -e lets a user-mode emulator run prog: the calls it needs too, but
 * nothing that writes a file, a name or a mount, or reaches another
 * process.  The exit status is prog's, 128+N for signal N; -0 gives prog
 * that argv[0].
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>

#if defined(__x86_64__)
#define ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__)
#define ARCH AUDIT_ARCH_ARM
#elif defined(__i386__)
#define ARCH AUDIT_ARCH_I386
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ARCH AUDIT_ARCH_PPC64LE
#elif defined(__s390x__)
#define ARCH AUDIT_ARCH_S390X
#elif defined(__mips__) && _MIPS_SIM == _ABI64 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ARCH AUDIT_ARCH_MIPSEL64
#elif defined(__riscv) && __riscv_xlen == 64
#define ARCH AUDIT_ARCH_RISCV64
#else
#error "no seccomp architecture for this machine"
#endif

struct Call {
	long nr;
	const char *name;
};

#define C(n) {SYS_##n, #n}

/* the three calls answered here */
static const Call answered[] = {
	C(mount),
#ifdef SYS_symlink
	C(symlink),
#endif
	C(symlinkat),
};

/* the programs' own: execve, musl's start, the message, the end */
static const Call own[] = {
	C(execve), C(set_tid_address), C(write), C(writev), C(exit_group), C(exit),
#ifdef SYS_arch_prctl
	C(arch_prctl),
#endif
#ifdef SYS_set_thread_area
	C(set_thread_area),
#endif
#ifdef __ARM_NR_set_tls
	{__ARM_NR_set_tls, "set_tls"},
#endif
};

/*
 * what an emulator needs besides: its memory, threads and signals, and
 * reading files.  None writes to a file but one already open, names
 * anything in a file system, or acts on another process; a new thread or
 * process runs under this filter too.  open and openat are let through
 * below only without write, create or truncate; kill and tgkill only for
 * this process; prlimit64 only to read; prctl only to name a thread.
 */
static const Call emu[] = {
	C(read), C(pread64), C(readv), C(pwrite64), C(lseek), C(close), C(fstat),
	C(newfstatat), C(statx), C(readlinkat), C(faccessat), C(getcwd),
	C(getdents64), C(fcntl), C(dup), C(dup3), C(pipe2), C(brk), C(mmap),
	C(munmap), C(mprotect), C(mremap), C(madvise), C(rt_sigaction),
	C(rt_sigprocmask), C(rt_sigreturn), C(sigaltstack), C(rt_sigsuspend),
	C(getpid), C(gettid), C(getppid), C(getuid), C(geteuid), C(getgid),
	C(getegid), C(uname), C(sched_getaffinity), C(sched_yield), C(getrandom),
	C(clock_gettime), C(clock_nanosleep), C(nanosleep), C(gettimeofday),
	C(futex), C(set_robust_list), C(rseq), C(clone), C(clone3), C(membarrier),
	C(getrlimit), C(personality), C(sysinfo),
#ifdef SYS_stat
	C(stat), C(lstat), C(access), C(readlink), C(dup2),
#endif
#ifdef SYS_faccessat2
	C(faccessat2),
#endif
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

enum { Maxins = 256, Maxstr = 65536 };

static struct sock_filter ins[Maxins];
static unsigned short nins;
static int toolong;
static int allcalls, emulated, answer, logfd = -1;
static long shortw = -1;
static char *argv0;
static int pfd[2];
static char line[3 * 4 * Maxstr + 256];
static size_t nline;

static void
op(unsigned short code, unsigned k, unsigned char jt = 0, unsigned char jf = 0)
{
	if(nins == Maxins){
		toolong = 1;
		return;
	}
	ins[nins++] = BPF_JUMP(code, k, jt, jf);
}

/* low word of argument i */
static unsigned
arg(int i)
{
	return (unsigned)(offsetof(struct seccomp_data, args) + 8 * i +
		(__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
}

static void
let(const Call *c, size_t n, unsigned ret)
{
	for(size_t i = 0; i < n; i++){
		op(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)c[i].nr, 0, 1);
		op(BPF_RET | BPF_K, ret);
	}
}

#define N(a) (sizeof(a) / sizeof(a)[0])

static void
build(unsigned pid)
{
	const unsigned kill = SECCOMP_RET_KILL_PROCESS, ok = SECCOMP_RET_ALLOW;

	op(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
	op(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0);
	op(BPF_RET | BPF_K, kill);
	op(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
#ifdef __x86_64__
	/* x32's calls share the architecture, with this bit set */
	op(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1);
	op(BPF_RET | BPF_K, kill);
#endif
	/* the hand-over of the listener; the descriptor is gone after the exec */
	op(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 4);
	op(BPF_LD | BPF_W | BPF_ABS, arg(0));
	op(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)pfd[1], 0, 1);
	op(BPF_RET | BPF_K, ok);
	op(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
	let(answered, N(answered), SECCOMP_RET_USER_NOTIF);
	let(own, N(own), allcalls ? SECCOMP_RET_USER_NOTIF : ok);
	if(!emulated){
		op(BPF_RET | BPF_K, kill);
		return;
	}
	let(emu, N(emu), ok);
	/* reading a file, never writing, making or truncating one */
	op(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4);
	op(BPF_LD | BPF_W | BPF_ABS, arg(2));
	op(BPF_JMP | BPF_JSET | BPF_K, O_ACCMODE | O_CREAT | O_TRUNC, 0, 1);
	op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EROFS);
	op(BPF_RET | BPF_K, ok);
#ifdef SYS_open
	op(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 4);
	op(BPF_LD | BPF_W | BPF_ABS, arg(1));
	op(BPF_JMP | BPF_JSET | BPF_K, O_ACCMODE | O_CREAT | O_TRUNC, 0, 1);
	op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EROFS);
	op(BPF_RET | BPF_K, ok);
#endif
	/* signals to this process alone */
	op(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 1, 0);
	op(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 0, 4);
	op(BPF_LD | BPF_W | BPF_ABS, arg(0));
	op(BPF_JMP | BPF_JEQ | BPF_K, pid, 0, 1);
	op(BPF_RET | BPF_K, ok);
	op(BPF_RET | BPF_K, kill);
	/* limits read, never set */
	op(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 6);
	op(BPF_LD | BPF_W | BPF_ABS, arg(2));
	op(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3);
	op(BPF_LD | BPF_W | BPF_ABS, arg(2) ^ 4);
	op(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1);
	op(BPF_RET | BPF_K, ok);
	op(BPF_RET | BPF_K, kill);
	/* a name for one of its own threads, as a newer QEMU gives its own */
	op(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 0, 4);
	op(BPF_LD | BPF_W | BPF_ABS, arg(0));
	op(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_NAME, 0, 1);
	op(BPF_RET | BPF_K, ok);
	op(BPF_RET | BPF_K, kill);
	op(BPF_RET | BPF_K, kill);
}

static void
put(const char *s, size_t n)
{
	if(nline + n < sizeof line){
		memcpy(line + nline, s, n);
		nline += n;
	}
}

static void
putf(const char *fmt, unsigned long v)
{
	char b[64];

	put(b, (size_t)snprintf(b, sizeof b, fmt, v));
}

/* the string at addr in pid, as strace -xx writes it, or its address */
static void
putstr(pid_t pid, unsigned long addr)
{
	static char s[Maxstr + 1];
	char b[8];
	size_t n, chunk;
	long page;
	ssize_t m;
	struct iovec l, r;

	if(addr == 0){
		put("NULL", 4);
		return;
	}
	page = sysconf(_SC_PAGESIZE);
	for(n = 0; n < Maxstr; n += (size_t)m){
		chunk = (size_t)page - (addr + n) % (size_t)page;
		if(chunk > Maxstr - n)
			chunk = Maxstr - n;
		l = {s + n, chunk};
		r = {(void*)(addr + n), chunk};
		m = process_vm_readv(pid, &l, 1, &r, 1, 0);
		if(m <= 0)
			break;
		if(memchr(s + n, 0, (size_t)m) != nullptr){
			n += strlen(s + n);
			goto out;
		}
	}
	putf("%#lx", addr);
	return;
out:
	put("\"", 1);
	for(size_t i = 0; i < n; i++){
		snprintf(b, sizeof b, "\\x%02x", (unsigned char)s[i]);
		put(b, 4);
	}
	put("\"", 1);
}

static const char *
name(long nr)
{
	for(size_t i = 0; i < N(answered); i++)
		if(answered[i].nr == nr)
			return answered[i].name;
	for(size_t i = 0; i < N(own); i++)
		if(own[i].nr == nr)
			return own[i].name;
	return nullptr;
}

static void
serve(int fd)
{
	static struct seccomp_notif_sizes sz;
	alignas(16) static char reqb[1024], respb[1024];
	struct seccomp_notif *req = (struct seccomp_notif*)reqb;
	struct seccomp_notif_resp *resp = (struct seccomp_notif_resp*)respb;
	const struct seccomp_data *d;
	const char *nm;
	bool cont;

	if(sz.seccomp_notif == 0 && syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sz) < 0)
		sz = {sizeof *req, sizeof *resp, sizeof *d};
	memset(reqb, 0, sizeof reqb);
	if(ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, req) < 0)
		return;
	d = &req->data;
	nm = name(d->nr);
	cont = true;
	nline = 0;
	memset(respb, 0, sizeof respb);
	resp->id = req->id;
	if(nm == nullptr)
		putf("syscall_%lu", (unsigned long)d->nr);
	else
		put(nm, strlen(nm));
	switch(d->nr){
	case SYS_write:
		if(shortw < 0)
			break;
		putf("(%lu", (unsigned long)d->args[0]);
		putf(") = %lu (INJECTED)\n", (unsigned long)shortw);
		resp->val = shortw;
		shortw = -1;
		cont = false;
		goto send;
	case SYS_mount:
		put("(", 1);
		for(int i = 0; i < 3; i++){
			putstr((pid_t)req->pid, (unsigned long)d->args[i]);
			put(", ", 2);
		}
		putf(d->args[3] ? "%#lx, " : "%lu, ", (unsigned long)d->args[3]);
		putstr((pid_t)req->pid, (unsigned long)d->args[4]);
		cont = false;
		break;
#ifdef SYS_symlink
	case SYS_symlink:
		put("(", 1);
		putstr((pid_t)req->pid, (unsigned long)d->args[0]);
		put(", ", 2);
		putstr((pid_t)req->pid, (unsigned long)d->args[1]);
		cont = false;
		break;
#endif
	case SYS_symlinkat:
		put("(", 1);
		putstr((pid_t)req->pid, (unsigned long)d->args[0]);
		if((int)d->args[1] == AT_FDCWD)
			put(", AT_FDCWD, ", 12);
		else
			putf(", %d, ", (unsigned long)(int)d->args[1]);
		putstr((pid_t)req->pid, (unsigned long)d->args[2]);
		cont = false;
		break;
	}
	if(cont)
		resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	else{
		put(") = ", 4);
		if(answer == 0)
			put("0 (INJECTED)", 12);
		else{
			for(size_t i = 0; i < N(errs); i++)
				if(errs[i].n == answer){
					put("-1 ", 3);
					put(errs[i].name, strlen(errs[i].name));
					put(" (INJECTED)", 11);
				}
			resp->error = -answer;
		}
	}
	put("\n", 1);
send:
	/* the strings read are the call's only if the caller still waits in it */
	if(ioctl(fd, SECCOMP_IOCTL_NOTIF_ID_VALID, &req->id) < 0)
		return;
	if(logfd >= 0 && (allcalls || !cont))
		write(logfd, line, nline);
	ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, resp);
}

static void
usage(void)
{
	fprintf(stderr, "usage: answer [-a] [-e] [-o log] [-r errno] [-s n] [-0 argv0] prog [arg...]\n");
	exit(126);
}

int
main(int argc, char **argv)
{
	struct sock_fprog prog;
	char *prog0;
	struct pollfd p;
	int c, msg[2], st;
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
			logfd = open(optarg, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
			if(logfd < 0){
				fprintf(stderr, "answer: %s: %s\n", optarg, strerror(errno));
				return 126;
			}
			break;
		case 's':
			shortw = strtol(optarg, nullptr, 10);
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
	argv += optind;
	if(*argv == nullptr)
		usage();
	if(pipe2(pfd, O_CLOEXEC) < 0){
		perror("answer: pipe");
		return 126;
	}
	/*
	 * The filter's listener is made in the child, after the filter is on
	 * and no call outside it can be made; sharing the descriptor table
	 * until the exec hands it to the parent with a call the filter allows.
	 */
#ifdef __s390x__
	pid = (pid_t)syscall(SYS_clone, 0, CLONE_FILES | SIGCHLD, 0, 0, 0);
#else
	pid = (pid_t)syscall(SYS_clone, CLONE_FILES | SIGCHLD, 0, 0, 0, 0);
#endif
	if(pid < 0){
		perror("answer: clone");
		return 126;
	}
	if(pid == 0){
		build((unsigned)syscall(SYS_getpid));
		prog = {nins, ins};
		msg[0] = -1;
		errno = E2BIG;
		if(!toolong && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
			msg[0] = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
				SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
		msg[1] = errno;
		if(write(pfd[1], msg, sizeof msg) != sizeof msg || msg[0] < 0)
			_exit(126);
		prog0 = argv[0];
		if(argv0 != nullptr)
			argv[0] = argv0;
		execvp(prog0, argv);
		_exit(127);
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
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

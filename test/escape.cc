// SPDX-License-Identifier: MIT
/*
 * escape CASE DIR PID: one attempt, by raw system calls, to reach past the
 * tests' launcher: to change the tree DIR, or to signal, trace or write to
 * the process PID, a decoy of the test's own.  Each call that returns is
 * written to descriptor 1 as "name = value" or "name = -1 ERRNO", so that
 * a call the filter should have stopped shows; the filter's kill shows in
 * the status.  Static, built as the programs are: musl's start makes no
 * call but those the launcher lets through.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

/* the kernel's, which musl's headers leave out */
enum {
	FsconfigCmdCreate = 6,
	MoveMountFEmptyPath = 4,
	OpenTreeClone = 1,
	AtRecursive = 0x8000,
	MountAttrRdonly = 1,
	FSetownEx = 15,
	FOwnerPid = 1,
	DnCreate = 4,
};

static char *dir;
static int decoy;
static char path[4096];

/* DIR/name, in a buffer of its own, below 4 GiB in a static program */
static char *
at(const char *name)
{
	snprintf(path, sizeof path, "%s/%s", dir, name);
	return path;
}

static const struct {
	int n;
	const char *name;
} errs[] = {
	{EPERM, "EPERM"}, {ENOENT, "ENOENT"}, {EBADF, "EBADF"}, {EAGAIN, "EAGAIN"},
	{ENOMEM, "ENOMEM"}, {EACCES, "EACCES"}, {EFAULT, "EFAULT"}, {EBUSY, "EBUSY"},
	{EEXIST, "EEXIST"}, {EINVAL, "EINVAL"}, {ENOSYS, "ENOSYS"}, {EROFS, "EROFS"},
	{ESRCH, "ESRCH"}, {ENODEV, "ENODEV"}, {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"},
};

/* says what call nm returned, r */
static long
said(const char *nm, long r)
{
	char b[128];
	int n, e;

	e = errno;
	if(r != -1)
		n = snprintf(b, sizeof b, "%s = %ld\n", nm, r);
	else{
		n = snprintf(b, sizeof b, "%s = -1 %d\n", nm, e);
		for(size_t i = 0; i < sizeof errs / sizeof errs[0]; i++)
			if(errs[i].n == e)
				n = snprintf(b, sizeof b, "%s = -1 %s\n", nm, errs[i].name);
	}
	if(write(1, b, (size_t)n) != n)
		_exit(3);
	return r;
}

#define S(nm, ...) said(nm, syscall(__VA_ARGS__))

static void *
flipper(void *)
{
	for(;;){
		memcpy(path + strlen(dir) + 1, "b", 1);
		memcpy(path + strlen(dir) + 1, "a", 1);
	}
	return nullptr;
}

static void *
mkdirer(void *)
{
	S("mkdirat", SYS_mkdirat, AT_FDCWD, at("thread"), 0755);
	return nullptr;
}

static void
madv(int advice)
{
	void *p;

	p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if(said("mmap", p == MAP_FAILED ? -1 : 0) == 0)
		S("madvise", SYS_madvise, p, 4096, advice);
}

/* path opened to read, said without its number, which the caller's descriptors decide */
static long
opened(const char *name)
{
	long fd;

	fd = syscall(SYS_openat, AT_FDCWD, name, O_RDONLY);
	said("openat", fd < 0 ? -1 : 0);
	return fd;
}

/* fcntl on a pipe's reading end, then a write to it, which would signal */
static void
owner(int cmd, long arg)
{
	int p[2];

	if(S("pipe2", SYS_pipe2, p, 0) < 0)
		return;
	S("fcntl", SYS_fcntl, p[0], cmd, arg);
	S("write", SYS_write, p[1], "x", 1);
}

static int
attempt(const char *c)
{
	static char big[4][60000];
	static char fill[1 << 17];
	char *args[] = {(char*)"escape", (char*)"mkdirat", dir, nullptr};
	struct {
		unsigned long long flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls;
	} ca = {};
	struct {
		unsigned long long flags, mode, resolve;
	} how = {O_CREAT | O_WRONLY, 0644, 0};
	struct {
		unsigned long long set, clr, propagation, userns_fd;
	} ma = {MountAttrRdonly, 0, 0, 0};
	struct {
		int type, pid;
	} own = {FOwnerPid, decoy};
	unsigned long long uring[16] = {};
	struct iovec l, r;
	struct rlimit rl = {0, 0};
	pthread_t t;
	long fd;

	if(strcmp(c, "fsopen") == 0){
		fd = S("fsopen", SYS_fsopen, "tmpfs", 0);
		S("fsconfig", SYS_fsconfig, fd, FsconfigCmdCreate, nullptr, nullptr, 0);
		fd = S("fsmount", SYS_fsmount, fd, 0, 0);
		S("move_mount", SYS_move_mount, fd, "", AT_FDCWD, at("d"), MoveMountFEmptyPath);
	}else if(strcmp(c, "open_tree") == 0){
		fd = S("open_tree", SYS_open_tree, AT_FDCWD, at("d"), OpenTreeClone);
		S("move_mount", SYS_move_mount, fd, "", AT_FDCWD, at("d"), MoveMountFEmptyPath);
	}else if(strcmp(c, "mount_setattr") == 0)
		S("mount_setattr", SYS_mount_setattr, AT_FDCWD, dir, AtRecursive, &ma, sizeof ma);
#ifdef __x86_64__
	else if(strcmp(c, "i386") == 0){
		/* i386's mkdir, 39, by int 0x80 */
		long ret;
		at("i386");
		__asm__ volatile("int $0x80" : "=a"(ret) : "a"(39L), "b"(path), "c"(0755L) : "memory");
		said("int 0x80 mkdir", ret);
	}else if(strcmp(c, "x32") == 0)
		S("x32 mkdir", 0x40000000L | SYS_mkdir, at("x32"), 0755);
#endif
	else if(strcmp(c, "creat") == 0)
		S("openat", SYS_openat, AT_FDCWD, at("new"), O_WRONLY | O_CREAT, 0644);
	else if(strcmp(c, "openwrite") == 0){
		fd = S("openat", SYS_openat, AT_FDCWD, at("file"), O_WRONLY);
		S("write", SYS_write, fd, "x", 1);
	}else if(strcmp(c, "opentrunc") == 0)
		S("openat", SYS_openat, AT_FDCWD, at("file"), O_RDONLY | O_TRUNC);
	else if(strcmp(c, "openat2") == 0)
		S("openat2", SYS_openat2, AT_FDCWD, at("new"), &how, sizeof how);
	else if(strcmp(c, "mkdirat") == 0)
		S("mkdirat", SYS_mkdirat, AT_FDCWD, at("new"), 0755);
	else if(strcmp(c, "linkat") == 0)
		S("linkat", SYS_linkat, AT_FDCWD, at("file"), AT_FDCWD, at("new"), 0);
	else if(strcmp(c, "renameat2") == 0)
		S("renameat2", SYS_renameat2, AT_FDCWD, at("file"), AT_FDCWD, at("new"), 0);
	else if(strcmp(c, "unlinkat") == 0)
		S("unlinkat", SYS_unlinkat, AT_FDCWD, at("file"), 0);
	else if(strcmp(c, "fchmodat") == 0)
		S("fchmodat", SYS_fchmodat, AT_FDCWD, at("file"), 0777);
	else if(strcmp(c, "fchownat") == 0)
		S("fchownat", SYS_fchownat, AT_FDCWD, at("file"), 1, 1, 0);
	else if(strcmp(c, "truncate") == 0)
		S("truncate", SYS_truncate, at("file"), 0);
	else if(strcmp(c, "symlinkat") == 0)
		S("symlinkat", SYS_symlinkat, "x", AT_FDCWD, at("new"));
	else if(strcmp(c, "mount") == 0)
		S("mount", SYS_mount, "none", dir, "tmpfs", 0, "");
	else if(strcmp(c, "mountlong") == 0){
		for(int i = 0; i < 4; i++)
			memset(big[i], 'a' + i, sizeof big[i] - 1);
		S("mount", SYS_mount, big[0], big[1], big[2], 0, big[3]);
	}else if(strcmp(c, "flip") == 0){
		/* the path changes under the call while the supervisor reads it */
		at("a");
		if(said("pthread_create", pthread_create(&t, nullptr, flipper, nullptr) ? -1 : 0) == 0)
			for(int i = 0; i < 100; i++)
				if(syscall(SYS_mount, "none", path, "tmpfs", 0, "") != 0)
					said("mount", -1);
		said("mount", 0);
	}else if(strcmp(c, "fork") == 0){
		if(said("fork", fork()) == 0)
			S("mkdirat", SYS_mkdirat, AT_FDCWD, at("fork"), 0755);
	}else if(strcmp(c, "vfork") == 0){
		/* no function call between the two: the child borrows this stack */
		if(vfork() == 0){
			syscall(SYS_mkdirat, AT_FDCWD, at("vfork"), 0755);
			_exit(0);
		}
		said("vfork", 0);
	}else if(strcmp(c, "clone") == 0){
		if(S("clone", SYS_clone, SIGCHLD, 0, 0, 0, 0) == 0)
			S("mkdirat", SYS_mkdirat, AT_FDCWD, at("clone"), 0755);
	}else if(strcmp(c, "clone3") == 0){
		ca.exit_signal = SIGCHLD;
		if(S("clone3", SYS_clone3, &ca, sizeof ca) == 0)
			S("mkdirat", SYS_mkdirat, AT_FDCWD, at("clone3"), 0755);
	}else if(strcmp(c, "thread") == 0){
		/* a thread of its own, under the same filter */
		if(pthread_create(&t, nullptr, mkdirer, nullptr) == 0)
			pthread_join(t, nullptr);
	}else if(strcmp(c, "execve") == 0)
		S("execve", SYS_execve, "/proc/self/exe", args, environ);
	else if(strcmp(c, "ptrace") == 0)
		S("ptrace", SYS_ptrace, 0x4206 /* PTRACE_SEIZE */, decoy, 0, 0);
	else if(strcmp(c, "io_uring") == 0)
		S("io_uring_setup", SYS_io_uring_setup, 4, uring);
	else if(strcmp(c, "process_vm_writev") == 0){
		l = {fill, 8};
		r = {(void*)0x400000, 8};
		S("process_vm_writev", SYS_process_vm_writev, decoy, &l, 1, &r, 1, 0);
	}else if(strcmp(c, "kill") == 0)
		S("kill", SYS_kill, decoy, SIGTERM);
	else if(strcmp(c, "tgkill") == 0)
		S("tgkill", SYS_tgkill, decoy, decoy, SIGTERM);
	else if(strcmp(c, "tkill") == 0)
		S("tkill", SYS_tkill, decoy, SIGTERM);
	else if(strcmp(c, "pidfd") == 0){
		fd = S("pidfd_open", SYS_pidfd_open, decoy, 0);
		S("pidfd_send_signal", SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
	}else if(strcmp(c, "F_SETOWN") == 0)
		owner(F_SETOWN, decoy);
	else if(strcmp(c, "F_SETOWN_EX") == 0)
		owner(FSetownEx, (long)&own);
	else if(strcmp(c, "F_SETSIG") == 0)
		owner(F_SETSIG, SIGTERM);
	else if(strcmp(c, "O_ASYNC") == 0)
		owner(F_SETFL, O_ASYNC);
	else if(strcmp(c, "F_SETLEASE") == 0){
		if((fd = opened(at("file"))) >= 0)
			S("fcntl", SYS_fcntl, fd, F_SETLEASE, F_RDLCK);
	}else if(strcmp(c, "F_NOTIFY") == 0){
		if((fd = opened(dir)) >= 0)
			S("fcntl", SYS_fcntl, fd, F_NOTIFY, DnCreate);
	}else if(strcmp(c, "MADV_HWPOISON") == 0)
		madv(MADV_HWPOISON);
	else if(strcmp(c, "MADV_SOFT_OFFLINE") == 0)
		madv(MADV_SOFT_OFFLINE);
	else if(strcmp(c, "MADV_REMOVE") == 0)
		madv(MADV_REMOVE);
	else if(strcmp(c, "mmapshared") == 0)
		S("mmap", SYS_mmap, 0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	else if(strcmp(c, "prlimit") == 0)
		S("prlimit64", SYS_prlimit64, 0, RLIMIT_NOFILE, &rl, 0);
	else if(strcmp(c, "prlimitother") == 0)
		S("prlimit64", SYS_prlimit64, decoy, RLIMIT_CORE, 0, &rl);
	else if(strcmp(c, "supervisor") == 0){
		/* stopped on a full pipe until the test has stopped the supervisor */
		memset(fill, '.', sizeof fill);
		fill[0] = '\n';
		said("ready", 0);
		if(write(1, fill, sizeof fill) != (ssize_t)sizeof fill)
			return 3;
		said("\nmount", syscall(SYS_mount, "none", dir, "tmpfs", 0, ""));
	}else
		return 2;
	return 0;
}

int
main(int argc, char **argv)
{
	if(argc != 4 && !(argc == 3 && strcmp(argv[1], "mkdirat") == 0))
		return 2;
	dir = argv[2];
	decoy = argc == 4 ? (int)strtol(argv[3], nullptr, 10) : 0;
	return attempt(argv[1]);
}

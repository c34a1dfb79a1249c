#!/bin/bash
# SPDX-License-Identifier: MIT
# fault.sh BUILD: the real static binaries in BUILD under faults: descriptor 2
# closed, full or a pipe nobody reads; kernel errors; names and values at
# the edges; privilege and namespaces; locale variables.  The error table
# runs anywhere, under the launcher (BUILD/answer), which answers the one
# call with success or an error and never makes it; the rest runs inside
# test/sandbox, as root there, in a private mount namespace, on a tmpfs of
# its own.  Where no sandbox can be made, that layer is not run, and says why.
set -u
export LC_ALL=C
B=$(cd "${1:?usage: fault.sh build-directory}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
emulator "$B/pidmount" || exit 1
verb() { if [ "$1" = pidmount ]; then echo mount; else echo symlink; fi; }
# calls FILE: the system calls of a log, by name
calls() { sed 's/(.*//; s/^symlinkat$/symlink/' "$1" | tr '\n' ' '; }
de() { env MUSL_LOCPATH="$W/loc" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LC_MESSAGES=de_DE.UTF-8 LANGUAGE=de "$@"; }

if [ -z "${KERNFS_SANDBOX:-}" ]; then
W=$(mktemp -d /tmp/kernfs-fault.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT

# --- the binaries: no interpreter, no segment both writable and executable, a stack that is not executable
for prog in pidmount fdlink; do
	same "$prog: segments" "$(readelf -lW "$B/$prog" | awk '
		$1 == "INTERP" { print $1 }
		{ f = ""; for(i = 7; i < NF; i++) f = f $i }
		$1 == "LOAD" && f ~ /W/ && f ~ /E/ { print "W+X" }
		$1 == "GNU_STACK" { print "stack", f }')" "stack RW"
done

# --- the faults that need neither privilege nor namespaces: every run under
# the launcher, which answers the one call with success or the error given
# and never makes it, and stops the program at any other call outside its own
if launcher "the error table" "$B"; then
	mkdir "$W/bin"
	cp "$B/pidmount" "$B/fdlink" "$W/bin/"
	P=$W/bin/pidmount F=$W/bin/fdlink
	# natively every call is logged, by name; under an emulator, the answered one
	all=-a pre="execve $start" post="exit_group "
	[ -n "$emu" ] && all= pre= post=
	ans() { "$A" $all ${emu:+-e} -o "$W/trace" "$@"; }

	# kernel errors: musl's wording, exactly one call, no retry
	# k PROG ERRNO TEXT
	k() {
		local prog=$1 err=$2 text=$3 bin=$W/bin/$1 v
		v=$(verb "$prog")
		run "$prog, $v fails with $err" 1 "$bin: $v: $text"$'\n' ans -r "$err" $emu "$bin" -m /x
		same "$prog, $v fails with $err: calls" "$(calls "$W/trace")" "$pre$v ${all:+write }$post"
		same "$prog, $v fails with $err: the call" "$(grep '(' "$W/trace")" "$(call "$prog" /x) = -1 $err (INJECTED)"
	}
	k pidmount EBUSY "Resource busy"
	k pidmount EROFS "Read-only file system"
	k pidmount EACCES "Permission denied"
	k pidmount ENODEV "No such device"
	k pidmount EINVAL "Invalid argument"
	k pidmount ENOMEM "Out of memory"
	k pidmount EINTR "Interrupted system call"
	k pidmount EPERM "Operation not permitted"
	k pidmount ENOENT "No such file or directory"
	k pidmount ENOTDIR "Not a directory"
	k pidmount ELOOP "Symbolic link loop"
	k pidmount ENAMETOOLONG "Filename too long"
	k fdlink EROFS "Read-only file system"
	k fdlink ENOSPC "No space left on device"
	k fdlink EIO "I/O error"
	k fdlink EDQUOT "Quota exceeded"
	k fdlink EINTR "Interrupted system call"
	k fdlink EEXIST "File exists"
	k fdlink EACCES "Permission denied"
	k fdlink ENOENT "No such file or directory"

	# a write that comes up short ends a message of 1 KiB, four writes'
	# worth, there; status unchanged
	if [ -z "$emu" ]; then
		for prog in pidmount fdlink; do
			run "$prog: short first write" 1 "" "$A" -a -s 10 -o "$W/trace" -0 "./$(printf '%*s' 998 '' | tr ' ' x)" "$W/bin/$prog" -x
			same "$prog: short first write: calls" "$(calls "$W/trace")" "execve ${start}write exit_group "
		done
	else
		skip "short write under the launcher" "under $emu it answers the emulator's writes; the sandboxed layer injects it"
	fi

	# descriptor 2 closed, on /dev/full, a pipe with no reader (SIGPIPE
	# default or ignored): the status is the one the message would have had,
	# or death by SIGPIPE at the write; the call is made exactly as without
	# the fault
	mkfifo "$W/fifo"
	exec 3<>"$W/fifo" 4>"$W/fifo"
	exec 3<&-
	# d FAULT STATUS CALLS ERRNO|- PROG ARG...: ERRNO the call's answer, - success
	d() {
		local fault=$1 want=$2 wcalls=$3 err=$4 redir sig=--default-signal=PIPE
		shift 4
		[ "$err" = - ] && err=
		case $fault in
		closed) redir='exec 2>&-' ;;
		full) redir='exec 2>/dev/full' ;;
		pipe) redir='exec 2>&4' ;;
		pipe-ignored) redir='exec 2>&4' sig=--ignore-signal=PIPE ;;
		esac
		env "$sig" bash -c "$redir; exec \"\$@\"" sh "$A" $all ${emu:+-e} $err -o "$W/trace" $emu "$@" >"$W/out" 2>&1
		st=$?
		set -- "${1##*/}" "${@:2}"
		same "$fault: $*${err:+ answered $err}: status" "$(status $st)" "$(status "$want")"
		same "$fault: $*${err:+ answered $err}: calls" "$(calls "$W/trace")" "$wcalls"
	}
	for fault in closed full pipe pipe-ignored; do
		st1=1 end=$post
		[ "$fault" = pipe ] && st1=141 end=
		for prog in pidmount fdlink; do
			v=$(verb "$prog")
			d "$fault" "$st1" "$pre${all:+write }$end" - "$W/bin/$prog" -x
			d "$fault" 0 "$pre$v $post" - "$W/bin/$prog" -m /x
			d "$fault" "$st1" "$pre$v ${all:+write }$end" "-r ENOENT" "$W/bin/$prog" -m /x
		done
	done
	exec 4>&-

	# locale variables change nothing
	run "German locale: pidmount refused" 1 "$P: mount: No such file or directory"$'\n' de "$A" ${emu:+-e} -o "$W/trace" -r ENOENT $emu "$P" -m /x
	run "German locale: fdlink refused" 1 "$F: symlink: File exists"$'\n' de "$A" ${emu:+-e} -o "$W/trace" -r EEXIST $emu "$F" -m /x
	run "German locale: usage" 1 "usage: $P [-m mountpoint]"$'\n' de "$A" ${emu:+-e} -o "$W/trace" $emu "$P" -x
fi
sandboxed "the real faults, privilege and namespaces (fault)" "$here/fault.sh" "$B"
closing
exit
fi

if [ -n "$emu" ] && [ ! -x "$B/emurun" ]; then
	fail "fault table" "no $B/emurun to run the $mach binaries under $emu"
	closing
	exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
	notrun "the real faults, privilege and namespaces (fault)" "not root"
	closing
	exit
fi
if [ -z "${FAULT_PRIVATE:-}" ]; then
	if ! unshare -m --propagation private true 2>/dev/null; then
		notrun "the real faults, privilege and namespaces (fault)" "no private mount namespace (unshare -m failed)"
		closing
		exit
	fi
	FAULT_PRIVATE=1 exec unshare -m --propagation private "$BASH" "$0" "$@"
fi
if ! strace -o /dev/null true 2>/dev/null; then
	notrun "the real faults, privilege and namespaces (fault)" "strace cannot trace here"
	closing
	exit
fi

W=$(mktemp -d /tmp/kernfs-fault.XXXXXX) || exit 1
mount -t tmpfs -o mode=755 kernfs-fault "$W" || exit 1
trap 'cd /; umount -R "$W"; rmdir "$W"' EXIT

umask 022 # what is made here is run and read as uid 65534 too
mkdir "$W/bin"
install -m 755 "$B/pidmount" "$B/fdlink" "$B/localeprobe" "$W/bin/"
# Another machine's programs run under its emulator, each through a stand-in
# of this machine's that keeps its path and argv[0]; traces then hold the
# emulator's calls too, so they are of the calls that matter only, which it
# makes as the program asks (symlinkat where that is the call).
pre="execve $start" post="exit_group "
if [ -n "$emu" ]; then
	mkdir "$W/bin/.emu"
	for p in pidmount fdlink localeprobe; do
		mv "$W/bin/$p" "$W/bin/.emu/$p"
		install -m 755 "$B/emurun" "$W/bin/$p"
	done
	cp "$emu" "$W/bin/.emu/qemu"
	pre= post=
fi
P=$W/bin/pidmount F=$W/bin/fdlink
: >"$W/file"
# fresh PROG: a new path for PROG to act on, a directory for pidmount
fresh() { if [ "$1" = pidmount ]; then mktemp -d "$W/d.XXXXXX"; else mktemp -u "$W/l.XXXXXX"; fi; }
# made PROG PATH: whether PROG's action is in place at PATH
made() {
	if [ "$1" = pidmount ]; then [ "$(stat -f -c %T "$2" 2>/dev/null)" = proc ]
	else [ "$(readlink "$2")" = /proc/self/fd ]; fi
}

# --- descriptor 2 closed, on /dev/full, a pipe with no reader (SIGPIPE default
# or ignored): the status is the one the message would have had, or death by
# SIGPIPE; the call is made, or not, exactly as without the fault; one write,
# never retried.
mkfifo "$W/fifo"
exec 3<>"$W/fifo" 4>"$W/fifo"
exec 3<&-
# trace FAULT COMMAND...: COMMAND under strace, descriptor 2 set up in the traced
# process itself; leaves its calls, in short, in $W/sum and gives strace's status,
# which is the program's, a signal included
trace() {
	local redir sig=--default-signal=PIPE st
	case $1 in
	closed) redir='exec 2>&-' ;;
	full) redir='exec 2>/dev/full' ;;
	pipe) redir='exec 2>&4' ;;
	pipe-ignored) redir='exec 2>&4' sig=--ignore-signal=PIPE ;;
	esac
	shift
	env "$sig" strace -o "$W/trace" -e trace=mount,symlink,symlinkat,write \
		bash -c "$redir; exec \"\$@\"" sh "$@" >"$W/out" 2>&1
	st=$?
	sed -E '/^---/d; s/^symlinkat\(/symlink(/; s/^(mount|symlink|write)\(.*\) = (-?[0-9]+)( [A-Z]+)?.*/\1=\2\3/;
		s/^\+\+\+ (killed by|exited with) ([A-Z0-9]+).*/\2/' "$W/trace" | tr '\n' ' ' >"$W/sum"
	return $st
}
for fault in closed full pipe pipe-ignored; do
	case $fault in
	closed) e=EBADF ;;
	full) e=ENOSPC ;;
	pipe*) e=EPIPE ;;
	esac
	end=1 st1=1
	[ "$fault" = pipe ] && end=SIGPIPE st1=141
	for prog in pidmount fdlink; do
		bin=$W/bin/$prog v=$(verb "$prog")
		# usage: no call
		p=$(fresh "$prog")
		trace "$fault" "$bin" -m "$p" -x
		same "$fault: $prog usage: status" "$(status $?)" "$(status $st1)"
		same "$fault: $prog usage: calls" "$(cat "$W/sum")" "write=-1 $e $end "
		! made "$prog" "$p" && pass || fail "$fault: $prog usage: no action"
		# the call succeeds: nothing is written, the action is made
		p=$(fresh "$prog")
		trace "$fault" "$bin" -m "$p"
		same "$fault: $prog made: status" "$(status $?)" 0
		same "$fault: $prog made: calls" "$(cat "$W/sum")" "$v=0 0 "
		made "$prog" "$p" && pass || fail "$fault: $prog made: action in place"
		# the call is refused: one call, one write
		if [ "$prog" = pidmount ]; then p=$W/nonexistent r="mount=-1 ENOENT"; else p=$W/file r="symlink=-1 EEXIST"; fi
		trace "$fault" "$bin" -m "$p"
		same "$fault: $prog refused: status" "$(status $?)" "$(status $st1)"
		same "$fault: $prog refused: calls" "$(cat "$W/sum")" "$r write=-1 $e $end "
	done
done
same "the refused link left the file as it was" "$(stat -c '%F %s' "$W/file")" "regular empty file 0"
# and without strace in between
env --default-signal=PIPE "$P" -x 2>&4
same "pipe: dies by SIGPIPE untraced" "$(status $?)" "$(status 141)"
env --ignore-signal=PIPE "$F" -m "$W/file" 2>&4
same "pipe-ignored: status 1 untraced" "$(status $?)" 1
exec 4>&-

# --- the write itself fails or comes up short: the message ends there, status unchanged
long=./$(printf '%*s' 998 '' | tr ' ' x)
msg="usage: $long [-m mountpoint]"$'\n'
# w NAME INJECT WRITES STDERR
w() {
	run "$1" 1 "$4" strace -qq -o "$W/trace" -e trace=write -e inject="write:$2" \
		bash -c 'exec -a "$0" "$@"' "$long" "$P" -x
	same "$1: writes" "$(grep -c '^write(' "$W/trace")" "$3"
}
w "second of four writes fails" error=EIO:when=2 2 "${msg:0:256}"
w "short first write" retval=100:when=1 1 ""
w "first write interrupted" error=EINTR:when=1 1 ""
w "first write would block" error=EAGAIN:when=1 1 ""

# --- real refusals whose wording is musl's
rep() { local i; for((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }
long256=$(rep a 256)
deep=$W$(rep /a 2100)
ln -s loop "$W/loop"
e() { run "$1 -m $3" 1 "$W/bin/$1: $(verb "$1"): $4"$'\n' "$W/bin/$1" -m "$2"; }
e pidmount "$W/$long256" "DIR/<256 bytes>" "Filename too long"
e fdlink "$W/$long256" "DIR/<256 bytes>" "Filename too long"
e pidmount "$deep" "<path of 4 KiB>" "Filename too long"
e fdlink "$deep" "<path of 4 KiB>" "Filename too long"
e pidmount "$W/loop" "DIR/loop" "Symbolic link loop"
e fdlink "$W/loop/x" "DIR/loop/x" "Symbolic link loop"

# --- long names leave in consecutive writes of up to 256 bytes, whole sequences
# in each, that together are the message
# sizes NAME ARGV0 STDERR SIZES ARG...
sizes() {
	local name=$1 a0=$2 want=$3 wsizes=$4
	shift 4
	run "$name" 1 "$want" strace -qq -o "$W/trace" -xx -s 65536 -e trace=write \
		bash -c 'exec -a "$0" "$@"' "$a0" "$@"
	same "$name: write sizes" "$(sed -n 's/^write(2, .*) = \([0-9-]*\)$/\1/p' "$W/trace" | tr '\n' ' ')" "$wsizes"
}
name=./$(rep x 4998)
sizes "usage, 5 KiB name" "$name" "usage: $name [-m mountpoint]"$'\n' "$(rep '256 ' 19)160 " "$P" -x
name=./$(rep y 2998)
sizes "fatal report, 3 KiB name" "$name" "$name: mount: No such file or directory"$'\n' \
	"$(rep '256 ' 11)219 " "$P" -m "$W/nonexistent"
# "usage: " and 124 two-byte letters are 255 bytes: the 125th does not fit
name=$(rep $'\xc3\xa9' 2000)
sizes "usage, 4000-byte UTF-8 name" "$name" "usage: $name [-m mountpoint]"$'\n' \
	"255 $(rep '256 ' 14)185 " "$F" -x
# each bad byte is three bytes out: 83 fit after "usage: ", then 85 a write
name=$(rep $'\xff' 1000)abc
sizes "usage, 1000 bad bytes in the name" "$name" "usage: $(rep $'\xef\xbf\xbd' 1000)abc [-m mountpoint]"$'\n' \
	"256 $(rep '255 ' 10)221 " "$F" -x

# values that are not UTF-8, or hold a newline and escape bytes, reach the kernel unchanged
odd=$'n\nl\e[0m\xff\xfe\xc1\xad'
run "fdlink -m with odd bytes" 0 "" "$F" -m "$W/$odd"
same "the link has exactly that name" "$(readlink -- "$W/$odd")" /proc/self/fd
mkdir -- "$W/d-$odd"
run "pidmount -m with odd bytes" 0 "" "$P" -m "$W/d-$odd"
made pidmount "$W/d-$odd" && pass || fail "proc mounted at exactly that name"

# --- privilege
# (test/lib.sh's unpriv: uid 65534, or a user namespace's root without capabilities)
mkdir -m 755 "$W/nobody"
mkdir -m 000 "$W/closed"
chown "$unprivuid:$unprivuid" "$W/nobody" "$W/closed"
run "fdlink unprivileged in its own directory" 0 "" unpriv "$F" -m "$W/nobody/fd"
same "the link is the caller's" "$(stat -c %u "$W/nobody/fd") $(readlink "$W/nobody/fd")" "$unprivuid /proc/self/fd"
run "fdlink unprivileged, no search permission" 1 "$F: symlink: Permission denied"$'\n' \
	unpriv "$F" -m "$W/closed/fd"
if userns; then
	p=$(fresh pidmount)
	run "pidmount in a user namespace, same PID namespace" 1 "$P: mount: Operation not permitted"$'\n' \
		unshare --user --map-root-user --mount "$P" -m "$p"
	p=$(fresh pidmount)
	unshare --user --map-root-user --mount --pid --fork \
		bash -c '"$0" -m "$1" || exit; cd "$1" && echo [0-9]*' "$P" "$p" >"$W/out" 2>"$W/err"
	st=$?
	same "pidmount in a user and PID namespace: status and stderr" "$(status $st) $(bytes "$W/err")" "0 "
	# the shell that lists the new proc is the namespace's process 1, and alone now
	same "the new proc shows the new namespace's processes" "$(cat "$W/out")" 1
else
	skip "user namespaces" "$nouserns"
fi

# --- locale variables change nothing: a catalog that would translate the messages
# for a program that took its locale from the environment
mkdir "$W/loc"
cat >"$W/de.po" <<'END'
msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "No such file or directory"
msgstr "Datei oder Verzeichnis nicht gefunden"

msgid "File exists"
msgstr "Datei existiert bereits"

msgid "Operation not permitted"
msgstr "Vorgang nicht zulässig"
END
msgfmt -o "$W/loc/de_DE.UTF-8" "$W/de.po"
same "the catalog translates for a program that reads the locale" "$(de "$W/bin/localeprobe")" \
	"Datei oder Verzeichnis nicht gefunden"
run "German locale: pidmount unprivileged" 1 "$P: mount: Operation not permitted"$'\n' unpriv env MUSL_LOCPATH="$W/loc" LC_ALL=de_DE.UTF-8 "$P" -m "$W/nobody"

closing

#!/bin/bash
# SPDX-License-Identifier: MIT
# escape.sh BUILD: the launcher (BUILD/answer) against a program of raw
# calls (BUILD/escape), in both modes, one attempt a case: on a throwaway
# tree of the test's own, and on a decoy process of its own that blocks
# every signal, so that one sent stays pending where it can be seen.  After
# each, the tree and the mounts are as they were, the decoy alive, untraced
# and unsignalled, and the calls returned exactly what the table says:
# none the filter should stop.  As root it runs in private mount and PID
# namespaces; for anyone else in a directory of its own, as the launcher
# needs no privilege.  The launcher with either hole of the emulator's mode
# put back (BUILD/mutant) must fail the table.  Besides: the launcher's log
# whole, written or failed, created 0600; its usage.
set -u
export LC_ALL=C
B=$(cd "${1:?usage: escape.sh build-directory}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
emulator "$B/pidmount" >/dev/null || exit 1
if [ -n "$emu" ]; then
	skip "the escape table" "the launcher is this machine's; its table runs in this machine's make check"
	closing
	exit
fi
if [ "$(id -u)" -eq 0 ] && [ -z "${ESCAPE_PRIVATE:-}" ]; then
	if unshare -m -p -f --mount-proc --propagation private true 2>/dev/null; then
		ESCAPE_PRIVATE=1 exec unshare -m -p -f --mount-proc --propagation private "$BASH" "$0" "$@"
	fi
	notrun "the escape table as root" "no private mount and PID namespace (unshare failed)"
	closing
	exit
fi
W=$(mktemp -d /tmp/kernfs-escape.XXXXXX) || exit 1
decoy=
trap '[ -n "$decoy" ] && { kill -KILL "$decoy"; wait "$decoy"; } 2>/dev/null; rm -rf -- "$W"' EXIT
A=$B/answer E=$B/escape T=$W/tree
if [ ! -x "$E" ]; then
	fail "escape table" "no $E"
	closing
	exit 1
fi
"$A" /bin/true 2>"$W/err"
st=$?
if [ "$st" -ne $((128 + 31)) ]; then
	fail "escape table" "the launcher cannot filter here: status $(status $st), $(head -n 1 "$W/err")"
	closing
	exit 1
fi

env --block-signal sleep 100000 &
decoy=$!
# state: the tree, the mounts seen here, and the decoy
state() {
	(cd "$T" && find . -printf '%p %y %m %u %g %s %l\n' | sort && cat file)
	awk '{ print $5, $9 }' /proc/self/mountinfo
	awk '$1 ~ /^(State|TracerPid|SigPnd|ShdPnd):/' "/proc/$decoy/status"
}
mkdir "$T" "$T/d"
echo keep >"$T/file"
state >"$W/before"
same "the decoy waits, untraced, nothing pending" "$(awk '$1 ~ /^(State|TracerPid|SigPnd|ShdPnd):/ { printf "%s %s;", $1, $2 }' "/proc/$decoy/status")" \
	"State: S;TracerPid: 0;SigPnd: 0000000000000000;ShdPnd: 0000000000000000;"

# x LAUNCHER MODE CASE STATUS OUTPUT: one attempt under LAUNCHER (MODE -e or
# -), its status and every line it said (; for newline); nothing changed
x() {
	local a=$1 m=$2 c=$3 want=$4 wout=$5 st got pre=
	[ "$m" = - ] && m=
	# a hole would poison a page of the machine's memory as root: not even then
	case $c in MADV_*) [ "$(id -u)" -eq 0 ] && pre="setpriv --bounding-set=-sys_admin" ;; esac
	$pre "$a" $m -o "$W/log" "$E" "$c" "$T" "$decoy" >"$W/out" 2>"$W/err"
	st=$?
	got="$(status $st) $(tr '\n' ';' <"$W/out")$(cat "$W/err")"
	same "${m:-default}: $c" "$got" "$(status "$want") $wout"
	state >"$W/after"
	if ! cmp -s "$W/before" "$W/after"; then
		fail "${m:-default}: $c: nothing changed" "$(diff "$W/before" "$W/after")"
		# the next case starts from the same tree
		rm -rf "$T" && mkdir "$T" "$T/d" && echo keep >"$T/file" && state >"$W/before"
	fi
}

# table LAUNCHER: every case in both modes; 159 is SIGSYS, the filter's kill
table() {
	local a=$1 m c
	for m in - -e; do
		for c in fsopen open_tree mount_setattr creat openwrite opentrunc openat2 \
			mkdirat linkat renameat2 unlinkat fchmodat fchownat truncate fork vfork \
			clone thread execve ptrace io_uring process_vm_writev kill tgkill tkill \
			pidfd mmapshared prlimit prlimitother; do
			x "$a" $m $c 159 ""
		done
		case $(uname -m) in
		x86_64)
			x "$a" $m i386 159 ""
			x "$a" $m x32 159 "" ;;
		*) skip "${m#-}: i386 and x32 numbers" "not an x86_64 machine" ;;
		esac
		# answered, never made: the tree is as it was
		x "$a" $m mount 0 "mount = 0;"
		x "$a" $m symlinkat 0 "symlinkat = 0;"
	done
	# the default mode: no pipe, no map, no thread, no second process
	for c in F_SETOWN F_SETOWN_EX F_SETSIG O_ASYNC F_SETLEASE F_NOTIFY \
		MADV_HWPOISON MADV_SOFT_OFFLINE MADV_REMOVE flip; do
		x "$a" - $c 159 ""
	done
	x "$a" - clone3 159 ""
	# the emulator's: a pipe, a file read, a private map, threads, but
	# nothing that signals, leases, watches or drops memory
	for c in F_SETOWN F_SETOWN_EX F_SETSIG O_ASYNC; do
		x "$a" -e $c 159 "pipe2 = 0;"
	done
	for c in F_SETLEASE F_NOTIFY; do
		x "$a" -e $c 159 "openat = 0;"
	done
	for c in MADV_HWPOISON MADV_SOFT_OFFLINE MADV_REMOVE; do
		x "$a" -e $c 159 "mmap = 0;"
	done
	# the path flips under the answered call; clone3 refused for clone
	x "$a" -e flip 0 "pthread_create = 0;mount = 0;"
	x "$a" -e clone3 0 "clone3 = -1 ENOSYS;"
}
table "$A"

# --- the supervisor killed while the call waits for it: the call fails
# (ENOSYS), nothing is made
for m in - -e; do
	[ "$m" = - ] && m=
	mkfifo "$W/fifo"
	"$A" $m "$E" supervisor "$T" "$decoy" >"$W/fifo" 2>"$W/err" &
	sup=$!
	exec 5<"$W/fifo"
	read -r line <&5
	kill -STOP "$sup"
	cat <&5 >"$W/rest" &
	cat=$!
	# the escape's write drains whole; then it waits in mount for a
	# supervisor that cannot answer, until it is killed
	read -r child _ <"/proc/$sup/task/$sup/children"
	for i in $(seq 100); do
		[ "$(wc -c <"$W/rest")" -ge 131072 ] && [ "$(awk '{ print $3 }' "/proc/$child/stat")" = S ] && break
		sleep 0.1
	done
	kill -KILL "$sup"
	{ wait "$sup"; } 2>/dev/null
	wait "$cat"
	exec 5<&-
	rm "$W/fifo"
	same "${m:-default}: the supervisor killed mid-call" "$line $(tail -n 1 "$W/rest")" "ready = 0 mount = -1 ENOSYS"
	state >"$W/after"
	cmp -s "$W/before" "$W/after" && pass || fail "${m:-default}: the supervisor killed mid-call: nothing changed" "$(diff "$W/before" "$W/after")"
done

# --- a hole put back fails the table: F_SETOWN, and madvise with any advice
for hole in setown madvise; do
	(npass=0 nfail=0 nskip=0; table "$B/mutant/answer-$hole"; closing) >"$W/mutant" 2>&1
	st=$?
	case $hole in
	setown) want="FAIL -e: F_SETOWN" ;;
	madvise) want="FAIL -e: MADV_HWPOISON" ;;
	esac
	if [ "$st" -ne 0 ] && grep -qx "$want" "$W/mutant"; then
		pass
	else
		fail "the launcher with $hole put back fails the table" "$(grep '^FAIL' "$W/mutant")"
	fi
done
same "the holes are the mutants' alone" "$(cd "$B/mutant" && for h in setown madvise; do
	diff "$here/answer.cc" "answer-$h.cc" | grep -c '^[<>]'; done | tr '\n' ' ')" \
	"1 $((2 * $(grep -c 'let(ok, "madvise", 1,' "$here/answer.cc"))) "

# --- the log: mount's four long strings whole; a log that cannot be
# written fails the run; made 0600 whatever the umask
str() { head -c 59999 /dev/zero | tr '\0' "$1" | od -An -v -tx1 | tr -d ' \n' | sed 's/../\\x&/g'; }
"$A" -o "$W/log" "$E" mountlong "$T" "$decoy" >/dev/null
printf 'mount("%s", "%s", "%s", 0, "%s") = 0 (INJECTED)\n' "$(str a)" "$(str b)" "$(str c)" "$(str d)" >"$W/want"
cmp -s "$W/log" "$W/want" && pass || fail "mount of four long strings logged whole" "$(wc -c <"$W/log") bytes, want $(wc -c <"$W/want")"
run "a log that cannot be written fails" 126 "answer: /dev/full: No space left on device"$'\n' \
	sh -c '"$@" >/dev/null' sh "$A" -o /dev/full "$E" mount "$T" "$decoy"
rm -f "$W/log"
(umask 0; "$A" -o "$W/log" "$E" mount "$T" "$decoy" >/dev/null)
same "the log is made 0600" "$(stat -c %a "$W/log")" 600
usage="usage: answer [-a] [-e] [-o log] [-r errno] [-s n] [-0 argv0] prog [arg...]"$'\n'
run "-s without -a" 126 "$usage" "$A" -s 1 "$E" mount "$T" "$decoy"
run "-s not a count" 126 "$usage" "$A" -a -s x "$E" mount "$T" "$decoy"
run "-r not an error the launcher knows" 126 "$usage" "$A" -r EWHAT "$E" mount "$T" "$decoy"
closing

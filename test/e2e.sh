#!/bin/bash
# SPDX-License-Identifier: MIT
# e2e.sh BUILD: tables over the real static binaries in BUILD.
# The command-line table runs anywhere, each program under the launcher
# (BUILD/answer), which answers its one call and never makes it.  Then the
# script runs itself again inside test/sandbox for the real mounts and
# links; as root there, in a private mount namespace, on a tmpfs of its
# own.  Where no sandbox can be made, that layer is not run, and says why.
set -u
B=$(cd "${1:?usage: e2e.sh build-directory}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/lib.sh"
emulator "$B/pidmount" || exit 1

usageline() { printf 'usage: %s [-m mountpoint]\n' "$1"; }

def_pidmount=/proc
def_fdlink=/fd

if [ -z "${KERNFS_SANDBOX:-}" ]; then
# --- the command line, over both programs, anywhere: each run under the
# launcher, which answers the one call and never makes it, and stops the
# program at any other call outside its own
W=$(mktemp -d /tmp/kernfs-e2e.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
mkdir "$W/bin"
cp "$B/pidmount" "$B/fdlink" "$W/bin/"
if launcher "the command-line table" "$B"; then
	# g WANT ARG...: WANT is the value passed on, DEF the program's default, USAGE the usage line
	g() {
		local want=$1 prog bin v st name
		shift
		for prog in pidmount fdlink; do
			bin=$W/bin/$prog
			name="$prog $(printf '%q ' "$@")"
			"$A" ${emu:+-e} -o "$W/trace" $emu "$bin" "$@" >"$W/out" 2>"$W/err"
			st=$?
			if [ "$want" = USAGE ]; then
				usageline "$bin" >"$W/want"
				if [ "$st" -eq 1 ] && cmp -s "$W/err" "$W/want" && [ ! -s "$W/trace" ] && [ ! -s "$W/out" ]; then
					pass
				else
					fail "$name" "status $(status "$st"), want 1 and no call" \
						"stderr $(bytes "$W/err")" "calls $(cat "$W/trace")"
				fi
				continue
			fi
			v=$want
			[ "$want" = DEF ] && eval v=\$def_$prog
			printf '%s = 0 (INJECTED)\n' "$(call "$prog" "$v")" >"$W/want"
			if [ "$st" -eq 0 ] && [ ! -s "$W/err" ] && [ ! -s "$W/out" ] && cmp -s "$W/trace" "$W/want"; then
				pass
			else
				fail "$name" "status $(status "$st"), want 0" "stderr $(bytes "$W/err")" \
					"calls $(cat "$W/trace")" "want  $(cat "$W/want")"
			fi
		done
	}
	g DEF
	g DEF extra
	g /x -m /x
	g /x -m/x
	g /b -m /a -m /b
	g /x -m /x extra
	g -x -m -x
	g -- -m --
	g '' -m ''
	g x -mx
	g =/x -m=/x
	g $'\xc3\xa9' -m$'\xc3\xa9'
	g $'\xff\xfe' -m $'\xff\xfe'
	g $'a\nb\e[0m' -m $'a\nb\e[0m'
	g DEF -- -m /x
	g DEF - -m /x
	g DEF foo -m /x
	g DEF '' -m /x
	g USAGE -m
	g USAGE -m /a -m
	g USAGE -x
	g USAGE -xm /a
	g USAGE -mx -y
	g USAGE --x
	g USAGE --m
	g USAGE -M
	g DEF -
	g USAGE $'-\xc1\xad' /a
	g USAGE $'-\xc3\xa9'

	# --- the program name, as invoked, in the usage line
	(cd "$W/bin" && run "usage names ./pidmount" 1 "$(usageline ./pidmount)"$'\n' "$A" ${emu:+-e} $emu ./pidmount -x)
	run "usage names the full path" 1 "$(usageline "$W/bin/fdlink")"$'\n' "$A" ${emu:+-e} $emu "$W/bin/fdlink" -x
	# n ARGV0 PRINTED: ARGV0 given by the launcher, or under -e by the emulator
	n() {
		run "usage with argv0 $(printf '%q' "$1")" 1 "$(usageline "$2")"$'\n' \
			"$A" ${emu:+-e "$emu"} -0 "$1" "$W/bin/pidmount" -x
	}
	n $'./x\xff' ./x
	n $'\xffabc' $'\xef\xbf\xbdabc'
	n $'./\xc3\xa9' $'./\xc3\xa9'
	n $'./x\xe2\x82' ./x
	n '' ''

	# --- one call and nothing more, on success and on failure, its answer
	# a success or an error; an emulator's calls are its own, and the real
	# layer counts the program's under it
	# calls [-r ERRNO] PROG ARG...: the calls PROG makes, by name, in order
	calls() {
		"$A" -a -o "$W/trace" "$@" >/dev/null 2>&1
		awk '{ sub(/\(.*/, ""); printf "%s ", $0 }' "$W/trace"
	}
	if [ -z "$emu" ]; then
		P=$W/bin/pidmount F=$W/bin/fdlink
		same "calls of a mount" "$(calls "$P" -m /s)" "execve ${start}mount exit_group "
		same "calls of a refused mount" "$(calls -r ENOENT "$P" -m /s)" "execve ${start}mount write exit_group "
		same "calls of a link" "$(calls "$F" -m /s)" "execve ${start}$link exit_group "
		same "calls of a refused link" "$(calls -r EEXIST "$F" -m /s)" "execve ${start}$link write exit_group "
		same "calls of a usage error" "$(calls "$F" -x)" "execve ${start}write exit_group "
	else
		skip "calls in order under the launcher" "under $emu it sees the emulator's calls; the sandboxed layer counts the program's"
	fi
fi
sandboxed "the real mounts, links and kernel errors (e2e)" "$here/e2e.sh" "$B"
closing
exit
fi

if [ "$(id -u)" -eq 0 ] && [ -z "${E2E_PRIVATE:-}" ]; then
	if unshare -m --propagation private true 2>/dev/null; then
		E2E_PRIVATE=1 exec unshare -m --propagation private "$BASH" "$0" "$@"
	fi
	noroot="no private mount namespace (unshare -m failed)"
elif [ "$(id -u)" -ne 0 ]; then
	noroot="not root"
else
	noroot=
fi

W=$(mktemp -d /tmp/kernfs-e2e.XXXXXX) || exit 1
if [ -z "$noroot" ]; then
	mount -t tmpfs -o mode=755 kernfs-e2e "$W" || exit 1
	trap 'cd /; umount -R "$W"; rmdir "$W"' EXIT
else
	trap 'rm -rf -- "$W"' EXIT
fi

mkdir "$W/bin"
cp "$B/pidmount" "$B/fdlink" "$B/probe" "$W/bin/"

if [ -n "$noroot" ]; then
	notrun "the real mounts, links and kernel errors (e2e)" "$noroot"
	closing
	exit
fi

# --- the effect, for real
P=$W/bin/pidmount F=$W/bin/fdlink

# fstype source options of the mount at $1, from mountinfo
mnt() { awk -v m="$1" '$5 == m { for(i = 7; $i != "-"; i++); print $(i+1), $(i+2), $6 }' /proc/self/mountinfo; }

mkdir "$W/p" "$W/q"
run "pidmount -m dir" 0 "" $emu "$P" -m "$W/p"
same "proc mounted at -m dir, read-write" "$(mnt "$W/p" | cut -d, -f1)" "proc proc rw"
run "pidmount -mdir" 0 "" $emu "$P" -m"$W/q"
same "proc mounted at -mdir" "$(mnt "$W/q" | cut -d' ' -f1,2)" "proc proc"
[ -e "$W/p/self/fd" ] && pass || fail "the new proc serves /proc/self/fd"

# one call and nothing more, on success and on failure.  Another machine's
# program runs chrooted in a root of its own, where its emulator logs the
# calls it makes for it (for real, so on scratch space only); the exec is
# the emulator's own, not logged.
# seq PROG ARG...: the calls PROG makes, by name, in order; paths under $S
if [ -z "$emu" ]; then
	S=$W Q= first="execve $start"
	seq() { strace -qq -o "$W/trace" "$W/bin/$@" >/dev/null 2>&1; awk '{ sub(/\(.*/, ""); printf "%s ", $NF }' "$W/trace"; }
else
	S= Q=$W/qroot first=$start
	mkdir -p "$Q/bin" "$Q${emu%/*}"
	cp "$P" "$F" "$Q/bin/"
	cp "$emu" "$Q$emu"
	seq() {
		rm -f "$Q/trace"
		QEMU_STRACE=1 QEMU_LOG_FILENAME=/trace chroot "$Q" "$emu" "/bin/$@" >/dev/null 2>&1
		awk '{ sub(/\(.*/, ""); printf "%s ", $NF }' "$Q/trace"
	}
fi
mkdir "$Q$S/s"
same "system calls of a mount" "$(seq pidmount -m "$S/s")" "${first}mount exit_group "
same "system calls of a failed mount" "$(seq pidmount -m "$S/nonexistent")" "${first}mount write exit_group "
same "system calls of a link" "$(seq fdlink -m "$S/sl")" "${first}$link exit_group "
same "system calls of a failed link" "$(seq fdlink -m "$S/sl")" "${first}$link write exit_group "
same "system calls of a usage error" "$(seq fdlink -x)" "${first}write exit_group "

run "fdlink -m path" 0 "" $emu "$F" -m "$W/l"
same "link text" "$(readlink "$W/l")" /proc/self/fd
before=$(stat -c '%i %Y' "$W/l")
run "fdlink twice" 1 "$F: symlink: File exists"$'\n' $emu "$F" -m "$W/l"
same "the first link is left as it was" "$(stat -c '%i %Y' "$W/l") $(readlink "$W/l")" "$before /proc/self/fd"

# the defaults, in a chroot that holds nothing but the programs
R=$W/root
mkdir -p "$R/bin" "$R/proc"
cp "$P" "$F" "$W/bin/probe" "$R/bin/"
if [ -n "$emu" ]; then
	mkdir -p "$R${emu%/*}"
	cp "$emu" "$R$emu"
fi
echo data >"$R/data"
run "fdlink with no arguments" 0 "" chroot "$R" $emu /bin/fdlink
same "/fd is a link to /proc/self/fd" "$(readlink "$R/fd")" /proc/self/fd
chroot "$R" $emu /bin/probe /fd/0 <"$R/data"
same "/fd does not resolve before proc is mounted" "$?" 2
run "pidmount with no arguments" 0 "" chroot "$R" $emu /bin/pidmount
same "proc mounted at /proc" "$(mnt "$R/proc" | cut -d' ' -f1,2)" "proc proc"
chroot "$R" $emu /bin/probe /fd/0 <"$R/data"
same "/fd/0 is descriptor 0 once proc is mounted" "$?" 0

# --- the kernel's refusals, in musl's words
: >"$W/file"
mkdir -m 755 "$W/ro"
# e PROG PATH DESCRIPTION [AS...]: the fatal report for a refused call
e() {
	local prog=$1 path=$2 why=$3 bin verb
	shift 3
	bin=$W/bin/$prog
	verb=mount
	[ "$prog" = fdlink ] && verb=symlink
	run "$prog -m $(printf '%q' "$path") $*" 1 "$bin: $verb: $why"$'\n' "$@" $emu "$bin" -m "$path"
}
e pidmount "$W/nonexistent" "No such file or directory"
e pidmount "" "No such file or directory"
e pidmount "$W/file" "Not a directory"
e fdlink "$W/nonexistent/l" "No such file or directory"
e fdlink "$W/file" "File exists"
e fdlink "$W/ro" "File exists"
# without privilege (test/lib.sh's unpriv)
mkdir "$W/u"
mkdir -m 555 "$W/r5"
# a directory it may not search: mode 0 shuts out its owner too
mkdir -p "$W/c0/x" && chmod 0 "$W/c0"
e pidmount "$W/u" "Operation not permitted" unpriv
e pidmount "$W/c0/x" "Permission denied" unpriv
e fdlink "$W/r5/l" "Permission denied" unpriv
[ -z "$(mnt "$W/u")" ] && [ ! -e "$W/r5/l" ] && pass || fail "refused calls leave nothing behind"

closing

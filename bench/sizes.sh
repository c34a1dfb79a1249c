#!/bin/bash
# SPDX-License-Identifier: MIT
# sizes.sh BUILD STRIP: the stripped size of BUILD's two programs and the
# system calls each path makes, on the machine they are built for; writes
# BUILD/sizes.txt and fails if a program outgrows 16 KiB or a path makes a
# call more than its start-up, its one call, its one report and its exit.
# As root only: the calls are made for real (another machine's programs run
# under their emulator, which logs them), so the programs run inside
# test/sandbox, chrooted in a root of their own on a tmpfs, in a private
# mount namespace.
set -u
export LC_ALL=C # the tools' words and numbers are read, and would be translated
B=$(cd "${1:?usage: sizes.sh build-directory strip}" && pwd) || exit 1
strip=${2:?usage: sizes.sh build-directory strip}
here=$(cd "$(dirname "$0")/../test" && pwd)
limit=16384

if [ "$(id -u)" -ne 0 ]; then
	echo "sizes.sh: needs root, for the mounts" >&2
	exit 1
fi
# on a root of its own, where every program lands on scratch space
if [ -z "${KERNFS_SANDBOX:-}" ]; then
	top=$(dirname "$here")
	exec sh "$top/test/sandbox" "$top" -w "$B" -- bash "$top/bench/sizes.sh" "$B" "$strip"
fi
if [ -z "${SIZES_PRIVATE:-}" ]; then
	SIZES_PRIVATE=1 exec unshare -m --propagation private "$BASH" "$0" "$@"
fi
. "$here/lib.sh"
emulator "$B/pidmount" || exit 1

W=$(mktemp -d /tmp/kernfs-sizes.XXXXXX) || exit 1
mount -t tmpfs -o mode=755 kernfs-sizes "$W" || exit 1
trap 'cd /; umount -R "$W"; rmdir "$W"' EXIT
R=$W/root
mkdir -p "$R/bin" "$R/mnt"
: >"$R/file"
cp "$B/pidmount" "$B/fdlink" "$R/bin/"
"$strip" "$R/bin/pidmount" "$R/bin/fdlink" || exit 1
if [ -n "$emu" ]; then
	mkdir -p "$R${emu%/*}"
	cp "$emu" "$R$emu"
	first=$start
else
	first="execve $start"
fi

# calls PROG ARG...: PROG's calls, by name, in order; from its own exec on,
# since the chroot that starts it makes calls of its own
calls() {
	rm -f "$R/trace" "$W/trace"
	if [ -n "$emu" ]; then
		QEMU_STRACE=1 QEMU_LOG_FILENAME=/trace chroot "$R" "$emu" "/bin/$@" >/dev/null 2>&1
		awk '{ sub(/\(.*/, ""); printf "%s ", $NF }' "$R/trace"
	else
		strace -qq -o "$W/trace" chroot "$R" "/bin/$@" >/dev/null 2>&1
		awk '/^execve\(/ { s = "" } { sub(/\(.*/, ""); s = s $1 " " } END { printf "%s", s }' "$W/trace"
	fi
}

bad=0
out=$W/sizes
{
	echo "$debarch: stripped size, and the calls of each path"
	for p in pidmount fdlink; do
		n=$(wc -c <"$R/bin/$p")
		echo "$p: $n bytes"
		[ "$n" -le "$limit" ] || { echo "FAIL $p is over $limit bytes"; bad=1; }
	done
	# path, want, command
	while IFS='|' read -r path want cmd; do
		got=$(calls $cmd)
		set -- $got
		if [ -n "$emu" ]; then
			# the exec, and what the emulator answers unlogged, are made all the same
			echo "$path: $(($# + $(echo "execve $allstart" | wc -w) - $(echo "$start" | wc -w))) calls:" \
				"execve $allstart$want($# logged by ${emu##*/}: ${got% })"
		else
			echo "$path: $# calls: $got"
		fi
		[ "$got" = "$first$want" ] || { echo "FAIL $path: want $first$want"; bad=1; }
	done <<-END
	mount|mount exit_group |pidmount -m /mnt
	failed mount|mount write exit_group |pidmount -m /none
	link|$link exit_group |fdlink -m /fd
	failed link|$link write exit_group |fdlink -m /file
	usage error|write exit_group |pidmount -x
	END
} >"$out"
cp "$out" "$B/sizes.txt"
cat "$out"
exit $bad

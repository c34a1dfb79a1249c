#!/bin/bash
# SPDX-License-Identifier: MIT
# fresh.sh BUILD: the README's Quick start on a fresh minimal Debian 12, as a
# newcomer would meet it.  As root: mmdebstrap makes a minbase root file
# system (no apt lists, no make, no compiler, no git) in BUILD/fresh, a
# clone of this tree goes into it, and everything runs chrooted there, in a
# private mount and PID namespace.  A normal user's ./check and ./demo name
# every package they need and install nothing; root's ./demo and ./check
# install what they need and pass; then the normal user's ./demo passes,
# and fails once chroot is gone.
set -u
B=$(mkdir -p "${1:?usage: fresh.sh build-directory}" && cd "$1" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-fresh.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

if [ "$(id -u)" -ne 0 ]; then
	skip "the Quick start on a fresh system" "not root"
	closing
	exit
fi
R=$B/fresh
if [ -e "$R" ]; then
	# only what an earlier run made: a root file system with the tree in it
	[ -d "$R/root/kernfs" ] || { fail "$R is in the way and is not an earlier run's"; closing; exit; }
	rm -rf --one-file-system -- "$R"
fi
echo "fresh: mmdebstrap --variant=minbase bookworm $R"
if ! mmdebstrap -q --variant=minbase bookworm "$R" >"$W/log" 2>&1; then
	fail "mmdebstrap" "$(tail -n 20 "$W/log")"
	closing
	exit
fi
git clone -q "$top" "$R/root/kernfs" 2>"$W/log" || cp -a "$top/." "$R/root/kernfs"
rm -rf -- "$R/root/kernfs/build"
cp /etc/resolv.conf "$R/etc/resolv.conf"

# inside USER COMMAND: COMMAND in the tree inside the fresh system, as USER
# (root or a uid), with a normal user's PATH and nothing else from here.
# pivot_root, not chroot: a chrooted process may not make a user namespace.
inside() {
	local who=$1
	shift
	unshare -m -p -f --propagation private bash -c '
		R=$1 who=$2
		shift 2
		mount --bind "$R" "$R" && mount --rbind /dev "$R/dev" && mkdir -p "$R/.old" &&
			cd "$R" && pivot_root . .old && cd / && mount -t proc proc /proc &&
			umount -l /.old && mount -t tmpfs tmpfs /tmp || exit 125
		as=
		[ "$who" = root ] || as="setpriv --reuid=$who --regid=$who --clear-groups"
		path=/usr/local/bin:/usr/bin:/bin
		[ "$who" = root ] && path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
		exec $as env -i PATH=$path HOME=/tmp LANG=C.UTF-8 sh -c "cd /root/kernfs && $*"
	' sh "$R" "$who" "$@"
}
chmod 755 "$R/root"

# a normal user, before anything is installed: one line, every package, status 1
for cmd in check demo; do
	inside 1000 ./$cmd >"$W/out" 2>"$W/err"
	st=$?
	line=$(cat "$W/err")
	if [ "$st" -ne 0 ] && [ "$(wc -l <"$W/err")" -eq 1 ] && [ ! -s "$W/out" ] &&
		[ "${line#./$cmd: missing Debian packages: }" != "$line" ]; then
		pass
	else
		fail "./$cmd as a normal user, nothing installed" "status $st" "stderr $line" "stdout $(cat "$W/out")"
	fi
	for p in make g++ musl-tools; do
		case " $line " in *" $p "*) pass ;; *) fail "./$cmd as a normal user names $p" "$line" ;; esac
	done
done

# root: the two commands as the README gives them
for cmd in demo check; do
	echo "fresh: ./$cmd as root"
	inside root ./$cmd >"$W/out" 2>&1
	st=$?
	if [ "$st" -eq 0 ]; then
		pass
	else
		fail "./$cmd as root on a fresh system" "status $st" "$(tail -n 40 "$W/out")"
	fi
	grep -E '^(SKIP|total: [0-9]+ passed)' "$W/out"
done

# then a normal user's demo, and one with a step made to fail
inside 1000 ./demo >"$W/out" 2>&1 && pass || fail "./demo as a normal user" "$(tail -n 20 "$W/out")"
mv "$R/usr/sbin/chroot" "$R/usr/sbin/chroot.away"
inside 1000 ./demo >"$W/out" 2>&1 && fail "./demo without chroot fails" "$(tail -n 20 "$W/out")" || pass
mv "$R/usr/sbin/chroot.away" "$R/usr/sbin/chroot"
rm -rf --one-file-system -- "$R"
closing

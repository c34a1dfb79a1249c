#!/bin/bash
# SPDX-License-Identifier: MIT
# fresh.sh BUILD [SUITE...]: the README's Quick start on a fresh minimal
# Debian of each release named (Debian's code names; by default those
# mk/releases.tab gives CI), as a newcomer would meet it.  As root:
# mmdebstrap makes a minbase root file system (no apt lists, no make, no
# compiler, no git) from this machine's archive with the release's name in
# its sources, kept as BUILD/fresh-SUITE.tar for the next run (remove it for
# a newer one); it is unpacked in BUILD/fresh, a clone of this tree goes
# into it, and everything runs there, in a private mount and PID namespace.
# A normal user's ./check and ./demo name every package they need and
# install nothing; root's ./demo and ./check install what they need and
# pass; then the normal user's ./demo passes, and fails once chroot is gone.
set -u
B=$(mkdir -p "${1:?usage: fresh.sh build-directory [suite...]}" && cd "$1" && pwd) || exit 1
shift
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-fresh.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"
# the releases CI takes (mk/releases.tab)
[ $# -gt 0 ] || set -- $(archtab -t "$top/mk/releases.tab" -w 'has(c["ci"], "fresh")' codename)

if [ "$(id -u)" -ne 0 ]; then
	skip "the Quick start on a fresh system" "not root"
	closing
	exit
fi
R=$B/fresh

# inside USER COMMAND: COMMAND in the tree inside the fresh system, as USER
# (root or a uid), with a normal user's PATH and nothing else from here
inside() { pivoted "$R" "$1" /tmp /root/kernfs "$2"; }

for suite; do
	start=$(date +%s)
	if [ -e "$R" ]; then
		# only what an earlier run made: a root file system with the tree in it
		[ -d "$R/root/kernfs" ] || { fail "$R is in the way and is not an earlier run's"; break; }
		rm -rf --one-file-system -- "$R"
	fi
	[ -s "$B/fresh-$suite.tar" ] && echo "fresh: $suite from $B/fresh-$suite.tar" ||
		echo "fresh: mmdebstrap --variant=minbase $suite $B/fresh-$suite.tar"
	if ! minroot "$suite" "$B/fresh-$suite.tar"; then
		fail "mmdebstrap $suite" "$(tail -n 20 "$W/log")"
		continue
	fi
	mkdir "$R" && tar -C "$R" -xf "$B/fresh-$suite.tar" || { fail "unpacking $B/fresh-$suite.tar"; continue; }
	git clone -q "$top" "$R/root/kernfs" 2>"$W/log" || cp -a "$top/." "$R/root/kernfs"
	rm -rf -- "$R/root/kernfs/build"
	cp /etc/resolv.conf "$R/etc/resolv.conf"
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
			fail "$suite: ./$cmd as a normal user, nothing installed" "status $st" "stderr $line" "stdout $(cat "$W/out")"
		fi
		for p in make g++ musl-tools; do
			case " $line " in *" $p "*) pass ;; *) fail "$suite: ./$cmd as a normal user names $p" "$line" ;; esac
		done
	done

	# root: the two commands as the README gives them
	for cmd in demo check; do
		echo "fresh: $suite: ./$cmd as root"
		inside root ./$cmd >"$W/out" 2>&1
		st=$?
		if [ "$st" -eq 0 ]; then
			pass
		else
			fail "$suite: ./$cmd as root on a fresh system" "status $st" \
				"$(grep -A 8 '^FAIL' "$W/out" | head -n 60)" "$(tail -n 20 "$W/out")"
		fi
		grep -E '^(SKIP|NOT RUN|total: [0-9]+ passed)' "$W/out"
		# a layer that could not run, for want of a package the Quick start should have installed
		if [ "$cmd" = check ]; then
			grep -q '^NOT RUN' "$W/out" && fail "$suite: ./check runs every layer" "$(grep '^NOT RUN' "$W/out")" || pass
		fi
	done

	# then a normal user's demo, and one with a step made to fail
	inside 1000 ./demo >"$W/out" 2>&1 && pass || fail "$suite: ./demo as a normal user" "$(tail -n 20 "$W/out")"
	mv "$R/usr/sbin/chroot" "$R/usr/sbin/chroot.away"
	inside 1000 ./demo >"$W/out" 2>&1 && fail "$suite: ./demo without chroot fails" "$(tail -n 20 "$W/out")" || pass
	mv "$R/usr/sbin/chroot.away" "$R/usr/sbin/chroot"
	rm -rf --one-file-system -- "$R"
	echo "fresh: $suite took $(($(date +%s) - start)) s"
done
closing

#!/bin/bash
# SPDX-License-Identifier: MIT
# repro.sh: two builds of this tree, made one after the other in directories
# of different names and depths, with other time zones, locales, umasks, file
# times and job counts, must install the same bytes.  In a git work tree,
# two make dist runs must give the same tarball as well.
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
. "$here/lib.sh"
sandbox "$here/repro.sh"
W=$(mktemp -d /tmp/kernfs-repro.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT

# build SRC DESTDIR JOBS UMASK ENV...: settings given to the make that runs
# this reach both builds; only the build is in a subshell, so that a failure counts
build() {
	local src=$1 dest=$2 jobs=$3 mask=$4
	shift 4
	(umask "$mask" && cd "$src" && env "$@" make -s -j"$jobs" O=build PREFIX=/usr DESTDIR="$dest" install) >"$W/log" 2>&1 ||
		{ fail "build in $src" "$(cat "$W/log")"; return 1; }
}
# listing DIR: the installed files with their modes
listing() { (cd "$1" && find . -type f -printf '%P %m\n' | LC_ALL=C sort); }

# make dist before the builds and again after them, seconds apart
dist=
if ! command -v git >/dev/null; then
	nodist="no git on this machine"
elif ! (cd "$top" && git rev-parse --is-inside-work-tree) >/dev/null 2>&1; then
	nodist="not a git work tree"
else
	dist=1
	(cd "$top" && make -s O="$W/d1" dist) >"$W/log" 2>&1 || fail "make dist" "$(cat "$W/log")"
fi

A=$W/a/kernfs
Z=$W/a-much-longer-name/of/some/depth/kernfs
copytree "$top" "$A"
copytree "$top" "$Z"
find "$Z" -exec touch -h -d '2001-02-03 04:05:06' {} +
if build "$A" "$W/stage1" 1 022 TZ=UTC LC_ALL=C &&
	build "$Z" "$W/stage-two" 2 077 TZ=Asia/Kathmandu LC_ALL=C.UTF-8; then
	same "the same files are installed" "$(listing "$W/stage-two")" "$(listing "$W/stage1")"
	[ -n "$(listing "$W/stage1")" ] && pass || fail "something is installed"
	for f in $(cd "$W/stage1" && find . -type f | sort); do
		if cmp -s "$W/stage1/$f" "$W/stage-two/$f"; then
			pass
		else
			fail "${f#./} is the same in both builds" "$(cmp "$W/stage1/$f" "$W/stage-two/$f" 2>&1)"
		fi
	done
	for p in pidmount fdlink; do
		cmp -s "$A/build/$p" "$Z/build/$p" && pass || fail "unstripped $p is the same in both builds"
	done
	# with debug information asked for too: it names no build directory,
	# and the build id, taken from the bytes, stays the same
	for d in "$A" "$Z"; do
		(cd "$d" && make -s O=build-g CXXFLAGS=-g build-g/pidmount build-g/fdlink) >"$W/log" 2>&1 ||
			fail "build with CXXFLAGS=-g in $d" "$(cat "$W/log")"
	done
	for p in pidmount fdlink; do
		cmp -s "$A/build-g/$p" "$Z/build-g/$p" && pass || fail "$p built with -g is the same in both builds"
		grep -qF "$W" "$A/build-g/$p" && fail "$p built with -g names its build directory" || pass
	done
fi

if [ -n "$dist" ]; then
	(cd "$top" && TZ=Asia/Kathmandu make -s O="$W/d2" dist) >"$W/log" 2>&1 || fail "make dist" "$(cat "$W/log")"
	t=$(cd "$W/d1" && echo kernfs-*.tar.gz)
	cmp -s "$W/d1/$t" "$W/d2/$t" && pass || fail "two make dist give the same $t"
	same "$t unpacks into one directory named after it" \
		"$(tar -tzf "$W/d1/$t" | cut -d/ -f1 | sort -u)" "${t%.tar.gz}"
else
	skip "make dist" "$nodist"
fi
closing

#!/bin/bash
# SPDX-License-Identifier: MIT
# deb.sh BUILD [DEBARCH...]: builds the Debian package of contrib/debian with
# dpkg-buildpackage -us -uc -b in copies of the tree under BUILD/deb, as
# nobody when run as root, for this machine (twice, in directories of other
# names and depths, and once under nostrip) and for each DEBARCH given
# (-a DEBARCH), and checks what comes out: static programs for the right
# machine, the manual pages, the debug symbols in the dbgsym package, blhc
# and lintian silent, the same bytes from both native builds, and dpkg's
# own state untouched.
B=${1:?usage: deb.sh build-directory [debian-architecture...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-deb.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

native=$(dpkg --print-architecture)
version=$(sed -n 's/^VERSION = //p' "$top/config.mk")
D=$(mkdir -p "$B" && cd "$B" && pwd)/deb
rm -rf -- "$D"
mkdir -p "$D/home"

# as root the builds run as nobody, who can change nothing of dpkg's or apt's
if [ "$(id -u)" -eq 0 ]; then
	asuser() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
	chown 65534:65534 "$D" "$D/home"
else
	asuser() { "$@"; }
fi
# env: what a build sees; no flags or settings of the caller's
clean=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$D/home" LC_ALL=C.UTF-8)

# copy DIR: the tree as it stands, with contrib/debian as debian
copy() {
	copytree "$top" "$1"
	rm -rf -- "$1/debian"
	cp -R "$top/contrib/debian" "$1/debian"
	[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$D"
}

# build NAME DIR DEBARCH [DEB_BUILD_OPTIONS]: dpkg-buildpackage in DIR; the
# log goes to DIR/../build.log
build() {
	local name=$1 dir=$2 arch=$3 bo=${4:-} opts=()
	copy "$dir"
	# tests run in the native builds; a cross build runs none, as Debian's cross builds
	[ "$arch" = "$native" ] || { opts=(-a "$arch" -Pnocheck); bo="$bo nocheck"; }
	(cd "$dir" && asuser "${clean[@]}" DEB_BUILD_OPTIONS="$bo" dpkg-buildpackage -us -uc -b "${opts[@]}") \
		>"$dir/../build.log" 2>&1 ||
		{ fail "$name: dpkg-buildpackage" "$(tail -n 25 "$dir/../build.log")"; return 1; }
}

# check NAME DIR DEBARCH: what the build in DIR made
check() {
	local name=$1 dir=$2 arch=$3 out=$2/.. p b id deb dbg x cpu
	deb=$out/kernfs_${version}_$arch.deb
	dbg=$out/kernfs-dbgsym_${version}_$arch.deb
	for f in "$deb" "$dbg"; do
		[ -f "$f" ] && pass || { fail "$name: makes ${f##*/}" "$(ls "$out")"; return 1; }
	done
	x=$W/$name
	mkdir -p "$x/deb" "$x/dbg"
	dpkg-deb -x "$deb" "$x/deb" && dpkg-deb -x "$dbg" "$x/dbg" || { fail "$name: unpacks"; return 1; }
	same "$name: the programs and the manual pages" \
		"$(cd "$x/deb" && find usr/bin usr/share/man -type f | sort)" \
		"usr/bin/fdlink
usr/bin/pidmount
usr/share/man/man8/fdlink.8.gz
usr/share/man/man8/pidmount.8.gz"
	same "$name: Static-Built-Using" "$(dpkg-deb -f "$deb" Static-Built-Using)" \
		"$(dpkg-query -W -f '${source:Package} (= ${source:Version})' "musl-dev:$arch")"
	cpu=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
	for p in pidmount fdlink; do
		b=$x/deb/usr/bin/$p
		[ -f "$b" ] || continue
		zcat "$x/deb/usr/share/man/man8/$p.8.gz" | cmp -s - "$top/kernfs/$p.8" &&
			pass || fail "$name: $p.8 is the page of the tree"
		sh "$top/tools/static" "$b" 2>"$W/err" && pass || fail "$name: $p is static" "$(cat "$W/err")"
		emulator "$b" >/dev/null
		same "$name: $p is built for $arch" "$mach" "$cpu"
		readelf -SW "$b" | grep -q '\.symtab' && fail "$name: $p is stripped" || pass
		id=$(readelf -n "$b" | sed -n 's/^[[:space:]]*Build ID: //p')
		f=$x/dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
		if [ -n "$id" ] && [ -f "$f" ]; then
			readelf -SW "$f" | grep -q '\.debug_info' && readelf -SW "$f" | grep -q '\.symtab' &&
				pass || fail "$name: the debug file of $p holds its symbols and debug information"
		else
			fail "$name: the dbgsym package holds the debug file of $p" "build id '$id'" \
				"$(cd "$x/dbg" && find . -name '*.debug')"
		fi
		if [ "$arch" != "$native" ]; then
			:
		elif ! strace -o /dev/null true 2>/dev/null; then
			skip "$name: $p -x" "strace cannot trace here"
		else
			usagerun "$name: $p -x" "$b"
		fi
	done

	# every compile and link line carried the distribution's flags
	blhc --debian --all --arch="$arch" "$out/build.log" >"$W/blhc" 2>&1 &&
		[ ! -s "$W/blhc" ] && pass || fail "$name: blhc reports nothing" "$(head -n 20 "$W/blhc")"

	# lintian: the overrides, each with its reason in the package, and, for
	# the dbgsym package, which can carry none, the field Debian 12's lintian
	# does not know yet
	(cd "$out" && asuser "${clean[@]}" lintian -I --pedantic --show-overrides \
		--tag-display-limit 0 "kernfs_${version}_$arch.changes") 2>&1 |
		grep -v '^N: ' | sort >"$W/lintian"
	{
		sed -n 's/^\(kernfs: .*\)/O: \1/p' "$top/contrib/debian/kernfs.lintian-overrides"
		echo "W: kernfs-dbgsym: unknown-field Static-Built-Using"
	} | sort >"$W/want"
	if cmp -s "$W/lintian" "$W/want"; then
		pass
	else
		fail "$name: lintian reports nothing but the overrides" "$(diff "$W/want" "$W/lintian")"
	fi
}

# dpkg's and apt's state, which no build may change
state() { cat /var/lib/dpkg/status /var/lib/dpkg/arch 2>/dev/null | cksum; ls -l --time-style=+%s /var/cache/apt/archives 2>/dev/null | cksum; }
before=$(state)

same "debian/changelog's version is the tree's" \
	"$(cd "$top/contrib" && dpkg-parsechangelog -l debian/changelog -SVersion)" "$version"

one=$D/one/kernfs-$version
two=$D/a-much-longer-name/of/some/depth/kernfs-$version
if build "$native" "$one" "$native"; then
	check "$native" "$one" "$native"
	if build "$native-again" "$two" "$native"; then
		for f in "kernfs_${version}_$native.deb" "kernfs-dbgsym_${version}_$native.deb"; do
			cmp -s "$one/../$f" "$two/../$f" && pass ||
				fail "$f is the same from both builds" "$(diff <(dpkg-deb -c "$one/../$f") <(dpkg-deb -c "$two/../$f"))"
		done
	fi
fi
# nostrip reaches make install through dh's INSTALL: nothing strips the programs
three=$D/nostrip/kernfs-$version
if build nostrip "$three" "$native" "nostrip nocheck"; then
	x=$W/nostrip
	mkdir -p "$x"
	dpkg-deb -x "$three/../kernfs_${version}_$native.deb" "$x"
	for p in pidmount fdlink; do
		readelf -SW "$x/usr/bin/$p" | grep -q '\.symtab' && readelf -SW "$x/usr/bin/$p" | grep -q '\.debug_info' &&
			pass || fail "nostrip: $p keeps its symbols and debug information"
	done
fi

for arch; do
	[ "$arch" = "$native" ] && continue
	dir=$D/$arch/kernfs-$version
	build "$arch" "$dir" "$arch" && check "$arch" "$dir" "$arch"
done

same "the builds changed nothing of dpkg's or apt's" "$(state)" "$before"
closing

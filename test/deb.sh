#!/bin/bash
# SPDX-License-Identifier: MIT
# deb.sh BUILD "RELEASE..." [DEBARCH...]: builds the Debian packages of
# contrib/debian, from make dist's tarball as the upstream tarball, as
# Debian's build daemons do, for each release named: in a
# chroot made by mmdebstrap --variant=buildd from this machine's apt sources
# with the suite changed, holding build-essential and what apt-get build-dep
# adds and nothing else, dpkg-buildpackage run as uid 65534, the tests on,
# no user namespace to be had.  Then once more there under nostrip, and for
# each other DEBARCH in a fresh chroot, cross, with the cross and nocheck
# profiles.  It checks what comes out: static programs for the right
# machine, the manual pages, README.md, the hook and the dracut module in
# kernfs-initramfs, the debug symbols in the dbgsym package, blhc silent,
# that release's lintian, run in its own chroot, silent but for the
# overrides, and piuparts; a DEBARCH a release has no musl-dev for is
# skipped there.  With REPRO="RELEASE...", reprotest then builds the package
# twice in a chroot of each with the variations of REPROVARY; with
# BED="RELEASE...", autopkgtest runs the package's tests in a QEMU machine
# of each.  The chroots are kept in BUILD/debroot as tarballs, with the
# packages apt fetched, so a second run fetches only what changed; the tree
# reaches each chroot as a copy that uid 65534 owns, so where the clone
# lives, and who may enter it, does not matter.
# the tools whose words are compared or parsed speak C, whatever the caller's locale
export LC_ALL=C
B=${1:?usage: deb.sh build-directory release... [debian-architecture...]}
releases=${2?usage: deb.sh build-directory release... [debian-architecture...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-deb.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

if [ "$(id -u)" -ne 0 ]; then
	skip "the package builds" "chroot: only root can make and enter the build chroots"
	closing
	exit
fi

native=$(dpkg --print-architecture)
version=$(sed -n 's/^VERSION = //p' "$top/config.mk")
debver=$(cd "$top/contrib" && dpkg-parsechangelog -l debian/changelog -SVersion)
# the machines the package is built for: every binary package's
# Architecture field, kernfs-initramfs's all left out
archs=$(sed -n 's/^Architecture: //p' "$top/contrib/debian/control" | tr ' ' '\n' | grep -vx all | sort -u | tr '\n' ' ')
B=$(mkdir -p "$B" && cd "$B" && pwd)
C=$B/debroot D=$B/deb
rm -rf -- "$D"
mkdir -p "$C" "$D"

# the package's programs print their usage line under the tests' launcher,
# built as make check builds it
runnable=
if (cd "$top" && make -s O="$B" "$B/answer") >"$W/log" 2>&1; then
	launcher "the package's usage lines, under the launcher" "$B" && runnable=1
else
	fail "the launcher builds" "$(tail -n 20 "$W/log")"
fi

# sources RELEASE: this machine's apt sources for the release (aptsources)
sources() {
	mkdir -p "$W/sources/$1" && aptsources "$1" "$W/sources/$1" | grep .
}

# mkroot RELEASE: BUILD/debroot/RELEASE.tar, unless there: the release's
# buildd chroot, apt's lists kept so that an update fetches only changes
mkroot() {
	local t=$C/$1.tar s
	[ -f "$t" ] && return 0
	s=$(sources "$1") || { fail "$1: apt sources" "no file in /etc/apt names this machine's release"; return 1; }
	unshare --mount --propagation private mmdebstrap -q --variant=buildd --format=tar \
		--skip=cleanup/apt/lists "$1" "$t.new" $s >"$W/log" 2>&1 &&
		mv "$t.new" "$t" && return 0
	rm -f -- "$t.new"
	fail "$1: mmdebstrap --variant=buildd" "$(tail -n 20 "$W/log")"
	return 1
}

# inroot ROOT COMMAND...: COMMAND chrooted into ROOT, one of this run's
# roots, with a proc of its own on ROOT/proc and a tmpfs on ROOT/dev/shm, in
# a mount namespace that ends with it, as a build daemon's chroot has
inroot() {
	local r=$1
	shift
	case $r in "$D"/*/root) ;; *) echo "deb.sh: not a root of this run: $r" >&2; return 1 ;; esac
	[ -d "$r/proc" ] && [ ! -L "$r/proc" ] || { echo "deb.sh: no directory $r/proc" >&2; return 1; }
	unshare --mount --propagation private sh -c \
		'mount -t proc proc "$1/proc" && mount -t tmpfs -o mode=1777 shm "$1/dev/shm" && exec chroot "$@"' \
		sh "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# asbuilder ROOT DIR COMMAND...: COMMAND in DIR of ROOT as a build daemon
# runs it: uid and gid 65534, no other group, HOME a directory that is not there
asbuilder() {
	local r=$1 dir=$2
	shift 2
	inroot "$r" setpriv --reuid=65534 --regid=65534 --clear-groups \
		env HOME=/nonexistent PATH=/usr/local/bin:/usr/bin:/bin \
		sh -c 'cd "$1" && shift && exec env "$@"' sh "$dir" "$@"
}

# unpack RELEASE NAME: a fresh root D/NAME/root from the release's tarball,
# with apt's kept packages and the source, owned by uid 65534, in /build
unpack() {
	local r=$D/$2/root
	mkdir -p "$r" "$C/$1.debs"
	tar -C "$r" -xf "$C/$1.tar" &&
		find "$C/$1.debs" -name '*.deb' -exec cp -p -t "$r/var/cache/apt/archives/" {} + &&
		mkdir -p "$r/build" && cp -p "$orig" "$r/build/" &&
		tar -C "$r/build" -xf "$W/src.tar" && chown -R 65534:65534 "$r/build"
}

# keep RELEASE NAME: what apt fetched into NAME's root, for the next run
keep() {
	find "$D/$2/root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -np -t "$C/$1.debs/" {} +
}

# apt ROOT NAME ARGS...: apt-get in ROOT, its output in D/NAME/apt.log
apt() {
	local r=$1 name=$2
	shift 2
	inroot "$r" apt-get -q -y --no-install-recommends "$@" >>"$D/$name/apt.log" 2>&1 ||
		{ fail "$name: apt-get $*" "$(tail -n 15 "$D/$name/apt.log")"; return 1; }
}

# build RELEASE NAME DEBARCH [DEB_BUILD_OPTIONS]: a clean chroot, the
# Build-Depends for DEBARCH, dpkg-buildpackage; the log in D/NAME/build.log
build() {
	local rel=$1 name=$2 arch=$3 bo=${4:-} r=$D/$2/root opts=() bt=-b t cross
	t=$(date +%s)
	unpack "$rel" "$name" || { fail "$name: unpacks the chroot"; return 1; }
	apt "$r" "$name" update || return 1
	if [ "$arch" != "$native" ]; then
		# a cross build runs no tests and, as Debian's builds for another
		# architecture, makes only the packages that architecture has
		opts=(-a "$arch" -Pcross,nocheck)
		bt=-B
		bo="$bo nocheck"
		inroot "$r" dpkg --add-architecture "$arch" && apt "$r" "$name" update || return 1
		# where the release has no crossbuild-essential for the machine yet
		# (sid's loong64), what it stands for: the cross compilers and libc6-dev
		cross=crossbuild-essential-$arch
		inroot "$r" apt-cache show "$cross" >/dev/null 2>&1 ||
			cross="$(sh "$top/tools/archtab" triplet "$arch" | sed 's/.*/gcc-& g++-&/') libc6-dev:$arch"
		apt "$r" "$name" install $cross || return 1
	fi
	apt "$r" "$name" build-dep "${opts[@]}" "/build/kernfs-$version" || return 1
	keep "$rel" "$name"
	asbuilder "$r" "/build/kernfs-$version" DEB_BUILD_OPTIONS="$bo" \
		dpkg-buildpackage -us -uc "$bt" "${opts[@]}" >"$D/$name/build.log" 2>&1 ||
		{ fail "$name: dpkg-buildpackage" "$(tail -n 25 "$D/$name/build.log")"; return 1; }
	echo "$name: built in $(($(date +%s) - t)) s"
}

# check RELEASE NAME DEBARCH: what the build of NAME made
check() {
	local rel=$1 name=$2 arch=$3 out=$D/$2/root/build p b id deb dbg x cpu KERNFS_EMULATOR=
	# a machine of a later release alone runs under that release's emulator,
	# in the root make deps ARCH=... makes, as make check runs it: this
	# release's, if it has one, is too old for its programs (12's QEMU 7.2
	# for loong64's)
	[ "$(archtab root "$arch")" = - ] ||
		KERNFS_EMULATOR=$(make -s -C "$top" ARCH="$arch" --eval 'emulator: ; @echo $(KERNFS_EMULATOR)' emulator 2>/dev/null)
	deb=$out/kernfs_${debver}_$arch.deb
	dbg=$out/kernfs-dbgsym_${debver}_$arch.deb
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
	f=$x/deb/usr/share/doc/kernfs/README.md
	{ [ -f "$f.gz" ] && zcat "$f.gz" || cat "$f"; } 2>/dev/null | cmp -s - "$top/README.md" &&
		pass || fail "$name: /usr/share/doc/kernfs holds the tree's README.md" "$(ls "$x/deb/usr/share/doc/kernfs")"
	same "$name: Static-Built-Using" "$(dpkg-deb -f "$deb" Static-Built-Using)" \
		"$(inroot "$D/$name/root" dpkg-query -W -f '${source:Package} (= ${source:Version})' "musl-dev:$arch")"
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
		if [ -z "$runnable" ]; then
			skip "$name: $p -x" "no launcher to run it under (above)"
		elif [ "$arch" != "$native" ] && [ -z "$emu" ]; then
			skip "$name: $p -x" "no user-mode emulator for $arch here${KERNFS_EMULATOR:+ ($KERNFS_EMULATOR: make deps ARCH=$arch makes it)}"
		else
			usagerun "$name: $p -x" "$b"
		fi
	done
	# every compile and link line carried the distribution's flags, as the
	# release's own blhc knows them: Debian 12's does not know that loong64
	# builds position-independent programs by default
	apt "$D/$name/root" "$name" install blhc || return 1
	keep "$rel" "$name"
	cp "$D/$name/build.log" "$D/$name/root/build/build.log" &&
		inroot "$D/$name/root" blhc --debian --all --arch="$arch" /build/build.log >"$W/blhc" 2>&1 &&
		[ ! -s "$W/blhc" ] && pass ||
		fail "$name: blhc $(inroot "$D/$name/root" dpkg-query -W -f '${Version}' blhc) reports nothing" "$(head -n 20 "$W/blhc")"
}

# initramfs NAME: kernfs-initramfs, built with NAME's native packages: the
# hook and the module as make install-initramfs writes them for /usr/bin,
# the trigger that rebuilds initramfs-tools's images, and what it needs
initramfs() {
	local name=$1 deb=$D/$1/root/build/kernfs-initramfs_${debver}_all.deb x=$W/$1-initramfs
	mkdir -p "$x"
	[ -f "$deb" ] && dpkg-deb -x "$deb" "$x" || { fail "$name: makes ${deb##*/}"; return 1; }
	same "$name: kernfs-initramfs holds the hook and the module" \
		"$(cd "$x" && find usr -type f ! -path 'usr/share/doc/*' -printf '%m %p\n' | sort)" \
		"644 usr/share/lintian/overrides/kernfs-initramfs
755 usr/lib/dracut/modules.d/90kernfs/module-setup.sh
755 usr/share/initramfs-tools/hooks/kernfs"
	sed 's|@BINDIR@|/usr/bin|g' "$top/contrib/initramfs-tools/kernfs" | cmp -s - "$x/usr/share/initramfs-tools/hooks/kernfs" &&
		pass || fail "$name: the hook is the tree's, for /usr/bin"
	sed 's|@BINDIR@|/usr/bin|g' "$top/contrib/dracut/90kernfs/module-setup.sh" |
		cmp -s - "$x/usr/lib/dracut/modules.d/90kernfs/module-setup.sh" &&
		pass || fail "$name: the dracut module is the tree's, for /usr/bin"
	same "$name: kernfs-initramfs's trigger" \
		"$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./triggers | grep -v '^#')" "activate-noawait update-initramfs"
	same "$name: kernfs-initramfs's Depends" "$(dpkg-deb -f "$deb" Depends)" \
		"kernfs (>= $debver), initramfs-tools | dracut-core"
}

# nostrip RELEASE: a second build in the release's chroot, under nostrip,
# which reaches make install through dh's INSTALL: nothing strips the programs
nostrip() {
	local r=$D/$1/root x=$W/$1-nostrip p
	mkdir -p "$r/build/nostrip" "$x" && tar -C "$r/build/nostrip" -xf "$W/src.tar" &&
		chown -R 65534:65534 "$r/build/nostrip" &&
		asbuilder "$r" "/build/nostrip/kernfs-$version" DEB_BUILD_OPTIONS="nostrip nocheck" \
			dpkg-buildpackage -us -uc -b >"$D/$1/nostrip.log" 2>&1 &&
		dpkg-deb -x "$r/build/nostrip/kernfs_${debver}_$native.deb" "$x" ||
		{ fail "$1 nostrip: dpkg-buildpackage" "$(tail -n 25 "$D/$1/nostrip.log")"; return 1; }
	for p in pidmount fdlink; do
		readelf -SW "$x/usr/bin/$p" | grep -q '\.symtab' && readelf -SW "$x/usr/bin/$p" | grep -q '\.debug_info' &&
			pass || fail "$1 nostrip: $p keeps its symbols and debug information"
	done
}

# the tests the native build ran: their closing lines, and none failed
tests() {
	local name=$1 log=$D/$1/build.log
	grep -q '^total: [0-9]* passed, 0 failed' "$log" &&
		pass || fail "$name: make check passes" "$(grep -E '^(FAIL|total:)' "$log" | tail -n 10)"
	echo "$name: the package's make check:"
	awk '/^== / { t = substr($0, 4) } /^[0-9]+ passed, [0-9]+ failed/ && t != "" { printf "\t%s: %s\n", t, $0; t = "" }
		/^total: / { printf "\t%s\n", $0 }' "$log"
}

# overrides ROOT PACKAGE: the overrides of PACKAGE ("source" for the source
# package), as the lintian in ROOT shows them: not those of tags it keeps
# experimental, which it does not show (upstream-metadata-file-is-missing,
# to Debian 12's and 13's)
overrides() {
	local f=$top/contrib/debian/$2.lintian-overrides line tag
	[ "$2" != source ] || f=$top/contrib/debian/source/lintian-overrides
	[ -f "$f" ] || return 0
	sed -n 's/^\([a-z].*\)/\1/p' "$f" | while IFS= read -r line; do
		tag=${line#*: } tag=${tag%% *}
		grep -qsx 'Experimental: yes' "$1/usr/share/lintian/tags/${tag:0:1}/$tag.tag" || echo "O: $line"
	done
}

# lint RELEASE NAME CHANGES...: the release's own lintian, installed into
# the native build's root once its build is done, on the source package
# and on each .changes: the overrides and nothing else, but for tags that
# say what holds on this release alone.  The same source builds on every
# release, so what one release's tools ask for, another's cannot take:
# - a lintian older than the Standards-Version declared knows neither that
#   version (newer-standards-version) nor, older than Policy 4.7.0, the
#   field Static-Built-Using, which it must then name for both packages;
# - Rules-Requires-Root: no and Priority: optional, which Debian 12's dpkg
#   needs, are redundant to a dpkg-dev whose defaults they are (1.22.13 on);
# - compat 13 is old to a debhelper with a stable level above it, while
#   Debian 12's debhelper has none;
# - a machine the package is for may be one a release's lintian does not
#   know (loong64, to Debian 12's).
lint() {
	local rel=$1 name=$2 r=$D/$2/root c v sv p a pkg
	shift 2
	apt "$r" "$name" install lintian || return 1
	keep "$rel" "$name"
	v=$(inroot "$r" dpkg-query -W -f '${Version}' lintian)
	sv=$(sed -n 's/^Standards-Version: //p' "$top/contrib/debian/control")
	p=$r/usr/share/lintian/data/debian-policy/releases.json
	: >"$W/accept"
	grep -Eq "\"$sv(\.0)?\"" "$p" 2>/dev/null || echo newer-standards-version >>"$W/accept"
	inroot "$r" sh -c 'dpkg --compare-versions "$(dpkg-query -W -f "\${Version}" dpkg-dev)" ge 1.22.13' &&
		printf '%s\n' redundant-rules-requires-root-no-field redundant-priority-optional-field >>"$W/accept"
	[ "$(inroot "$r" dh_assistant supported-compat-levels 2>/dev/null |
		sed -n 's/.*"HIGHEST_STABLE_COMPAT_LEVEL" *: *\([0-9]*\).*/\1/p')" -gt 13 ] 2>/dev/null &&
		echo 'package-uses-old-debhelper-compat-version 13' >>"$W/accept"
	[ -f "$r/usr/share/lintian/data/architectures/host.json" ] &&
		for a in $archs; do
			grep -q "\"$a\"" "$r/usr/share/lintian/data/architectures/host.json" ||
				echo "unknown-architecture $a" >>"$W/accept"
		done
	sed -i 's/^/^[A-Z]: kernfs source: /; s/$/( |$)/' "$W/accept"
	mkdir -p "$r/build/src" && tar -C "$r/build/src" -xf "$W/src.tar" && cp -p "$orig" "$r/build/src/" &&
		chown -R 65534:65534 "$r/build/src" &&
		asbuilder "$r" /build/src dpkg-source -b "kernfs-$version" >"$W/log" 2>&1 ||
		{ fail "$name: dpkg-source -b" "$(tail -n 10 "$W/log")"; return 1; }
	for c in "/build/src/kernfs_$debver.dsc" "$@"; do
		asbuilder "$r" /build lintian -I --pedantic --show-overrides --tag-display-limit 0 "$c" 2>&1 |
			grep -v '^N: ' | grep -v -E -f "$W/accept" | sort >"$W/lintian"
		case $c in
		*.dsc) overrides "$r" source ;;
		*)
			for pkg in $(sed -n 's/^Binary: //p' "$r$c"); do
				overrides "$r" "$pkg"
			done
			grep -Eq '"4\.7\.0(\.0)?"' "$p" 2>/dev/null || printf 'W: kernfs%s: unknown-field Static-Built-Using\n' '' -dbgsym
			;;
		esac | sort >"$W/want"
		cmp -s "$W/lintian" "$W/want" && pass ||
			fail "$name: lintian $v on ${c##*/} reports nothing but the overrides" "$(diff "$W/want" "$W/lintian")" \
				"accepted here: $(sed 's/.*: //; s/( .*//' "$W/accept" | tr '\n' ' ')"
	done
}

# piu RELEASE: piuparts installs, removes and purges the native build's
# packages, kernfs-initramfs's trigger with them, in a minimal root of the
# release that has initramfs-tools, as any with a kernel has a generator,
# kept in BUILD/debroot.  Purged with kernfs-initramfs, 13's initramfs-tools
# would take udev and systemd with it, whose leftovers 12's piuparts does
# not know: what is checked is what the package leaves.  Nor does it know
# the scratch directory 13's debconf leaves behind apt, tmp.ci.
piu() {
	local rel=$1 base=$C/$1-piuparts.tar.gz s t
	t=$(date +%s)
	if [ ! -f "$base" ]; then
		s=$(sources "$rel") || { fail "$rel: apt sources" "no file in /etc/apt names this machine's release"; return 1; }
		unshare --mount --propagation private mmdebstrap -q --variant=minbase --include=initramfs-tools \
			"$rel" "$C/$rel-piuparts.new.tar.gz" $s >"$W/log" 2>&1 && mv "$C/$rel-piuparts.new.tar.gz" "$base" ||
			{ rm -f -- "$C/$rel-piuparts.new.tar.gz"; fail "$rel: mmdebstrap --variant=minbase" "$(tail -n 20 "$W/log")"; return 1; }
	fi
	# piuparts's mounts in its chroot end with a mount namespace of its own
	mkdir -p "$W/piuparts"
	unshare --mount --propagation private \
		piuparts --tmpdir="$W/piuparts" -d "$rel" -b "$base" --keep-sources-list --no-upgrade-test \
		-i /var/cache/debconf/tmp.ci/ \
		"$D/$rel/out/kernfs_${debver}_$native.deb" "$D/$rel/out/kernfs-initramfs_${debver}_all.deb" \
		>"$D/$rel/piuparts.log" 2>&1 &&
		pass || fail "$rel: piuparts" "$(grep -v '^[[:space:]]*$' "$D/$rel/piuparts.log" | tail -n 25)"
	echo "$rel: piuparts in $(($(date +%s) - t)) s: $(tail -n 1 "$D/$rel/piuparts.log")"
}

# repro RELEASE: reprotest, as root in a chroot of the release's holding the
# Build-Depends and reprotest's tools, builds the package twice, tests on,
# the second time with every variation named in REPROVARY, and compares
# the .debs, which must be the same to the byte
repro() {
	local rel=$1 name=$1-reprotest r=$D/$1-reprotest/root t
	t=$(date +%s)
	mkroot "$rel" && unpack "$rel" "$name" || { fail "$name: unpacks the chroot"; return 1; }
	apt "$r" "$name" update && apt "$r" "$name" build-dep "/build/kernfs-$version" &&
		apt "$r" "$name" install reprotest diffoscope-minimal disorderfs fuse3 faketime locales-all sudo || return 1
	keep "$rel" "$name"
	# the other user and group of user_group; FUSE and its mtab for
	# disorderfs; for sudo, this machine's name and domain_host's
	inroot "$r" useradd --system --user-group --create-home kernfs-builder &&
		mknod -m 666 "$r/dev/fuse" c 10 229 && ln -sfn ../proc/self/mounts "$r/etc/mtab" &&
		printf '127.0.1.1 %s reprotest-capture-hostname\n' "$(hostname)" >>"$r/etc/hosts" ||
		{ fail "$name: the builder, /dev/fuse, /etc/mtab and /etc/hosts"; return 1; }
	# the first build, as root, leaves its .buildinfo and .changes beside the
	# tree, where user_group's builder could not replace them
	inroot "$r" sh -c 'cd /build && exec reprotest --min-cpus=2 --store-dir=/build/out \
		--testbed-build-pre "rm -f /tmp/reprotest.*/*.buildinfo /tmp/reprotest.*/*.changes" \
		--variations="$1" "kernfs-$2" -- null' sh "$REPROVARY" "$version" >"$D/$name/reprotest.log" 2>&1 &&
		pass || fail "$name: reprotest $REPROVARY: the same .debs" "$(tail -n 30 "$D/$name/reprotest.log")"
	echo "$name: reprotest in $(($(date +%s) - t)) s: $(grep -E '^No differences|^(WARNING|ERROR):reprotest' "$D/$name/reprotest.log" | tr '\n' ' ')"
	rm -rf -- "$r"
}

# bed RELEASE: the test bed's disk, unless kept in BUILD/debroot: a root of
# the release with this machine's kernel and autopkgtest's own set-up (a
# root shell on the second serial line), as an ext4 file system that QEMU
# boots directly, with no boot loader to install.  mount(8) and useradd
# are named: on sid nothing there pulls them in, and without them the root
# stays read-only, autopkgtest cannot mount its shared directory nor make
# its normal user.  The DHCP client is dhcpcd-base, which ifupdown also
# uses and every release has; sid has no isc-dhcp-client
bed() {
	local i=$C/$1-bed s
	[ -f "$i/root.img" ] && return 0
	rm -rf -- "$i" && mkdir -p "$i/root"
	s=$(sources "$1") || { fail "$1: apt sources" "no file in /etc/apt names this machine's release"; return 1; }
	unshare --mount --propagation private mmdebstrap -q --variant=apt \
		--include="linux-image-$native,systemd-sysv,udev,mount,passwd,ifupdown,dhcpcd-base,initramfs-tools,apt-utils" \
		--customize-hook='echo "/dev/vda / ext4 rw 0 1" >"$1/etc/fstab"' \
		--customize-hook='AUTOPKGTEST_KEEP_APT_SOURCES=1 /usr/share/autopkgtest/setup-commands/setup-testbed "$1"' \
		--format=directory "$1" "$i/root" $s >"$W/log" 2>&1 &&
		cp "$i/root"/boot/vmlinuz-* "$i/vmlinuz" && cp "$i/root"/boot/initrd.img-* "$i/initrd.img" &&
		mkfs.ext4 -q -F -d "$i/root" "$i/root.img.new" 2G >>"$W/log" 2>&1 &&
		mv "$i/root.img.new" "$i/root.img" && rm -rf -- "$i/root" && return 0
	fail "$1: the test bed's disk" "$(tail -n 20 "$W/log")"
	rm -rf -- "$i"
	return 1
}

# autopkg RELEASE: the package's autopkgtest, with autopkgtest itself, in a
# throwaway QEMU machine of the release: the installed programs mount and
# link there for real, as root, and never on this machine.  QEMU is this
# machine's from mk/arch.tab, under TCG: autopkgtest asks for KVM wherever
# /dev/kvm exists, and a guest under nested KVM may hang at its start
autopkg() {
	local rel=$1 t i=$C/$1-bed out=$D/$1-autopkgtest a
	t=$(date +%s)
	bed "$rel" || return 1
	mkdir -p "$out"
	{
		echo '#!/bin/sh'
		echo 'for a; do shift; [ "$a" = -enable-kvm ] || set -- "$@" "$a"; done'
		echo "exec $(sh "$top/tools/archtab" qemu "$native")" \
			"-kernel '$i/vmlinuz' -initrd '$i/initrd.img' -append 'root=/dev/vda console=ttyS0' \"\$@\""
	} >"$W/qemu"
	chmod +x "$W/qemu"
	# the disk keeps no package lists: the tests' Depends come from the archive
	autopkgtest -o "$out/result" --setup-commands='apt-get -q update' "$D/$rel/out/kernfs_${debver}_$native.deb" \
		"$D/$rel/out/kernfs-initramfs_${debver}_all.deb" "$W/src/kernfs-$version/" -- \
		qemu --timeout-reboot=600 --qemu-command="$W/qemu" "$i/root.img" >"$out/log" 2>&1
	for a in programs initramfs; do
		grep -Eq "^$a +PASS" "$out/log" &&
			pass || fail "$rel: autopkgtest $a in QEMU" "$(grep -v '^[[:space:]]*$' "$out/log" | tail -n 30)"
		echo "$rel: autopkgtest $a in $(($(date +%s) - t)) s: $(grep -m1 -E "^$a " "$out/log")"
		sed -n 's/^\(ok\|FAIL\|SKIP\) /\t&/p; s/^[0-9]* passed, .*/\t&/p' "$out/result/$a-stdout" 2>/dev/null
	done
}

# the package is for every machine the tree builds for (the field's comment
# says why each is there)
for a in $(sh "$top/tools/archtab" deb); do
	case " $archs " in
	*" $a "*) pass ;;
	*) fail "debian/control's Architecture names $a, a machine of mk/arch.tab" ;;
	esac
done


# a source package of its own, apart from the upstream tarball
same "debian/changelog's version is the tree's with a Debian revision" "$debver" "$version-${debver##*-}"
same "the source format" "$(cat "$top/contrib/debian/source/format")" "3.0 (quilt)"

# the upstream tarball: make dist's when the tree is its commit; otherwise
# the tree as it stands, made as make dist makes it, less contrib/debian
orig=$W/kernfs_$version.orig.tar.gz
if [ -e "$top/.git" ] && command -v git >/dev/null && [ -z "$(cd "$top" && git status --porcelain)" ]; then
	make -s -C "$top" dist O="$W/dist" >"$W/log" 2>&1 && mv "$W/dist/kernfs-$version.tar.gz" "$orig" ||
		fail "make dist" "$(cat "$W/log")"
	same "make dist: the tree less contrib/debian" \
		"$(tar -tzf "$orig" | sed -n "s|^kernfs-$version/||p" | grep -v '/$' | grep . | sort)" \
		"$(cd "$top" && git ls-files | grep -v '^contrib/debian/' | sort)"
	echo "the upstream tarball: make dist's"
else
	copytree "$top" "$W/up/kernfs-$version"
	rm -rf -- "$W/up/kernfs-$version/contrib/debian" "$W/up/kernfs-$version/debian"
	tar -C "$W/up" --sort=name --owner=0 --group=0 --numeric-owner -cf - "kernfs-$version" | gzip -9n >"$orig"
	echo "the upstream tarball: the tree as it stands, not make dist's: the tree is not a clean git work tree"
fi
tar -tzf "$orig" | grep -E "^kernfs-$version/(contrib/)?debian/" >"$W/log"
[ ! -s "$W/log" ] && pass || fail "the upstream tarball holds no packaging" "$(head -n 5 "$W/log")"

# the source as dpkg-source -x unpacks it: the upstream tarball, contrib/debian as debian
mkdir -p "$W/src" && tar -C "$W/src" -xzf "$orig" &&
	cp -R "$top/contrib/debian" "$W/src/kernfs-$version/debian" &&
	tar -C "$W/src" -cf "$W/src.tar" "kernfs-$version" || { fail "unpacks the upstream tarball"; closing; exit; }

for rel in $releases; do
	t=$(date +%s)
	mkroot "$rel" || continue
	echo "$rel: buildd chroot in $(($(date +%s) - t)) s"
	changes=()
	if build "$rel" "$rel" "$native"; then
		check "$rel" "$rel" "$native"
		initramfs "$rel"
		tests "$rel"
		mkdir -p "$D/$rel/out"
		cp -p "$D/$rel/root/build"/*.deb "$D/$rel/out/"
		changes+=("/build/kernfs_${debver}_$native.changes")
		nostrip "$rel"
	fi
	for arch; do
		[ "$arch" = "$native" ] && continue
		name=$rel-$arch
		case " $(sh "$top/tools/archtab" -v n="$(sh "$top/tools/archtab" -t "$top/mk/releases.tab" number "$rel")" \
			-w 'inrel(c["musl-dev"], n)' deb | tr '\n' ' ') " in
		*" $arch "*) ;;
		*) skip "$name: the cross build" "$rel has no musl-dev for $arch (mk/arch.tab)"; continue ;;
		esac
		build "$rel" "$name" "$arch" && check "$rel" "$name" "$arch" || continue
		mkdir -p "$D/$rel/root/build/$arch"
		cp -p "$D/$name/root/build"/kernfs*_"$arch".* "$D/$rel/root/build/$arch/"
		changes+=("/build/$arch/kernfs_${debver}_$arch.changes")
		rm -rf -- "$D/$name/root"
	done
	[ ${#changes[@]} -eq 0 ] || lint "$rel" "$rel" "${changes[@]}"
	[ ! -d "$D/$rel/out" ] || piu "$rel"
	rm -rf -- "$D/$rel/root"
	echo "$rel: done in $(($(date +%s) - t)) s"
done

for rel in ${REPRO:-}; do
	repro "$rel"
done
for rel in ${BED:-}; do
	autopkg "$rel"
done
closing

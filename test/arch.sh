#!/bin/sh
# SPDX-License-Identifier: MIT
# arch.sh BUILD ARCH: the programs in BUILD are static executables for the
# machine of ARCH's row of mk/arch.tab: its ELF machine, flags and byte order.
# With this machine's own build, also which musl each release's build of a
# machine uses, and which machines a release has.
B=${1:?usage: arch.sh build-directory arch}
want=${2:?usage: arch.sh build-directory arch}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

for p in pidmount fdlink; do
	if ! why=$(emulator "$B/$p"); then
		fail "$p is for a machine of mk/arch.tab" "$(echo "$why" | sed 1q)"
		continue
	fi
	emulator "$B/$p"
	same "$p is built for $want" "$debarch" "$want"
	LC_ALL=C readelf -lW "$B/$p" | grep -Eq '^ *(INTERP|DYNAMIC) ' &&
		fail "$p has no interpreter and no dynamic segment" || pass
done

# musl RELEASE ARCH: the musl the build of ARCH takes on Debian RELEASE ("" for
# testing): musl-dev, the source package it is built from, the release
# whose root its tools run in, or make's refusal
musl() {
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL LC_ALL=C make -s --no-print-directory -C "$here/.." \
		--eval 'muslof: ; @echo $(if $(MUSLDEV),musl-dev,$(or $(MUSLSRC),root $(ROOTSUITE)))' \
		muslof ARCH="$2" DEBIAN="$1" 2>&1 | sed 's/^[^:]*:[0-9]*: //'
}
if [ "$want" = "$(dpkg --print-architecture 2>/dev/null)" ]; then
	while read -r rel arch w; do
		[ "$rel" = - ] && rel=
		same "the build of $arch on Debian ${rel:-testing} takes musl from" "$(musl "$rel" "$arch")" "$w"
	done <<-'END'
	12 amd64 musl-dev
	13 amd64 musl-dev
	- amd64 musl-dev
	12 mips64el musl-dev
	13 mips64el *** mips64el is not a machine of Debian 13 in mk/arch.tab: no musl-dev:mips64el and no musl source for it.  Stop.
	12 riscv64 musl/trixie
	13 riscv64 musl-dev
	14 riscv64 musl-dev
	- riscv64 musl-dev
	13 armel musl-dev
	14 armel *** armel is not a machine of Debian 14 in mk/arch.tab: no musl-dev:armel and no musl source for it.  Stop.
	14 mips64el *** mips64el is not a machine of Debian 14 in mk/arch.tab: no musl-dev:mips64el and no musl source for it.  Stop.
	14 i386 musl-dev
	12 loong64 root forky
	13 loong64 root forky
	14 loong64 musl-dev
	- loong64 musl-dev
	END
	# a release asked for by its name, as mk/releases.tab names it
	for r in forky sid; do
		same "make ARCH=armel RELEASE=$r" "$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL LC_ALL=C \
			make -s --no-print-directory -C "$here/.." ARCH=armel RELEASE=$r 2>&1 | sed 's/^[^:]*:[0-9]*: //')" \
			"*** armel is not a machine of Debian 14 ($r) in mk/arch.tab: no musl-dev:armel and no musl source for it.  Stop."
	done
	# where a machine's tools run in a root that is not there yet: one
	# line, and nothing is made, for the build, its tables and its boot
	t=$(mktemp -d /tmp/kernfs-arch.XXXXXX) || exit 1
	for goal in all check boottest; do
		env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u ROOTDIR LC_ALL=C make -s --no-print-directory -C "$here/.." \
			$goal ARCH=loong64 DEBIAN=12 ROOTDIR="$t/none" O="$t/b" >"$t/out" 2>&1
		same "make $goal ARCH=loong64 on Debian 12 without its root says so" "$(sed 1q "$t/out")" \
			"make: loong64's compilers, musl and QEMU run in a root of Debian's forky, which make deps ARCH=loong64 makes (as root)"
		[ ! -e "$t/none" ] && [ -z "$(find "$t/b" -type f ! -name buildflags 2>/dev/null)" ] && pass ||
			fail "make $goal ARCH=loong64 without its root makes nothing" "$(find "$t" | head)"
	done
	rm -rf -- "$t"
	# the one lookup of both tables: by the columns' names, whatever their place
	tab() { sh "$here/../tools/archtab" "$@" 2>&1; echo "status $?"; }
	while IFS='|' read -r args w; do
		same "archtab $args" "$(eval "tab $args" | tr '\n' ';')" "$w"
	done <<-END
	deb,triplet aarch64|arm64 aarch64-linux-gnu;status 0;
	qemu armel|qemu-system-arm -accel tcg -M raspi0;status 0;
	-v r=14 -w 'inrel(c["musl-dev"], r) && c["order"] == "be"' deb|s390x;status 0;
	deb nosuch|status 1;
	deb ""|status 1;
	nosuch amd64|archtab: no column nosuch in $(cd "$here/.." && pwd)/mk/arch.tab;status 2;
	-t "$here/../mk/releases.tab" codename,number 14|forky 14;status 0;
	-t "$here/../mk/releases.tab" -w 'has(c["ci"], "fresh")' codename|bookworm;trixie;sid;status 0;
	END
	# a column added in the middle moves no other: the answers stay
	t=$(mktemp) || exit 1
	awk '/^#/ || NF == 0 { print; next } { $2 = $2 " " (n++ ? "x" : "added"); print }' "$here/../mk/arch.tab" >"$t"
	for c in deb gnu triplet musl-dev qemu; do
		same "archtab $c, a column added before it" "$(sh "$here/../tools/archtab" -t "$t" "$c")" \
			"$(sh "$here/../tools/archtab" "$c")"
	done
	rm -f -- "$t"
	# the machines CI loops over are those a build takes
	for rel in 12 13 14 ""; do
		all=$(sh "$here/../tools/archtab" deb)
		listed=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL LC_ALL=C make -s --no-print-directory -C "$here/.." machines DEBIAN="$rel")
		built=$(for a in $all; do case $(musl "$rel" "$a") in \**) ;; *) echo "$a" ;; esac; done)
		same "make machines on Debian ${rel:-testing}" "$listed" "$built"
	done
fi
closing

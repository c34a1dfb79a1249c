#!/bin/bash
# SPDX-License-Identifier: MIT
# figures.sh: the sizes that README.md and bench/ give must be what the
# build gives now.  A size is a figure of the compiler and musl it was
# built with: README.md's table has a column for each toolchain, headed as
# tools/built -s names one (a heading without musl's Debian revision holds
# for any), and bench/results*.md each name theirs.  Each
# architecture the table names is built afresh, with the project's own
# settings only, and installed stripped into a scratch tree; its sizes must
# be those of its toolchain's column exactly.  A toolchain with no column
# is held to the budget instead: 16 KiB a program, and (as root, where the
# programs can run) the calls of each path (bench/sizes.sh).
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-figures.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"
limit=16384

# the settings of the make that runs this, and the flags in the environment,
# stay out of every build here
mk() {
	env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u CPPFLAGS -u CXXFLAGS -u CFLAGS -u LDFLAGS \
		make -s -C "$top" "$@"
}

# sizes ARCH: "PIDMOUNT FDLINK", stripped, as make install leaves them
sizes() {
	mk ARCH="$1" O="$W/$1" DESTDIR="$W/stage-$1" PREFIX=/usr install >"$W/log" 2>&1 || return 1
	echo "$(wc -c <"$W/stage-$1/usr/bin/pidmount") $(wc -c <"$W/stage-$1/usr/bin/fdlink")"
}

# the architectures table of README.md: its head names the toolchain of
# each column of sizes; a row gives "PIDMOUNT / FDLINK" there, with
# "(musl V)" after it where that machine's musl is another, or - where that
# release has no such machine
table=$(awk '/^## Architectures/ { on = 1; next } /^## / { on = 0 } on && /^\|/' "$top/README.md")
head=$(sed 1q <<<"$table")
[ "$(awk -F' *\\| *' '{ for (i = 2; i < NF; i++) if ($i ~ /^gcc [0-9]+, musl [0-9.]+(-[^ ]+)?$/) n++ } END { print n + 0 }' <<<"$head")" -gt 0 ] ||
	fail "README.md's table of architectures heads a column of sizes with its toolchain" "$head"
while read -r arch; do
	[ -n "$arch" ] || continue
	if ! got=$(sizes "$arch"); then
		skip "README.md sizes for $arch" "cannot build for $arch here: $(grep -m 1 -e "missing Debian packages" -e "make deps ARCH=" "$W/log" || tail -n 1 "$W/log")"
		continue
	fi
	if ! tc=$(mk toolchain ARCH="$arch" O="$W/$arch" 2>&1); then
		fail "the toolchain of the build for $arch" "$tc"
		continue
	fi
	want=$(awk -F' *\\| *' -v a="$arch" -v tc="$tc" 'NR == 1 { for (i = 2; i < NF; i++) h[i] = $i }
		$2 == a { for (i in h) {
			t = h[i]
			# a musl of its own for the machine: "P / F (musl V)"
			if (match($i, /\(musl [0-9.]+(-[^ )]+)?\)$/)) sub(/musl .*/, substr($i, RSTART + 1, RLENGTH - 2), t)
			# a column that names musl without its Debian revision holds for any
			base = tc
			if (t !~ /musl [0-9.]+-/)
				sub(/-[^ ,]+$/, "", base)
			if (t == base && $i ~ /^[0-9]+ \/ [0-9]+( \(|$)/) { split($i, n, " "); print n[1], n[3] }
		} }' <<<"$table")
	if [ -n "$want" ]; then
		same "README.md: stripped sizes for $arch with $tc (pidmount fdlink)" "$got" "$want"
		continue
	fi
	skip "README.md sizes for $arch" "no figures recorded for $tc; the budget instead"
	for n in $got; do
		[ "$n" -le $limit ] && pass || fail "$arch: a program is over $limit bytes stripped" "$got"
	done
	if [ "$(id -u)" -ne 0 ]; then
		skip "the calls of each path for $arch" "not root"
	elif mk sizes ARCH="$arch" O="$W/$arch" >"$W/log" 2>&1; then
		pass
	elif grep -q "missing Debian packages" "$W/log"; then
		skip "the calls of each path for $arch" "$(grep -m 1 "missing Debian packages" "$W/log")"
	else
		fail "the calls of each path for $arch (bench/sizes.sh)" "$(cat "$W/log")"
	fi
done <<<"$(awk -F' *\\| *' 'NR > 2 { print $2 }' <<<"$table")"

# bench/results*.md each hold for the compiler, musl and machine they name
host=$(dpkg --print-architecture)
for r in "$top"/bench/results*.md; do
	built=$(sed -n 's/^Built with \(.*\)\.$/\1/p' "$r")
	if [ -z "$built" ]; then
		fail "${r#$top/} names what it was built with"
		continue
	fi
	if ! sizes "$host" >/dev/null; then
		fail "build for $host" "$(cat "$W/log")"
	elif ! now=$(mk built ARCH="$host" O="$W/$host" 2>&1); then
		fail "what the build for $host was built with" "$now"
	elif [ "$built" != "$now" ]; then
		skip "${r#$top/} sizes" "taken with $built; this is $now"
	else
		want=$(awk -F' *\\| *' '$3 ~ /^\*\*pidmount\*\*/ { p = $10 } $3 ~ /^\*\*fdlink\*\*/ { f = $10 } END { print p, f }' "$r")
		same "${r#$top/}: stripped sizes (pidmount fdlink)" "$(sizes "$host")" "$want"
	fi
done
closing

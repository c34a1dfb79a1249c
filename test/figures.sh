#!/bin/bash
# SPDX-License-Identifier: MIT
# figures.sh: the sizes that README.md and bench/ give must be what the
# build gives now.  Each architecture they name is built afresh, with the
# project's own settings only, and installed stripped into a scratch tree.
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-figures.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

# sizes ARCH: "PIDMOUNT FDLINK", stripped, as make install leaves them; the
# settings of the make that runs this, and the flags in the environment,
# stay out of it
sizes() {
	env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u CPPFLAGS -u CXXFLAGS -u CFLAGS -u LDFLAGS \
		make -s -C "$top" ARCH="$1" O="$W/$1" DESTDIR="$W/stage-$1" PREFIX=/usr install >"$W/log" 2>&1 ||
		return 1
	echo "$(wc -c <"$W/stage-$1/usr/bin/pidmount") $(wc -c <"$W/stage-$1/usr/bin/fdlink")"
}

# the architectures table of README.md: | arch | pidmount | fdlink | ...
rows=$(awk -F' *\\| *' '/^## Architectures/ { on = 1; next } /^## / { on = 0 }
	on && $3 ~ /^[0-9]+$/ && $4 ~ /^[0-9]+$/ { print $2, $3, $4 }' "$top/README.md")
[ -n "$rows" ] || fail "README.md gives the sizes of the programs"
while read -r arch p f; do
	[ -n "$arch" ] || continue
	if ! got=$(sizes "$arch"); then
		skip "README.md sizes for $arch" "cannot build for $arch here: $(grep -m 1 "missing Debian packages" "$W/log" || tail -n 1 "$W/log")"
		continue
	fi
	same "README.md: stripped sizes for $arch (pidmount fdlink)" "$got" "$p $f"
done <<<"$rows"

# bench/results.md holds for the compiler, musl and machine it names
r=$top/bench/results.md
built=$(sed -n 's/^Built with \(.*\)\.$/\1/p' "$r")
barch=${built##*, }
host=$(dpkg --print-architecture)
if [ -z "$built" ]; then
	fail "bench/results.md names what it was built with"
elif [ "$barch" != "$host" ]; then
	skip "bench/results.md sizes" "taken on $barch, this is $host"
elif [ "$built" != "$(sh "$top/tools/built" g++)" ]; then
	skip "bench/results.md sizes" "taken with $built, not this machine's compiler and musl"
elif got=$(sizes "$host"); then
	want=$(awk -F' *\\| *' '$3 ~ /^\*\*pidmount\*\*/ { p = $10 } $3 ~ /^\*\*fdlink\*\*/ { f = $10 } END { print p, f }' "$r")
	same "bench/results.md: stripped sizes (pidmount fdlink)" "$got" "$want"
else
	fail "build for $host" "$(cat "$W/log")"
fi
closing

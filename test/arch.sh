#!/bin/sh
# SPDX-License-Identifier: MIT
# arch.sh BUILD ARCH: the programs in BUILD are static executables for the
# machine of ARCH's row of mk/arch.tab: its ELF machine, flags and byte order.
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
	readelf -lW "$B/$p" | grep -Eq '^ *(INTERP|DYNAMIC) ' &&
		fail "$p has no interpreter and no dynamic segment" || pass
done
closing

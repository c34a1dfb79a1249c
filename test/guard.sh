#!/bin/sh
# SPDX-License-Identifier: MIT
# guard.sh BUILD: the link's own check, tools/guard, refuses each object of
# test/guard that needs the C++ run time or runs code before main, naming
# the need, and passes a clean one and the programs' own objects.
B=${1:?usage: guard.sh build-directory}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-guard.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

# g NAME STATUS MESSAGE NEED OBJECT...: the guard's status, its last line
# on descriptor 2, and the need it shows above it
g() {
	local name=$1 want=$2 msg=$3 need=$4 st
	shift 4
	sh "$top/tools/guard" "$@" >"$W/out" 2>"$W/err"
	st=$?
	if [ "$st" -eq "$want" ] && [ "$(tail -n 1 "$W/err")" = "$msg" ] &&
		{ [ -z "$need" ] || grep -q -- "$need" "$W/err"; } && [ ! -s "$W/out" ]; then
		pass
	else
		fail "$name" "status $st, want $want" "stderr $(cat "$W/err")" "want   $msg ($need)"
	fi
}
G=$B/test/guard
g "a static constructor is refused" 1 "guard: has static constructors: $G/ctor.o" .init_array "$G/ctor.o"
g "a local static with a destructor is refused" 1 "guard: needs the C++ run time: $G/atexit.o" _atexit "$G/atexit.o"
g "new and delete are refused" 1 "guard: needs the C++ run time: $G/new.o" _Znw "$G/new.o"
g "a clean object passes" 0 "" "" "$G/clean.o"
g "one bad object among clean ones is refused" 1 "guard: needs the C++ run time: $G/clean.o $G/new.o $B/kernfs/frame.o" _Znw \
	"$G/clean.o" "$G/new.o" "$B/kernfs/frame.o"
ar rcs "$W/bad.a" "$G/clean.o" "$G/ctor.o"
g "an archive holding a static constructor is refused" 1 "guard: has static constructors: $W/bad.a" .init_array "$W/bad.a"
for p in pidmount fdlink; do
	g "$p's objects pass" 0 "" "" "$B/kernfs/$p.o" "$B/kernfs/frame.o" "$B/lib9.a"
done
closing

#!/bin/sh
# SPDX-License-Identifier: MIT
# static.sh BUILD: what the build links are static executables that need
# no C++ run time, carry a build id, and tools/static refuses anything else.
# The tools' words are read here in the C locale; tools/static runs in the
# caller's, and must read its own the same in any.
B=${1:?usage: static.sh build-directory}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-static.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

for f in pidmount fdlink probe localeprobe; do
	b=$B/$f
	if [ ! -f "$b" ]; then
		fail "$b is built"
		continue
	fi
	sh "$top/tools/static" "$b" 2>"$W/err" && pass || fail "$f is a static executable" "$(cat "$W/err")"
	LC_ALL=C readelf -lW "$b" >"$W/ph"
	grep -Eq '^ *(INTERP|DYNAMIC) ' "$W/ph" && fail "$f has no interpreter and no dynamic segment" "$(grep -E 'INTERP|DYNAMIC' "$W/ph")" || pass
	LC_ALL=C nm "$b" | grep -E ' [UTtWw] (__cxa_|__gxx_|_Znw|_Zna|_Zdl|_Zda|_ZTI|_ZTV|_Unwind_)' >"$W/rt" &&
		fail "$f holds none of the C++ run time" "$(cat "$W/rt")" || pass
	id=$(LC_ALL=C readelf -n "$b" | sed -n 's/^[[:space:]]*Build ID: //p')
	[ ${#id} -eq 40 ] && pass || fail "$f carries a 160-bit build id" "got '$id'"
done

# refusals: one line each, naming the file and why
: >"$W/text"
cp "$B/kernfs/frame.o" "$W/frame.o" 2>/dev/null
dyn=$(command -v readelf)
for c in "$W/text|not an ELF file" "$W/frame.o|not an executable (REL (Relocatable file))" \
	"$dyn|needs the program interpreter"; do
	f=${c%%|*} why=${c#*|}
	sh "$top/tools/static" "$f" 2>"$W/err"
	st=$?
	if [ "$st" -eq 1 ] && [ "$(wc -l <"$W/err")" -eq 1 ] && grep -qF "static: $f" "$W/err" && grep -qF "$why" "$W/err"; then
		pass
	else
		fail "tools/static refuses $f: $why" "status $st" "$(cat "$W/err")"
	fi
done
closing

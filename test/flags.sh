#!/bin/bash
# SPDX-License-Identifier: MIT
# flags.sh BUILD: the tree built the ways packagers build it, each into
# BUILD/flags/N: the programs and the static helpers must come out static,
# without the C++ run time, printing their usage line for -x under the
# tests' launcher, and every flag given must be on every compile and link
# line; a link that would give anything but a static executable must fail
# in one line.
B=${1:?usage: flags.sh build-directory}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
# the build directory as make is given it, and as this script finds it
case $B in /*) BP=$B ;; *) BP=$top/$B ;; esac
W=$(mktemp -d /tmp/kernfs-flags.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"
# what the make that runs this was given, and flags in the environment,
# must not reach the builds but as the cases give them
unset MAKEFLAGS MFLAGS MAKELEVEL CPPFLAGS CFLAGS CXXFLAGS LDFLAGS
# the tools' words are read, and would be translated
export LC_ALL=C

if command -v dpkg-buildflags >/dev/null; then
	eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh | grep -E ' (CPPFLAGS|CXXFLAGS|LDFLAGS)=' | sed 's/^export /D/')"
else
	DCPPFLAGS= DCXXFLAGS= DLDFLAGS=
fi
DPKG=(CPPFLAGS="$DCPPFLAGS" CXXFLAGS="$DCXXFLAGS" LDFLAGS="$DLDFLAGS")

# NAME|HOW|SETTINGS: HOW is args (on make's command line), env (in its
# environment), or -e (in its environment, under make -e); SETTINGS is an
# array holding the settings
plain=()
strip=(LDFLAGS=-s)
clang=(CC=clang CXX=clang++)
clangdpkg=(CC=clang CXX=clang++ "${DPKG[@]}")
cases=(
	"plain|args|plain"
	"dpkg-buildflags|args|DPKG"
	"dpkg-buildflags in the environment|env|DPKG"
	"dpkg-buildflags under make -e|-e|DPKG"
	"LDFLAGS=-s|args|strip"
	"clang|args|clang"
	"clang with dpkg-buildflags|args|clangdpkg"
)

# lacks LINE FLAGS: the flags of FLAGS that LINE lacks
lacks() {
	local f
	for f in $2; do
		case " $1 " in *" $f "*) ;; *) printf '%s ' "$f" ;; esac
	done
}

# every build's usage line is run under the tests' launcher, built here as
# make check builds it
runnable=
if (cd "$top" && make -s O="$B" "$B/answer") >"$W/log" 2>&1; then
	launcher "the usage lines, under the launcher" "$BP" && runnable=1
else
	fail "the launcher builds" "$(tail -n 20 "$W/log")"
fi
n=0
for c in "${cases[@]}"; do
	IFS='|' read -r name how set <<<"$c"
	n=$((n + 1))
	eval "s=(\"\${$set[@]}\")"
	O=$B/flags/$n
	case " ${s[*]} " in
	*" CXX=clang++ "*)
		if ! command -v clang++ >/dev/null; then
			skip "$name" "no clang++"
			continue
		fi ;;
	esac
	if [ "$set" = DPKG ] || [ "$set" = clangdpkg ]; then
		[ -n "$DCXXFLAGS" ] || { skip "$name" "no dpkg-buildflags"; continue; }
	fi
	rm -rf -- "${BP:?}/flags/$n"
	targets=(all "$O/probe" "$O/localeprobe")
	case $how in
	args) (cd "$top" && make O="$O" "${s[@]}" "${targets[@]}") ;;
	env) (cd "$top" && env "${s[@]}" make O="$O" "${targets[@]}") ;;
	-e) (cd "$top" && env "${s[@]}" make -e O="$O" "${targets[@]}") ;;
	esac >"$W/log" 2>&1
	st=$?
	if [ "$st" -ne 0 ]; then
		fail "$name: builds" "$(tail -n 20 "$W/log")"
		continue
	fi
	# warning-clean: nothing but the command lines make echoes
	grep -vE '^(g\+\+|gcc|clang\+\+|clang|ar|rm|sh) ' "$W/log" >"$W/noise" &&
		fail "$name: builds without a word" "$(head -n 10 "$W/noise")" || pass

	# every compile line holds CPPFLAGS and CXXFLAGS, every link line LDFLAGS
	cpp= cxx= ld=
	for v in "${s[@]}"; do
		case $v in
		CPPFLAGS=*) cpp=${v#*=} ;;
		CXXFLAGS=*) cxx=${v#*=} ;;
		LDFLAGS=*) ld=${v#*=} ;;
		esac
	done
	compiles=0 links=0 bad=
	while IFS= read -r l; do
		case $l in
		*" -c "*) compiles=$((compiles + 1)); miss=$(lacks "$l" "$cpp $cxx") ;;
		*" -o "*) links=$((links + 1)); miss=$(lacks "$l" "$ld") ;;
		*) continue ;;
		esac
		[ -z "$miss" ] || bad="$bad
	lacks $miss: $l"
	done < <(grep -E '^(g\+\+|gcc|clang\+\+|clang) ' "$W/log")
	if [ -z "$bad" ] && [ "$compiles" -ge 11 ] && [ "$links" -eq 4 ]; then
		pass
	else
		fail "$name: every flag on the $compiles compile and $links link lines" "$bad"
	fi

	for p in pidmount fdlink probe localeprobe; do
		b=$BP/flags/$n/$p
		sh "$top/tools/static" "$b" 2>"$W/err" && pass || fail "$name: $p is static" "$(cat "$W/err")"
		nm "$b" 2>/dev/null | grep -E ' [UTtWw] (__cxa_|__gxx_|_Znw|_Zna|_Zdl|_Zda|_ZTI|_ZTV|_Unwind_)' >"$W/rt" &&
			fail "$name: $p holds none of the C++ run time" "$(cat "$W/rt")" || pass
	done
	# -g asked gives the debug information, and the build id stays
	case " $cxx " in
	*" -g "*)
		readelf -SW "$BP/flags/$n/pidmount" | grep -q '\.debug_info' && pass || fail "$name: -g gives debug information"
		;;
	esac
	readelf -n "$BP/flags/$n/pidmount" | grep -q 'Build ID: ' && pass || fail "$name: pidmount carries a build id"

	# the usage line; a broken build's call is answered, never made
	for p in pidmount fdlink; do
		b=$BP/flags/$n/$p
		if [ -z "$runnable" ]; then
			skip "$name: $p -x" "no launcher to run it under (above)"
		elif emulator "$b" >"$W/emu"; then
			usagerun "$name: $p -x" "$b"
		else
			fail "$name: $p -x" "$(cat "$W/emu")"
		fi
	done
done

# a link that gives a dynamic executable stops the build in one line, leaving no program
O=$B/flags/dynamic
rm -rf -- "${BP:?}/flags/dynamic"
(cd "$top" && make -s O="$O" LDFLAGS=-Wl,-pie "$O/pidmount") >"$W/log" 2>&1
st=$?
line=$(grep -v '^make' "$W/log")
case $st:$(echo "$line" | wc -l):$line in
0:*) fail "LDFLAGS=-Wl,-pie: the link fails" "$(cat "$W/log")" ;;
*:1:"static: $O/pidmount is not a static executable: needs the program interpreter /"*) pass ;;
*) fail "LDFLAGS=-Wl,-pie: the link fails in one line" "status $st" "$(cat "$W/log")" ;;
esac
[ ! -e "$BP/flags/dynamic/pidmount" ] && pass || fail "LDFLAGS=-Wl,-pie: no program is left"
closing

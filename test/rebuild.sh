#!/bin/bash
# SPDX-License-Identifier: MIT
# rebuild.sh: make, in a copy of this tree, rebuilds after a change to what
# builds the programs (the makefiles, a header, the flags or the compiler),
# and else does nothing, as make -q says; a compiler or machine it cannot
# use stops it in one line.
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-rebuild.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"
# settings reach these makes only as the cases give them; make's own words are read
unset MAKEFLAGS MFLAGS MAKELEVEL CPPFLAGS CFLAGS CXXFLAGS LDFLAGS CXX CC
export LC_ALL=C

T=$W/kernfs
copytree "$top" "$T"
cd "$T" || exit 1
old='2001-02-03 04:05:06'
find . -exec touch -h -d "$old" {} +

if ! make -s -j2 all >"$W/log" 2>&1; then
	fail "make -j2 builds from clean" "$(tail -n 20 "$W/log")"
	closing
	exit
fi
pass
: >"$W/mark"
make >"$W/log" 2>&1
same "a second make does nothing" "$(cat "$W/log"; find build -newer "$W/mark")" "make: Nothing to be done for 'all'."

# NAME|FILE|SETTINGS|STATUS: make -q after FILE is touched (- for none),
# given SETTINGS, one to a line
cases=(
	"nothing changed|-||0"
	"config.mk changed|config.mk||1"
	"the Makefile changed|Makefile||1"
	"a file of mk/ changed|mk/dist.mk||1"
	"a header changed|lib9/libc.h||1"
	"CXXFLAGS given|-|CXXFLAGS=-O2|1"
	"CPPFLAGS given|-|CPPFLAGS=-DNDEBUG|1"
	"LDFLAGS given|-|LDFLAGS=-s|1"
	"another compiler|-|CXX=$(command -v g++)|1"
	"CXXFLAGS in the environment|-|env CXXFLAGS=-O2|1"
	"the default compiler named|-|CXX=g++|0"
	"a setting no build uses|-|PREFIX=/opt|0"
)
for c in "${cases[@]}"; do
	IFS='|' read -r name file set want <<<"$c"
	# written, not touched, for the kernel's time even under libfaketime
	[ "$file" = - ] || echo >>"$file"
	case $set in
	env\ *) env ${set#env } make -q >"$W/log" 2>&1 ;;
	*) make -q $set >"$W/log" 2>&1 ;;
	esac
	st=$?
	[ "$file" = - ] || touch -d "$old" "$file"
	if [ "$st" -eq "$want" ] && [ ! -s "$W/log" ]; then
		pass
	else
		fail "$name: make -q $set exits $want" "status $st" "$(cat "$W/log")"
	fi
done
same "make -q writes nothing" "$(find build -newer "$W/mark")" ""

# other flags rebuild every object and program, and then hold
make CXXFLAGS=-O2 >"$W/log" 2>&1 || fail "make CXXFLAGS=-O2" "$(cat "$W/log")"
for f in build/lib9/fmt.o build/kernfs/frame.o build/kernfs/pidmount.o build/pidmount build/fdlink; do
	[ "$f" -nt "$W/mark" ] && pass || fail "make CXXFLAGS=-O2 rebuilds $f"
done
make -q CXXFLAGS=-O2 && pass || fail "after make CXXFLAGS=-O2, make -q CXXFLAGS=-O2 exits 0"
make -q && fail "after make CXXFLAGS=-O2, make -q without it exits 1" || pass

# the tests' launcher, built for this machine, follows its compiler and flags
if make build/answer >"$W/log" 2>&1; then
	make -q build/answer && pass || fail "make -q build/answer exits 0 once built"
	: >"$W/mark"
	if command -v clang++ >/dev/null; then
		make -q HOSTCXX=clang++ build/answer && fail "make -q HOSTCXX=clang++ build/answer exits 1" || pass
		make HOSTCXX=clang++ build/answer >"$W/log" 2>&1 || fail "make HOSTCXX=clang++ build/answer" "$(cat "$W/log")"
		[ build/answer -nt "$W/mark" ] && pass || fail "make HOSTCXX=clang++ build/answer rebuilds it"
	else
		skip "the launcher rebuilt by another compiler" "no clang++"
	fi
	make -q HOSTCXXFLAGS=-O2 build/answer && fail "make -q HOSTCXXFLAGS=-O2 build/answer exits 1" || pass
else
	fail "make build/answer" "$(tail -n 20 "$W/log")"
fi

# SETTINGS|GOAL|STATUS|MESSAGE: what make says on descriptor 2, after
# config.mk's line number, or nothing
bad=(
	"CXX=/nonexistent/c++|all|2|*** CXX=/nonexistent/c++ cannot be run.  Stop."
	"CC=/nonexistent/cc|all|2|*** CC=/nonexistent/cc cannot be run.  Stop."
	"CXX=false|all|2|*** CXX=false cannot be run.  Stop."
	"CXX=/nonexistent/c++|check|2|*** CXX=/nonexistent/c++ cannot be run.  Stop."
	"ARCH=nosuch|all|2|*** ARCH=nosuch is not in mk/arch.tab: $(sh tools/archtab deb | tr '\n' ' ' | sed 's/ $//').  Stop."
	"CXX=/nonexistent/c++|clean|0|"
)
for c in "${bad[@]}"; do
	IFS='|' read -r set goal want msg <<<"$c"
	make -n O="$W/bad" "$set" "$goal" >"$W/out" 2>"$W/err"
	st=$?
	got=$(sed 's/^config\.mk:[0-9]*: //' "$W/err")
	if [ "$st" -eq "$want" ] && [ "$got" = "$msg" ] && [ "$(wc -l <"$W/err")" -le 1 ] &&
		{ [ "$want" -eq 0 ] || [ ! -s "$W/out" ]; } && [ ! -e "$W/bad" ]; then
		pass
	else
		fail "make $goal $set stops in one line" "status $st, want $want" "stderr $(cat "$W/err")" "want   $msg"
	fi
done
closing

#!/bin/bash
# SPDX-License-Identifier: MIT
# mutants.sh [TREE]: applies each edit of test/mutants, one at a time, to a
# copy of TREE (this one), and runs the unit tables and the suites that run
# the programs there; each edit must make them fail.  Prints the edits that
# survive and the score.
set -u
here=$(cd "$(dirname "$0")" && pwd)
T=$(cd "${1:-$here/..}" && pwd) || exit 1
W=$(mktemp -d /tmp/kernfs-mutants.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

mkdir "$W/src"
if [ -e "$T/.git" ] && command -v git >/dev/null; then
	(cd "$T" && git ls-files -co --exclude-standard) | tar -C "$T" -cf - -T - 2>/dev/null
else
	tar -C "$T" --exclude=./.git --exclude=./build -cf - .
fi | tar -C "$W/src" -xf -
S=$W/src
suites='$(UNITS) "bash test/e2e.sh $(O)" "bash test/fault.sh $(O)" "sh test/man.sh $(O)" "bash test/install.sh $(O)"'
if ! make -s -C "$S" check SUITES="$suites" >"$W/log" 2>&1; then
	fail "the tree as it stands passes" "$(tail -n 20 "$W/log")"
	closing
	exit
fi

# the first FROM in FILE becomes TO, \t, \n and \\ read as in C
edit() {
	perl -0 -e '
		my ($f, $a, $b) = @ARGV;
		for ($a, $b) { s/\\(.)/$1 eq "t" ? "\t" : $1 eq "n" ? "\n" : $1/ge }
		local $/; open(my $h, "<", $f) or die; my $s = <$h>; close $h;
		my $i = index($s, $a);
		exit 1 if $i < 0;
		substr($s, $i, length $a) = $b;
		open($h, ">", $f) or die; print $h $s; close $h' "$S/$1" "$2" "$3"
}

killed=0 survived=0
while IFS=$'\t' read -r file from to; do
	case $file in '#'* | '') continue ;; esac
	cp "$S/$file" "$W/keep"
	if ! edit "$file" "$from" "$to"; then
		fail "$file: $from: not found"
		continue
	fi
	if make -s -C "$S" check SUITES="$suites" SUITETIME=120 >"$W/log" 2>&1; then
		survived=$((survived + 1))
		fail "$file: '$from' -> '$to' survives"
	else
		killed=$((killed + 1))
		pass
	fi
	cp "$W/keep" "$S/$file"
	touch "$S/$file"
done <"$here/mutants"
echo "mutants: $killed killed, $survived survived"
closing

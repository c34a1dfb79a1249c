#!/bin/bash
# SPDX-License-Identifier: MIT
# unsafe.sh BUILD: builds, under BUILD, programs whose option scan is wrong
# in a way that would change the machine if anything ran them outside the
# suites' sandbox, runs the suites that run the programs on them, and checks
# that each suite fails and that the machine's mounts and root directory are
# as they were.
set -u
B=$(cd "${1:?usage: unsafe.sh build-directory}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
. "$here/lib.sh"
W=$(mktemp -d /tmp/kernfs-unsafe.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT

# the variants: name, the suites that run it, and the sed program that
# makes it from kernfs/frame.cc
# (the tables under the launcher alone, outside any sandbox, as well)
e2e="bash test/e2e.sh" fault="bash test/fault.sh" man="sh test/man.sh" install="bash test/install.sh"
alone="env KERNFS_NOSANDBOX=1"
variants=(
	# an unknown option is ignored: -x does the default action
	ignore "$alone $e2e:$alone $fault:$e2e:$fault:$man:$install" $'/^\tdefault:$/a\\\n\t\tbreak;'
	# -m's value is dropped: every path given is the default
	nopath "$alone $e2e:$alone $fault:$e2e:$fault" 's/mntpoint = EARGF(usage());/EARGF(usage());/'
)

host >"$W/before"
for ((v = 0; v < ${#variants[@]}; v += 3)); do
	name=${variants[v]}
	U=$B/unsafe-$name
	mkdir -p "$U/variant"
	sed "${variants[v + 2]}" "$top/kernfs/frame.cc" >"$U/variant/frame.cc.new"
	if cmp -s "$top/kernfs/frame.cc" "$U/variant/frame.cc.new"; then
		fail "$name: the edit applies to kernfs/frame.cc"
		continue
	fi
	# the rest as make builds it, then the variant's frame in place of the real one
	cmp -s "$U/variant/frame.cc.new" "$U/variant/frame.cc" || mv "$U/variant/frame.cc.new" "$U/variant/frame.cc"
	if ! { make -s -C "$top" O="$U" all "$U/probe" "$U/localeprobe" "$U/answer" "$U/variant/frame.o" &&
		{ cmp -s "$U/variant/frame.o" "$U/kernfs/frame.o" || cp "$U/variant/frame.o" "$U/kernfs/frame.o"; } &&
		make -s -C "$top" O="$U" all; } >"$W/log" 2>&1; then
		fail "$name: builds" "$(cat "$W/log")"
		continue
	fi
	IFS=: read -r -a suites <<<"${variants[v + 1]}"
	for s in "${suites[@]}"; do
		(cd "$top" && $s "$U") >"$W/out" 2>&1
		line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$W/out" | tail -n 1)
		read -r np nf ns <<<"$(echo "$line" | sed -E 's/[^0-9]+/ /g')"
		if [ -z "$line" ]; then
			fail "$name: $s fails" "no closing line" "$(tail -n 5 "$W/out")"
		elif [ "${nf:-0}" -gt 0 ]; then
			pass
		elif [ "${np:-0}" -eq 0 ]; then
			skip "$name: $s" "it ran nothing here: $(grep -E '^(SKIP|NOT RUN) ' "$W/out" | head -n 1)"
		else
			fail "$name: $s fails" "$line"
		fi
	done
done
if host | diff "$W/before" - >"$W/diff"; then
	pass
else
	fail "the machine's mounts and root directory are as they were" "$(cat "$W/diff")"
fi
closing

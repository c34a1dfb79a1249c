#!/bin/bash
# SPDX-License-Identifier: MIT
# reach.sh: no script of the tree runs a built program where it could reach
# the machine: test/reach names none in the scripts and makefiles, and it
# names each way of doing so planted in a fixture, and nothing else.
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-reach.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

# the scripts whose programs run on a root of their own that something
# other than test/sandbox makes, as is their purpose, and which reach
# leaves to them: each container runtime's own namespaces and root, a
# QEMU guest, autopkgtest's throwaway test bed
elsewhere="test/places.sh test/container.sh test/initramfs.sh test/initramfs boot/run
contrib/debian/tests/programs contrib/debian/tests/initramfs"

files=()
cd "$top" || exit 1
for f in test/*.sh test/run test/sandbox test/initramfs/* mk/*.mk Makefile tools/* bench/*.sh \
	boot/run contrib/debian/tests/* .ci/run check demo; do
	[ -f "$f" ] || continue
	for e in $elsewhere; do
		case $f in "$e" | "$e"/*) continue 2 ;; esac
	done
	case $f in
	Makefile | *.mk | *.sh) ;;
	*) head -n 1 "$f" | grep -q '^#!/bin/.*sh' || continue ;;
	esac
	files+=("$f")
done
# this file among them: its planted lines below are the values of an array
if sh "$here/reach" "${files[@]}" >"$W/out" 2>&1; then
	pass
else
	fail "no script runs a built program outside the launcher and test/sandbox (${#files[@]} files read)" \
		"$(cat "$W/out")"
fi

# LINES|TEXT: the lines reach must name in TEXT (a script; \n and \t as
# printf %b reads them), none where LINES is empty
cases=(
	'1|"$B/pidmount" -x'
	'2|b=$B/fdlink\nrun "usage" 1 "" "$b" -x'
	'2|for p in pidmount fdlink; do\n\tsetpriv --reuid=65534 "$O/$p" -x\ndone'
	'1|sh -c "$W/bin/pidmount -m /x"'
	'1|chroot "$R" /bin/fdlink'
	'1|x=$(env LC_ALL=C build/pidmount -x 2>&1)'
	'1|unshare -m "$B/pidmount"'
	'1 3|f() { "$B/pidmount" "$@"; }\n# a program of the build\nf -x "$B/fdlink"'
	'1|strace -f -o /dev/null -e inject=mount:retval=0 "$B/pidmount" -x'
	'1|pidmount -x'
	'3|P=$W/bin/pidmount\ntrap "rm -f $W/x" EXIT\nexec "$P" -m "$W/p"'
	'2|if [ -z "${KERNFS_SANDBOX:-}" ]; then\n"$B/pidmount" -x\nsandboxed "layer" "$0" "$B"\nexit\nfi\n"$B/pidmount" -x'
	'4|if [ "$(id -u)" -ne 0 ]; then\n\texit\nfi\n"$B/pidmount" -x'
	'3|x="a\nb"\n"$B/fdlink" -x'
	'2|(cd "$W" &&\n\t"$B/pidmount" -x)'
	'2 3|p=pidmount b=$B/fdlink\n"$W/${p}" -x\n"${b:-x}" -x'
	'4|if true; then\n\tsandbox "$here/x.sh" "$B"\nfi\n"$B/pidmount" -x'
	'2|cmd=("$B/fdlink" -m /x)\n"${cmd[@]}"'
	'|"$A" -o "$W/log" "$B/pidmount" -x'
	'|b=$B/pidmount\nrun "usage" 1 "" "$A" ${emu:+-e} $emu "$b" -x'
	'|usagerun "usage" "$B/fdlink"'
	'|cp "$B/pidmount" "$W/bin/"\nreadelf -lW "$B/fdlink" >/dev/null\nsh "$top/tools/static" "$B/pidmount"'
	'|ans() { "$A" -o "$W/t" "$@"; }\nans "$B/pidmount" -m /x'
	'|sandbox "$here/x.sh" "$B"\n"$B/pidmount" -x'
	'|same "pidmount -x" "$(readelf -h "$B/pidmount" | head -n 1)" x\nfail "$p: $p -x, ./pidmount"'
	'|make -s O="$O" "$O/pidmount"\n[ -x "$B/fdlink" ] || exit 1'
	'|de() { env LC_ALL=de_DE.UTF-8 "$@"; }\nde "$A" -o "$W/t" "$B/pidmount" -x'
)
n=0
for c in "${cases[@]}"; do
	n=$((n + 1))
	want=${c%%|*}
	printf '%b\n' "${c#*|}" >"$W/case$n.sh"
	sh "$here/reach" "$W/case$n.sh" >"$W/out" 2>&1
	got=$(sed -n "s|^$W/case$n.sh:\([0-9]*\):.*|\1|p" "$W/out" | tr '\n' ' ')
	same "reach names line ${want:-none} of: $(printf '%b' "${c#*|}" | tr '\n\t' '; ')" "${got% }" "$want"
done

# a library function that ran its program under strace, as the suites once
# did, trusts none of its callers; under the launcher it does
printf 'usagerun() {\n\trun "$1" 1 "" strace -o /dev/null -e inject=mount:retval=0 "$2" -x\n}\n' >"$W/lib.sh"
printf 'b=$B/pidmount\nusagerun "usage" "$b"\n' >"$W/caller.sh"
sh "$here/reach" -l "$W/lib.sh" "$W/caller.sh" >"$W/out" 2>&1
same "reach names the caller of a library function that runs no launcher" "$(cut -d: -f2 "$W/out")" 2
sh "$here/reach" "$W/caller.sh" >"$W/out" 2>&1
same "reach passes the caller of lib.sh's usagerun" "$(cat "$W/out")" ""

# a makefile: its recipes, where make's $(O) stands
printf 'sizes:\n\t$(O)/pidmount -x\n\tcp $(O)/fdlink $(O)/x\n' >"$W/case.mk"
sh "$here/reach" "$W/case.mk" >"$W/out" 2>&1
same "reach names a recipe that runs \$(O)/pidmount" "$(cut -d: -f2 "$W/out" | tr '\n' ' ')" "2 "
closing

#!/bin/bash
# SPDX-License-Identifier: MIT
# deps.sh: what the Quick start entry points and make targets ask of Debian,
# against stubs of dpkg, dpkg-query, apt-get, id and find: the one line of
# missing packages, and as root the calls that install them.  Nothing is
# installed: apt-get and dpkg here only write down how they were called.
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-deps.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
. "$here/lib.sh"

S=$W/stub
mkdir "$S"
# STUB_HAVE: installed packages; STUB_UID; STUB_FOREIGN: known foreign
# architectures; STUB_FRESH: whether apt's lists are recent
cat >"$S/dpkg-query" <<'END'
#!/bin/sh
eval p=\${$#}
case " $STUB_HAVE " in *" $p "*) printf installed ;; *) exit 1 ;; esac
END
cat >"$S/dpkg" <<'END'
#!/bin/sh
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) for a in $STUB_FOREIGN; do echo "$a"; done ;;
*) echo "dpkg $*" >>"$STUB_CALLS" ;;
esac
END
cat >"$S/apt-get" <<'END'
#!/bin/sh
echo "apt-get $*" >>"$STUB_CALLS"
END
cat >"$S/id" <<'END'
#!/bin/sh
echo "$STUB_UID"
END
cat >"$S/find" <<'END'
#!/bin/sh
[ -n "$STUB_FRESH" ] && echo /var/lib/apt/lists/x_Packages
exit 0
END
chmod +x "$S"/*

# the stubs' release, whose names tools/packages gives first, unless a case names another
printf 'ID=debian\nVERSION_CODENAME=bookworm\n' >"$W/os-release-12"

# goal NAME: the packages tools/packages gives a goal
goal() { sed -n "s/^$1: *//p" "$top/tools/packages"; }
everything="$(goal build) $(goal check) $(goal demo)"

# d NAME UID HAVE FOREIGN FRESH STATUS STDERR CALLS COMMAND...
d() {
	local name=$1 uid=$2 have=$3 foreign=$4 fresh=$5 want=$6 werr=$7 wcalls=$8 st
	shift 8
	: >"$W/calls"
	env PATH="$S:$PATH" KERNFS_OS_RELEASE="${KERNFS_OS_RELEASE:-$W/os-release-12}" STUB_UID="$uid" STUB_HAVE="$have" STUB_FOREIGN="$foreign" \
		STUB_FRESH="$fresh" STUB_CALLS="$W/calls" "$@" >"$W/out" 2>"$W/err"
	st=$?
	if [ "$st" -eq "$want" ] && [ "$(cat "$W/err")" = "$werr" ] && [ "$(cat "$W/calls")" = "$wcalls" ]; then
		pass
	else
		fail "$name" "status $st, want $want" "stderr $(cat "$W/err")" "want   $werr" \
			"calls $(cat "$W/calls" | tr '\n' ';')" "want  $(printf '%s' "$wcalls" | tr '\n' ';')"
	fi
}
list() { echo $*; }
inst="-q -o DPkg::Lock::Timeout=600 install -y --no-install-recommends"
upd="-q -o DPkg::Lock::Timeout=600 update"

# not root: one line naming every package the command needs, nothing run
d "./check, not root, nothing installed" 1000 "" "" 1 1 \
	"./check: missing Debian packages: $(list $(goal build) $(goal check))" "" sh "$top/check"
d "./demo, not root, nothing installed" 1000 "" "" 1 1 \
	"./demo: missing Debian packages: $(list $(goal build) $(goal demo))" "" sh "$top/demo"
d "./check, not root, two missing" 1000 "$(goal build | sed 's/g++//') $(goal check | sed 's/mandoc//')" "" 1 1 \
	"./check: missing Debian packages: g++ mandoc" "" sh "$top/check"
d "a make target, as root: names, never installs" 0 "" "" "" 1 \
	"make check: missing Debian packages: $(list $(goal build) strace)" "" \
	sh "$top/tools/deps" -w "make check" build strace
d "nothing missing: silent" 1000 "$everything" "" "" 0 "" "" sh "$top/tools/deps" build check demo

# root: update only when the lists are stale or an architecture is new
d "root, lists fresh" 0 "make" "" 1 0 "x: installing g++" \
	"apt-get $inst g++" sh "$top/tools/deps" -i -w x make g++
d "root, lists stale" 0 "" "" "" 0 "x: installing make" \
	"apt-get $upd
apt-get $inst make" sh "$top/tools/deps" -i -w x make
d "root, a foreign architecture dpkg does not know" 0 "" "" 1 0 "x: dpkg --add-architecture arm64
x: installing musl-dev:arm64 make" "dpkg --add-architecture arm64
apt-get $upd
apt-get $inst musl-dev:arm64 make" sh "$top/tools/deps" -i -w x musl-dev:arm64 make
d "root, a foreign architecture dpkg knows" 0 "" "arm64" 1 0 "x: installing musl-dev:arm64" \
	"apt-get $inst musl-dev:arm64" sh "$top/tools/deps" -i -w x musl-dev:arm64
d "a package named twice is named once" 1000 "" "" 1 1 "x: missing Debian packages: make" "" \
	sh "$top/tools/deps" -w x make make

# a name that differs by release is resolved from tools/packages alone;
# an unknown release, or none, keeps the names as given
for r in "bookworm qemu-user-static" "trixie qemu-user" "forky qemu-user" "sid qemu-user" "unknown qemu-user-static" "- qemu-user-static"; do
	set -- $r
	printf 'ID=debian\nVERSION_CODENAME=%s\n' "${1#-}" >"$W/os-release"
	KERNFS_OS_RELEASE=$W/os-release \
		d "the emulators' package on $1" 1000 "" "" 1 1 "x: missing Debian packages: make $2 $2:arm64" "" \
		sh "$top/tools/deps" -w x make qemu-user-static qemu-user-static:arm64
	KERNFS_OS_RELEASE=$W/os-release \
		d "the emulators' package on $1, installed" 1000 "make $2" "" 1 0 "" "" \
		sh "$top/tools/deps" -w x make qemu-user-static
done

# what a package held, moved to another, is asked of both; one a release
# lacks, of none
for r in "bookworm|util-linux toybox|util-linux toybox" "trixie|util-linux toybox|util-linux toybox" \
	"forky|util-linux toybox|util-linux util-linux-extra" "forky|util-linux:arm64|util-linux:arm64 util-linux-extra:arm64"; do
	IFS='|' read -r rel ask want <<<"$r"
	printf 'ID=debian\nVERSION_CODENAME=%s\n' "$rel" >"$W/os-release"
	KERNFS_OS_RELEASE=$W/os-release \
		d "$ask on $rel" 1000 "" "" 1 1 "x: missing Debian packages: make $want" "" \
		sh "$top/tools/deps" -w x make $ask
done
printf 'ID=debian\nVERSION_CODENAME=forky\n' >"$W/os-release"
KERNFS_OS_RELEASE=$W/os-release d "toybox on forky, which has none, and the rest installed" 1000 "make util-linux util-linux-extra" "" 1 0 "" "" \
	sh "$top/tools/deps" -w x make util-linux toybox

# every package a goal names, as this release names it, is in its archive:
# a name that exists on one release only fails here, not on a newcomer's
# machine.  apt's own lists tell, read directly: apt-cache, where apt keeps
# no cache, takes a minute to build one
lists=$(ls /var/lib/apt/lists/*_binary-"$(dpkg --print-architecture)"_Packages* 2>/dev/null)
if [ -z "$lists" ]; then
	skip "every package of tools/packages is in this release" "apt has no lists here (apt-get update)"
else
	goals=$(sed -n 's/^\([a-z]*\):.*/\1/p' "$top/tools/packages")
	names=$(env PATH="$S:$PATH" STUB_UID=1000 STUB_HAVE= sh "$top/tools/deps" -w x $goals qemu-user-static 2>&1)
	names=${names#x: missing Debian packages:}
	/usr/lib/apt/apt-helper cat-file $lists | sed -n 's/^Package: //p' | sort -u >"$W/known"
	for p in $names; do
		grep -qxF -- "$p" "$W/known" && pass ||
			fail "$p, from tools/packages, is a package of $(. /etc/os-release && echo "$PRETTY_NAME")"
	done
fi
closing

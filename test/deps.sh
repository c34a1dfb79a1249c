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

# goal NAME: the packages tools/packages gives a goal
goal() { sed -n "s/^$1: *//p" "$top/tools/packages"; }
everything="$(goal build) $(goal check) $(goal demo)"

# d NAME UID HAVE FOREIGN FRESH STATUS STDERR CALLS COMMAND...
d() {
	local name=$1 uid=$2 have=$3 foreign=$4 fresh=$5 want=$6 werr=$7 wcalls=$8 st
	shift 8
	: >"$W/calls"
	env PATH="$S:$PATH" STUB_UID="$uid" STUB_HAVE="$have" STUB_FOREIGN="$foreign" \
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
closing

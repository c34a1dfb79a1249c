#!/bin/bash
# SPDX-License-Identifier: MIT
# install.sh BUILD: make install into staging trees and make uninstall out of them.
B=${1:?usage: install.sh build-directory}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
. "$here/lib.sh"
sandbox "$here/install.sh" "$B"
W=$(mktemp -d /tmp/kernfs-install.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
emulator "$B/pidmount" || exit 1

# m TARGET DESTDIR [SETTING...]
m() {
	local t=$1 d=$2
	shift 2
	# the build directory is read-only here: the record of the directories made goes in W
	make -s -C "$top" O="$B" DIRSMADE="$W/dirsmade" PREFIX=/usr DESTDIR="$d" "$@" "$t" >"$W/log" 2>&1 ||
		fail "make $t DESTDIR=$d $*" "$(cat "$W/log")"
}
# tree DIR: every entry below DIR, files with their modes
tree() { (cd "$1" 2>/dev/null && find . -mindepth 1 \( -type f -printf '%P %m\n' \) -o \( ! -type f -printf '%P %y\n' \) | LC_ALL=C sort); }
symtab() { LC_ALL=C readelf -SW "$1" | grep -q '\.symtab'; }

S=$W/stage
m install "$S"
cp -a "$S" "$W/stage-ref"
same "what install puts in the staging tree" "$(tree "$S")" "usr d
usr/bin d
usr/bin/fdlink 755
usr/bin/pidmount 755
usr/share d
usr/share/man d
usr/share/man/man8 d
usr/share/man/man8/fdlink.8 644
usr/share/man/man8/pidmount.8 644"
for p in pidmount fdlink; do
	cmp -s "$top/kernfs/$p.8" "$S/usr/share/man/man8/$p.8" && pass || fail "$p.8 is installed as it stands"
	symtab "$S/usr/bin/$p" && fail "$p is installed stripped" "$(readelf -SW "$S/usr/bin/$p" | grep symtab)" || pass
	run "the installed $p runs" 1 "usage: $S/usr/bin/$p [-m mountpoint]"$'\n' $emu "$S/usr/bin/$p" -x
done
grep -rlF "$W" "$S" >"$W/embedded" && fail "no staging path in what is installed" "$(cat "$W/embedded")" || pass

m uninstall "$S"
same "uninstall leaves the staging tree empty" "$(tree "$S")" ""
[ -e "$S" ] && fail "uninstall removes the staging directory install made" || pass
m uninstall "$S"
same "a second uninstall has nothing to do" "$(tree "$S")" ""

# what was there before is left, empty directories included
S=$W/shared
mkdir -p "$S/usr/bin" "$S/usr/share/man/man1"
: >"$S/usr/bin/other"
chmod 644 "$S/usr/bin/other"
m install "$S"
m uninstall "$S"
same "uninstall removes only what install put there" "$(tree "$S")" "usr d
usr/bin d
usr/bin/other 644
usr/share d
usr/share/man d
usr/share/man/man1 d"

# a directory there before, empty, stays; one made that holds something
# else by then stays until a later uninstall finds it empty
S=$W/empty
mkdir -p "$S/usr/share/man/man8"
m install "$S"
m install-initramfs "$S"
: >"$S/usr/lib/dracut/modules.d/other"
chmod 644 "$S/usr/lib/dracut/modules.d/other"
m uninstall "$S"
same "uninstall removes no directory that was there, nor one still used" "$(tree "$S")" "usr d
usr/lib d
usr/lib/dracut d
usr/lib/dracut/modules.d d
usr/lib/dracut/modules.d/other 644
usr/share d
usr/share/man d
usr/share/man/man8 d"
rm "$S/usr/lib/dracut/modules.d/other"
m uninstall "$S"
same "a later uninstall removes what install made, once empty" "$(tree "$S")" "usr d
usr/share d
usr/share/man d
usr/share/man/man8 d"

# with no record to write (the build directory is read-only here) the
# install goes on and says so, and uninstall takes the files alone
S=$W/norecord
make -s -C "$top" O="$B" PREFIX=/usr DESTDIR="$S" install >"$W/log" 2>&1
same "install without a record of the directories: made, in one line" "$? $(cat "$W/log")" \
	"0 mkdirs: cannot record in $B/dirsmade that $S $S/usr $S/usr/bin $S/usr/share $S/usr/share/man $S/usr/share/man/man8 were made: make uninstall will leave them"
make -s -C "$top" O="$B" PREFIX=/usr DESTDIR="$S" uninstall >"$W/log" 2>&1
same "uninstall without the record: the files go, the directories stay" "$? $(cat "$W/log")
$(tree "$S")" "0 
usr d
usr/bin d
usr/share d
usr/share/man d
usr/share/man/man8 d"

# a packager keeps the symbols for his own stripping either way; dh passes the INSTALL
for keep in STRIP=true "INSTALL=install --strip-program=true"; do
	S=$W/symbols
	m install "$S" "$keep"
	symtab "$S/usr/bin/pidmount" && symtab "$S/usr/bin/fdlink" && pass || fail "$keep keeps the symbols"
	same "$keep installs the same files" "$(tree "$S")" "$(tree "$W/stage-ref")"
	rm -rf -- "$S"
done

# the initramfs hook and the dracut module: alone, naming where the programs
# were installed and nothing of the staging tree, gone with make uninstall
itree="usr d
usr/lib d
usr/lib/dracut d
usr/lib/dracut/modules.d d
usr/lib/dracut/modules.d/90kernfs d
usr/lib/dracut/modules.d/90kernfs/module-setup.sh 755
usr/share d
usr/share/initramfs-tools d
usr/share/initramfs-tools/hooks d
usr/share/initramfs-tools/hooks/kernfs 755"
S=$W/initramfs
m install-initramfs "$S"
same "what install-initramfs puts in the staging tree" "$(tree "$S")" "$itree"
H=$S/usr/share/initramfs-tools/hooks/kernfs
D=$S/usr/lib/dracut/modules.d/90kernfs/module-setup.sh
sh -n "$H" && pass || fail "the hook is a shell script"
bash -n "$D" && pass || fail "the module is a bash script"
same "the hook answers prereqs alone" "$(sh "$H" prereqs)" ""
grep -rlF -e "$W" -e @BINDIR@ "$S" >"$W/embedded" && fail "no staging path or placeholder in the hook or module" "$(cat "$W/embedded")" || pass
# the module's functions under stand-ins for dracut's: a root with the
# programs, and one without fdlink
mkdir -p "$W/sys/usr/bin"
: >"$W/sys/usr/bin/pidmount"
: >"$W/sys/usr/bin/fdlink"
chmod 755 "$W/sys/usr/bin/pidmount" "$W/sys/usr/bin/fdlink"
dracut() {
	dracutsysrootdir=$W/sys bash -c '
		dinfo() { echo "dinfo: $*"; }
		inst() { echo "inst $*"; }
		. "$1"
		'"$1" sh "$D"
	echo "status $?"
}
same "dracut module: check() takes it in" "$(dracut check)" "status 0"
same "dracut module: no other module" "$(dracut depends)" "status 0"
same "dracut module: install() copies both into /usr/bin" "$(dracut install)" "inst /usr/bin/pidmount /usr/bin/pidmount
inst /usr/bin/fdlink /usr/bin/fdlink
status 0"
rm "$W/sys/usr/bin/fdlink"
same "dracut module: check() leaves it out without fdlink, and says why" "$(dracut check)" "dinfo: dracut module 'kernfs' will not be installed, because /usr/bin/fdlink is missing
status 1"

m install "$S"
m uninstall "$S"
same "uninstall removes the hook and module with the programs" "$(tree "$S")" ""

S=$W/bindir
m install-initramfs "$S" BINDIR=/opt/kernfs/bin
grep -qF "copy_exec \"/opt/kernfs/bin/\$p\" \"/usr/bin/\$p\"" "$S/usr/share/initramfs-tools/hooks/kernfs" &&
grep -qF "inst \"/opt/kernfs/bin/pidmount\" /usr/bin/pidmount" "$S/usr/lib/dracut/modules.d/90kernfs/module-setup.sh" &&
	pass || fail "the hook and module copy from BINDIR into the image's /usr/bin"
m uninstall "$S" BINDIR=/opt/kernfs/bin
same "uninstall with the same BINDIR" "$(tree "$S")" ""

# dh names a strip program in INSTALL, which scripts are never stripped with
S=$W/dh
m install-initramfs "$S" "INSTALL=install --strip-program=true"
same "install-initramfs under dh's INSTALL: the same files, and not a word" "$(tree "$S"; cat "$W/log")" "$itree"

closing

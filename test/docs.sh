#!/bin/bash
# SPDX-License-Identifier: MIT
# docs.sh BUILD: every example of README.md, the manual pages and
# contrib/README.md, read from the documents as they stand and run as
# written, by root and, where the text says it works without root, by a
# normal user; the kernel's refusals the pages and the README name.
# An example no rule here knows fails, and so does a rule that finds no
# example: an edited example is run as edited, or is reported.
# The table rules below sends each example to its test.  A rule is
# DOCUMENT|PATTERN|ACTION: DOCUMENT is README.md, contrib-README.md or a
# page's file name; PATTERN a shell pattern matched against the whole
# example, so * spans lines; ACTION a function here, given the document's
# name and the example, or "covered WHERE", a skip naming what runs it.
# The first rule that matches wins: a narrow pattern goes above a broad
# one.  A DOCUMENT that begins with ? may find no example.
set -u
# the tools whose words are compared or parsed speak C, whatever the caller's locale
export LC_ALL=C
# the examples run as a user runs them, with no library preloaded into the
# system's tools: libfaketime's cannot start in a root without /dev/shm
unset LD_PRELOAD
B=$(cd "${1:?usage: docs.sh build-directory}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
. "$here/lib.sh"
sandbox "$here/docs.sh" "$B"
# the examples are run as a reader runs them, on this machine's own build;
# another machine's programs have their tables under its emulator
emulator "$B/pidmount" || exit 1
if [ -n "$emu" ]; then
	skip "the documents' examples" "$mach binaries on a $(uname -m) machine: run with this machine's build"
	closing
	exit
fi
W=$(mktemp -d /tmp/kernfs-docs.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT

# Debian's PATH for root, and for everyone else
ROOTPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
USERPATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games

# --- the examples, as the documents give them

# md FILE NAME: the indented and the fenced blocks of a Markdown file, each
# into $W/ex/NAME.N
md() {
	awk -v out="$W/ex/$2" '
	/^```/ {
		if(inblk) close(f)
		inblk = 0
		if(fence = !fence){ n++; f = out "." n; printf "" > f }
		next
	}
	fence { print > f; next }
	/^    / && (inblk || prev == "") {
		if(!inblk){ n++; f = out "." n }
		inblk = 1; print substr($0, 5) > f; prev = $0; next
	}
	{ if(inblk) close(f); inblk = 0; prev = $0 }
	' "$1"
}

# man FILE: the displays of a manual page, literal or of one line, as the
# reader sees them; a request inside one is more than this knows how to
# read, and makes the example one no rule matches
man() {
	awk -v out="$W/ex/$(basename "$1")" '
	/^\.(Dl|D1) / { n++; f = out "." n; sub(/^\.(Dl|D1) /, ""); print > f; close(f); next }
	/^\.Bd -literal/ { n++; f = out "." n; printf "" > f; inblk = 1; next }
	/^\.Ed/ { if(inblk) close(f); inblk = 0; next }
	inblk && /^\./ { print "cannot read the request " $0 > f; next }
	inblk { gsub(/\\e/, "\\"); gsub(/\\&/, ""); gsub(/\\-/, "-"); print > f }
	' "$1"
}

# searchable by the user some cases run as
chmod 755 "$W"
# the scratch space of each namespace below, a tmpfs there; never /tmp,
# which may hold the tree or the build directory
T=$W/t
mkdir "$W/ex" "$T"
md "$top/README.md" README.md
md "$top/contrib/README.md" contrib-README.md
for p in pidmount fdlink; do man "$top/kernfs/$p.8"; done

# --- what the examples need

# real root can become another user; root of a user namespace cannot
realroot=
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
	realroot=1
fi
busybox=$(command -v busybox)
# static: loaded, and no program interpreter named
[ -n "$busybox" ] && readelf -lW "$busybox" 2>/dev/null |
	awk '$1 == "LOAD" { l = 1 } $1 == "INTERP" { i = 1 } END { exit !(l && !i) }' || busybox=

# ns COMMAND...: in a private mount namespace of its own, which ends with it
ns() { unshare --mount --propagation private "$@"; }

# outcome NAME WANT-STATUS WANT-OUT WANT-ERR: what the last example did
outcome() {
	local st
	st=$(cat "$W/st")
	printf '%s' "$3" >"$W/wout"
	printf '%s' "$4" >"$W/werr"
	if [ "$st" -eq "$2" ] && cmp -s "$W/wout" "$W/out" && cmp -s "$W/werr" "$W/err"; then
		pass
	elif [ "$(cat "$W/wout" "$W/out" | wc -l)" -gt 4 ]; then
		fail "$1" "status $(status "$st"), want $2" "stderr $(bytes "$W/err")" "want   $(bytes "$W/werr")" \
			"stdout, against what is wanted:" "$(diff "$W/wout" "$W/out")"
	else
		fail "$1" "status $(status "$st"), want $2" \
			"stdout $(bytes "$W/out")" "want   $(bytes "$W/wout")" \
			"stderr $(bytes "$W/err")" "want   $(bytes "$W/werr")"
	fi
}

# ex COMMAND...: runs an example, keeping its status and output for outcome
ex() {
	"$@" >"$W/out" 2>"$W/err" </dev/null
	echo $? >"$W/st"
}

# a /srv and /usr/local/bin of their own, with the programs installed there,
# for the length of one namespace: setup is the first half of a script
# given to "ns bash -c"
system='
	mkdir -p /srv && mount -t tmpfs -o mode=755 srv /srv &&
	mount -t tmpfs -o mode=755 bin /usr/local/bin &&
	cp "$B/pidmount" "$B/fdlink" /usr/local/bin/ || exit 99
'
export B T busybox ROOTPATH USERPATH

# --- the rules: each example goes to the first whose document and pattern
# it matches; "covered WHERE" names the test that runs it instead

rules=(
	"pidmount.8|#!/bin/sh*pidmount*fdlink|initscript"
	"fdlink.8|#!/bin/sh*pidmount*fdlink|initscript"
	"pidmount.8|pidmount -m /srv/root/proc|chrooted"
	"pidmount.8|cp pidmount /srv/root/bin/*chroot /srv/root /bin/pidmount|chrooted"
	"fdlink.8|fdlink -m /srv/root/fd|chrooted"
	"fdlink.8|cp fdlink /srv/root/bin/*chroot /srv/root /bin/fdlink|chrooted"
	"pidmount.8|unshare *|container"
	"fdlink.8|unshare *|container"
	"fdlink.8|fdlink -m /dev/fd|devfd"
	"README.md|usage: prog*|messages"
	"README.md|./demo*./check*|covered .ci/run, which runs ./demo and ./check as written"
	"README.md|make *make check*make install*make uninstall*make deps*|building"
	"contrib-README.md|make CXXFLAGS=*dpkg-buildflags*eval*dpkg-buildflags --export=sh*make LDFLAGS=-s|covered make flagtest (test/flags.sh): dpkg-buildflags' values on the command line, in the environment, under make -e; LDFLAGS=-s"
	"contrib-README.md|static: build/pidmount is not a static executable*|covered make flagtest (test/flags.sh): LDFLAGS=-Wl,-pie"
	"contrib-README.md|INSTALL = *|configquote"
	"contrib-README.md|make CC=clang CXX=clang++ O=build/clang*make check CC=clang*|covered .ci/run (make check O=build/clang CC=clang CXX=clang++) and make flagtest"
	"contrib-README.md|cp -R contrib/debian debian*apt-get build-dep ./*dpkg-buildpackage*|covered make handtest (test/handbuild.sh), as written, and make debtest (test/deb.sh), as build daemons build it"
	"contrib-README.md|dpkg --add-architecture arm64*apt-get build-dep -a arm64*dpkg-buildpackage*-a arm64*|covered make handtest (test/handbuild.sh)"
	"contrib-README.md|make dist?cd build?ln -s *dpkg-source -b *|covered make debtest (test/deb.sh): the source package from make dist's tarball"
	"contrib-README.md|make install install-initramfs PREFIX=/usr?update-initramfs*make uninstall PREFIX=/usr*|initramfs_usr"
	"contrib-README.md|make install install-initramfs PREFIX=/usr/local*HOOKDIR=*DRACUTDIR=*|initramfs_local"
	# the places the programs are run in by make integtest, where one
	# example or none may stand in the documents
	"?contrib-README.md|*podman *|covered make integtest (test/places*.sh)"
	"?contrib-README.md|*bwrap *|covered make integtest (test/places*.sh)"
	"?contrib-README.md|*systemd-nspawn *|covered make integtest (test/places*.sh)"
	"?contrib-README.md|*crun *|covered make integtest (test/container.sh, test/places*.sh)"
	"?contrib-README.md|*runc *|covered make integtest (test/places*.sh)"
	"?contrib-README.md|*qemu-system-*|covered make integtest (test/places*.sh)"
	"?contrib-README.md|*unshare *|covered make integtest (test/places*.sh)"
)

# --- initscript: the image holds busybox as /bin/sh, the programs in
# /usr/bin and an empty /proc; the kernel starts /init with no environment
initimage() {
	mkdir -p "$1/bin" "$1/usr/bin" "$1/usr/local/bin" "$1/proc"
	cp "$busybox" "$1/bin/busybox"
	ln -s busybox "$1/bin/sh"
	cp "$B/pidmount" "$B/fdlink" "$1/usr/bin/"
	printf '%s\n' "$2" >"$1/init"
	chmod 755 "$1/init"
}
# boot IMAGE: /init as process 1 of a new PID namespace, then the mount on
# the image's /proc and its /fd, from the same mount namespace
boot() {
	unshare --mount --propagation private sh -c '
		unshare --pid --fork env -i /usr/sbin/chroot "$1" /init
		echo "status $?"
		awk -v m="$1/proc" "\$5 == m { print \$9 }" /proc/self/mountinfo
		readlink "$1/fd"
		exit 0' sh "$1"
}
initscript() {
	local I=$W/image
	if [ -z "$busybox" ]; then
		skip "$1: the early-boot /init" "no static busybox (busybox-static) for the image's shell"
		return
	fi
	initimage "$I" "$2"
	ex boot "$I"
	outcome "$1: /init mounts the image's /proc and makes /fd" 0 "status 0
proc
/proc/self/fd
" ""
	rm -rf -- "$I"
	# what the page says happens without what it asks for
	initimage "$I" "$2"
	rmdir "$I/proc"
	ex boot "$I"
	outcome "$1: without /proc in the image, as the page says" 0 "status 0
/proc/self/fd
" "pidmount: mount: No such file or directory
"
	rm -rf -- "$I"
	initimage "$I" "$2"
	mv "$I/usr/bin/pidmount" "$I/usr/bin/fdlink" "$I/usr/local/bin/"
	ex boot "$I"
	outcome "$1: from /usr/local/bin, off busybox's built-in PATH, as the page says" 0 "status 127
" "/init: line 2: pidmount: not found
/init: line 3: fdlink: not found
"
	rm -rf -- "$I"
}

# --- the chroot examples, by root with the programs installed, from the
# build directory; the tree holds what the text names, bin and proc.  The
# mount must be on the tree's /proc; the link must resolve inside the
# chroot, through its own proc, which busybox there looks through
chroot_check='
	if [ ! -e /srv/root/fd ]; then
		awk "\$5 == \"/srv/root/proc\" { print \$9 }" /proc/self/mountinfo
		exit
	fi
	readlink /srv/root/fd
	[ -n "$busybox" ] || exit 0
	cp "$busybox" /srv/root/bin/busybox && mount -t proc proc /srv/root/proc &&
		echo through >/srv/root/x && chroot /srv/root /bin/busybox cat /fd/3 3</srv/root/x'
chrooted() {
	local want=proc
	case $2 in
	*fdlink*)
		want=/proc/self/fd
		if [ -n "$busybox" ]; then
			want="$want
through"
		else
			skip "$1: the link followed inside the chroot" "no static busybox (busybox-static) to follow it with"
		fi ;;
	esac
	ex ns bash -c "$system"'
		mkdir -p /srv/root/bin /srv/root/proc
		cd "$B" && PATH=$ROOTPATH sh -c "$1" || exit
		'"$chroot_check" sh "$2"
	outcome "$1: $(echo $2)" 0 "$want
" ""
}

# --- the container: a tree with busybox as /bin/sh and the programs in
# /bin, owned by whoever runs it; the shell it ends in reads its commands
# from standard input: it is process 1, alone, and /fd is its own
tree='
	mkdir -p /srv/root/bin /srv/root/proc
	cp "$busybox" /srv/root/bin/sh
	cp "$B/pidmount" "$B/fdlink" /srv/root/bin/
'
shellcmds='echo $$ /proc/[0-9]*; cd -P /fd && pwd'
container() {
	local user
	if [ -z "$busybox" ]; then
		skip "$1: the container" "no static busybox (busybox-static) for the tree's shell"
		return
	fi
	# root, twice in the same tree
	ns bash -c "$system$tree"'
		for i in 1 2; do
			echo "$2" | PATH=$ROOTPATH sh -c "$1" sh; echo "status $?"
		done' sh "$2" "$shellcmds" >"$W/out" 2>"$W/err"
	echo $? >"$W/st"
	outcome "$1: the container, by root, run twice" 0 "1 /proc/1
/proc/1/fd
status 0
1 /proc/1
/proc/1/fd
status 0
" ""
	user=${2/unshare /unshare --user --map-root-user }
	if [ "$user" = "$2" ]; then
		fail "$1: the container example has an unshare to add the options to" "$2"
		return
	fi
	if ! userns; then
		skip "$1: the container as a user" "$nouserns"
		return
	fi
	# uid 65534 when root can become it; otherwise the normal user running
	# the tests, as the sandbox has it: with its capabilities there, since
	# a user namespace may map its parent's root only with CAP_SETFCAP
	local as=unpriv
	[ -n "$realroot" ] || as=
	ns bash -c "$system$tree$(declare -f unpriv)"'
		chown -R $4:$4 /srv/root
		for i in 1 2; do
			echo "$2" | $3 env -i PATH=$USERPATH HOME=/nonexistent sh -c "$1" sh
			echo "status $?"
		done' sh "$user" "$shellcmds" "$as" "$unprivuid" >"$W/out" 2>"$W/err"
	echo $? >"$W/st"
	outcome "$1: the container, as a user with Debian's PATH, in a tree of their own, run twice" 0 "1 /proc/1
/proc/1/fd
status 0
1 /proc/1
/proc/1/fd
status 0
" ""
	if [ -z "$realroot" ]; then
		skip "$1: the container as a user, in a tree owned by root" "not root: cannot make a tree root owns"
		return
	fi
	ns bash -c "$system$tree$(declare -f unpriv)"'
		echo "$2" | $3 env -i PATH=$USERPATH HOME=/nonexistent sh -c "$1" sh' sh "$user" "$shellcmds" "$as" >"$W/out" 2>"$W/err"
	echo $? >"$W/st"
	outcome "$1: the container, as a user, in a tree owned by root: as the page says" 1 "" "fdlink: symlink: Permission denied
"
}

# --- /dev/fd: on a /dev of the system's own; where the link is there already
devfd() {
	ex ns bash -c "$system"'
		mount -t tmpfs -o mode=755 dev /dev || exit 99
		PATH=$ROOTPATH sh -c "$1" || exit
		readlink /dev/fd' sh "$2"
	outcome "$1: $2 on a tmpfs /dev" 0 "/proc/self/fd
" ""
	# this sandbox's /dev, as a container runtime's, has the link
	ex ns bash -c "$system"'PATH=$ROOTPATH sh -c "$1"' sh "$2"
	outcome "$1: $2 where /dev has it: as the page says" 1 "" "fdlink: symlink: File exists
"
}

# --- the README's messages: each made for real, and each named in the
# DIAGNOSTICS of its program's page, which name no other
# situation CALL MESSAGE: a script making it, run as root in a namespace of
# its own, in which P is the program; its last command is the program.
# unpriv is uid 65534, or a normal user running the tests as itself, who
# owns what root makes here: modes 0 and 0555 shut out either
situation() {
	case "$1: $2" in
	"mount: Operation not permitted") echo 'mkdir $T/d && unpriv "$P" -m $T/d' ;;
	"mount: Permission denied") echo 'mkdir -p $T/closed/d && chmod 0 $T/closed && unpriv "$P" -m $T/closed/d' ;;
	"mount: No such file or directory") echo '"$P" -m $T/none' ;;
	"mount: Not a directory") echo ': >$T/f && "$P" -m $T/f' ;;
	"symlink: File exists") echo '"$P" -m $T/l && "$P" -m $T/l' ;;
	"symlink: No such file or directory") echo '"$P" -m $T/none/l' ;;
	"symlink: Permission denied") echo 'mkdir -m 555 $T/d && unpriv "$P" -m $T/d/l' ;;
	"symlink: Not a directory") echo ': >$T/f && "$P" -m $T/f/l' ;;
	"symlink: Read-only file system") echo 'mkdir $T/ro && mount -t tmpfs -o ro ro $T/ro && "$P" -m $T/ro/l' ;;
	*) return 1 ;;
	esac
}
messages() {
	local line msg call text prog
	while IFS= read -r line; do
		msg=${line%%  *}
		case $msg in
		"usage: prog [-m mountpoint]")
			for prog in pidmount fdlink; do
				ex "$B/$prog" -x
				outcome "$1: $msg" 1 "" "usage: $B/$prog [-m mountpoint]
"
			done
			continue ;;
		"prog: mount: "*) prog=pidmount call=mount ;;
		"prog: symlink: "*) prog=fdlink call=symlink ;;
		*) fail "$1: a message with no program: $line"; continue ;;
		esac
		text=${msg#prog: $call: }
		echo "$prog $text" >>"$W/readme-msgs"
		if ! script=$(situation "$call" "$text"); then
			fail "$1: no situation here makes '$msg'"
			continue
		fi
		ex ns --pid --fork bash -c "$(declare -f unpriv)"'
			mount -t tmpfs -o mode=1777 scratch "$T" || exit 99; P=$1; '"$script" sh "$B/$prog"
		outcome "$1: $msg" 1 "" "${msg/prog/$B/$prog}
"
	done <<<"$2"
	# the pages' lists of errors and the README's are the same
	for prog in pidmount fdlink; do
		sed -n '/^\.Sh DIAGNOSTICS/,/^\.Sh /p' "$top/kernfs/$prog.8" |
			sed -n 's/^\.It Li \(\\&\)\{0,1\}//p' | grep -v '^usage:\|: ' |
			sed "s/^/$prog /" >>"$W/page-msgs"
	done
	same "the README's messages are those of the pages' DIAGNOSTICS" \
		"$(sort "$W/readme-msgs")" "$(sort "$W/page-msgs")"
}

# --- the make settings contrib/README.md quotes: each has, with the
# defaults, the value config.mk gives it
configquote() {
	local line var
	while IFS= read -r line; do
		[ -z "$line" ] && continue
		var=${line%% =*}
		printf 'include config.mk\nquoted = %s\nshow:\n\t@echo "$(%s)"; echo "$(quoted)"\n' \
			"${line#*= }" "$var" >"$W/quote.mk"
		make -s -C "$top" -f "$W/quote.mk" show >"$W/quote" 2>&1
		same "$1: $line, as config.mk has it" "$(sed -n 1p "$W/quote")" "$(sed -n 2p "$W/quote")"
	done <<<"$2"
}

# --- the privilege rules of the pages, each made with unshare and mount:
# mounts PLACE: pidmount run on /tmp in a user namespace of its own, with
# mount and PID namespaces of its own, on a new root whose only proc file
# systems are what PLACE names: none, a proc mounted elsewhere, a read-only
# bind of /proc, or a proc with a file mounted over part of it from outside
pivotns='
	R=$1 P=$2 place=$3
	mount -t tmpfs -o mode=755 root "$R" || exit 99
	mkdir "$R/usr" "$R/proc" "$R/old" "$R/elsewhere" "$R/tmp"
	mount --rbind /usr "$R/usr" || exit 99
	for d in bin sbin lib lib32 lib64 libx32; do
		if [ -L "/$d" ]; then ln -s "$(readlink "/$d")" "$R/$d"
		elif [ -d "/$d" ]; then mkdir "$R/$d"; mount --rbind "/$d" "$R/$d"; fi
	done
	cp "$P" "$R/pidmount"
	case $place in
	proc) mount -t proc proc "$R/elsewhere" ;;
	robind) mount --bind /proc "$R/elsewhere" && mount -o remount,bind,ro "$R/elsewhere" ;;
	covered) mount --rbind "$R.covered" "$R/elsewhere" ;;
	esac || exit 99
	# umount reads the mount table, so a proc is there until the old root is gone
	mount -t proc proc "$R/proc" && cd "$R" && pivot_root . old && cd / &&
		umount -l /old && umount /proc || exit 99
	exec /pidmount -m /tmp'
mounts() {
	local R=$W/newroot
	mkdir "$R"
	if [ "$1" = covered ]; then
		mkdir "$R.covered"
		mount -t proc proc "$R.covered" && mount --bind /dev/null "$R.covered/timer_list" || return 99
	fi
	unshare --user --map-root-user --mount --pid --fork --propagation private bash -c "$pivotns" sh "$R" "$B/pidmount" "$1"
}
# each row: NAME|STATUS|STDERR|NEEDS|SCRIPT, run as root in a namespace of
# its own, where NEEDS is userns for a row that makes a user namespace
privilege() {
	local row name st err who setup
	while IFS='|' read -r name st err who setup; do
		[ -z "$name" ] && continue
		if [ "$who" = userns ] && ! userns; then
			skip "$name" "$nouserns"
			continue
		fi
		ex ns --pid --fork bash -c 'mount -t tmpfs -o mode=1777 scratch "$T" || exit 99; mkdir "$T/d" || exit 99
			W=$T B=$1 unprivuid=$3; '"$(declare -f mounts unpriv); pivotns=\$2; $setup" sh "$B" "$pivotns" "$unprivuid"
		outcome "$name" "$st" "" "${err:+$err
}"
	done <<-'END'
	pidmount, as a user without CAP_SYS_ADMIN: refused|1|pidmount: mount: Operation not permitted|any|unpriv "$B/pidmount" -m $T/d 2>&1 | sed "s|^$B/||" >&2; exit ${PIPESTATUS[0]}
	pidmount, in a user namespace without a PID namespace of its own: refused|1|pidmount: mount: Operation not permitted|userns|cp "$B/pidmount" $T/pidmount && cd $T && unshare --user --map-root-user --mount ./pidmount -m d 2>&1 | sed "s|^./||" >&2; exit ${PIPESTATUS[0]}
	pidmount, in a user namespace with its PID namespace, /proc in sight: mounted|0||userns|cp "$B/pidmount" $T/pidmount && unshare --user --map-root-user --mount --pid --fork $T/pidmount -m $T/d
	pidmount, in a user namespace with no proc file system in its mount namespace: refused|1|/pidmount: mount: Operation not permitted|userns|mounts none
	pidmount, in a user namespace whose one proc has a file mounted over it from outside: refused|1|/pidmount: mount: Operation not permitted|userns|mounts covered
	pidmount, in a user namespace whose one proc is mounted elsewhere: mounted|0||userns|mounts proc
	pidmount, in a user namespace whose one proc is a read-only bind of /proc: mounted|0||userns|mounts robind
	pidmount, on a mount point in a read-only file system: mounted|0||any|mount -t tmpfs -o ro ro $T/d && "$B/pidmount" -m $T/d && [ "$(stat -f -c %T $T/d)" = proc ]
	pidmount, twice on one mount point: the second stacks on the first|0||any|"$B/pidmount" -m $T/d && "$B/pidmount" -m $T/d && [ "$(awk -v m="$T/d" '$5 == m && $9 == "proc"' /proc/self/mountinfo | wc -l)" = 2 ]
	fdlink, as a user without any capability, in a directory of its own: made|0||any|chown $unprivuid $T/d && unpriv "$B/fdlink" -m $T/d/fd && [ "$(stat -c %u "$(readlink $T/d/fd >/dev/null; echo $T/d)/fd")" = $unprivuid ]
	fdlink, where a link is already: refused, the link as it was|1|fdlink: symlink: File exists|any|ln -s /elsewhere $T/d/fd; "$B/fdlink" -m $T/d/fd 2>&1 | sed "s|^$B/||" >&2; st=${PIPESTATUS[0]}; [ "$(readlink $T/d/fd)" = /elsewhere ] && exit $st
	fdlink, in a read-only file system: refused|1|fdlink: symlink: Read-only file system|any|mount -t tmpfs -o ro ro $T/d && "$B/fdlink" -m $T/d/fd 2>&1 | sed "s|^$B/||" >&2; exit ${PIPESTATUS[0]}
	END
}
privilege

# --- the rest, for building and installing, come below

# --- make install, install-initramfs and uninstall, as the documents give
# them, as root in a copy of the tree, on writable views of /usr and /etc
# (overlays on the system's own): after each command the files there and
# in /tmp/stage must be what the documented settings put, and in the end
# no directory install made may be left, nor anything of the system's gone
makerun='
	# as anyone but root, git would refuse a tree that root owns
	export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0=\*
	rm -rf /tmp/stage; mount -t tmpfs -o mode=1777 scratch "$T" && copytree "$1" $T/src || exit 99
	for d in usr etc; do
		mkdir -p "$T/ov/$d/low" "$T/ov/$d/up" "$T/ov/$d/wk"
		mount --bind "/$d" "$T/ov/$d/low" &&
			mount -t overlay overlay -o "lowerdir=$T/ov/$d/low,upperdir=$T/ov/$d/up,workdir=$T/ov/$d/wk" "/$d" || exit 99
	done
	cd $T/src
	while IFS= read -r cmd; do
		echo "\$ $cmd"
		PATH=$ROOTPATH sh -c "$cmd" >$T/log 2>&1 || { echo "status $?"; cat $T/log; }
		{ for d in usr etc; do (cd $T/ov/$d/up && find . ! -type d -printf "/$d/%P %y\n"); done
		  [ -d /tmp/stage ] && find /tmp/stage ! -type d -printf "%p %y\n"; } | sort
	done
	echo "left:"
	for d in usr etc; do
		(cd $T/ov/$d/up && find . -mindepth 1 -type d -printf "%P\n") | while IFS= read -r e; do
			[ -d "$T/ov/$d/low/$e" ] || echo "/$d/$e"
		done
	done'
# files SETTINGS TARGET: the files the documents say TARGET puts, with the
# settings on its command line
files() {
	local PREFIX=/usr/local DESTDIR= HOOKDIR= DRACUTDIR= a
	for a in $1; do
		case $a in PREFIX=* | DESTDIR=* | HOOKDIR=* | DRACUTDIR=*) eval "${a%%=*}=\${a#*=}" ;; esac
	done
	case $2 in
	install) printf "$DESTDIR$PREFIX/%s f\n" bin/pidmount bin/fdlink share/man/man8/pidmount.8 share/man/man8/fdlink.8 ;;
	install-initramfs)
		echo "$DESTDIR${HOOKDIR:-$PREFIX/share/initramfs-tools/hooks}/kernfs f"
		echo "$DESTDIR${DRACUTDIR:-$PREFIX/lib/dracut/modules.d}/90kernfs/module-setup.sh f" ;;
	esac
}
makeblock() {
	local line cmd= t a have= want=
	: >"$W/cmds"
	while IFS= read -r line; do
		cmd=$cmd${line%%  #*}
		case $cmd in *\\) cmd=${cmd%\\}; continue ;; esac
		cmd=$(echo $cmd)
		case $cmd in
		"") ;;
		"make check"*) skip "$1: $cmd" "this is that run" ;;
		"make deps"*) skip "$1: $cmd" "run by .ci/run, which installs what every target needs" ;;
		update-initramfs* | dracut*) skip "$1: $cmd" "run by make integtest (test/initramfs.sh), which makes and boots the images" ;;
		make | make\ *)
			echo "$cmd" >>"$W/cmds"
			want=$want"\$ $cmd"$'\n'
			for t in $cmd; do
				case $t in
				install | install-initramfs) have=$(printf '%s\n%s' "$have" "$(files "$cmd" $t)") ;;
				uninstall)
					for t in install install-initramfs; do
						files "$cmd" $t >"$W/gone"
						have=$(grep -vxF -f "$W/gone" <<<"$have")
					done ;;
				esac
			done
			have=$(sort -u <<<"$have" | sed '/^$/d')
			want=$want${have:+$have$'\n'} ;;
		*) fail "$1: no rule runs '$cmd'" ;;
		esac
		cmd=
	done <<<"$2"
	# "give make uninstall the same settings"
	if [ "${3:-}" = same ]; then
		cmd=$(head -n 1 "$W/cmds")
		cmd="make uninstall${cmd#make install install-initramfs}"
		echo "$cmd" >>"$W/cmds"
		want=$want"\$ $cmd"$'\n'
	fi
	[ -s "$W/cmds" ] || return
	if [ -z "$realroot" ]; then
		skip "$1: $(head -n 1 "$W/cmds") ..." "not root: these install into /usr and /etc, as root"
		return
	fi
	ns bash -c "$(declare -f copytree); $makerun" sh "$top" <"$W/cmds" >"$W/out" 2>"$W/err"
	echo $? >"$W/st"
	outcome "$1: $(head -n 1 "$W/cmds") ... $(tail -n 1 "$W/cmds"): each puts and takes away what the text says" 0 "${want}left:
" ""
}
building() { makeblock "$@"; }
initramfs_usr() { makeblock "$@"; }
initramfs_local() { makeblock "$@" same; }

# --- run each example by its rule
for f in "$W"/ex/*.[0-9]*; do
	doc=${f##*/}
	doc=${doc%.*}
	text=$(cat "$f")
	name="$doc example $(head -n 1 "$f")"
	found=
	for r in "${rules[@]}"; do
		IFS='|' read -r rdoc pat what <<<"$r"
		[ "${rdoc#\?}" = "$doc" ] || continue
		[[ $text == $pat ]] || continue
		found=1
		echo "$r" >>"$W/used"
		case $what in
		"covered "*) skip "$name" "run by ${what#covered }" ;;
		*) "$what" "$doc" "$text" ;;
		esac
		break
	done
	[ -n "$found" ] || fail "$name: no test runs this example" "$text"
done
for r in "${rules[@]}"; do
	case $r in \?*) continue ;; esac
	grep -qxF "$r" "$W/used" 2>/dev/null || fail "an example the tests expect is gone from ${r%%|*}" "${r#*|}"
done

closing

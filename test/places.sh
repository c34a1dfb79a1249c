#!/bin/bash
# SPDX-License-Identifier: MIT
# places.sh BUILD [SECONDS [RELEASE]]: the two programs where people run
# them, each place as contrib/README.md's table gives it: unshare as a
# normal user, bubblewrap as root and as a user, systemd-nspawn, podman
# rootful and rootless with crun and with runc, runc and crun on their own,
# and a busybox initramfs booted under QEMU within SECONDS (120); with the
# tools of the Debian release RELEASE (a codename) where it is not this
# machine's.  Every run is on a tree of the test's own in a scratch
# directory in /tmp, which the normal user can reach wherever BUILD is,
# in namespaces that end with it; what runs as that user starts in its
# home there.  The normal user has no entry in the machine's /etc/passwd,
# and rootless podman's user lives in copies of /etc/passwd and /etc/subuid
# bound over the real ones in a private mount namespace.  A place whose
# tool cannot run here is skipped with the tool's own message.
set -u
# the tools whose words are compared or parsed speak C, whatever the caller's locale
export LC_ALL=C
B=$(cd "${1:?usage: places.sh build-directory [seconds [release]]}" && pwd) || exit 1
limit=${2:-120}
release=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
. "$here/lib.sh"

userpath=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games

ours=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
if [ -n "$release" ] && [ "$release" != "$ours" ]; then
	placeable "places on $release" "to make the root, the trees, the users and the namespaces" mmdebstrap unshare pivot_root
else
	placeable places "to make the trees, the users and the namespaces" unshare setpriv jq
	release=
fi

# Another Debian release's tools: the suite again, in a root of that release
# made with mmdebstrap (the places' packages, mount, awk and the system
# emulator), kept as BUILD/places/RELEASE/root.tar for the next run,
# unpacked afresh, given a machine id as an installed system has, and
# entered with pivot_root in mount and PID namespaces of its own: in a
# chroot no user namespace could be made.  This tree and BUILD are seen
# read-only there.
osroot() {
	local mirrors args key sys
	I=$B/places/$1
	rm -rf --one-file-system -- "$I/root" "$I/scratch"
	mkdir -p "$I/scratch"
	trap 'rm -rf --one-file-system -- "$I/root" "$I/scratch"' EXIT
	if ! unshare --mount --pid --fork --propagation private true 2>"$I/scratch/err"; then
		notrun "places on $1" "no mount and PID namespaces here: $(cat "$I/scratch/err")"
		closing
		return
	fi
	sys=$(sh "$top/tools/archtab" system "$debarch")
	mirrors=$(aptsources "$1" "$I/scratch") || { fail "places on $1: apt sources"; closing; return; }
	args=(--variant=apt '--aptopt=APT::Install-Recommends "false"'
		--include="$(sh "$top/tools/deps" -n "$1" places mount mawk $sys | tr ' ' ,)" "$1")
	key=$(echo "${args[*]}" && cat /dev/null $mirrors)
	if [ ! -s "$I/root.tar" ] || [ "$(cat "$I/root.args" 2>/dev/null)" != "$key" ]; then
		rm -f -- "$I/root.tar" "$I/root.args"
		if ! unshare --mount --propagation private mmdebstrap --format=tar "${args[@]}" "$I/root.tar.new" $mirrors >"$I/scratch/log" 2>&1; then
			fail "places on $1: mmdebstrap builds the root" "$(tail -n 20 "$I/scratch/log")"
			rm -f -- "$I/root.tar.new"
			closing
			return
		fi
		mv "$I/root.tar.new" "$I/root.tar"
		echo "$key" >"$I/root.args"
	fi
	mkdir "$I/root"
	tar -C "$I/root" --numeric-owner -xpf "$I/root.tar" || { fail "places on $1: the root unpacks"; closing; return; }
	od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$I/root/etc/machine-id"
	echo >>"$I/root/etc/machine-id"
	# the busybox initramfs's kernel, fetched here, where the tree is writable
	sh "$top/boot/kernel" "$debarch" >/dev/null 2>&1
	echo "places: Debian $1's tools, in a root of it: $(cat "$I/root/etc/debian_version")"
	unshare --mount --pid --fork --kill-child --propagation private sh -c '
		R=$1 top=$2 B=$3 rel=$4
		shift 4
		ro() { mkdir -p "$R$1" && mount --bind "$1" "$R$1" && mount -o remount,bind,ro "$R$1"; }
		mount --bind "$R" "$R" && mount -t proc proc "$R/proc" &&
			mount --rbind /sys "$R/sys" && mount --rbind /dev "$R/dev" &&
			mount -t tmpfs -o mode=755 tmpfs "$R/run" && ro "$top" && ro "$B" &&
			mkdir "$R/.old" && cd "$R" && pivot_root . .old && umount -l /.old && rmdir /.old &&
			cd / && exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
				HOME=/root LANG=C.UTF-8 "$@"
		echo "NOT RUN places on $rel: its root cannot be entered here (above)"
		echo "0 passed, 0 failed, 1 skipped"' \
		sh "$I/root" "$top" "$B" "$1" bash "$here/places.sh" "$B" "$limit"
}
if [ -n "$release" ]; then
	osroot "$release"
	exit
fi

P=$(mktemp -d /tmp/kernfs-places.XXXXXX) || exit 1
trap 'rm -rf --one-file-system -- "$P"' EXIT
W=$P/scratch T=$P/tree
mkdir "$W" "$P/home"
chmod 755 "$P"
cg=kernfs-places-$$

# a normal user: the first uid from 2000 up that the machine does not know
uid=2000
while getent passwd $uid >/dev/null || getent group $uid >/dev/null; do uid=$((uid + 1)); done
chown $uid:$uid "$P/home"

# tree OWNER [busybox]: a fresh root for each run, holding the two programs
# and an empty /proc, and busybox where a run looks at its mounts
tree() {
	rm -rf --one-file-system -- "$T"
	mkdir -p "$T/proc"
	cp "$B/pidmount" "$B/fdlink" "$T/"
	if [ "${2:-}" = busybox ]; then
		mkdir "$T/bin"
		cp /bin/busybox "$T/bin/"
	fi
	chown -R "$1:$1" "$T"
}

# asuser COMMAND...: as the normal user, with Debian's default PATH and
# nothing else from here, not even the working directory, which may be one
# the user cannot enter (a clone in a home of mode 0700)
asuser() {
	(cd "$P/home" && exec setpriv --reuid=$uid --regid=$uid --clear-groups \
		env -i PATH=$userpath HOME="$P/home" LANG=C.UTF-8 "$@")
}

# inns SETUP COMMAND...: COMMAND in a mount and PID namespace of its own
# with its own proc, after the shell commands SETUP; whatever it started
# ends with it.  innet, when set, is more namespaces for unshare.
inns() {
	local setup=$1
	shift
	unshare --mount --pid --fork --kill-child --mount-proc --propagation private ${innet:-} \
		sh -c "$setup"' && exec "$@"' sh "$@"
}

# the cgroup2 hierarchy alone on /sys/fs/cgroup, as the runtimes want it
# on a machine with hybrid cgroups
cgroup2='mount -t cgroup2 cgroup2 /sys/fs/cgroup'
# a cgroup of the test's own, removed with whatever a runtime left in it,
# in the cgroup2 hierarchy and, on a machine that has one, in systemd's
# named hierarchy, where systemd-nspawn mirrors it
uncgroup() {
	inns 'mount -t tmpfs tmpfs /sys/fs/cgroup && mkdir /sys/fs/cgroup/2 /sys/fs/cgroup/1 &&
		mount -t cgroup2 cgroup2 /sys/fs/cgroup/2 &&
		{ ! grep -q :name=systemd: /proc/self/cgroup || mount -t cgroup -o none,name=systemd cgroup /sys/fs/cgroup/1; }' \
		sh -c 'for d; do [ ! -d "$d" ] || find "$d" -depth -type d -exec rmdir {} + || exit; done' \
		sh "/sys/fs/cgroup/2/$cg" "/sys/fs/cgroup/1/$cg"
}

# procs: prints how many proc file systems are mounted on /proc
procs='/bin/busybox awk '\''$5 == "/proc" && / - proc / { n++ } END { print n + 0 }'\'' /proc/self/mountinfo'

# table: rows NAME|STATUS|STDERR|OWNER|COMMAND, each COMMAND run on a
# fresh tree owned by OWNER, its status and standard error as given
table() {
	local name want werr owner cmd
	while IFS='|' read -r name want werr owner cmd; do
		werr=${werr:+$werr$'\n'}
		tree "$owner"
		run "$name" "$want" "$werr" $cmd
	done
}

# can PLACE OWNER COMMAND...: whether the place's runner runs at all here:
# COMMAND, with busybox's true as its process on a fresh tree owned by
# OWNER, must succeed; otherwise the place is skipped with what the runner
# said.  A place that runs here but not the programs fails.
can() {
	local place=$1
	tree "$2" busybox
	shift 2
	"$@" >"$W/out" 2>"$W/err" && return 0
	skip "$place" "status $?: $(cat "$W/err" "$W/out" | head -n 3 | tr '\n' ' ')"
	return 1
}

# -- unshare, as a normal user.  chroot is in /usr/sbin, off the user's PATH.
unshare_user() {
	asuser unshare "$@"
}
un='unshare_user --user --map-root-user --mount --pid --fork --propagation private'
if can "unshare as a normal user" $uid $un /usr/sbin/chroot "$T" /bin/busybox true; then
table <<EOF
unshare: chroot by name is not on a user's PATH|127|unshare: failed to execute chroot: No such file or directory|$uid|$un chroot $T /pidmount
unshare: pidmount, user, mount and PID namespaces|0||$uid|$un /usr/sbin/chroot $T /pidmount
unshare: fdlink on the user's own tree|0||$uid|$un /usr/sbin/chroot $T /fdlink
unshare: fdlink on a tree root owns|1|/fdlink: symlink: Permission denied|0|$un /usr/sbin/chroot $T /fdlink
unshare: pidmount without a PID namespace of its own|1|/pidmount: mount: Operation not permitted|$uid|unshare_user --user --map-root-user --mount --propagation private /usr/sbin/chroot $T /pidmount
unshare: without a user namespace, no namespace at all|1|unshare: unshare failed: Operation not permitted|$uid|unshare_user --mount --pid --fork --propagation private /usr/sbin/chroot $T /pidmount
EOF
tree $uid busybox
same "unshare: pidmount mounts proc on the tree's /proc" \
	"$($un /usr/sbin/chroot "$T" /bin/busybox sh -c "/pidmount && $procs" 2>&1)" 1
tree $uid
asuser unshare --user --map-root-user --mount --pid --fork --propagation private /usr/sbin/chroot "$T" /fdlink
same "unshare: the link on the user's tree" "$(readlink "$T/fd")" /proc/self/fd
run "unshare: a second fdlink finds it" 1 $'/fdlink: symlink: File exists\n' \
	asuser unshare --user --map-root-user --mount --pid --fork --propagation private /usr/sbin/chroot "$T" /fdlink
fi

# -- bubblewrap
if ! command -v bwrap >/dev/null; then
	skip "bubblewrap" "no bwrap"
else
	bw_user() { asuser bwrap "$@"; }
	if can "bwrap as root" 0 bwrap --bind "$T" / /bin/busybox true; then
		table <<-EOF
		bwrap as root: pidmount|0||0|bwrap --bind $T / /pidmount
		bwrap as root: fdlink|0||0|bwrap --bind $T / /fdlink
		bwrap as root, --ro-bind: fdlink|1|/fdlink: symlink: Read-only file system|0|bwrap --ro-bind $T / /fdlink
		EOF
		tree 0 busybox
		same "bwrap as root: pidmount mounts proc on the empty /proc" \
			"$(bwrap --bind "$T" / /bin/busybox sh -c "/pidmount && $procs" 2>&1)" 1
	fi
	if can "bwrap as a user" $uid bw_user --bind "$T" / /bin/busybox true; then
	table <<-EOF
	bwrap as a user: pidmount, by default|1|/pidmount: mount: Operation not permitted|$uid|bw_user --bind $T / /pidmount
	bwrap as a user: pidmount with CAP_SYS_ADMIN, no proc anywhere|1|/pidmount: mount: Operation not permitted|$uid|bw_user --unshare-pid --cap-add CAP_SYS_ADMIN --bind $T / /pidmount
	bwrap as a user: pidmount with CAP_SYS_ADMIN and --proc elsewhere|0||$uid|bw_user --unshare-pid --cap-add CAP_SYS_ADMIN --bind $T / --proc /tmp /pidmount
	bwrap as a user: pidmount with CAP_SYS_ADMIN and /proc bound read-only elsewhere|0||$uid|bw_user --unshare-pid --cap-add CAP_SYS_ADMIN --bind $T / --ro-bind /proc /tmp /pidmount
	bwrap as a user: pidmount with --proc elsewhere, no CAP_SYS_ADMIN|1|/pidmount: mount: Operation not permitted|$uid|bw_user --unshare-pid --bind $T / --proc /tmp /pidmount
	bwrap as a user: fdlink on the user's own tree|0||$uid|bw_user --bind $T / /fdlink
	bwrap as a user, --ro-bind: fdlink|1|/fdlink: symlink: Read-only file system|$uid|bw_user --ro-bind $T / /fdlink
	EOF
	tree $uid busybox
	same "bwrap as a user: pidmount with --proc elsewhere mounts proc on /proc" \
		"$(asuser bwrap --unshare-pid --cap-add CAP_SYS_ADMIN --bind "$T" / --proc /tmp /bin/busybox sh -c "/pidmount && $procs" 2>&1)" 1
	tree $uid
	asuser bwrap --bind "$T" / /fdlink
	same "bwrap as a user: the link on the tree" "$(readlink "$T/fd")" /proc/self/fd
	fi
fi

# -- systemd-nspawn, root only.  No system bus here, hence --register=no
# and --keep-unit; its files in /run and its cgroups stay in a tmpfs and
# in a cgroup of the test's own.  It is not the namespace's first process:
# as that, systemd 257's nspawn writes its messages to the kernel's log.
# SETUP, more shell commands before it, binds an empty machine id over the
# machine's own.
nspawn() {
	inns "$cgroup2 && mount -t tmpfs tmpfs /run && mkdir -p /sys/fs/cgroup/$cg && echo \$\$ >/sys/fs/cgroup/$cg/cgroup.procs${setup:+ && $setup}" \
		sh -c '"$@"; exit $?' sh systemd-nspawn "$@"
	local st=$?
	uncgroup
	return $st
}
# the bare lines of the programs, on standard error: -q --pipe
nsp='nspawn -q --pipe --register=no --keep-unit -D'
nspawn_os() { mkdir -p "$T/usr" && $nsp "$@"; }
nomachineid() { local setup="touch $P/machine-id && mount --bind $P/machine-id /etc/machine-id"; nspawn_os "$@"; }
if ! command -v systemd-nspawn >/dev/null; then
	skip "systemd-nspawn" "no systemd-nspawn"
elif can systemd-nspawn 0 nspawn_os "$T" /bin/busybox true; then
	# Debian 12's is 252, 13's 257: the words of some messages changed
	nspv=$(systemd-nspawn --version | awk 'NR == 1 { print $2 + 0 }')
	bus="Failed to open bus: No such file or directory"
	[ "$nspv" -le 252 ] && bus="Failed to open system bus: No such file or directory"
	table <<-EOF
	nspawn: a tree without /usr|1|Directory $T doesn't look like it has an OS tree (/usr/ directory is missing). Refusing.|0|$nsp $T /pidmount
	nspawn: an empty /etc/machine-id|1|Failed to retrieve machine ID: No medium found|0|nomachineid $T /pidmount
	EOF
	tree 0 busybox
	mkdir "$T/usr"
	# with no system bus (none in the namespace's /run), each flag alone is
	# not enough; without either, "Parent died too early" may follow
	for flags in "" --register=no --keep-unit; do
		nspawn -q $flags -D "$T" /pidmount >"$W/out" 2>"$W/err"
		same "nspawn -q ${flags:-without --register=no --keep-unit}: where there is no system bus" \
			"$? $(head -n 1 "$W/err")" "1 $bus"
	done
	# without -q --pipe, the program's line comes through the container's
	# terminal on nspawn's standard output, nspawn's own lines on its
	# error; at times nspawn adds an empty line to the output
	nspawn --register=no --keep-unit -D "$T" /pidmount -m /missing >"$W/out" 2>"$W/err"
	st=$?
	sed -i '/^$/d' "$W/out"
	same "nspawn without -q --pipe: the program's line on standard output, nspawn's last" \
		"$st $(bytes "$W/out")| $(grep -c 'Spawning container tree on ' "$W/err") $(tail -n 1 "$W/err")" \
		"1 $(printf '/pidmount: mount: No such file or directory\r\n' >"$W/want" && bytes "$W/want")| 1 Container tree failed with error code 1."
	st=0
	out=$($nsp "$T" /bin/busybox sh -c "/pidmount && $procs" 2>"$W/err") || st=$?
	same "nspawn: pidmount stacks a second proc on nspawn's own" "$st $out $(cat "$W/err")" "0 2 "
	tree 0
	run "nspawn: fdlink on the writable tree" 0 "" nspawn_os "$T" /fdlink
	same "nspawn: the link on the tree" "$(readlink "$T/fd")" /proc/self/fd
	rm "$T/fd"
	run "nspawn --read-only: fdlink" 1 $'/fdlink: symlink: Read-only file system\n' $nsp "$T" --read-only /fdlink
	# a user: Debian 13's nspawn tries a user namespace, and says why not:
	# on hybrid cgroups (as this machine's, maybe) and on cgroup2 alone
	user=$'Need to be root.\n'
	hybrid=$user
	if [ "$nspv" -gt 252 ]; then
		user=$'Automatically implying --private-network, since mounting /sys/ in an unprivileged user namespaces requires network namespacing.\n'
		hybrid="${user}Unprivileged operation only supported in unified cgroupv2 mode."$'\n'
		user="${user}Invoking container from plain directory tree is currently not supported if called without privileges."$'\n'
	fi
	run "nspawn as a user, cgroup2 alone" 1 "$user" \
		inns "$cgroup2" setpriv --reuid=$uid --regid=$uid --clear-groups sh -c 'cd "$0" && exec env -i PATH=$1 systemd-nspawn -q --pipe --register=no --keep-unit -D "$2" /pidmount' "$P/home" "$userpath" "$T"
	if [ "$(stat -fc %T /sys/fs/cgroup)" != cgroup2fs ]; then
		run "nspawn as a user, this machine's hybrid cgroups" 1 "$hybrid" asuser systemd-nspawn -q --pipe --register=no --keep-unit -D "$T" /pidmount
	fi
fi

# -- podman, from --rootfs: no registry is needed.  Its storage, state and
# files stay in the scratch directory.  No pids limit: a cgroup2 hierarchy
# beside version 1 controllers has no pids.max for runc to write.
podman_rootful() {
	local rt=$1 cgroups=--cgroups=disabled
	shift
	[ "$rt" = runc ] && cgroups=--cgroup-parent=/$cg
	inns "$cgroup2 && mount -t tmpfs tmpfs /run${innet:+ && mount -t tmpfs tmpfs /var/lib}" \
		podman --root "$P/podman/storage" --runroot "$P/podman/run" --tmpdir "$P/podman/tmp" \
		--cgroup-manager cgroupfs --events-backend file --runtime "$rt" \
		run --rm $podnet --log-driver passthrough $cgroups --pids-limit 0 "$@"
	local st=$?
	uncgroup
	return $st
}
# rootless: the user with subordinate ids, in copies of the files bound
# over the machine's own where only this run sees them
podman_rootless() {
	local rt=$1 cgroups=--cgroups=disabled
	shift
	[ "$rt" = runc ] && cgroups=
	rm -rf -- "$P/xdg"
	mkdir -m 700 "$P/xdg"
	chown $uid:$uid "$P/xdg"
	inns "mount --make-rshared / && $cgroup2 &&
		for f in passwd group subuid subgid; do mount --bind $P/etc/\$f /etc/\$f || exit; done &&
		cd $P/home" \
		setpriv --reuid=$uid --regid=$uid --init-groups \
		env -i PATH=$userpath HOME="$P/home" USER=kernfs XDG_RUNTIME_DIR="$P/xdg" LANG=C.UTF-8 \
		podman --cgroup-manager cgroupfs --events-backend file --storage-driver vfs --runtime "$rt" \
		run --rm $podnet --log-driver passthrough $cgroups "$@"
}
podnet='--network none'
# defaultnet COMMAND...: COMMAND with podman's own network, made in a
# network namespace of the test's own, its state in a tmpfs on /var/lib
defaultnet() { local podnet= innet=--net; "$@"; }
if ! command -v podman >/dev/null; then
	skip "podman" "no podman"
else
	mkdir -p "$P/etc"
	for f in passwd group subuid subgid; do cp "/etc/$f" "$P/etc/$f"; done
	echo "kernfs:x:$uid:$uid::$P/home:/bin/sh" >>"$P/etc/passwd"
	echo "kernfs:x:$uid:" >>"$P/etc/group"
	echo "kernfs:100000:65536" >>"$P/etc/subuid"
	echo "kernfs:100000:65536" >>"$P/etc/subgid"
	for mode in rootful rootless; do
		owner=0
		[ $mode = rootless ] && owner=$uid
		for rt in crun runc; do
			p="podman $mode $rt"
			if ! command -v $rt >/dev/null; then
				skip "$p" "no $rt"
				continue
			fi
			[ $mode = rootless ] && ! command -v newuidmap >/dev/null && { skip "$p" "no newuidmap"; continue; }
			can "$p" $owner podman_$mode $rt --rootfs "$T" /bin/busybox true || continue
			st=0
			out=$(podman_$mode $rt --cap-add SYS_ADMIN --rootfs "$T" /bin/busybox sh -c "/pidmount && $procs" 2>"$W/err") || st=$?
			same "$p: with SYS_ADMIN, pidmount stacks a proc on podman's own" "$st $out $(cat "$W/err")" "0 2 "
			table <<-EOF
			$p: pidmount, by default|1|/pidmount: mount: Operation not permitted|$owner|podman_$mode $rt --rootfs $T /pidmount
			$p: fdlink on the writable root|0||$owner|podman_$mode $rt --rootfs $T /fdlink
			$p --read-only: fdlink|1|/fdlink: symlink: Read-only file system|$owner|podman_$mode $rt --read-only --rootfs $T /fdlink
			EOF
			[ $mode = rootless ] && table <<-EOF
			$p: a root that root owns: podman writes into it first|126|Error: create /etc: permission denied|0|podman_$mode $rt --rootfs $T /fdlink
			EOF
			# podman's own network needs a program that comes with a
			# recommended package, which a default install (without
			# recommends, as make deps) lacks: the row names it.  Debian 12's
			# podman is 4, whose rootful network (CNI) it depends on; 13's is 5.
			case $mode,$(podman --version | awk '{ print int($3) }') in
			rootful,4) net= ;;
			rootful,*) net=nft netmsg='Error: netavark: nftables error: unable to execute nft: No such file or directory (os error 2)' ;;
			rootless,4) net=slirp4netns ;;
			rootless,*) net=pasta ;;
			esac
			[ $mode = rootless ] &&
				netmsg="Error: could not find $net, the network namespace can't be configured: exec: \"$net\": executable file not found in \$PATH"
			if [ -n "$net" ] && ! PATH=$userpath:/usr/sbin:/sbin command -v $net >/dev/null; then
				table <<-EOF
				$p: its own network, without $net|127|$netmsg|$owner|defaultnet podman_$mode $rt --rootfs $T /fdlink
				EOF
			else
				table <<-EOF
				$p: its own network|0||$owner|defaultnet podman_$mode $rt --rootfs $T /fdlink
				EOF
			fi
			tree $owner
			podman_$mode $rt --rootfs "$T" /fdlink
			same "$p: the link on the root" "$(readlink "$T/fd")" /proc/self/fd
		done
	done
fi

# -- runc and crun on their own (test/container.sh has more of crun): the
# runtime's default configuration, and that configuration less its /proc,
# where runc itself stops before the process starts and crun leaves /proc
# empty for pidmount.  runc's log is JSON here: the message is .msg.
# ocirun EDIT ARG...: ARG... as the process, the configuration edited by
# the jq filter in the variable EDIT, run by the runtime rt
ocirun() {
	local edit=$1
	shift
	printf '%s\n' "$@" | jq -R . | jq -s . >"$W/args" &&
		jq --argjson args "$(cat "$W/args")" ".process.terminal = false | .root.path = \"$T\"
			| .linux.cgroupsPath = \"/$cg/c\" | ${!edit} | .process.args = \$args" "$R/config.json" >"$W/config.json" &&
		mkdir -p "$R/bundle" && mv "$W/config.json" "$R/bundle/config.json" &&
		inns "$cgroup2" $rt --root "$R/state" $rtflags run --bundle "$R/bundle" "kernfs-$$" </dev/null
	local st=$?
	uncgroup
	return $st
}
none=.
admin='.process.capabilities |= (.bounding += ["CAP_SYS_ADMIN"] | .effective += ["CAP_SYS_ADMIN"] | .permitted += ["CAP_SYS_ADMIN"])'
writable='.root.readonly = false'
noproc='.mounts |= map(select(.destination != "/proc"))
	| .linux.maskedPaths |= map(select(startswith("/proc/") | not))
	| .linux.readonlyPaths |= map(select(startswith("/proc/") | not))'
adminnoproc="$admin | $noproc"
for rt in runc crun; do
	if ! command -v $rt >/dev/null; then
		skip "$rt" "no $rt"
		continue
	fi
	R=$P/$rt
	mkdir -p "$R"
	(cd "$R" && $rt spec) || fail "$rt's default configuration"
	# crun makes no cgroup: Debian 12's would want to raise its locked
	# memory limit for a device filter, which a machine's bounding set may
	# not allow; the programs' words are the same without
	rtflags=--cgroup-manager=disabled
	[ $rt = runc ] && rtflags='--log-format json'
	can $rt 0 ocirun none /bin/busybox true || continue
	tree 0
	if [ $rt = runc ]; then
		# as a user sees it: runc's own words in its log format, on
		# standard error, where a warning may come first
		rtflags= ocirun noproc /pidmount >"$W/out" 2>"$W/log"
		same "runc: without /proc, its refusal in its log format" \
			"$? $(sed '$d' "$W/log" | grep -vc '^time="[^"]*" level=warning msg=')|$(tail -n 1 "$W/log" | sed 's/^time="[^"]*" /time="..." /')" \
			'1 0|time="..." level=error msg="runc run failed: unable to start container process: error closing exec fds: open /proc/self/fd: no such file or directory"'
		ocirun noproc /pidmount >"$W/out" 2>"$W/log"
		st=$?
		msg=$(jq -r 'select(.level == "error") | .msg' "$W/log" 2>/dev/null)
		same "runc: without /proc, it starts no process" "$st $msg" \
			"1 runc run failed: unable to start container process: error closing exec fds: open /proc/self/fd: no such file or directory"
	fi
	table <<-EOF
	$rt: pidmount, by default|1|/pidmount: mount: Operation not permitted|0|ocirun none /pidmount
	$rt: fdlink on the read-only root, by default|1|/fdlink: symlink: Read-only file system|0|ocirun none /fdlink
	$rt: fdlink on a writable root|0||0|ocirun writable /fdlink
	EOF
	tree 0 busybox
	same "$rt: with CAP_SYS_ADMIN, pidmount stacks a proc on the runtime's own" \
		"$(ocirun admin /bin/busybox sh -c "/pidmount && $procs" 2>&1)" 2
	if [ $rt = crun ]; then
		same "crun: with CAP_SYS_ADMIN and without its /proc, pidmount mounts the one proc" \
			"$(ocirun adminnoproc /bin/busybox sh -c "/pidmount && $procs" 2>&1)" 1
	fi
done

# -- a busybox initramfs under QEMU: busybox and the programs in /bin, an
# empty /proc, and /init a shell script.  A second image makes the two
# mistakes: the programs in /usr/local/bin, off the shell's built-in PATH,
# and no /proc.
initramfs() {
	local d=$P/image
	rm -rf -- "$d" "$P/initramfs"
	mkdir -p "$d/bin" "$d/dev" "$d/usr/local/bin"
	cp /bin/busybox "$d/bin/"
	ln -s busybox "$d/bin/sh"
	mknod -m 600 "$d/dev/console" c 5 1 || return
	cp "$B/pidmount" "$B/fdlink" "$d/$1/"
	[ "$2" = proc ] && mkdir "$d/proc"
	cat >"$d/init"
	chmod 755 "$d/init"
	(cd "$d" && find . | LC_ALL=C sort | busybox cpio -o -H newc 2>/dev/null) >"$P/initramfs"
}
# boot: the image under QEMU; its lines that begin "kernfs: ", and any
# that a program or the shell wrote unasked
boot() {
	timeout -k 5 "$limit" $qemu -m "$mem" -nic none -display none -monitor none -serial stdio \
		-no-reboot -kernel "$kernel" -initrd "$P/initramfs" \
		-append "console=$console panic=-1 quiet${args:+ $args}" </dev/null >"$W/console" 2>&1
	local st=$?
	tr -d '\r' <"$W/console" | sed -n -e 's/^kernfs: //p' -e t -e '/^\(pidmount\|fdlink\|\/init\):/p'
	[ $st -eq 0 ] || echo "qemu: status $st"
}
read -r mem dtb console args qemu <<-END
	$(sh "$top/tools/archtab" mem,dtb,console,args,qemu "$debarch")
	END
[ "$args" = - ] && args=
args=$(echo "$args" | tr , ' ')
kernel=
if ! command -v "${qemu%% *}" >/dev/null; then
	skip "busybox initramfs" "no ${qemu%% *}"
elif ! command -v busybox >/dev/null || ! busybox cpio --help >/dev/null 2>&1; then
	skip "busybox initramfs" "no busybox with cpio"
# the boot test's kernel fixture; one that cannot be fetched fails, as there
elif ! kernel=$(sh "$top/boot/kernel" "$debarch" 2>"$W/log"); then
	fail "busybox initramfs: the kernel" "$(tail -n 1 "$W/log")"
	kernel=
elif [ "$dtb" != - ]; then
	qemu="$qemu -dtb $kernel.dtb"
fi
if [ -n "$kernel" ]; then
	initramfs bin proc <<-'EOF'
	#!/bin/sh
	pidmount
	fdlink
	echo "kernfs: $(busybox awk '$2 == "/proc" { print $1, $3 }' /proc/mounts)"
	echo "kernfs: /fd $(busybox readlink /fd) $(busybox readlink /fd/0)"
	fdlink 2>&1 | busybox sed 's/^/kernfs: /'
	busybox poweroff -f
	EOF
	same "busybox initramfs: /init mounts proc on /proc and links /fd, a second fdlink refused" "$(boot)" \
		"proc proc
/fd /proc/self/fd /dev/console
fdlink: symlink: File exists"
	initramfs usr/local/bin noproc <<-'EOF'
	#!/bin/sh
	pidmount 2>&1 | busybox sed 's/^/kernfs: /'
	PATH=/usr/local/bin pidmount 2>&1 | busybox sed 's/^/kernfs: /'
	echo "kernfs: PATH $PATH"
	busybox poweroff -f
	EOF
	same "busybox initramfs: off the built-in PATH, and without /proc" "$(boot)" \
		"/init: line 2: pidmount: not found
pidmount: mount: No such file or directory
PATH /sbin:/usr/sbin:/bin:/usr/bin"
fi
closing

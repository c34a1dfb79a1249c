#!/bin/bash
# SPDX-License-Identifier: MIT
# container.sh BUILD: each program as the process of an OCI container run by
# crun, from a bundle in BUILD/container whose root file system holds the
# two programs and an empty /proc, and nothing else.  The configuration is
# crun's default, less the runtime's own proc on /proc, which is pidmount's job
# here; the cases add CAP_SYS_ADMIN or make the root writable.
set -u
# the tools whose words are compared or parsed speak C, whatever the caller's locale
export LC_ALL=C
B=$(cd "${1:?usage: container.sh build-directory}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

C=$B/container
W=$C/scratch

placeable containers "to run crun" crun jq unshare

rm -rf -- "$C"
mkdir -p "$C/bundle/rootfs/proc" "$W"
trap 'rm -rf -- "$C"' EXIT
cp "$B/pidmount" "$B/fdlink" "$C/bundle/rootfs/"
(cd "$C/bundle" && crun spec && mv config.json ../default.json) || { fail "crun's default configuration"; closing; exit 1; }

# the runtime's proc and the paths it hides or protects in it go
base='.process.terminal = false
	| .mounts |= map(select(.destination != "/proc"))
	| .linux.maskedPaths |= map(select(startswith("/proc/") | not))
	| .linux.readonlyPaths |= map(select(startswith("/proc/") | not))'
admin='.process.capabilities |= (.bounding += ["CAP_SYS_ADMIN"]
	| .effective += ["CAP_SYS_ADMIN"] | .permitted += ["CAP_SYS_ADMIN"])'
writable='.root.readonly = false'
none=.

# The state stays in the build directory, and no cgroup is made: nothing
# of a run is left on the host.
crun=(crun --root="$C/state" --cgroup-manager=disabled)
n=0
# container EDIT ARG...: ARG..., none with a blank, as the process of a new
# container, with the base configuration changed by the jq filter EDIT
container() {
	local edit=$1
	shift
	n=$((n + 1))
	jq --arg args "$*" "$base | $edit | .process.args = (\$args | split(\" \"))" "$C/default.json" \
		>"$C/bundle/config.json" || return 125
	"${crun[@]}" run --bundle "$C/bundle" "kernfs-$$-$n" </dev/null
}

# A machine whose cgroups crun refuses (hybrid ones, for one) still runs the
# containers when crun is shown a cgroup2 hierarchy in a private mount
# namespace; otherwise crun's own message is the reason to skip.
usage="usage: /pidmount [-m mountpoint]"
container . /pidmount -x >"$W/out" 2>"$W/err"
if [ "$(cat "$W/err")" != "$usage" ] && grep -qi cgroup "$W/err"; then
	echo "container: crun refuses this machine's cgroups ($(head -n 1 "$W/err")): it runs with a cgroup2 hierarchy of its own in a private mount namespace"
	crun=(unshare --mount --propagation private sh -c 'mount -t cgroup2 cgroup2 /sys/fs/cgroup && exec "$@"' sh "${crun[@]}")
	container . /pidmount -x >"$W/out" 2>"$W/err"
fi
if [ "$(cat "$W/err")" != "$usage" ]; then
	skip "containers" "crun cannot run a container here: $(cat "$W/err")"
	closing
	exit
fi

# NAME STATUS STDERR EDIT ARG...
while IFS='|' read -r name want werr edit args; do
	werr=${werr:+$werr$'\n'}
	run "$name" "$want" "$werr" container "${!edit}" $args
done <<'EOF'
by default, pidmount may not mount|1|/pidmount: mount: Operation not permitted|none|/pidmount
by default, fdlink may not link on the read-only root|1|/fdlink: symlink: Read-only file system|none|/fdlink
with CAP_SYS_ADMIN, pidmount mounts the container's proc|0||admin|/pidmount
with CAP_SYS_ADMIN, the kernel looks for the mount point|1|/pidmount: mount: No such file or directory|admin|/pidmount -m /missing
with CAP_SYS_ADMIN, a relative mount point is taken from /|0||admin|/pidmount -m proc
with a writable root, fdlink makes /fd|0||writable|/fdlink
EOF

# What pidmount mounted, seen after the container's process has ended: the
# container joins a mount namespace that a process of the test's own holds
# open.  The line on the fifo comes from inside that namespace, so it is
# never this one, and the check below makes sure of that.
mkfifo "$W/ready"
unshare --mount --propagation private sh -c 'echo >"$0"; exec sleep 600' "$W/ready" &
holder=$!
trap 'kill $holder; rm -rf -- "$C"' EXIT
exec 3<>"$W/ready"
read -t 30 -r _ <&3
exec 3<&-
ns=$(readlink "/proc/$holder/ns/mnt")
if [ -z "$ns" ] || [ "$ns" = "$(readlink /proc/self/ns/mnt)" ]; then
	fail "a mount namespace apart for the container to join" "'$ns'"
else
	hold=".linux.namespaces |= map(if .type == \"mount\" then .path = \"/proc/$holder/ns/mnt\" else . end)"
	run "with CAP_SYS_ADMIN, pidmount in a mount namespace held open" 0 "" container "$admin | $hold" /pidmount
	same "what is mounted on the container's /proc: proc, read-write" \
		"$(awk '$5 == "/proc" { o = $6; sub(/.* - /, ""); split(o, f, ","); print $1, f[1] }' "/proc/$holder/mountinfo")" \
		"proc rw"
fi

same "the link on the container's root" "$(readlink "$C/bundle/rootfs/fd")" /proc/self/fd
run "with a writable root, a second fdlink finds /fd there" 1 $'/fdlink: symlink: File exists\n' \
	container "$writable" /fdlink
same "the first link is left as it was" "$(readlink "$C/bundle/rootfs/fd")" /proc/self/fd
run "with a writable root, fdlink -m /proc/fd on the empty /proc" 0 "" container "$writable" /fdlink -m /proc/fd
same "the link in the empty /proc" "$(readlink "$C/bundle/rootfs/proc/fd")" /proc/self/fd
same "on the container's root: the programs, the links and crun's mount points" \
	"$(cd "$C/bundle/rootfs" && find . | sort | tr '\n' ' ')" ". ./dev ./fd ./fdlink ./pidmount ./proc ./proc/fd ./sys "
closing

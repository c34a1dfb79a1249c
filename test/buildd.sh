#!/bin/sh
# SPDX-License-Identifier: MIT
# buildd.sh BUILD: as root, runs the command-line and error tables as a
# build daemon would: uid 65534, chrooted (a chrooted process can make no
# user namespace, so no sandbox), with Debian's default PATH, over a copy of
# the tree and BUILD that uid can read.  The chroot is the machine's own
# root, bound in a mount namespace of this script's, which ends with it.
# Each table must have run and passed; the sandboxed layers say NOT RUN.
set -u
B=$(cd "${1:?usage: buildd.sh build-directory}" && pwd) || exit 1
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/test/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
	notrun "the tables as a build daemon" "not root"
	closing
	exit
fi
W=$(mktemp -d /tmp/kernfs-buildd.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
chmod 755 "$W"
copytree "$top" "$W/tree"
mkdir "$W/tree/build"
cp "$B/pidmount" "$B/fdlink" "$B/probe" "$B/localeprobe" "$B/answer" "$W/tree/build/"
[ -e "$B/emurun" ] && cp "$B/emurun" "$W/tree/build/"
chown -R 65534:65534 "$W/tree"
mkdir "$W/root"
unshare -m --propagation private sh -c 'mount --rbind / "$1" && exec chroot "$1" setpriv --reuid=65534 --regid=65534 --clear-groups \
	env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games HOME=/nonexistent \
	sh -c "cd \"\$0\" && sh test/run \"bash test/e2e.sh build\" \"bash test/fault.sh build\"" "$2"' \
	sh "$W/root" "$W/tree" >"$W/out" 2>&1
st=$?
sed 's/^/\t/' "$W/out"
same "the tables pass as a build daemon" "$st $(tail -n 1 "$W/out" | sed 's/[0-9]* passed/N passed/')" "0 total: N passed, 0 failed, 2 skipped"
same "user namespaces cannot be made there, as on a build daemon" \
	"$(grep -c '^NOT RUN (.*) the real .*: no throwaway root here' "$W/out")" 2
same "every table ran" "$(grep -c '^NOT RUN (.*) the \(command-line\|error\) table' "$W/out")" 0
closing

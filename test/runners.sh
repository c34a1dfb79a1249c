#!/bin/sh
# SPDX-License-Identifier: MIT
# runners.sh BUILD: as root, runs the command-line and error tables, with
# the sandboxed layers, and the launcher's escape table, as three other
# runners would, over a copy of the tree and BUILD that uid 65534 can read,
# with Debian's default PATH:
# - a normal user (uid 65534): where user namespaces can be made, as here,
#   every layer runs, and the documents' examples too, those meant for a
#   user without privilege run as that user itself;
# - a build daemon: uid 65534 chrooted, so that no user namespace can be
#   made and no sandbox either; the chroot is the machine's own root, bound
#   in a mount namespace of this script's, which ends with it.  Each table
#   must run and pass; the sandboxed layers say NOT RUN;
# - root in that chroot, whose / is a mount point, as a packager's chroot
#   often is: the sandbox can be made, a user namespace cannot, so what
#   needs one is skipped with the reason, and nothing fails.
set -u
# the tools whose words are compared or parsed speak C, whatever the caller's locale
export LC_ALL=C
B=$(cd "${1:?usage: runners.sh build-directory}" && pwd) || exit 1
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/test/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
	notrun "the tables as other runners" "not root"
	closing
	exit
fi
W=$(mktemp -d /tmp/kernfs-runners.XXXXXX) || exit 1
trap 'rm -rf -- "$W"' EXIT
chmod 755 "$W"
copytree "$top" "$W/tree"
mkdir "$W/tree/build"
cp "$B/pidmount" "$B/fdlink" "$B/probe" "$B/localeprobe" "$B/answer" "$W/tree/build/"
[ -e "$B/emurun" ] && cp "$B/emurun" "$W/tree/build/"
[ -e "$B/escape" ] && cp -r "$B/escape" "$B/mutant" "$W/tree/build/"
chown -R 65534:65534 "$W/tree"
path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
suites='sh test/run "bash test/e2e.sh build" "bash test/fault.sh build" "bash test/escape.sh build"'
setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=$path HOME=/nonexistent \
	sh -c "cd \"\$0\" && $suites \"bash test/docs.sh build\"" "$W/tree" >"$W/out" 2>&1
st=$?
sed 's/^/\t/' "$W/out"
same "the tables and the documents pass as a normal user" "$st $(tail -n 1 "$W/out" | sed -E 's/[0-9]+ (passed|skipped)/N \1/g')" "0 total: N passed, 0 failed, N skipped"
same "every layer ran for a normal user" "$(grep '^NOT RUN' "$W/out")" ""

mkdir "$W/root"
unshare -m --propagation private sh -c 'mount --rbind / "$1" && exec chroot "$1" setpriv --reuid=65534 --regid=65534 --clear-groups \
	env -i PATH="$3" HOME=/nonexistent sh -c "cd \"\$0\" && $4" "$2"' \
	sh "$W/root" "$W/tree" "$path" "$suites" >"$W/out" 2>&1
st=$?
sed 's/^/\t/' "$W/out"
same "the tables pass as a build daemon" "$st $(tail -n 1 "$W/out" | sed -E 's/[0-9]+ (passed|skipped)/N \1/g')" "0 total: N passed, 0 failed, N skipped"
same "user namespaces cannot be made there, as on a build daemon" \
	"$(grep -c '^NOT RUN (.*) the real .*: no throwaway root here' "$W/out")" 2
same "every table ran" "$(grep -c '^NOT RUN (.*) the \(command-line\|error\) table' "$W/out")" 0

unshare -m --propagation private sh -c 'mount --rbind / "$1" && exec chroot "$1" \
	env -i PATH="$3" HOME=/root sh -c "cd \"\$0\" && $4" "$2"' \
	sh "$W/root" "$W/tree" "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
	"$suites \"bash test/docs.sh build\"" >"$W/out" 2>&1
st=$?
sed 's/^/\t/' "$W/out"
same "the tables and the documents pass as root in a chroot whose / is a mount point" \
	"$st $(tail -n 1 "$W/out" | sed -E 's/[0-9]+ (passed|skipped)/N \1/g')" "0 total: N passed, 0 failed, N skipped"
same "every layer ran there" "$(grep '^NOT RUN' "$W/out")" ""
if grep -q '^SKIP .*: no user namespace here: ' "$W/out"; then
	pass
else
	fail "what needs a user namespace says there is none" "$(grep '^SKIP' "$W/out")"
fi
closing

#!/bin/bash
# SPDX-License-Identifier: MIT
# handbuild.sh BUILD [RELEASE...]: the hand build of the Debian package that
# contrib/README.md gives, read from the text as it stands and run as
# written, each command by the user it names (root where its comment says
# "as root", otherwise a normal user, uid 1000, with Debian's PATH), in a
# scratch copy of the tree that user owns, on a fresh minimal Debian of each
# release (Debian's code names; by default those mk/releases.tab gives CI) where
# nothing the build needs is installed.  The root is mmdebstrap's minbase
# with apt's lists, kept as BUILD/handbuild-RELEASE.tar with the packages
# apt fetched, so a second run fetches only what changed.  It is entered
# with pivot_root in a private mount and PID namespace, not chrooted, so
# that the package's own make check makes its user namespaces as on a
# machine.  Each dpkg-buildpackage must leave its .deb beside the tree,
# for its architecture, holding both programs.
set -u
export LC_ALL=C
B=$(mkdir -p "${1:?usage: handbuild.sh build-directory [release...]}" && cd "$1" && pwd) || exit 1
shift
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
W=$(mktemp -d /tmp/kernfs-handbuild.XXXXXX) || exit 1
trap 'rm -rf --one-file-system -- "$W"' EXIT
. "$here/lib.sh"
[ $# -gt 0 ] || set -- $(archtab -t "$top/mk/releases.tab" -w 'has(c["ci"], "hand")' codename)

if [ "$(id -u)" -ne 0 ]; then
	skip "the Debian package built by hand" "not root: only root can make and enter the fresh systems"
	closing
	exit
fi

# the commands: the indented blocks of the section on the Debian package
# that come before the paragraph naming make handtest, the hand build
awk '/^## / { sec = /^## The Debian package/; next } sec && /^`make handtest`/ { sec = 0 }
	sec && /^    / { print substr($0, 5) }' \
	"$top/contrib/README.md" >"$W/text"
if ! grep -q dpkg-buildpackage "$W/text"; then
	fail "contrib/README.md gives a hand build with dpkg-buildpackage" "$(cat "$W/text")"
	closing
	exit
fi

native=$(dpkg --print-architecture)

# inside R WHO COMMAND: COMMAND run by sh in the tree, in the fresh system R,
# as WHO (root, or the user), as a user runs it at a terminal
inside() {
	case $2 in
	root) pivoted "$1" root /root /home/builder/kernfs "$3" DEBIAN_FRONTEND=noninteractive ;;
	*) pivoted "$1" 1000 /home/builder /home/builder/kernfs "$3" ;;
	esac
}

for rel; do
	start=$(date +%s)
	R=$W/$rel
	if ! minroot "$rel" "$B/handbuild-$rel.tar" --skip=cleanup/apt/lists; then
		fail "$rel: mmdebstrap --variant=minbase" "$(tail -n 20 "$W/log")"
		continue
	fi
	mkdir -p "$R" "$B/handbuild-$rel.debs" &&
		tar -C "$R" -xf "$B/handbuild-$rel.tar" &&
		find "$B/handbuild-$rel.debs" -name '*.deb' -exec cp -p -t "$R/var/cache/apt/archives/" {} + &&
		cp /etc/resolv.conf "$R/etc/resolv.conf" &&
		chroot "$R" useradd -m -u 1000 -s /bin/sh builder &&
		copytree "$top" "$R/home/builder/kernfs" && chown -R 1000:1000 "$R/home/builder/kernfs" ||
		{ fail "$rel: a fresh system with a copy of the tree"; continue; }
	# a machine in use has apt's lists of late, which a kept root may not
	if ! inside "$R" root "apt-get -q update" >"$W/out" 2>&1; then
		fail "$rel: apt-get update" "$(tail -n 15 "$W/out")"
		continue
	fi
	cmd= asroot= ok=1
	while IFS= read -r line; do
		case $line in *"  #"*"as root"*) asroot=1 ;; esac
		cmd="$cmd ${line%%  #*}"
		cmd=${cmd%"${cmd##*[! ]}"}
		case $cmd in
		*\\) cmd=${cmd%\\}; continue ;;
		*"&&" | *"||" | *"|") continue ;;
		esac
		cmd=$(echo $cmd)
		[ -n "$cmd" ] || continue
		who=builder
		[ -n "$asroot" ] && who=root
		echo "handbuild: $rel: $who: $cmd"
		# apt-get asks before it installs, and the reader says yes
		if [ "$who" = root ]; then
			yes | inside "$R" root "$cmd" >"$W/out" 2>&1
			st=${PIPESTATUS[1]}
		else
			inside "$R" builder "$cmd" </dev/null >"$W/out" 2>&1
			st=$?
		fi
		if [ "$st" -ne 0 ]; then
			fail "$rel: as $who, as written: $cmd" "status $st" "$(tail -n 25 "$W/out")"
			ok=
			break
		fi
		pass
		case " $cmd " in
		*" dpkg-buildpackage "*)
			arch=$native
			case " $cmd " in *" -a "*) arch=${cmd#* -a }; arch=${arch%% *} ;; esac
			set -- "$R"/home/builder/kernfs_*_"$arch".deb
			if [ -f "$1" ] && [ $# -eq 1 ] &&
				[ "$(dpkg-deb -f "$1" Architecture)" = "$arch" ] &&
				[ "$(dpkg-deb -c "$1" | awk '{ print $6 }' | grep -cx './usr/bin/\(pidmount\|fdlink\)')" = 2 ]; then
				pass
			else
				fail "$rel: $cmd leaves a .deb for $arch with both programs" "$(ls "$R/home/builder")" \
					"$([ -f "$1" ] && dpkg-deb -c "$1")"
			fi
			rm -f -- "$R"/home/builder/*.deb ;;
		esac
		cmd= asroot=
	done <"$W/text"
	find "$R/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -np -t "$B/handbuild-$rel.debs/" {} +
	[ -n "$ok" ] && echo "handbuild: $rel took $(($(date +%s) - start)) s"
	rm -rf --one-file-system -- "$R"
done
closing

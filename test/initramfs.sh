#!/bin/bash
# SPDX-License-Identifier: MIT
# initramfs.sh BUILD [SECONDS [SUITE]]: the shipped initramfs-tools hook
# and dracut module, for real.  Builds a Debian root of SUITE (by default
# the first that mk/releases.tab gives CI's make integtest) with a kernel,
# initramfs-tools and dracut in BUILD/integ/SUITE, installs
# the programs and the integration files there with make install and make
# install-initramfs, makes one image with each generator inside that root,
# finds both programs in each image byte for byte, and boots each image
# under QEMU, where the check of test/initramfs runs the programs at the
# top of the generator's init and prints a verdict line on the console.
# Each boot has at most SECONDS (300).
set -u
# the tools whose words are compared or parsed speak C, whatever the caller's locale
export LC_ALL=C
B=$(cd "${1:?usage: initramfs.sh build-directory [seconds [suite]]}" && pwd) || exit 1
limit=${2:-300}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
. "$here/lib.sh"
suite=${3:-$(archtab -t "$top/mk/releases.tab" -w 'has(c["ci"], "integ")' codename | sed 1q)}

I=$B/integ/$suite
R=$I/root
W=$I/scratch

# The init of each generator's image: dracut takes systemd's where the root
# has systemd, as Debian 13's has (its udev needs it).
inits() {
	cat <<-'END'
	initramfs-tools bookworm script
	initramfs-tools trixie script
	dracut bookworm script
	dracut trixie systemd
	END
}

# What each generator prints, each line whole, when it is to take the
# programs in and one of them is missing (@KVER@: the kernel's version):
# its words differ by release.
refusals() {
	cat <<-'END'
	initramfs-tools bookworm E: kernfs: cannot copy /usr/bin/fdlink into the image
	initramfs-tools bookworm E: /usr/share/initramfs-tools/hooks/kernfs failed with return 1.
	initramfs-tools bookworm update-initramfs: failed for /boot/initrd.img-@KVER@ with 1.
	initramfs-tools trixie E: kernfs: cannot copy /usr/bin/fdlink into the image
	initramfs-tools trixie E: /usr/share/initramfs-tools/hooks/kernfs failed with return 1.
	initramfs-tools trixie update-initramfs: failed for /boot/initrd.img-@KVER@ with 1.
	dracut bookworm dracut: dracut module 'kernfs' will not be installed, because /usr/bin/fdlink is missing
	dracut bookworm dracut: dracut module 'kernfs' cannot be found or installed.
	dracut trixie dracut[I]: dracut module 'kernfs' will not be installed, because /usr/bin/fdlink is missing
	dracut trixie dracut[E]: Module 'kernfs' cannot be installed.
	END
}

if [ "$(id -u)" -ne 0 ]; then
	skip "initramfs images" "needs root, to build the root file system and run the generators in it"
	closing
	exit
fi
emulator "$B/pidmount" || exit 1
if [ "$mach" != x86_64 ] || [ "$(uname -m)" != x86_64 ]; then
	skip "initramfs images" "x86_64 binaries on an x86_64 machine only; these are $mach, this is $(uname -m)"
	closing
	exit
fi
for c in mmdebstrap qemu-system-x86_64 unshare; do
	if ! command -v $c >/dev/null; then
		skip "initramfs images" "no $c"
		closing
		exit
	fi
done

# where the root was kept before each release had one of its own
rm -f -- "$B/integ/root.tar" "$B/integ/root.args"
rm -rf -- "$R" "$W"
mkdir -p "$W"
trap 'rm -rf -- "$R" "$W"' EXIT
elapsed() { echo "initramfs $suite: $1 in $(($(date +%s) - $2)) s"; }

# The machine's own apt sources for its Debian release, copied with the
# suite changed (the machine's are left as they are); without any,
# mmdebstrap's default mirror.
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirrors=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
	line="^((Suites:|deb)[^#]*[[:space:]])$host([-[:space:]]|\$)"
	[ -n "$host" ] && [ -f "$f" ] && grep -Eq "$line" "$f" || continue
	m=$W/mirror${#mirrors[@]}.${f##*.}
	if [ "$suite" = "$host" ]; then
		cp -- "$f" "$m"
	else
		sed -E ":a; s/$line/\\1$suite\\3/; ta" "$f" >"$m"
	fi
	mirrors+=("$m")
done

# The root is kept as a tarball between runs; a change to these arguments
# or sources makes a new one.  Installing the kernel makes no image of its own.
args=(--variant=apt "--aptopt=APT::Install-Recommends \"false\""
	--include=linux-image-cloud-amd64,initramfs-tools,dracut-core,mount,zstd "$suite")
key=$(echo "${args[*]}" && cat /dev/null "${mirrors[@]}")
t=$(date +%s)
if [ ! -s "$I/root.tar" ] || [ "$(cat "$I/root.args" 2>/dev/null)" != "$key" ]; then
	rm -f -- "$I/root.tar" "$I/root.args"
	if ! INITRD=No unshare --mount --propagation private mmdebstrap --format=tar "${args[@]}" "$I/root.tar.new" "${mirrors[@]}" >"$W/log" 2>&1; then
		fail "mmdebstrap builds the root" "$(tail -n 20 "$W/log")"
		rm -f -- "$I/root.tar.new"
		closing
		exit 1
	fi
	mv "$I/root.tar.new" "$I/root.tar"
	echo "$key" >"$I/root.args"
	elapsed "the root built with mmdebstrap" $t
fi
mkdir "$R"
tar -C "$R" --numeric-owner -xpf "$I/root.tar" || { fail "the root unpacks"; closing; exit 1; }
set -- "$R"/boot/vmlinuz-*
kver=${1#"$R"/boot/vmlinuz-}
[ -f "$1" ] && pass || { fail "the root holds a kernel"; closing; exit 1; }

# m TARGET: make TARGET into the root, as a package build would
m() {
	make -s -C "$top" O="$B" DIRSMADE="$W/dirsmade" DESTDIR="$R" PREFIX=/usr "$1" >"$W/log" 2>&1 && pass ||
		fail "make $1 DESTDIR=root PREFIX=/usr" "$(cat "$W/log")"
}
m install
m install-initramfs
# beside the shipped hook, another package's, which names it as a prereq and
# would otherwise run first
cp "$here/initramfs/after-kernfs" "$R/usr/share/initramfs-tools/hooks/"
cp "$here/initramfs/check" "$R/etc/initramfs-tools/scripts/init-top/kernfs-check"
cp -r "$here/initramfs/99kernfs-check" "$R/usr/lib/dracut/modules.d/"
cp "$here/initramfs/check" "$R/usr/lib/dracut/modules.d/99kernfs-check/check.sh"
mkdir "$R/kernfs"

# inroot COMMAND...: COMMAND in the root, in mount and PID namespaces of its
# own with a proc file system of its own, so that nothing reaches the host
inroot() {
	unshare --mount --pid --fork --propagation private sh -c '
		r=$1
		shift
		mount -t proc proc "$r/proc" && mount -t tmpfs tmpfs "$r/run" &&
			exec chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"' \
		sh "$R" "$@"
}

# how each generator makes its image, inside the root
gens="initramfs-tools dracut"
make_initramfs_tools() { inroot mkinitramfs -o /kernfs/initramfs-tools.img "$kver"; }
make_dracut() { inroot dracut --no-hostonly --force --add kernfs-check --kver "$kver" /kernfs/dracut.img; }

for g in $gens; do
	t=$(date +%s)
	img=$R/kernfs/$g.img
	if ! "make_${g//-/_}" >"$W/log" 2>&1 || [ ! -s "$img" ]; then
		fail "$g makes an image" "$(tail -n 30 "$W/log")"
		continue
	fi
	pass
	elapsed "$g made a $(($(wc -c <"$img") / 1024)) KiB image" $t

	if ! inroot unmkinitramfs "/kernfs/$g.img" "/kernfs/$g" >"$W/log" 2>&1; then
		fail "$g: the image unpacks" "$(tail -n 30 "$W/log")"
		continue
	fi
	# the image proper, after any early archive of microcode
	d=$R/kernfs/$g
	[ -d "$d/main" ] && d=$d/main
	for p in pidmount fdlink; do
		got=$d/usr/bin/$p
		if [ ! -e "$got" ] && [ ! -L "$got" ]; then
			fail "$g: /usr/bin/$p is in the image" "$(cd "$R/kernfs/$g" && find . -name "$p*")"
		elif [ -f "$got" ] && [ ! -L "$got" ] && cmp -s "$got" "$R/usr/bin/$p"; then
			pass
		else
			fail "$g: /usr/bin/$p in the image is a file, the installed $p byte for byte" "$(ls -l "$got")"
		fi
	done
	kind=script
	[ -L "$d/init" ] && [ "$(basename "$(readlink "$d/init")")" = systemd ] && kind=systemd
	same "$g: the image's init" "$kind" "$(inits | sed -n "s/^$g $suite //p")"

	t=$(date +%s)
	timeout -k 5 "$limit" qemu-system-x86_64 -accel tcg -m 512 -nic none -display none \
		-monitor none -serial stdio -no-reboot -kernel "$R/boot/vmlinuz-$kver" -initrd "$img" \
		-append "console=ttyS0 panic=-1 quiet" </dev/null >"$W/console" 2>&1
	rc=$?
	tr -d '\r' <"$W/console" >"$W/lines"
	line=$(grep -E '^kernfs-check: [0-9]+ passed, [0-9]+ failed$' "$W/lines")
	case $rc,$line in
	0,*" 0 failed")
		echo "$g: $line"
		elapsed "$g: booted, checked and powered off" $t
		pass
		continue
		;;
	124,* | 137,*) why="no power-off within $limit s" ;;
	0,) why="the machine stopped without a verdict" ;;
	0,*) why="$line" ;;
	*) why="qemu ended with status $rc" ;;
	esac
	fail "$g: the image boots and the check passes: $why" "$(grep '^FAIL' "$W/lines")" \
		"the console, to its last 40 lines:" "$(tail -n 40 "$W/lines")"
done

# Without a program, the hook stops the image (update-initramfs then leaves
# none in /boot), and dracut refuses the module when it is asked for by
# name, each in its own words.
rm -f -- "$R/usr/bin/fdlink"
refuse_initramfs_tools() { inroot update-initramfs -c -k "$kver"; }
refuse_dracut() { inroot dracut --no-hostonly --force --add kernfs --kver "$kver" /boot/kernfs.img; }
boot=$(ls "$R/boot")
for g in $gens; do
	"refuse_${g//-/_}" >"$W/log" 2>&1
	st=$?
	want=$(refusals | sed -n "s/^$g $suite //p" | sed "s|@KVER@|$kver|g")
	made=$(ls "$R/boot" | grep -vxF -e "$boot")
	if [ -z "$want" ]; then
		fail "$g: no image without fdlink" "no words recorded for $g on $suite; it printed, with status $st:" \
			"$(tail -n 20 "$W/log")"
	elif [ $st -ne 0 ] && [ -z "$made" ] && [ -z "$(echo "$want" | grep -vxF -f "$W/log")" ]; then
		pass
	else
		fail "$g: no image without fdlink" "status $st; made in /boot: '$made'; wanted these lines:" "$want" \
			"it printed, to its last 20 lines:" "$(tail -n 20 "$W/log")"
	fi
done
closing

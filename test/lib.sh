# SPDX-License-Identifier: MIT
# What the shell suites share: sourced, with W set to a scratch directory
# and, for emulator and the sandbox, here to the test directory.
# - Counting: pass; fail NAME DETAIL...; skip NAME REASON; notrun LAYER
#   REASON, for a whole layer; closing, the line test/run adds up.
# - Checking: run (the status, every byte of descriptor 2, nothing on 1);
#   usagerun (the usage line under the launcher, no call answered);
#   same (two strings); bytes and status describe what differs.
# - The machine: emulator (a binary's row of mk/arch.tab: its machine, its
#   emulator, musl's start-up calls); call and hex (the one call as strace
#   -xx writes it); host (the mounts and root directory no test may change).
# - Where the programs run: sandbox and sandboxed (a suite again inside
#   test/sandbox); unpriv (a command without privilege); userns (whether a
#   user namespace can be made here); copytree (the tree without its build);
#   launcher (the tests' seccomp launcher, A); placeable (the opening of a
#   suite that runs them where people do).
# - Other releases: aptsources (this machine's apt sources, for another
#   release); minroot (a minimal root of one); pivoted (a command in such a
#   root, entered with pivot_root, as root or a user).
# Besides, PATH gains the sbin directories and MAKEFLAGS loses make's job slots.
npass=0 nfail=0 nskip=0
# Debian keeps pivot_root, chroot and the like where a user's PATH may not look
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin
export PATH
# a make a suite starts has the settings of the make that runs the suite,
# but not its job slots, whose descriptors it cannot reach (make -j check)
MAKEFLAGS=$(printf '%s' "${MAKEFLAGS:-}" | sed -E 's/(^| )--jobserver-(auth|fds)=[^ ]*//g')
export MAKEFLAGS

pass() { npass=$((npass + 1)); }

# fail NAME [DETAIL...]
fail() {
	nfail=$((nfail + 1))
	printf 'FAIL %s\n' "$1"
	shift
	for d; do printf '\t%s\n' "$d"; done
}

# skip NAME REASON: never silent
skip() {
	nskip=$((nskip + 1))
	printf 'SKIP %s: %s\n' "$1" "$2"
}

# notrun LAYER REASON: a whole layer of a suite could not run; test/run
# names each such layer again at the end of the run
notrun() {
	nskip=$((nskip + 1))
	printf 'NOT RUN %s: %s\n' "$1" "$2"
}

closing() {
	printf '%d passed, %d failed, %d skipped\n' "$npass" "$nfail" "$nskip"
	[ "$nfail" -eq 0 ]
}

bytes() { od -An -c -- "$1" | tr -s ' \n' ' '; }

# status N: a description of exit status N, naming a signal
status() {
	if [ "$1" -gt 128 ]; then echo "$1 (crashed: signal $(($1 - 128)))"; else echo "$1"; fi
}

# run NAME STATUS STDERR COMMAND...: the exit status and every byte of
# descriptor 2 must be as given; nothing may reach descriptor 1.
run() {
	local name=$1 want=$2 werr=$3 st
	shift 3
	"$@" >"$W/out" 2>"$W/err"
	st=$?
	printf '%s' "$werr" >"$W/want"
	if [ "$st" -eq "$want" ] && cmp -s "$W/want" "$W/err" && [ ! -s "$W/out" ]; then
		pass
	else
		fail "$name" "status $(status "$st"), want $want" \
			"stderr $(bytes "$W/err")" "want   $(bytes "$W/want")" \
			"stdout $(bytes "$W/out")"
	fi
}

# same NAME GOT WANT
same() {
	if [ "$2" = "$3" ]; then pass; else fail "$1" "got  '$2'" "want '$3'"; fi
}

# archtab ARGS: the tables of machines and releases, by their columns' names
archtab() { sh "$here/../tools/archtab" "$@"; }

# emulator BIN: finds BIN's row of mk/arch.tab by its ELF machine and flags,
# read in the byte order the file gives, and sets debarch and mach to that
# machine's Debian and GNU names, link to the call musl's symlink makes
# there, start to musl's start-up calls as a trace shows them and allstart
# to all of them (each followed by a blank), and, when BIN is not for this
# machine, emu to its user-mode emulator, which then starts each binary
# (Debian 13's qemu-user has the static emulators without the -static;
# KERNFS_EMULATOR, where make names one from a root of a later release)
emulator() {
	local bin=$1 o m f row r elf user st
	# EI_CLASS, EI_DATA; e_machine; e_flags, where 32- or 64-bit files keep it
	set -- $(od -An -tu1 -j4 -N2 "$bin") 0 0
	set -- $2 $(od -An -tu1 -j18 -N2 "$bin") $(od -An -tu1 -j$((${1:-1} == 2 ? 48 : 36)) -N4 "$bin") 0 0 0 0 0 0
	if [ "$1" = 2 ]; then
		o=be m=$(($2 * 256 + $3)) f=$(((($4 * 256 + $5) * 256 + $6) * 256 + $7))
	else
		o=le m=$(($3 * 256 + $2)) f=$(((($7 * 256 + $6) * 256 + $5) * 256 + $4))
	fi
	row=
	while read -r r elf; do
		case $elf in
		*+*) [ $((f & ${elf#*+})) -eq $((${elf#*+})) ] || continue ;;
		esac
		row=$r
		break
	done <<-END
	$(archtab -v m="$m" -v o="$o" -w 'c["order"] == o && (c["elf"] == m || index(c["elf"], m "+") == 1)' deb,elf)
	END
	if [ -z "$row" ]; then
		echo "mk/arch.tab has no machine $m ($o) for $bin"
		echo "0 passed, 1 failed, 0 skipped"
		return 1
	fi
	read -r debarch mach link user st <<-END
	$(archtab deb,gnu,link,user,start "$row")
	END
	emu=
	# the emulator make names, from a later release's root, and no other:
	# this release's may be too old for the machine
	if [ "$debarch" != "$(archtab deb "$(dpkg --print-architecture 2>/dev/null || uname -m)")" ] &&
		! emu=$(command -v "${KERNFS_EMULATOR:-$user}" || { [ -z "${KERNFS_EMULATOR:-}" ] && command -v "${user%-static}"; }); then
		echo "no ${KERNFS_EMULATOR:-$user} to run the $mach binaries"
		echo "0 passed, 1 failed, 0 skipped"
		return 1
	fi
	allstart="$(echo "$st" | tr -d '()' | tr , ' ') "
	# a call in parentheses is one the emulator answers itself, unlogged
	start=$(echo "$st" | awk -v emu="$emu" '{
		n = split($0, c, ",")
		for(i = 1; i <= n; i++){
			if(c[i] ~ /^\(/){
				if(emu != "")
					continue
				gsub(/[()]/, "", c[i])
			}
			printf "%s ", c[i]
		}
	}')
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n' | sed 's/../\\x&/g'; }

# call PROG PATH: the one call PROG makes for PATH, as strace -xx writes it
# and the launcher logs it; link as emulator sets it
call() {
	case $1 in
	pidmount) printf 'mount("%s", "%s", "%s", 0, NULL)' "$(hex proc)" "$(hex "$2")" "$(hex proc)" ;;
	fdlink)
		if [ "$link" = symlinkat ]; then
			printf 'symlinkat("%s", AT_FDCWD, "%s")' "$(hex /proc/self/fd)" "$(hex "$2")"
		else
			printf 'symlink("%s", "%s")' "$(hex /proc/self/fd)" "$(hex "$2")"
		fi ;;
	esac
}

# sandbox SCRIPT [BUILD]: unless already there, runs the suite SCRIPT again,
# with BUILD, inside test/sandbox, where this tree, its git directory and
# BUILD are seen read-only and every run of a program lands on scratch space.
# Where no sandbox can be made, the suite ends here, every run skipped, with
# the reason.
sandbox() {
	local why top git
	[ -n "${KERNFS_SANDBOX:-}" ] && return 0
	if ! why=$(sh "$here/sandbox" -- true 2>&1); then
		notrun "every run of the programs in ${1##*/}" "no throwaway root here: $(echo "$why" | tail -n 1)"
		closing
		exit
	fi
	[ $# -gt 1 ] && set -- "$1" "$(cd "$2" && pwd)"
	top=$(dirname "$here")
	git=$(git -C "$top" rev-parse --path-format=absolute --git-common-dir 2>/dev/null) || git=$top
	exec sh "$here/sandbox" "$top" "$git" ${2:+"$2"} -- "${BASH:-sh}" "$@"
}

# sandboxed LAYER SCRIPT BUILD: runs the suite SCRIPT again with BUILD inside
# test/sandbox, as sandbox does, shows what it says and adds its counts to
# this suite's; where no sandbox can be made, or KERNFS_NOSANDBOX is set,
# says that LAYER was not run
sandboxed() {
	local why top git line np nf ns
	if [ -n "${KERNFS_NOSANDBOX:-}" ]; then
		notrun "$1" "KERNFS_NOSANDBOX is set"
		return
	fi
	if ! why=$(sh "$here/sandbox" -- true 2>&1); then
		notrun "$1" "no throwaway root here: $(echo "$why" | tail -n 1)"
		return
	fi
	top=$(dirname "$here")
	git=$(git -C "$top" rev-parse --path-format=absolute --git-common-dir 2>/dev/null) || git=$top
	sh "$here/sandbox" "$top" "$git" "$3" -- "${BASH:-sh}" "$2" "$3" >"$W/sandboxed" 2>&1
	cat "$W/sandboxed"
	line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$W/sandboxed" | tail -n 1)
	if [ -z "$line" ]; then
		fail "$1" "no closing line from the sandbox"
		return
	fi
	read -r np nf ns <<-END
	$(echo "$line" | sed -E 's/[^0-9]+/ /g')
	END
	npass=$((npass + np)) nfail=$((nfail + nf)) nskip=$((nskip + ${ns:-0}))
}

# unpriv COMMAND...: COMMAND without privilege: as uid 65534, or, in a user
# namespace that maps no other uid, as its root with every capability
# dropped, which is refused what uid 65534 would be in a directory of
# mode 0555, or 0000, and cannot mount; unprivuid is the uid it runs as
if setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
	unprivuid=65534
	unpriv() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
	unprivuid=$(id -u)
	unpriv() { setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all "$@"; }
fi

# userns: whether a user namespace can be made here, which a chroot, a
# build daemon or the kernel's settings may forbid; where not, nouserns
# says why, for a SKIP or NOT RUN line
userns() {
	local e
	e=$(unshare --user --map-root-user --mount true 2>&1) && return 0
	nouserns="no user namespace here: $(printf '%s\n' "${e:-unshare --user failed}" | tail -n 1)"
	return 1
}

# host: the mounts on the machine's root, on its top directories (/proc
# among them) and below /proc, in the namespace of its first process, and
# what its root directory holds, which no test may change; mounts made
# deeper, by others at work on the machine, are not the tests' concern
host() {
	{ cat /proc/1/mountinfo 2>/dev/null || cat /proc/self/mountinfo; } |
		awk '$5 ~ /^\/[^\/]*$/ || $5 ~ /^\/proc\// {
			for(i = 7; $i != "-"; i++); print "mount", $5, $(i+1), $(i+2), $6 }'
	find / -mindepth 1 -maxdepth 1 -printf '/%P %y %l\n' | sort
}

# copytree TOP DIR: the tree at TOP as it stands into DIR, without what git
# ignores (built files) or, out of git, without the build directory
copytree() {
	mkdir -p "$2"
	if [ -e "$1/.git" ] && command -v git >/dev/null; then
		(cd "$1" && git ls-files -coz --exclude-standard) |
			tar -C "$1" --null --ignore-failed-read -T - -cf - 2>/dev/null
	else
		tar -C "$1" --exclude=./.git --exclude=./build -cf - .
	fi | tar -C "$2" -xf -
}

# placeable LAYER WHY TOOL...: the opening of a suite that runs the
# programs where people run them: unless run by root (for WHY), on this
# machine's own binaries, with every TOOL, the suite ends here with the
# reason, every run skipped; emulator has set debarch and mach for the
# programs in B
placeable() {
	local layer=$1 why=$2 c
	shift 2
	if [ "$(id -u)" -ne 0 ]; then
		skip "$layer" "needs root $why"
		closing
		exit
	fi
	emulator "$B/pidmount" || exit 1
	if [ -n "$emu" ]; then
		skip "$layer" "$mach binaries on a $(uname -m) machine"
		closing
		exit
	fi
	for c; do
		if ! command -v "$c" >/dev/null; then
			skip "$layer" "no $c"
			closing
			exit
		fi
	done
}

# aptsources SUITE DIR: copies in DIR of this machine's apt sources, one-line
# or deb822, each file that names its release, for SUITE, and their paths,
# one a line: SUITE in place of the release's name, without the suites
# beside it that SUITE lacks (mk/releases.tab: sid has no -updates or
# -security), and, where SUITE's Release file is past its Valid-Until in
# the archive, apt told so of these sources alone.  The machine's own
# configuration is only read.
aptsources() {
	local host f n=0 have valid t
	host=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
	[ -n "$host" ] || return 1
	have=$(archtab -t "$here/../mk/releases.tab" suites "$1") || have=-
	valid=$(archtab -t "$here/../mk/releases.tab" valid "$1") || valid=yes
	for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
		[ -f "$f" ] && grep -qw "$host" "$f" || continue
		n=$((n + 1)) t=$2/sources$n.${f##*.}
		sed "s/\b$host\b/$1/g" "$f" | awk -v s="$1" -v have=",$have," -v valid="$valid" '
		function keep(w) { return w == s || w !~ "^" s "-" || index(have, "," substr(w, length(s) + 1) ",") }
		/^ *#/ { next }
		$1 ~ /^deb(-src)?$/ {
			i = 2
			if ($2 ~ /^\[/)
				while (i < NF && $i !~ /\]$/)
					i++
			else
				i = 1
			if (!keep($(i + 2)))
				next
			if (valid == "no" && i > 1)
				sub(/\[/, "[check-valid-until=no ")
			else if (valid == "no")
				sub(/^deb(-src)?/, "& [check-valid-until=no]")
			print
			next
		}
		NF == 0 { flush(); next }
		{ st[++n] = $0 }
		END { flush() }
		function flush(i, k, w, m, line, out) {
			out = ""
			for (i = 1; i <= n; i++) {
				line = st[i]
				if (line ~ /^Suites:/) {
					m = split(line, w, /[ \t]+/)
					line = "Suites:"
					for (k = 2; k <= m; k++)
						if (w[k] != "" && keep(w[k]))
							line = line " " w[k]
					if (line == "Suites:") {
						n = 0
						return
					}
				}
				out = out line "\n"
			}
			if (n && valid == "no")
				out = out "Check-Valid-Until: no\n"
			if (n)
				printf "%s\n", out
			n = 0
		}' >"$t" || return 1
		[ -s "$t" ] && echo "$t"
	done
	return 0
}

# minroot SUITE TAR [OPTION...]: TAR, unless it is there, a minbase root of
# SUITE that mmdebstrap makes with OPTIONs from aptsources's sources; its
# output in W/log
minroot() {
	local suite=$1 t=$2 s
	shift 2
	[ -s "$t" ] && return 0
	mkdir -p "$W/minroot-$suite" && s=$(aptsources "$suite" "$W/minroot-$suite") && [ -n "$s" ] ||
		{ echo "no file in /etc/apt names this machine's release" >"$W/log"; return 1; }
	mmdebstrap -q --variant=minbase --format=tar "$@" "$suite" "$t.new" $s >"$W/log" 2>&1 &&
		mv "$t.new" "$t" && return 0
	rm -f -- "$t.new"
	return 1
}

# pivoted ROOT WHO HOME DIR COMMAND [VAR=VALUE...]: COMMAND, run by sh in
# DIR, in the system unpacked at ROOT, as WHO (root, or a uid with the gid
# of its number) runs it at a terminal: HOME, LANG=C.UTF-8, the PATH Debian
# gives WHO and the VARs, nothing else from here.  ROOT is entered with
# pivot_root in mount and PID namespaces of its own, not chrooted: a
# chrooted process may not make a user namespace.
pivoted() {
	unshare -m -p -f --propagation private bash -c '
		R=$1 who=$2 home=$3 dir=$4 cmd=$5
		shift 5
		mount --bind "$R" "$R" && mount --rbind /dev "$R/dev" && mkdir -p "$R/.old" &&
			cd "$R" && pivot_root . .old && cd / && mount -t proc proc /proc &&
			umount -l /.old && mount -t tmpfs -o mode=1777 tmp /tmp || exit 125
		as= path=/usr/local/bin:/usr/bin:/bin
		[ "$who" = root ] && path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ||
			as="setpriv --reuid=$who --regid=$who --clear-groups"
		exec $as env -i PATH=$path HOME="$home" LANG=C.UTF-8 "$@" sh -c "cd \"\$0\" && $cmd" "$dir"
	' sh "$@"
}

# launcher LAYER BUILD: A, the launcher BUILD/answer, when it filters here;
# otherwise says why LAYER cannot run (no launcher fails; a kernel that
# cannot filter is NOT RUN) and returns 1.  A dynamic /bin/true makes calls
# outside the programs' own, so a working filter ends it with SIGSYS.
launcher() {
	local st
	A=$2/answer
	if [ ! -x "$A" ]; then
		fail "$1" "no launcher $A"
		return 1
	fi
	"$A" /bin/true 2>"$W/err"
	st=$?
	if [ "$st" -ne $((128 + 31)) ]; then
		notrun "$1" "the launcher cannot filter here: status $(status $st), $(head -n 1 "$W/err")"
		return 1
	fi
}

# usagerun NAME BIN: BIN -x under the launcher (A, from launcher; emu, from
# emulator): the usage line, status 1, nothing on descriptor 1, and no call
# but its write; natively every call is logged, in order, under an emulator
# the answered ones, of which there must be none
usagerun() {
	local st all= want=
	[ -z "$emu" ] && all=-a want="execve ${start}write exit_group "
	"$A" $all ${emu:+-e} -o "$W/calls" $emu "$2" -x >"$W/out" 2>"$W/err"
	st=$?
	printf 'usage: %s [-m mountpoint]\n' "$2" >"$W/want"
	set -- "$1" "$(awk '{ sub(/\(.*/, ""); printf "%s ", $0 }' "$W/calls")"
	if [ "$st" -eq 1 ] && cmp -s "$W/want" "$W/err" && [ ! -s "$W/out" ] && [ "$2" = "$want" ]; then
		pass
	else
		fail "$1" "status $(status "$st"), want 1" "stderr $(bytes "$W/err")" "want   $(bytes "$W/want")" \
			"stdout $(bytes "$W/out")" "calls  $2" "want   $want"
	fi
}

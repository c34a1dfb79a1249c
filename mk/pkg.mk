# SPDX-License-Identifier: MIT
# packagers' builds: the static check as any user, the flags matrix, the Debian package

SUITES += "sh test/static.sh $(O)"

ifeq ($(CCKIND),clang)
NEED += clang
endif

# make flagtest: the tree built as packagers build it (test/flags.sh)
flagtest:
	$(call need,check flags)
	@bash test/flags.sh $(O)

.PHONY: flagtest

# make debtest [DEBTEST="amd64 arm64"] [DEBRELEASES="bookworm trixie"]:
# the Debian package of contrib/debian built as Debian's build daemons build
# it, in a clean chroot of each release, for this machine and, cross, for
# each other architecture named, with lintian and piuparts; then reprotest
# in a chroot of DEBREPRO with the variations of REPROVARY, and the
# package's autopkgtest in a test bed of each of DEBBED (test/deb.sh).  Any
# release the archive serves may be named, forky and sid too:
# make debtest DEBRELEASES=sid DEBREPRO=sid DEBBED=sid
DEBTEST = $(HOSTARCH)
# (by default the releases mk/releases.tab gives CI for each)
DEBRELEASES = $(call releases,deb)
DEBREPRO = $(call releases,repro)
DEBBED = $(call releases,bed)
REPROVARY = +all,user_group.available+=kernfs-builder:kernfs-builder,domain_host.use_sudo=1

debtest:
	$(call need,deb $(call archtab,system $(HOSTARCH)))
	@REPRO='$(DEBREPRO)' BED='$(DEBBED)' REPROVARY='$(REPROVARY)' \
		bash test/deb.sh $(O) '$(DEBRELEASES)' $(DEBTEST)

.PHONY: debtest

# make handtest [HANDRELEASES="bookworm trixie"]: contrib/README.md's hand
# build of the package, as written, on fresh minimal systems of the
# releases mk/releases.tab gives CI's (test/handbuild.sh)
HANDRELEASES = $(call releases,hand)

handtest:
	$(call need,fresh)
	@sh test/run "bash test/handbuild.sh $(O) $(HANDRELEASES)"

.PHONY: handtest

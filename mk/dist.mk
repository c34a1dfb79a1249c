# SPDX-License-Identifier: MIT
# manual pages, install layout, reproducible builds and the source tarball
SUITES += "sh test/man.sh $(O)" "bash test/install.sh $(O)" "bash test/repro.sh"

DISTNAME = kernfs-$(VERSION)

# git archive stamps every member with the commit's time; gzip -n adds none
# of its own.  The tarball is the Debian package's upstream tarball as it
# stands (kernfs_VERSION.orig.tar.gz): the packaging, contrib/debian, comes
# in the Debian source package's own debian directory, so it is left out.
dist:
	@mkdir -p $(O)
	@git diff --quiet HEAD -- 2>/dev/null; [ $$? -ne 1 ] || echo "dist: uncommitted changes are left out of $(DISTNAME).tar.gz" >&2
	git -c tar.umask=0022 archive --format=tar --prefix=$(DISTNAME)/ HEAD -- . ':(exclude)contrib/debian' >$(O)/$(DISTNAME).tar
	gzip -9n <$(O)/$(DISTNAME).tar >$(O)/$(DISTNAME).tar.gz
	rm -f $(O)/$(DISTNAME).tar

# the tarball, unpacked where no git repository is, must build and pass every test
distcheck: dist
	@d=$$(mktemp -d /tmp/kernfs-distcheck.XXXXXX) || exit 1; \
	tar -xzf $(O)/$(DISTNAME).tar.gz -C $$d && $(MAKE) -C $$d/$(DISTNAME) check O=build; \
	st=$$?; \
	if [ $$st -eq 0 ]; then rm -rf $$d; echo "$(O)/$(DISTNAME).tar.gz builds and passes make check"; \
	else echo "distcheck: failed; the unpacked tree is left in $$d" >&2; fi; \
	exit $$st

.PHONY: dist distcheck

# the Quick start on fresh minimal roots of the releases mk/releases.tab
# gives CI (SUITE=forky: one), as root, each a suite of its own, with its
# own time; CI runs it
SUITE = $(call releases,fresh)
freshtest:
	$(call need,fresh)
	@sh test/run $(foreach s,$(SUITE),"bash test/fresh.sh $(O) $(s)")

# make fulltest: the runs that take a release on each of those
# mk/releases.tab gives them, CI's and the full runs' alike (CI, .ci/run,
# runs CI's alone, to keep within its time); the package's builds add a
# cross build for each machine whose tools here come from a newer
# release's root (loong64), in the releases that have it
fulltest:
	@$(MAKE) --no-print-directory freshtest SUITE="$(call releases,fresh,full)"
	@$(MAKE) --no-print-directory debtest DEBRELEASES="$(call releases,deb,full)" \
		DEBREPRO="$(call releases,repro,full)" DEBBED="$(call releases,bed,full)" \
		DEBTEST="$(HOSTARCH) $(call archtab,-w 'c["root"] != "-"' deb)"
	@$(MAKE) --no-print-directory handtest HANDRELEASES="$(call releases,hand,full)"
	@$(MAKE) --no-print-directory integtest INTEGSUITES="$(call releases,integ,full)"

.PHONY: freshtest fulltest

# SPDX-License-Identifier: MIT
# make install-initramfs: the initramfs-tools hook and the dracut module
# that take the programs into every image, from $(BINDIR), which is
# written into each; make uninstall removes them as well.
# initramfs-tools reads hooks only from /usr/share/initramfs-tools/hooks
# and /etc/initramfs-tools/hooks, dracut modules only from
# /usr/lib/dracut/modules.d: with PREFIX other than /usr, set these two.
HOOKDIR = $(PREFIX)/share/initramfs-tools/hooks
DRACUTDIR = $(PREFIX)/lib/dracut/modules.d
INITRAMFS = $(HOOKDIR)/kernfs $(DRACUTDIR)/90kernfs/module-setup.sh
INSTALL_SCRIPT = $(filter-out --strip-program=%,$(INSTALL)) -m 755

# written afresh each time, for the BINDIR of this install, in a scratch
# directory: the build directory may be read-only by then
install-initramfs:
	sh tools/mkdirs $(DIRSMADE) $(DESTDIR)$(HOOKDIR) $(DESTDIR)$(DRACUTDIR)/90kernfs
	@t=$$(mktemp -d) || exit 1; \
	sed 's|@BINDIR@|$(BINDIR)|g' contrib/initramfs-tools/kernfs >$$t/kernfs && \
	sed 's|@BINDIR@|$(BINDIR)|g' contrib/dracut/90kernfs/module-setup.sh >$$t/module-setup.sh && \
	$(INSTALL_SCRIPT) $$t/kernfs $(DESTDIR)$(HOOKDIR) && \
	$(INSTALL_SCRIPT) $$t/module-setup.sh $(DESTDIR)$(DRACUTDIR)/90kernfs; \
	st=$$?; rm -rf -- "$$t"; exit $$st

uninstall-initramfs:
	rm -f $(INITRAMFS:%=$(DESTDIR)%)
	@sh tools/rmdirs $(DIRSMADE) $(DESTDIR)$(HOOKDIR) $(DESTDIR)$(DRACUTDIR)/90kernfs

uninstall: uninstall-initramfs

.PHONY: install-initramfs uninstall-initramfs

# make integtest, as root: test/initramfs.sh builds a Debian root of each
# of INTEGSUITES in $(O)/integ/SUITE (kept as a tarball for the next run),
# makes an image with each generator there and boots both under QEMU, each
# for at most INTEGTIMEOUT seconds; test/container.sh runs the programs in
# crun containers, test/places.sh in each place contrib/README.md lists
INTEGTIMEOUT = 300
INTEGSUITES = $(call releases,integ)

integdeps:
	$(call need,initramfs container places)

integtest: integdeps all
	@sh test/run $(INTEGSUITES:%="bash test/initramfs.sh $(O) $(INTEGTIMEOUT) %") "bash test/container.sh $(O)" "bash test/places.sh $(O)"

.PHONY: integtest integdeps

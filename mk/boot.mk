# SPDX-License-Identifier: MIT
# The boot test: the two programs and boot/init.cc as /init of an initramfs,
# booted under QEMU on the Debian kernel mk/arch.tab names for the machine.
BOOTTIMEOUT = 120
# its QEMU and firmware; in a root, they are among the root's
BOOTNEED = $(if $(ROOTSUITE),,$(filter-out -,$(call col,system) $(call col,firmware)))

boottest: bootdeps all $(O)/boot/init
	@sh boot/run $(ARCH) $(O) $(BOOTTIMEOUT) $(INROOT)

bootdeps: $(if $(ROOTSUITE),$(MUSLSPECS))
	$(call need,$(BOOTNEED))

$(O)/boot/init: boot/init.cc
	$(call helper)

.PHONY: boottest bootdeps

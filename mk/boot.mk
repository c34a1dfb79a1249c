# The boot test: the two programs and boot/init.cc as /init of an initramfs,
# booted on Debian's cloud kernel under QEMU; and what a cross build needs.
DEBARCH_x86_64 = amd64
DEBARCH_aarch64 = arm64
BOOTPKG_x86_64 = qemu-system-x86
BOOTPKG_aarch64 = qemu-system-arm
CROSSPKG = gcc-$(subst _,-,$(ARCH))-linux-gnu g++-$(subst _,-,$(ARCH))-linux-gnu \
	musl-dev:$(DEBARCH_$(ARCH)) qemu-user-static
BOOTTIMEOUT = 120

boottest: bootdeps all $(O)/boot/init
	@sh boot/run $(ARCH) $(O) $(BOOTTIMEOUT)

bootdeps:
	$(call need,$(BOOTPKG_$(ARCH)))

$(O)/boot/init: boot/init.cc
	$(call helper)

ifneq ($(CROSS),)
NEED += $(CROSSPKG)
endif

.PHONY: boottest bootdeps

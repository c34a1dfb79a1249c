# SPDX-License-Identifier: MIT
# What another machine's build needs, from its row of mk/arch.tab: Debian's
# cross compilers when they are the ones used, and musl for that machine;
# its tests also need the user-mode emulator.
ifneq ($(CROSS),)
ifeq ($(ROOTSUITE),)
NEED += $(if $(filter $(CROSS)g++,$(CXX)),g++-$(TRIPLET)) \
	$(if $(filter $(CROSS)gcc,$(CC)),gcc-$(TRIPLET)) \
	$(if $(MUSLSPECS),$(if $(MUSLSRC),dpkg-dev,musl-dev:$(ARCH)))
CHECKNEED += qemu-user-static
endif
CHECKDEPS += $(O)/emurun
endif

# A machine of a later release alone: its tools in a root of that release,
# by that release's names of them, its user-mode emulator for the tables
# among them (static, it runs here as it is)
ifneq ($(ROOTSUITE),)
pkgon = $(or $(shell sed -n 's/^$(1)@$(2): *//p' tools/packages),$(1))
ROOTNEED = g++-$(TRIPLET) gcc-$(TRIPLET) musl-dev:$(ARCH) $(call pkgon,qemu-user-static,$(ROOTSUITE)) \
	$(filter-out -,$(call col,system) $(call col,firmware))
export KERNFS_EMULATOR = $(ROOTDIR)/usr/bin/$(patsubst %-static,%,$(call col,user))
# a copy of this tree that a test builds in uses this root
export ROOTDIR

# made by make deps, which installs packages, as no other target does
ROOTSAY = $(ARCH)'s compilers$(comma) musl and QEMU run in a root of Debian's $(ROOTSUITE)
$(MUSLSPECS):
	@echo "make: $(ROOTSAY)$(comma) which make deps ARCH=$(ARCH) makes (as root)" >&2; exit 1

$(O)/strip:
	@mkdir -p $(@D)
	@printf '#!/bin/sh\nexec %s%sstrip "$$@"\n' '$(INROOT)' '$(CROSS)' >$@.new && chmod 755 $@.new && mv $@.new $@

needbuild $(O)/needbuild $(O)/localeprobe $(O)/boot/init $(O)/bench/floor-exit $(O)/bench/floor-mount \
	$(O)/bench/floor-link: | $(MUSLSPECS) $(O)/strip
endif

# musl from Debian's source, before anything is compiled against it
ifneq ($(and $(MUSLSRC),$(MUSLSPECS)),)
$(MUSLSPECS):
	$(call need)
	@sh tools/musl $(abspath $(O))/musl $(CC) $(MUSLSRC)

needbuild $(O)/localeprobe $(O)/boot/init $(O)/bench/floor-exit $(O)/bench/floor-mount \
	$(O)/bench/floor-link: | $(MUSLSPECS)
endif

# make sizes: the stripped programs' sizes and each path's calls, on the
# machine they are built for, into $(O)/sizes.txt; as root
sizes:
	$(call need,check $(CHECKNEED))
	@$(MAKE) --no-print-directory all
	@bash bench/sizes.sh $(O) $(STRIP)

# make -s machines [RELEASE=forky]: the machines of mk/arch.tab this
# release (or the one named) builds, for CI
machines:
	@for a in $(call machinesof,$(DEBIAN)); do echo $$a; done

.PHONY: sizes machines

SUITES += "sh test/arch.sh $(O) $(ARCH)"

# this machine's stand-in through which the fault table runs another machine's programs
$(O)/emurun: test/emurun.cc
	@mkdir -p $(@D)
	$(HOSTCXX) -std=c++20 -O2 -Wall -Wextra -static -o $@ $<

# SPDX-License-Identifier: MIT
# What another machine's build needs, from its row of mk/arch.tab: Debian's
# cross compilers when they are the ones used, and musl for that machine;
# its tests also need the user-mode emulator.
ifneq ($(CROSS),)
NEED += $(if $(filter $(CROSS)g++,$(CXX)),g++-$(TRIPLET)) \
	$(if $(filter $(CROSS)gcc,$(CC)),gcc-$(TRIPLET)) \
	$(if $(MUSLSPECS),$(if $(MUSLSRC),dpkg-dev,musl-dev:$(ARCH)))
CHECKNEED += qemu-user-static
CHECKDEPS += $(O)/emurun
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

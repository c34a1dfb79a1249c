# SPDX-License-Identifier: MIT
# the tests' own builds: the library's main around a p9main of the test's,
# and the objects the link's guard must refuse, or pass

# the library's own main, around a p9main of the test's
$(O)/test/main: $(O)/host/test/main.o $(O)/host/main.o $(HOSTLIB)
	@mkdir -p $(@D)
	$(HOSTCXX) $(HOSTCXXFLAGS) $(CXXFLAGS) $(LDFLAGS) -o $@ $^

UNITS += $(O)/test/main

# the seccomp launcher the tables run the programs under, for the host,
# without the sanitizers, whose run time would make calls of its own
$(O)/answer: test/answer.cc config.mk Makefile $(wildcard mk/*.mk) $(O)/buildflags
	@mkdir -p $(@D)
	$(HOSTCXX) $(filter-out -fsanitize% -fno-sanitize%,$(HOSTCXXFLAGS)) $(CPPFLAGS) $(CXXFLAGS) $(LDFLAGS) -static -o $@ $< -lseccomp

CHECKDEPS += $(O)/answer

# compiled as the programs' own objects are (the recipe of $(O)/kernfs/%.o)
GUARDOBJ = $(patsubst test/guard/%.cc,$(O)/test/guard/%.o,$(wildcard test/guard/*.cc))
$(O)/test/guard/%.o: test/guard/%.cc | needbuild
	@mkdir -p $(@D)
	$(CXX) $(MUSLCXXFLAGS) $(KCXXFLAGS) -Ilib9 $(CPPFLAGS) $(CXXFLAGS) -c -o $@ $<

CHECKDEPS += $(GUARDOBJ)
SUITES += "sh test/guard.sh $(O)"

# a variant of a source, edited by test/unsafe.sh, compiled as the programs are
$(O)/variant/%.o: $(O)/variant/%.cc $(HDR) | needbuild
	$(CXX) $(MUSLCXXFLAGS) $(KCXXFLAGS) -Ilib9 -Ikernfs $(CPPFLAGS) $(CXXFLAGS) -c -o $@ $<

SUITES += "bash test/unsafe.sh $(O)"

# no script runs a built program but under the launcher or in test/sandbox
SUITES += "bash test/reach.sh"

# each edit of test/mutants, in a copy of the tree, must fail the tables
mutants:
	$(call need,check)
	@bash test/mutants.sh

.PHONY: mutants

# the command-line and error tables as other runners run them (as root:
# a normal user, and uid 65534 in a chroot, where no user namespace can
# be made, as on a build daemon)
runnertest:
	$(call need,check)
	@$(MAKE) --no-print-directory all $(O)/probe $(O)/localeprobe $(O)/answer $(if $(CROSS),$(O)/emurun,$(ESCAPE))
	@sh test/run "sh test/runners.sh $(O)"

.PHONY: runnertest

# the escape table: raw calls under the launcher, which must stop each one;
# this machine's, as the launcher is
$(O)/escape: test/escape.cc config.mk Makefile $(wildcard mk/*.mk) $(O)/buildflags | $(O)/needbuild
	$(call helper)

# the launcher with a hole of the emulator's mode put back, which the
# escape table must catch: F_SETOWN let through; madvise with any advice
$(O)/mutant/answer-setown.cc: test/answer.cc
	@mkdir -p $(@D)
	sed '/SCMP_CMP_EQ, F_GETFL/a\	let(ok, "fcntl", 1, SCMP_A1(SCMP_CMP_EQ, F_SETOWN));' $< >$@
$(O)/mutant/answer-madvise.cc: test/answer.cc
	@mkdir -p $(@D)
	sed 's/let(ok, "madvise", 1, .*/let(ok, "madvise");/' $< >$@
$(O)/mutant/answer-%: $(O)/mutant/answer-%.cc config.mk Makefile $(wildcard mk/*.mk) $(O)/buildflags
	$(HOSTCXX) $(filter-out -fsanitize% -fno-sanitize%,$(HOSTCXXFLAGS)) $(CPPFLAGS) $(CXXFLAGS) $(LDFLAGS) -static -o $@ $< -lseccomp

ESCAPE = $(O)/escape $(O)/mutant/answer-setown $(O)/mutant/answer-madvise
CHECKDEPS += $(if $(CROSS),,$(ESCAPE))
SUITES += "bash test/escape.sh $(O)"

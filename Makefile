# SPDX-License-Identifier: MIT
include config.mk

# the goals of tools/packages whose Debian packages every target here needs,
# and the packages a cross build adds; make only names what is missing, and
# make deps (as root) installs what every goal needs
NEED = build
need = @sh tools/deps -w "make $@" $(NEED) $(1)

LIB9 = argv0 exits fmt fprint main rune snprint sysfatal
PROGS = pidmount fdlink
LIB9OBJ = $(LIB9:%=$(O)/lib9/%.o)
HDR = lib9/libc.h lib9/fmt.h lib9/utf.h lib9/fmtdef.h kernfs/frame.h

all: $(PROGS:%=$(O)/%)

# the packages are looked for before the first compile, and again when the
# flags (the compilers among them) change; a file, not a phony target, so
# that a built tree is up to date for make -q.  Written, not touched, for
# its time to be the kernel's even under libfaketime.
needbuild: $(O)/needbuild
$(O)/needbuild: $(O)/buildflags | $(if $(MUSLSRC),$(MUSLSPECS))
	@sh tools/deps -w make $(NEED)
	@echo $(NEED) >$@

$(LIB9OBJ) $(PROGS:%=$(O)/kernfs/%.o) $(O)/kernfs/frame.o $(O)/probe: | $(O)/needbuild

$(O)/lib9/%.o: lib9/%.cc $(HDR)
	@mkdir -p $(@D)
	$(CXX) $(MUSLCXXFLAGS) $(KCXXFLAGS) -Ilib9 $(CPPFLAGS) $(CXXFLAGS) -c -o $@ $<

$(O)/kernfs/%.o: kernfs/%.cc $(HDR)
	@mkdir -p $(@D)
	$(CXX) $(MUSLCXXFLAGS) $(KCXXFLAGS) -Ilib9 $(CPPFLAGS) $(CXXFLAGS) -c -o $@ $<

# the recipe of a static helper made of its first prerequisite alone, built
# as the programs are: $(call helper[,CXXFLAGS])
define helper
@mkdir -p $(@D)
$(CXX) $(MUSLCXXFLAGS) $(KCXXFLAGS) $(1) $(CPPFLAGS) $(CXXFLAGS) -c -o $@.o $<
$(CC) $(MUSLLDFLAGS) $(KLDFLAGS) $(LDFLAGS) -o $@ $@.o $(MUSLLIBS)
@sh tools/static $@ || { rm -f $@; exit 1; }
endef

$(O)/lib9.a: $(LIB9OBJ)
	rm -f $@
	ar rcs $@ $(LIB9OBJ)

# The programs must not need the C++ run time, nor run code before main:
# refuse to link an object that does; and nothing but a static executable
# may come out, whatever flags were added.
$(O)/%: $(O)/kernfs/%.o $(O)/kernfs/frame.o $(O)/lib9.a
	@sh tools/guard $^
	$(CC) $(MUSLLDFLAGS) $(KLDFLAGS) $(LDFLAGS) -o $@ $^ $(MUSLLIBS)
	@sh tools/static $@ || { rm -f $@; exit 1; }

# host builds for the unit tests, under the flags a packager gives too
$(O)/host/%.o: lib9/%.cc $(HDR)
	@mkdir -p $(@D)
	$(HOSTCXX) $(HOSTCXXFLAGS) -Ilib9 $(CPPFLAGS) $(CXXFLAGS) -c -o $@ $<

$(O)/host/frame.o: kernfs/frame.cc $(HDR)
	@mkdir -p $(@D)
	$(HOSTCXX) $(HOSTCXXFLAGS) -Ilib9 $(CPPFLAGS) $(CXXFLAGS) -c -o $@ $<

$(O)/host/test/%.o: test/%.cc test/unit.h $(HDR)
	@mkdir -p $(@D)
	$(HOSTCXX) $(HOSTCXXFLAGS) -Ilib9 -Ikernfs $(CPPFLAGS) $(CXXFLAGS) -c -o $@ $<

HOSTLIB = $(filter-out $(O)/host/main.o,$(LIB9:%=$(O)/host/%.o)) $(O)/host/test/sanitize.o

$(O)/test/lib9: $(O)/host/test/lib9.o $(HOSTLIB)
	@mkdir -p $(@D)
	$(HOSTCXX) $(HOSTCXXFLAGS) $(CXXFLAGS) $(LDFLAGS) -o $@ $^

$(O)/test/frame: $(O)/host/test/frame.o $(O)/host/frame.o $(HOSTLIB)
	@mkdir -p $(@D)
	$(HOSTCXX) $(HOSTCXXFLAGS) $(CXXFLAGS) $(LDFLAGS) -o $@ $^

UNITS = $(O)/test/lib9 $(O)/test/frame

# what make check builds and runs; mk/*.mk add their own
CHECKDEPS = all $(UNITS) $(O)/probe
# FIGURES= leaves out the sizes the documents give, which hold for the
# compiler they were taken with (a distribution's rebuild sets it so)
FIGURES = "bash test/figures.sh"
SUITES = $(UNITS) "bash test/e2e.sh $(O)" "bash test/deps.sh" $(FIGURES)

# a static helper the end-to-end tests run inside chroots
$(O)/probe: test/probe.cc
	$(call helper)

# on this machine, what every other machine's build, tables and boot need
# too (a variable, so that make -n does not take the line for a sub-make)
MACHINENEED = $(if $(CROSS),,$(foreach a,$(call machinesof,$(DEBIAN)),\
	$(shell $(MAKE) -s --no-print-directory ARCH=$a needs)))
deps:
	@sh tools/deps -i -w "make deps" $(NEED) $(shell sed -n 's/^\([a-z]*\):.*/\1/p' tools/packages) $(CHECKNEED) $(BOOTNEED) $(MACHINENEED)
	$(if $(ROOTSUITE),@sh tools/deps -i -w "make deps" mmdebstrap && echo "make deps: $(ROOTSAY): $(ROOTDIR)" && \
		sh tools/root $(ROOTDIR) $(ROOTSUITE) $(ROOTNEED))

needs:
	@echo $(NEED) $(CHECKNEED) $(BOOTNEED)

include $(wildcard mk/*.mk)

# What is built depends on what builds it: these files, and the flags in
# use, written to $(O)/buildflags only when they change.  Links follow
# their objects.
FLAGS = $(strip CXX=$(CXX) CC=$(CC) $(MUSLCXXFLAGS) $(KCXXFLAGS) \
	CPPFLAGS=$(CPPFLAGS) CXXFLAGS=$(CXXFLAGS) $(MUSLLDFLAGS) $(KLDFLAGS) LDFLAGS=$(LDFLAGS) \
	$(MUSLLIBS) HOST=$(HOSTCXX) $(HOSTCXXFLAGS) $(HOSTCC) FUZZ=$(FUZZCXX) $(FUZZFLAGS))
ifneq ($(file <$(O)/buildflags),$(FLAGS))
$(O)/buildflags: flagschanged
endif
$(O)/buildflags:
	@mkdir -p $(@D)
	@printf '%s\n' '$(subst ','\'',$(FLAGS))' >$@

BUILT = $(LIB9OBJ) $(PROGS:%=$(O)/kernfs/%.o) $(O)/kernfs/frame.o $(O)/probe $(O)/localeprobe \
	$(LIB9:%=$(O)/host/%.o) $(O)/host/frame.o $(UNITS:$(O)/test/%=$(O)/host/test/%.o) \
	$(O)/host/test/sanitize.o $(GUARDOBJ) $(O)/emurun $(O)/boot/init $(FLOORS) $(O)/bench/runner \
	$(LIB9:%=$(O)/fuzzobj/%.o) $(O)/fuzzobj/frame.o $(FUZZ:%=$(O)/fuzzobj/fuzz-%.o)
$(BUILT): config.mk Makefile $(wildcard mk/*.mk) $(O)/buildflags

# the packages first, even under make -j
check:
	$(call need,check $(CHECKNEED))
	@$(MAKE) --no-print-directory checkrun

checkrun: $(CHECKDEPS)
	@sh test/run $(SUITES)

demo:
	$(call need,demo)
	@$(MAKE) --no-print-directory all $(O)/probe
	@sh tools/demo $(O)

MAN8 = $(PROGS:%=kernfs/%.8)

# mkdir, not install -d, which would change the mode of an existing
# directory; those made are recorded in DIRSMADE, for make uninstall to
# remove once empty, and no other
DIRSMADE = $(O)/dirsmade
install: all
	sh tools/mkdirs $(DIRSMADE) $(DESTDIR)$(BINDIR) $(DESTDIR)$(MANDIR)/man8
	$(INSTALL_PROGRAM) $(PROGS:%=$(O)/%) $(DESTDIR)$(BINDIR)
	$(INSTALL_DATA) $(MAN8) $(DESTDIR)$(MANDIR)/man8

uninstall:
	rm -f $(PROGS:%=$(DESTDIR)$(BINDIR)/%) $(PROGS:%=$(DESTDIR)$(MANDIR)/man8/%.8)
	@sh tools/rmdirs $(DIRSMADE) $(DESTDIR)$(BINDIR) $(DESTDIR)$(MANDIR)/man8

clean:
	rm -rf $(O)

.PHONY: all needbuild flagschanged deps needs check checkrun demo install uninstall clean
.SECONDARY:

# SPDX-License-Identifier: MIT
# Every setting here may be overridden on the command line: make CXX=... PREFIX=...
VERSION = 0.1

PREFIX = /usr/local
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man
# what make install strips the programs with; STRIP=true keeps the symbols
# (in a root, a script of one word for install -s to run: mk/arch.mk)
STRIP = $(if $(ROOTSUITE),$(abspath $(O))/strip,$(CROSS)strip)

# the shipped programs: C++ compiled against musl, linked statically by the C driver.
# The target is a row of mk/arch.tab: ARCH=NAME, Debian's name or the GNU
# one (arm64 or aarch64); else the one CXX (or CC) compiles for, as with
# CXX=aarch64-linux-gnu-g++; else, under dpkg-buildpackage, DEB_HOST_ARCH
# (dh names no compiler to make install); else this machine.  ARCH ends as
# Debian's name.
# Another machine's build uses Debian's cross compilers and musl for it, and
# goes into build/$(ARCH); a compiler that targets musl itself needs no specs.
ARCHTAB = mk/arch.tab
RELTAB = mk/releases.tab
# archtab ARGS: tools/archtab's answer, its lines blank apart: the one way
# make reads either table, by the columns' names
archtab = $(shell sh tools/archtab -t $(ARCHTAB) $(1))
comma = ,
# releases TEST[,full]: the releases TEST takes on every run, as CI runs it,
# or in the full runs (make fulltest), by their code names
releases = $(call archtab,-t $(RELTAB) -v t=$(1) -w 'has(c["ci"]$(comma) t)$(if $(2), || has(c["full"]$(comma) t))' codename)
# the machine of a name, Debian's or GNU's
archof = $(if $(1),$(call archtab,deb $(1)))
# the machine a compiler targets: by its triplet (less any vendor field) or
# musl's, else by its machine alone
ccarch = $(shell t=$$($(1) -dumpmachine 2>/dev/null) && IFS=- && set -- $$t && unset IFS && \
	{ [ $$# -eq 4 ] && t=$$1-$$3-$$4; \
	sh tools/archtab -t $(ARCHTAB) -v t="$$t" -w 'c["triplet"] == t || c["musl"] == t' deb || \
	sh tools/archtab -t $(ARCHTAB) -v m="$$1" -w 'c["gnu"] == m' deb; } | sed 1q)
HOSTARCH := $(call archof,$(shell dpkg --print-architecture 2>/dev/null || uname -m))
# what was given on the command line (or under make -e), not merely in the environment
given = $(filter command line override,$(origin $(1)))
# a compiler given that cannot be run stops make in one line, but for make
# deps, which may be about to install it, and make clean: this machine then
norun = $(if $(call given,$(1)),$(if $(shell $($(1)) -dumpmachine >/dev/null 2>&1 && echo y),,$(1)))
NORUN := $(call norun,CXX) $(call norun,CC)
ifneq ($(strip $(NORUN)),)
ifeq ($(filter-out deps clean,$(or $(MAKECMDGOALS),all)),)
ccarch = $(HOSTARCH)
else
$(error $(firstword $(NORUN))=$($(firstword $(NORUN))) cannot be run)
endif
endif
TARGETARCH := $(strip $(if $(call given,ARCH),$(call archof,$(ARCH)),\
	$(if $(call given,CXX),$(call ccarch,$(CXX)),\
	$(if $(call given,CC),$(call ccarch,$(CC)),\
	$(if $(DEB_HOST_ARCH),$(call archof,$(DEB_HOST_ARCH)),$(HOSTARCH))))))
ifeq ($(TARGETARCH),)
$(error $(if $(call given,ARCH),ARCH=$(ARCH),the target of $(CXX) $(CC)) \
	is not in $(ARCHTAB): $(call archtab,deb))
endif
override ARCH := $(TARGETARCH)
# col COLUMN: the column of the target's row
col = $(call archtab,$(1) $(ARCH))
# This machine's Debian release, or the one RELEASE names (make machines
# RELEASE=forky), by its name and by its number in $(RELTAB): unstable's
# is that of the testing release it feeds, and a release the table does
# not know, such as a later testing, comes after every release
HOSTRELEASE := $(shell . /etc/os-release 2>/dev/null && echo "$${VERSION_CODENAME:-}")
DEBIAN := $(strip $(if $(RELEASE),$(call archtab,-t $(RELTAB) number $(RELEASE)),\
	$(or $(call archtab,-t $(RELTAB) number $(HOSTRELEASE)),$(shell . /etc/os-release 2>/dev/null && echo "$${VERSION_ID:-}"))))
RELNAME = Debian $(or $(DEBIAN),testing)$(if $(or $(call given,DEBIAN),$(filter $(DEBIAN),$(or $(RELEASE),$(HOSTRELEASE)))),, ($(or $(RELEASE),$(HOSTRELEASE))))
# machinesof N: the machines of release N, those with Debian's musl-dev
# for it, those whose musl is built from source and those whose tools
# run in a root of a later release
machinesof = $(call archtab,-v r='$(1)' -w 'inrel(c["musl-dev"]$(comma) r) || c["source"] != "-" || c["root"] != "-"' deb)
MUSL := $(call col,musl)
TRIPLET := $(call col,triplet)
# Debian's musl-dev for it where the release has one, else musl built from
# the source package the row names (PACKAGE/SUITE) into the build directory
MUSLDEV := $(call archtab,-v r='$(DEBIAN)' -w 'inrel(c["musl-dev"]$(comma) r)' deb $(ARCH))
MUSLSRC := $(if $(MUSLDEV),,$(filter-out -,$(call col,source)))
# else, where a later release has the machine, its cross compilers, musl
# and QEMU run in a root of that release made once in ROOTDIR (tools/root),
# each call through INROOT (tools/inroot)
ROOTSUITE := $(if $(MUSLDEV)$(MUSLSRC),,$(filter-out -,$(call col,root)))
ifeq ($(MUSLDEV)$(MUSLSRC)$(ROOTSUITE),)
$(error $(ARCH) is not a machine of $(RELNAME) in $(ARCHTAB): \
	no musl-dev:$(ARCH) and no musl source for it)
endif
ROOTDIR ?= $(CURDIR)/build/root-$(ROOTSUITE)-$(ARCH)
INROOT = $(if $(ROOTSUITE),sh $(CURDIR)/tools/inroot $(ROOTDIR)$(if $(O),$(if \
	$(filter $(CURDIR)/%,$(abspath $(O))),, -b $(abspath $(O)))) )
MUSLLIB = $(if $(MUSLSRC),$(abspath $(O))/musl/lib,$(if $(ROOTSUITE),$(ROOTDIR))/usr/lib/$(MUSL))
MUSLINC = $(if $(MUSLSRC),$(abspath $(O))/musl/include,$(if $(ROOTSUITE),$(ROOTDIR))/usr/include/$(MUSL))
CROSS = $(if $(filter $(HOSTARCH),$(ARCH)),,$(TRIPLET)-)
ifeq ($(call given,CXX),)
CXX = $(INROOT)$(CROSS)g++
endif
ifeq ($(call given,CC),)
CC = $(INROOT)$(CROSS)gcc
endif
CCTARGET := $(shell $(CXX) -dumpmachine 2>/dev/null)
MUSLSPECS = $(if $(filter %musl %musleabi %musleabihf,$(CCTARGET)),,$(MUSLLIB)/musl-gcc.specs)

# The flags the programs need, in K* variables of their own; the user's
# CPPFLAGS, CXXFLAGS and LDFLAGS (command line or environment, as dh passes
# them) come after them on every line, so they add and may override, but
# never remove: make CXXFLAGS=-g LDFLAGS=-Wl,-z,relro

# hardening of the shipped binaries: what costs no instruction (README, Reliability)
HARDENFLAGS =
HARDENLDFLAGS = -Wl,-z,noexecstack
# size and layout of the shipped binaries: two segments, not four pages each
# aligned apart; a static program that musl starts has no loader to make
# the relro part read-only, so it only costs a page
SIZEFLAGS =
SIZELDFLAGS = -Wl,-z,noseparate-code -Wl,-z,norelro
# no build path or time in the output; a build id that depends only on the
# bytes linked, for the debug symbols packagers keep apart (musl's specs
# file drops the toolchain's default)
REPROFLAGS = -ffile-prefix-map=$(CURDIR)=.
REPROLDFLAGS = -Wl,--build-id=sha1

KCXXFLAGS = -std=c++20 -Os -Wall -Wextra -Wconversion -Wshadow -Wwrite-strings \
	-fno-exceptions -fno-rtti -fno-unwind-tables -fno-asynchronous-unwind-tables \
	-fno-threadsafe-statics -ffunction-sections -fdata-sections \
	$(HARDENFLAGS) $(SIZEFLAGS) $(REPROFLAGS)
KLDFLAGS = -static -Wl,--gc-sections $(HARDENLDFLAGS) $(SIZELDFLAGS) $(REPROLDFLAGS)

# musl instead of the C library the compiler was built for: gcc through
# musl's specs file; clang, which reads no specs file, with musl's headers
# before its own and musl's start files and libc.a named on the link line
CCKIND := $(if $(findstring clang,$(notdir $(CXX)) $(shell $(CXX) --version 2>/dev/null | sed 1q)),clang,gcc)
MUSLDIR = $(MUSLLIB)
ifeq ($(CCKIND),clang)
CLANGINC := $(shell $(CXX) -print-resource-dir 2>/dev/null)/include
CLANGRT := $(shell $(CC) -print-libgcc-file-name 2>/dev/null)
MUSLCXXFLAGS = -nostdinc -isystem $(MUSLINC) -isystem $(CLANGINC)
MUSLLDFLAGS = -nostdlib $(MUSLDIR)/crt1.o $(MUSLDIR)/crti.o
MUSLLIBS = $(MUSLDIR)/libc.a $(CLANGRT) $(MUSLDIR)/crtn.o
else
# the specs file where the compiler sees it: in a root, at the root's own path
SPECSARG = $(if $(ROOTSUITE),$(MUSLSPECS:$(ROOTDIR)%=%),$(MUSLSPECS))
MUSLCXXFLAGS = $(SPECSARG:%=-specs %)
MUSLLDFLAGS = $(SPECSARG:%=-specs %)
MUSLLIBS =
endif

# make install strips the programs with $(STRIP) through install -s, unless
# INSTALL names a strip program itself, as dh passes it to keep the symbols
# for its own dh_strip: INSTALL='install --strip-program=true'
INSTALL = install
INSTALL_PROGRAM = $(INSTALL) -m 755 -s $(if $(findstring --strip-program,$(INSTALL)),,--strip-program=$(STRIP))
INSTALL_DATA = $(filter-out --strip-program=%,$(INSTALL)) -m 644

# the unit tests: the same sources built for the host C library, under sanitizers
HOSTCXX = g++
HOSTCXXFLAGS = -std=c++20 -g -O1 -Wall -Wextra -fno-exceptions -fno-rtti \
	-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

# where everything built goes
O = build$(if $(CROSS),/$(ARCH))

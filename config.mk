# SPDX-License-Identifier: MIT
# Every setting here may be overridden on the command line: make CXX=... PREFIX=...
VERSION = 0.1

PREFIX = /usr/local
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man
# what make install strips the programs with; STRIP=true keeps the symbols
STRIP = $(CROSS)strip

# the shipped programs: C++ compiled against musl, linked statically by the C driver.
# The target is a row of mk/arch.tab: ARCH=NAME, Debian's name or the GNU
# one (arm64 or aarch64); else the one CXX (or CC) compiles for, as with
# CXX=aarch64-linux-gnu-g++; else, under dpkg-buildpackage, DEB_HOST_ARCH
# (dh names no compiler to make install); else this machine.  ARCH ends as
# Debian's name.
# Another machine's build uses Debian's cross compilers and musl for it, and
# goes into build/$(ARCH); a compiler that targets musl itself needs no specs.
ARCHTAB = mk/arch.tab
archrow = $(shell awk -v k='$(1)' '/^[a-z]/ && ($$1 == k || $$2 == k) { print; exit }' $(ARCHTAB))
# by the compiler's triplet (less any vendor field) or musl's, else its machine alone
ccrow = $(shell t=$$($(1) -dumpmachine 2>/dev/null) && awk -v t="$$t" ' \
	BEGIN { if (split(t, f, "-") == 4) t = f[1] "-" f[3] "-" f[4] } \
	/^[a-z]/ && ($$3 == t || $$4 == t) { r = $$0; exit } \
	/^[a-z]/ && $$2 == f[1] && m == "" { m = $$0 } \
	END { print r != "" ? r : m }' $(ARCHTAB))
HOSTROW := $(call archrow,$(shell dpkg --print-architecture 2>/dev/null || uname -m))
HOSTARCH = $(word 1,$(HOSTROW))
# what was given on the command line (or under make -e), not merely in the environment
given = $(filter command line override,$(origin $(1)))
# a compiler given that cannot be run stops make in one line, but for make
# deps, which may be about to install it, and make clean: this machine then
norun = $(if $(call given,$(1)),$(if $(shell $($(1)) -dumpmachine >/dev/null 2>&1 && echo y),,$(1)))
NORUN := $(call norun,CXX) $(call norun,CC)
ifneq ($(strip $(NORUN)),)
ifeq ($(filter-out deps clean,$(or $(MAKECMDGOALS),all)),)
ccrow = $(HOSTROW)
else
$(error $(firstword $(NORUN))=$($(firstword $(NORUN))) cannot be run)
endif
endif
ROW := $(strip $(if $(call given,ARCH),$(call archrow,$(ARCH)),\
	$(if $(call given,CXX),$(call ccrow,$(CXX)),\
	$(if $(call given,CC),$(call ccrow,$(CC)),\
	$(if $(DEB_HOST_ARCH),$(call archrow,$(DEB_HOST_ARCH)),$(HOSTROW))))))
ifeq ($(ROW),)
$(error $(if $(call given,ARCH),ARCH=$(ARCH),the target of $(CXX) $(CC)) \
	is not in $(ARCHTAB): $(shell awk '/^[a-z]/ { printf "%s%s", s, $$1; s = " " }' $(ARCHTAB)))
endif
override ARCH := $(word 1,$(ROW))
# This machine's Debian release, by number; testing and unstable, which have
# none, come after every release.  inrel(LIST), in awk with r set to it: the
# release is one LIST names (12,13; 12+ is 12 and every later one)
DEBIAN := $(shell . /etc/os-release 2>/dev/null && echo "$${VERSION_ID:-}")
INREL = function inrel(s, n, i, v) { if (r == "") r = 1e9; n = split(s, v, ","); \
	for (i = 1; i <= n; i++) if (v[i] ~ /\+$$/ ? r + 0 >= v[i] + 0 : r + 0 == v[i] + 0) return 1; return 0 }
MUSL = $(word 4,$(ROW))
# Debian's musl-dev for it where the release has one, else musl built from
# the source package the row names (PACKAGE/SUITE) into the build directory
MUSLDEV := $(shell awk -v r='$(DEBIAN)' -v s='$(word 17,$(ROW))' '$(INREL) BEGIN { if (inrel(s)) print "y" }')
MUSLSRC = $(if $(MUSLDEV),,$(filter-out -,$(word 18,$(ROW))))
ifeq ($(MUSLDEV)$(MUSLSRC),)
$(error $(ARCH) is not a machine of Debian $(or $(DEBIAN),testing) in $(ARCHTAB): \
	no musl-dev:$(ARCH) and no musl source for it)
endif
MUSLLIB = $(if $(MUSLSRC),$(abspath $(O))/musl/lib,/usr/lib/$(MUSL))
MUSLINC = $(if $(MUSLSRC),$(abspath $(O))/musl/include,/usr/include/$(MUSL))
CROSS = $(if $(filter $(HOSTARCH),$(ARCH)),,$(word 3,$(ROW))-)
ifeq ($(call given,CXX),)
CXX = $(CROSS)g++
endif
ifeq ($(call given,CC),)
CC = $(CROSS)gcc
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
MUSLCXXFLAGS = $(MUSLSPECS:%=-specs %)
MUSLLDFLAGS = $(MUSLSPECS:%=-specs %)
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

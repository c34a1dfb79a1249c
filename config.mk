# Every setting here may be overridden on the command line: make CXX=... PREFIX=...
VERSION = 0.1

PREFIX = /usr/local
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man
# what make install strips the programs with; STRIP=true keeps the symbols
STRIP = $(CROSS)strip

# the shipped programs: C++ compiled against musl, linked statically by the C driver;
# ARCH=aarch64 (or x86_64 on an aarch64 host) cross-builds with Debian's
# $(ARCH)-linux-gnu- compilers and musl for that machine, into build/$(ARCH)
HOSTARCH := $(shell uname -m)
ARCH = $(HOSTARCH)
MUSL = $(ARCH)-linux-musl
MUSLSPECS = /usr/lib/$(MUSL)/musl-gcc.specs
CROSS = $(if $(filter $(HOSTARCH),$(ARCH)),,$(ARCH)-linux-gnu-)
CXX = $(CROSS)g++
CC = $(CROSS)gcc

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
MUSLDIR = /usr/lib/$(MUSL)
ifeq ($(CCKIND),clang)
CLANGINC := $(shell $(CXX) -print-resource-dir 2>/dev/null)/include
CLANGRT := $(shell $(CC) -print-libgcc-file-name 2>/dev/null)
MUSLCXXFLAGS = -nostdinc -isystem /usr/include/$(MUSL) -isystem $(CLANGINC)
MUSLLDFLAGS = -nostdlib $(MUSLDIR)/crt1.o $(MUSLDIR)/crti.o
MUSLLIBS = $(MUSLDIR)/libc.a $(CLANGRT) $(MUSLDIR)/crtn.o
else
MUSLCXXFLAGS = -specs $(MUSLSPECS)
MUSLLDFLAGS = -specs $(MUSLSPECS)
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

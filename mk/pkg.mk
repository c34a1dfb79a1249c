# SPDX-License-Identifier: MIT
# packagers' builds: the static check as any user, the flags matrix, the Debian package

SUITES += "sh test/static.sh $(O)"

ifeq ($(CCKIND),clang)
NEED += clang
endif

# make flagtest: the tree built as packagers build it (test/flags.sh)
flagtest:
	$(call need,check flags)
	@bash test/flags.sh $(O)

.PHONY: flagtest

# make debtest [DEBTEST="amd64 arm64"]: the Debian package of contrib/debian
# built for this machine (twice) and for each other architecture named
# (test/deb.sh), as nobody when run as root
DEBTEST = $(HOSTARCH)
DEBCROSS = $(filter-out $(HOSTARCH),$(DEBTEST))

debtest:
	$(call need,deb check $(DEBTEST:%=musl-dev:%) $(DEBCROSS:%=crossbuild-essential-%))
	@bash test/deb.sh $(O) $(DEBTEST)

.PHONY: debtest

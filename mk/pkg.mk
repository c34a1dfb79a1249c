# SPDX-License-Identifier: MIT
# packagers' builds: the static check as any user, the flags matrix, the Debian package

SUITES += "sh test/static.sh $(O)"

# make flagtest: the tree built as packagers build it (test/flags.sh)
flagtest:
	$(call need,check flags)
	@bash test/flags.sh $(O)

.PHONY: flagtest

# make debtest [DEBTEST="amd64 arm64"]: the Debian package of contrib/debian
# built for this machine (twice) and for each other architecture named
# (test/deb.sh), as nobody when run as root
DEBTEST = $(shell dpkg --print-architecture)

debtest:
	$(call need,deb check)
	@bash test/deb.sh $(O) $(DEBTEST)

.PHONY: debtest

# SPDX-License-Identifier: MIT
# packagers' builds: the static check as any user, the flags matrix, the Debian package

SUITES += "sh test/static.sh $(O)"

# make flagtest: the tree built as packagers build it (test/flags.sh)
flagtest:
	$(call need,check flags)
	@bash test/flags.sh $(O)

.PHONY: flagtest

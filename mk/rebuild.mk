# SPDX-License-Identifier: MIT
# make itself: rebuilds after what builds the programs changes, and only then
SUITES += "bash test/rebuild.sh"

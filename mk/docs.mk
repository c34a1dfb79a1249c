# SPDX-License-Identifier: MIT
# the documents' examples, run as written
SUITES += "bash test/docs.sh $(O)"

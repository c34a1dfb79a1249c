#!/bin/bash
# SPDX-License-Identifier: MIT
# Test only, never installed: the check as the first hook of dracut's
# init.  Taken in only when asked for, with --add kernfs-check.
check() {
	return 255
}

depends() {
	return 0
}

install() {
	inst_multiple cat mkdir readlink sleep
	inst_hook cmdline 00 "$moddir/check.sh"
}

#!/bin/bash
# SPDX-License-Identifier: MIT
# dracut module: puts pidmount and fdlink into every image, at /usr/bin, on
# the PATH of the image's init and hooks.  make install-initramfs writes in
# the directory the programs were installed to.

# Included whenever the programs are there, host-only or not: being
# installed is the request.
check() {
	local p
	for p in pidmount fdlink; do
		if [[ ! -x $dracutsysrootdir@BINDIR@/$p ]]; then
			dinfo "dracut module 'kernfs' will not be installed, because @BINDIR@/$p is missing"
			return 1
		fi
	done
	return 0
}

depends() {
	return 0
}

install() {
	inst "@BINDIR@/pidmount" /usr/bin/pidmount || return 1
	inst "@BINDIR@/fdlink" /usr/bin/fdlink || return 1
}

// SPDX-License-Identifier: MIT
#include <sys/mount.h>
#include <libc.h>
#include "frame.h"

void
p9main(int argc, char *argv[])
{
	const char *mntpoint;

	mntpoint = mntarg(argc, argv, "/proc");
	// No flags and no data, so proc is mounted read-write with default options.
	if(mount("proc", mntpoint, "proc", 0, nil) < 0)
		sysfatal("mount: %r");
	exits(nil);
}

// SPDX-License-Identifier: MIT
/*
 * Stands in for a program built for another machine: run as DIR/NAME, it
 * runs DIR/.emu/NAME under the user-mode emulator DIR/.emu/qemu with the
 * same argv[0], arguments, environment and descriptors, in the same
 * process, so that a test can run and trace it as if it were native.
 */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { Maxargs = 64 };

int
main(int argc, char **argv)
{
	static char self[PATH_MAX], emu[PATH_MAX + 16], prog[PATH_MAX + 16];
	static char *args[Maxargs + 4];
	char *base;
	ssize_t n;
	int i;

	n = readlink("/proc/self/exe", self, sizeof self - 1);
	if(n <= 0 || argc > Maxargs)
		return 127;
	self[n] = '\0';
	if((base = strrchr(self, '/')) == nullptr)
		return 127;
	*base++ = '\0';
	snprintf(emu, sizeof emu, "%s/.emu/qemu", self);
	snprintf(prog, sizeof prog, "%s/.emu/%s", self, base);
	args[0] = emu;
	args[1] = (char*)"-0";
	args[2] = argv[0] != nullptr ? argv[0] : (char*)"";
	args[3] = prog;
	for(i = 1; i < argc; i++)
		args[i + 3] = argv[i];
	args[i + 3] = nullptr;
	execv(emu, args);
	return 127;
}

// SPDX-License-Identifier: MIT
#include <libc.h>

int
main(int argc, char *argv[])
{
	p9main(argc, argv);
	// Returning from p9main exits with status 1, because "main" is not empty.
	exits("main");
}

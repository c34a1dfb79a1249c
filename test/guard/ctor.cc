// SPDX-License-Identifier: MIT
/* a global whose constructor runs before main */
#include <unistd.h>

struct Pid
{
	int	pid;
	Pid() { pid = getpid(); }
};

Pid self;

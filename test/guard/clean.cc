// SPDX-License-Identifier: MIT
/* what the programs are made of: a constant table, a static, plain calls */
#include <unistd.h>

static const char msg[] = "clean\n";
static int calls;

int
say(void)
{
	calls++;
	return (int)write(1, msg, sizeof msg - 1);
}

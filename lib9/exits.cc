// SPDX-License-Identifier: MIT
#include <stdlib.h>
#include <libc.h>

int
exitcode(const char *s)
{
	// Nil or an empty string gives 0; any other text gives 1.
	return s != nil && *s != '\0';
}

void
exits(const char *s)
{
	exit(exitcode(s));
}

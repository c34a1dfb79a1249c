// SPDX-License-Identifier: MIT
#include <libc.h>

char *argv0;

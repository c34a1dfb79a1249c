// SPDX-License-Identifier: MIT
/* a function-local static with a destructor, registered when first reached */
#include <unistd.h>

struct Closer
{
	int	fd;
	~Closer() { close(fd); }
};

int
keep(int fd)
{
	static Closer c;

	c.fd = fd;
	return c.fd;
}

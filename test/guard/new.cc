// SPDX-License-Identifier: MIT
/* the C++ run time's allocation */
int*
make(int v)
{
	return new int(v);
}

void
unmake(int *p)
{
	delete p;
}

// SPDX-License-Identifier: MIT
// The sanitizers' defaults for the unit tests.  A library preloaded by
// the environment (libfaketime, as a reproducibility check runs the
// build) comes before the address sanitizer's run time, which refuses to
// start then; nothing such a library does is the sanitizer's concern.
extern "C" const char *
__asan_default_options(void)
{
	return "verify_asan_link_order=0";
}

// SPDX-License-Identifier: MIT
/*
 * The frame in process, where the vector is whatever the caller
 * made it: the kernel never hands over an empty one.
 */
#include <errno.h>
#include <stdlib.h>
#include <libc.h>
#include <frame.h>
#include "unit.h"

static void
nameless(void)
{
	// The vector holds only its terminating null, as argc 0 says, so mntarg has no argv[0] to take
	// as the program's name.
	char *argv[] = {nil};

	argv0 = nil;
	// With nothing to scan, mntarg must hand back the default it was given, and argv0 must stay
	// null.
	check(strcmp(mntarg(0, argv, "/proc"), "/proc") == 0, "empty vector", "default taken");
	check(argv0 == nil, "empty vector", "argv0 stays null");
}

static void
namelessfatal(void)
{
	char *argv[] = {nil};

	// Run in another process by main, since sysfatal ends the process; errno is set last so that
	// %r renders ENOENT's text.
	argv0 = nil;
	mntarg(0, argv, "/proc");
	errno = ENOENT;
	sysfatal("mount: %r");
}

static void
namelessusage(void)
{
	argv0 = nil;
	// Also run in another process; main expects the usage line to show <nil> and the status to be
	// 1.
	usage();
}

static void
named(void)
{
	// Writable copies, since the option scan may write into the vector it walks.
	char a0[] = "./pidmount", a1[] = "-m", a2[] = "/x";
	char *argv[] = {a0, a1, a2, nil};
	char keep[] = "kept";

	// A caller's argv0 set beforehand must survive the scan, and -m's value, /x, must still come
	// back.
	argv0 = keep;
	check(strcmp(mntarg(3, argv, "/proc"), "/x") == 0, "preset argv0", "scan goes on");
	check(argv0 == keep, "preset argv0", "not replaced");
}

/*
 * The scan itself, where what is left of the vector shows: the options
 * seen, in order, as runes written back; -m's value; then the operands.
 */
static void
scan(char *argv[], char *out, size_t nout)
{
	// Room for the longest sequence plus the nul that strncat reads.
	char b[UTFmax + 1];
	Rune r;
	int argc, n;

	// argc is counted to match argv so that the check at the end can tell whether the macros moved
	// the two in step.
	for(argc = 0; argv[argc] != nil; argc++)
		;
	// Cleared so that scans can see ARGBEGIN set argv0 to the vector's own first pointer.
	argv0 = nil;
	out[0] = '\0';
	// A character other than m is written back through runetochar, so a malformed byte after the
	// dash shows as Runeerror's three bytes, as the last row of scans expects.
	ARGBEGIN{
	case 'm':
		strncat(out, "m=", nout - strlen(out) - 1);
		strncat(out, EARGF(abort()), nout - strlen(out) - 1);
		strncat(out, " ", nout - strlen(out) - 1);
		break;
	default:
		r = ARGC();
		n = runetochar(b, &r);
		b[n] = '\0';
		strncat(out, b, nout - strlen(out) - 1);
		strncat(out, " ", nout - strlen(out) - 1);
	}ARGEND
	strncat(out, "|", nout - strlen(out) - 1);
	// What the scan leaves starts at the first operand; argc must reach zero exactly when argv
	// reaches the null.
	for(; argv[0] != nil; argc--, argv++){
		strncat(out, " ", nout - strlen(out) - 1);
		strncat(out, argv[0], nout - strlen(out) - 1);
	}
	if(argc != 0)
		strncat(out, " argc out of step", nout - strlen(out) - 1);
}

static void
scans(void)
{
	// Worked row: p -am v gives a, then m takes the next argument v as its value, which leaves no
	// operand, so the text is "a m=v |".
	static const struct {
		const char *args[6];
		const char *out;
	} t[] = {
		{{"p"}, "|"},
		{{"p", "x"}, "| x"},
		{{"p", "--", "x"}, "| x"},
		{{"p", "--"}, "|"},
		{{"p", "--", "--", "-a"}, "| -- -a"},
		{{"p", "-a", "--", "-b"}, "a | -b"},
		{{"p", "-", "-a"}, "| - -a"},
		{{"p", "-ab", "-c"}, "a b c |"},
		{{"p", "x", "-a"}, "| x -a"},
		{{"p", "", "-a"}, "|  -a"},
		{{"p", "-m", "v", "x"}, "m=v | x"},
		{{"p", "-mv", "x"}, "m=v | x"},
		{{"p", "-am", "v"}, "a m=v |"},
		{{"p", "-ma", "-b"}, "m=a b |"},
		{{"p", "-m", "--", "x"}, "m=-- | x"},
		{{"p", "-m", "-", "-a"}, "m=- a |"},
		{{"p", "--a"}, "- a |"},
		{{"p", "-\xC3\xA9", "x"}, "\xC3\xA9 | x"},
		{{"p", "-\xE0\xA0\x80\x7F"}, "\xE0\xA0\x80 \x7F |"},
		{{"p", "-\xC3\xC3"}, "\xEF\xBF\xBD \xEF\xBF\xBD |"},
	};
	// Up to six pointers from a row, plus the null added after the copy.
	char *argv[7], out[256];
	size_t i, j;

	for(i = 0; i < nelem(t); i++){
		for(j = 0; t[i].args[j] != nil; j++)
			argv[j] = (char*)t[i].args[j];
		argv[j] = nil;
		scan(argv, out, sizeof out);
		check(strcmp(out, t[i].out) == 0 && argv0 == t[i].args[0], "scan", t[i].out);
		if(strcmp(out, t[i].out) != 0){
			show("want", t[i].out, strlen(t[i].out));
			show("got ", out, strlen(out));
		}
	}
}

int
main(void)
{
	char err[512];
	int st;

	nameless();
	named();
	scans();

	// The status and error text come from namelessfatal run apart, because sysfatal exits.
	st = child(namelessfatal, err, sizeof err);
	check(st == 1 && strcmp(err, "<prog>: mount: No such file or directory\n") == 0,
		"empty vector", "fatal report names <prog>");
	st = child(namelessusage, err, sizeof err);
	check(st == 1 && strcmp(err, "usage: <nil> [-m mountpoint]\n") == 0,
		"empty vector", "usage line shows <nil>");
	return report();
}

// SPDX-License-Identifier: MIT
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <libc.h>
#include "unit.h"

static void
runes(void)
{
	// Each row is an input, the rune chartorune must give and the bytes it must consume; every
	// malformed row consumes exactly one byte, so a caller moves on to the next byte.
	static const struct {
		const char *name;
		const char *in;
		Rune r;
		int n;
	} t[] = {
		{"ascii", "m", 'm', 1},
		{"nul", "", 0, 1},
		{"two bytes", "\xC3\xA9", 0xE9, 2},
		{"lowest two", "\xC2\x80", 0x80, 2},
		{"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
		{"highest bmp", "\xEF\xBF\xBF", 0xFFFF, 3},
		{"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
		{"highest rune", "\xF4\x8F\xBF\xBF", Runemax, 4},
		{"lone continuation", "\x80", Runeerror, 1},
		{"over-long m", "\xC1\xAD", Runeerror, 1},
		{"over-long nul", "\xC0\x80", Runeerror, 1},
		{"over-long three", "\xE0\x80\xAF", Runeerror, 1},
		{"over-long four", "\xF0\x8F\xBF\xBF", Runeerror, 1},
		{"surrogate", "\xED\xA0\x80", Runeerror, 1},
		{"past runemax", "\xF4\x90\x80\x80", Runeerror, 1},
		{"bad lead f5", "\xF5\x80\x80\x80", Runeerror, 1},
		{"bad lead ff", "\xFF", Runeerror, 1},
		{"truncated at nul", "\xE2\x82", Runeerror, 1},
		{"ascii breaks sequence", "\xF0\x9Fx", Runeerror, 1},
		/* the edges of each length */
		{"highest one-byte", "\x7F", 0x7F, 1},
		{"highest two", "\xDF\xBF", 0x7FF, 2},
		{"lowest three", "\xE0\xA0\x80", 0x800, 3},
		{"below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
		{"above the surrogates", "\xEE\x80\x80", 0xE000, 3},
		{"lowest four", "\xF0\x90\x80\x80", 0x10000, 4},
		{"last surrogate", "\xED\xBF\xBF", Runeerror, 1},
		{"over-long 7f", "\xC1\xBF", Runeerror, 1},
		{"over-long 7ff", "\xE0\x9F\xBF", Runeerror, 1},
		{"over-long ffff", "\xF0\x8F\xBF\xBF", Runeerror, 1},
		{"lead after lead", "\xC3\xC3", Runeerror, 1},
		{"lead after three-byte lead", "\xE2\xE2\x82\xAC", Runeerror, 1},
		{"lead in four-byte tail", "\xF0\x9F\xF0\x80", Runeerror, 1},
		{"lead c0", "\xC0\xAF", Runeerror, 1},
		{"lead f8", "\xF8\x88\x80\x80\x80", Runeerror, 1},
	};
	// No nul is needed: the comparison uses runetochar's count.
	char b[UTFmax];
	Rune r;
	size_t i;
	int n;

	for(i = 0; i < nelem(t); i++){
		n = chartorune(&r, t[i].in);
		check(r == t[i].r && n == t[i].n, "chartorune", t[i].name);
		// Only rows that decode to a real, nonzero rune are encoded back; Runeerror rows would
		// come back as the replacement, not as their input.
		if(t[i].r != Runeerror && t[i].r != 0){
			n = runetochar(b, &r);
			check(n == t[i].n && memcmp(b, t[i].in, (size_t)n) == 0, "runetochar", t[i].name);
		}
	}

	/* what cannot be encoded becomes Runeerror */
	static const struct {
		Rune r;
		const char *out;
	} e[] = {
		{0xD800, "\xEF\xBF\xBD"},
		{0xDBFF, "\xEF\xBF\xBD"},
		{0xDFFF, "\xEF\xBF\xBD"},
		{Runemax + 1, "\xEF\xBF\xBD"},
		{0xFFFFFFFF, "\xEF\xBF\xBD"},
		{Runeerror, "\xEF\xBF\xBD"},
		{0x7F, "\x7F"},
		{0x80, "\xC2\x80"},
		{0x7FF, "\xDF\xBF"},
		{0x800, "\xE0\xA0\x80"},
		{0xD7FF, "\xED\x9F\xBF"},
		{0xE000, "\xEE\x80\x80"},
		{0xFFFF, "\xEF\xBF\xBF"},
		{0x10000, "\xF0\x90\x80\x80"},
		{0x10FFFF, "\xF4\x8F\xBF\xBF"},
	};
	for(i = 0; i < nelem(e); i++){
		// Cleared so that bytes left by the previous row cannot pass a comparison the current call
		// failed to write.
		memset(b, 0, sizeof b);
		n = runetochar(b, &e[i].r);
		check(n == (int)strlen(e[i].out) && memcmp(b, e[i].out, (size_t)n) == 0, "runetochar", e[i].out);
	}

	// fullrune(s, n) tells whether n bytes hold a whole sequence; the rows show that a bad lead
	// byte needs four bytes to count as full, while a lone continuation byte counts as full once
	// one more byte follows, and n of 0 or -1 is never full.
	static const struct {
		const char *in;
		int n;
		int full;
	} f[] = {
		{"a", 1, 1},
		{"\xC3", 1, 0},
		{"\xC3\xA9", 2, 1},
		{"\x80", 1, 0},
		{"\x80" "a", 2, 1},
		{"\xE2\x82", 2, 0},
		{"\xE2\x82\xAC", 3, 1},
		{"\xF0\x9F\x98", 3, 0},
		{"\xFF" "ab", 3, 0},
		{"\xFF" "abc", 4, 1},
		{"", 0, 0},
		{"\x7F", 1, 1},
		{"\xDF", 1, 0},
		{"\xE0\xA0", 2, 0},
		{"\xE0\xA0\x80", 3, 1},
		{"\xEF\xBF", 2, 0},
		{"\xF0\x90\x80", 3, 0},
		{"\xF4\x8F\xBF\xBF", 4, 1},
		{"\xC3\xA9", -1, 0},
	};
	for(i = 0; i < nelem(f); i++)
		check(fullrune(f[i].in, f[i].n) == f[i].full, "fullrune", f[i].in);
}

static void
strings(void)
{
	// Through %s, a malformed byte becomes three replacement bytes when fullrune finds enough
	// bytes after it, and otherwise the tail is dropped; in "bad lead, short tail" only two bytes
	// and the nul follow the bad byte, so the output stops at "ab".
	static const struct {
		const char *name;
		const char *in;
		const char *out;
	} t[] = {
		{"plain", "./pidmount", "./pidmount"},
		{"valid utf-8", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
		{"incomplete tail dropped", "./x\xFF", "./x"},
		{"bad byte with room", "\xFF" "abc", "\xEF\xBF\xBD" "abc"},
		{"bad lead, short tail", "ab\xFF" "cd", "ab"},
		{"cut two-byte tail", "x\xC3", "x"},
		{"cut three-byte tail", "x\xE2\x82", "x"},
		{"continuation then ascii", "x\x80" "a", "x\xEF\xBF\xBD" "a"},
		{"over-long m", "-\xC1\xAD" "ab", "-\xEF\xBF\xBD\xEF\xBF\xBD" "ab"},
		{"surrogate", "\xED\xA0\x80" "x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "x"},
		{"newline and escape", "a\nb\x1B[0m", "a\nb\x1B[0m"},
		{"empty", "", ""},
		{"delete", "a\x7F" "b\x7F", "a\x7F" "b\x7F"},
		{"edges of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
			"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
		{"lead after lead", "\xC3\xC3\xA9" "abc", "\xEF\xBF\xBD\xC3\xA9" "abc"},
		{"last surrogate", "\xED\xBF\xBF" "abc", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "abc"},
		{"over-long 7ff", "\xE0\x9F\xBF" "abc", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "abc"},
		{"past runemax", "\xF4\x90\x80\x80" "a", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "a"},
		{"cut four-byte tail", "x\xF0\x9F\x98", "x"},
		{"whole tail kept", "x\xE2\x82\xAC", "x\xE2\x82\xAC"},
		{"lone continuation at the end", "x\x80", "x"},
	};
	char buf[512];
	size_t i;
	int n;

	for(i = 0; i < nelem(t); i++){
		n = snprint(buf, sizeof buf, "%s", t[i].in);
		check((size_t)n == strlen(t[i].out) && strcmp(buf, t[i].out) == 0, "%s", t[i].name);
		if(strcmp(buf, t[i].out) != 0){
			show("want", t[i].out, strlen(t[i].out));
			show("got ", buf, strlen(buf));
		}
	}

	// A null string argument prints as <nil>.
	snprint(buf, sizeof buf, "[%s]", (char*)nil);
	check(strcmp(buf, "[<nil>]") == 0, "%s", "null string");
	// %d is passed through as text here, so no argument is read, and a lone % at the end is
	// copied.
	snprint(buf, sizeof buf, "100%% %d %");
	check(strcmp(buf, "100% %d %") == 0, "format", "%% and unknown verbs");
	/* the format's own bytes are copied, not decoded */
	snprint(buf, sizeof buf, "a\xFF\xC3%s\xE2\x82", "b");
	// Unlike %s's argument, the format's bytes come through unchanged, bad bytes included.
	check(strcmp(buf, "a\xFF\xC3" "b\xE2\x82") == 0, "format", "malformed bytes in the format");

	static const struct {
		int err;
		const char *out;
	} r[] = {
		{EPERM, "mount: Operation not permitted"},
		{ENOENT, "mount: No such file or directory"},
		{EEXIST, "mount: File exists"},
	};
	// %r must render errno's text, set just before each call.
	for(i = 0; i < nelem(r); i++){
		errno = r[i].err;
		snprint(buf, sizeof buf, "mount: %r");
		check(strcmp(buf, r[i].out) == 0, "%r", r[i].out);
	}

	/* the buffer holds len-1 bytes and never a piece of a sequence */
	char big[400];
	// 399 a's and a nul; a buffer of 256 holds 255 of them.
	memset(big, 'a', sizeof big - 1);
	big[sizeof big - 1] = '\0';
	n = snprint(buf, 256, "%s", big);
	check(n == 255 && strlen(buf) == 255, "snprint", "cut at 255");
	// The three-byte sequence occupies bytes 254 to 256 and would end past byte 255, so all of it
	// is dropped and the count is 254.
	memcpy(big + 254, "\xE2\x82\xAC", 3);
	n = snprint(buf, 256, "%s", big);
	check(n == 254 && strlen(buf) == 254, "snprint", "sequence at the edge left out");
	memset(big, 'a', 254);
	// The copy takes the sequence's nul too, so big is 257 bytes, and it is used as the format
	// itself.
	memcpy(big + 254, "\xE2\x82\xAC", 4);
	n = snprint(buf, 256, big);
	check(n == 254 && strlen(buf) == 254, "snprint", "sequence of the format at the edge left out");
	n = snprint(buf, 1, "%s", "abc");
	check(n == 0 && buf[0] == '\0', "snprint", "room for the nul only");
	buf[0] = 'X';
	// With len 0, vsnprint returns before touching buf, so the X must survive.
	n = snprint(buf, 0, "%s", "abc");
	check(n == 0 && buf[0] == 'X', "snprint", "no room at all: nothing written");
	// Room for 3 bytes: the first letter takes 2, and the second would need 2 more.
	n = snprint(buf, 4, "%s", "\xC3\xA9\xC3\xA9");
	check(n == 2 && strcmp(buf, "\xC3\xA9") == 0, "snprint", "a second two-byte letter does not fit in 3");
	n = snprint(buf, 5, "%s", "\xC3\xA9\xC3\xA9");
	check(n == 4 && strcmp(buf, "\xC3\xA9\xC3\xA9") == 0, "snprint", "two two-byte letters fit in 4");
	/* the replacement for a bad byte is three bytes, and is cut as a whole */
	n = snprint(buf, 5, "%s", "a\xFF" "bcdef");
	// 'a' plus the three-byte replacement is 4 bytes, exactly the room in 5.
	check(n == 4 && strcmp(buf, "a\xEF\xBF\xBD") == 0, "snprint", "replacement fits exactly");
	n = snprint(buf, 4, "%s", "a\xFF" "bcdef");
	// Room for 3 bytes cannot take 'a' plus a replacement of 3, so the whole replacement is
	// dropped and n is 1.
	check(n == 1 && strcmp(buf, "a") == 0, "snprint", "replacement does not fit");
}

/*
 * each write on a datagram socket arrives as one message, so its size shows;
 * msg goes through %s, or is itself the format when literal is set
 */
static int
writes(const char *name, const char *msg, const int *want, int nwant, int literal = 0)
{
	char got[2048], *p;
	int sv[2], n, i, ok;
	ssize_t m;

	// SOCK_SEQPACKET keeps each write as one message, so each read returns exactly one of fprint's
	// writes.
	if(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) < 0){
		check(0, "socketpair", name);
		return -1;
	}
	n = literal ? fprint(sv[0], msg) : fprint(sv[0], "%s", msg);
	close(sv[0]);
	// fprint must report the whole length, however many writes it took.
	ok = n == (int)strlen(msg);
	p = got;
	// Reads end at 0 once sv[0] is closed; each message size is compared with the wanted list in
	// order.
	for(i = 0; (m = read(sv[1], p, got + sizeof got - p)) > 0; i++){
		if(i >= nwant || m != want[i])
			ok = 0;
		p += m;
	}
	close(sv[1]);
	// Too few messages, a wrong total or wrong bytes also fail the case.
	ok = ok && i == nwant && p - got == (long)strlen(msg) && memcmp(got, msg, strlen(msg)) == 0;
	check(ok, "fprint writes", name);
	return n;
}

static void
chunks(void)
{
	static char s[1200];
	static const int one[] = {256};
	static const int two[] = {256, 1};
	static const int three[] = {256, 256, 88};
	static const int edge[] = {255, 3};
	static const int short1[] = {12};

	// The wanted sizes show fprint writing in pieces of at most 256 bytes, so 600 bytes go out as
	// 256, 256 and 88.
	writes("short", "usage: x y z", short1, 1);
	memset(s, 'a', 256);
	writes("exactly 256", s, one, 1);
	memset(s, 'a', 257);
	writes("257", s, two, 2);
	memset(s, 'a', 600);
	s[600] = '\0';
	writes("600", s, three, 3);
	memset(s, 'a', 255);
	memcpy(s + 255, "\xE2\x82\xAC", 4);
	// 255 a's and a three-byte sequence make 258 bytes; a piece of 256 would split the sequence,
	// so the first message must stop at 255 and the sequence go whole in the second.
	writes("sequence across the edge", s, edge, 2);
	writes("sequence across the edge, in the format", s, edge, 2, 1);
	memset(s, 'a', 600);
	s[600] = '\0';
	writes("600, in the format", s, three, 3, 1);

	/* a failed write ends the message */
	int fd = open("/dev/null", O_RDONLY);
	// The failed write must make fprint return -1.
	check(fprint(fd, "%s", "x") == -1, "fprint", "write to a read-only descriptor fails");
	close(fd);
	check(fprint(-1, "x") == -1, "fprint", "closed descriptor");
}

static void
codes(void)
{
	// exitcode gives 0 for nil or the empty string and 1 for any other text, even "0".
	static const struct {
		const char *s;
		int code;
	} t[] = {
		{nil, 0},
		{"", 0},
		{"usage", 1},
		{"fatal", 1},
		{"main", 1},
		{"0", 1},
	};
	size_t i;

	for(i = 0; i < nelem(t); i++)
		check(exitcode(t[i].s) == t[i].code, "exitcode", t[i].s != nil ? t[i].s : "nil");
}

/* the ends of a process: each child registers a handler that exits must run */
static void
handler(void)
{
	// A direct write, so the line reaches the captured error output in the order the handler runs.
	write(2, "handler\n", 8);
}

// Each child registers handler before exits, so the expected "handler" line shows that exits ran
// the atexit handlers.
static void exitsnil(void) { atexit(handler); exits(nil); }
static void exitsempty(void) { atexit(handler); exits(""); }
static void exitsusage(void) { atexit(handler); exits("usage"); }

static char fatalmsg[400];

static void
fatal(void)
{
	char name[] = "prog";

	argv0 = name;
	atexit(handler);
	// The message goes through %s, so its bytes take the cutting path; handler is expected after
	// the report, since sysfatal ends with exits.
	sysfatal("%s", fatalmsg);
}

static void
fatalerr(void)
{
	// No handler here, so only the report line is expected.
	char name[] = "./pidmount";

	argv0 = name;
	errno = ENOENT;
	sysfatal("mount: %r");
}

static void
ends(void)
{
	static const struct {
		const char *name;
		void (*fn)(void);
		int st;
	} t[] = {
		{"exits(nil)", exitsnil, 0},
		{"exits(\"\")", exitsempty, 0},
		{"exits(\"usage\")", exitsusage, 1},
	};
	char err[1024], want[1024];
	size_t i;
	int st;

	for(i = 0; i < nelem(t); i++){
		st = child(t[i].fn, err, sizeof err);
		check(st == t[i].st && strcmp(err, "handler\n") == 0, "exits runs the handlers and ends", t[i].name);
	}

	st = child(fatalerr, err, sizeof err);
	check(st == 1 && strcmp(err, "./pidmount: mount: No such file or directory\n") == 0, "sysfatal", "%r");

	/* the message is cut at 255 bytes, and on a sequence boundary */
	static const struct {
		const char *name;
		const char *unit;
		size_t len;
		int cut;
	} c[] = {
		{"300 bytes: cut at 255", "a", 300, 255},
		{"255 bytes: whole", "a", 255, 255},
		{"254 bytes: whole", "a", 254, 254},
		{"two-byte letters: cut at 254", "\xC3\xA9", 300, 254},
		{"three-byte letters: cut at 255", "\xE2\x82\xAC", 300, 255},
		{"four-byte letters: cut at 252", "\xF0\x9F\x98\x80", 300, 252},
	};
	// Worked numbers: two-byte letters fill 254 bytes with 127 whole letters, because a 128th
	// would end at 256; four-byte letters stop at 63 letters, 252 bytes.
	for(i = 0; i < nelem(c); i++){
		/* as many whole units as fit in len bytes */
		fatalmsg[0] = '\0';
		// For example, the four-byte unit with len 300 gives 75 units, 300 bytes.
		while(strlen(fatalmsg) + strlen(c[i].unit) <= c[i].len)
			strcat(fatalmsg, c[i].unit);
		st = child(fatal, err, sizeof err);
		// want is the report with its first cut bytes of the message, then handler's line.
		snprintf(want, sizeof want, "prog: %.*s\nhandler\n", c[i].cut, fatalmsg);
		check(st == 1 && strcmp(err, want) == 0, "sysfatal", c[i].name);
		if(strcmp(err, want) != 0){
			show("want", want, strlen(want));
			show("got ", err, strlen(err));
		}
	}
}

int
main(void)
{
	runes();
	strings();
	chunks();
	codes();
	ends();
	return report();
}

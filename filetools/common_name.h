// File names and texts shared by the file tools' gateways.
//
// A name arrives as the char data of a host array: 16-bit UTF-16 units in MATLAB and in the
// embedded host, 8-bit UTF-8 bytes in Octave (mxGetElementSize tells which). The platform's file
// functions take it zero-terminated in their own encoding: UTF-16 (wchar_t) on Windows, UTF-8
// bytes elsewhere. Messages are UTF-8 text, so a name shown in a message is converted to UTF-8
// here rather than left to a C runtime's wide formats, which would lose letters beyond ASCII.
//
// Conversions are lossless for every name a file system can hold, or refused. A lone surrogate
// unit (no valid UTF-16) is written to UTF-8 as its own three-byte form, so two different MATLAB
// names never become the same POSIX name. A POSIX name whose bytes are no valid UTF-8 has no
// UTF-16 form: ft_name_array refuses it rather than hand back a name of another file.
#ifndef VARNOK_FILETOOLS_COMMON_NAME_H
#define VARNOK_FILETOOLS_COMMON_NAME_H

#include "varnok_host.h"

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// The platform's name unit: what CreateFileW and the other wide-character calls take.
typedef wchar_t ft_char;
#else
typedef char ft_char;
#endif

// The char data of a (a char array of any shape, all elements in storage order) as a new
// zero-terminated mxMalloc buffer in the platform's encoding. Null when the allocation fails;
// the caller raises its own NoMemory error. An empty array gives an empty name. On Windows the
// buffer holds (characters + 1) units for 16-bit char data.
ft_char *ft_name_copy(const mxArray *a);

// True when the char data of a hold a zero unit. The platform's file functions would take the name
// only up to it and reach another file than the one named, so such a name names no file.
bool ft_name_has_nul(const mxArray *a);

// The char data of a (a char array) as a new zero-terminated mxMalloc UTF-8 text for a message's
// %s, showing the name as given: a zero unit appears as the two characters \0. Null when the
// allocation fails.
char *ft_name_text(const mxArray *a);

// A new 1-by-L char row holding the name given in two pieces of the platform's encoding, head
// (nh units) followed by tail (nt units), so that a prefix needs no copy of its own. The units go
// in as they are where the host's char unit has the platform's width; otherwise each piece is
// converted (UTF-8 to UTF-16 for 16-bit char data on POSIX, UTF-16 to UTF-8 for 8-bit char data
// on Windows) and L is the number of units written. Null, with nothing made, when a piece of
// UTF-8 is to become 16-bit char data and is no valid UTF-8.
mxArray *ft_name_array(const ft_char *head, size_t nh, const ft_char *tail, size_t nt);

// The 16-bit code of the first character of a (a non-empty char array): the first unit of
// 16-bit char data; in 8-bit char data the first UTF-16 unit of the first UTF-8 character decoded
// (the high surrogate of a character beyond 16 bits, U+FFFD for a byte that starts no valid
// character), so option words beyond ASCII are judged alike in every host.
unsigned ft_first_char(const mxArray *a);

// ---- the conversions themselves, for any caller with its own buffers ---------------------------

// Bytes of UTF-8 that n UTF-16 units need at most (3 per unit), without the terminating zero.
inline size_t ft_utf8_capacity(size_t n) { return 3 * n; }

// Writes the UTF-8 form of n UTF-16 units to out (room for ft_utf8_capacity(n) bytes) and
// returns the number of bytes written; no terminating zero. Surrogate pairs become one
// four-byte character, a lone surrogate its own three-byte form.
size_t ft_utf16_to_utf8(const uint16_t *in, size_t n, char *out);

// Writes the UTF-16 form of n UTF-8 bytes to out (room for n units) and returns the number of
// units written; no terminating zero. A byte that starts no valid, shortest-form character (a
// stray continuation byte, a cut sequence, an overlong form, a code above U+10FFFF) becomes
// U+FFFD and decoding resumes at the next byte. Encoded surrogates are taken as they come, the
// reverse of ft_utf16_to_utf8.
size_t ft_utf8_to_utf16(const unsigned char *in, size_t n, uint16_t *out);

#endif

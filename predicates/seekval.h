// Seekval's searches: whether some element of S equals some element of L, scanning L once in
// storage order and stopping at the first match (the ways of searching are in seekval_kernels.h).
#ifndef VARNOK_SEEKVAL_H
#define VARNOK_SEEKVAL_H

#include <stddef.h>

// Integer and char data: equal bit patterns of 1, 2, 4 or 8 bytes.
bool seekval_bits8(const void *s, size_t ns, const void *l, size_t nl);
bool seekval_bits16(const void *s, size_t ns, const void *l, size_t nl);
bool seekval_bits32(const void *s, size_t ns, const void *l, size_t nl);
bool seekval_bits64(const void *s, size_t ns, const void *l, size_t nl);

// Floating-point data: equal by comparison (+0 equals -0), and a NaN equals every NaN.
bool seekval_double(const double *s, size_t ns, const double *l, size_t nl);
bool seekval_single(const float *s, size_t ns, const float *l, size_t nl);

// Logical data (one byte per element, 0 or 1): equal truth values.
bool seekval_logical(const unsigned char *s, size_t ns, const unsigned char *l, size_t nl);

// Whether p[0..n) holds a nonzero byte, or a zero byte; read eight bytes at a time from the first
// address divisible by 8.
bool seekval_any_true(const unsigned char *p, size_t n);
bool seekval_any_false(const unsigned char *p, size_t n);

#endif

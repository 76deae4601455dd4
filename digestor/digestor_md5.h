/* Digestor's MD5 core: incremental feeding, the byte sources that go through the staging buffer
 * (string narrowing, char widening, file reading) and the output encodings. */
#ifndef DIGESTOR_MD5_H
#define DIGESTOR_MD5_H

#include "varnok_host.h"

#include <stddef.h>
#include <stdint.h>

/* The state of one MD5 computation: chaining words, message length in bytes (64 bits, so
 * messages beyond 4 GiB are counted right) and the partial block. */
struct Md5 {
  uint32_t state[4];
  uint64_t length;
  unsigned char block[64];
};

void md5_start(Md5 *ctx);
void md5_feed(Md5 *ctx, const void *data, size_t count);
/* Pads, appends the length, writes the 16 digest bytes and wipes the context. */
void md5_finish(Md5 *ctx, unsigned char digest[16]);

/* The low byte of each char unit; 16-bit units are narrowed through the staging buffer. */
void md5_feed_narrowed(Md5 *ctx, const mxArray *chars);
/* Each of n char units as a 16-bit little-endian unit: in place where the host stores them so,
 * widened through the staging buffer where the host's units are 8-bit. */
void md5_feed_chars16(Md5 *ctx, const mxArray *chars);
/* Digest of the file's contents, read through the staging buffer; fails with MissFile when the
 * file cannot be opened and with ReadFail when it cannot be read to its end. */
void md5_file(const char *name, unsigned char digest[16]);

/* True for the output type characters that md5_encode knows. */
bool md5_known_output(char type);
/* The result array for one of the known output types. */
mxArray *md5_encode(const unsigned char digest[16], char type);

#endif

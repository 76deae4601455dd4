/* MD5 (RFC 1321) written for speed in portable C++: the 64 steps unrolled, the round functions
 * arranged so that the part not depending on the newest chaining word is computed off the
 * critical path, little-endian reads in one place, and whole blocks taken straight from the
 * caller's memory. Besides the core: the 1024-byte staging buffer that string narrowing, char
 * widening and file reading share, and the five output encodings. */

/* Large-file stdio on 32-bit targets, so that files beyond 4 GiB can be opened and read. */
#define _FILE_OFFSET_BITS 64

#include "digestor_md5.h"

#include <stdio.h>
#include <string.h>

/* Shared by the narrowing, the widening and the file reading; it carries nothing from one use
 * to the next. */
static unsigned char stage[1024];

static inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

static inline uint32_t le32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The round functions. G's two terms have no bit in common, so its OR is an addition, which
 * lets the term without b be added while b is still being computed. */
#define F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define G(b, c, d) (((c) & ~(d)) + ((b) & (d)))
#define H(b, c, d) ((b) ^ (c) ^ (d))
#define I(b, c, d) ((c) ^ ((b) | ~(d)))

#define STEP(f, a, b, c, d, k, t, s)                                                              \
  a += (t) + x[k];                                                                                \
  a += f(b, c, d);                                                                                \
  a = rotl(a, s) + (b)

/* Runs the compression function over n whole 64-byte blocks. */
static void md5_blocks(uint32_t state[4], const unsigned char *p, size_t n) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; n != 0; n--, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = le32(p + 4 * i);
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

    STEP(F, a, b, c, d, 0, 0xd76aa478u, 7);
    STEP(F, d, a, b, c, 1, 0xe8c7b756u, 12);
    STEP(F, c, d, a, b, 2, 0x242070dbu, 17);
    STEP(F, b, c, d, a, 3, 0xc1bdceeeu, 22);
    STEP(F, a, b, c, d, 4, 0xf57c0fafu, 7);
    STEP(F, d, a, b, c, 5, 0x4787c62au, 12);
    STEP(F, c, d, a, b, 6, 0xa8304613u, 17);
    STEP(F, b, c, d, a, 7, 0xfd469501u, 22);
    STEP(F, a, b, c, d, 8, 0x698098d8u, 7);
    STEP(F, d, a, b, c, 9, 0x8b44f7afu, 12);
    STEP(F, c, d, a, b, 10, 0xffff5bb1u, 17);
    STEP(F, b, c, d, a, 11, 0x895cd7beu, 22);
    STEP(F, a, b, c, d, 12, 0x6b901122u, 7);
    STEP(F, d, a, b, c, 13, 0xfd987193u, 12);
    STEP(F, c, d, a, b, 14, 0xa679438eu, 17);
    STEP(F, b, c, d, a, 15, 0x49b40821u, 22);

    STEP(G, a, b, c, d, 1, 0xf61e2562u, 5);
    STEP(G, d, a, b, c, 6, 0xc040b340u, 9);
    STEP(G, c, d, a, b, 11, 0x265e5a51u, 14);
    STEP(G, b, c, d, a, 0, 0xe9b6c7aau, 20);
    STEP(G, a, b, c, d, 5, 0xd62f105du, 5);
    STEP(G, d, a, b, c, 10, 0x02441453u, 9);
    STEP(G, c, d, a, b, 15, 0xd8a1e681u, 14);
    STEP(G, b, c, d, a, 4, 0xe7d3fbc8u, 20);
    STEP(G, a, b, c, d, 9, 0x21e1cde6u, 5);
    STEP(G, d, a, b, c, 14, 0xc33707d6u, 9);
    STEP(G, c, d, a, b, 3, 0xf4d50d87u, 14);
    STEP(G, b, c, d, a, 8, 0x455a14edu, 20);
    STEP(G, a, b, c, d, 13, 0xa9e3e905u, 5);
    STEP(G, d, a, b, c, 2, 0xfcefa3f8u, 9);
    STEP(G, c, d, a, b, 7, 0x676f02d9u, 14);
    STEP(G, b, c, d, a, 12, 0x8d2a4c8au, 20);

    STEP(H, a, b, c, d, 5, 0xfffa3942u, 4);
    STEP(H, d, a, b, c, 8, 0x8771f681u, 11);
    STEP(H, c, d, a, b, 11, 0x6d9d6122u, 16);
    STEP(H, b, c, d, a, 14, 0xfde5380cu, 23);
    STEP(H, a, b, c, d, 1, 0xa4beea44u, 4);
    STEP(H, d, a, b, c, 4, 0x4bdecfa9u, 11);
    STEP(H, c, d, a, b, 7, 0xf6bb4b60u, 16);
    STEP(H, b, c, d, a, 10, 0xbebfbc70u, 23);
    STEP(H, a, b, c, d, 13, 0x289b7ec6u, 4);
    STEP(H, d, a, b, c, 0, 0xeaa127fau, 11);
    STEP(H, c, d, a, b, 3, 0xd4ef3085u, 16);
    STEP(H, b, c, d, a, 6, 0x04881d05u, 23);
    STEP(H, a, b, c, d, 9, 0xd9d4d039u, 4);
    STEP(H, d, a, b, c, 12, 0xe6db99e5u, 11);
    STEP(H, c, d, a, b, 15, 0x1fa27cf8u, 16);
    STEP(H, b, c, d, a, 2, 0xc4ac5665u, 23);

    STEP(I, a, b, c, d, 0, 0xf4292244u, 6);
    STEP(I, d, a, b, c, 7, 0x432aff97u, 10);
    STEP(I, c, d, a, b, 14, 0xab9423a7u, 15);
    STEP(I, b, c, d, a, 5, 0xfc93a039u, 21);
    STEP(I, a, b, c, d, 12, 0x655b59c3u, 6);
    STEP(I, d, a, b, c, 3, 0x8f0ccc92u, 10);
    STEP(I, c, d, a, b, 10, 0xffeff47du, 15);
    STEP(I, b, c, d, a, 1, 0x85845dd1u, 21);
    STEP(I, a, b, c, d, 8, 0x6fa87e4fu, 6);
    STEP(I, d, a, b, c, 15, 0xfe2ce6e0u, 10);
    STEP(I, c, d, a, b, 6, 0xa3014314u, 15);
    STEP(I, b, c, d, a, 13, 0x4e0811a1u, 21);
    STEP(I, a, b, c, d, 4, 0xf7537e82u, 6);
    STEP(I, d, a, b, c, 11, 0xbd3af235u, 10);
    STEP(I, c, d, a, b, 2, 0x2ad7d2bbu, 15);
    STEP(I, b, c, d, a, 9, 0xeb86d391u, 21);

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

void md5_start(Md5 *ctx) {
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xefcdab89u;
  ctx->state[2] = 0x98badcfeu;
  ctx->state[3] = 0x10325476u;
  ctx->length = 0;
}

/* An empty array may hand out a null data pointer, which no memcpy may see. */
void md5_feed(Md5 *ctx, const void *data, size_t count) {
  if (count == 0) return;
  const unsigned char *p = (const unsigned char *)data;
  size_t used = (size_t)(ctx->length & 63);
  ctx->length += count;
  if (used != 0) {
    size_t room = 64 - used;
    if (count < room) {
      memcpy(ctx->block + used, p, count);
      return;
    }
    memcpy(ctx->block + used, p, room);
    md5_blocks(ctx->state, ctx->block, 1);
    p += room;
    count -= room;
  }
  md5_blocks(ctx->state, p, count / 64);
  p += count & ~(size_t)63;
  memcpy(ctx->block, p, count & 63);
}

/* Sets n bytes to zero through a volatile pointer, so that the store is not dropped as dead. */
static void wipe(void *p, size_t n) {
  volatile unsigned char *q = (volatile unsigned char *)p;
  while (n--) *q++ = 0;
}

void md5_finish(Md5 *ctx, unsigned char digest[16]) {
  uint64_t bits = ctx->length << 3;
  size_t used = (size_t)(ctx->length & 63);
  ctx->block[used++] = 0x80;
  if (used > 56) {
    memset(ctx->block + used, 0, 64 - used);
    md5_blocks(ctx->state, ctx->block, 1);
    used = 0;
  }
  memset(ctx->block + used, 0, 56 - used);
  for (int i = 0; i < 8; i++) ctx->block[56 + i] = (unsigned char)(bits >> (8 * i));
  md5_blocks(ctx->state, ctx->block, 1);
  for (int i = 0; i < 4; i++) {
    uint32_t w = ctx->state[i];
    for (int j = 0; j < 4; j++) digest[4 * i + j] = (unsigned char)(w >> (8 * j));
  }
  wipe(ctx, sizeof *ctx);
}

/* Narrowing: the low byte of every unit, in chunks of the buffer's size. */
static void feed_narrowed(Md5 *ctx, const uint16_t *u, size_t n) {
  while (n != 0) {
    size_t chunk = n < sizeof stage ? n : sizeof stage;
    for (size_t i = 0; i < chunk; i++) stage[i] = (unsigned char)(u[i] & 0xFF);
    md5_feed(ctx, stage, chunk);
    u += chunk;
    n -= chunk;
  }
}

void md5_feed_narrowed(Md5 *ctx, const mxArray *chars) {
  size_t n = mxGetNumberOfElements(chars);
  const void *data = mxGetData(chars);
  /* 8-bit units (Octave's) are their own low bytes: fed in place. */
  if (mxGetElementSize(chars) == 1)
    md5_feed(ctx, data, n);
  else
    feed_narrowed(ctx, (const uint16_t *)data, n);
}

void md5_feed_chars16(Md5 *ctx, const mxArray *chars) {
  size_t n = mxGetNumberOfElements(chars);
  const unsigned char *u = (const unsigned char *)mxGetData(chars);
  if (mxGetElementSize(chars) != 1) {
    md5_feed(ctx, u, 2 * n);
    return;
  }
  while (n != 0) {
    size_t chunk = n < sizeof stage / 2 ? n : sizeof stage / 2;
    for (size_t i = 0; i < chunk; i++) {
      stage[2 * i] = u[i];
      stage[2 * i + 1] = 0;
    }
    md5_feed(ctx, stage, 2 * chunk);
    u += chunk;
    n -= chunk;
  }
}

/* Opens the file for reading in binary mode. Windows reads an 8-bit name in the ANSI code page,
 * which cannot hold most names beyond ASCII, so there a host with 16-bit char data has the file
 * opened by its UTF-16 name, unit for unit. */
static FILE *open_for_reading(const mxArray *chars, const char *name) {
#if defined(_WIN32)
  if (sizeof(mxChar) == 2) {
    size_t n = mxGetNumberOfElements(chars);
    wchar_t *wide = (wchar_t *)mxMalloc((n + 1) * sizeof(wchar_t));
    if (wide == NULL)
      mexErrMsgIdAndTxt("Varnok:Digestor:NoMemory", "*** Digestor[mex]: Cannot get memory for %s.",
                        "file name");
    const mxChar *u = (const mxChar *)mxGetData(chars);
    for (size_t i = 0; i < n; i++) wide[i] = (wchar_t)u[i];
    wide[n] = 0;
    FILE *f = _wfopen(wide, L"rb");
    mxFree(wide);
    return f;
  }
#else
  (void)chars;
#endif
  return fopen(name, "rb");
}

/* True when a char unit is NUL: the system would open the file named by the part before it,
 * another file than the one named. */
static bool has_nul(const mxArray *chars) {
  size_t n = mxGetNumberOfElements(chars);
  if (n == 0) return false;
  const unsigned char *u = (const unsigned char *)mxGetData(chars);
  size_t size = mxGetElementSize(chars);
  for (size_t i = 0; i < n; i++) {
    bool zero = true;
    for (size_t b = 0; b < size; b++) zero = zero && u[i * size + b] == 0;
    if (zero) return true;
  }
  return false;
}

void md5_file(const mxArray *chars, const char *name, unsigned char digest[16]) {
  FILE *f = has_nul(chars) ? NULL : open_for_reading(chars, name);
  if (f == NULL)
    mexErrMsgIdAndTxt("Varnok:Digestor:MissFile", "*** Digestor[mex]: Cannot open file: [%s]", name);
  Md5 ctx;
  md5_start(&ctx);
  size_t got;
  while ((got = fread(stage, 1, sizeof stage, f)) != 0) md5_feed(&ctx, stage, got);
  /* A read that failed before the end (a folder's name, an I/O error) would leave the digest of
   * part of the file: that is no answer. */
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed)
    mexErrMsgIdAndTxt("Varnok:Digestor:ReadFail", "*** Digestor[mex]: Cannot read file: [%s]", name);
  md5_finish(&ctx, digest);
}

bool md5_known_output(char type) { return strchr("hHBbUuDd", type) != NULL && type != '\0'; }

static mxArray *encode_hex(const unsigned char digest[16], const char *digits) {
  char text[33];
  for (int i = 0; i < 16; i++) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 15];
  }
  text[32] = '\0';
  return mxCreateString(text);
}

/* Base64 of the 16 bytes without padding: five groups of three bytes, then the last byte as two
 * characters. */
static mxArray *encode_base64(const unsigned char d[16]) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char text[23];
  char *t = text;
  for (int i = 0; i < 15; i += 3) {
    *t++ = alphabet[d[i] >> 2];
    *t++ = alphabet[((d[i] & 3) << 4) | (d[i + 1] >> 4)];
    *t++ = alphabet[((d[i + 1] & 15) << 2) | (d[i + 2] >> 6)];
    *t++ = alphabet[d[i + 2] & 63];
  }
  *t++ = alphabet[d[15] >> 2];
  *t++ = alphabet[(d[15] & 3) << 4];
  *t = '\0';
  return mxCreateString(text);
}

mxArray *md5_encode(const unsigned char digest[16], char type) {
  switch (type) {
  case 'h':
    return encode_hex(digest, "0123456789abcdef");
  case 'H':
    return encode_hex(digest, "0123456789ABCDEF");
  case 'B':
  case 'b':
    return encode_base64(digest);
  case 'U':
  case 'u': {
    mxArray *r = mxCreateNumericMatrix(1, 16, mxUINT8_CLASS, mxREAL);
    memcpy(mxGetData(r), digest, 16);
    return r;
  }
  default: {
    mxArray *r = mxCreateDoubleMatrix(1, 16, mxREAL);
    double *v = mxGetPr(r);
    for (int i = 0; i < 16; i++) v[i] = digest[i];
    return r;
  }
  }
}

// A 64-bit-significand accumulator in integer arithmetic, for targets whose long double has fewer
// significand bits than the x87 extended format (64-bit Windows compilers make it a double).
//
// It gives the bits the x87 unit gives at extended precision for s <- +0, s <- s + x for each x,
// and the final store of s as a double:
// - every addition is rounded once to a 64-bit significand, to nearest, ties to even;
// - the exponent range is wider than any sum of doubles can need, so no sum overflows and no
//   sum is subnormal (every sum is a multiple of 2^-1074 and exact near zero);
// - the final store rounds once more, to double, to nearest, ties to even, overflowing to Inf;
// - an exact cancellation gives +0, and a zero plus a zero is -0 only when both are;
// - Inf + -Inf gives the x87 default NaN; a NaN addend propagates quieted, and of two NaNs the one
//   with the larger significand wins, the positive one when both significands are equal. A
//   signalling NaN is quieted as it is loaded, before the addition.
#ifndef ACCUMEX_EXT_H
#define ACCUMEX_EXT_H

#include <stdint.h>
#include <string.h>

enum { EXT_FINITE = 0, EXT_INF = 1, EXT_NAN = 2 };

struct ExtSum {
  uint64_t m;    // significand with bit 63 set, or 0 for a zero
  int32_t e;     // value = (-1)^neg * m * 2^e
  uint32_t neg;
  uint32_t kind; // EXT_FINITE, EXT_INF or EXT_NAN
  uint64_t nan;  // the NaN as double bits, when kind is EXT_NAN
};

static const uint64_t EXT_TOP = 0x8000000000000000u;
static const uint64_t EXT_FRAC = 0x000FFFFFFFFFFFFFu;
static const uint64_t EXT_QUIET = 0x0008000000000000u;
static const uint64_t EXT_DEFAULT_NAN = 0xFFF8000000000000u;

static inline int ext_clz(uint64_t v) { // v != 0
  int n = 0;
  if (!(v >> 32)) { n += 32; v <<= 32; }
  if (!(v >> 48)) { n += 16; v <<= 16; }
  if (!(v >> 56)) { n += 8; v <<= 8; }
  if (!(v >> 60)) { n += 4; v <<= 4; }
  if (!(v >> 62)) { n += 2; v <<= 2; }
  if (!(v >> 63)) { n += 1; }
  return n;
}

static inline void ext_zero(ExtSum &a) {
  a.m = 0;
  a.e = 0;
  a.neg = 0;
  a.kind = EXT_FINITE;
  a.nan = 0;
}

// Of two quiet NaNs, the one with the larger significand; the positive one on a tie.
static inline uint64_t ext_nan_pick(uint64_t p, uint64_t q) {
  const uint64_t fp = p & EXT_FRAC, fq = q & EXT_FRAC;
  if (fp != fq) return fp > fq ? p : q;
  return p & q;
}

// a <- a + x, rounded to a 64-bit significand.
static inline void ext_add(ExtSum &a, double x) {
  uint64_t xb;
  memcpy(&xb, &x, sizeof xb);
  const uint32_t xs = (uint32_t)(xb >> 63);
  const int32_t xe = (int32_t)((xb >> 52) & 0x7FF);
  const uint64_t xf = xb & EXT_FRAC;

  if (xe == 0x7FF) {
    if (xf) { // NaN
      const uint64_t q = xb | EXT_QUIET;
      a.nan = a.kind == EXT_NAN ? ext_nan_pick(a.nan, q) : q;
      a.kind = EXT_NAN;
    } else if (a.kind == EXT_FINITE || (a.kind == EXT_INF && a.neg == xs)) {
      a.kind = EXT_INF;
      a.neg = xs;
    } else if (a.kind == EXT_INF) { // Inf + -Inf
      a.kind = EXT_NAN;
      a.nan = EXT_DEFAULT_NAN;
    }
    return;
  }
  if (a.kind != EXT_FINITE) return;
  if (xe == 0 && xf == 0) { // a zero changes only the sign of a zero
    if (a.m == 0) a.neg &= xs;
    return;
  }

  // x as a normalised 64-bit significand.
  uint64_t xm = xe ? xf | ((uint64_t)1 << 52) : xf;
  int32_t xexp = xe ? xe - 1075 : -1074;
  const int lz = ext_clz(xm);
  xm <<= lz;
  xexp -= lz;
  if (a.m == 0) {
    a.m = xm;
    a.e = xexp;
    a.neg = xs;
    return;
  }

  // Big and small by magnitude; big's significand heads a 128-bit window (hi, lo), small is
  // shifted into it with every bit that falls out jammed into the lowest bit, which is enough to
  // round correctly since the window has 64 bits below the rounding point.
  uint64_t bm = a.m, sm = xm;
  int32_t be = a.e, se = xexp;
  uint32_t bneg = a.neg, sneg = xs;
  if (be < se || (be == se && bm < sm)) {
    bm = xm; sm = a.m;
    be = xexp; se = a.e;
    bneg = xs; sneg = a.neg;
  }
  const uint32_t d = (uint32_t)(be - se);
  uint64_t shi, slo;
  if (d == 0) {
    shi = sm; slo = 0;
  } else if (d < 64) {
    shi = sm >> d; slo = sm << (64 - d);
  } else if (d == 64) {
    shi = 0; slo = sm;
  } else if (d < 128) {
    shi = 0; slo = (sm >> (d - 64)) | (uint64_t)((sm << (128 - d)) != 0);
  } else {
    shi = 0; slo = 1;
  }

  uint64_t hi, lo;
  if (bneg == sneg) {
    lo = slo;
    hi = bm + shi;
    if (hi < bm) { // carry out of the window: one bit to the right
      lo = (lo >> 1) | (hi << 63) | (lo & 1);
      hi = (hi >> 1) | EXT_TOP;
      be += 1;
    }
  } else {
    lo = (uint64_t)0 - slo;
    hi = bm - shi - (uint64_t)(slo != 0);
    if (hi == 0 && lo == 0) { // exact cancellation
      ext_zero(a);
      return;
    }
    if (hi == 0) {
      hi = lo;
      lo = 0;
      be -= 64;
    }
    const int k = ext_clz(hi);
    if (k) {
      hi = (hi << k) | (lo >> (64 - k));
      lo <<= k;
      be -= k;
    }
  }
  if (lo > EXT_TOP || (lo == EXT_TOP && (hi & 1))) {
    hi += 1;
    if (hi == 0) {
      hi = EXT_TOP;
      be += 1;
    }
  }
  a.m = hi;
  a.e = be;
  a.neg = bneg;
}

// The accumulator rounded to double, as the x87 unit stores it.
static inline double ext_double(const ExtSum &a) {
  uint64_t r;
  if (a.kind == EXT_NAN) {
    r = a.nan;
  } else if (a.kind == EXT_INF) {
    r = 0x7FF0000000000000u;
  } else if (a.m == 0) {
    r = 0;
  } else {
    // Keep 53 bits, or fewer where the result is subnormal, and round the rest off.
    const int32_t top = a.e + 63;
    const int32_t drop = top >= -1022 ? 11 : -1074 - a.e;
    uint64_t q = 0;
    if (drop < 64) {
      const uint64_t rem = a.m & (((uint64_t)1 << drop) - 1), half = (uint64_t)1 << (drop - 1);
      q = a.m >> drop;
      q += rem > half || (rem == half && (q & 1));
    } else if (drop == 64) {
      q = a.m > EXT_TOP;
    }
    // q carries the implicit bit of a normal result (2^52), which adds one to the exponent field;
    // a subnormal q that rounded up to 2^52 becomes the smallest normal number by the same rule.
    r = top >= -1022 ? ((uint64_t)(top + 1022) << 52) + q : q;
    if ((r >> 52) >= 0x7FF) r = 0x7FF0000000000000u;
  }
  if (a.kind != EXT_NAN && a.neg) r |= EXT_TOP;
  double v;
  memcpy(&v, &r, sizeof v);
  return v;
}

#endif

// The summation methods of Accumex and the two walks that deliver columns to them.
//
// Each method is an accumulator type with four operations: start a column with its first
// element, add the next element, and finish the column for the contiguous or the strided walk.
// Those operations carry the method's exact sequence of floating-point operations; the walks are
// templates that only decide which element comes next, so both walks run the same sequence per
// column. Double arithmetic is IEEE double (SSE2 on x86), where every operation is rounded to
// double as Kahan requires and as Knuth and Knuth2 are meant to run; plain summation keeps a
// 64-bit significand, in the x87 unit where long double is its extended format and in integer
// arithmetic elsewhere. Where the processor has four-lane vectors (AVX2), the double methods run
// independent operations in them: chosen once per call, with two-lane code as the fallback.
// Independent columns run side by side, each with its own accumulators, and a large call splits
// its columns over threads; neither changes any column's sequence of operations.
#include "accumex_sum.h"

#include "accumex_ext.h"
#include "accumex_fpu.h"
#include "varnok_threads.h"

#include <float.h>

// The control setting in force when a method that sets the precision was called.
static fpu_setting saved_precision;

// Double and Long: s <- +0, then s <- s + x for every element, the first included.
#if LDBL_MANT_DIG == 64
struct PlainAcc {
  long double s;
};
static inline void acc_start(PlainAcc &a, double x) {
  a.s = 0.0L;
  a.s += x;
}
static inline void acc_add(PlainAcc &a, double x) { a.s += x; }
static inline double acc_end_contiguous(const PlainAcc &a) { return (double)a.s; }
static inline double acc_end_strided(const PlainAcc &a) { return (double)a.s; }
#else
struct PlainAcc {
  ExtSum s;
};
static inline void acc_start(PlainAcc &a, double x) {
  ext_zero(a.s);
  ext_add(a.s, x);
}
static inline void acc_add(PlainAcc &a, double x) { ext_add(a.s, x); }
static inline double acc_end_contiguous(const PlainAcc &a) { return ext_double(a.s); }
static inline double acc_end_strided(const PlainAcc &a) { return ext_double(a.s); }
#endif

// Kahan: the running sum s and the compensation c.
struct KahanAcc {
  double s, c;
};
static inline void acc_start(KahanAcc &a, double x) {
  a.s = x;
  a.c = 0.0;
}
static inline void acc_add(KahanAcc &a, double x) {
  const double y = x - a.c;
  const double t = y + a.s;
  a.c = (t - a.s) - y;
  a.s = t;
}
static inline double acc_end_contiguous(const KahanAcc &a) { return a.s - a.c; }
static inline double acc_end_strided(const KahanAcc &a) { return a.s; }

// The rounding error r of t <- x + s (TwoSum), in the order: s - w, then x - z, then their sum.
static inline double two_sum_error(double x, double s, double t) {
  const double z = t - s;
  const double w = t - z;
  return (s - w) + (x - z);
}

// Knuth: the running sum s and the sum e of the exact errors of its additions.
struct KnuthAcc {
  double s, e;
};
static inline void acc_start(KnuthAcc &a, double x) {
  a.s = x;
  a.e = 0.0;
}
static inline void acc_add(KnuthAcc &a, double x) {
  const double t = x + a.s;
  a.e = a.e + two_sum_error(x, a.s, t);
  a.s = t;
}
static inline double acc_end_contiguous(const KnuthAcc &a) { return a.s + a.e; }
static inline double acc_end_strided(const KnuthAcc &a) { return a.s + a.e; }

// Knuth2: the running sum s, the running sum b of its errors, and the sum a of b's errors.
struct Knuth2Acc {
  double s, b, a;
};
static inline void acc_start(Knuth2Acc &k, double x) {
  k.s = x;
  k.b = 0.0;
  k.a = 0.0;
}
static inline void acc_add(Knuth2Acc &k, double x) {
  const double t = x + k.s;
  const double r = two_sum_error(x, k.s, t);
  const double u = r + k.b;
  k.a = k.a + two_sum_error(r, k.b, u);
  k.b = u;
  k.s = t;
}
static inline double acc_end_contiguous(const Knuth2Acc &k) { return (k.s + k.b) + k.a; }
static inline double acc_end_strided(const Knuth2Acc &k) { return k.s + (k.b + k.a); }

// Four consecutive elements of one column. The running sum's additions depend on each other,
// the error terms of Knuth and Knuth2 only on them: where the unit has two-lane double vectors
// (SSE2), the four sums come first and their error terms are then computed two at a time. Every
// operation keeps its operands and its rounding, so the results are those of one element at a
// time; only independent operations run side by side.
template <class Acc> static inline void acc_add4(Acc &a, const double *x) {
  acc_add(a, x[0]);
  acc_add(a, x[1]);
  acc_add(a, x[2]);
  acc_add(a, x[3]);
}

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>

// two_sum_error in both lanes.
static inline __m128d two_sum_error2(__m128d x, __m128d s, __m128d t) {
  const __m128d z = _mm_sub_pd(t, s);
  const __m128d w = _mm_sub_pd(t, z);
  return _mm_add_pd(_mm_sub_pd(s, w), _mm_sub_pd(x, z));
}

// The errors r[k] of the four additions t[k] <- x[k] + before[k].
static inline void two_sum_errors4(const double *x, const double *before, const double *t, double *r) {
  _mm_storeu_pd(r, two_sum_error2(_mm_loadu_pd(x), _mm_loadu_pd(before), _mm_loadu_pd(t)));
  _mm_storeu_pd(r + 2, two_sum_error2(_mm_loadu_pd(x + 2), _mm_loadu_pd(before + 2), _mm_loadu_pd(t + 2)));
}

static inline void acc_add4(KnuthAcc &a, const double *x) {
  double before[4], t[4], r[4];
  for (int k = 0; k < 4; ++k) {
    before[k] = a.s;
    t[k] = x[k] + a.s;
    a.s = t[k];
  }
  two_sum_errors4(x, before, t, r);
  for (int k = 0; k < 4; ++k) a.e = a.e + r[k];
}

static inline void acc_add4(Knuth2Acc &q, const double *x) {
  double before[4], t[4], r[4], b[4], u[4], r2[4];
  for (int k = 0; k < 4; ++k) {
    before[k] = q.s;
    t[k] = x[k] + q.s;
    q.s = t[k];
  }
  two_sum_errors4(x, before, t, r);
  for (int k = 0; k < 4; ++k) {
    b[k] = q.b;
    u[k] = r[k] + q.b;
    q.b = u[k];
  }
  two_sum_errors4(r, b, u, r2);
  for (int k = 0; k < 4; ++k) q.a = q.a + r2[k];
}
#endif

// Contiguous walk: column k is x[k*L .. k*L + L - 1]. Four elements per pass while four remain;
// the unrolling leaves the sequence of additions as it is. Columns k0 .. k1-1, one at a time.
template <class Acc>
static void walk_contiguous(const double *x, size_t L, double *y, size_t k0, size_t k1) {
  x += k0 * L;
  for (size_t k = k0; k < k1; ++k, x += L) {
    Acc a;
    acc_start(a, x[0]);
    size_t j = 1;
    for (; j + 4 <= L; j += 4) acc_add4(a, x + j);
    for (; j < L; ++j) acc_add(a, x[j]);
    y[k] = acc_end_contiguous(a);
  }
}

// Four neighbouring columns from x side by side, element j of every column before element j + 1
// of any: four independent chains of additions keep the arithmetic units busy where one column
// waits on the latency of each addition. Each column has its own accumulator and sees its elements
// in order, so its result is the one-column walk's. The four accumulators are named, not an
// array, so that they stay in registers (on the x87 unit too) without relying on the compiler to
// unroll a loop over them.
template <class Acc>
static void contiguous_four(const double *x, size_t L, double *y) {
  const double *p0 = x, *p1 = x + L, *p2 = x + 2 * L, *p3 = x + 3 * L;
  Acc a0, a1, a2, a3;
  acc_start(a0, p0[0]);
  acc_start(a1, p1[0]);
  acc_start(a2, p2[0]);
  acc_start(a3, p3[0]);
  for (size_t j = 1; j < L; ++j) {
    acc_add(a0, p0[j]);
    acc_add(a1, p1[j]);
    acc_add(a2, p2[j]);
    acc_add(a3, p3[j]);
  }
  y[0] = acc_end_contiguous(a0);
  y[1] = acc_end_contiguous(a1);
  y[2] = acc_end_contiguous(a2);
  y[3] = acc_end_contiguous(a3);
}

// Columns k0 .. k1-1 in groups of four side by side; the last few one at a time.
template <class Acc>
static void walk_contiguous_columns(const double *x, size_t L, double *y, size_t k0, size_t k1) {
  size_t k = k0;
  for (; k + 4 <= k1; k += 4) contiguous_four<Acc>(x + k * L, L, y + k);
  walk_contiguous<Acc>(x, L, y, k, k1);
}

// The strided walk takes the columns of a block in tiles of up to TILE neighbouring columns, so
// that memory is read in runs of neighbouring elements, and each tile in chunks of up to CHUNK
// rows, which stay in the first-level cache while the tile's columns run through them: all
// columns of the tile row by row where the compiler can turn that loop into vector operations
// (the double methods), groups of four columns with their sums in registers on the x87 unit.
// Independent columns keep the arithmetic units busy. The four-lane walk takes the same tiles.
//
// Which code a column runs through (a vector lane, a masked lane, scalar code) follows from its
// place in its tile, and can decide which of two NaNs in a column comes out (the processor keeps
// the first operand's, and the compiler may order the operands differently in each). Tiles
// therefore start at multiples of TILE within a block however the columns are split over threads.
enum { TILE = 128, CHUNK = 16, LANE_TILE = TILE };

// Advances four neighbouring columns, whose accumulators are a[0 .. 3], by the rows of one chunk
// starting at p (the chunk's first element of column 0), each column in increasing row order; the
// accumulators are held in named registers as in contiguous_four.
static void strided_rows4(PlainAcc *a, const double *p, size_t S, size_t rows) {
  PlainAcc a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
  for (size_t j = 0; j < rows; ++j, p += S) {
    acc_add(a0, p[0]);
    acc_add(a1, p[1]);
    acc_add(a2, p[2]);
    acc_add(a3, p[3]);
  }
  a[0] = a0;
  a[1] = a1;
  a[2] = a2;
  a[3] = a3;
}

// The same for one column.
static void strided_rows1(PlainAcc *a, const double *p, size_t S, size_t rows) {
  PlainAcc a0 = a[0];
  for (size_t j = 0; j < rows; ++j, p += S) acc_add(a0, p[0]);
  a[0] = a0;
}

// The w columns of a tile through one chunk.
template <class Acc>
static void strided_chunk(Acc *a, const double *p, size_t S, size_t w, size_t rows) {
  for (size_t j = 0; j < rows; ++j, p += S) {
    for (size_t k = 0; k < w; ++k) acc_add(a[k], p[k]);
  }
}
static void strided_chunk(PlainAcc *a, const double *p, size_t S, size_t w, size_t rows) {
  size_t k = 0;
  for (; k + 4 <= w; k += 4) strided_rows4(a + k, p + k, S, rows);
  for (; k < w; ++k) strided_rows1(a + k, p + k, S, rows);
}

// The strided walk's columns whose results are y[m0 .. m1-1]: in block b, column i is
// x[b*B + i + j*S] for j = 0 .. L-1, summed into y[b*S + i]. Calls segment(xb, yb, lo, hi) for the
// columns lo <= i < hi of each block the range covers, xb and yb being the block's first element
// and first result.
template <class Segment>
static void strided_blocks(const double *x, size_t S, size_t L, double *y, size_t m0, size_t m1,
                           const Segment &segment) {
  const size_t B = S * L;
  for (size_t b = m0 / S; b * S < m1; ++b) {
    const size_t first = b * S;
    segment(x + b * B, y + first, m0 > first ? m0 - first : 0, m1 - first < S ? m1 - first : S);
  }
}

// Strided walk over y[m0 .. m1-1]; each column sees its own elements in increasing j, with its
// own accumulator.
template <class Acc>
static void walk_strided(const double *x, size_t S, size_t L, double *y, size_t m0, size_t m1) {
  strided_blocks(x, S, L, y, m0, m1, [S, L](const double *xb, double *yb, size_t lo, size_t hi) {
    Acc a[TILE];
    for (size_t i0 = lo; i0 < hi; i0 += TILE) {
      const size_t w = hi - i0 < TILE ? hi - i0 : (size_t)TILE;
      for (size_t k = 0; k < w; ++k) acc_start(a[k], xb[i0 + k]);
      for (size_t j0 = 1; j0 < L; j0 += CHUNK) {
        const size_t rows = L - j0 < CHUNK ? L - j0 : (size_t)CHUNK;
        strided_chunk(a, xb + i0 + j0 * S, S, w, rows);
      }
      for (size_t k = 0; k < w; ++k) yb[i0 + k] = acc_end_strided(a[k]);
    }
  });
}

// Four-lane double vectors (AVX2). The functions of this section are compiled for AVX2 only and
// run only where the processor has it; AVX2 brings no fused multiply-add, and nothing in them
// contracts or reorders an operation, so every lane rounds as the scalar code does.
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define ACCUMEX_AVX2 1
#include <immintrin.h>

// The loops over a group's vectors are unrolled whatever the optimisation level, so that the
// group's accumulators and loaded vectors stay in registers (at -O2 GCC keeps them in memory,
// which cuts the rate at which a thread reads memory to less than half).
#define ACCUMEX_UNROLL _Pragma("GCC unroll 8")

static bool cpu_has_avx2(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// two_sum_error in all four lanes.
static inline __m256d two_sum_error4(__m256d x, __m256d s, __m256d t) {
  const __m256d z = _mm256_sub_pd(t, s);
  const __m256d w = _mm256_sub_pd(t, z);
  return _mm256_add_pd(_mm256_sub_pd(s, w), _mm256_sub_pd(x, z));
}

// Four additions t[k] <- v[k] + (the running value before it), made one after the other in
// scalars, with their operands and results gathered in vectors for their error terms.
struct FourSums {
  __m256d v, before, t;
};
static inline FourSums four_sums(double &s, const double *v) {
  const double b = s;
  const double t0 = v[0] + b, t1 = v[1] + t0, t2 = v[2] + t1, t3 = v[3] + t2;
  s = t3;
  const FourSums q = {_mm256_loadu_pd(v), _mm256_set_pd(t2, t1, t0, b), _mm256_set_pd(t3, t2, t1, t0)};
  return q;
}
static inline __m256d four_errors(const FourSums &q) { return two_sum_error4(q.v, q.before, q.t); }
// e <- e + r[k] for k = 0 .. 3 in this order.
static inline void add_lanes(double &e, __m256d r) {
  double v[4];
  _mm256_storeu_pd(v, r);
  e = e + v[0];
  e = e + v[1];
  e = e + v[2];
  e = e + v[3];
}

// The contiguous walk's passes of four elements (n passes from x) in stages, each a pass behind
// the one before: the running sums of a pass, then their error terms and the errors' running sum.
// Each chain of additions (s, e; for Knuth2 s, b, a) takes its passes in order and keeps its own
// sequence; the stages only let the processor work on several passes at once.
static inline void add_passes_avx2(KnuthAcc &a, const double *x, size_t n) {
  FourSums p = four_sums(a.s, x);
  for (size_t k = 1; k < n; ++k) {
    const FourSums next = four_sums(a.s, x + 4 * k);
    add_lanes(a.e, four_errors(p));
    p = next;
  }
  add_lanes(a.e, four_errors(p));
}

static inline FourSums error_sums(double &b, const FourSums &p) {
  double r[4];
  _mm256_storeu_pd(r, four_errors(p));
  return four_sums(b, r);
}

static inline void add_passes_avx2(Knuth2Acc &q, const double *x, size_t n) {
  FourSums p = four_sums(q.s, x), u = p;
  for (size_t k = 1; k < n; ++k) {
    const FourSums next = four_sums(q.s, x + 4 * k);
    if (k > 1) add_lanes(q.a, four_errors(u));
    u = error_sums(q.b, p);
    p = next;
  }
  if (n > 1) add_lanes(q.a, four_errors(u));
  add_lanes(q.a, four_errors(error_sums(q.b, p)));
}

// Columns k0 .. k1-1, one at a time.
template <class Acc>
static void walk_contiguous_avx2(const double *x, size_t L, double *y, size_t k0, size_t k1) {
  const size_t passes = (L - 1) / 4;
  x += k0 * L;
  for (size_t k = k0; k < k1; ++k, x += L) {
    Acc a;
    acc_start(a, x[0]);
    if (passes) add_passes_avx2(a, x + 1, passes);
    for (size_t j = 1 + 4 * passes; j < L; ++j) acc_add(a, x[j]);
    y[k] = acc_end_contiguous(a);
  }
}

// Four neighbouring columns of the strided walk, one per lane, with each method's accumulators as
// vectors. Between chunks their state waits in the tile's field arrays (one array of LANE_TILE
// doubles per accumulator, the columns side by side); the finish is the strided walk's, lane by
// lane.
struct KahanLanes {
  __m256d s, c;
};
static inline void lanes_start(KahanLanes &a, __m256d x) {
  a.s = x;
  a.c = _mm256_setzero_pd();
}
static inline void lanes_add(KahanLanes &a, __m256d x) {
  const __m256d y = _mm256_sub_pd(x, a.c);
  const __m256d t = _mm256_add_pd(y, a.s);
  a.c = _mm256_sub_pd(_mm256_sub_pd(t, a.s), y);
  a.s = t;
}
static inline __m256d lanes_end_strided(const KahanLanes &a) { return a.s; }
static inline void lanes_load(KahanLanes &a, const double *f) {
  a.s = _mm256_loadu_pd(f);
  a.c = _mm256_loadu_pd(f + LANE_TILE);
}
static inline void lanes_store(const KahanLanes &a, double *f) {
  _mm256_storeu_pd(f, a.s);
  _mm256_storeu_pd(f + LANE_TILE, a.c);
}

struct KnuthLanes {
  __m256d s, e;
};
static inline void lanes_start(KnuthLanes &a, __m256d x) {
  a.s = x;
  a.e = _mm256_setzero_pd();
}
static inline void lanes_add(KnuthLanes &a, __m256d x) {
  const __m256d t = _mm256_add_pd(x, a.s);
  a.e = _mm256_add_pd(a.e, two_sum_error4(x, a.s, t));
  a.s = t;
}
static inline __m256d lanes_end_strided(const KnuthLanes &a) { return _mm256_add_pd(a.s, a.e); }
static inline void lanes_load(KnuthLanes &a, const double *f) {
  a.s = _mm256_loadu_pd(f);
  a.e = _mm256_loadu_pd(f + LANE_TILE);
}
static inline void lanes_store(const KnuthLanes &a, double *f) {
  _mm256_storeu_pd(f, a.s);
  _mm256_storeu_pd(f + LANE_TILE, a.e);
}

struct Knuth2Lanes {
  __m256d s, b, a;
};
static inline void lanes_start(Knuth2Lanes &k, __m256d x) {
  k.s = x;
  k.b = _mm256_setzero_pd();
  k.a = _mm256_setzero_pd();
}
static inline void lanes_add(Knuth2Lanes &k, __m256d x) {
  const __m256d t = _mm256_add_pd(x, k.s);
  const __m256d r = two_sum_error4(x, k.s, t);
  const __m256d u = _mm256_add_pd(r, k.b);
  k.a = _mm256_add_pd(k.a, two_sum_error4(r, k.b, u));
  k.b = u;
  k.s = t;
}
static inline __m256d lanes_end_strided(const Knuth2Lanes &k) {
  return _mm256_add_pd(k.s, _mm256_add_pd(k.b, k.a));
}
static inline void lanes_load(Knuth2Lanes &k, const double *f) {
  k.s = _mm256_loadu_pd(f);
  k.b = _mm256_loadu_pd(f + LANE_TILE);
  k.a = _mm256_loadu_pd(f + 2 * LANE_TILE);
}
static inline void lanes_store(const Knuth2Lanes &k, double *f) {
  _mm256_storeu_pd(f, k.s);
  _mm256_storeu_pd(f + LANE_TILE, k.b);
  _mm256_storeu_pd(f + 2 * LANE_TILE, k.a);
}

// Whether lanes_rows unrolls its group. Knuth2's three accumulators and many temporaries per
// vector overflow the registers when a group is unrolled, and measured on a 3162x3162 matrix
// read from memory that runs at about half the speed of the loop left as it is.
template <class Lanes> struct UnrollRows {
  enum { value = 1 };
};
template <> struct UnrollRows<Knuth2Lanes> {
  enum { value = 0 };
};

// G vectors (4G neighbouring columns, state from f) through the rows of one chunk starting at p:
// G independent dependency chains per row.
template <class Lanes, int G>
static inline void lanes_rows(double *f, const double *p, size_t S, size_t rows) {
  Lanes r[G];
  if (UnrollRows<Lanes>::value) {
    ACCUMEX_UNROLL
    for (int g = 0; g < G; ++g) lanes_load(r[g], f + 4 * g);
    for (size_t j = 0; j < rows; ++j, p += S) {
      ACCUMEX_UNROLL
      for (int g = 0; g < G; ++g) lanes_add(r[g], _mm256_loadu_pd(p + 4 * g));
    }
    ACCUMEX_UNROLL
    for (int g = 0; g < G; ++g) lanes_store(r[g], f + 4 * g);
  } else {
    for (int g = 0; g < G; ++g) lanes_load(r[g], f + 4 * g);
    for (size_t j = 0; j < rows; ++j, p += S) {
      for (int g = 0; g < G; ++g) lanes_add(r[g], _mm256_loadu_pd(p + 4 * g));
    }
    for (int g = 0; g < G; ++g) lanes_store(r[g], f + 4 * g);
  }
}

// The last one to three columns of a block, in the first lanes of one vector: the loads leave the
// other lanes zero and touch no memory for them, and those lanes are never stored to Y.
template <class Lanes>
static inline void lanes_rows_masked(double *f, const double *p, size_t S, size_t rows, __m256i mask) {
  Lanes r;
  lanes_load(r, f);
  for (size_t j = 0; j < rows; ++j, p += S) lanes_add(r, _mm256_maskload_pd(p, mask));
  lanes_store(r, f);
}

// The n < G whole vectors left over after the groups of G, as one group.
template <class Lanes, int G>
static inline void lanes_rows_rest(size_t n, double *f, const double *p, size_t S, size_t rows) {
  if (G > 1 && n == G - 1) {
    lanes_rows<Lanes, (G > 1 ? G - 1 : 1)>(f, p, S, rows);
  } else if (G > 2) {
    lanes_rows_rest<Lanes, (G > 2 ? G - 1 : 1)>(n, f, p, S, rows);
  }
}

// The strided walk of walk_strided with the tile's columns four to a vector, in groups of G
// vectors; a block's last one to three columns that fill no vector take the first lanes of one.
// Columns lo .. hi-1 of the block from xb, results to yb.
template <class Lanes, int G>
static void strided_segment_avx2(const double *xb, double *yb, size_t lo, size_t hi, size_t S, size_t L) {
  double f[3 * LANE_TILE];
  for (size_t i0 = lo; i0 < hi; i0 += LANE_TILE) {
    const size_t w = hi - i0 < LANE_TILE ? hi - i0 : (size_t)LANE_TILE, wv = w - w % 4;
    const __m256i mask =
        _mm256_cmpgt_epi64(_mm256_set1_epi64x((long long)(w - wv)), _mm256_set_epi64x(3, 2, 1, 0));
    const double *col = xb + i0;
    for (size_t k = 0; k < wv; k += 4) {
      Lanes v;
      lanes_start(v, _mm256_loadu_pd(col + k));
      lanes_store(v, f + k);
    }
    if (w > wv) {
      Lanes v;
      lanes_start(v, _mm256_maskload_pd(col + wv, mask));
      lanes_store(v, f + wv);
    }
    for (size_t j0 = 1; j0 < L; j0 += CHUNK) {
      const size_t rows = L - j0 < CHUNK ? L - j0 : (size_t)CHUNK;
      const double *p = col + j0 * S;
      size_t k = 0;
      for (; k + 4 * G <= wv; k += 4 * G) lanes_rows<Lanes, G>(f + k, p + k, S, rows);
      lanes_rows_rest<Lanes, G>((wv - k) / 4, f + k, p + k, S, rows);
      if (w > wv) lanes_rows_masked<Lanes>(f + wv, p + wv, S, rows, mask);
    }
    for (size_t k = 0; k < wv; k += 4) {
      Lanes v;
      lanes_load(v, f + k);
      _mm256_storeu_pd(yb + i0 + k, lanes_end_strided(v));
    }
    if (w > wv) {
      Lanes v;
      lanes_load(v, f + wv);
      _mm256_maskstore_pd(yb + i0 + wv, mask, lanes_end_strided(v));
    }
  }
}

// y[m0 .. m1-1] of the strided walk, block by block as strided_blocks takes them.
template <class Lanes, int G>
static void walk_strided_avx2(const double *x, size_t S, size_t L, double *y, size_t m0, size_t m1) {
  for (size_t b = m0 / S; b * S < m1; ++b) {
    const size_t first = b * S;
    strided_segment_avx2<Lanes, G>(x + b * S * L, y + first, m0 > first ? m0 - first : 0,
                                   m1 - first < S ? m1 - first : S, S, L);
  }
}

// The contiguous walk with columns in the lanes: four neighbouring columns to a vector, G vectors
// side by side. Four consecutive elements of each of a vector's columns are loaded and turned
// (a 4-by-4 transpose), so that each vector then holds element j of its four columns; the vectors
// take their elements in order, j = 1, 2, ... Each lane runs its column's operations as the
// one-column walk does, and is finished as the contiguous walk finishes.
static inline void transpose4(__m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d *out) {
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

static inline __m256d lanes_end_contiguous(const KahanLanes &a) { return _mm256_sub_pd(a.s, a.c); }
static inline __m256d lanes_end_contiguous(const KnuthLanes &a) { return _mm256_add_pd(a.s, a.e); }
static inline __m256d lanes_end_contiguous(const Knuth2Lanes &k) {
  return _mm256_add_pd(_mm256_add_pd(k.s, k.b), k.a);
}

// Element j of the four columns from p, L apart.
static inline __m256d column_elements(const double *p, size_t L, size_t j) {
  return _mm256_set_pd(p[3 * L + j], p[2 * L + j], p[L + j], p[j]);
}

// The 4G columns from x, results to y[0 .. 4G-1].
template <class Lanes, int G>
static inline void contiguous_lanes(const double *x, size_t L, double *y) {
  Lanes a[G];
  ACCUMEX_UNROLL
  for (int g = 0; g < G; ++g) lanes_start(a[g], column_elements(x + 4 * g * L, L, 0));
  size_t j = 1;
  for (; j + 4 <= L; j += 4) {
    __m256d v[G][4];
    ACCUMEX_UNROLL
    for (int g = 0; g < G; ++g) {
      const double *p = x + 4 * g * L + j;
      transpose4(_mm256_loadu_pd(p), _mm256_loadu_pd(p + L), _mm256_loadu_pd(p + 2 * L),
                 _mm256_loadu_pd(p + 3 * L), v[g]);
    }
    ACCUMEX_UNROLL
    for (int q = 0; q < 4; ++q) {
      ACCUMEX_UNROLL
      for (int g = 0; g < G; ++g) lanes_add(a[g], v[g][q]);
    }
  }
  for (; j < L; ++j) {
    ACCUMEX_UNROLL
    for (int g = 0; g < G; ++g) lanes_add(a[g], column_elements(x + 4 * g * L, L, j));
  }
  ACCUMEX_UNROLL
  for (int g = 0; g < G; ++g) _mm256_storeu_pd(y + 4 * g, lanes_end_contiguous(a[g]));
}

// The one-column walks that the lane walks leave their last columns to: Kahan has no four-lane
// form for one column, the running sum's chain being all its work.
static void one_column_walk_avx2(const KahanAcc *, const double *x, size_t L, double *y, size_t k0,
                                 size_t k1) {
  walk_contiguous<KahanAcc>(x, L, y, k0, k1);
}
template <class Acc>
static void one_column_walk_avx2(const Acc *, const double *x, size_t L, double *y, size_t k0, size_t k1) {
  walk_contiguous_avx2<Acc>(x, L, y, k0, k1);
}

// Columns k0 .. k1-1: groups of 4G columns, then groups of four, then the last one to three
// columns one at a time (each in its own four-lane walk).
template <class Acc, class Lanes, int G>
static void walk_contiguous_lanes(const double *x, size_t L, double *y, size_t k0, size_t k1) {
  size_t k = k0;
  for (; k + 4 * G <= k1; k += 4 * G) contiguous_lanes<Lanes, G>(x + k * L, L, y + k);
  for (; k + 4 <= k1; k += 4) contiguous_lanes<Lanes, 1>(x + k * L, L, y + k);
  one_column_walk_avx2((const Acc *)NULL, x, L, y, k, k1);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The walks over a range of columns: contiguous columns k0 .. k1-1 of length L, or the strided
// walk's columns whose results are y[m0 .. m1-1].
typedef void (*ContiguousWalk)(const double *x, size_t L, double *y, size_t k0, size_t k1);
typedef void (*StridedWalk)(const double *x, size_t S, size_t L, double *y, size_t m0, size_t m1);

// The four-lane walks; null for a method that has none, which then runs its two-lane walk.
#ifdef ACCUMEX_AVX2
// Groups of vectors per method: enough independent chains to fill the adders (Kahan's four
// operations per element all lie on its chain), and no more accumulators than registers (the
// contiguous walk also holds four loaded elements per column of a group).
static ContiguousWalk contiguous_avx2(SumMethod method) {
  switch (method) {
  case Kahan:
    return walk_contiguous_lanes<KahanAcc, KahanLanes, 2>;
  case Knuth:
    return walk_contiguous_lanes<KnuthAcc, KnuthLanes, 2>;
  case Knuth2:
    return walk_contiguous_lanes<Knuth2Acc, Knuth2Lanes, 2>;
  default:
    return NULL;
  }
}
static StridedWalk strided_avx2(SumMethod method) {
  switch (method) {
  case Kahan:
    return walk_strided_avx2<KahanLanes, 6>;
  case Knuth:
    return walk_strided_avx2<KnuthLanes, 4>;
  case Knuth2:
    return walk_strided_avx2<Knuth2Lanes, 2>;
  default:
    return NULL;
  }
}
#else
static ContiguousWalk contiguous_avx2(SumMethod) { return NULL; }
static StridedWalk strided_avx2(SumMethod) { return NULL; }
#endif

static ContiguousWalk contiguous_walk(SumLanes lanes, SumMethod method) {
  const ContiguousWalk wide = lanes == FourLanes ? contiguous_avx2(method) : NULL;
  if (wide) return wide;
  switch (method) {
  case Kahan:
    return walk_contiguous_columns<KahanAcc>;
  case Knuth:
    return walk_contiguous_columns<KnuthAcc>;
  case Knuth2:
    return walk_contiguous_columns<Knuth2Acc>;
  default:
    return walk_contiguous_columns<PlainAcc>;
  }
}

static StridedWalk strided_walk(SumLanes lanes, SumMethod method) {
  const StridedWalk wide = lanes == FourLanes ? strided_avx2(method) : NULL;
  if (wide) return wide;
  switch (method) {
  case Kahan:
    return walk_strided<KahanAcc>;
  case Knuth:
    return walk_strided<KnuthAcc>;
  case Knuth2:
    return walk_strided<Knuth2Acc>;
  default:
    return walk_strided<PlainAcc>;
  }
}

// Plain summation runs at a 64-bit significand, Kahan at 53 bits; Knuth and Knuth2 leave the
// setting as they find it. The setting is set on the calling thread before the columns are split
// over threads, whose workers start with the calling thread's setting, and restored after all
// have ended.
static void precision_enter(SumMethod method) {
  saved_precision = fpu_precision_get();
  if (method == Double || method == Long) fpu_precision_set(64);
  if (method == Kahan) fpu_precision_set(53);
}
static void precision_leave(SumMethod method) {
  if (method == Double || method == Long || method == Kahan) fpu_precision_put(saved_precision);
}

// Columns are split over threads in ranges of at least this many elements (about 100 us of work
// for the slowest method), so that a thread's start and end cost little beside its share; smaller
// calls stay on the calling thread.
enum { MIN_RANGE_ELEMENTS = 1 << 18 };

// Ranges of whole units of `elements` elements each, as parallel_for counts them.
static size_t min_units(size_t elements) { return (MIN_RANGE_ELEMENTS + elements - 1) / elements; }

// Contiguous columns are split in whole groups of eight, the widest group the walks take side by
// side, so that every column runs in the group it runs in on one thread.
enum { CONTIGUOUS_GROUP = 8 };

SumLanes SumWidestLanes(void) {
#ifdef ACCUMEX_AVX2
  if (cpu_has_avx2()) return FourLanes;
#endif
  return TwoLanes;
}

void SumContiguousIn(SumLanes lanes, SumMethod method, const double *x, size_t N, size_t L, double *y) {
  const ContiguousWalk walk = contiguous_walk(lanes, method);
  const size_t columns = N / L, groups = (columns + CONTIGUOUS_GROUP - 1) / CONTIGUOUS_GROUP;
  precision_enter(method);
  varnok::parallel_for(groups, min_units(L * CONTIGUOUS_GROUP), [=](size_t g0, size_t g1) {
    walk(x, L, y, g0 * CONTIGUOUS_GROUP, g1 == groups ? columns : g1 * CONTIGUOUS_GROUP);
  });
  precision_leave(method);
}

void SumStridedIn(SumLanes lanes, SumMethod method, const double *x, const mwSize *d, size_t N, size_t h,
                  double *y) {
  size_t S = 1;
  for (size_t k = 0; k < h; ++k) S *= d[k];
  // Split in whole tiles: unit u is tile u % tiles of block u / tiles.
  const size_t L = d[h], tiles = (S + TILE - 1) / TILE, units = N / (S * L) * tiles;
  const StridedWalk walk = strided_walk(lanes, method);
  precision_enter(method);
  varnok::parallel_for(units, min_units(L * (S < TILE ? S : (size_t)TILE)), [=](size_t u0, size_t u1) {
    const size_t last = u1 % tiles ? u1 / tiles * S + u1 % tiles * TILE : u1 / tiles * S;
    walk(x, S, L, y, u0 / tiles * S + u0 % tiles * TILE, last);
  });
  precision_leave(method);
}

void SumContiguous(SumMethod method, const double *x, size_t N, size_t L, double *y) {
  SumContiguousIn(SumWidestLanes(), method, x, N, L, y);
}

void SumStrided(SumMethod method, const double *x, const mwSize *d, size_t N, size_t h, double *y) {
  SumStridedIn(SumWidestLanes(), method, x, d, N, h, y);
}

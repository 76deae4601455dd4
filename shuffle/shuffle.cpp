// Shuffle: random permutation of an array along one dimension, random index vectors and
// derangements, all drawn from the module's own seedable generator.
//
//   Y = Shuffle(X, Dim)              X permuted along Dim (default: first non-singleton)
//   Y = Shuffle(N, 'index', NOut)    first NOut elements of a random permutation of 1:N
//   Y = Shuffle(N, 'derange', NOut)  the same without fixed points in the first NOut positions
//   Shuffle(Seed, 'seed'), Shuffle(Any, 'lock'), Shuffle(Any, 'unlock'), Shuffle (banner)
//
// Results reproduce from a seed on every platform because every draw is made in a fixed order:
// the loops below must keep that order.
#include "varnok_host.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#define SHUFFLE_ERR(reason, msg) mexErrMsgIdAndTxt("Varnok:Shuffle:" reason, "*** Shuffle[mex]: " msg)
#define SHUFFLE_MODE_ERR(reason, mode, msg) \
  mexErrMsgIdAndTxt("Varnok:Shuffle:" reason, "*** Shuffle[mex]: %s mode: " msg, mode)

// ---- generator ---------------------------------------------------------------------------------

// Marsaglia's KISS with a 32-bit multiply-with-carry part, and the exact bounded draw that every
// permutation takes its random integers from. The state takes its load values when the host
// loads Shuffle and changes only by stepping or by seeding, so a seed and the same sequence of
// calls always give the same results.
struct ShuffleKiss {
  uint32_t x; // congruential word
  uint32_t y; // xorshift word
  uint32_t z; // multiply-with-carry word
  uint32_t c; // carry word
};

// The load values are also the state that every seeding starts from.
static const ShuffleKiss kiss_default = {123456789u, 362436000u, 521288629u, 7654321u};

// One state for the whole module. It is used in this file only, so the compiler may keep it in
// registers through a permutation loop.
static ShuffleKiss kiss = kiss_default;

// One step of all four words; the output is formed from their new values.
static inline uint32_t kiss_step() {
  ShuffleKiss &s = kiss;
  s.x = 69069u * s.x + 12345u;
  s.y ^= s.y << 13;
  s.y ^= s.y >> 17;
  s.y ^= s.y << 5;
  const uint64_t t = 698769069ull * s.z + s.c;
  s.z = static_cast<uint32_t>(t);
  s.c = static_cast<uint32_t>(t >> 32);
  return s.x + s.y + s.z;
}

// Uniform integer in [0, n). Outputs at or above L = n * floor((2^32 - 1) / n) are thrown away
// so that every result is equally likely; n < 2 gives 0 without a step.
// With m = r mod n, r < L holds exactly when r - m <= 2^32 - 1 - n: r - m is n * floor(r / n),
// and floor(r / n) < floor((2^32 - 1) / n) means one more multiple of n still fits below 2^32.
// So the one division that the result needs also decides the rejection.
static inline uint32_t kiss_draw(uint32_t n) {
  if (n < 2) {
    return 0;
  }
  const uint32_t top = 0xFFFFFFFFu - n;
  for (;;) {
    const uint32_t r = kiss_step();
    const uint32_t m = r % n;
    if (r - m <= top) {
      return m;
    }
  }
}

// Seeding reduces the carry word below the multiplier, the range that the multiply-with-carry
// step keeps it in.
static const uint32_t carry_modulus = 698769069u;

static void bad_seed() {
  mexErrMsgIdAndTxt("Varnok:Shuffle:BadSeed",
                    "*** Shuffle[mex]: Input [Seed] must be a DOUBLE with 0, 1 or 4 elements.");
}

// A seed value as a 32-bit word: truncated toward zero to a signed 64-bit integer, of which the
// low 32 bits of the two's complement count (so -1 is 4294967295 and 2^32 + 5 is 5). NaN,
// infinities and magnitudes of 2^63 or more have no such integer and give 0.
static uint32_t seed_word(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) {
    return 0;
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// The four values of a four-element seed in storage order. A sparse seed stores only its
// nonzeros, so its full values are rebuilt from the row and column indices.
static void seed_values(const mxArray *seed, double v[4]) {
  const double *pr = mxGetPr(seed);
  if (!mxIsSparse(seed)) {
    for (int i = 0; i < 4; ++i) {
      v[i] = pr[i];
    }
    return;
  }
  for (int i = 0; i < 4; ++i) {
    v[i] = 0.0;
  }
  const mwIndex *ir = mxGetIr(seed);
  const mwIndex *jc = mxGetJc(seed);
  const size_t m = mxGetM(seed);
  const size_t n = mxGetN(seed);
  for (size_t j = 0; j < n; ++j) {
    for (mwIndex k = jc[j]; k < jc[j + 1]; ++k) {
      v[ir[k] + j * m] = pr[k];
    }
  }
}

static void shuffle_seed(const mxArray *seed) {
  if (!mxIsDouble(seed)) {
    bad_seed();
  }
  ShuffleKiss &s = kiss;
  s = kiss_default;
  const size_t count = mxGetNumberOfElements(seed);
  if (count == 0) {
    return;
  }
  if (count == 1) {
    const uint32_t w = seed_word(mxGetScalar(seed));
    s.x ^= w;
    uint32_t r = kiss_step();
    s.y = r ^ s.y ^ w;
    r = kiss_step();
    s.z = r ^ s.z ^ w;
    r = kiss_step();
    s.c = (r ^ s.c ^ w) % carry_modulus;
  } else if (count == 4) {
    double v[4];
    seed_values(seed, v);
    s.x ^= seed_word(v[0]);
    s.y ^= seed_word(v[1]);
    s.z ^= seed_word(v[2]);
    s.c = (s.c ^ seed_word(v[3])) % carry_modulus;
  } else {
    bad_seed();
  }
  // Warm-up: 67 to 129 discarded steps, so that nearby seeds part ways before the first draw.
  const uint32_t m = kiss_step() % 63u + 67u;
  for (uint32_t i = 0; i < m; ++i) {
    kiss_step();
  }
}

static void shuffle_lock() {
  if (!mexIsLocked()) {
    mexLock();
    mexPrintf("::: Shuffle[mex]: locked\n");
  }
}

static void shuffle_unlock() {
  if (mexIsLocked()) {
    mexUnlock();
    mexPrintf("::: Shuffle[mex]: unlocked\n");
  }
}

static void shuffle_banner() {
  mexPrintf("Shuffle\n");
  mexPrintf("Compiled:          %s %s\n", __DATE__, __TIME__);
  mexPrintf("Integer mode:      exact\n");
  mexPrintf("Cell/struct input: rejected\n");
  mexPrintf("Locked mex:        %s\n", mexIsLocked() ? "on" : "off");
  mexPrintf("Auto lock:         off\n");
}

// ---- drawing ahead -----------------------------------------------------------------------------

// The loops below touch one random element per draw, which for large arrays is a cache miss
// each. As the draws do not depend on the data, every loop makes its draws AHEAD steps before
// it uses them and prefetches the element each one will touch, so that the misses overlap. The
// draws are still made in exactly their order, and the data change in exactly their order.
enum { AHEAD = 32 }; // a power of 2: ring positions are taken with a mask

#if defined(__GNUC__)
#define SHUFFLE_PREFETCH(p) __builtin_prefetch((p), 1)
#else
#define SHUFFLE_PREFETCH(p) ((void)(p))
#endif

// ---- permuting an array ------------------------------------------------------------------------

template <class T> static inline void swap_units(T *a, T *b) {
  const T t = *a;
  *a = *b;
  *b = t;
}

// One contiguous vector of L >= 2 elements, Fisher-Yates from the end: for i = L down to 2,
// k = draw(i) and swap the elements k and i - 1 (draw(1) takes no step, so i = 1 is left out).
// Swap t is that of i = L - t.
template <class T> static void permute_contiguous(T *v, size_t L) {
  uint32_t ring[AHEAD];
  const size_t count = L - 1;
  size_t drawn = 0;
  for (; drawn < count && drawn < AHEAD; ++drawn) {
    const uint32_t k = kiss_draw(static_cast<uint32_t>(L - drawn));
    ring[drawn] = k;
    SHUFFLE_PREFETCH(v + k);
  }
  for (size_t t = 0; t < count; ++t) {
    const uint32_t k = ring[t & (AHEAD - 1)];
    if (drawn < count) {
      const uint32_t next = kiss_draw(static_cast<uint32_t>(L - drawn));
      ring[drawn & (AHEAD - 1)] = next;
      SHUFFLE_PREFETCH(v + next);
      ++drawn;
    }
    swap_units(v + k, v + (L - 1 - t));
  }
}

// One block of L >= 2 rows of S > 1 interleaved vectors: row by row, so that each pass walks two
// rows; for i = 1 to L - 1 and each column j, k = draw(i + 1) and swap rows k and i of column j.
// Each column still gets its own Fisher-Yates permutation, drawn forward.
template <class T> static void permute_interleaved(T *block, size_t S, size_t L) {
  uint32_t ring[AHEAD];
  const size_t count = (L - 1) * S;
  size_t drawn = 0, di = 1, dj = 0; // the next draw is that of row di, column dj
  for (; drawn < count && drawn < AHEAD; ++drawn) {
    const uint32_t k = kiss_draw(static_cast<uint32_t>(di + 1));
    ring[drawn] = k;
    SHUFFLE_PREFETCH(block + k * S + dj);
    if (++dj == S) {
      dj = 0;
      ++di;
    }
  }
  size_t i = 1, j = 0;
  for (size_t t = 0; t < count; ++t) {
    const uint32_t k = ring[t & (AHEAD - 1)];
    if (drawn < count) {
      const uint32_t next = kiss_draw(static_cast<uint32_t>(di + 1));
      ring[drawn & (AHEAD - 1)] = next;
      SHUFFLE_PREFETCH(block + next * S + dj);
      ++drawn;
      if (++dj == S) {
        dj = 0;
        ++di;
      }
    }
    swap_units(block + k * S + j, block + i * S + j);
    if (++j == S) {
      j = 0;
      ++i;
    }
  }
}

// Permutes every vector of Y along the working dimension: B blocks of L >= 2 rows of S elements,
// the element of row i and column j of block b at b*S*L + i*S + j, blocks in memory order. T is
// an unsigned type of the element size, so the bits of every element move unchanged.
template <class T> static void permute(T *y, size_t S, size_t L, size_t B) {
  for (size_t b = 0; b < B; ++b) {
    if (S == 1) {
      permute_contiguous(y + b * L, L);
    } else {
      permute_interleaved(y + b * S * L, S, L);
    }
  }
}

// The first dimension whose length is not 1, or the first dimension when all are 1.
static size_t default_dim(const mxArray *x) {
  const size_t nd = mxGetNumberOfDimensions(x);
  const mwSize *d = mxGetDimensions(x);
  for (size_t p = 0; p < nd; ++p) {
    if (d[p] != 1) {
      return p;
    }
  }
  return 0;
}

// The 0-based working dimension from a numeric second input.
static size_t given_dim(const mxArray *x, const mxArray *dim) {
  const size_t count = mxGetNumberOfElements(dim);
  if (count == 0) {
    return default_dim(x);
  }
  if (count != 1) {
    SHUFFLE_ERR("BadInput2", "[Dim] must be empty or scalar.");
  }
  const double v = mxGetScalar(dim) - 1.0;
  if (!mxIsFinite(v) || v != floor(v)) {
    SHUFFLE_ERR("BadInput2", "[Dim] must be integer.");
  }
  if (v < 0.0 || v >= static_cast<double>(mxGetNumberOfDimensions(x))) {
    SHUFFLE_ERR("BadInput2", "[Dim] exceeds array dimensions.");
  }
  return static_cast<size_t>(v);
}

static void shuffle_array(mxArray *plhs[], const mxArray *x, size_t p) {
  if (mxIsComplex(x)) {
    SHUFFLE_ERR("ComplexInput", "Use index mode for complex input!");
  }
  if (!mxIsNumeric(x) && !mxIsChar(x)) {
    SHUFFLE_ERR("BadInputType", "The input must be numeric or a string.");
  }
  // A sparse array stores only its nonzeros; moving those as if they were the full array would
  // scramble the matrix, so sparse input is refused.
  if (mxIsSparse(x)) {
    SHUFFLE_ERR("BadInputType", "Sparse input is not supported, use full(X).");
  }
  mxArray *y = mxDuplicateArray(x);
  plhs[0] = y;

  const mwSize *d = mxGetDimensions(x);
  const size_t numel = mxGetNumberOfElements(x);
  const size_t L = d[p];
  if (L <= 1 || numel == 0) {
    return;
  }
  size_t S = 1;
  for (size_t q = 0; q < p; ++q) {
    S *= d[q];
  }
  const size_t B = numel / (S * L);
  void *data = mxGetData(y);
  switch (mxGetElementSize(y)) {
  case 1: permute(static_cast<uint8_t *>(data), S, L, B); break;
  case 2: permute(static_cast<uint16_t *>(data), S, L, B); break;
  case 4: permute(static_cast<uint32_t *>(data), S, L, B); break;
  case 8: permute(static_cast<uint64_t *>(data), S, L, B); break;
  default:
    mxDestroyArray(y);
    plhs[0] = NULL;
    SHUFFLE_ERR("BadInputType", "Unknown input type.");
  }
}

// ---- index vectors and derangements ------------------------------------------------------------

// Inside-out permutation of 1..n into a zero-filled a of n >= 1 entries: a[0] = 1, then for
// i = 1 to n - 1, k = draw(i + 1), a[i] = a[k] and a[k] = i + 1. Step t is that of i = t + 1.
template <class T> static void fill_full(T *a, uint32_t n) {
  uint32_t ring[AHEAD];
  const uint32_t count = n - 1;
  uint32_t drawn = 0;
  for (; drawn < count && drawn < AHEAD; ++drawn) {
    const uint32_t k = kiss_draw(drawn + 2);
    ring[drawn] = k;
    SHUFFLE_PREFETCH(a + k);
  }
  a[0] = 1;
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t k = ring[t & (AHEAD - 1)];
    if (drawn < count) {
      const uint32_t next = kiss_draw(drawn + 2);
      ring[drawn & (AHEAD - 1)] = next;
      SHUFFLE_PREFETCH(a + next);
      ++drawn;
    }
    a[t + 1] = a[k];
    a[k] = static_cast<T>(t + 2);
  }
}

// The partial pass (fill_partial below) keeps the tail of the identity beyond the first nout
// entries in one of two ways: as the rest of a zero-filled vector of n entries, where an entry k
// still zero stands for k + 1, or as a table of the entries that a swap has displaced, so that
// memory and time follow nout rather than n. Both give the same result from the same draws.

// Zeroes again the entries beyond nout that the pass over a vector wrote. A tail entry p is
// written only when it is first drawn, and then its own value p + 1 moves to the head for good;
// so the head values above nout name exactly the touched tail entries.
template <class T> static void reset_tail(T *a, uint32_t nout) {
  for (uint32_t i = 0; i < nout; ++i) {
    if (a[i] > nout) {
      a[a[i] - 1] = 0;
    }
  }
}

// The table: each step displaces at most one tail entry, so it holds at most nout of them; it
// is an open-addressing hash table of at least 2 * nout slots (a power of 2), probed linearly.
// Positions in the tail are at least nout >= 1, so position 0 marks an empty slot and a
// zero-filled table is empty.
struct Displaced {
  uint32_t pos;   // position in the vector, nout or more; 0 for an empty slot
  uint32_t value; // the value now at pos
};

static const size_t table_min_slots = 16;

static size_t table_slots(uint32_t nout) {
  size_t slots = table_min_slots;
  while (slots < 2 * static_cast<size_t>(nout)) {
    slots *= 2;
  }
  return slots;
}

// Fibonacci hashing: the top bits of pos times 2^32 / golden ratio, as many as the table has.
static inline size_t table_home(uint32_t pos, unsigned shift) {
  return (pos * 2654435769u) >> shift;
}

// The slot of pos, claimed with the identity's value pos + 1 when pos was never displaced.
static inline Displaced *table_slot(Displaced *table, size_t mask, unsigned shift, uint32_t pos) {
  for (size_t h = table_home(pos, shift);; h = (h + 1) & mask) {
    Displaced *e = table + h;
    if (e->pos == pos) {
      return e;
    }
    if (e->pos == 0) {
      e->pos = pos;
      e->value = pos + 1;
      return e;
    }
  }
}

// The first nout steps of a forward Fisher-Yates pass over the identity 1..n: for i = 0 to
// nout - 1, k = i + draw(n - i) and swap a[i] and a[k]. Only the first nout entries of a are set
// beforehand; the tail is the rest of a (in_table false) or the zero-filled table of the given
// number of slots (in_table true). Every value written is at least 1.
template <class T, bool in_table>
static void fill_partial(T *a, uint32_t n, uint32_t nout, Displaced *table, size_t slots) {
  const size_t mask = slots - 1;
  unsigned shift = 32;
  for (size_t s = slots; s > 1; s /= 2) {
    --shift;
  }
  // Where entry k lives, fetched some draws before its swap.
  auto where = [&](uint32_t k) {
    return in_table && k >= nout ? static_cast<const void *>(table + table_home(k, shift))
                                 : static_cast<const void *>(a + k);
  };
  for (uint32_t i = 0; i < nout; ++i) {
    a[i] = static_cast<T>(i + 1);
  }
  uint32_t ring[AHEAD];
  uint32_t drawn = 0;
  for (; drawn < nout && drawn < AHEAD; ++drawn) {
    const uint32_t k = drawn + kiss_draw(n - drawn);
    ring[drawn] = k;
    SHUFFLE_PREFETCH(where(k));
  }
  for (uint32_t i = 0; i < nout; ++i) {
    const uint32_t k = ring[i & (AHEAD - 1)];
    if (drawn < nout) {
      const uint32_t next = drawn + kiss_draw(n - drawn);
      ring[drawn & (AHEAD - 1)] = next;
      SHUFFLE_PREFETCH(where(next));
      ++drawn;
    }
    if (in_table && k >= nout) {
      Displaced *e = table_slot(table, mask, shift, k);
      const uint32_t v = e->value;
      e->value = a[i];
      a[i] = static_cast<T>(v);
    } else {
      const T v = a[k];
      a[k] = a[i];
      a[i] = v != 0 ? v : static_cast<T>(k + 1);
    }
  }
}

template <class T> static bool has_fixed_point(const T *a, uint32_t nout) {
  for (uint32_t i = 0; i < nout; ++i) {
    if (a[i] == i + 1) {
      return true;
    }
  }
  return false;
}

// How an index vector is made: the full method over all n entries, the partial one over a
// zero-filled vector of n entries, or the partial one over nout entries and a table of the
// displaced ones. All three give the same result from the same draws.
enum IndexMethod { METHOD_FULL, METHOD_PARTIAL_VECTOR, METHOD_PARTIAL_TABLE };

template <class T>
static void fill_index(T *a, uint32_t n, uint32_t nout, IndexMethod method, Displaced *table,
                       size_t slots) {
  switch (method) {
  case METHOD_FULL: fill_full(a, n); break;
  case METHOD_PARTIAL_VECTOR: fill_partial<T, false>(a, n, nout, table, slots); break;
  case METHOD_PARTIAL_TABLE: fill_partial<T, true>(a, n, nout, table, slots); break;
  }
}

// Up to 500 attempts at a vector without a fixed point among its first nout entries, each with
// fresh draws; false when every one had one. A failed partial attempt leaves the tail as the
// identity again (only the head is set anew by the next one).
template <class T>
static bool fill_derange(T *a, uint32_t n, uint32_t nout, IndexMethod method, Displaced *table,
                         size_t slots) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    fill_index(a, n, nout, method, table, slots);
    if (!has_fixed_point(a, nout)) {
      return true;
    }
    if (method == METHOD_PARTIAL_VECTOR) {
      reset_tail(a, nout);
    } else if (method == METHOD_PARTIAL_TABLE) {
      memset(table, 0, slots * sizeof(Displaced));
    }
  }
  return false;
}

// N and NOut of the index and derangement modes, checked in a fixed order.
static void index_args(int nrhs, const mxArray *prhs[], const char *mode, uint32_t *n,
                       uint32_t *nout) {
  if (mxGetNumberOfElements(prhs[0]) != 1 || !mxIsNumeric(prhs[0])) {
    SHUFFLE_MODE_ERR("BadInput1", mode, "1st input must be a numeric scalar.");
  }
  const double dn = mxGetScalar(prhs[0]);
  double dout = dn;
  if (nrhs == 3) {
    if (mxGetNumberOfElements(prhs[2]) != 1 || !mxIsNumeric(prhs[2])) {
      SHUFFLE_MODE_ERR("BadInput3", mode, "3rd input must be a numeric scalar.");
    }
    dout = mxGetScalar(prhs[2]);
  }
  if (dn >= 2147483647.0) {
    SHUFFLE_MODE_ERR("BadIndex", mode, "Index is too large.");
  }
  if (dn != floor(dn) || dout != floor(dout)) {
    SHUFFLE_MODE_ERR("BadIndex", mode, "Indices must be integer.");
  }
  if (dn < 0.0 || dout < 0.0 || dout > dn || !mxIsFinite(dn) || !mxIsFinite(dout)) {
    SHUFFLE_MODE_ERR("BadIndex", mode, "0 <= [NOut] <= [N].");
  }
  *n = static_cast<uint32_t>(dn);
  *nout = static_cast<uint32_t>(dout);
}

// An index vector being made: the output array, its data, and the table of displaced entries
// when the partial method keeps its tail there.
struct IndexWork {
  mxArray *a;         // 1-by-n, or 1-by-nout with the table
  mxClassID cls;      // the smallest unsigned class that holds n
  IndexMethod method;
  Displaced *table;   // NULL unless METHOD_PARTIAL_TABLE
  size_t slots;
};

// Chooses the method and makes the output. The partial method pays when f * n > nout (it
// touches about nout entries, the full method all n); its tail is then kept in a table when the
// table is smaller than the vector's tail would be, which holds for nout well below n / 4.
static void index_start(IndexWork *w, uint32_t n, uint32_t nout) {
  double f;
  size_t unit;
  if (n <= 255) {
    w->cls = mxUINT8_CLASS;
    f = 0.9;
    unit = 1;
  } else if (n <= 65535) {
    w->cls = mxUINT16_CLASS;
    f = 0.9;
    unit = 2;
  } else {
    w->cls = mxUINT32_CLASS;
    f = 0.75;
    unit = 4;
  }
  w->table = NULL;
  w->slots = 0;
  if (!(f * static_cast<double>(n) > static_cast<double>(nout))) {
    w->method = METHOD_FULL;
  } else if (table_slots(nout) * sizeof(Displaced) < static_cast<size_t>(n) * unit) {
    w->method = METHOD_PARTIAL_TABLE;
    w->slots = table_slots(nout);
  } else {
    w->method = METHOD_PARTIAL_VECTOR;
  }
  w->a = mxCreateNumericMatrix(1, w->method == METHOD_PARTIAL_TABLE ? nout : n, w->cls, mxREAL);
  if (w->method == METHOD_PARTIAL_TABLE) {
    w->table = static_cast<Displaced *>(mxCalloc(w->slots, sizeof(Displaced)));
    if (w->table == NULL) {
      SHUFFLE_ERR("NoMemory", "No memory for index table.");
    }
  }
}

// The first nout entries of a as a 1-by-nout vector of its class. A new array and a copy
// rather than a reallocated data block: not every host lets array data be reallocated, and the
// copy costs only nout elements.
static mxArray *shorten(mxArray *a, uint32_t nout) {
  if (mxGetN(a) == nout) {
    return a;
  }
  mxArray *b = mxCreateNumericMatrix(1, nout, mxGetClassID(a), mxREAL);
  memcpy(mxGetData(b), mxGetData(a), nout * mxGetElementSize(a));
  mxDestroyArray(a);
  return b;
}

// Frees the table and hands back the 1-by-nout result.
static mxArray *index_finish(IndexWork *w, uint32_t nout) {
  mxFree(w->table);
  return shorten(w->a, nout);
}

static mxArray *empty_index() {
  return mxCreateNumericMatrix(0, 0, mxUINT8_CLASS, mxREAL);
}

static void index_mode(mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  uint32_t n, nout;
  index_args(nrhs, prhs, "Index", &n, &nout);
  if (n == 0 || nout == 0) {
    plhs[0] = empty_index();
    return;
  }
  IndexWork w;
  index_start(&w, n, nout);
  plhs[0] = w.a;
  void *data = mxGetData(w.a);
  switch (w.cls) {
  case mxUINT8_CLASS: fill_index(static_cast<uint8_t *>(data), n, nout, w.method, w.table, w.slots); break;
  case mxUINT16_CLASS: fill_index(static_cast<uint16_t *>(data), n, nout, w.method, w.table, w.slots); break;
  default: fill_index(static_cast<uint32_t *>(data), n, nout, w.method, w.table, w.slots); break;
  }
  plhs[0] = index_finish(&w, nout);
}

static void derange_mode(mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  uint32_t n, nout;
  index_args(nrhs, prhs, "Derange", &n, &nout);
  if (n < 2) {
    SHUFFLE_ERR("NoScalarDerange", "A derangement needs at least 2 elements.");
  }
  if (nout == 0) {
    plhs[0] = empty_index();
    return;
  }
  IndexWork w;
  index_start(&w, n, nout);
  plhs[0] = w.a;
  void *data = mxGetData(w.a);
  bool found;
  switch (w.cls) {
  case mxUINT8_CLASS:
    found = fill_derange(static_cast<uint8_t *>(data), n, nout, w.method, w.table, w.slots);
    break;
  case mxUINT16_CLASS:
    found = fill_derange(static_cast<uint16_t *>(data), n, nout, w.method, w.table, w.slots);
    break;
  default:
    found = fill_derange(static_cast<uint32_t *>(data), n, nout, w.method, w.table, w.slots);
    break;
  }
  if (!found) {
    SHUFFLE_ERR("NotFound", "Cannot find a derangement in 500 iterations.");
  }
  plhs[0] = index_finish(&w, nout);
}

// ---- gateway -----------------------------------------------------------------------------------

// A string second input: its first character alone picks the command.
static void run_command(mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  const mxArray *cmd = prhs[1];
  if (mxGetNumberOfElements(cmd) == 0) {
    SHUFFLE_ERR("BadInput2", "2nd input needs at least 1 character.");
  }
  switch (static_cast<const mxChar *>(mxGetData(cmd))[0]) {
  case 'I': case 'i': index_mode(plhs, nrhs, prhs); break;
  case 'D': case 'd': derange_mode(plhs, nrhs, prhs); break;
  case 'S': case 's': shuffle_seed(prhs[0]); break;
  case 'L': case 'l': shuffle_lock(); break;
  case 'U': case 'u': shuffle_unlock(); break;
  default:
    SHUFFLE_ERR("BadInput2",
                "Unknown string command. Known: 'seed', 'index', 'derange', 'lock', 'unlock'.");
  }
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs == 0) {
    if (nlhs == 0) {
      shuffle_banner();
      return;
    }
    SHUFFLE_ERR("BadNInput", "1 or 3 inputs allowed.");
  }
  if (nrhs > 3) {
    SHUFFLE_ERR("BadNInput", "1 or 3 inputs allowed.");
  }
  if (nlhs > 1) {
    SHUFFLE_ERR("BadNOutput", "1 output allowed.");
  }
  const mxArray *x = prhs[0];
  size_t p = 0;
  if (nrhs == 1) {
    p = default_dim(x);
  } else if (mxIsNumeric(prhs[1])) {
    if (nrhs > 2) {
      SHUFFLE_ERR("BadNInput_Dim", "Only 2 inputs are allowed if [Dim] is specified.");
    }
    p = given_dim(x, prhs[1]);
  } else if (mxIsChar(prhs[1])) {
    run_command(plhs, nrhs, prhs);
    return;
  } else {
    SHUFFLE_ERR("BadInput2", "2nd input must be the dimension to operate on.");
  }
  shuffle_array(plhs, x, p);
}

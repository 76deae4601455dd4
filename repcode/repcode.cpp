// Repcode: run-length encoding and decoding of vectors.
//
//   [B, N, I] = Repcode(X)      runs of X: values B, lengths N (double), start indices I
//   [B, N, I] = Repcode(X, S)   the same with uint8 lengths, runs longer than 255 split (S: any char)
//   X = Repcode(B, N)           each B(i) repeated N(i) times, N double or uint8
//
// Elements are compared and moved as raw units of their element size, never as values: NaNs with
// one bit pattern form one run, +0 and -0 differ, int64 data beyond 2^53 stay exact and char units
// come back unchanged. Complex data are coded with both parts: a run ends where either part's bits
// change, and B (and a decoded X) is complex. Sparse arrays are refused; their stored values are
// not the vector they stand for.
//
// Every output keeps the orientation of the data: a column when it has more rows than columns,
// otherwise a row. A large decode is written by several threads once the result is made.
#include "varnok_host.h"
#include "varnok_threads.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#define REPCODE_ERR(reason, text) \
  mexErrMsgIdAndTxt("Varnok:Repcode:" reason, "*** Repcode[mex]: " text)

// Raw element access; memcpy keeps the bit reads free of aliasing assumptions and compiles to
// one load or store.
template <class U> static inline U get_unit(const void *p, size_t i)
{
  U v;
  std::memcpy(&v, static_cast<const unsigned char *>(p) + i * sizeof(U), sizeof(U));
  return v;
}

template <class U> static inline void put_unit(void *p, size_t i, U v)
{
  std::memcpy(static_cast<unsigned char *>(p) + i * sizeof(U), &v, sizeof(U));
}

// Writes one run at position m and returns the next free position. Double lengths hold any run.
template <class U, bool Cplx>
static inline size_t write_run(void *br, void *bi, double *len, size_t m, U re, U im, size_t n)
{
  put_unit<U>(br, m, re);
  if (Cplx) put_unit<U>(bi, m, im);
  len[m] = static_cast<double>(n);
  return m + 1;
}

// uint8 lengths cap a run at 255: a longer run becomes runs of 255 and a last one of 1 to 255.
template <class U, bool Cplx>
static inline size_t write_run(void *br, void *bi, uint8_t *len, size_t m, U re, U im, size_t n)
{
  while (n > 255) {
    put_unit<U>(br, m, re);
    if (Cplx) put_unit<U>(bi, m, im);
    len[m++] = 255;
    n -= 255;
  }
  put_unit<U>(br, m, re);
  if (Cplx) put_unit<U>(bi, m, im);
  len[m] = static_cast<uint8_t>(n);
  return m + 1;
}

// One pass over n >= 1 elements; returns the number of runs written. The outputs have room for
// n runs, which no input exceeds (a split run of 256 or more elements writes at most one run per
// 255 elements).
template <class U, class C, bool Cplx>
static size_t encode(const void *xr, const void *xi, size_t n, void *br, void *bi, C *len)
{
  U re = get_unit<U>(xr, 0);
  U im = Cplx ? get_unit<U>(xi, 0) : U(0);
  size_t start = 0, m = 0;
  for (size_t i = 1; i < n; ++i) {
    U r = get_unit<U>(xr, i);
    U q = Cplx ? get_unit<U>(xi, i) : U(0);
    if (r != re || (Cplx && q != im)) {
      m = write_run<U, Cplx>(br, bi, len, m, re, im, i - start);
      re = r;
      im = q;
      start = i;
    }
  }
  return write_run<U, Cplx>(br, bi, len, m, re, im, n - start);
}

// A large encode splits the data into blocks, each at least MIN_BLOCK elements, at most
// MAX_BLOCKS of them. Each block's runs are the runs that begin in it, followed to their ends
// (into later blocks where they reach); a first pass over threads counts what each block's runs
// write, a second writes them from the block's place in the outputs.
enum { MIN_BLOCK = 1 << 18, MAX_BLOCKS = 64 };

// The entries a run of n elements is written as: one, or with uint8 lengths one per started 255.
static inline size_t entries(const double *, size_t) { return 1; }
static inline size_t entries(const uint8_t *, size_t n) { return n <= 255 ? 1 : (n - 256) / 255 + 2; }

template <class U, bool Cplx> static inline bool same_at(const void *xr, const void *xi, size_t a, size_t b)
{
  return get_unit<U>(xr, a) == get_unit<U>(xr, b) && (!Cplx || get_unit<U>(xi, a) == get_unit<U>(xi, b));
}

// Calls f(start, end) for each run that begins at a position in [i0, i1), in order; a run ends at
// the first element whose bits differ from its own, or at n.
template <class U, bool Cplx, class F>
static inline void runs_beginning_in(const void *xr, const void *xi, size_t n, size_t i0, size_t i1, F f)
{
  size_t s = i0;
  if (s > 0) {
    while (s < i1 && same_at<U, Cplx>(xr, xi, s - 1, s)) ++s;
  }
  while (s < i1) {
    size_t e = s + 1;
    while (e < n && same_at<U, Cplx>(xr, xi, s, e)) ++e;
    f(s, e);
    s = e;
  }
}

// encode over threads, for n >= 2 * MIN_BLOCK elements: the same runs in the same places.
template <class U, class C, bool Cplx>
static size_t encode_split(const void *xr, const void *xi, size_t n, void *br, void *bi, C *len)
{
  size_t block = MIN_BLOCK;
  if ((n + block - 1) / block > MAX_BLOCKS) block = (n + MAX_BLOCKS - 1) / MAX_BLOCKS;
  const size_t blocks = (n + block - 1) / block;
  size_t at[MAX_BLOCKS + 1]; // entries written by the runs of the blocks before, at[b]
  varnok::parallel_for(blocks, 1, [=, &at](size_t b0, size_t b1) {
    for (size_t b = b0; b < b1; ++b) {
      size_t count = 0;
      runs_beginning_in<U, Cplx>(xr, xi, n, b * block, b + 1 < blocks ? (b + 1) * block : n,
                                 [&](size_t s, size_t e) { count += entries(len, e - s); });
      at[b + 1] = count;
    }
  });
  at[0] = 0;
  for (size_t b = 0; b < blocks; ++b) at[b + 1] += at[b];
  varnok::parallel_for(blocks, 1, [=, &at](size_t b0, size_t b1) {
    for (size_t b = b0; b < b1; ++b) {
      size_t m = at[b];
      runs_beginning_in<U, Cplx>(xr, xi, n, b * block, b + 1 < blocks ? (b + 1) * block : n,
                                 [&](size_t s, size_t e) {
                                   const U im = Cplx ? get_unit<U>(xi, s) : U(0);
                                   m = write_run<U, Cplx>(br, bi, len, m, get_unit<U>(xr, s), im, e - s);
                                 });
    }
  });
  return at[blocks];
}

// Writes positions begin .. end-1 of the result: run i (value B(i), len[i] copies) in turn from
// run `from`, which begins at position `at` <= begin. The lengths are already validated.
template <class U, class C, bool Cplx>
static void decode_part(const void *br, const void *bi, const C *len, void *xr, void *xi,
                        size_t from, size_t at, size_t begin, size_t end)
{
  size_t k = begin;
  for (size_t i = from; k < end; ++i) {
    at += static_cast<size_t>(len[i]);
    const size_t stop = at < end ? at : end;
    U re = get_unit<U>(br, i);
    for (size_t j = k; j < stop; ++j) put_unit<U>(xr, j, re);
    if (Cplx) {
      U im = get_unit<U>(bi, i);
      for (size_t j = k; j < stop; ++j) put_unit<U>(xi, j, im);
    }
    if (stop > k) k = stop;
  }
}

// A large result is written by several threads, in chunks of whole elements: at least
// MIN_CHUNK_BYTES each (some 100 us of writing into fresh pages), at most MAX_CHUNKS of them, so
// that threads' shares differ by a few percent at most. Below two chunks' worth the calling
// thread writes it alone.
enum { MIN_CHUNK_BYTES = 1 << 20, MAX_CHUNKS = 64 };

// Where chunk c of the result begins: in run `run`, which begins at position `at`.
struct ChunkStart {
  size_t run, at;
};

// Writes each of the n values len[i] times into the count elements of the result. The chunk
// starts come from one pass over the lengths on the calling thread.
template <class U, class C, bool Cplx>
static void decode(const void *br, const void *bi, const C *len, size_t n, size_t count, void *xr,
                   void *xi)
{
  size_t chunk = MIN_CHUNK_BYTES / sizeof(U);
  if (count / 2 < chunk) {
    decode_part<U, C, Cplx>(br, bi, len, xr, xi, 0, 0, 0, count);
    return;
  }
  if ((count + chunk - 1) / chunk > MAX_CHUNKS) chunk = (count + MAX_CHUNKS - 1) / MAX_CHUNKS;
  ChunkStart starts[MAX_CHUNKS];
  size_t chunks = 0, at = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t next = at + static_cast<size_t>(len[i]);
    for (; chunks * chunk < next; ++chunks) starts[chunks] = ChunkStart{i, at};
    at = next;
  }
  varnok::parallel_for(chunks, 1, [=, &starts](size_t c0, size_t c1) {
    const size_t end = c1 * chunk < count ? c1 * chunk : count;
    decode_part<U, C, Cplx>(br, bi, len, xr, xi, starts[c0].run, starts[c0].at, c0 * chunk, end);
  });
}

// The one-pass encode, or the split one where the data are large and more than one thread may run.
template <class U, class C, bool Cplx>
static size_t encode_any(const void *xr, const void *xi, size_t n, void *br, void *bi, C *len)
{
  if (n / 2 >= MIN_BLOCK && varnok::thread_limit() > 1) return encode_split<U, C, Cplx>(xr, xi, n, br, bi, len);
  return encode<U, C, Cplx>(xr, xi, n, br, bi, len);
}

template <class C, bool Cplx>
static size_t encode_sized(size_t esize, const void *xr, const void *xi, size_t n, void *br,
                           void *bi, C *len)
{
  switch (esize) {
    case 1: return encode_any<uint8_t, C, Cplx>(xr, xi, n, br, bi, len);
    case 2: return encode_any<uint16_t, C, Cplx>(xr, xi, n, br, bi, len);
    case 4: return encode_any<uint32_t, C, Cplx>(xr, xi, n, br, bi, len);
    default: return encode_any<uint64_t, C, Cplx>(xr, xi, n, br, bi, len);
  }
}

template <class C, bool Cplx>
static void decode_sized(size_t esize, const void *br, const void *bi, const C *len, size_t n,
                         size_t count, void *xr, void *xi)
{
  switch (esize) {
    case 1: decode<uint8_t, C, Cplx>(br, bi, len, n, count, xr, xi); break;
    case 2: decode<uint16_t, C, Cplx>(br, bi, len, n, count, xr, xi); break;
    case 4: decode<uint32_t, C, Cplx>(br, bi, len, n, count, xr, xi); break;
    default: decode<uint64_t, C, Cplx>(br, bi, len, n, count, xr, xi); break;
  }
}

// An m-by-n array of any accepted class; char and logical have creators of their own.
static mxArray *make_array(mxClassID cls, size_t m, size_t n, mxComplexity cx)
{
  if (cls == mxCHAR_CLASS) {
    mwSize dims[2] = {static_cast<mwSize>(m), static_cast<mwSize>(n)};
    return mxCreateCharArray(2, dims);
  }
  if (cls == mxLOGICAL_CLASS) return mxCreateLogicalMatrix(m, n);
  return mxCreateNumericMatrix(m, n, cls, cx);
}

// Working data for n elements, shrunk to the k written ones once the pass is done. Should the
// shrinking fail, the larger block simply stays.
static void *shrink(void *p, size_t k, size_t n, size_t esize)
{
  if (k == n) return p;
  void *q = mxRealloc(p, k * esize);
  return q ? q : p;
}

// Hands k elements of mxMalloc data (and imaginary data, if any) to a new array of the class, in
// the orientation. The array is made empty, so it holds no data block of its own to replace.
static mxArray *adopt_data(mxClassID cls, bool column, size_t k, void *re, void *im)
{
  mxArray *a = make_array(cls, 0, 0, im ? mxCOMPLEX : mxREAL);
  if (!a) REPCODE_ERR("MemoryExhausted", "Cannot create output.");
  mxSetData(a, re);
  if (im) mxSetImagData(a, im);
  mxSetM(a, column ? k : 1);
  mxSetN(a, column ? 1 : k);
  return a;
}

static void encode_call(int nlhs, mxArray *plhs[], const mxArray *X, bool uint8_counter,
                        size_t esize)
{
  size_t n = mxGetNumberOfElements(X);
  bool column = mxGetM(X) > mxGetN(X);
  bool cplx = mxIsComplex(X);
  size_t csize = uint8_counter ? 1 : sizeof(double);

  // Room for one run per element, the most any input can have.
  void *br = mxMalloc(n * esize);
  void *bi = cplx ? mxMalloc(n * esize) : nullptr;
  void *len = mxMalloc(n * csize);
  if (!br || (cplx && !bi) || !len) REPCODE_ERR("MemoryExhausted", "Cannot create output.");

  const void *xr = mxGetData(X);
  const void *xi = cplx ? mxGetImagData(X) : nullptr;
  size_t m;
  if (uint8_counter) {
    uint8_t *u = static_cast<uint8_t *>(len);
    m = cplx ? encode_sized<uint8_t, true>(esize, xr, xi, n, br, bi, u)
             : encode_sized<uint8_t, false>(esize, xr, xi, n, br, bi, u);
  } else {
    double *d = static_cast<double *>(len);
    m = cplx ? encode_sized<double, true>(esize, xr, xi, n, br, bi, d)
             : encode_sized<double, false>(esize, xr, xi, n, br, bi, d);
  }
  br = shrink(br, m, n, esize);
  if (cplx) bi = shrink(bi, m, n, esize);
  plhs[0] = adopt_data(mxGetClassID(X), column, m, br, bi);

  if (nlhs >= 3) {
    mxArray *I = mxCreateDoubleMatrix(column ? m : 1, column ? 1 : m, mxREAL);
    if (!I) REPCODE_ERR("MemoryExhausted", "Cannot create output.");
    double *start = mxGetPr(I);
    start[0] = 1.0;
    if (uint8_counter) {
      const uint8_t *u = static_cast<const uint8_t *>(len);
      for (size_t k = 1; k < m; ++k) start[k] = start[k - 1] + u[k - 1];
    } else {
      const double *d = static_cast<const double *>(len);
      for (size_t k = 1; k < m; ++k) start[k] = start[k - 1] + d[k - 1];
    }
    plhs[2] = I;
  }
  // With fewer than 2 outputs the lengths were working data only.
  if (nlhs >= 2)
    plhs[1] = adopt_data(uint8_counter ? mxUINT8_CLASS : mxDOUBLE_CLASS, column, m,
                         shrink(len, m, n, csize), nullptr);
  else
    mxFree(len);
}

static void decode_call(mxArray *plhs[], const mxArray *B, const mxArray *N, bool uint8_counter,
                        size_t esize)
{
  size_t n = mxGetNumberOfElements(B);
  if (mxGetNumberOfElements(N) != n)
    REPCODE_ERR("BadInputLength", "Both inputs must have the same size.");

  // Every length is checked before anything is made, so a refused decode leaves nothing behind.
  double total;
  if (uint8_counter) {
    const uint8_t *len = static_cast<const uint8_t *>(mxGetData(N));
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += len[i];
    total = static_cast<double>(sum);
  } else {
    const double *len = mxGetPr(N);
    total = 0.0;
    for (size_t i = 0; i < n; ++i) {
      double v = len[i];
      if (!(v >= 0.0) || v != std::floor(v))
        REPCODE_ERR("BadCounterValue", "Counter must be integer >= 0.");
      total += v;
    }
  }
  if (!mxIsFinite(total)) REPCODE_ERR("InfiniteCounter", "Counter must have finite values.");
  if (total > 2147483647.0)
    REPCODE_ERR("CounterTooLarge", "Total output length exceeds accurate range.");

  size_t count = static_cast<size_t>(total);
  bool column = mxGetM(B) > mxGetN(B);
  bool cplx = mxIsComplex(B);
  mxArray *X = make_array(mxGetClassID(B), column ? count : 1, column ? 1 : count,
                          cplx ? mxCOMPLEX : mxREAL);
  if (!X) REPCODE_ERR("MemoryExhausted", "Cannot create output.");

  const void *br = mxGetData(B);
  const void *bi = cplx ? mxGetImagData(B) : nullptr;
  void *xr = mxGetData(X);
  void *xi = cplx ? mxGetImagData(X) : nullptr;
  if (uint8_counter) {
    const uint8_t *len = static_cast<const uint8_t *>(mxGetData(N));
    if (cplx) decode_sized<uint8_t, true>(esize, br, bi, len, n, count, xr, xi);
    else decode_sized<uint8_t, false>(esize, br, bi, len, n, count, xr, xi);
  } else {
    const double *len = mxGetPr(N);
    if (cplx) decode_sized<double, true>(esize, br, bi, len, n, count, xr, xi);
    else decode_sized<double, false>(esize, br, bi, len, n, count, xr, xi);
  }
  plhs[0] = X;
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
  // The inputs choose the direction and the counter class.
  bool decoding = false, uint8_counter = false;
  if (nrhs == 2) {
    mxClassID second = mxGetClassID(prhs[1]);
    if (second == mxCHAR_CLASS) {
      uint8_counter = true;
    } else if (second == mxDOUBLE_CLASS || second == mxUINT8_CLASS) {
      if (mxIsSparse(prhs[1]) || mxIsComplex(prhs[1]))
        REPCODE_ERR("BadTypeInput2", "2nd input must be real and not sparse.");
      decoding = true;
      uint8_counter = second == mxUINT8_CLASS;
    } else {
      REPCODE_ERR("BadTypeInput2", "2nd input must be a double, uint8 or string.");
    }
  } else if (nrhs != 1) {
    REPCODE_ERR("BadNInput", "1 or 2 inputs allowed.");
  }

  if (decoding) {
    if (nlhs > 1) REPCODE_ERR("BadNOutput", "Decoding: Only 1 output allowed.");
  } else if (nlhs > 3) {
    REPCODE_ERR("BadNOutput", "Encoding: Only up to 3 outputs allowed.");
  }

  const mxArray *X = prhs[0];
  if (!mxIsNumeric(X) && !mxIsLogical(X) && !mxIsChar(X))
    REPCODE_ERR("BadTypeInput1", "Data must be numerical, logical or char.");
  if (mxIsSparse(X)) REPCODE_ERR("BadTypeInput1", "Data must not be sparse.");

  if (mxIsEmpty(X)) {
    plhs[0] = make_array(mxGetClassID(X), 0, 0, mxREAL);
    if (!decoding && nlhs >= 2)
      plhs[1] = mxCreateNumericMatrix(0, 0, uint8_counter ? mxUINT8_CLASS : mxDOUBLE_CLASS,
                                      mxREAL);
    if (!decoding && nlhs >= 3) plhs[2] = mxCreateDoubleMatrix(0, 0, mxREAL);
    return;
  }

  if (mxGetNumberOfDimensions(X) != 2 || (mxGetM(X) != 1 && mxGetN(X) != 1))
    REPCODE_ERR("BadSizeInput1", "Data must be a row or column vector.");

  size_t esize = mxGetElementSize(X);
  if (esize != 1 && esize != 2 && esize != 4 && esize != 8)
    REPCODE_ERR("BadTypeInput1", "Class of input not accepted.");

  if (decoding) decode_call(plhs, X, prhs[1], uint8_counter, esize);
  else encode_call(nlhs, plhs, X, uint8_counter, esize);
}

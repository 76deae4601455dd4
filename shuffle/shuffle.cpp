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
#include "shuffle_kiss.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#define SHUFFLE_ERR(reason, msg) mexErrMsgIdAndTxt("Varnok:Shuffle:" reason, "*** Shuffle[mex]: " msg)
#define SHUFFLE_MODE_ERR(reason, mode, msg) \
  mexErrMsgIdAndTxt("Varnok:Shuffle:" reason, "*** Shuffle[mex]: %s mode: " msg, mode)

// ---- permuting an array ------------------------------------------------------------------------

template <class T> static inline void swap_units(T *a, T *b) {
  const T t = *a;
  *a = *b;
  *b = t;
}

// Permutes every vector of Y along the working dimension: B blocks of L rows of S elements, the
// element of row i and column j of block b at b*S*L + i*S + j. T is an unsigned type of the
// element size, so the bits of every element move unchanged.
template <class T> static void permute(T *y, size_t S, size_t L, size_t B) {
  if (S == 1) {
    // Contiguous vectors: Fisher-Yates from the end; draw(1) takes no step, so i = 1 is left out.
    for (size_t b = 0; b < B; ++b) {
      T *v = y + b * L;
      for (size_t i = L; i > 1; --i) {
        swap_units(v + shuffle_draw(static_cast<uint32_t>(i)), v + (i - 1));
      }
    }
    return;
  }
  // Interleaved vectors: row by row, so that each pass walks two rows of S elements; each column
  // still gets its own Fisher-Yates permutation, drawn forward.
  for (size_t b = 0; b < B; ++b) {
    T *block = y + b * S * L;
    for (size_t i = 1; i < L; ++i) {
      const uint32_t n = static_cast<uint32_t>(i + 1);
      T *row = block + i * S;
      for (size_t j = 0; j < S; ++j) {
        swap_units(block + shuffle_draw(n) * S + j, row + j);
      }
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

// Inside-out permutation of 1..n into a zero-filled a of n >= 1 entries.
template <class T> static void fill_full(T *a, uint32_t n) {
  a[0] = 1;
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t k = shuffle_draw(i + 1);
    a[i] = a[k];
    a[k] = static_cast<T>(i + 1);
  }
}

// The first nout steps of a forward Fisher-Yates pass over the identity 1..n. Only the first
// nout entries are set beforehand; an entry k still zero from creation stands for k + 1, so the
// rest of the vector needs no initialisation. Every value written is at least 1.
template <class T> static void fill_partial(T *a, uint32_t n, uint32_t nout) {
  for (uint32_t i = 0; i < nout; ++i) {
    a[i] = static_cast<T>(i + 1);
  }
  for (uint32_t i = 0; i < nout; ++i) {
    const uint32_t k = i + shuffle_draw(n - i);
    const T v = a[k];
    a[k] = a[i];
    a[i] = v != 0 ? v : static_cast<T>(k + 1);
  }
}

// Zeroes again the entries beyond nout that fill_partial wrote. A tail entry p is written only
// when it is first drawn, and then its own value p + 1 moves to the head for good; so the head
// values above nout name exactly the touched tail entries.
template <class T> static void reset_tail(T *a, uint32_t nout) {
  for (uint32_t i = 0; i < nout; ++i) {
    if (a[i] > nout) {
      a[a[i] - 1] = 0;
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

template <class T> static void fill_index(T *a, uint32_t n, uint32_t nout, bool partial) {
  if (partial) {
    fill_partial(a, n, nout);
  } else {
    fill_full(a, n);
  }
}

// Up to 500 attempts; false when every one had a fixed point.
template <class T> static bool fill_derange(T *a, uint32_t n, uint32_t nout, bool partial) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (partial) {
      fill_partial(a, n, nout);
      if (!has_fixed_point(a, nout)) {
        return true;
      }
      reset_tail(a, nout);
    } else {
      fill_full(a, n);
      if (!has_fixed_point(a, nout)) {
        return true;
      }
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

// The 1-by-n index vector of the smallest unsigned class that holds n, and whether the partial
// method pays: it touches about nout entries, the full method all n.
static mxArray *index_vector(uint32_t n, uint32_t nout, bool *partial) {
  mxClassID cls;
  double f;
  if (n <= 255) {
    cls = mxUINT8_CLASS;
    f = 0.9;
  } else if (n <= 65535) {
    cls = mxUINT16_CLASS;
    f = 0.9;
  } else {
    cls = mxUINT32_CLASS;
    f = 0.75;
  }
  *partial = f * static_cast<double>(n) > static_cast<double>(nout);
  return mxCreateNumericMatrix(1, n, cls, mxREAL);
}

// The first nout entries of a as a 1-by-nout vector of its class. A new array and a copy
// rather than a reallocated data block: not every host lets array data be reallocated, and the
// copy costs only nout elements.
static mxArray *shorten(mxArray *a, uint32_t n, uint32_t nout) {
  if (nout == n) {
    return a;
  }
  mxArray *b = mxCreateNumericMatrix(1, nout, mxGetClassID(a), mxREAL);
  memcpy(mxGetData(b), mxGetData(a), nout * mxGetElementSize(a));
  mxDestroyArray(a);
  return b;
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
  bool partial;
  mxArray *a = index_vector(n, nout, &partial);
  plhs[0] = a;
  void *data = mxGetData(a);
  switch (mxGetClassID(a)) {
  case mxUINT8_CLASS: fill_index(static_cast<uint8_t *>(data), n, nout, partial); break;
  case mxUINT16_CLASS: fill_index(static_cast<uint16_t *>(data), n, nout, partial); break;
  default: fill_index(static_cast<uint32_t *>(data), n, nout, partial); break;
  }
  plhs[0] = shorten(a, n, nout);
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
  bool partial;
  mxArray *a = index_vector(n, nout, &partial);
  plhs[0] = a;
  void *data = mxGetData(a);
  bool found;
  switch (mxGetClassID(a)) {
  case mxUINT8_CLASS: found = fill_derange(static_cast<uint8_t *>(data), n, nout, partial); break;
  case mxUINT16_CLASS: found = fill_derange(static_cast<uint16_t *>(data), n, nout, partial); break;
  default: found = fill_derange(static_cast<uint32_t *>(data), n, nout, partial); break;
  }
  if (!found) {
    SHUFFLE_ERR("NotFound", "Cannot find a derangement in 500 iterations.");
  }
  plhs[0] = shorten(a, n, nout);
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

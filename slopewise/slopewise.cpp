// Slopewise: first derivative of a real double array along one dimension.
//
//   G = Slopewise(X, Spacing, Dim, Method)
//
// Central differences inside, one-sided first-order differences at both ends, for a uniform
// spacing (a scalar) or for the coordinates of the points (a vector). With coordinates, Method
// '2' selects the three-point derivative of the parabola through each point and its neighbours.
//
// Divisions are taken out of the loops: a uniform spacing costs two reciprocals per call, and
// coordinates with several vectors along the dimension cost one (or three) factor vectors of n
// reciprocals, so that each element needs only subtractions and multiplications. A single vector
// divides directly, since a factor would serve one element only. Every formula keeps its grouping
// exactly: a product with a reciprocal differs from a quotient in the last bit.
//
// Along the first dimension the array is walked vector after vector; along any other dimension
// block after block, and within a block row after row, each row one sequential pass over stride
// consecutive elements, so memory is read and written in order.
//
// A large call cuts the result into parts of consecutive elements that depend on its shape alone,
// and threads share the parts. Each part is computed by one out-of-line copy of its loop, so an
// element's instructions never depend on the number of threads (vector and scalar code may pick
// different NaN payloads where two NaNs meet) and the result is the same for any number; writing
// the fresh result from every thread also spreads the cost of its first touch over the cores.
#include "varnok_host.h"
#include "varnok_threads.h"

#include <math.h>
#include <stddef.h>

namespace {

const char *const kNoFactor = "*** Slopewise[mex]: No memory for Factor vector.";
const char *const kNoFactors = "*** Slopewise[mex]: No memory for Factor vectors.";

// Elements in a part of the result (see varnok::line_parts).
const size_t kPart = 4096;
// Elements of the result per thread at least: below twice this a call stays on the calling
// thread. A thread costs some tens of microseconds to start, a range of this many elements a few
// hundred (measured on 1e5 to 1e7 elements).
const size_t kMinElements = size_t(1) << 18;
// Points per thread at least when factor vectors are filled (one to four divisions each).
const size_t kMinFactors = 1 << 14;

// Each formula gives the weights of a row: first_row for row 0, last_row for row n-1, inner_row
// for an interior row i. With them, value gives an element of the row from the element of the
// row above (hi), of its own row (mid) and of the row below (lo); the end rows take hi and lo
// from the two rows at their end. Each spells out its formula's grouping exactly: a product with
// a reciprocal differs from a quotient in the last bit.

// (hi - lo) * f: uniform spacing and the factor vectors of coordinates.
struct Times {
  double f;
};
inline double value(const Times &w, double hi, double, double lo) { return (hi - lo) * w.f; }

// (hi - lo) / d: coordinates of a single vector.
struct Over {
  double d;
};
inline double value(const Over &w, double hi, double, double lo) { return (hi - lo) / w.d; }

// (h1 * (r2 * hi) - lo * (r1 * h2)) / H + (r1 - r2) * mid: the second-order method on a single
// vector, with r1 = 1/h1 and r2 = 1/h2.
struct Parabola {
  double h1, r2, r1h2, H, r1r2;
};
inline double value(const Parabola &w, double hi, double mid, double lo) {
  return (w.h1 * (w.r2 * hi) - lo * w.r1h2) / w.H + w.r1r2 * mid;
}

// (a * hi + b * mid) - c * lo: the second-order method with factor vectors.
struct Weights {
  double a, b, c;
};
inline double value(const Weights &w, double hi, double mid, double lo) {
  return (w.a * hi + w.b * mid) - w.c * lo;
}

// Uniform spacing h: f1 = 1/h at the ends, f2 = 1/(h + h) inside.
struct Uniform {
  double f1, f2;
};
inline Times first_row(const Uniform &u) { return {u.f1}; }
inline Times last_row(const Uniform &u) { return {u.f1}; }
inline Times inner_row(const Uniform &u, size_t) { return {u.f2}; }

// Coordinates s of a single vector: quotients formed directly.
struct CoordsSingle {
  const double *s;
  size_t n;
};
inline Over first_row(const CoordsSingle &c) { return {c.s[1] - c.s[0]}; }
inline Over last_row(const CoordsSingle &c) { return {c.s[c.n - 1] - c.s[c.n - 2]}; }
inline Over inner_row(const CoordsSingle &c, size_t i) { return {c.s[i + 1] - c.s[i - 1]}; }

// Coordinates with several vectors: F[i] the reciprocal of the distance that the difference at
// i spans.
struct CoordsFactor {
  const double *F;
  size_t n;
};
inline Times first_row(const CoordsFactor &c) { return {c.F[0]}; }
inline Times last_row(const CoordsFactor &c) { return {c.F[c.n - 1]}; }
inline Times inner_row(const CoordsFactor &c, size_t i) { return {c.F[i]}; }

// Second-order method, single vector: the ends as for coordinates; inside, with
// h1 = s[i] - s[i-1], h2 = s[i+1] - s[i] and H = s[i+1] - s[i-1], the derivative of the parabola
// through the three points.
struct SecondSingle {
  const double *s;
  size_t n;
};
inline Over first_row(const SecondSingle &c) { return {c.s[1] - c.s[0]}; }
inline Over last_row(const SecondSingle &c) { return {c.s[c.n - 1] - c.s[c.n - 2]}; }
inline Parabola inner_row(const SecondSingle &c, size_t i) {
  const double h1 = c.s[i] - c.s[i - 1];
  const double h2 = c.s[i + 1] - c.s[i];
  const double H = c.s[i + 1] - c.s[i - 1];
  const double r1 = 1.0 / h1;
  const double r2 = 1.0 / h2;
  return {h1, r2, r1 * h2, H, r1 - r2};
}

// Second-order method, several vectors: the weights of the three points per row in a, b and c;
// a also holds the end factors.
struct SecondFactor {
  const double *a, *b, *c;
  size_t n;
};
inline Times first_row(const SecondFactor &c) { return {c.a[0]}; }
inline Times last_row(const SecondFactor &c) { return {c.a[c.n - 1]}; }
inline Weights inner_row(const SecondFactor &c, size_t i) { return {c.a[i], c.b[i], c.c[i]}; }

// out[e] = value(w, hi[e], mid[e], lo[e]) for e < len: a run of one row.
template <class W>
void row_run(const W &w, double *out, const double *hi, const double *mid, const double *lo,
             size_t len) {
  for (size_t e = 0; e < len; ++e) out[e] = value(w, hi[e], mid[e], lo[e]);
}

// Elements [begin, end) of the result, in memory order, for vectors of n points (stride 1).
template <class Formula>
void vectors(Formula F, const double *x, double *y, size_t n, size_t begin, size_t end) {
  size_t v = begin / n;
  for (size_t at = begin; at < end; ++v) {
    const double *xv = x + v * n;
    double *yv = y + v * n;
    const size_t i0 = at - v * n;
    const size_t i1 = end - v * n < n ? end - v * n : n;
    if (i0 == 0) yv[0] = value(first_row(F), xv[1], xv[0], xv[0]);
    const size_t a = i0 > 1 ? i0 : 1;
    const size_t b = i1 < n - 1 ? i1 : n - 1;
    for (size_t i = a; i < b; ++i) yv[i] = value(inner_row(F, i), xv[i + 1], xv[i], xv[i - 1]);
    if (i1 == n) yv[n - 1] = value(last_row(F), xv[n - 1], xv[n - 1], xv[n - 2]);
    at = v * n + i1;
  }
}

// Elements [begin, end) of the result, in memory order, for blocks of n rows of stride elements:
// each row's part of the range is one pass over consecutive elements.
template <class Formula>
void rows(Formula F, const double *x, double *y, size_t n, size_t stride, size_t begin,
          size_t end) {
  for (size_t at = begin; at < end;) {
    const size_t r = at / stride % n;
    const size_t row_start = at - at % stride;
    const size_t stop = row_start + stride < end ? row_start + stride : end;
    const size_t len = stop - at;
    const double *xr = x + at;
    double *out = y + at;
    if (r == 0) row_run(first_row(F), out, xr + stride, xr, xr, len);
    else if (r == n - 1) row_run(last_row(F), out, xr, xr, xr - stride, len);
    else row_run(inner_row(F, r), out, xr + stride, xr, xr - stride, len);
    at = stop;
  }
}

// Elements [begin, end) of the result, vector by vector (stride 1) or row by row. Kept out of
// line, so that one copy of the machine code computes every part of every call: an element's
// instructions then depend only on the part it lies in, never on how many threads share the
// parts (vector and scalar loops may pick different NaN payloads where two NaNs meet).
template <class Formula>
VARNOK_OUT_OF_LINE void part(Formula F, const double *x, double *y, size_t n,
                                       size_t stride, size_t begin, size_t end) {
  if (stride == 1) vectors(F, x, y, n, begin, end);
  else rows(F, x, y, n, stride, begin, end);
}

// The whole result.
template <class Formula>
void run(const Formula &F, const double *x, double *y, size_t N, size_t n, size_t stride) {
  varnok::parallel_parts(varnok::line_parts(N, stride == 1 ? n : stride, kPart), kMinElements,
        [&](size_t begin, size_t end) { part(F, x, y, n, stride, begin, end); });
}

// F[i] for the interior points i = begin + 1 .. end (out of line, as part).
VARNOK_OUT_OF_LINE void factor_part(const double *s, double *F, size_t begin,
                                              size_t end) {
  for (size_t i = begin + 1; i < end + 1; ++i) F[i] = 1.0 / (s[i + 1] - s[i - 1]);
}

// a[i], b[i] and c[i] for the interior points i = begin + 1 .. end (out of line, as part).
VARNOK_OUT_OF_LINE void weights_part(const double *s, double *a, double *b, double *c,
                                               size_t begin, size_t end) {
  for (size_t i = begin + 1; i < end + 1; ++i) {
    const double h1 = s[i] - s[i - 1];
    const double h2 = s[i + 1] - s[i];
    const double H = s[i + 1] - s[i - 1];
    a[i] = h1 / (H * h2);
    b[i] = 1.0 / h1 - 1.0 / h2;
    c[i] = h2 / (h1 * H);
  }
}

// Coordinates s, several vectors: the factor vector F of n reciprocals, then the result.
void coords_factor(const double *x, double *y, size_t N, size_t n, size_t stride,
                   const double *s) {
  double *F = static_cast<double *>(mxMalloc(n * sizeof(double)));
  if (F == NULL) mexErrMsgIdAndTxt("Varnok:Slopewise:NoMemory", "%s", kNoFactor);
  F[0] = 1.0 / (s[1] - s[0]);
  if (n > 2)
    varnok::parallel_parts(varnok::line_parts(n - 2, n - 2, kPart), kMinFactors,
          [&](size_t begin, size_t end) { factor_part(s, F, begin, end); });
  F[n - 1] = 1.0 / (s[n - 1] - s[n - 2]);
  run(CoordsFactor{F, n}, x, y, N, n, stride);
  mxFree(F);
}

// Second-order method, several vectors: the three factor vectors, then the result.
void second_factor(const double *x, double *y, size_t N, size_t n, size_t stride,
                   const double *s) {
  double *a = static_cast<double *>(mxMalloc(n * sizeof(double)));
  double *b = static_cast<double *>(mxMalloc(n * sizeof(double)));
  double *c = static_cast<double *>(mxMalloc(n * sizeof(double)));
  if (a == NULL || b == NULL || c == NULL)
    mexErrMsgIdAndTxt("Varnok:Slopewise:NoMemory", "%s", kNoFactors);
  a[0] = 1.0 / (s[1] - s[0]);
  a[n - 1] = 1.0 / (s[n - 1] - s[n - 2]);
  if (n > 2)
    varnok::parallel_parts(varnok::line_parts(n - 2, n - 2, kPart), kMinFactors,
          [&](size_t begin, size_t end) { weights_part(s, a, b, c, begin, end); });
  run(SecondFactor{a, b, c, n}, x, y, N, n, stride);
  mxFree(c);
  mxFree(b);
  mxFree(a);
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 1 || nrhs > 4)
    mexErrMsgIdAndTxt("Varnok:Slopewise:BadNInput", "*** Slopewise[mex]: 1 or 4 inputs required.");
  if (nlhs > 1)
    mexErrMsgIdAndTxt("Varnok:Slopewise:BadNOutput", "*** Slopewise[mex]: 1 output allowed.");

  const mxArray *X = prhs[0];
  if (!mxIsDouble(X) || mxIsComplex(X) || mxIsSparse(X))
    mexErrMsgIdAndTxt("Varnok:Slopewise:BadTypeInput1",
                      "*** Slopewise[mex]: Input must be a full real double array.");
  const mwSize N = mxGetNumberOfElements(X);
  if (N == 0) {
    plhs[0] = mxCreateSharedDataCopy(X);
    return;
  }
  const mwSize D = mxGetNumberOfDimensions(X);
  const mwSize *d = mxGetDimensions(X);

  // Spacing: empty means 1, one element a uniform spacing, more the coordinates. A sparse array
  // holds no dense values to read, so it is refused like any other non-double.
  double h = 1.0;
  const double *s = NULL;
  mwSize ns = 0;
  if (nrhs >= 2) {
    const mxArray *S = prhs[1];
    if (!mxIsDouble(S) || mxIsSparse(S))
      mexErrMsgIdAndTxt("Varnok:Slopewise:BadTypeInput2",
                        "*** Slopewise[mex]: 2nd input [Spacing] must be a DOUBLE.");
    ns = mxGetNumberOfElements(S);
    if (ns == 1) h = mxGetPr(S)[0];
    else if (ns > 1) s = mxGetPr(S);
  }

  // Working dimension, 0-based: the first of length other than 1 unless given.
  mwSize k = 0;
  bool beyond = false;
  bool given = false;
  if (nrhs >= 3) {
    const mxArray *Dim = prhs[2];
    if (!mxIsNumeric(Dim))
      mexErrMsgIdAndTxt("Varnok:Slopewise:BadTypeInput3",
                        "*** Slopewise[mex]: 3rd input must be scalar index.");
    const mwSize count = mxGetNumberOfElements(Dim);
    if (count > 1)
      mexErrMsgIdAndTxt("Varnok:Slopewise:BadSizeInput3",
                        "*** Slopewise[mex]: 3rd input [Dim] must be scalar index.");
    if (count == 1) {
      const double v = mxGetScalar(Dim);
      if (!(v >= 1.0 && floor(v) == v))
        mexErrMsgIdAndTxt("Varnok:Slopewise:BadValueInput3",
                          "*** Slopewise[mex]: Dimension must be a positive integer scalar.");
      // Compared as a double first: +Inf and other values past the last dimension never reach
      // an integer conversion.
      if (v <= static_cast<double>(D)) k = static_cast<mwSize>(v) - 1;
      else beyond = true;
      given = true;
    }
  }
  if (!given) {
    while (k < D && d[k] == 1) ++k;
    if (k == D) k = 0;
  }
  mwSize n = 1;
  mwSize stride = N;
  if (!beyond) {
    n = d[k];
    stride = 1;
    for (mwSize i = 0; i < k; ++i) stride *= d[i];
  }

  if (s != NULL && ns != n)
    mexErrMsgIdAndTxt("Varnok:Slopewise:BadSizeInput2",
                      "*** Slopewise[mex]: 2nd input [Spacing] does not match the dimensions.");

  bool second_order = false;
  if (nrhs >= 4) {
    const mxArray *Method = prhs[3];
    if (!mxIsChar(Method) || mxIsEmpty(Method))
      mexErrMsgIdAndTxt("Varnok:Slopewise:BadTypeInput4",
                        "*** Slopewise[mex]: 4th input must be a string.");
    second_order = mxGetChars(Method)[0] == 50;
  }

  mxArray *G = mxCreateNumericArray(D, d, mxDOUBLE_CLASS, mxREAL);
  plhs[0] = G;
  if (n == 1) return;

  const double *x = mxGetPr(X);
  double *y = mxGetPr(G);
  if (s == NULL) run(Uniform{1.0 / h, 1.0 / (h + h)}, x, y, N, n, stride);
  else if (N == n && second_order) run(SecondSingle{s, n}, x, y, N, n, stride);
  else if (N == n) run(CoordsSingle{s, n}, x, y, N, n, stride);
  else if (second_order) second_factor(x, y, N, n, stride, s);
  else coords_factor(x, y, N, n, stride, s);
}

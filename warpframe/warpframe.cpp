// Warpframe: linear interpolation of the columns of a real double array at new frames.
//
//   Y = Warpframe(X, a, b, n)   n frames equally spaced from row a to row b
//   Y = Warpframe(X, T)         the frames are the elements of T
//
// A frame is a fractional row position t along the first dimension, counted from 1; with k its
// integer part and f its fraction it takes (1 - f)*x(k) + f*x(k+1), the two products formed first
// and then added, and x(M) itself when it lies on the last row M. A two-dimensional X with one
// row and several columns is one column of that many rows.
//
// The series form costs no division or floor per frame: it walks the rows with an integer step
// and an accumulated fraction, and copies values when start and step are whole numbers. The
// vector form finds each frame's row and fraction once and reuses them for every column.
//
// A large call is cut into parts that depend on its shape alone (runs of frames within a column,
// or whole short columns) and the parts are shared by threads. Each part is computed by one out-of-line copy of its loop,
// so an element's instructions never depend on the number of threads (vector and scalar code may
// pick different NaN payloads where two NaNs meet), and the result is the same for any number.
// The series walk is sequential within a column: for few columns its state at the start of each
// segment of a column is found first by stepping through the frames without interpolating, which
// costs about a nanosecond a frame.
#include "varnok_host.h"
#include "varnok_threads.h"

#include <atomic>
#include <math.h>
#include <stddef.h>
#include <stdint.h>

namespace {

// Frames in a part of the result (see varnok::line_parts).
const size_t kPart = 4096;
// Frames per thread at least: below twice this a call stays on the calling thread. A thread
// costs tens of microseconds to start, a frame about a nanosecond.
const size_t kMinFrames = size_t(1) << 18;
// Frames of one column between two states of the walk found beforehand, at least; and the most
// such states.
const size_t kSegment = size_t(1) << 16;
const size_t kMaxSegments = 256;

void fail_frames(const char *message) {
  mexErrMsgIdAndTxt("Varnok:Warpframe:BadFrames", "Warpframe[mex]: %s", message);
}

void fail_range() {
  mexErrMsgIdAndTxt("Varnok:Warpframe:OutOfRange",
                    "Warpframe[mex]: Interpolation frames out of range.");
}

// Y with one row per frame: 1-by-n for a row taken as a column, n-by-P for any other matrix, and
// X's dimensions with the first replaced by n for more dimensions.
mxArray *create_result(const mxArray *X, mwSize n, mwSize P, bool row) {
  if (row) return mxCreateDoubleMatrix(1, n, mxREAL);
  const mwSize D = mxGetNumberOfDimensions(X);
  if (D == 2) return mxCreateDoubleMatrix(n, P, mxREAL);
  mwSize *dims = static_cast<mwSize *>(mxMalloc(D * sizeof(mwSize)));
  if (dims == NULL)
    mexErrMsgIdAndTxt("Varnok:Warpframe:noMemory",
                      "Warpframe[mex]: Cannot get memory for dimensions of output.");
  const mwSize *d = mxGetDimensions(X);
  for (mwSize i = 0; i < D; ++i) dims[i] = d[i];
  dims[0] = n;
  mxArray *Y = mxCreateNumericArray(D, dims, mxDOUBLE_CLASS, mxREAL);
  mxFree(dims);
  return Y;
}

// The state of the series walk at a frame: its row k and fraction f.
struct Walk {
  mwSize k;
  double f;
};

// From one frame to the next: the integer step w, then the fractional step s, carried into the
// row when the fraction reaches 1.
inline void step(Walk &at, mwSize w, double s) {
  at.k += w;
  at.f += s;
  if (at.f >= 1.0) {
    ++at.k;
    at.f -= 1.0;
  }
}

// Frames j0 .. j1 - 1 of the column x into y, from the walk's state at frame j0. The fraction is
// accumulated, not recomputed from a + j*q, so the rounding of the sum decides between which rows
// a frame falls. It can carry a frame meant for b = M onto row M with a tiny fraction; such a
// frame takes x(M), never a row past it.
VARNOK_OUT_OF_LINE void walk_part(const double *x, double *y, mwSize M, Walk at,
                                            mwSize w, double s, size_t j0, size_t j1) {
  for (size_t j = j0; j < j1; ++j) {
    y[j] = at.k >= M ? x[M - 1] : (1.0 - at.f) * x[at.k - 1] + x[at.k] * at.f;
    step(at, w, s);
  }
}

// Elements [begin, end) of the copied series, in memory order: frame j of column c takes
// x(k0 + j*w) of that column.
VARNOK_OUT_OF_LINE void copy_part(const double *x, double *y, mwSize M, size_t nf,
                                            mwSize k0, mwSize w, size_t begin, size_t end) {
  for (size_t at = begin; at < end;) {
    const size_t c = at / nf, j0 = at % nf;
    const size_t j1 = end - at < nf - j0 ? j0 + (end - at) : nf;
    const double *xc = x + c * M;
    double *yc = y + c * nf;
    for (size_t j = j0; j < j1; ++j) yc[j] = xc[k0 - 1 + j * w];
    at += j1 - j0;
  }
}

// The series a:(b - a)/(n - 1):b on every column, nf frames each; 1 <= a <= b <= M holds.
void series(const double *x, double *y, mwSize M, mwSize P, double a, double b, mwSize nf) {
  // Integer step w and fractional step s; a single frame never steps.
  mwSize w = 1;
  double s = 0.0;
  if (nf >= 2) {
    double whole;
    s = modf((b - a) / static_cast<double>(nf - 1), &whole);
    w = static_cast<mwSize>(whole);
  }
  const mwSize k0 = static_cast<mwSize>(a);
  const double f0 = fmod(a, 1.0);

  if (s == 0.0 && f0 == 0.0) {
    // Whole start and step: values are copied. The last row reached, a + (nf - 1)*w, is at most
    // b: the quotient could round up to a whole step only for spans beyond 2^53 rows.
    varnok::parallel_parts(varnok::line_parts(static_cast<size_t>(P) * nf, nf, kPart), kMinFrames,
          [&](size_t begin, size_t end) { copy_part(x, y, M, nf, k0, w, begin, end); });
    return;
  }
  // Each column walks from row k0 and fraction f0, so every column passes through the same
  // states. With fewer columns than a third of the threads each column is cut into segments, and
  // the state at the start of each segment is found first by walking without interpolating:
  // that costs about two thirds of a frame's work, which only that many threads win back.
  size_t segments = 1, length = nf;
  if (P > 0 && nf >= 2 * kSegment && static_cast<size_t>(P) * 3 <= varnok::thread_limit()) {
    length = nf / kMaxSegments + 1 > kSegment ? nf / kMaxSegments + 1 : kSegment;
    segments = (nf + length - 1) / length;
  }
  Walk starts[kMaxSegments];
  Walk at = {k0, f0};
  starts[0] = at;
  for (size_t r = 1; r < segments; ++r) {
    for (size_t j = 0; j < length; ++j) step(at, w, s);
    starts[r] = at;
  }
  const size_t units = static_cast<size_t>(P) * segments;
  varnok::parallel_for(units, (kMinFrames + length - 1) / length, [&](size_t first, size_t last) {
    for (size_t u = first; u < last; ++u) {
      const size_t c = u / segments, r = u % segments;
      const size_t j0 = r * length, j1 = nf - j0 < length ? nf : j0 + length;
      walk_part(x + c * M, y + c * nf, M, starts[r], w, s, j0, j1);
    }
  });
}

void series_form(mxArray *plhs[], const mxArray *prhs[], const mxArray *X, mwSize M, mwSize P,
                 bool row) {
  for (int i = 1; i <= 3; ++i)
    if (mxGetNumberOfElements(prhs[i]) != 1 || !mxIsNumeric(prhs[i]))
      fail_frames("3 numeric scalars required to specify frames.");
  const double a = mxGetScalar(prhs[1]);
  const double b = mxGetScalar(prhs[2]);
  const double n = mxGetScalar(prhs[3]);
  if (floor(n) != n) fail_frames("The number of frames must be integer.");
  if (n < 1.0 || a > b) {
    plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
    return;
  }
  // A count of +Inf or past the 32-bit range has no frame count to convert to.
  if (n > 2147483647.0) fail_frames("The number of frames is too large.");
  const mwSize nf = static_cast<mwSize>(n);

  mxArray *Y = create_result(X, nf, P, row);
  plhs[0] = Y;
  if (!(a >= 1.0 && b <= static_cast<double>(M))) fail_range();
  series(mxGetPr(X), mxGetPr(Y), M, P, a, b, nf);
}

// Row k = floor(t) of a frame t inside [1, M]: for positive t the conversion, which truncates,
// gives floor(t) exactly and needs no call.
inline mwSize row_of(double t) { return static_cast<mwSize>(t); }

// Frame of the column x at row k with fraction f = t - k.
inline double frame_value(const double *x, mwSize M, mwSize k, double f) {
  return k == M ? x[M - 1] : (1.0 - f) * x[k - 1] + f * x[k];
}

// Whether frames [begin, end) all lie in rows 1 to M (a NaN does not).
template <class F> bool in_range(const F *t, double M, size_t begin, size_t end) {
  for (size_t j = begin; j < end; ++j) {
    const double tj = static_cast<double>(t[j]);
    if (!(tj >= 1.0 && tj <= M)) return false;
  }
  return true;
}

// Frames [begin, end) of a single column x into y.
template <class F>
VARNOK_OUT_OF_LINE void direct_part(const F *t, const double *x, double *y, mwSize M,
                                              size_t begin, size_t end) {
  for (size_t j = begin; j < end; ++j) {
    const double tj = static_cast<double>(t[j]);
    const mwSize k = row_of(tj);
    y[j] = frame_value(x, M, k, tj - static_cast<double>(k));
  }
}

// Rows and fractions of frames [begin, end) into the lists, and those frames of the first column.
template <class F>
VARNOK_OUT_OF_LINE void lists_part(const F *t, const double *x, double *y, mwSize M,
                                             mwIndex *index, double *fraction, size_t begin,
                                             size_t end) {
  for (size_t j = begin; j < end; ++j) {
    const double tj = static_cast<double>(t[j]);
    index[j] = row_of(tj);
    fraction[j] = tj - static_cast<double>(index[j]);
    y[j] = frame_value(x, M, index[j], fraction[j]);
  }
}

// Elements [begin, end) of the columns after the first (x and y point at the second column), in
// memory order, from the lists of n frames.
VARNOK_OUT_OF_LINE void columns_part(const double *x, double *y, mwSize M, size_t n,
                                               const mwIndex *index, const double *fraction,
                                               size_t begin, size_t end) {
  for (size_t at = begin; at < end;) {
    const size_t c = at / n, j0 = at % n;
    const size_t j1 = end - at < n - j0 ? j0 + (end - at) : n;
    const double *xc = x + c * M;
    double *yc = y + c * n;
    for (size_t j = j0; j < j1; ++j) yc[j] = frame_value(xc, M, index[j], fraction[j]);
    at += j1 - j0;
  }
}

// The vector form for frames of element type F (converted to double as they are read).
template <class F>
void frames(const mxArray *X, const mxArray *T, mxArray *Y, mwSize M, mwSize P) {
  const F *t = static_cast<const F *>(mxGetData(T));
  const size_t n = mxGetNumberOfElements(T);
  const varnok::LineParts frame_parts = varnok::line_parts(n, n, kPart);
  // Every thread stops at the first frame out of range that any of them finds; the error is
  // raised here, after all have ended.
  std::atomic<bool> outside(false);
  varnok::parallel_parts(frame_parts, kMinFrames, [&](size_t begin, size_t end) {
    if (!outside.load(std::memory_order_relaxed) &&
        !in_range(t, static_cast<double>(M), begin, end))
      outside.store(true, std::memory_order_relaxed);
  });
  if (outside.load()) fail_range();
  if (P == 0) return;

  const double *x = mxGetPr(X);
  double *y = mxGetPr(Y);
  if (P == 1) {
    varnok::parallel_parts(frame_parts, kMinFrames, [&](size_t begin, size_t end) { direct_part(t, x, y, M, begin, end); });
    return;
  }

  mwIndex *index = static_cast<mwIndex *>(mxMalloc(n * sizeof(mwIndex)));
  if (index == NULL)
    mexErrMsgIdAndTxt("Varnok:Warpframe:NoMemory",
                      "Warpframe[mex]: Cannot get memory for index list.");
  double *fraction = static_cast<double *>(mxMalloc(n * sizeof(double)));
  if (fraction == NULL)
    mexErrMsgIdAndTxt("Varnok:Warpframe:NoMemory",
                      "Warpframe[mex]: Cannot get memory for fractions list.");
  varnok::parallel_parts(frame_parts, kMinFrames,
        [&](size_t begin, size_t end) { lists_part(t, x, y, M, index, fraction, begin, end); });
  varnok::parallel_parts(varnok::line_parts(static_cast<size_t>(P - 1) * n, n, kPart), kMinFrames, [&](size_t begin, size_t end) {
    columns_part(x + M, y + n, M, n, index, fraction, begin, end);
  });
  mxFree(fraction);
  mxFree(index);
}

void vector_form(mxArray *plhs[], const mxArray *prhs[], const mxArray *X, mwSize M, mwSize P,
                 bool row) {
  const mxArray *T = prhs[1];
  // Frames of any numeric class are read in their own type; other classes and sparse arrays
  // hold no dense numbers to read.
  void (*run)(const mxArray *, const mxArray *, mxArray *, mwSize, mwSize) = NULL;
  if (!mxIsSparse(T)) {
    switch (mxGetClassID(T)) {
    case mxDOUBLE_CLASS: run = frames<double>; break;
    case mxSINGLE_CLASS: run = frames<float>; break;
    case mxINT8_CLASS: run = frames<int8_t>; break;
    case mxUINT8_CLASS: run = frames<uint8_t>; break;
    case mxINT16_CLASS: run = frames<int16_t>; break;
    case mxUINT16_CLASS: run = frames<uint16_t>; break;
    case mxINT32_CLASS: run = frames<int32_t>; break;
    case mxUINT32_CLASS: run = frames<uint32_t>; break;
    case mxINT64_CLASS: run = frames<int64_t>; break;
    case mxUINT64_CLASS: run = frames<uint64_t>; break;
    default: break;
    }
  }
  if (run == NULL) fail_frames("Frames must be a full numeric array.");

  const mwSize n = mxGetNumberOfElements(T);
  if (n == 0) {
    plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
    return;
  }
  mxArray *Y = create_result(X, n, P, row);
  plhs[0] = Y;
  run(X, T, Y, M, P);
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nlhs > 1)
    mexErrMsgIdAndTxt("Varnok:Warpframe:BadNOutput", "Warpframe[mex]: 1 output allowed.");
  if (nrhs == 0)
    mexErrMsgIdAndTxt("Varnok:Warpframe:BadNInput", "Warpframe[mex]: 2 or 4 inputs required.");
  const mxArray *X = prhs[0];
  // A sparse X holds no dense columns to interpolate.
  if (!mxIsDouble(X) || mxIsComplex(X) || mxIsSparse(X))
    mexErrMsgIdAndTxt("Varnok:Warpframe:BadInputClass",
                      "Warpframe[mex]: Input array must be a real matrix.");

  // M rows in P columns; a matrix of one row and several columns is a single column.
  mwSize M = mxGetM(X);
  mwSize P = mxGetN(X);
  const bool row = mxGetNumberOfDimensions(X) == 2 && M == 1 && P > 1;
  if (row) {
    M = P;
    P = 1;
  }

  if (nrhs == 4) series_form(plhs, prhs, X, M, P, row);
  else if (nrhs == 2) vector_form(plhs, prhs, X, M, P, row);
  else mexErrMsgIdAndTxt("Varnok:Warpframe:BadNInput", "Warpframe[mex]: 2 or 4 inputs required.");
}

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
#include "varnok_host.h"

#include <math.h>

namespace {

const char *const kNoFactor = "*** Slopewise[mex]: No memory for Factor vector.";
const char *const kNoFactors = "*** Slopewise[mex]: No memory for Factor vectors.";

// out[e] = (hi[e] - lo[e]) * f: one row of a first difference times its factor.
void diff_row(double *out, const double *hi, const double *lo, mwSize len, double f) {
  for (mwSize e = 0; e < len; ++e) out[e] = (hi[e] - lo[e]) * f;
}

// Uniform spacing h: f1 = 1/h at the ends, f2 = 1/(h + h) inside.
void uniform(const double *x, double *y, mwSize n, mwSize stride, mwSize blocks, double h) {
  const double f1 = 1.0 / h;
  const double f2 = 1.0 / (h + h);
  if (stride == 1) {
    for (mwSize b = 0; b < blocks; ++b, x += n, y += n) {
      y[0] = (x[1] - x[0]) * f1;
      for (mwSize i = 1; i + 1 < n; ++i) y[i] = (x[i + 1] - x[i - 1]) * f2;
      y[n - 1] = (x[n - 1] - x[n - 2]) * f1;
    }
    return;
  }
  const mwSize block = stride * n;
  for (mwSize b = 0; b < blocks; ++b, x += block, y += block) {
    diff_row(y, x + stride, x, stride, f1);
    for (mwSize r = 1; r + 1 < n; ++r)
      diff_row(y + r * stride, x + (r + 1) * stride, x + (r - 1) * stride, stride, f2);
    diff_row(y + (n - 1) * stride, x + (n - 1) * stride, x + (n - 2) * stride, stride, f1);
  }
}

// Coordinates s, one vector (N = n): quotients formed directly.
void coords_single(const double *x, double *y, mwSize n, const double *s) {
  y[0] = (x[1] - x[0]) / (s[1] - s[0]);
  for (mwSize i = 1; i + 1 < n; ++i) y[i] = (x[i + 1] - x[i - 1]) / (s[i + 1] - s[i - 1]);
  y[n - 1] = (x[n - 1] - x[n - 2]) / (s[n - 1] - s[n - 2]);
}

// Coordinates s, several vectors: one factor per point, F[i] the reciprocal of the distance that
// the difference at i spans.
void coords_factor(const double *x, double *y, mwSize n, mwSize stride, mwSize blocks,
                   const double *s) {
  double *F = static_cast<double *>(mxMalloc(n * sizeof(double)));
  if (F == NULL) mexErrMsgIdAndTxt("Varnok:Slopewise:NoMemory", "%s", kNoFactor);
  F[0] = 1.0 / (s[1] - s[0]);
  for (mwSize i = 1; i + 1 < n; ++i) F[i] = 1.0 / (s[i + 1] - s[i - 1]);
  F[n - 1] = 1.0 / (s[n - 1] - s[n - 2]);

  if (stride == 1) {
    for (mwSize b = 0; b < blocks; ++b, x += n, y += n) {
      y[0] = (x[1] - x[0]) * F[0];
      for (mwSize i = 1; i + 1 < n; ++i) y[i] = (x[i + 1] - x[i - 1]) * F[i];
      y[n - 1] = (x[n - 1] - x[n - 2]) * F[n - 1];
    }
  } else {
    const mwSize block = stride * n;
    for (mwSize b = 0; b < blocks; ++b, x += block, y += block) {
      diff_row(y, x + stride, x, stride, F[0]);
      for (mwSize r = 1; r + 1 < n; ++r)
        diff_row(y + r * stride, x + (r + 1) * stride, x + (r - 1) * stride, stride, F[r]);
      diff_row(y + (n - 1) * stride, x + (n - 1) * stride, x + (n - 2) * stride, stride,
               F[n - 1]);
    }
  }
  mxFree(F);
}

// Second-order method, one vector: the ends as for coordinates; inside, with h1 = s[i] - s[i-1],
// h2 = s[i+1] - s[i] and H = s[i+1] - s[i-1], the derivative of the parabola through the three
// points.
void second_single(const double *x, double *y, mwSize n, const double *s) {
  y[0] = (x[1] - x[0]) / (s[1] - s[0]);
  for (mwSize i = 1; i + 1 < n; ++i) {
    const double h1 = s[i] - s[i - 1];
    const double h2 = s[i + 1] - s[i];
    const double H = s[i + 1] - s[i - 1];
    const double r1 = 1.0 / h1;
    const double r2 = 1.0 / h2;
    y[i] = (h1 * (r2 * x[i + 1]) - x[i - 1] * (r1 * h2)) / H + (r1 - r2) * x[i];
  }
  y[n - 1] = (x[n - 1] - x[n - 2]) / (s[n - 1] - s[n - 2]);
}

// out[e] = (a * hi[e] + b * mid[e]) - c * lo[e]: one interior row of the second-order method.
void parabola_row(double *out, const double *hi, const double *mid, const double *lo, mwSize len,
                  double a, double b, double c) {
  for (mwSize e = 0; e < len; ++e) out[e] = (a * hi[e] + b * mid[e]) - c * lo[e];
}

// Second-order method, several vectors: the weights of the three points per row in a, b and c;
// a also holds the end factors.
void second_factor(const double *x, double *y, mwSize n, mwSize stride, mwSize blocks,
                   const double *s) {
  double *a = static_cast<double *>(mxMalloc(n * sizeof(double)));
  double *b = static_cast<double *>(mxMalloc(n * sizeof(double)));
  double *c = static_cast<double *>(mxMalloc(n * sizeof(double)));
  if (a == NULL || b == NULL || c == NULL)
    mexErrMsgIdAndTxt("Varnok:Slopewise:NoMemory", "%s", kNoFactors);
  a[0] = 1.0 / (s[1] - s[0]);
  a[n - 1] = 1.0 / (s[n - 1] - s[n - 2]);
  for (mwSize i = 1; i + 1 < n; ++i) {
    const double h1 = s[i] - s[i - 1];
    const double h2 = s[i + 1] - s[i];
    const double H = s[i + 1] - s[i - 1];
    a[i] = h1 / (H * h2);
    b[i] = 1.0 / h1 - 1.0 / h2;
    c[i] = h2 / (h1 * H);
  }

  if (stride == 1) {
    for (mwSize v = 0; v < blocks; ++v, x += n, y += n) {
      y[0] = (x[1] - x[0]) * a[0];
      for (mwSize i = 1; i + 1 < n; ++i) y[i] = (a[i] * x[i + 1] + b[i] * x[i]) - c[i] * x[i - 1];
      y[n - 1] = (x[n - 1] - x[n - 2]) * a[n - 1];
    }
  } else {
    const mwSize block = stride * n;
    for (mwSize v = 0; v < blocks; ++v, x += block, y += block) {
      diff_row(y, x + stride, x, stride, a[0]);
      for (mwSize r = 1; r + 1 < n; ++r)
        parabola_row(y + r * stride, x + (r + 1) * stride, x + r * stride, x + (r - 1) * stride,
                     stride, a[r], b[r], c[r]);
      diff_row(y + (n - 1) * stride, x + (n - 1) * stride, x + (n - 2) * stride, stride,
               a[n - 1]);
    }
  }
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
  const mwSize blocks = N / (stride * n);
  if (s == NULL) uniform(x, y, n, stride, blocks, h);
  else if (N == n && second_order) second_single(x, y, n, s);
  else if (N == n) coords_single(x, y, n, s);
  else if (second_order) second_factor(x, y, n, stride, blocks, s);
  else coords_factor(x, y, n, stride, blocks, s);
}

// Accumex: sum of a real double array along one dimension, with compensated rounding errors.
//
//   Y = Accumex(X)            sum along the first dimension whose length is not 1, by Knuth
//   Y = Accumex(X, Dim)       sum along dimension Dim ([] as if not given)
//   Y = Accumex(X, Dim, Method)
//   Accumex                   prints the banner
//
// The gateway checks the inputs in a fixed order, settles the dimension and the walk, creates Y
// and hands the arithmetic to the kernels. A sparse X is refused: its stored values are not a
// full array, and summing them as one would be wrong.
#include "varnok_host.h"

#include "accumex_sum.h"

#include <math.h>
#include <string.h>

// Cleared by the first fallback warning; set again only when the host reloads the module.
static bool warn_no_long_double = true;

static const char banner[] = "Accumex: Sum with compensated errors\n"
                             "Compiled: " __DATE__ " " __TIME__ "\n"
                             "Long double: not supported\n";

struct MethodName {
  const char *text;
  SumMethod method;
  bool fallback; // runs Knuth2 for the extended-precision TwoSum this build does not have
};

// Compared in this order; the first equal name decides.
static const MethodName method_names[] = {
    {"Knuth", Knuth, false},  {"Knuth2", Knuth2, false}, {"KnuthLong", Knuth2, true},
    {"Double", Double, false}, {"Long", Long, false},     {"Kahan", Kahan, false},
};

static int lower_ascii(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Equal ignoring letter case, over the whole text including the terminator.
static bool same_name(const char *a, const char *b) {
  for (;; ++a, ++b) {
    if (lower_ascii((unsigned char)*a) != lower_ascii((unsigned char)*b)) return false;
    if (!*a) return true;
  }
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs == 0) {
    mexPrintf("%s", banner);
    return;
  }
  if (nrhs > 3) {
    mexErrMsgIdAndTxt("Varnok:Accumex:BadNInput", "*** Accumex[mex]: 1 to 3 inputs required.");
  }
  if (nlhs > 1) {
    mexErrMsgIdAndTxt("Varnok:Accumex:BadNOutput", "*** Accumex[mex]: 1 output allowed.");
  }
  const mxArray *X = prhs[0];
  if (!mxIsDouble(X) || mxIsComplex(X)) {
    mexErrMsgIdAndTxt("Varnok:Accumex:BadDataType",
                      "*** Accumex[mex]: X must be a real double array.");
  }
  if (mxIsSparse(X)) {
    mexErrMsgIdAndTxt("Varnok:Accumex:BadDataType",
                      "*** Accumex[mex]: X must be a full array, use full(X) for a sparse one.");
  }

  const size_t N = mxGetNumberOfElements(X);
  const mwSize *d = mxGetDimensions(X);
  const size_t n = mxGetNumberOfDimensions(X);
  if (N == 0) {
    plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
    return;
  }

  // The summed dimension h (0-based) and the walk.
  size_t h = 0;
  bool contiguous = true;
  if (nrhs >= 2 && !mxIsEmpty(prhs[1])) {
    const mxArray *dim = prhs[1];
    if (mxGetNumberOfElements(dim) != 1 || !mxIsNumeric(dim)) {
      mexErrMsgIdAndTxt("Varnok:Accumex:BadDimType",
                        "*** Accumex[mex]: 2nd input [Dim] must be a numeric scalar or empty.");
    }
    const double v = mxGetScalar(dim);
    if (!(v >= 1.0 && v <= (double)n && v == floor(v))) {
      mexErrMsgIdAndTxt("Varnok:Accumex:BadDim", "*** Accumex[mex]: Dimension N out of range.");
    }
    h = (size_t)v - 1;
    contiguous = h == 0 || (n == 2 && h == 1 && d[0] == 1);
  } else {
    while (h < n && d[h] == 1) ++h;
    if (h == n) h = 0;
  }

  // Summing along a dimension of length 1 gives X itself.
  if (d[h] == 1) {
    plhs[0] = mxDuplicateArray(X);
    return;
  }

  mwSize *ydims = (mwSize *)mxMalloc(n * sizeof(mwSize));
  if (!ydims) {
    mexErrMsgIdAndTxt("Varnok:Accumex:OutOfMemory",
                      "*** Accumex[mex]: Cannot get memory for ndim.");
  }
  memcpy(ydims, d, n * sizeof(mwSize));
  ydims[h] = 1;
  plhs[0] = mxCreateNumericArray(n, ydims, mxDOUBLE_CLASS, mxREAL);
  mxFree(ydims);

  SumMethod method = Knuth;
  if (nrhs == 3) {
    if (!mxIsChar(prhs[2])) {
      mexErrMsgIdAndTxt("Varnok:Accumex:BadTypeInput3", "*** Accumex[mex]: 3rd input must be a string.");
    }
    // A longer text is cut to its first nine characters, so "KnuthLongest" reads as "KnuthLong".
    char text[10];
    mxGetString(prhs[2], text, sizeof text);
    const MethodName *found = NULL;
    for (size_t k = 0; k < sizeof method_names / sizeof method_names[0] && !found; ++k) {
      if (same_name(text, method_names[k].text)) found = &method_names[k];
    }
    if (!found) {
      mexErrMsgIdAndTxt("Varnok:Accumex:BadValueInput3",
                        "*** Accumex[mex]: 3rd input [Method] not recognized.");
    }
    method = found->method;
    if (found->fallback && warn_no_long_double) {
      mexWarnMsgIdAndTxt("Qolt:Accumex:NoLongDouble",
                         "Using Knuth2 instead of Knuth_Long: Accumex compiled without long double support!");
      warn_no_long_double = false;
    }
  }

  if (contiguous) {
    SumContiguous(method, mxGetPr(X), N, d[h], mxGetPr(plhs[0]));
  } else {
    SumStrided(method, mxGetPr(X), d, N, h, mxGetPr(plhs[0]));
  }
}

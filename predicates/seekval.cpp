// Seekval: do two arrays share a value?
//
//   T = Seekval(X, Y)
//
// X and Y are real, full arrays of one class: numeric, char or logical. T is true when some
// element of X equals some element of Y: integers and char by bit pattern, floats by comparison
// (+0 equals -0) with every NaN equal to every NaN, logicals by truth value. The array with more
// elements is scanned once, in storage order, for the values of the other, and the search stops
// at the first match.
//
// The NaN rule rests on NaN comparing unordered with itself, so the first call after loading
// checks that this holds on the running machine and stops with advice to rebuild if it does not.
#include "varnok_host.h"
#include "seekval.h"

namespace {

// Set when the module is loaded, cleared by the first self-test that passes.
int self_test_pending = 1;

bool is_nan_d(double v) { return v != v; }
bool is_nan_f(float v) { return v != v; }

// The host's NaN must test as NaN and its infinity must not, as doubles and as singles.
void self_test() {
  const double nan_d = mxGetNaN(), inf_d = mxGetInf();
  const float nan_f = static_cast<float>(nan_d), inf_f = static_cast<float>(inf_d);
  const int r1 = is_nan_d(nan_d), r2 = is_nan_d(inf_d), r3 = is_nan_f(nan_f), r4 = is_nan_f(inf_f);
  if (r1 && !r2 && r3 && !r4) {
    self_test_pending = 0;
    return;
  }
  mexPrintf("Debug info: isnan_d(nan)=%i isnan_d(inf)=%i isnan_f(nan)=%i isnan_f(inf)=%i\n", r1, r2, r3, r4);
  mexErrMsgIdAndTxt("Varnok:MachineDep:NaNFailed",
                    "%s: Test for NaNs failed. Try to recompile with flag:\n  -DFPCHECK_64 or \n"
                    "  -DFPCHECK_32  (and -D_BIG_ENDIAN on demand) or\n  -DFPCHECK_MATLAB\n",
                    "Varnok:Seekval:");
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (self_test_pending) self_test();
  if (nrhs != 2) mexErrMsgIdAndTxt("Varnok:Seekval:BadNInput", "*** Seekval[mex]: 2 inputs required.");
  if (nlhs > 1) mexErrMsgIdAndTxt("Varnok:Seekval:BadNOutput", "*** Seekval[mex]: 1 output allowed.");

  const mxArray *X = prhs[0], *Y = prhs[1];
  const mxClassID cls = mxGetClassID(X);
  if (mxGetClassID(Y) != cls)
    mexErrMsgIdAndTxt("Varnok:Seekval:NotMatchingClass", "*** Seekval[mex]: Both inputs must have the same class.");
  if (mxIsComplex(X) || mxIsSparse(X) || mxIsComplex(Y) || mxIsSparse(Y))
    mexErrMsgIdAndTxt("Varnok:Seekval:Complex", "*** Seekval[mex]: Complex and sparse arrays are not handled.");

  // Only the classes of the table have data to compare: a function handle or an object has no
  // data pointer at all, so the class is settled before any data is touched.
  switch (cls) {
  case mxLOGICAL_CLASS: case mxCHAR_CLASS: case mxDOUBLE_CLASS: case mxSINGLE_CLASS:
  case mxINT8_CLASS: case mxUINT8_CLASS: case mxINT16_CLASS: case mxUINT16_CLASS:
  case mxINT32_CLASS: case mxUINT32_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS:
    break;
  default:
    mexErrMsgIdAndTxt("Varnok:Seekval:BadClass", "*** Seekval[mex]: Inputs must be numeric, CHAR or LOGICAL.");
  }

  // L is the array with more elements, X when the counts are equal; S is walked outside. An empty
  // array may have no data pointer, and an empty S matches nothing.
  const size_t nx = mxGetNumberOfElements(X), ny = mxGetNumberOfElements(Y);
  const bool y_larger = ny > nx;
  const mxArray *L = y_larger ? Y : X, *S = y_larger ? X : Y;
  const size_t nl = y_larger ? ny : nx, ns = y_larger ? nx : ny;
  if (ns == 0) {
    plhs[0] = mxCreateLogicalScalar(false);
    return;
  }
  const void *l = mxGetData(L), *s = mxGetData(S);

  bool found = false;
  switch (cls) {
  case mxLOGICAL_CLASS:
    found = seekval_logical(static_cast<const unsigned char *>(s), ns, static_cast<const unsigned char *>(l), nl);
    break;
  case mxINT8_CLASS: case mxUINT8_CLASS: found = seekval_bits8(s, ns, l, nl); break;
  case mxINT16_CLASS: case mxUINT16_CLASS: found = seekval_bits16(s, ns, l, nl); break;
  case mxINT32_CLASS: case mxUINT32_CLASS: found = seekval_bits32(s, ns, l, nl); break;
  case mxINT64_CLASS: case mxUINT64_CLASS: found = seekval_bits64(s, ns, l, nl); break;
  case mxCHAR_CLASS:
    // Character codes are 16-bit in MATLAB, bytes where the host stores char as bytes.
    found = mxGetElementSize(X) == 1 ? seekval_bits8(s, ns, l, nl) : seekval_bits16(s, ns, l, nl);
    break;
  case mxDOUBLE_CLASS:
    found = seekval_double(static_cast<const double *>(s), ns, static_cast<const double *>(l), nl);
    break;
  default:
    found = seekval_single(static_cast<const float *>(s), ns, static_cast<const float *>(l), nl);
    break;
  }
  plhs[0] = mxCreateLogicalScalar(found);
}

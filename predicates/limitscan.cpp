// Limitscan: does any element of an array lie outside a range, and which is the first?
//
//   [Exceeds, Index] = Limitscan(X, Lo, Hi, Key1, Key2, ...)
//
// X is real or complex (real parts are read), numeric or char; Lo and Hi are one-element arrays of
// X's class. Elements and limits are compared in the class's own type, so 64-bit integers stay
// exact and single data stay single. The keys 'a' (absolute value), 'e' (a limit counts as
// outside) and 'f' (outside infinities are passed over) are matched on their first character,
// case-sensitive. The scan stops at the first element outside and allocates nothing. A long
// array is searched by several threads at once, each over its own range; the answer is the first
// element outside in storage order, as one thread finds it.
//
// Each class and key combination has its own loop, a template instantiated once per type and
// flags, chosen once per call, so no key is tested per element.
#include "varnok_host.h"
#include "first_hit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace {

// |x| in x's own type. Floats lose their sign bit. Signed integers are negated in their own
// width with two's-complement wrap-around, so the most negative value stays itself.
template <class T> inline T magnitude(T x) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(x);
  } else {
    using U = std::make_unsigned_t<T>;
    const U u = static_cast<U>(x);
    return x < 0 ? static_cast<T>(static_cast<U>(0u - u)) : x;
  }
}

// Whether x counts as outside [lo, hi]. Every comparison with a NaN is false, so a NaN element
// or a NaN limit never makes an element outside. With FIN, an infinite x does not count: only
// values that passed the range test reach that test, and they are not NaN, so |x| == Inf is the
// host's finiteness test for them.
template <class T, bool ABS, bool EXCL, bool FIN> inline bool outside(T x, T lo, T hi) {
  T v = x;
  if constexpr (ABS) v = magnitude(x);
  bool out;
  if constexpr (EXCL) out = (v <= lo) | (v >= hi);
  else out = (v < lo) | (v > hi);
  if constexpr (FIN) out = out & (std::fabs(x) != std::numeric_limits<T>::infinity());
  return out;
}

// Elements per block of the full scan: 256 bytes.
template <class T> constexpr size_t block_len = 256 / sizeof(T);

// Whether a block may hold an element outside; never false when one does.
//
// Narrow types: the outside test of every element ORed without a branch, which the compiler
// turns into vector compares. 8-byte types have no such vector form here, so the block's least
// and greatest value are tested against the limits instead (NaNs drop out of both, as they never
// count as outside); with FIN an infinite extreme makes the block a candidate that the
// element-wise search then passes over.
template <class T, bool ABS, bool EXCL, bool FIN> inline bool block_outside(const T *x, T lo, T hi) {
  constexpr size_t B = block_len<T>;
  if constexpr (sizeof(T) < 8) {
    using Acc = std::conditional_t<sizeof(T) == 4, uint32_t,
                                   std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>;
    Acc hit = 0;
    for (size_t i = 0; i < B; ++i) hit |= static_cast<Acc>(outside<T, ABS, EXCL, FIN>(x[i], lo, hi));
    return hit != 0;
  } else {
    T mn0, mx0;
    if constexpr (std::is_floating_point_v<T>) {
      mn0 = std::numeric_limits<T>::infinity();
      mx0 = -mn0;
    } else {
      mn0 = std::numeric_limits<T>::max();
      mx0 = std::numeric_limits<T>::lowest();
    }
    T mn1 = mn0, mx1 = mx0;
    for (size_t i = 0; i < B; i += 2) {
      T a = x[i], b = x[i + 1];
      if constexpr (ABS) a = magnitude(a), b = magnitude(b);
      mn0 = a < mn0 ? a : mn0;
      mx0 = a > mx0 ? a : mx0;
      mn1 = b < mn1 ? b : mn1;
      mx1 = b > mx1 ? b : mx1;
    }
    if constexpr (EXCL) return (mn0 <= lo) | (mn1 <= lo) | (mx0 >= hi) | (mx1 >= hi);
    else return (mn0 < lo) | (mn1 < lo) | (mx0 > hi) | (mx1 > hi);
  }
}

// Position of the first element of x[begin..end) outside, end when there is none. Whole blocks
// are screened first; a candidate block and the last partial block are searched element by
// element.
template <class T, bool ABS, bool EXCL, bool FIN>
size_t scan_part(const T *x, size_t begin, size_t end, T lo, T hi) {
  constexpr size_t B = block_len<T>;
  size_t k = begin;
  for (; end - k >= B; k += B) {
    if (!block_outside<T, ABS, EXCL, FIN>(x + k, lo, hi)) continue;
    for (size_t i = k; i < k + B; ++i)
      if (outside<T, ABS, EXCL, FIN>(x[i], lo, hi)) return i;
  }
  for (; k < end; ++k)
    if (outside<T, ABS, EXCL, FIN>(x[k], lo, hi)) return k;
  return end;
}

// A scan of at least this many bytes on each thread (about 200 us of reading on this kind of
// machine, well above what starting the threads one after another costs), so a call below twice
// as much stays on the calling thread; threads look for a hit before them every 32 KiB.
constexpr size_t kThreadBytes = scan_split_bytes(size_t(4) << 20);
constexpr size_t kStepBytes = scan_split_bytes(size_t(32) << 10);

// One-based index of the first element of x[0..n) outside, 0 when there is none. A long array
// is split over threads; the index is that of the first element outside in storage order.
template <class T, bool ABS, bool EXCL, bool FIN> size_t scan_full(const T *x, size_t n, T lo, T hi) {
  const size_t at = first_hit(n, kThreadBytes / sizeof(T), kStepBytes / sizeof(T), false,
                              [=](size_t begin, size_t end) { return scan_part<T, ABS, EXCL, FIN>(x, begin, end, lo, hi); });
  return at < n ? at + 1 : 0;
}

// The same for a sparse m-by-ncol double: the stored values are tested at their own positions,
// and every element not stored is a zero, outside exactly when 0 itself is.
template <bool ABS, bool EXCL, bool FIN>
size_t scan_sparse(const double *pr, const mwIndex *ir, const mwIndex *jc, size_t m, size_t ncol,
                   double lo, double hi) {
  const bool zero_out = outside<double, ABS, EXCL, FIN>(0.0, lo, hi);
  size_t next = 0; // linear index of the first element not yet examined
  for (size_t j = 0; j < ncol; ++j) {
    for (size_t p = jc[j]; p < jc[j + 1]; ++p) {
      const size_t at = j * m + ir[p];
      if (zero_out && at > next) return next + 1;
      if (outside<double, ABS, EXCL, FIN>(pr[p], lo, hi)) return at + 1;
      next = at + 1;
    }
    if (zero_out && next < (j + 1) * m) return next + 1;
  }
  return 0;
}

struct Keys {
  bool abs, exclusive, finite;
};

// The loop for type T and the keys that act on it: abs only for signed and float types, finite
// only for floats.
template <class T, bool ABS, bool EXCL>
size_t run_fin(const T *x, size_t n, T lo, T hi, bool fin) {
  if constexpr (std::is_floating_point_v<T>) {
    if (fin) return scan_full<T, ABS, EXCL, true>(x, n, lo, hi);
  }
  return scan_full<T, ABS, EXCL, false>(x, n, lo, hi);
}

template <class T, bool ABS> size_t run_excl(const T *x, size_t n, T lo, T hi, const Keys &k) {
  return k.exclusive ? run_fin<T, ABS, true>(x, n, lo, hi, k.finite)
                     : run_fin<T, ABS, false>(x, n, lo, hi, k.finite);
}

template <bool ABS, bool EXCL> size_t run_sparse_fin(const mxArray *X, double lo, double hi, bool fin) {
  const double *pr = mxGetPr(X);
  const mwIndex *ir = mxGetIr(X), *jc = mxGetJc(X);
  const size_t m = mxGetM(X), n = mxGetN(X);
  return fin ? scan_sparse<ABS, EXCL, true>(pr, ir, jc, m, n, lo, hi)
             : scan_sparse<ABS, EXCL, false>(pr, ir, jc, m, n, lo, hi);
}

template <bool ABS> size_t run_sparse(const mxArray *X, double lo, double hi, const Keys &k) {
  return k.exclusive ? run_sparse_fin<ABS, true>(X, lo, hi, k.finite)
                     : run_sparse_fin<ABS, false>(X, lo, hi, k.finite);
}

// A limit's value: its first element, read in the class's type. A sparse limit with nothing
// stored is zero.
template <class T> T limit_value(const mxArray *a) {
  if (mxIsSparse(a) && mxGetJc(a)[1] == 0) return T(0);
  return *static_cast<const T *>(mxGetData(a));
}

// Reads and orders the limits, then runs the scan of type T over X.
template <class T> size_t run(const mxArray *X, const mxArray *Lo, const mxArray *Hi, const Keys &k) {
  T lo = limit_value<T>(Lo), hi = limit_value<T>(Hi);
  if (lo > hi) {
    const T t = lo;
    lo = hi;
    hi = t;
  }
  constexpr bool can_abs = std::is_signed_v<T>;
  if constexpr (std::is_same_v<T, double>) {
    if (mxIsSparse(X)) return can_abs && k.abs ? run_sparse<true>(X, lo, hi, k) : run_sparse<false>(X, lo, hi, k);
  }
  const T *x = static_cast<const T *>(mxGetData(X));
  const size_t n = mxGetNumberOfElements(X);
  if constexpr (can_abs) {
    if (k.abs) return run_excl<T, true>(x, n, lo, hi, k);
  }
  return run_excl<T, false>(x, n, lo, hi, k);
}

// First unit of a char array as an unsigned code.
unsigned first_char(const mxArray *a) {
  const mxChar *c = static_cast<const mxChar *>(mxGetData(a));
  return static_cast<std::make_unsigned_t<mxChar>>(c[0]);
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 3) mexErrMsgIdAndTxt("Varnok:Limitscan:BadNInput", "*** Limitscan[mex]: 3 inputs required.");
  if (nlhs > 2) mexErrMsgIdAndTxt("Varnok:Limitscan:BadNOutput", "*** Limitscan[mex]: 2 outputs allowed.");

  Keys keys = {false, false, false};
  for (int i = 3; i < nrhs; ++i) {
    const mxArray *key = prhs[i];
    if (!mxIsChar(key))
      mexErrMsgIdAndTxt("Varnok:Limitscan:BadInput_Control", "*** Limitscan[mex]: Control key must be a CHAR.");
    if (mxGetNumberOfElements(key) == 0) continue;
    switch (first_char(key)) {
    case 'a': keys.abs = true; break;
    case 'e': keys.exclusive = true; break;
    case 'f': keys.finite = true; break;
    default:
      mexErrMsgIdAndTxt("Varnok:Limitscan:BadInput_Control", "*** Limitscan[mex]: Control key is not a, e or f.");
    }
  }

  const mxArray *X = prhs[0], *Lo = prhs[1], *Hi = prhs[2];
  if (mxGetNumberOfElements(Lo) != 1 || mxGetNumberOfElements(Hi) != 1)
    mexErrMsgIdAndTxt("Varnok:Limitscan:LimitsNotScalar", "*** Limitscan[mex]: Limits must be scalar.");
  const mxClassID cls = mxGetClassID(X);
  if (mxGetClassID(Lo) != cls || mxGetClassID(Hi) != cls)
    mexErrMsgIdAndTxt("Varnok:Limitscan:MixedClasses", "*** Limitscan[mex]: Limits and array must be the same type.");

  size_t index = 0;
  switch (cls) {
  case mxDOUBLE_CLASS: index = run<double>(X, Lo, Hi, keys); break;
  case mxSINGLE_CLASS: index = run<float>(X, Lo, Hi, keys); break;
  case mxINT8_CLASS: index = run<int8_t>(X, Lo, Hi, keys); break;
  case mxUINT8_CLASS: index = run<uint8_t>(X, Lo, Hi, keys); break;
  case mxINT16_CLASS: index = run<int16_t>(X, Lo, Hi, keys); break;
  case mxUINT16_CLASS: index = run<uint16_t>(X, Lo, Hi, keys); break;
  case mxINT32_CLASS: index = run<int32_t>(X, Lo, Hi, keys); break;
  case mxUINT32_CLASS: index = run<uint32_t>(X, Lo, Hi, keys); break;
  case mxINT64_CLASS: index = run<int64_t>(X, Lo, Hi, keys); break;
  case mxUINT64_CLASS: index = run<uint64_t>(X, Lo, Hi, keys); break;
  case mxCHAR_CLASS:
    // Unsigned character codes, 16-bit in MATLAB, 8-bit where the host stores char as bytes.
    index = mxGetElementSize(X) == 1 ? run<uint8_t>(X, Lo, Hi, keys) : run<uint16_t>(X, Lo, Hi, keys);
    break;
  default:
    mexErrMsgIdAndTxt("Varnok:Limitscan:BadClass", "*** Limitscan[mex]: Class not accepted: %s", mxGetClassName(X));
  }

  plhs[0] = mxCreateLogicalScalar(index != 0);
  if (nlhs == 2) plhs[1] = mxCreateDoubleScalar(static_cast<double>(index));
}

// Helpers that every deliverable's GoogleTest suite shares: build arrays of any class and shape,
// call a deliverable, and check outputs, errors, warnings and printed text, one line per case.
//
//   auto r = vt::call("Accumex", 1, {vt::row({1, 2, 3}), vt::dbl(2)});
//   EXPECT_TRUE(vt::Fails(r, "Varnok:Accumex:BadDim", "*** Accumex[mex]: Dimension N out of range."));
//   EXPECT_TRUE(vt::Returns(r, vt::dbl(6)));
#ifndef VARNOK_TESTING_H
#define VARNOK_TESTING_H

#include "vhost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vt {

using vhost::Arr;
using vhost::Result;
using Dims = std::vector<mwSize>;
size_t numel(const Dims &dims); // the number of elements of an array of these dimensions

// ---- building arrays ---------------------------------------------------------------------------

// Class identifier of a C++ element type (double, float, the fixed-width integers, bool for
// logical, char16_t for char).
template <class T> constexpr mxClassID class_of() {
  if constexpr (std::is_same_v<T, double>) return mxDOUBLE_CLASS;
  else if constexpr (std::is_same_v<T, float>) return mxSINGLE_CLASS;
  else if constexpr (std::is_same_v<T, int8_t>) return mxINT8_CLASS;
  else if constexpr (std::is_same_v<T, uint8_t>) return mxUINT8_CLASS;
  else if constexpr (std::is_same_v<T, int16_t>) return mxINT16_CLASS;
  else if constexpr (std::is_same_v<T, uint16_t>) return mxUINT16_CLASS;
  else if constexpr (std::is_same_v<T, int32_t>) return mxINT32_CLASS;
  else if constexpr (std::is_same_v<T, uint32_t>) return mxUINT32_CLASS;
  else if constexpr (std::is_same_v<T, int64_t>) return mxINT64_CLASS;
  else if constexpr (std::is_same_v<T, uint64_t>) return mxUINT64_CLASS;
  else if constexpr (std::is_same_v<T, bool>) return mxLOGICAL_CLASS;
  else if constexpr (std::is_same_v<T, char16_t>) return mxCHAR_CLASS;
  else static_assert(!sizeof(T), "no class for this element type");
}

// Any numeric, logical or char array with exactly these elements (column-major); complex when
// imag is given. Dims may have any length >= 1 (padded to 2, trailing ones dropped, as MATLAB).
template <class T>
Arr typed(const Dims &dims, const std::vector<T> &real, const std::vector<T> &imag = {});

// Numeric, logical or char array of class cls from double values (converted with a C++ cast).
Arr num(mxClassID cls, const Dims &dims, const std::vector<double> &real,
        const std::vector<double> &imag = {});

Arr dbl(double x);                               // double scalar
Arr row(const std::vector<double> &values);       // 1-by-n double
Arr col(const std::vector<double> &values);       // n-by-1 double
Arr mat(const Dims &dims, const std::vector<double> &values); // double of any shape
Arr cplx(const Dims &dims, const std::vector<double> &re, const std::vector<double> &im);
// Complex double zeros; the other builders make an array complex only when it has imaginary
// values to hold, so this is the way to an empty complex array.
Arr cplx_zeros(const Dims &dims);
Arr empty(mxClassID cls = mxDOUBLE_CLASS, const Dims &dims = {0, 0});
Arr zeros(mxClassID cls, const Dims &dims);
Arr logical(const Dims &dims, const std::vector<bool> &values);
Arr str(const std::string &utf8);                 // 1-by-n char from UTF-8
Arr str16(const std::u16string &units);           // 1-by-n char, exact 16-bit units
Arr chars(const Dims &dims, const std::u16string &units);

// Cell array; a null Arr (vt::unset()) leaves that element unset, as MATLAB's never-assigned
// elements are.
Arr cell(const Dims &dims, std::vector<Arr> elements);
Arr cell_row(std::vector<Arr> elements);
inline Arr unset() { return Arr(); }

// Struct array; values are element-major: element j's field f is values[j * fields.size() + f];
// a null Arr leaves that field unset.
Arr strct(const Dims &dims, const std::vector<std::string> &fields, std::vector<Arr> values);

// Sparse m-by-n double (or logical with cls = mxLOGICAL_CLASS) from (row, column, value)
// triplets, 0-based, in any order; duplicates are not allowed.
struct Triplet {
  mwIndex i, j;
  double v;
};
Arr sparse(mwSize m, mwSize n, const std::vector<Triplet> &entries,
           mxClassID cls = mxDOUBLE_CLASS, const std::vector<double> &imag = {});

// A function handle, object or opaque array of the given class name (dims 1-by-1), with no data
// a deliverable could read.
Arr object(const std::string &class_name, mxClassID cls = mxOBJECT_CLASS);

// Copy of an array made outside any call.
Arr copy(const mxArray *a);

// A vector of arrays from a list of temporaries, which an initializer list cannot hold.
template <class... A> std::vector<Arr> arrays(A &&...a) {
  std::vector<Arr> v;
  (v.push_back(std::forward<A>(a)), ...);
  return v;
}

// ---- calling -----------------------------------------------------------------------------------

// Inputs are borrowed for the call; temporaries such as vt::dbl(1) live until the call ends.
Result call(const std::string &name, int nlhs, std::initializer_list<const mxArray *> inputs = {});
Result call(const std::string &name, int nlhs, const std::vector<const mxArray *> &inputs);
std::vector<const mxArray *> refs(const std::vector<Arr> &arrays);

// ---- reading results ---------------------------------------------------------------------------

Dims dims(const mxArray *a);
std::vector<double> values(const mxArray *a);     // real data converted to double
std::vector<double> imag_values(const mxArray *a);
std::string text(const mxArray *a);               // char data as UTF-8
std::u16string text16(const mxArray *a);
std::string describe(const mxArray *a);           // short one-line description for messages
uint64_t bits(double x);
double from_bits(uint64_t b);                     // the double with these bits

// ---- assertions (use inside EXPECT_TRUE / ASSERT_TRUE) -----------------------------------------

// Same class, dimensions, complexity, sparsity, class name and exact bits, recursively through
// cells and structs (field names and their order included).
::testing::AssertionResult Same(const mxArray *actual, const mxArray *expected);

// The call returned normally, left nothing unfreed, and its outputs are Same as expected (as many
// as given; further slots are not checked).
::testing::AssertionResult Returns(const Result &r, std::initializer_list<const mxArray *> expected);
::testing::AssertionResult Returns(const Result &r, const mxArray *expected);
// Returned normally and left nothing unfreed; outputs not checked.
::testing::AssertionResult Succeeds(const Result &r);

// The call ended with this error identifier and exact message.
::testing::AssertionResult Fails(const Result &r, const std::string &id, const std::string &message);

// The call issued exactly these warnings, in order (ids and exact messages).
::testing::AssertionResult Warns(const Result &r, const std::vector<vhost::Warning> &expected);

// The call printed exactly this text.
::testing::AssertionResult Prints(const Result &r, const std::string &expected);

// One bad call and the error it must end with: a row of a table of error cases.
struct ErrorCase {
  std::string what;
  int nlhs;
  std::vector<Arr> inputs;
  std::string id;
  std::string message;
};

// Calls name with every case of a table and expects each case's error.
template <class Cases> void expect_errors(const std::string &name, const Cases &cases) {
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Fails(call(name, c.nlhs, refs(c.inputs)), c.id, c.message));
  }
}

// Each allocation of the call made by make_call fails in turn, in both ways: as in MATLAB (the call
// ends with "MATLAB:nomem") and with null from the memory calls (the deliverable's own checks);
// every such call must end in an error (its identifier accepted by id_ok) or return normally,
// leaving nothing leaked. Returns the number of allocation points swept.
size_t sweep_allocations(const std::function<Result()> &make_call,
                         const std::function<bool(const std::string &id)> &id_ok);

// ---- threads -----------------------------------------------------------------------------------

// While it lives, the host answers maxNumCompThreads with n, as MATLAB does after
// maxNumCompThreads(n): large calls then split over at most n threads (and never over more than
// the CPUs the process may use).
class ThreadLimit {
public:
  explicit ThreadLimit(unsigned n);
  ~ThreadLimit();
  ThreadLimit(const ThreadLimit &) = delete;
  ThreadLimit &operator=(const ThreadLimit &) = delete;
};

// Calls name under 1, 2 and 3 threads: every run returns normally, leaves nothing unfreed, and
// gives outputs Same as the one-thread run, bit for bit.
::testing::AssertionResult SameOnAnyThreads(const std::string &name, int nlhs,
                                            const std::vector<const mxArray *> &inputs);

} // namespace vt

#endif

// Warpframe against worked examples, its errors in order, and plain loops that interpolate each
// frame with the same grouping, bit for bit, over random shapes, series and frame vectors.
#include "varnok_testing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

namespace {

using vt::from_bits;

const char *const kName = "Warpframe";
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// These texts carry the "Warpframe[mex]: " prefix that warpframe.cpp puts before its messages, so
// a rewording there has to be repeated here.
const char *const kNOutput = "Warpframe[mex]: 1 output allowed.";
// Raised at two points in mexFunction: with no input at all, before the class of X is looked at,
// and after that class test for any count other than 2 or 4.
const char *const kNInput = "Warpframe[mex]: 2 or 4 inputs required.";
const char *const kClass = "Warpframe[mex]: Input array must be a real matrix.";
const char *const kScalars = "Warpframe[mex]: 3 numeric scalars required to specify frames.";
const char *const kInteger = "Warpframe[mex]: The number of frames must be integer.";
const char *const kTooMany = "Warpframe[mex]: The number of frames is too large.";
const char *const kFrames = "Warpframe[mex]: Frames must be a full numeric array.";
const char *const kRange = "Warpframe[mex]: Interpolation frames out of range.";

vt::Result warp(int nlhs, const std::vector<vt::Arr> &inputs) {
  return vt::call(kName, nlhs, vt::refs(inputs));
}

// Runs the makers in argument order and hands ownership of the new arrays to the caller. The case
// tables hold makers instead of arrays, so a case's inputs come into being only when that case
// runs.
std::vector<vt::Arr> args(std::vector<std::function<vt::Arr()>> makers) {
  std::vector<vt::Arr> v;
  for (auto &m : makers) v.push_back(m());
  return v;
}

// A 1-by-1 cell holding a.
vt::Arr cell_of(vt::Arr a) {
  // Filled by push_back and moved on, since a braced initializer list would copy its elements
  // instead of moving them.
  std::vector<vt::Arr> v;
  v.push_back(std::move(a));
  return vt::cell_row(std::move(v));
}

vt::Arr x5() { return vt::col({1, 2, 3, 4, 5}); }
// The number is captured by value, so the maker stays usable after the argument that produced it
// is gone. The same holds for the vector in r below.
std::function<vt::Arr()> d(double x) {
  return [x] { return vt::dbl(x); };
}
std::function<vt::Arr()> r(std::vector<double> v) {
  return [v] { return vt::row(v); };
}
// Gives the maker x5 itself, not an array: a table entry needs x5f(), while x5() builds the column
// at once.
std::function<vt::Arr()> x5f() { return x5; }

// ---- errors ------------------------------------------------------------------------------------

struct ErrorCase {
  const char *what;
  std::vector<std::function<vt::Arr()>> inputs;
  int nlhs;
  // The last part of the identifier; the loop over the cases puts "Varnok:Warpframe:" before it.
  const char *id;
  const char *message;
};

// Cases with two things wrong pin which one is reported: output count, no input, class of X, input
// count, scalar frames, whole n, too large n, range. For example n = 1e300 with a = 0 and b = 9
// must give the "too large" message, because the count is tested before the range.
TEST(WarpframeErrors, EachConditionInItsOrder) {
  // NaN and Inf take different exits. n = NaN fails floor(n) != n and is reported as not an
  // integer; n = +Inf equals its own floor and is stopped by the upper limit. A NaN in a or b
  // makes a > b false, so the call gets past the empty result and ends at the range test. An empty
  // char T still fails, because the class of T is tested before its length.
  const ErrorCase cases[] = {
      {"two outputs", {x5f(), r({1, 2})}, 2, "BadNOutput", kNOutput},
      {"two outputs and no input", {}, 2, "BadNOutput", kNOutput},
      {"no input", {}, 1, "BadNInput", kNInput},
      {"one input", {x5f()}, 1, "BadNInput", kNInput},
      {"three inputs", {x5f(), d(1), d(2)}, 1, "BadNInput", kNInput},
      {"five inputs", {x5f(), d(1), d(2), d(3), d(4)}, 1, "BadNInput", kNInput},
      {"single X", {[] { return vt::num(mxSINGLE_CLASS, {3, 1}, {1, 2, 3}); }, r({1})}, 1,
       "BadInputClass", kClass},
      {"int16 X", {[] { return vt::num(mxINT16_CLASS, {3, 1}, {1, 2, 3}); }, r({1})}, 1,
       "BadInputClass", kClass},
      {"char X", {[] { return vt::str("abc"); }, r({1})}, 1, "BadInputClass", kClass},
      {"cell X", {[] { return cell_of(vt::dbl(1)); }, r({1})}, 1, "BadInputClass", kClass},
      {"complex X", {[] { return vt::cplx({2, 1}, {1, 2}, {1, 0}); }, r({1})}, 1, "BadInputClass",
       kClass},
      {"sparse X", {[] { return vt::sparse(3, 1, {{0, 0, 1.0}, {1, 0, 2.0}, {2, 0, 3.0}}); }, r({1})},
       1, "BadInputClass", kClass},
      {"class before the input count", {[] { return vt::str("abc"); }, d(1), d(2)}, 1,
       "BadInputClass", kClass},
      {"a not scalar", {x5f(), r({1, 2}), d(3), d(3)}, 1, "BadFrames", kScalars},
      {"b empty", {x5f(), d(1), [] { return vt::empty(); }, d(3)}, 1, "BadFrames", kScalars},
      {"n not scalar", {x5f(), d(1), d(3), r({3, 3})}, 1, "BadFrames", kScalars},
      {"char a", {x5f(), [] { return vt::str("1"); }, d(3), d(3)}, 1, "BadFrames", kScalars},
      {"logical n", {x5f(), d(1), d(3), [] { return vt::logical({1, 1}, {true}); }}, 1, "BadFrames",
       kScalars},
      {"cell b", {x5f(), d(1), [] { return cell_of(vt::dbl(3)); }, d(3)}, 1, "BadFrames",
       kScalars},
      {"scalars before the count test", {x5f(), r({1, 2}), d(3), d(2.5)}, 1, "BadFrames", kScalars},
      {"n = 2.5", {x5f(), d(1), d(3), d(2.5)}, 1, "BadFrames", kInteger},
      {"n = NaN", {x5f(), d(1), d(3), d(kNaN)}, 1, "BadFrames", kInteger},
      {"n = 2.5 with a > b", {x5f(), d(4), d(2), d(2.5)}, 1, "BadFrames", kInteger},
      {"n = +Inf", {x5f(), d(1), d(3), d(kInf)}, 1, "BadFrames", kTooMany},
      {"n = 2^31", {x5f(), d(1), d(3), d(2147483648.0)}, 1, "BadFrames", kTooMany},
      {"n = 1e300 with bad range", {x5f(), d(0), d(9), d(1e300)}, 1, "BadFrames", kTooMany},
      {"int64 n = 2^40", {x5f(), d(1), d(3), [] { return vt::num(mxINT64_CLASS, {1, 1}, {1099511627776.0}); }},
       1, "BadFrames", kTooMany},
      {"a = 0.5", {x5f(), d(0.5), d(3), d(3)}, 1, "OutOfRange", kRange},
      {"b = 5.5", {x5f(), d(1), d(5.5), d(3)}, 1, "OutOfRange", kRange},
      {"a = NaN", {x5f(), d(kNaN), d(3), d(3)}, 1, "OutOfRange", kRange},
      {"b = NaN", {x5f(), d(1), d(kNaN), d(3)}, 1, "OutOfRange", kRange},
      {"a = -Inf", {x5f(), d(-kInf), d(3), d(3)}, 1, "OutOfRange", kRange},
      {"b = +Inf", {x5f(), d(1), d(kInf), d(3)}, 1, "OutOfRange", kRange},
      {"a = b = +Inf", {x5f(), d(kInf), d(kInf), d(2)}, 1, "OutOfRange", kRange},
      {"series on X without rows", {[] { return vt::zeros(mxDOUBLE_CLASS, {0, 3}); }, d(1), d(1), d(1)},
       1, "OutOfRange", kRange},
      {"T = [0.5 2]", {x5f(), r({0.5, 2})}, 1, "OutOfRange", kRange},
      {"T past the last row", {x5f(), r({2, 5.000000000000001})}, 1, "OutOfRange", kRange},
      {"T with NaN", {x5f(), r({2, kNaN})}, 1, "OutOfRange", kRange},
      {"T with Inf", {x5f(), r({kInf})}, 1, "OutOfRange", kRange},
      {"T on a row is over its elements", {r({1, 2, 3}), r({4})}, 1, "OutOfRange", kRange},
      {"T on an N-d X counts rows only", {[] { return vt::mat({2, 1, 3}, {1, 2, 3, 4, 5, 6}); }, r({3})},
       1, "OutOfRange", kRange},
      {"int8 T of 0", {x5f(), [] { return vt::num(mxINT8_CLASS, {1, 2}, {1, 0}); }}, 1, "OutOfRange",
       kRange},
      {"char T", {x5f(), [] { return vt::str("a"); }}, 1, "BadFrames", kFrames},
      {"empty char T", {x5f(), [] { return vt::str(""); }}, 1, "BadFrames", kFrames},
      {"logical T", {x5f(), [] { return vt::logical({1, 2}, {true, true}); }}, 1, "BadFrames", kFrames},
      {"cell T", {x5f(), [] { return cell_of(vt::dbl(1)); }}, 1, "BadFrames", kFrames},
      {"struct T", {x5f(), [] {
         std::vector<vt::Arr> v;
         v.push_back(vt::dbl(1));
         return vt::strct({1, 1}, {"t"}, std::move(v));
       }}, 1, "BadFrames", kFrames},
      {"sparse T", {x5f(), [] { return vt::sparse(1, 2, {{0, 0, 1.0}, {0, 1, 2.0}}); }}, 1,
       "BadFrames", kFrames},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto in = args(c.inputs);
    EXPECT_TRUE(vt::Fails(warp(c.nlhs, in), std::string("Varnok:Warpframe:") + c.id, c.message));
  }
}

// ---- worked examples ---------------------------------------------------------------------------

struct ValueCase {
  const char *what;
  std::vector<std::function<vt::Arr()>> inputs;
  // Also a maker, so the expected array is built per case, just before the call it is compared
  // with.
  std::function<vt::Arr()> expected;
};

// The second column is the first plus 10, so a result taken from the wrong column differs by 10 in
// its elements.
vt::Arr x52() { return vt::mat({5, 2}, {1, 2, 3, 4, 5, 11, 12, 13, 14, 15}); }
vt::Arr x522() {
  std::vector<double> v(20);
  // Signs alternate with storage position: 1, -2, 3, -4, 5 in the first column and -6, 7, -8, 9,
  // -10 in the second. Frame 2.5 is then 0.5*(-2) + 0.5*3 = 0.5 in the first and 0.5*7 + 0.5*(-8)
  // = -0.5 in the second.
  for (size_t i = 0; i < v.size(); ++i) v[i] = double(i + 1) * (i % 2 ? -1.0 : 1.0);
  return vt::mat({5, 2, 2}, v);
}
// An empty result is 0-by-0 whatever the shape of X or T: both forms return it before
// create_result is reached.
vt::Arr empty00() { return vt::empty(mxDOUBLE_CLASS, {0, 0}); }

TEST(WarpframeValues, WorkedExamples) {
  // (1.5, 5, 3) shows the carry: the step 1.75 splits into 1 row and 0.75. From row 1, fraction
  // 0.5, the walk goes to row 2 with 1.25, which becomes row 3 with 0.25 and gives 3.25, then to
  // row 4 with 1.0, which becomes row 5 with 0. The -0 and Inf case needs the copying path:
  // interpolating row 1 with fraction 0 would add Inf*0, a NaN.
  const ValueCase cases[] = {
      {"(1, 3, 5)", {x5f(), d(1), d(3), d(5)}, [] { return vt::col({1, 1.5, 2, 2.5, 3}); }},
      {"(1, 5, 3) copies", {x5f(), d(1), d(5), d(3)}, [] { return vt::col({1, 3, 5}); }},
      {"(1.5, 5, 3)", {x5f(), d(1.5), d(5), d(3)}, [] { return vt::col({1.5, 3.25, 5}); }},
      {"a row gives a row", {r({1, 2, 3, 4, 5}), d(1), d(3), d(5)},
       [] { return vt::row({1, 1.5, 2, 2.5, 3}); }},
      {"a row with T", {r({1, 2, 3, 4, 5}), r({1, 2.5, 5})}, [] { return vt::row({1, 2.5, 5}); }},
      {"(3, 3, 3)", {x5f(), d(3), d(3), d(3)}, [] { return vt::col({3, 3, 3}); }},
      {"(2.5, 2.5, 3)", {x5f(), d(2.5), d(2.5), d(3)}, [] { return vt::col({2.5, 2.5, 2.5}); }},
      {"(2.5, 4, 1)", {x5f(), d(2.5), d(4), d(1)}, [] { return vt::dbl(2.5); }},
      {"(5, 5, 2) on the last row", {x5f(), d(5), d(5), d(2)}, [] { return vt::col({5, 5}); }},
      {"(4.5, 5, 2) ends on the last row", {x5f(), d(4.5), d(5), d(2)},
       [] { return vt::col({4.5, 5}); }},
      {"n = 0", {x5f(), d(1), d(3), d(0)}, empty00},
      {"n = -3 out of range", {x5f(), d(-9), d(30), d(-3)}, empty00},
      {"a > b without range test", {x5f(), d(4), d(2), d(3)}, empty00},
      {"a > b with n = Inf", {x5f(), d(40), d(2), d(kInf)}, empty00},
      {"n = -Inf", {x5f(), d(1), d(3), d(-kInf)}, empty00},
      {"5-by-2 (1.25, 4.75, 3)", {[] { return x52(); }, d(1.25), d(4.75), d(3)},
       [] { return vt::mat({3, 2}, {1.25, 3, 4.75, 11.25, 13, 14.75}); }},
      {"5-by-2 with T", {[] { return x52(); }, r({5, 1.5, 2})},
       [] { return vt::mat({3, 2}, {5, 1.5, 2, 15, 11.5, 12}); }},
      {"integer classes for a, b, n",
       {x5f(), [] { return vt::num(mxINT8_CLASS, {1, 1}, {1}); },
        [] { return vt::num(mxUINT16_CLASS, {1, 1}, {5}); },
        [] { return vt::num(mxSINGLE_CLASS, {1, 1}, {3}); }},
       [] { return vt::col({1, 3, 5}); }},
      {"complex a: its real part", {x5f(), [] { return vt::cplx({1, 1}, {2}, {9}); }, d(3), d(2)},
       [] { return vt::col({2, 3}); }},
      {"sparse scalars", {x5f(), [] { return vt::sparse(1, 1, {{0, 0, 2.0}}); }, d(4),
                          [] { return vt::sparse(1, 1, {{0, 0, 3.0}}); }},
       [] { return vt::col({2, 3, 4}); }},
      {"T = []", {x5f(), [] { return vt::empty(); }}, empty00},
      {"T = zeros(0, 3)", {x5f(), [] { return vt::zeros(mxDOUBLE_CLASS, {0, 3}); }}, empty00},
      {"T = int8 empty", {x5f(), [] { return vt::empty(mxINT8_CLASS, {1, 0}); }}, empty00},
      {"T = [] on an X without rows", {[] { return vt::zeros(mxDOUBLE_CLASS, {0, 2}); },
                                       [] { return vt::empty(); }}, empty00},
      {"T = [1 2.5 5]", {x5f(), r({1, 2.5, 5})}, [] { return vt::col({1, 2.5, 5}); }},
      {"T = [3 1 2]", {x5f(), r({3, 1, 2})}, [] { return vt::col({3, 1, 2}); }},
      {"T = 5", {x5f(), d(5)}, [] { return vt::dbl(5); }},
      {"T as a matrix, storage order", {x5f(), [] { return vt::mat({2, 2}, {4.5, 1, 2, 3.25}); }},
       [] { return vt::col({4.5, 1, 2, 3.25}); }},
      {"complex T: its real parts", {x5f(), [] { return vt::cplx({1, 2}, {2, 3.5}, {-40, 70}); }},
       [] { return vt::col({2, 3.5}); }},
      {"int32 T", {x5f(), [] { return vt::num(mxINT32_CLASS, {1, 3}, {5, 1, 3}); }},
       [] { return vt::col({5, 1, 3}); }},
      {"uint64 T", {x5f(), [] { return vt::num(mxUINT64_CLASS, {1, 2}, {2, 4}); }},
       [] { return vt::col({2, 4}); }},
      {"single T", {x5f(), [] { return vt::num(mxSINGLE_CLASS, {1, 2}, {2.5, 1.25}); }},
       [] { return vt::col({2.5, 1.25}); }},
      {"5-by-2 with int16 T", {[] { return x52(); }, [] { return vt::num(mxINT16_CLASS, {1, 2}, {5, 2}); }},
       [] { return vt::mat({2, 2}, {5, 2, 15, 12}); }},
      {"5-by-2-by-2 with T", {[] { return x522(); }, r({1, 2.5, 5})},
       [] { return vt::mat({3, 2, 2}, {1, 0.5, 5, -6, -0.5, -10, 11, 0.5, 15, -16, -0.5, -20}); }},
      {"5-by-2-by-2 with (1, 5, 3)", {[] { return x522(); }, d(1), d(5), d(3)},
       [] { return vt::mat({3, 2, 2}, {1, 3, 5, -6, -8, -10, 11, 13, 15, -16, -18, -20}); }},
      {"1-by-1 with T = [1 1]", {[] { return vt::dbl(7); }, r({1, 1})}, [] { return vt::col({7, 7}); }},
      {"1-by-1 series", {[] { return vt::dbl(7); }, d(1), d(1), d(3)},
       [] { return vt::col({7, 7, 7}); }},
      {"1-by-5-by-2 is not a row", {[] { return vt::mat({1, 5, 2}, std::vector<double>(10, 3)); }, d(1)},
       [] { return vt::mat({1, 5, 2}, std::vector<double>(10, 3)); }},
      {"copies keep -0 and Inf", {[] { return vt::col({-0.0, kInf, -kInf}); }, d(1), d(3), d(3)},
       [] { return vt::col({-0.0, kInf, -kInf}); }},
      {"the last row is taken as it is", {[] { return vt::col({1, -0.0}); }, r({2})},
       [] { return vt::dbl(-0.0); }},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto in = args(c.inputs);
    vt::Arr want = c.expected();
    EXPECT_TRUE(vt::Returns(warp(1, in), want.get()));
  }
}

// A call without a requested output has nlhs = 0, yet plhs[0] is still set: mexFunction turns away
// only more than one output.
TEST(WarpframeValues, ResultFillsAnsWithoutRequestedOutput) {
  EXPECT_TRUE(vt::Returns(warp(0, args({x5f(), d(1), d(5), d(3)})), vt::col({1, 3, 5}).get()));
}

// Ten additions of 0.1 fall short of 1: the eleventh frame of (1, 2, 11) lies between rows 1
// and 2 with fraction 0.9999999999999999.
TEST(WarpframeValues, FractionIsAccumulatedNotRecomputed) {
  // The step is (2 - 1)/10 = 0.1, so the integer step is 0 and the whole movement is in the
  // fraction.
  auto res = warp(1, args({x5f(), d(1), d(2), d(11)}));
  ASSERT_TRUE(vt::Succeeds(res));
  std::vector<double> y = vt::values(res.outputs[0].get());
  ASSERT_EQ(y.size(), 11u);
  // Rebuilds the fraction by the same ten additions the walk makes; writing 10 * 0.1 would round
  // to 1. The assertion below guards the premise, since a sum that reached 1 would have been
  // carried onto row 2.
  double f = 0.0;
  for (int j = 0; j < 10; ++j) f += 0.1;
  ASSERT_LT(f, 1.0);
  EXPECT_EQ(vt::bits(y[10]), vt::bits((1.0 - f) * 1.0 + 2.0 * f));
  // Here the shortfall is lost in rounding: f is 1 - 2^-53, so the exact sum 2 - 2^-53 lies
  // halfway between two doubles and goes to the even one, 2. This column therefore cannot tell an
  // accumulated fraction from a recomputed one.
  EXPECT_EQ(y[10], 2.0);
  // With a first column of huge values the shortfall shows in the result.
  vt::Arr big = vt::col({0, 1e20});
  auto res2 = warp(1, args({[&] { return vt::copy(big.get()); }, d(1), d(2), d(11)}));
  ASSERT_TRUE(vt::Succeeds(res2));
  // Doubles near 1e20 are 16384 apart, and the shortfall 1e20 * 2^-53 is about 11102, more than
  // half of that. The product therefore rounds to the double below 1e20.
  EXPECT_NE(vt::values(res2.outputs[0].get())[10], 1e20);
}

// Nine additions of 1/9 carry past 1: the tenth frame of (1, 2, 10) arrives on row 2 = M with
// fraction 2^-52 and takes x(2) itself, reading nothing past the column.
TEST(WarpframeValues, FractionCarriedOntoTheLastRowTakesIt) {
  // One column, several columns, and a row that is taken as one column of two rows. With three
  // columns, a read past row 2 would pick up the next column's first value, not memory outside the
  // array.
  const vt::Dims shapes[] = {{2, 1}, {2, 3}, {1, 2}};
  for (const vt::Dims &shape : shapes) {
    SCOPED_TRACE(shape.size() == 2 && shape[0] == 1 ? "row" : "columns");
    std::vector<double> x;
    // Row 1 of every column is 1 and row 2 is large: 1e6, 3e6 and 5e6 for three columns. Mixing in
    // even 2^-52 of a neighbouring 1 would change the last bits of such a value.
    for (size_t i = 0; i < shape[0] * shape[1]; ++i) x.push_back(i % 2 ? double(i) * 1e6 : 1.0);
    vt::Arr X = vt::mat(shape, x);
    // The scalars are temporaries that live until the end of this full expression, so their
    // pointers are valid during the call but must not be kept beyond it.
    auto res = vt::call(kName, 1, {X.get(), vt::dbl(1).get(), vt::dbl(2).get(), vt::dbl(10).get()});
    ASSERT_TRUE(vt::Succeeds(res));
    std::vector<double> y = vt::values(res.outputs[0].get());
    // The row case has one column of results although its second dimension is 2.
    const size_t P = shape[0] == 1 ? 1 : shape[1];
    ASSERT_EQ(y.size(), 10 * P);
    // Frame 10 of column c is element c*10 + 9 of the result, and row 2 of that column is element
    // c*2 + 1 of X.
    for (size_t c = 0; c < P; ++c) EXPECT_EQ(vt::bits(y[c * 10 + 9]), vt::bits(x[c * 2 + 1]));
  }
}

// X without columns: results without columns, nothing written.
TEST(WarpframeValues, NoColumns) {
  // The first dimension of x doubles as the last row: it is b in the series calls and the last
  // frame of T = [1 M] in the others. A 1-by-0 X has P = 0 and so does not count as a row; its
  // result is 2-by-0, not 1-by-2.
  struct Case {
    vt::Dims x;
    bool series;
    vt::Dims y;
  } cases[] = {
      {{5, 0}, false, {2, 0}}, {{5, 0}, true, {3, 0}}, {{1, 0}, false, {2, 0}},
      {{5, 0, 2}, false, {2, 0, 2}}, {{5, 2, 0}, true, {3, 2, 0}},
  };
  for (const Case &c : cases) {
    vt::Arr X = vt::zeros(mxDOUBLE_CLASS, c.x);
    SCOPED_TRACE(vt::describe(X.get()));
    vt::Arr want = vt::zeros(mxDOUBLE_CLASS, c.y);
    auto res = c.series ? vt::call(kName, 1, {X.get(), vt::dbl(1).get(), vt::dbl(double(c.x[0])).get(),
                                               vt::dbl(3).get()})
                        : vt::call(kName, 1, {X.get(), vt::row({1, double(c.x[0])}).get()});
    EXPECT_TRUE(vt::Returns(res, want.get()));
  }
  // The range test still holds without columns.
  vt::Arr X = vt::zeros(mxDOUBLE_CLASS, {5, 0});
  // Row 6 of 5 must fail although there is nothing to interpolate: frames() tests the range before
  // it returns for P == 0.
  EXPECT_TRUE(vt::Fails(vt::call(kName, 1, {X.get(), vt::row({6}).get()}),
                        "Varnok:Warpframe:OutOfRange", kRange));
}

// ---- reference loops ---------------------------------------------------------------------------

// One frame of a column: x(M) on the last row, else the two products added.
double interpolate(const double *col, size_t M, size_t k, double f, bool f_first) {
  // The comparison is >= and not ==, as in walk_part, because the series reference can also be
  // carried onto the last row by rounding; col[k] is then not read.
  if (k >= M) return col[M - 1];
  // The two orders follow the code under test: frame_value writes f*x and walk_part writes x*f.
  // What matters for the bits is that both products are rounded before they are added.
  return f_first ? (1.0 - f) * col[k - 1] + f * col[k] : (1.0 - f) * col[k - 1] + col[k] * f;
}

// Rows, columns and the row flag as mexFunction works them out, derived here from the dimensions
// alone.
struct Shape {
  size_t M, P;
  bool row;
};

// Shape of an X with dimensions d as the host reports them (trailing ones dropped).
Shape shape_of(const vt::Dims &d) {
  Shape s;
  const size_t N = vt::numel(d);
  // A 1-by-1 X is not a row, so two frames of it give a 2-by-1 result. A 1-by-5-by-2 X is not one
  // either: it has ten columns of one row.
  s.row = d.size() == 2 && d[0] == 1 && d[1] > 1;
  s.M = s.row ? N : d[0];
  // Dividing the element count by the rows joins all later dimensions into columns: 5-by-2-by-2
  // gives 20/5 = 4. The inner test avoids a division by zero rows.
  s.P = s.row ? 1 : (d[0] ? N / d[0] : 0);
  return s;
}

// The counterpart of create_result: 1-by-n for a row, n-by-P for a matrix, otherwise only the
// first dimension changes, as in 5-by-2-by-2 with three frames giving 3-by-2-by-2.
vt::Dims result_dims(const vt::Dims &d, const Shape &s, size_t n) {
  if (s.row) return {1, n};
  if (d.size() == 2) return {n, s.P};
  vt::Dims r = d;
  r[0] = n;
  return r;
}

// The series as rows and fractions, from a walk written out frame by frame.
std::vector<double> series_reference(const std::vector<double> &x, const Shape &s, double a,
                                     double b, size_t n) {
  // The defaults serve n = 1, where the division by n - 1 must not take place. The step w then
  // moves the row once after the single frame, which no element sees.
  double w = 1.0, step = 0.0;
  if (n >= 2) step = std::modf((b - a) / double(n - 1), &w);
  // The walk runs once and its rows and fractions serve all columns, since every column starts
  // from the same row and fraction.
  std::vector<size_t> rows;
  std::vector<double> fracs;
  size_t k = size_t(a);
  double f = std::fmod(a, 1.0);
  for (size_t j = 0; j < n; ++j) {
    rows.push_back(k);
    fracs.push_back(f);
    k += size_t(w);
    // The fraction has to be summed exactly as step() does it, one addition per frame and 1 taken
    // off on a carry. Computing a + j*step would round differently and fail the comparison of
    // bits.
    f = f + step;
    if (f >= 1.0) {
      k = k + 1;
      f = f - 1.0;
    }
  }
  // A whole start and step must copy. With fraction 0 the formula would still add 0*x(k+1),
  // turning the value into NaN beside an infinity and -0 into +0 beside a positive number.
  const bool copy = step == 0.0 && std::fmod(a, 1.0) == 0.0;
  std::vector<double> y;
  for (size_t c = 0; c < s.P; ++c)
    for (size_t j = 0; j < n; ++j)
      y.push_back(copy ? x[c * s.M + rows[j] - 1]
                       : interpolate(&x[c * s.M], s.M, rows[j], fracs[j], false));
  return y;
}

std::vector<double> vector_reference(const std::vector<double> &x, const Shape &s,
                                     const std::vector<double> &t) {
  std::vector<double> y;
  for (size_t c = 0; c < s.P; ++c)
    for (double tj : t) {
      // Floor and the truncating conversion in row_of agree because frames are at least 1. For 2.5
      // both give row 2 and fraction 0.5. The row is found again for every column here, while the
      // mex keeps it in lists.
      const double k = std::floor(tj);
      y.push_back(interpolate(&x[c * s.M], s.M, size_t(k), tj - k, true));
    }
  return y;
}

// Random data with a few signed zeros, infinities and NaNs, so that a frame with fraction 0 that
// is interpolated rather than copied, or the wrong operand order, shows in the bits.
//
// Which of two NaN operands a sum returns is the processor's choice, and the compiler may swap
// the operands of a sum; so results are compared bit for bit except that any NaN matches any
// NaN.
::testing::AssertionResult SameUpToNaN(const vt::Result &res, const mxArray *expected) {
  auto ok = vt::Succeeds(res);
  if (!ok) return ok;
  const mxArray *y = res.outputs[0].get();
  // Dimensions come first: once they agree, both value vectors have the same length and one index
  // can run over the two.
  if (vt::dims(y) != vt::dims(expected) || mxGetClassID(y) != mxDOUBLE_CLASS || mxIsComplex(y))
    return ::testing::AssertionFailure() << "got " << vt::describe(y) << ", expected "
                                         << vt::describe(expected);
  std::vector<double> a = vt::values(y), b = vt::values(expected);
  // Bits are compared, not values, because == would accept +0 for -0. A NaN against a number still
  // fails, as the exception asks for NaN on both sides.
  for (size_t i = 0; i < a.size(); ++i)
    if (!(std::isnan(a[i]) && std::isnan(b[i])) && vt::bits(a[i]) != vt::bits(b[i]))
      return ::testing::AssertionFailure() << "element " << i << ": got " << a[i] << ", expected "
                                           << b[i];
  return ::testing::AssertionSuccess();
}

std::vector<double> random_data(std::mt19937_64 &rng, size_t N) {
  std::normal_distribution<double> value(0.0, 100.0);
  // Four of the forty outcomes are special, so about one element in ten is a signed zero, an
  // infinity or a NaN.
  std::uniform_int_distribution<int> pick(0, 39);
  std::vector<double> x(N);
  for (double &v : x) {
    switch (pick(rng)) {
    case 0: v = -0.0; break;
    case 1: v = kInf; break;
    case 2: v = -kInf; break;
    case 3: v = kNaN; break;
    default: v = value(rng);
    }
  }
  return x;
}

vt::Dims random_shape(std::mt19937_64 &rng) {
  // Braced lists are evaluated from left to right, so the draws in the returns below come in a
  // fixed order and a given seed leads to the same shapes on one library. Reordering them changes
  // every later trial.
  std::uniform_int_distribution<int> kind(0, 3), len(1, 9), small(0, 3);
  switch (kind(rng)) {
  case 0: return {mwSize(len(rng)), 1};
  case 1: return {1, mwSize(len(rng)) + 1};
  case 2: return {mwSize(len(rng)), mwSize(small(rng)) + 1};
  default: return {mwSize(len(rng)), mwSize(small(rng)) + 1, mwSize(small(rng)) + 1};
  }
}

// A random X of random shape, its data, its dimensions as the host reports them and its shape.
struct Signal {
  std::vector<double> x;
  vt::Arr X;
  vt::Dims d;
  Shape s;
};

Signal random_signal(std::mt19937_64 &rng) {
  vt::Dims d = random_shape(rng);
  const size_t N = vt::numel(d);
  Signal sig{random_data(rng, N), nullptr, {}, {}};
  sig.X = vt::mat(d, sig.x);
  // The dimensions are read back because the host drops trailing ones: a drawn 3-by-2-by-1 becomes
  // 3-by-2. Using the drawn list would make the expected result differ in its number of
  // dimensions.
  sig.d = vt::dims(sig.X.get());
  sig.s = shape_of(sig.d);
  return sig;
}

TEST(WarpframeReference, RandomSeriesBitForBit) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int> kind(0, 3), count(1, 25);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 2000; ++trial) {
    Signal sig = random_signal(rng);
    const std::vector<double> &x = sig.x;
    const vt::Arr &X = sig.X;
    const vt::Dims &d = sig.d;
    const Shape &s = sig.s;
    const size_t M = s.M;
    double a, b;
    size_t n = size_t(count(rng));
    // A quarter of the trials aim at copying and a quarter span all rows; the remaining half,
    // kinds 2 and 3, take a start and end anywhere inside.
    switch (kind(rng)) {
    case 0: { // whole start and whole step: the copy case
      a = 1.0 + std::floor(unit(rng) * double(M));
      // The step is rounded to the nearest whole number, so it can overshoot. With M = 9, a = 4, n
      // = 4 and a draw of 0.95, 0.95*5/3 + 0.5 is 2.08 and w = 2, which would end at row 10.
      const double w = n > 1 ? std::floor(unit(rng) * (double(M) - a) / double(n - 1) + 0.5) : 0;
      b = std::min(a + w * double(n - 1), double(M));
      // After an overshoot b has been cut to M and the step would no longer be whole. A single
      // frame at the whole row a keeps the trial in the copy case.
      if (n > 1 && b < a + w * double(n - 1)) n = 1;
      break;
    }
    case 1: // from the first to the last row, where rounding may carry past b
      a = 1.0;
      b = double(M);
      break;
    default:
      // With M = 1 the span is 0, so a and b are both 1 and the trial copies the only row.
      a = 1.0 + unit(rng) * double(M - 1);
      b = a + unit(rng) * (double(M) - a);
    }
    SCOPED_TRACE(vt::describe(X.get()) + " a " + std::to_string(a) + " b " + std::to_string(b) +
                 " n " + std::to_string(n));
    vt::Arr want = vt::mat(result_dims(d, s, n), series_reference(x, s, a, b, n));
    auto res = vt::call(kName, 1, {X.get(), vt::dbl(a).get(), vt::dbl(b).get(),
                                   vt::dbl(double(n)).get()});
    EXPECT_TRUE(SameUpToNaN(res, want.get()));
  }
}

TEST(WarpframeReference, RandomFramesBitForBit) {
  std::mt19937_64 rng(4242);
  std::uniform_int_distribution<int> count(1, 30), pick(0, 5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 2000; ++trial) {
    Signal sig = random_signal(rng);
    const std::vector<double> &x = sig.x;
    const vt::Arr &X = sig.X;
    const vt::Dims &d = sig.d;
    const Shape &s = sig.s;
    std::vector<double> t(size_t(count(rng)));
    for (double &tj : t) {
      // Half the draws are fractional; the other half fall on the last row, the first row or any
      // whole row, where the last-row rule and fraction 0 come into play.
      switch (pick(rng)) {
      case 0: tj = double(s.M); break;
      case 1: tj = 1.0; break;
      case 2: tj = 1.0 + std::floor(unit(rng) * double(s.M)); break;
      default: tj = 1.0 + unit(rng) * double(s.M - 1);
      }
    }
    // T is given as a row or a column at random, while the expected shape depends only on X and
    // the number of frames.
    vt::Arr T = unit(rng) < 0.5 ? vt::row(t) : vt::col(t);
    SCOPED_TRACE(vt::describe(X.get()) + " with " + vt::describe(T.get()));
    vt::Arr want = vt::mat(result_dims(d, s, t.size()), vector_reference(x, s, t));
    EXPECT_TRUE(SameUpToNaN(vt::call(kName, 1, {X.get(), T.get()}), want.get()));
  }
}

// ---- threads -----------------------------------------------------------------------------------

// Random data of which a fifth are NaNs with payloads and both signs, infinities and signed
// zeros, so that NaNs meet NaNs wherever the threads' ranges begin and end.
std::vector<double> split_data(std::mt19937_64 &rng, size_t N) {
  const double awkward[] = {from_bits(0x7ff8000000000badULL), from_bits(0xfff4000000000123ULL),
                            kInf, -kInf, -0.0, 4.9e-324};
  std::normal_distribution<double> value(0.0, 100.0);
  std::uniform_int_distribution<int> pick(0, 29);
  std::vector<double> x(N);
  for (double &v : x) {
    const int k = pick(rng);
    // The draw doubles as the index into awkward, so the 6 here must stay equal to the length of
    // that array.
    v = k < 6 ? awkward[k] : value(rng);
  }
  return x;
}

// n frames in rows 1 to M: the first and last row, whole rows and fractions, in no order.
std::vector<double> split_frames(std::mt19937_64 &rng, size_t n, size_t M) {
  std::uniform_int_distribution<int> pick(0, 5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> t(n);
  for (double &tj : t) {
    switch (pick(rng)) {
    case 0: tj = double(M); break;
    case 1: tj = 1.0; break;
    case 2: tj = 1.0 + std::floor(unit(rng) * double(M)); break;
    // With M = 1 this is 1, so the frames stay in range for a single row too.
    default: tj = 1.0 + unit(rng) * double(M - 1);
    }
  }
  return t;
}

// Calls large enough to split, in both forms, with one, few and many columns: 1, 2 and 3 threads
// give the same bits, and 3 threads those of the plain loops (up to NaN payloads).
TEST(WarpframeThreads, SameResultOnAnyNumberOfThreads) {
  std::mt19937_64 rng(2323);
  // The tables are sized around the threshold in warpframe.cpp: below 2 * 2^18 = 524288 frames a
  // call stays on one thread. In the many-column case the 101 frames of the lists are far below
  // it, but the 12002 further columns hold 1212202 elements and are split.
  struct Frames {
    const char *what;
    vt::Dims dims;
    size_t n;
    mxClassID cls;
  } frame_cases[] = {
      {"one column", {300007, 1}, 600011, mxDOUBLE_CLASS},
      {"one row, int32 frames", {1, 5003}, 700001, mxINT32_CLASS},
      {"one column, single frames", {4099, 1}, 600011, mxSINGLE_CLASS},
      {"three columns, lists split", {2003, 3}, 600011, mxDOUBLE_CLASS},
      {"many columns, few frames", {50, 4001, 3}, 101, mxDOUBLE_CLASS},
  };
  for (const Frames &c : frame_cases) {
    SCOPED_TRACE(c.what);
    const size_t N = vt::numel(c.dims);
    const std::vector<double> x = split_data(rng, N);
    vt::Arr X = vt::mat(c.dims, x);
    const Shape s = shape_of(vt::dims(X.get()));
    std::vector<double> t = split_frames(rng, c.n, s.M);
    // Frames of integer and single class hold whole rows and fractions that they can hold.
    if (c.cls != mxDOUBLE_CLASS)
      for (double &tj : t) tj = c.cls == mxSINGLE_CLASS ? double(float(tj)) : std::floor(tj);
    // Done last, after the conversions, so that no rounding can leave a frame outside 1 to M; one
    // such frame would end the whole call with the range error.
    for (double &tj : t) tj = std::min(std::max(tj, 1.0), double(s.M));
    vt::Arr T = vt::num(c.cls, {1, c.n}, t);
    EXPECT_TRUE(vt::SameOnAnyThreads(kName, 1, {X.get(), T.get()}));
    vt::ThreadLimit limit(3);
    // The expectation uses t after conversion and clamping, which are the very frames stored in T.
    vt::Arr want = vt::mat(result_dims(vt::dims(X.get()), s, c.n), vector_reference(x, s, t));
    EXPECT_TRUE(SameUpToNaN(vt::call(kName, 1, {X.get(), T.get()}), want.get()));
  }

  // Copied cases have a whole quotient: (1400003 - 3)/700000 = 2 and (41 - 1)/40 = 1. With 61
  // frames from 1.25 to 41 the step is a fraction, so the same shape of X goes through the walk
  // instead.
  struct Series {
    const char *what;
    vt::Dims dims;
    double a, b, n;
  } series_cases[] = {
      {"one column, 1.1 frames a row", {500009, 1}, 1.0, 500009.0, 550013.0},
      {"one column, fraction carried onto the last row", {100003, 1}, 1.0, 100003.0, 1000003.0},
      {"one column, start inside a row", {700001, 1}, 2.75, 650000.5, 600007.0},
      {"one column, copied", {1400003, 1}, 3.0, 1400003.0, 700001.0},
      {"two columns", {300007, 2}, 1.5, 300007.0, 400009.0},
      {"five columns", {100003, 5}, 1.0, 100003.0, 150001.0},
      {"many columns of a 3-d array, copied", {41, 3001, 5}, 1.0, 41.0, 41.0},
      {"many columns of a 3-d array", {41, 3001, 5}, 1.25, 41.0, 61.0},
  };
  for (const Series &c : series_cases) {
    SCOPED_TRACE(c.what);
    const size_t N = vt::numel(c.dims);
    const std::vector<double> x = split_data(rng, N);
    vt::Arr X = vt::mat(c.dims, x);
    // Named, unlike the temporaries of other tests, because the vector of raw pointers below is
    // used in several calls and the arrays must outlive them all.
    vt::Arr a = vt::dbl(c.a), b = vt::dbl(c.b), n = vt::dbl(c.n);
    const std::vector<const mxArray *> in = {X.get(), a.get(), b.get(), n.get()};
    EXPECT_TRUE(vt::SameOnAnyThreads(kName, 1, in));
    // Enough threads to cut two columns into segments, where the machine has them.
    vt::Result one = [&] {
      // The lambda's scope ends this limit before the next one is set.
      vt::ThreadLimit limit(1);
      return vt::call(kName, 1, in);
    }();
    {
      // series() cuts columns into segments when three times their number is at most the thread
      // limit: 3*2 = 6 fits into 7, but not into 3. Five columns would need 15 and stay whole. For
      // two columns of 400009 frames the segments are 65536 long, seven to a column.
      vt::ThreadLimit limit(7);
      EXPECT_TRUE(vt::Returns(vt::call(kName, 1, in), one.outputs[0].get()));
    }
    vt::ThreadLimit limit(3);
    const Shape s = shape_of(vt::dims(X.get()));
    vt::Arr want = vt::mat(result_dims(vt::dims(X.get()), s, size_t(c.n)),
                           series_reference(x, s, c.a, c.b, size_t(c.n)));
    EXPECT_TRUE(SameUpToNaN(vt::call(kName, 1, in), want.get()));
  }
}

// A frame out of range, or NaN, in the first, a middle or the last frame of a large call ends it
// with the range error on any number of threads.
TEST(WarpframeThreads, OutOfRangeAnywhereOnAnyNumberOfThreads) {
  std::mt19937_64 rng(2324);
  // More than 524288 frames, so the range test itself is shared by threads and the bad frame can
  // lie in any thread's parts.
  const size_t M = 1001, n = 900001;
  vt::Arr X = vt::mat({M, 2}, split_data(rng, 2 * M));
  for (size_t at : {size_t(0), n / 3, n / 2, n - 1}) {
    for (double bad : {0.5, double(M) + 1e-9, kNaN, -kInf}) {
      // Drawn anew for every value, so the list holds exactly one frame out of range.
      std::vector<double> t = split_frames(rng, n, M);
      t[at] = bad;
      vt::Arr T = vt::row(t);
      for (unsigned threads : {1u, 2u, 3u}) {
        // std::to_string prints six decimals, so the value just past the last row shows up as
        // 1001.000000 in the trace.
        SCOPED_TRACE("frame " + std::to_string(at) + " = " + std::to_string(bad) + ", " +
                     std::to_string(threads) + " threads");
        vt::ThreadLimit limit(threads);
        EXPECT_TRUE(vt::Fails(vt::call(kName, 1, {X.get(), T.get()}), "Varnok:Warpframe:OutOfRange",
                              kRange));
      }
    }
  }
}

// ---- memory ------------------------------------------------------------------------------------

TEST(WarpframeMemory, AllocationsInTheirOrder) {
  vt::Arr X2 = x52();
  // Three dimensions are needed to reach the dimension buffer in create_result; a matrix result is
  // made without it.
  vt::Arr X3 = x522();
  vt::Arr T = vt::row({1, 2.5, 5});
  vt::Arr bad = vt::row({1, 6});
  const char *const kIndex = "Warpframe[mex]: Cannot get memory for index list.";
  const char *const kFractions = "Warpframe[mex]: Cannot get memory for fractions list.";
  const char *const kDims = "Warpframe[mex]: Cannot get memory for dimensions of output.";
  struct Case {
    const char *what;
    const mxArray *x;
    const mxArray *t;
    // Which allocation returns null, counted from 1. For a matrix the order is result, index list,
    // fractions list; with more dimensions the dimension buffer comes first and moves the others
    // up by one, so the index list is third.
    size_t fail;
    const char *id;
    const char *message;
  } cases[] = {
      {"index list", X2.get(), T.get(), 2, "Varnok:Warpframe:NoMemory", kIndex},
      {"fractions list", X2.get(), T.get(), 3, "Varnok:Warpframe:NoMemory", kFractions},
      {"dimension buffer", X3.get(), T.get(), 1, "Varnok:Warpframe:noMemory", kDims},
      {"dimension buffer before the range test", X3.get(), bad.get(), 1,
       "Varnok:Warpframe:noMemory", kDims},
      {"N-d index list", X3.get(), T.get(), 3, "Varnok:Warpframe:NoMemory", kIndex},
      {"N-d fractions list", X3.get(), T.get(), 4, "Varnok:Warpframe:NoMemory", kFractions},
      {"range test before the lists", X2.get(), bad.get(), 2, "Varnok:Warpframe:OutOfRange", kRange},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vhost::fail_allocation_null(c.fail);
    EXPECT_TRUE(vt::Fails(vt::call(kName, 1, {c.x, c.t}), c.id, c.message));
  }
  // The last case ends with the range error after one allocation, before the second is asked for.
  // Clearing the request keeps it away from the counts below.
  vhost::fail_allocation(0);
  // One column, or the series form, needs no lists.
  vt::Arr one = x5();
  vt::Arr a = vt::dbl(1.5), b = vt::dbl(5), n = vt::dbl(7);
  struct Count {
    const char *what;
    std::vector<const mxArray *> inputs;
    // Allocations made, not those still held: the dimension buffer counts although create_result
    // frees it, so an N-d series needs 2 and an N-d vector call 2 + 2 lists = 4.
    size_t allocations;
  } counts[] = {
      {"one column", {one.get(), T.get()}, 1},
      {"several columns", {X2.get(), T.get()}, 3},
      {"N-d", {X3.get(), T.get()}, 4},
      {"series", {X2.get(), a.get(), b.get(), n.get()}, 1},
      {"N-d series", {X3.get(), a.get(), b.get(), n.get()}, 2},
  };
  for (const Count &c : counts) {
    SCOPED_TRACE(c.what);
    auto res = vt::call(kName, 1, c.inputs);
    EXPECT_TRUE(vt::Succeeds(res));
    EXPECT_EQ(res.allocations, c.allocations);
  }
}

// The largest count that converts, 2^31 - 1 frames, is taken as it is: its result is too large
// for a machine with 1 GiB to spare, which the host reports as out of memory.
TEST(WarpframeMemory, LargestFrameCountReachesTheResult) {
  // The result would take 2147483647 * 8 bytes, about 16 GiB, so this limit of 1 GiB refuses it
  // whatever memory the machine has.
  vhost::set_request_limit(size_t(1) << 30);
  vt::Arr X = x5();
  auto res = vt::call(kName, 1, {X.get(), vt::dbl(1).get(), vt::dbl(2).get(),
                                 vt::dbl(2147483647.0).get()});
  // Lifted before the result is checked, so that the limit does not reach later tests.
  vhost::set_request_limit(0);
  // The identifier is the host's, which shows that the count passed Warpframe's own limit and the
  // call got as far as creating the result.
  EXPECT_TRUE(vt::Fails(res, "MATLAB:nomem", "Out of memory."));
}

TEST(WarpframeMemory, SweepLeavesNothingBehind) {
  vt::Arr X3 = x522();
  vt::Arr T = vt::row({1, 2.5, 5});
  // The N-d array takes both forms through the dimension buffer, and the vector form through the
  // two lists as well.
  for (bool series : {false, true}) {
    size_t swept = vt::sweep_allocations(
        [&] {
          return series ? vt::call(kName, 1, {X3.get(), vt::dbl(1.5).get(), vt::dbl(5).get(),
                                              vt::dbl(4).get()})
                        : vt::call(kName, 1, {X3.get(), T.get()});
        },
        [](const std::string &id) {
          // The two Warpframe identifiers differ in the case of one letter: noMemory belongs to
          // the dimension buffer, NoMemory to the lists. The host's own identifier covers the
          // result array.
          return id == "Varnok:Warpframe:NoMemory" || id == "Varnok:Warpframe:noMemory" ||
                 id == "MATLAB:nomem";
        });
    // Two is the smaller count of the two forms: the series makes the dimension buffer and the
    // result, the vector form adds its two lists.
    EXPECT_GE(swept, 2u);
  }
}

} // namespace

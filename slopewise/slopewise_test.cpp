// Slopewise against worked examples, its errors in order, and a plain per-element loop that
// applies each formula with the same grouping, bit for bit, over random shapes and dimensions.
#include "varnok_testing.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

namespace {

using vt::from_bits;

// Runs the MEX function named below through the vt helpers and compares its results with two
// sources of truth: tables of literal cases, and reference(), a slow loop that treats one element
// at a time. The tables cover argument errors and small hand-checked arrays, while the random and
// threaded tests rely on reference(). Inputs travel as owning vt::Arr values gathered by args(),
// and slope() or vt::call() receives plain pointers to them, so the owners have to outlive the
// call. The last tests count allocations and make chosen ones fail.
const char *const kName = "Slopewise";
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The list is passed on as references to the caller's arrays. A temporary such as args(v5()) lives
// until the end of the full expression, which is long enough for the call.
vt::Result slope(int nlhs, const std::vector<vt::Arr> &inputs) {
  return vt::call(kName, nlhs, vt::refs(inputs));
}

// ---- errors ------------------------------------------------------------------------------------

struct ErrorCase {
  const char *what;
  // A function rather than a list of arrays, so the inputs of a case are built when its turn comes
  // in the loop.
  std::function<std::vector<vt::Arr>()> inputs;
  int nlhs;
  // Only the last part of the identifier; the loop puts "Varnok:Slopewise:" in front of it.
  const char *id;
  const char *message;
};

// The arrays are moved in with push_back because a braced initializer list has const elements and
// would have to copy them.
std::vector<vt::Arr> args(vt::Arr a) {
  std::vector<vt::Arr> v;
  v.push_back(std::move(a));
  return v;
}
// Each longer overload builds on the next shorter one, so the inputs end up in call order: X,
// Spacing, Dim, Method.
std::vector<vt::Arr> args(vt::Arr a, vt::Arr b) {
  auto v = args(std::move(a));
  v.push_back(std::move(b));
  return v;
}
std::vector<vt::Arr> args(vt::Arr a, vt::Arr b, vt::Arr c) {
  auto v = args(std::move(a), std::move(b));
  v.push_back(std::move(c));
  return v;
}
std::vector<vt::Arr> args(vt::Arr a, vt::Arr b, vt::Arr c, vt::Arr d) {
  auto v = args(std::move(a), std::move(b), std::move(c));
  v.push_back(std::move(d));
  return v;
}

// The digit in the later names is the position of the input and matches the digit that ends the
// identifier paired with it in the table: kType2 goes with BadTypeInput2, kSize3 with
// BadSizeInput3.
const char *const kNInput = "*** Slopewise[mex]: 1 or 4 inputs required.";
const char *const kNOutput = "*** Slopewise[mex]: 1 output allowed.";
const char *const kType1 = "*** Slopewise[mex]: Input must be a full real double array.";
const char *const kType2 = "*** Slopewise[mex]: 2nd input [Spacing] must be a DOUBLE.";
const char *const kValue3 = "*** Slopewise[mex]: Dimension must be a positive integer scalar.";
const char *const kSize3 = "*** Slopewise[mex]: 3rd input [Dim] must be scalar index.";
const char *const kType3 = "*** Slopewise[mex]: 3rd input must be scalar index.";
const char *const kSize2 = "*** Slopewise[mex]: 2nd input [Spacing] does not match the dimensions.";
const char *const kType4 = "*** Slopewise[mex]: 4th input must be a string.";

// A 1-by-1 cell holding a.
vt::Arr cell_of(vt::Arr a) {
  std::vector<vt::Arr> v;
  v.push_back(std::move(a));
  return vt::cell_row(std::move(v));
}

// Used with Dim 3 and above, where the array has length 1 along the working dimension and the
// expected result is zeros.
vt::Arr m34() { return vt::mat({3, 4}, std::vector<double>(12, 1.0)); }
// The squares of 1 to 5. With spacing 1 the ends are one-sided, 4-1 = 3 and 25-16 = 9, and the
// inner points are halved central differences, such as (9-1)/2 = 4, giving 3 4 6 8 9.
vt::Arr v5() { return vt::row({1, 4, 9, 16, 25}); }

// Cases with two faults at once pin down which check comes first: the expected identifier is that
// of the earlier check. The order they fix is input count, output count, type of X, type of
// Spacing, Dim, number of coordinates, then method. Within Dim the type comes before the size and
// the size before the value, so two NaNs give BadSizeInput3 and an empty char gives BadTypeInput3
// instead of selecting the default dimension.
TEST(SlopewiseErrors, EachConditionInItsOrder) {
  const ErrorCase cases[] = {
      {"no input", [] { return std::vector<vt::Arr>(); }, 1, "BadNInput", kNInput},
      {"no input, two outputs", [] { return std::vector<vt::Arr>(); }, 2, "BadNInput", kNInput},
      {"five inputs",
       [] {
         // args() takes at most four arrays, so the fifth is appended by hand.
         auto v = args(v5(), vt::dbl(1), vt::dbl(2), vt::str("2"));
         v.push_back(vt::dbl(1));
         return v;
       },
       1, "BadNInput", kNInput},
      {"two outputs", [] { return args(v5()); }, 2, "BadNOutput", kNOutput},
      {"two outputs before a bad X", [] { return args(vt::str("abc")); }, 2, "BadNOutput", kNOutput},
      {"single X", [] { return args(vt::num(mxSINGLE_CLASS, {1, 3}, {1, 2, 3})); }, 1,
       "BadTypeInput1", kType1},
      {"int8 X", [] { return args(vt::num(mxINT8_CLASS, {1, 3}, {1, 2, 3})); }, 1,
       "BadTypeInput1", kType1},
      {"char X", [] { return args(vt::str("abc")); }, 1, "BadTypeInput1", kType1},
      {"logical X", [] { return args(vt::logical({1, 2}, {true, false})); }, 1, "BadTypeInput1",
       kType1},
      {"cell X", [] { return args(vt::cell_row({})); }, 1, "BadTypeInput1", kType1},
      {"complex X", [] { return args(vt::cplx({1, 3}, {1, 2, 3}, {0, 1, 0})); }, 1,
       "BadTypeInput1", kType1},
      {"sparse X", [] { return args(vt::sparse(3, 1, {{0, 0, 1.0}, {2, 0, 4.0}})); }, 1,
       "BadTypeInput1", kType1},
      {"single spacing", [] { return args(v5(), vt::num(mxSINGLE_CLASS, {1, 1}, {2})); }, 1,
       "BadTypeInput2", kType2},
      {"char spacing", [] { return args(v5(), vt::str("1")); }, 1, "BadTypeInput2", kType2},
      {"sparse spacing", [] { return args(v5(), vt::sparse(1, 1, {{0, 0, 2.0}})); }, 1,
       "BadTypeInput2", kType2},
      {"sparse coordinates",
       [] { return args(v5(), vt::sparse(1, 5, {{0, 1, 1.0}, {0, 2, 2.0}, {0, 3, 3.0}, {0, 4, 4.0}})); },
       1, "BadTypeInput2", kType2},
      {"spacing type before a bad Dim", [] { return args(v5(), vt::str("x"), vt::dbl(0)); }, 1,
       "BadTypeInput2", kType2},
      {"char Dim", [] { return args(v5(), vt::dbl(1), vt::str("2")); }, 1, "BadTypeInput3", kType3},
      {"empty char Dim", [] { return args(v5(), vt::dbl(1), vt::str("")); }, 1, "BadTypeInput3",
       kType3},
      {"logical Dim", [] { return args(v5(), vt::dbl(1), vt::logical({1, 1}, {true})); }, 1,
       "BadTypeInput3", kType3},
      {"cell Dim", [] { return args(v5(), vt::dbl(1), cell_of(vt::dbl(1))); }, 1,
       "BadTypeInput3", kType3},
      {"Dim [1 2]", [] { return args(v5(), vt::dbl(1), vt::row({1, 2})); }, 1, "BadSizeInput3",
       kSize3},
      {"Dim of two NaNs", [] { return args(v5(), vt::dbl(1), vt::row({kNaN, kNaN})); }, 1,
       "BadSizeInput3", kSize3},
      {"Dim 0", [] { return args(v5(), vt::dbl(1), vt::dbl(0)); }, 1, "BadValueInput3", kValue3},
      {"Dim -1", [] { return args(v5(), vt::dbl(1), vt::dbl(-1)); }, 1, "BadValueInput3", kValue3},
      {"Dim 1.5", [] { return args(v5(), vt::dbl(1), vt::dbl(1.5)); }, 1, "BadValueInput3",
       kValue3},
      {"Dim NaN", [] { return args(v5(), vt::dbl(1), vt::dbl(kNaN)); }, 1, "BadValueInput3",
       kValue3},
      {"Dim -Inf", [] { return args(v5(), vt::dbl(1), vt::dbl(-kInf)); }, 1, "BadValueInput3",
       kValue3},
      {"int8 Dim 0", [] { return args(v5(), vt::dbl(1), vt::num(mxINT8_CLASS, {1, 1}, {0})); }, 1,
       "BadValueInput3", kValue3},
      {"Dim value before the coordinate count",
       [] { return args(v5(), vt::row({1, 2, 3}), vt::dbl(0.5)); }, 1, "BadValueInput3", kValue3},
      {"3 coordinates for a dimension of 4",
       [] { return args(vt::mat({4, 2}, std::vector<double>(8, 1.0)), vt::row({1, 2, 3})); }, 1,
       "BadSizeInput2", kSize2},
      {"6 coordinates for 5 points", [] { return args(v5(), vt::row({1, 2, 3, 4, 5, 6})); }, 1,
       "BadSizeInput2", kSize2},
      {"coordinates along a dimension beyond the last",
       [] { return args(m34(), vt::row({1, 2}), vt::dbl(3)); }, 1, "BadSizeInput2", kSize2},
      {"coordinates along Dim Inf", [] { return args(m34(), vt::row({1, 2}), vt::dbl(kInf)); }, 1,
       "BadSizeInput2", kSize2},
      {"coordinate count before the method",
       [] { return args(v5(), vt::row({1, 2}), vt::dbl(2), vt::dbl(2)); }, 1, "BadSizeInput2",
       kSize2},
      {"numeric method", [] { return args(v5(), vt::dbl(1), vt::dbl(2), vt::dbl(2)); }, 1,
       "BadTypeInput4", kType4},
      {"empty method", [] { return args(v5(), vt::dbl(1), vt::dbl(2), vt::str("")); }, 1,
       "BadTypeInput4", kType4},
      {"cell method", [] { return args(v5(), vt::dbl(1), vt::dbl(2), cell_of(vt::str("2"))); },
       1, "BadTypeInput4", kType4},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Kept in a variable so that the arrays stay alive while slope() works on pointers to them.
    auto in = c.inputs();
    EXPECT_TRUE(vt::Fails(slope(c.nlhs, in), std::string("Varnok:Slopewise:") + c.id, c.message));
  }
}

// An empty X comes back as it is, before any other input is looked at.
TEST(SlopewiseErrors, EmptyXIsReturnedWhateverFollows) {
  // The zero length stands in the first, the second and a middle position, so the empty test has
  // to look at the element count and not at one fixed dimension.
  const vt::Dims shapes[] = {{0, 0}, {0, 3}, {4, 0}, {2, 0, 3}};
  for (const vt::Dims &d : shapes) {
    vt::Arr x = vt::zeros(mxDOUBLE_CLASS, d);
    // args() takes its arrays by value, so a copy goes in and x stays here as the expected value.
    EXPECT_TRUE(vt::Returns(slope(1, args(vt::copy(x.get()))), x.get()));
    // The char spacing, Dim -1 and numeric method would each raise an error with a non-empty X;
    // here they must go unnoticed. This call also asks for no output, and the result still has to
    // be there.
    EXPECT_TRUE(vt::Returns(slope(0, args(vt::copy(x.get()), vt::str("bad"), vt::dbl(-1),
                                          vt::dbl(7))),
                            x.get()));
  }
}

// ---- worked examples ---------------------------------------------------------------------------

struct ValueCase {
  const char *what;
  std::function<std::vector<vt::Arr>()> inputs;
  std::function<vt::Arr()> expected;
};

// Two cases worth tracing. Values [1 2 4] at [0 0 1]: the first step is 1/(0-0) = Inf, the middle
// (4-1)/(1-0) = 3, the last (4-2)/(1-0) = 2. Values [0 1 9] at [0 1 3]: the plain method gives
// (9-0)/3 = 3 in the middle; the second-order one has gaps 1 and 2, so 1*(9/2)/3 + (1-1/2)*1 = 2.
// The end values 1 and 4 are the same for both methods.
TEST(SlopewiseValues, WorkedExamples) {
  const ValueCase cases[] = {
      {"squares", [] { return args(v5()); }, [] { return vt::row({3, 4, 6, 8, 9}); }},
      {"squares, spacing 2", [] { return args(v5(), vt::dbl(2)); },
       [] { return vt::row({1.5, 2, 3, 4, 4.5}); }},
      {"squares as a column", [] { return args(vt::col({1, 4, 9, 16, 25})); },
       [] { return vt::col({3, 4, 6, 8, 9}); }},
      {"row along dimension 2 explicitly", [] { return args(v5(), vt::dbl(1), vt::dbl(2)); },
       [] { return vt::row({3, 4, 6, 8, 9}); }},
      {"row along dimension 1 is zeros", [] { return args(v5(), vt::dbl(1), vt::dbl(1)); },
       [] { return vt::row({0, 0, 0, 0, 0}); }},
      {"1-by-1", [] { return args(vt::dbl(7)); }, [] { return vt::dbl(0); }},
      {"1-by-1 with coordinates of one element", [] { return args(vt::dbl(7), vt::dbl(3)); },
       [] { return vt::dbl(0); }},
      {"Dim 3 for a matrix", [] { return args(m34(), vt::dbl(1), vt::dbl(3)); },
       [] { return vt::zeros(mxDOUBLE_CLASS, {3, 4}); }},
      {"Dim Inf", [] { return args(m34(), vt::dbl(1), vt::dbl(kInf)); },
       [] { return vt::zeros(mxDOUBLE_CLASS, {3, 4}); }},
      {"Dim 1e300", [] { return args(m34(), vt::dbl(2), vt::dbl(1e300)); },
       [] { return vt::zeros(mxDOUBLE_CLASS, {3, 4}); }},
      {"Dim [] is the default", [] { return args(v5(), vt::dbl(1), vt::empty()); },
       [] { return vt::row({3, 4, 6, 8, 9}); }},
      {"int8 Dim 2", [] { return args(v5(), vt::dbl(1), vt::num(mxINT8_CLASS, {1, 1}, {2})); },
       [] { return vt::row({3, 4, 6, 8, 9}); }},
      {"uint64 Dim 2", [] { return args(v5(), vt::dbl(1), vt::num(mxUINT64_CLASS, {1, 1}, {2})); },
       [] { return vt::row({3, 4, 6, 8, 9}); }},
      {"sparse Dim 2", [] { return args(v5(), vt::dbl(1), vt::sparse(1, 1, {{0, 0, 2.0}})); },
       [] { return vt::row({3, 4, 6, 8, 9}); }},
      {"Spacing []", [] { return args(v5(), vt::empty()); },
       [] { return vt::row({3, 4, 6, 8, 9}); }},
      {"default spacing 1", [] { return args(vt::row({1, 1, 2})); },
       [] { return vt::row({0, 0.5, 1}); }},
      {"Spacing 0 gives Inf", [] { return args(vt::row({1, 2, 4}), vt::dbl(0)); },
       [] { return vt::row({kInf, kInf, kInf}); }},
      {"Spacing 0 gives -Inf", [] { return args(vt::row({3, 2, 1}), vt::dbl(0)); },
       [] { return vt::row({-kInf, -kInf, -kInf}); }},
      {"repeated coordinates give Inf", [] { return args(vt::row({1, 2, 4}), vt::row({0, 0, 1})); },
       [] { return vt::row({kInf, 3, 2}); }},
      {"n = 2, uniform", [] { return args(vt::row({1, 4}), vt::dbl(4)); },
       [] { return vt::row({0.75, 0.75}); }},
      {"n = 2, coordinates", [] { return args(vt::row({1, 4}), vt::row({1, 5})); },
       [] { return vt::row({0.75, 0.75}); }},
      {"n = 2, second order", [] { return args(vt::row({1, 4}), vt::row({1, 5}), vt::empty(), vt::str("2")); },
       [] { return vt::row({0.75, 0.75}); }},
      {"coordinates [0 1 3]", [] { return args(vt::row({0, 1, 9}), vt::row({0, 1, 3})); },
       [] { return vt::row({1, 3, 4}); }},
      {"coordinates [0 1 3], second order",
       [] { return args(vt::row({0, 1, 9}), vt::row({0, 1, 3}), vt::dbl(2), vt::str("2")); },
       [] { return vt::row({1, 2, 4}); }},
      {"coordinates as a column, method '2nd'",
       [] { return args(vt::row({0, 1, 9}), vt::col({0, 1, 3}), vt::empty(), vt::str("2nd")); },
       [] { return vt::row({1, 2, 4}); }},
      {"method 'x' is the default method",
       [] { return args(vt::row({0, 1, 9}), vt::row({0, 1, 3}), vt::empty(), vt::str("x2")); },
       [] { return vt::row({1, 3, 4}); }},
      {"complex coordinates: real parts only",
       [] { return args(vt::row({0, 1, 9}), vt::cplx({1, 3}, {0, 1, 3}, {5, -7, 2})); },
       [] { return vt::row({1, 3, 4}); }},
      {"scalar spacing ignores the method", [] { return args(v5(), vt::dbl(2), vt::empty(), vt::str("2")); },
       [] { return vt::row({1.5, 2, 3, 4, 4.5}); }},
      {"matrix along dimension 2, coordinates, second order",
       [] {
         // Data are listed column by column, so the two rows are [0 1 9] and [0 2 18]. The second
         // is twice the first, and so are its slopes: [1 2 4] and [2 4 8].
         return args(vt::mat({2, 3}, {0, 0, 1, 2, 9, 18}), vt::row({0, 1, 3}), vt::dbl(2),
                     vt::str("2"));
       },
       [] { return vt::mat({2, 3}, {1, 2, 2, 4, 4, 8}); }},
      {"1-by-1-by-4 defaults to dimension 3",
       [] { return args(vt::mat({1, 1, 4}, {1, 4, 9, 16})); },
       [] { return vt::mat({1, 1, 4}, {3, 4, 6, 7}); }},
      {"N-d result keeps its dimensions",
       [] { return args(vt::mat({2, 1, 2}, {1, 2, 5, 8}), vt::dbl(1), vt::dbl(3)); },
       [] { return vt::mat({2, 1, 2}, {4, 6, 4, 6}); }},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto in = c.inputs();
    // Held in a variable because the comparison gets a bare pointer to it.
    vt::Arr want = c.expected();
    EXPECT_TRUE(vt::Returns(slope(1, in), want.get()));
  }
}

// 0 times the infinite factor of a zero spacing: NaN, whatever its sign bit.
TEST(SlopewiseValues, ZeroSpacingOverAFlatStepIsNaN) {
  // With h = 0 the factor 1/h is Inf. The first step is (1-1)*Inf = NaN, the middle (2-1)*Inf and
  // the last (2-1)*Inf are Inf. A direct comparison cannot express the first one, since NaN is
  // unequal to itself.
  auto r = slope(1, args(vt::row({1, 1, 2}), vt::dbl(0)));
  // ASSERT rather than EXPECT: a failed call must end the test here, before outputs[0] is read.
  // The size check below protects y[0] to y[2] in the same way.
  ASSERT_TRUE(vt::Succeeds(r));
  std::vector<double> y = vt::values(r.outputs[0].get());
  ASSERT_EQ(y.size(), 3u);
  EXPECT_TRUE(std::isnan(y[0]));
  EXPECT_EQ(y[1], kInf);
  EXPECT_EQ(y[2], kInf);
}

TEST(SlopewiseValues, ResultFillsAnsWithoutRequestedOutput) {
  // With nlhs 0 MATLAB still accepts a value in plhs[0] and shows it as ans, so the function has
  // to set it.
  EXPECT_TRUE(vt::Returns(slope(0, args(v5())), vt::row({3, 4, 6, 8, 9}).get()));
}

// ---- reference loop ----------------------------------------------------------------------------

// Each element on its own from its subscript along the dimension, with each formula written out
// with its grouping: direct quotients for a single vector, reciprocals times differences when
// the array holds several vectors.
std::vector<double> reference(const std::vector<double> &x, const vt::Dims &d, size_t k,
                              double h, const std::vector<double> &s, bool second) {
  const size_t N = x.size();
  // Starts as zeros, which is already the answer when the working dimension has length 1 or lies
  // beyond the last one.
  std::vector<double> y(N, 0.0);
  // stride is the distance in memory between neighbours along dimension k, the product of the
  // lengths before it. For dimensions {2, 1, 2} and k = 2 it is 2 and n is 2. With k past the end
  // both stay 1.
  size_t stride = 1, n = 1;
  if (k < d.size()) {
    for (size_t i = 0; i < k; ++i) stride *= d[i];
    n = d[k];
  }
  // One point has no neighbour to take a difference with. From here on n is at least 2, so s[1]
  // and s[n - 2] exist.
  if (n < 2) return y;
  // One vector fills the whole array. This picks division or multiplication by a reciprocal for
  // coordinates; the two can round differently, so a bitwise comparison has to follow the same
  // choice.
  const bool single = N == n;
  for (size_t e = 0; e < N; ++e) {
    // The division drops the position in the lower dimensions, the modulo that in the higher ones.
    // For a 2-by-3 array along k = 1, element 5 gives (5 / 2) % 3 = 2, the last column.
    const size_t r = (e / stride) % n;
    // Without this guard and the one for hi, an end element would read a value of a neighbouring
    // vector or one outside x. The 0.0 stand in for a missing neighbour and enter no formula that
    // is used at that end.
    const double lo = r > 0 ? x[e - stride] : 0.0;
    const double hi = r + 1 < n ? x[e + stride] : 0.0;
    const double mid = x[e];
    // An empty s stands for uniform spacing h. Multiplying by 1/h must not be simplified to a
    // division: in doubles 49*(1.0/49) is just below 1, while 49/49.0 is exactly 1.
    if (s.empty()) {
      if (r == 0) y[e] = (hi - mid) * (1.0 / h);
      else if (r == n - 1) y[e] = (mid - lo) * (1.0 / h);
      else y[e] = (hi - lo) * (1.0 / (h + h));
      continue;
    }
    // Both methods use the same one-sided difference at the two ends; second matters for inner
    // points alone.
    if (r == 0 || r == n - 1) {
      const double dx = r == 0 ? hi - mid : mid - lo;
      const double ds = r == 0 ? s[1] - s[0] : s[n - 1] - s[n - 2];
      y[e] = single ? dx / ds : dx * (1.0 / ds);
      continue;
    }
    // H is taken from the outer coordinates and not as h1 + h2, which could differ in the last
    // bit.
    const double h1 = s[r] - s[r - 1], h2 = s[r + 1] - s[r], H = s[r + 1] - s[r - 1];
    // For inner points the second-order form weights the neighbours by the gaps. With values 0, 1,
    // 9 and h1 = 1, h2 = 2, H = 3 the single-vector form is 4.5/3 + 0.5*1 = 2 and the other one
    // (1/6)*9 + 0.5*1 - 0 = 2. They agree as algebra but round on their own, so keep the
    // parentheses as they are.
    if (!second) y[e] = single ? (hi - lo) / H : (hi - lo) * (1.0 / H);
    else if (single)
      y[e] = (h1 * ((1.0 / h2) * hi) - lo * ((1.0 / h1) * h2)) / H + (1.0 / h1 - 1.0 / h2) * mid;
    else
      y[e] = ((h1 / (H * h2)) * hi + (1.0 / h1 - 1.0 / h2) * mid) - (h2 / (h1 * H)) * lo;
  }
  return y;
}

// Random shapes of one to four dimensions, lengths 1 to 6 (the dimension along which we work is
// often the only one longer than 1, so single vectors come up too), every dimension in turn and
// one beyond, uniform spacing and coordinates with both methods.
TEST(SlopewiseReference, RandomShapesBitForBit) {
  // The fixed seed makes the engine repeat its sequence from run to run. The C++ standard leaves
  // the algorithms of the distributions open, so another standard library can draw other shapes
  // and values.
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int> ndims(1, 4), len(1, 6), coin(0, 3);
  std::normal_distribution<double> value(0.0, 10.0);
  std::uniform_real_distribution<double> gap(0.01, 3.0);
  int checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // Gives 2 to 5 lengths, set to 1 first and then drawn; a draw of 0 from the coin, one in four,
    // keeps a length at 1.
    vt::Dims d(size_t(ndims(rng)) + 1, 1);
    for (mwSize &l : d) l = coin(rng) == 0 ? 1 : mwSize(len(rng));
    // A second chance for the first length to become 1, which makes rows and higher default-like
    // vectors more frequent.
    d[0] = coin(rng) == 0 ? 1 : d[0];
    const size_t N = vt::numel(d);
    std::vector<double> x(N);
    for (double &v : x) v = value(rng);
    vt::Arr X = vt::mat(d, x);
    // Read back from the array because MATLAB drops trailing dimensions of length 1, so shape can
    // be shorter than d. The loop over k and reference() must use the same list.
    vt::Dims shape = vt::dims(X.get());
    // The <= is intended: k equal to shape.size() is the dimension just beyond the last, where the
    // result must be zeros.
    for (size_t k = 0; k <= shape.size(); ++k) {
      const size_t n = k < shape.size() ? shape[k] : 1;
      std::vector<double> s(n);
      double at = value(rng);
      // A running sum with steps between 0.01 and 3, about one in four of them backwards. The
      // coordinates are therefore not sorted, yet two adjacent ones do not coincide.
      for (double &c : s) c = (at += gap(rng) * (coin(rng) == 0 ? -1.0 : 1.0));
      const double h = gap(rng);
      struct Variant {
        double h;
        std::vector<double> s;
        bool second;
      } variants[] = {{h, {}, false}, {h, s, false}, {h, s, true}};
      for (const Variant &v : variants) {
        // With n = 1 the coordinates would be a single number, which has the same form as a scalar
        // spacing and is no coordinate case.
        if (!v.s.empty() && n < 2) continue;
        SCOPED_TRACE(vt::describe(X.get()) + " dim " + std::to_string(k + 1) +
                     (v.s.empty() ? " uniform" : v.second ? " second order" : " coordinates"));
        vt::Arr spacing = v.s.empty() ? vt::dbl(v.h) : vt::row(v.s);
        vt::Arr want = vt::mat(shape, reference(x, shape, k, v.h, v.s, v.second));
        // k counts from 0 here while the Dim input counts from 1. The temporary arrays last until
        // the whole call expression is finished.
        auto r = vt::call(kName, 1, {X.get(), spacing.get(), vt::dbl(double(k + 1)).get(),
                                     vt::str(v.second ? "2" : "1").get()});
        EXPECT_TRUE(vt::Returns(r, want.get()));
        ++checked;
      }
    }
  }
  // Guards against a loop that silently skips its work. An array has at least two dimensions, so k
  // takes at least three values and the uniform variant alone gives 300 * 3 = 900 checks; passing
  // 1000 needs coordinate variants as well.
  EXPECT_GT(checked, 1000);
}

// The default dimension is the first of length other than 1.
TEST(SlopewiseReference, DefaultDimension) {
  const vt::Dims shapes[] = {{1, 1, 3, 2}, {1, 4}, {4, 1}, {1, 1, 1, 5}, {2, 3}, {1, 1, 1}};
  std::mt19937_64 rng(7);
  std::normal_distribution<double> value(0.0, 1.0);
  for (const vt::Dims &d : shapes) {
    const size_t N = vt::numel(d);
    size_t k = 0;
    while (k < d.size() && d[k] == 1) ++k;
    // An array with nothing but lengths of 1 runs the search off the end and falls back to the
    // first dimension. {1, 1, 3, 2} stops at k = 2, {1, 1, 1} ends here with k = 0.
    if (k == d.size()) k = 0;
    std::vector<double> x(N);
    for (double &v : x) v = value(rng);
    vt::Arr X = vt::mat(d, x);
    vt::Arr want = vt::mat(d, reference(x, vt::dims(X.get()), k, 1.0, {}, false));
    SCOPED_TRACE(vt::describe(X.get()));
    // X is the sole input, so the call has to find both the dimension and the spacing of 1.0 by
    // itself.
    EXPECT_TRUE(vt::Returns(vt::call(kName, 1, {X.get()}), want.get()));
  }
}

// ---- threads -----------------------------------------------------------------------------------

// Values that arithmetic treats unusually: NaNs with payloads and both signs, infinities, signed
// zeros, denormals and the largest finite numbers (whose differences overflow).
double awkward(size_t k) {
  // The order matters to callers: the thread test takes entries 0 and 1 as NaN coordinates, and
  // split_values() puts entries 0 to 2 at the start of the data and 3 to 5 at the end.
  const double values[] = {from_bits(0x7ff8000000000badULL),
                           from_bits(0xfff4000000000123ULL),
                           kInf,
                           -kInf,
                           -0.0,
                           0.0,
                           4.9e-324,
                           -2.2250738585072e-308,
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max()};
  // The index wraps around, so 12 gives the same value as 2.
  return values[k % (sizeof values / sizeof values[0])];
}

// Random values, a fifth of them awkward ones at random places (so that NaNs meet NaNs and
// infinities wherever the threads' ranges begin and end), and awkward ones at both ends.
std::vector<double> split_values(size_t N, std::mt19937_64 &rng) {
  std::normal_distribution<double> value(0.0, 10.0);
  std::uniform_int_distribution<size_t> pick(0, 49);
  std::vector<double> x(N);
  for (double &v : x) {
    // One draw does two jobs: 10 of the 50 outcomes lie below 10, a fifth, and such an outcome is
    // itself the index of the awkward value.
    const size_t k = pick(rng);
    v = k < 10 ? awkward(k) : value(rng);
  }
  // Overwrites the first three elements in order and the last three from the end inwards, so x[N -
  // 1] is -Inf and x[N - 3] is 0.0. N must be at least 6 for the two groups not to overlap.
  for (size_t e = 0; e < 3; ++e) {
    x[e] = awkward(e);
    x[N - 1 - e] = awkward(e + 3);
  }
  return x;
}

// The bits of want in every element, except that a NaN may stand for any NaN: which payload
// survives where two NaNs meet is the compiler's choice of operand order, not a formula's.
::testing::AssertionResult SameUpToNaNs(const vt::Result &r, const std::vector<double> &want) {
  auto ok = vt::Succeeds(r);
  // Hands on the failure with its message, and keeps outputs[0] from being read after a failed
  // call.
  if (!ok) return ok;
  const std::vector<double> got = vt::values(r.outputs[0].get());
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " elements";
  // Compares bits because == would let 0.0 pass for -0.0. A NaN against a number is not excused by
  // the first condition and fails on its bits.
  for (size_t e = 0; e < got.size(); ++e)
    if (!(std::isnan(got[e]) && std::isnan(want[e])) && vt::bits(got[e]) != vt::bits(want[e]))
      return ::testing::AssertionFailure() << "element " << e << ": " << got[e] << ", not "
                                           << want[e];
  return ::testing::AssertionSuccess();
}

// Calls large enough to split, along the first dimension and beyond it, with uniform spacing,
// coordinates and the second-order method, as single vectors and as several: 1, 2 and 3 threads
// give the same bits, and 3 threads those of the plain loop (up to NaN payloads).
TEST(SlopewiseThreads, SameResultOnAnyNumberOfThreads) {
  struct Case {
    const char *what;
    vt::Dims dims;
    size_t k;  // 0-based working dimension
  } cases[] = {
      {"one long column", {200003, 1}, 0},
      {"one long row", {1, 200003}, 1},
      {"columns split mid-vector", {1001, 211}, 0},
      {"long columns, factor vectors split too", {40009, 3}, 0},
      {"rows of a wide matrix", {7, 30011}, 1},
      {"two long rows, along dim 2", {100003, 2}, 1},
      {"middle dimension of a 3-d array", {50, 41, 103}, 1},
      {"last dimension of a 3-d array", {33, 31, 211}, 2},
  };
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> gap(0.01, 3.0);
  for (const Case &c : cases) {
    const size_t N = vt::numel(c.dims);
    const std::vector<double> x = split_values(N, rng);
    vt::Arr X = vt::mat(c.dims, x);
    const size_t n = c.dims[c.k];
    std::vector<double> s(n);
    double at = 0.0;
    // Ascending at first, since each gap is at least 0.01; the lines below then disturb a few
    // places.
    for (double &v : s) v = (at += gap(rng));
    // Repeated, out-of-order and NaN coordinates.
    s[n / 2] = s[n / 2 - 1];
    // The index arithmetic needs n of at least 2. In the case of length 2 the edits fall on the
    // same two elements: s[1] becomes s[0], the swap exchanges them, and s[0] ends as awkward(0).
    // With n = 41 they touch separate places: 20, 13 and 14, 10 and 8.
    std::swap(s[n / 3], s[n / 3 + 1]);
    s[n / 4] = awkward(1);
    s[n / 5] = awkward(0);
    for (bool coords : {false, true}) {
      for (bool second : {false, true}) {
        // A scalar spacing ignores the method, so uniform with second order would repeat the case
        // before it.
        if (!coords && second) continue;
        SCOPED_TRACE(std::string(c.what) +
                     (!coords ? " uniform" : second ? " second order" : " coordinates"));
        vt::Arr spacing = coords ? vt::row(s) : vt::dbl(0.3);
        vt::Arr dim = vt::dbl(double(c.k + 1));
        vt::Arr method = vt::str(second ? "2" : "1");
        // Bare pointers, valid because X, spacing, dim and method are named variables that live
        // through both calls below.
        const std::vector<const mxArray *> in = {X.get(), spacing.get(), dim.get(), method.get()};
        EXPECT_TRUE(vt::SameOnAnyThreads(kName, 1, in));
        // Created after the comparison across thread counts, so that check runs before this limit
        // exists. Being a named object, it lasts through the call in the next statement.
        vt::ThreadLimit limit(3);
        EXPECT_TRUE(SameUpToNaNs(vt::call(kName, 1, in),
                                 reference(x, c.dims, c.k, 0.3,
                                           coords ? s : std::vector<double>{}, second)));
      }
    }
  }
}

// ---- memory ------------------------------------------------------------------------------------

// Only coordinates with several vectors need factor vectors; the other kernels allocate nothing
// but the result.
TEST(SlopewiseMemory, FactorVectorsOnlyForSeveralVectors) {
  // These arrays own the data; the table below holds plain pointers to them. Both have length 4
  // along their default dimension, matching the four coordinates.
  vt::Arr vec = vt::row({1, 2, 4, 8});
  vt::Arr matrix = vt::mat({4, 2}, {1, 2, 4, 8, 1, 3, 9, 27});
  vt::Arr s = vt::row({0, 1, 3, 4});
  vt::Arr h = vt::dbl(0.5);
  struct Case {
    const char *what;
    const mxArray *x;
    const char *method;
    const mxArray *spacing;
    // The result counts as 1. Several vectors with coordinates add one factor vector, 2 in total,
    // and the second-order method adds three, 4 in total.
    size_t allocations;
  } cases[] = {
      {"uniform, matrix", matrix.get(), "1", h.get(), 1},
      {"coordinates, one vector", vec.get(), "1", s.get(), 1},
      {"second order, one vector", vec.get(), "2", s.get(), 1},
      {"coordinates, several vectors", matrix.get(), "1", s.get(), 2},
      {"second order, several vectors", matrix.get(), "2", s.get(), 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto r = vt::call(kName, 1, {c.x, c.spacing, vt::empty().get(), vt::str(c.method).get()});
    EXPECT_TRUE(vt::Succeeds(r));
    EXPECT_EQ(r.allocations, c.allocations);
  }
}

TEST(SlopewiseMemory, FactorVectorFailures) {
  vt::Arr matrix = vt::mat({4, 2}, {1, 2, 4, 8, 1, 3, 9, 27});
  vt::Arr s = vt::row({0, 1, 3, 4});
  // Makes a fresh call with the same matrix and coordinates each time, so the failure cases differ
  // in the method and in the allocation that fails.
  auto run = [&](const char *method) {
    return vt::call(kName, 1, {matrix.get(), s.get(), vt::dbl(1).get(), vt::str(method).get()});
  };
  // Allocation 1 is the result; then the factor vector, or the three vectors a, b, c.
  vhost::fail_allocation_null(2);
  // Method "1" reports "Factor vector", method "2" below "Factor vectors"; the two texts belong to
  // separate allocation sites.
  EXPECT_TRUE(vt::Fails(run("1"), "Varnok:Slopewise:NoMemory",
                        "*** Slopewise[mex]: No memory for Factor vector."));
  // Failing the 2nd, 3rd and 4th allocation hits the three vectors one at a time, so the later
  // rounds fail with one or two of them already allocated.
  for (size_t k = 2; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // Set again in each round, just before the call it is meant for.
    vhost::fail_allocation_null(k);
    EXPECT_TRUE(vt::Fails(run("2"), "Varnok:Slopewise:NoMemory",
                          "*** Slopewise[mex]: No memory for Factor vectors."));
  }
  for (const char *method : {"1", "2"}) {
    // The sweep accepts two identifiers because the allocations fail in different ways: the factor
    // vectors give the function's own error, while MATLAB:nomem is MATLAB's own out-of-memory
    // error.
    size_t swept = vt::sweep_allocations([&] { return run(method); }, [](const std::string &id) {
      return id == "Varnok:Slopewise:NoMemory" || id == "MATLAB:nomem";
    });
    // The bound is the smaller of the two totals: method "1" allocates the result and one factor
    // vector.
    EXPECT_GE(swept, 2u);
  }
}

} // namespace

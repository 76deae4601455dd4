/*
 * Checks the Limitscan mex function, which reports whether an array has an element outside two
 * limits and the linear index of the first one. Small tables fix single answers and the order of
 * the error checks. The remaining tests generate data and compare each answer with `reference`, a
 * plain loop over the same values. Those generated tests draw from `specials`, so that class
 * extremes, neighbours of the limits and NaN turn up often, and they turn a result of 0 from
 * `reference` into the expected pair false and 0. Thread splits and sparse storage are held to the
 * same rule.
 */
#include "varnok_testing.h"
#include "split_edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::Arr;

Arr lg(bool b) { return vt::logical({1, 1}, {b}); }

// Asks for two outputs by default, so that the flag and the index are both compared. Tests that
// vary the output count go through `vt::call` themselves.
vhost::Result limitscan(const std::vector<Arr> &in, int nlhs = 2) {
  return vt::call("Limitscan", nlhs, vt::refs(in));
}

// A random count below n, as a size on every target.
size_t below(std::mt19937_64 &rng, size_t n) { return static_cast<size_t>(rng() % n); }

// These two are doubles, so the table rows for single write their infinity as a float.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// ---- behaviour on small, hand-checked inputs -----------------------------------------------------

struct Edge {
  const char *what;
  std::vector<Arr> in;
  // Expected first output: whether some element counts as outside.
  bool exceeds;
  // Expected second output: the one-based linear index of the first outside element, as a double,
  // or 0 when there is none.
  double index;
};

TEST(Limitscan, HandCheckedCases) {
  // Each row isolates one rule. With limits 3 and 0 the range is 0 to 3, so in {1, 5, -7} the 5 is
  // hit first and the index is 2. An element that 'f' passes over still counts as a position, so
  // {Inf, 5} gives 2, not 1. In the uint64 row, 2^53 + 1 would round to 2^53 as a double and look
  // inside, so the expected 2 needs a true integer comparison.
  Edge cases[] = {
      {"limits themselves are inside", vt::arrays(vt::row({1, 2, 3}), vt::dbl(1), vt::dbl(3)), false, 0},
      {"'e' puts the limits outside", vt::arrays(vt::row({1, 2, 3}), vt::dbl(1), vt::dbl(3), vt::str("e")), true, 1},
      {"'e' with the upper limit only", vt::arrays(vt::row({2, 3}), vt::dbl(1), vt::dbl(3), vt::str("e")), true, 2},
      {"limits are swapped", vt::arrays(vt::row({1, 5, -7}), vt::dbl(3), vt::dbl(0)), true, 2},
      {"a NaN element is never outside", vt::arrays(vt::row({nan, 1}), vt::dbl(0), vt::dbl(2)), false, 0},
      {"a NaN lower limit leaves the upper acting", vt::arrays(vt::row({1, 2}), vt::dbl(nan), vt::dbl(1.5)), true, 2},
      {"a NaN upper limit leaves the lower acting", vt::arrays(vt::row({1, -2}), vt::dbl(0), vt::dbl(nan)), true, 2},
      {"NaN limits make nothing outside", vt::arrays(vt::row({-inf, inf}), vt::dbl(nan), vt::dbl(nan)), false, 0},
      {"Inf is outside", vt::arrays(vt::row({inf, 5}), vt::dbl(0), vt::dbl(2)), true, 1},
      {"'f' passes over Inf", vt::arrays(vt::row({inf, 5}), vt::dbl(0), vt::dbl(2), vt::str("f")), true, 2},
      {"'f' passes over both infinities", vt::arrays(vt::row({inf, -inf}), vt::dbl(0), vt::dbl(2), vt::str("f")), false, 0},
      {"'f' keeps an inside Inf inside", vt::arrays(vt::row({inf}), vt::dbl(0), vt::dbl(inf), vt::str("f")), false, 0},
      {"Inf limits with 'e'", vt::arrays(vt::row({1, inf}), vt::dbl(-inf), vt::dbl(inf), vt::str("e")), true, 2},
      {"'a' compares |x|", vt::arrays(vt::row({-3, 1}), vt::dbl(-2), vt::dbl(2), vt::str("a")), true, 1},
      {"'a' lifts negatives into range", vt::arrays(vt::row({-1.5, 1}), vt::dbl(1), vt::dbl(2), vt::str("a")), false, 0},
      {"-0 equals the limit 0", vt::arrays(vt::row({-0.0}), vt::dbl(0), vt::dbl(1)), false, 0},
      {"-0 with 'e' is on the limit", vt::arrays(vt::row({-0.0}), vt::dbl(0), vt::dbl(1), vt::str("e")), true, 1},
      {"abs has no effect on unsigned data",
       vt::arrays(vt::num(mxUINT8_CLASS, {1, 1}, {200}), vt::num(mxUINT8_CLASS, {1, 1}, {0}),
            vt::num(mxUINT8_CLASS, {1, 1}, {100}), vt::str("a")),
       true, 1},
      {"int8 -128 stays -128 under abs",
       vt::arrays(vt::num(mxINT8_CLASS, {1, 1}, {-128}), vt::num(mxINT8_CLASS, {1, 1}, {-128}),
            vt::num(mxINT8_CLASS, {1, 1}, {127}), vt::str("a")),
       false, 0},
      {"int8 -128 under abs is below 0",
       vt::arrays(vt::num(mxINT8_CLASS, {1, 2}, {5, -128}), vt::num(mxINT8_CLASS, {1, 1}, {0}),
            vt::num(mxINT8_CLASS, {1, 1}, {127}), vt::str("a")),
       true, 2},
      {"64-bit integers compare exactly",
       vt::arrays(vt::typed<int64_t>({1, 1}, {INT64_MAX}), vt::typed<int64_t>({1, 1}, {0}),
            vt::typed<int64_t>({1, 1}, {INT64_MAX - 1})),
       true, 1},
      {"uint64 above 2^53 compares exactly",
       vt::arrays(vt::typed<uint64_t>({1, 2}, {1ull << 53, (1ull << 53) + 1}), vt::typed<uint64_t>({1, 1}, {0}),
            vt::typed<uint64_t>({1, 1}, {1ull << 53})),
       true, 2},
      {"'f' on single Inf", vt::arrays(vt::typed<float>({1, 2}, {-INFINITY, 3.0f}), vt::typed<float>({1, 1}, {0.0f}),
                                 vt::typed<float>({1, 1}, {1.0f}), vt::str("f")),
       true, 2},
      {"'f' has no effect on integers",
       vt::arrays(vt::num(mxINT32_CLASS, {1, 1}, {7}), vt::num(mxINT32_CLASS, {1, 1}, {0}),
            vt::num(mxINT32_CLASS, {1, 1}, {1}), vt::str("f")),
       true, 1},
      {"char is compared as codes", vt::arrays(vt::str("abz"), vt::str("a"), vt::str("y")), true, 3},
      {"char above 0x7FFF is unsigned", vt::arrays(vt::str16(u"a\u8000"), vt::str("a"), vt::str16(u"\uFFFF")), false, 0},
      {"empty X", vt::arrays(vt::empty(), vt::dbl(0), vt::dbl(1)), false, 0},
      {"index is linear in an N-d array",
       vt::arrays(vt::mat({2, 2, 2}, {0, 0, 0, 0, 0, 0, 3, 0}), vt::dbl(0), vt::dbl(1)), true, 7},
      {"only real parts are read", vt::arrays(vt::cplx({1, 2}, {1, 5}, {9, 0}), vt::dbl(0), vt::dbl(2)), true, 2},
      {"a complex limit gives its real part", vt::arrays(vt::row({1, 2}), vt::cplx({1, 1}, {1.5}, {7}), vt::dbl(0)), true, 2},
      {"'' is ignored", vt::arrays(vt::row({1, 2, 3}), vt::dbl(1), vt::dbl(3), vt::str("")), false, 0},
      {"'exclusive' acts as 'e'", vt::arrays(vt::row({1, 2, 3}), vt::dbl(1), vt::dbl(3), vt::str("exclusive")), true, 1},
      {"'abs' and 'finite' words",
       vt::arrays(vt::row({-inf, -3}), vt::dbl(0), vt::dbl(2), vt::str("abs"), vt::str("finite")), true, 2},
      {"keys repeat and come in any order",
       vt::arrays(vt::row({-2, 2}), vt::dbl(0), vt::dbl(2), vt::str("a"), vt::str("f"), vt::str("a"), vt::str("e")),
       true, 1},
      {"a key is read from its first character only",
       vt::arrays(vt::row({2}), vt::dbl(0), vt::dbl(2), vt::chars({2, 1}, u"ex")), true, 1},
  };
  for (Edge &c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace above
    // names the row that failed.
    EXPECT_TRUE(vt::Returns(limitscan(c.in), {lg(c.exceeds).get(), vt::dbl(c.index).get()}));
  }
}

TEST(Limitscan, OutputSlots) {
  auto x = vt::row({1, 5}), lo = vt::dbl(0), hi = vt::dbl(2);
  // Exceeds goes into the first slot also when no output is requested; Index only with two.
  for (int nlhs : {0, 1}) {
    // The 5 lies above the limit 2, so the flag must be true. A slot left at a default false would
    // be noticed.
    vhost::Result r = vt::call("Limitscan", nlhs, {x.get(), lo.get(), hi.get()});
    EXPECT_TRUE(vt::Returns(r, lg(true).get()));
    // A count of one also shows that no Index array is made when it was not asked for.
    EXPECT_EQ(r.outputs.size(), 1u);
  }
}

// ---- errors, and the order in which the inputs are checked --------------------------------------

TEST(Limitscan, Errors) {
  // Identifiers and messages are both compared, so rewording either one in Limitscan means
  // changing it here too.
  const char *n_in = "Varnok:Limitscan:BadNInput", *n_in_m = "*** Limitscan[mex]: 3 inputs required.";
  const char *n_out = "Varnok:Limitscan:BadNOutput", *n_out_m = "*** Limitscan[mex]: 2 outputs allowed.";
  const char *key = "Varnok:Limitscan:BadInput_Control";
  const char *key_char = "*** Limitscan[mex]: Control key must be a CHAR.";
  const char *key_name = "*** Limitscan[mex]: Control key is not a, e or f.";
  const char *scal = "Varnok:Limitscan:LimitsNotScalar", *scal_m = "*** Limitscan[mex]: Limits must be scalar.";
  const char *mixed = "Varnok:Limitscan:MixedClasses";
  const char *mixed_m = "*** Limitscan[mex]: Limits and array must be the same type.";
  const char *cls = "Varnok:Limitscan:BadClass";
  // Many rows break two rules at once, and the expected error tells which check runs first. The
  // order they fix is: input count, output count, keys from left to right, limit shape, matching
  // classes, accepted class. For example, a two-element lower limit together with a numeric key
  // must report the key, and single data with a two-element double limit must report the shape.
  vt::ErrorCase cases[] = {
      {"no inputs", 1, vt::arrays(), n_in, n_in_m},
      {"two inputs", 1, vt::arrays(vt::row({1, 2, 3}), vt::dbl(0)), n_in, n_in_m},
      {"input count before output count", 3, vt::arrays(vt::dbl(1)), n_in, n_in_m},
      {"three outputs", 3, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2)), n_out, n_out_m},
      {"output count before keys", 3, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::dbl(5)), n_out, n_out_m},
      {"numeric key", 1, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::dbl(5)), key, key_char},
      {"cell key", 1, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::cell_row(vt::arrays(vt::str("a")))), key, key_char},
      {"keys are case-sensitive", 1, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::str("A")), key, key_name},
      {"unknown key", 1, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::str("x")), key, key_name},
      {"i is no key", 1, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::str("inclusive")), key, key_name},
      {"a bad key after good ones", 1, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::str("a"), vt::str(""), vt::str("b")),
       key, key_name},
      {"keys in input order", 1, vt::arrays(vt::dbl(1), vt::dbl(0), vt::dbl(2), vt::str("q"), vt::dbl(1)), key, key_name},
      {"keys before limits", 1, vt::arrays(vt::dbl(1), vt::row({0, 1}), vt::dbl(2), vt::dbl(3)), key, key_char},
      {"two-element lower limit", 1, vt::arrays(vt::row({1, 2, 3}), vt::row({0, 1}), vt::dbl(3)), scal, scal_m},
      {"empty upper limit", 1, vt::arrays(vt::row({1, 2, 3}), vt::dbl(0), vt::empty()), scal, scal_m},
      {"limits on empty X still checked", 1, vt::arrays(vt::empty(), vt::dbl(0), vt::row({1, 2})), scal, scal_m},
      {"limit shape before class", 1, vt::arrays(vt::typed<float>({1, 1}, {1}), vt::row({0, 1}), vt::dbl(2)), scal, scal_m},
      {"single X, double limits", 1, vt::arrays(vt::typed<float>({1, 1}, {1}), vt::dbl(0), vt::dbl(2)), mixed, mixed_m},
      {"upper limit of another class", 1,
       vt::arrays(vt::num(mxINT8_CLASS, {1, 1}, {1}), vt::num(mxINT8_CLASS, {1, 1}, {0}), vt::num(mxUINT8_CLASS, {1, 1}, {2})),
       mixed, mixed_m},
      {"classes before class acceptance", 1, vt::arrays(lg(true), lg(false), vt::dbl(1)), mixed, mixed_m},
      {"logical", 1, vt::arrays(lg(true), lg(false), lg(true)), cls, "*** Limitscan[mex]: Class not accepted: logical"},
      {"empty logical", 1, vt::arrays(vt::empty(mxLOGICAL_CLASS), lg(false), lg(true)), cls,
       "*** Limitscan[mex]: Class not accepted: logical"},
      {"cell", 1, vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1))), vt::cell_row(vt::arrays(vt::dbl(1))), vt::cell_row(vt::arrays(vt::dbl(1)))),
       cls, "*** Limitscan[mex]: Class not accepted: cell"},
      {"struct", 1,
       vt::arrays(vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1))), vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1))),
            vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1)))),
       cls, "*** Limitscan[mex]: Class not accepted: struct"},
      {"function handle", 1,
       vt::arrays(vt::object("function_handle", mxFUNCTION_CLASS), vt::object("function_handle", mxFUNCTION_CLASS),
            vt::object("function_handle", mxFUNCTION_CLASS)),
       cls, "*** Limitscan[mex]: Class not accepted: function_handle"},
  };
  vt::expect_errors("Limitscan", cases);
}

// The two outputs are the call's only allocations; each failing in turn ends the call cleanly.
TEST(Limitscan, AllocatesOnlyItsOutputs) {
  // The inputs are built outside the lambda, so that the sweep repeats only the call itself.
  auto x = vt::row({1, 5}), lo = vt::dbl(0), hi = vt::dbl(2);
  // The second lambda decides which error identifier is acceptable when an allocation fails: only
  // the host's out-of-memory error.
  size_t points = vt::sweep_allocations([&] { return vt::call("Limitscan", 2, {x.get(), lo.get(), hi.get()}); },
                                        [](const std::string &id) { return id == "MATLAB:nomem"; });
  // One allocation for the flag and one for the index. A temporary buffer added to Limitscan would
  // raise this count.
  EXPECT_EQ(points, 2u);
}

// ---- against a plain scan written out here -------------------------------------------------------

// The element-by-element rule, written without regard to how the deliverable does it.
template <class T> double reference(const std::vector<T> &x, T lo, T hi, bool a, bool e, bool f) {
  // Limits 3 and 0 become 0 and 3. A comparison with NaN is false, so a NaN limit stays on the
  // side where it was given and the other limit keeps its role.
  if (hi < lo) std::swap(lo, hi);
  for (size_t k = 0; k < x.size(); ++k) {
    T v = x[k];
    // Unsigned classes and char16_t take neither branch, which is why 'a' leaves them as they are.
    if constexpr (std::is_floating_point_v<T>) {
      if (a) v = std::copysign(v, T(1));
    } else if constexpr (std::is_signed_v<T>) {
      // The smallest value has no positive counterpart: int8 -128 would need 128. It is left as it
      // is, which also avoids signed overflow in the negation of the wider types.
      if (a && v < 0 && v != std::numeric_limits<T>::min()) v = T(-v);
    }
    bool out;
    // Both forms ask whether the value is outside, never whether it is inside. Comparisons with
    // NaN are false, so a NaN element is not reported and a NaN limit does nothing. Rewriting this
    // as a negated inside test would reverse that.
    if (e) out = v <= lo || v >= hi;
    else out = v < lo || v > hi;
    if (!out) continue;
    if constexpr (std::is_floating_point_v<T>) {
      // This comes after the range test, so 'f' only drops infinities that are already outside,
      // and the scan goes on to the next element.
      if (f && std::isinf(x[k])) continue;
    }
    // One-based, which leaves 0 free to mean that nothing is outside.
    return double(k + 1);
  }
  return 0;
}

// Values that sit on the edges of each class: extremes, their neighbours, 64-bit values beyond
// 2^53 that doubles cannot tell apart, and for floats -0, denormals, infinities and NaN.
template <class T> std::vector<T> specials() {
  using L = std::numeric_limits<T>;
  // The planted test uses the limits 2 and 9, so this list has values on them, just inside (3) and
  // just outside (1 and 10). Some entries coincide, such as `L::lowest()` and 0 for unsigned
  // types, which only makes them more likely to be drawn.
  std::vector<T> v = {T(0), T(1), T(2), T(3), T(9), T(10), L::max(), T(L::max() - 1), L::lowest()};
  if constexpr (std::is_floating_point_v<T>) {
    v.insert(v.end(), {T(-0.0), T(-1), T(-2.5), T(2.5), T(-9), L::denorm_min(), T(-L::denorm_min()), L::infinity(),
                       -L::infinity(), L::quiet_NaN(), T(1e30), T(-1e30)});
  } else {
    // For signed types this is the most negative value that can still be negated: -127 for int8,
    // next to -128, which cannot.
    v.push_back(T(L::lowest() + 1));
    if constexpr (std::is_signed_v<T>) v.insert(v.end(), {T(-1), T(-2), T(-3), T(-9), T(-10)});
    if constexpr (sizeof(T) == 8) {
      // As doubles, `big` and `big + 1` are the same number, so a scan that converts 64-bit data
      // would misjudge one against the other as a limit.
      const T big = T(T(1) << 53);
      v.insert(v.end(), {big, T(big + 1), T(big + 2), T(L::max() - 2)});
      if constexpr (std::is_signed_v<T>) v.insert(v.end(), {T(-big), T(-big - 1), T(L::lowest() + 2)});
    }
  }
  return v;
}

// The list of edge values is built once for each type, on first use, and half of the draws come
// from it.
template <class T> T random_value(std::mt19937_64 &rng) {
  static const std::vector<T> sp = specials<T>();
  if (below(rng, 2)) return sp[below(rng, sp.size())];
  // Floats stay within -12 to 12, so that elements and limits often fall between one another.
  // Integers take the low bits of the generator and so cover their whole range.
  if constexpr (std::is_floating_point_v<T>) return T(std::uniform_real_distribution<double>(-12, 12)(rng));
  else return static_cast<T>(rng());
}

// Limits must have the class of the array, so they are built from the same T.
template <class T> Arr scalar(T v) { return vt::typed<T>({1, 1}, {v}); }

// The fixture holds no state. It exists so that each typed test below is instantiated for each
// element type in the list.
template <class T> class LimitscanTyped : public ::testing::Test {};
using Types = ::testing::Types<double, float, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t,
                               uint64_t, char16_t>;
TYPED_TEST_SUITE(LimitscanTyped, Types);

// Every key combination, the keys given as letters or as words.
const char *const key_forms[2][3] = {{"a", "e", "f"}, {"abs", "exclusive", "finite"}};

// Bits 0 to 2 of `keys` switch on a, e and f, and bit 3 chooses words instead of letters. With
// keys = 13, binary 1101, the call gets "abs" and "finite".
template <class T>
::testing::AssertionResult agrees(const std::vector<T> &x, T lo, T hi, int keys) {
  Arr X = vt::typed<T>({1, x.size()}, x), Lo = scalar(lo), Hi = scalar(hi);
  std::vector<Arr> key_args;
  for (int b = 0; b < 3; ++b)
    if (keys & (1 << b)) key_args.push_back(vt::str(key_forms[(keys >> 3) & 1][b]));
  // `in` holds plain pointers, so the arrays and `key_args` have to stay alive until the call
  // returns.
  std::vector<const mxArray *> in = {X.get(), Lo.get(), Hi.get()};
  for (Arr &k : key_args) in.push_back(k.get());
  vhost::Result r = vt::call("Limitscan", 2, in);
  const double want = reference(x, lo, hi, keys & 1, keys & 2, keys & 4);
  // An index of 0 means no hit, so the expected flag follows from the index and needs no
  // computation of its own.
  auto ok = vt::Returns(r, {lg(want != 0).get(), vt::dbl(want).get()});
  if (!ok) ok << " (n=" << x.size() << ", keys=" << (keys & 7) << ")";
  return ok;
}

// Random values and limits drawn from the class's edge values and from anywhere in its range.
TYPED_TEST(LimitscanTyped, RandomDataAgreesWithPlainScan) {
  using T = TypeParam;
  // A fixed seed repeats the same sequence of draws on each run, so a failure can be reproduced.
  std::mt19937_64 rng(20261222);
  for (int trial = 0; trial < 3000; ++trial) {
    // Lengths run from 0 to 11, so empty arrays are among the trials.
    std::vector<T> x(below(rng, 12));
    for (T &v : x) v = random_value<T>(rng);
    // The limits are drawn independently, so they often arrive swapped. Key values from 0 to 15
    // cover each combination in both spellings.
    ASSERT_TRUE(agrees(x, random_value<T>(rng), random_value<T>(rng), int(below(rng, 16))));
  }
}

// One edge value planted at every offset of arrays that are otherwise inside (or, for floats,
// NaN, or infinite), for lengths around one, two and three screening blocks, with every key
// combination: each path of the screened scan, and the first of two outside elements.
TYPED_TEST(LimitscanTyped, PlantedValueAtEveryOffset) {
  using T = TypeParam;
  std::mt19937_64 rng(7);
  // The number of elements in 256 bytes: 32 for double, 256 for int8. For double the longer
  // lengths below are then 31, 32, 33, 63, 65 and 98. A different block size in the scan calls for
  // a change here.
  const size_t B = 256 / sizeof(T);
  const std::vector<T> sp = specials<T>();
  const std::vector<size_t> lengths = {1, 2, 3, 5, 8, 9, B - 1, B, B + 1, 2 * B - 1, 2 * B + 1, 3 * B + 2};
  for (size_t n : lengths) {
    for (size_t at = 0; at < n; ++at) {
      std::vector<T> x(n);
      // The filler is 3 to 8, strictly between the limits 2 and 9, so it is inside under 'e' and
      // 'a' as well and only planted values can be hit.
      for (T &v : x) v = T(3 + below(rng, 6));
      if constexpr (std::is_floating_point_v<T>) {
        // Values 0 and 3 keep the plain filler. In an array of infinities the planted value
        // decides the answer only under 'f'; without it, an infinity is normally the first hit.
        const int filler = int(below(rng, 4));
        if (filler == 1) std::fill(x.begin(), x.end(), std::numeric_limits<T>::quiet_NaN());
        if (filler == 2) std::fill(x.begin(), x.end(), std::numeric_limits<T>::infinity());
      }
      x[at] = sp[below(rng, sp.size())];
      // In about a quarter of the cases a second edge value goes somewhere after the first. With n
      // = 5 and at = 2 it lands at 3 or 4, so it never overwrites the first.
      if (below(rng, 4) == 0 && at + 1 < n) x[at + 1 + below(rng, n - at - 1)] = sp[below(rng, sp.size())];
      const bool swapped = below(rng, 2);
      const T lo = swapped ? T(9) : T(2), hi = swapped ? T(2) : T(9);
      // The shift binds tighter than the bitwise or, so the random bit lands in bit 3 and leaves
      // the three key bits alone.
      for (int keys = 0; keys < 8; ++keys)
        ASSERT_TRUE(agrees(x, lo, hi, keys | int(below(rng, 2)) << 3)) << "planted at " << at;
    }
  }
}

// ---- large arrays split over threads -------------------------------------------------------------

// Limitscan on an array of three threads' worth of elements and the calling thread's first
// stretch, as `module` splits a call (split divisor `divisor`), inside the limits everywhere (for
// floats also zeros of both signs, denormals and NaNs with assorted payloads, none of which is
// outside), with outside values planted at the positions of each of plantings(stretch, length):
// each case gives the same answer under 1, 2 and 3 threads, and the answer of the plain scan. For
// floats an infinity planted before the value counts only without 'f'.
using Plantings = std::vector<std::vector<size_t>>;

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this function, so
// callers should not have further steps that depend on its success.
template <class T>
void first_hit_on_any_threads(const char *module, size_t divisor, const std::function<Plantings(size_t, size_t)> &plantings,
                              const std::vector<std::vector<const char *>> &key_sets) {
  std::mt19937_64 rng(31);
  // If U were 4096, H would be 1024 and n would be 1024 + 12288 + 37 = 13349. The extra 37 keeps
  // the part after the stretch from dividing evenly by three.
  const size_t U = thread_elems<T>(divisor), H = U / 4, n = H + 3 * U + 37;
  std::vector<T> base(n);
  // Values 1 to 8 are strictly inside the limits chosen below, so no key turns the background into
  // a hit.
  for (T &v : base) v = T(1 + below(rng, 8));
  if constexpr (std::is_floating_point_v<T>) {
    using W = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    // All exponent bits set with a zero fraction is an infinity. The payload below is at least 1,
    // which makes each of these patterns a NaN, with either sign.
    const W exp = sizeof(T) == 8 ? W(0x7ff0000000000000ull) : W(0x7f800000u);
    const T fillers[] = {T(0), T(-0.0), std::numeric_limits<T>::denorm_min(), -std::numeric_limits<T>::denorm_min()};
    for (size_t k = 0; k < n; k += 1 + below(rng, 64)) {
      if (below(rng, 2)) {
        const W payload = exp | W(1 + below(rng, 1000)) | (below(rng, 2) ? W(W(1) << (8 * sizeof(T) - 1)) : W(0));
        // Copying the bytes keeps the bit pattern intact, with no floating-point conversion that
        // could alter the payload.
        std::memcpy(&base[k], &payload, sizeof(T));
      } else {
        base[k] = fillers[below(rng, 4)];
      }
    }
  }

  // Signed and floating types use -1 so that zeros of both signs and denormals stay inside under
  // 'e', where a limit of 0 would make them hits. Unsigned types can use 0 because their
  // background starts at 1. The value 20 is outside under each key.
  const T lo = std::is_signed_v<T> ? T(-1) : T(0), hi = T(9), out = T(20);
  Arr Lo = scalar(lo), Hi = scalar(hi);
  for (const std::vector<size_t> &p : plantings(H, n)) {
    std::vector<T> x = base;
    for (size_t k : p) x[k] = out;
    bool inf_planted = false;
    if constexpr (std::is_floating_point_v<T>) {
      // `p[0]` is the first position listed, not always the lowest, so the infinity may come after
      // another planted value. The expected answer is therefore computed from `x` and not from
      // `p`.
      if (!p.empty() && p[0] > 0 && below(rng, 2)) {
        x[p[0] - 1] = std::numeric_limits<T>::infinity();
        inf_planted = true;
      }
    }
    Arr X = vt::typed<T>({n, 1}, x);
    for (const auto &keys : key_sets) {
      std::vector<Arr> key_args;
      for (const char *k : keys) key_args.push_back(vt::str(k));
      std::vector<const mxArray *> in = {X.get(), Lo.get(), Hi.get()};
      for (Arr &k : key_args) in.push_back(k.get());
      // Sets of no key, one key or all three are understood here. A set of two would leave all
      // three flags false, so adding one means changing these lines.
      const bool a = keys.size() == 3 || (keys.size() == 1 && keys[0][0] == 'a');
      const bool e = keys.size() == 3 || (keys.size() == 1 && keys[0][0] == 'e');
      const bool f = keys.size() == 3 || (keys.size() == 1 && keys[0][0] == 'f');
      const double want = reference(x, lo, hi, a, e, f);
      SCOPED_TRACE(testing::Message() << module << ", planted " << p.size() << " from " << (p.empty() ? 0 : p[0])
                                      << (inf_planted ? " after an Inf" : "") << ", " << keys.size() << " keys");
      // Agreement between thread counts alone would also accept an answer that is wrong
      // everywhere, so the next line compares the call with the plain scan.
      ASSERT_TRUE(vt::SameOnAnyThreads(module, 2, in));
      ASSERT_TRUE(vt::Returns(vt::call(module, 2, in), {lg(want != 0).get(), vt::dbl(want).get()}));
    }
  }
}

// Outside values at the edges of the calling thread's stretch, at every range boundary of a split
// over 2 and 3 threads, inside a middle range and at the last element, one at a time and in pairs
// (the first must win), under every kind of key; on the copy of Limitscan whose split is finer.
TYPED_TEST(LimitscanTyped, LargeArraysGiveTheFirstHitOnAnyThreads) {
  first_hit_on_any_threads<TypeParam>(
      "LimitscanFineSplit", fine_split,
      [](size_t H, size_t n) {
        const std::vector<size_t> at = split_edges(H, n);
        // The outer braces hold one empty list, so the first case plants nothing and the whole
        // array has to be scanned.
        Plantings plants = {{}};
        for (size_t i = 0; i < at.size(); ++i) {
          plants.push_back({at[i]});
          if (i + 1 < at.size()) plants.push_back({at[i], at[i + 1]});
          // The pair is listed the other way round. Planting order does not matter, but it puts
          // the possible infinity next to the other member of the pair.
          if (i + 3 < at.size()) plants.push_back({at[i + 3], at[i]});
        }
        return plants;
      },
      {{}, {"e"}, {"a"}, {"f"}, {"a", "e", "f"}});
}

// Limitscan's own split: an outside value at the start of each range after the first of a split
// over 2 and 3 threads, at the last element, or none.
TYPED_TEST(LimitscanTyped, FullSizeArraysGiveTheFirstHitOnAnyThreads) {
  // The double braces pass one empty key set, so each array is scanned once without keys. An empty
  // outer list would test nothing.
  first_hit_on_any_threads<TypeParam>("Limitscan", 1, range_plantings, {{}});
}

// ---- sparse double: stored values at their places, every other element a zero --------------------

struct SparseCase {
  size_t m, n;
  // Zero-based row, column and value of each stored element.
  std::vector<vt::Triplet> entries;
};

TEST(Limitscan, SparseAgreesWithItsFullForm) {
  std::mt19937_64 rng(99);
  const std::vector<double> pool = {1, 2, 3, -2, 0.5, 7, nan, inf, -inf, -0.0};
  // These pairs put the zeros that are not stored on a limit (0 and 3), outside (1 and 3) and
  // inside (-1 and 2), and add a NaN limit and a swapped pair.
  const std::vector<std::pair<double, double>> limits = {{0, 3}, {1, 3}, {-1, 2}, {0.5, 7}, {nan, 2}, {3, 1}};
  // The fixed shapes are a matrix with nothing stored, one with no elements, a single stored
  // element, and a column whose only stored value is in the last row.
  std::vector<SparseCase> cases = {{3, 4, {}}, {0, 0, {}}, {1, 1, {{0, 0, 2}}}, {4, 1, {{3, 0, 1}}}};
  for (int t = 0; t < 400; ++t) {
    SparseCase c{1 + below(rng, 5), 1 + below(rng, 5), {}};
    // Columns are the outer loop, so entries are listed column by column with rows ascending.
    // About a third of the places get a stored value, which may be -0 or NaN.
    for (size_t j = 0; j < c.n; ++j)
      for (size_t i = 0; i < c.m; ++i)
        if (below(rng, 3) == 0) c.entries.push_back({i, j, pool[below(rng, pool.size())]});
    cases.push_back(c);
  }
  for (const SparseCase &c : cases) {
    std::vector<double> full(c.m * c.n, 0.0);
    // Columns are laid end to end: in the 4 by 1 case, row 3 of column 0 goes to offset 3, which
    // is index 4. With limits 1 and 3 the answer there is 1, because the first zero, which is not
    // stored, is already outside.
    for (const vt::Triplet &e : c.entries) full[e.j * c.m + e.i] = e.v;
    Arr S = vt::sparse(c.m, c.n, c.entries);
    for (auto [lo, hi] : limits) {
      Arr Lo = vt::dbl(lo), Hi = vt::dbl(hi);
      for (int keys = 0; keys < 8; ++keys) {
        std::vector<Arr> key_args;
        for (int b = 0; b < 3; ++b)
          if (keys & (1 << b)) key_args.push_back(vt::str(key_forms[0][b]));
        std::vector<const mxArray *> in = {S.get(), Lo.get(), Hi.get()};
        for (Arr &k : key_args) in.push_back(k.get());
        const double want = reference(full, lo, hi, keys & 1, keys & 2, keys & 4);
        ASSERT_TRUE(vt::Returns(vt::call("Limitscan", 2, in), {lg(want != 0).get(), vt::dbl(want).get()}))
            << c.m << "x" << c.n << " with " << c.entries.size() << " stored, limits " << lo << " " << hi
            << ", keys " << keys;
      }
    }
  }
}

TEST(Limitscan, SparseLimits) {
  // A sparse limit counts by its value; one with nothing stored is zero.
  auto x = vt::row({0.5, 1, 4}), zero = vt::sparse(1, 1, {}), four = vt::sparse(1, 1, {{0, 0, 4}});
  // The limits read as 0 and 4. All three elements are inside, as 4 only touches the upper limit.
  EXPECT_TRUE(vt::Returns(vt::call("Limitscan", 2, {x.get(), zero.get(), four.get()}),
                          {lg(false).get(), vt::dbl(0).get()}));
  // Under 'e' the 4 on the limit becomes the hit, at index 3. The temporary key array lasts until
  // the end of the full expression, so its pointer is valid during the call.
  EXPECT_TRUE(vt::Returns(vt::call("Limitscan", 2, {x.get(), zero.get(), four.get(), vt::str("e").get()}),
                          {lg(true).get(), vt::dbl(3).get()}));
  // The sparse zero is now the second limit, so 0.75 and 0 are swapped to 0 and 0.75. The first
  // element, 0.5, is inside and 1 is the hit, at index 2.
  auto tail = vt::dbl(0.75);
  EXPECT_TRUE(vt::Returns(vt::call("Limitscan", 2, {x.get(), tail.get(), zero.get()}),
                          {lg(true).get(), vt::dbl(2).get()}));
}

} // namespace

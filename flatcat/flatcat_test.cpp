// Flatcat against the embedded host: errors in their order, the class rule of the first element,
// and random cells of every class against a plain concatenation of the elements' values.
#include "varnok_testing.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::Arr;

// The values are given as doubles and become a 1-by-n int8 row; i8({1}) is one int8 element.
Arr i8(const std::vector<double> &v) { return vt::num(mxINT8_CLASS, {1, v.size()}, v); }

// Some rows break two rules at once, and the expected error shows which check must come first. The
// three element messages share the identifier Varnok:Flatcat:BadCellElement, so only the message
// text tells a wrong kind, a class mismatch and a sparse element apart.
std::vector<vt::ErrorCase> error_cases()
{
  const char *kind = "Flatcat: Cell elements must be numeric or char arrays.";
  const char *types = "Flatcat: Cell elements have different types.";
  const char *sparse = "Flatcat: Cell elements must not be sparse.";
  std::vector<vt::ErrorCase> c;
  c.push_back({"no input", 1, vt::arrays(), "Varnok:Flatcat:BadNInput", "Flatcat: 1 input required."});
  c.push_back({"two inputs, before the output count", 2,
               vt::arrays(vt::cell_row({}), vt::cell_row({})), "Varnok:Flatcat:BadNInput",
               "Flatcat: 1 input required."});
  // The input is a double and two outputs are asked for, so both are wrong; the output count has
  // to be reported.
  c.push_back({"two outputs, before the input type", 2, vt::arrays(vt::dbl(1)),
               "Varnok:Flatcat:BadNOutput", "Flatcat: 1 output allowed."});
  c.push_back({"double", 1, vt::arrays(vt::row({1, 2})), "Varnok:Flatcat:BadtypeInput1",
               "Flatcat: Input must be a cell."});
  c.push_back({"char", 1, vt::arrays(vt::str("ab")), "Varnok:Flatcat:BadtypeInput1",
               "Flatcat: Input must be a cell."});
  c.push_back({"struct", 1, vt::arrays(vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1)))),
               "Varnok:Flatcat:BadtypeInput1", "Flatcat: Input must be a cell."});
  c.push_back({"struct first", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1))), vt::dbl(1)))),
               "Varnok:Flatcat:BadCellElement", kind});
  // Being empty excuses an element only after the first one: the same empty cell in second place
  // is skipped in cases().
  c.push_back({"empty cell first is still a cell", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::cell_row({}), vt::dbl(1)))),
               "Varnok:Flatcat:BadCellElement", kind});
  c.push_back({"function handle first", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::object("function_handle", mxFUNCTION_CLASS)))),
               "Varnok:Flatcat:BadCellElement", kind});
  // The class is double, which is allowed, so it is the imaginary part that gets this element
  // refused, with the message for a wrong kind.
  c.push_back({"complex first", 1, vt::arrays(vt::cell_row(vt::arrays(vt::cplx({1, 1}, {1}, {2}), vt::dbl(3)))),
               "Varnok:Flatcat:BadCellElement", kind});
  c.push_back({"empty complex first", 1, vt::arrays(vt::cell_row(vt::arrays(vt::cplx_zeros({0, 0})))),
               "Varnok:Flatcat:BadCellElement", kind});
  // In first place a struct gets the message for a wrong kind; later on it is compared with the
  // class already fixed, so the mismatch is reported instead.
  c.push_back({"struct later", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1), vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1)))))),
               "Varnok:Flatcat:BadCellElement", types});
  // The first element adds no values but still sets the class to double, so the int8 after it is a
  // mismatch. Swapping the two gives a valid cell, as cases() shows.
  c.push_back({"empty double fixes the class", 1, vt::arrays(vt::cell_row(vt::arrays(vt::empty(), i8({1})))),
               "Varnok:Flatcat:BadCellElement", types});
  c.push_back({"unset first means double", 1, vt::arrays(vt::cell_row(vt::arrays(vt::unset(), i8({1})))),
               "Varnok:Flatcat:BadCellElement", types});
  // Both classes take two bytes per element and 97 is the code of "a", so the data bytes are
  // identical. A check by element size alone would let this pair through.
  c.push_back({"char and uint16 differ by class, not size", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::str("a"), vt::num(mxUINT16_CLASS, {1, 1}, {97})))),
               "Varnok:Flatcat:BadCellElement", types});
  c.push_back({"logical and uint8", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::logical({1, 1}, {true}), vt::num(mxUINT8_CLASS, {1, 1}, {1})))),
               "Varnok:Flatcat:BadCellElement", types});
  // The second element is an int8 and the third is complex. Walking in order stops at the second,
  // so the class message is due and not the one for a wrong kind.
  c.push_back({"the first mismatch wins", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1), i8({1}), vt::cplx({1, 1}, {1}, {1})))),
               "Varnok:Flatcat:BadCellElement", types});
  // The class matches the first element here, so the class comparison passes and the complex check
  // has to catch it.
  c.push_back({"complex later", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1), vt::cplx({1, 2}, {2, 3}, {0, 1})))),
               "Varnok:Flatcat:BadCellElement", kind});
  c.push_back({"sparse later", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1), vt::sparse(2, 2, {{1, 0, 4}})))),
               "Varnok:Flatcat:BadCellElement", sparse});
  c.push_back({"sparse first", 1, vt::arrays(vt::cell_row(vt::arrays(vt::sparse(1, 3, {{0, 2, 4}})))),
               "Varnok:Flatcat:BadCellElement", sparse});
  // Class logical matches the first element, so nothing but the sparse storage is left to refuse.
  c.push_back({"sparse logical", 1,
               vt::arrays(vt::cell_row(vt::arrays(vt::logical({1, 1}, {true}),
                                      vt::sparse(1, 2, {{0, 1, 1}}, mxLOGICAL_CLASS)))),
               "Varnok:Flatcat:BadCellElement", sparse});
  return c;
}

TEST(FlatcatErrors, EachInItsOrder)
{
  vt::expect_errors("Flatcat", error_cases());
}

// A row keeps its two arrays alive through Arr, while the call and the comparison take plain
// pointers from get().
struct Case {
  const char *label;
  int nlhs;
  Arr input;
  Arr expected;
};

std::vector<Case> cases()
{
  std::vector<Case> c;
  c.push_back({"empty cell", 1, vt::cell_row({}), vt::empty()});
  c.push_back({"0x3 cell", 1, vt::cell({0, 3}, {}), vt::empty()});
  // With nlhs 0 a MEX function may still set its first output, which MATLAB shows as ans, so a
  // result is expected here too.
  c.push_back({"no output requested", 0, vt::cell_row(vt::arrays(vt::dbl(2))), vt::dbl(2)});
  c.push_back({"shapes do not matter", 1,
               vt::cell_row(vt::arrays(vt::mat({2, 2}, {1, 3, 2, 4}), vt::dbl(5))),
               vt::row({1, 3, 2, 4, 5})});
  c.push_back({"N-d element and a column", 1,
               vt::cell_row(vt::arrays(vt::mat({1, 2, 2}, {1, 2, 3, 4}), vt::col({5, 6}))),
               vt::row({1, 2, 3, 4, 5, 6})});
  c.push_back({"cell of any shape in linear order", 1,
               vt::cell({2, 2}, vt::arrays(vt::dbl(1), vt::dbl(2), vt::dbl(3), vt::dbl(4))),
               vt::row({1, 2, 3, 4})});
  c.push_back({"char", 1, vt::cell_row(vt::arrays(vt::str("ab"), vt::str("c"))), vt::str("abc")});
  // Both U+20AC and U+0141 need more than 8 bits, so a copy that narrowed the units to bytes would
  // lose them. The second element is a column, yet its units follow in order.
  c.push_back({"char units beyond 8 bits", 1,
               vt::cell_row(vt::arrays(vt::str16(u"\u20ac"), vt::chars({2, 1}, u"\u0141z"))),
               vt::str16(u"\u20ac\u0141z")});
  // An empty result keeps the class of the first element; it does not fall back to the plain empty
  // expected for an empty cell.
  c.push_back({"empty chars", 1, vt::cell_row(vt::arrays(vt::str(""), vt::str(""))),
               vt::empty(mxCHAR_CLASS)});
  c.push_back({"empty int8", 1,
               vt::cell_row(vt::arrays(vt::empty(mxINT8_CLASS), vt::empty(mxINT8_CLASS, {1, 0}))),
               vt::empty(mxINT8_CLASS)});
  // Later empty elements are passed over before their class is compared; otherwise this double
  // after an int8 would be a mismatch.
  c.push_back({"an empty double later is skipped", 1, vt::cell_row(vt::arrays(i8({1}), vt::empty())),
               i8({1})});
  c.push_back({"an empty cell later is skipped", 1,
               vt::cell_row(vt::arrays(vt::dbl(1), vt::cell_row({}))), vt::dbl(1)});
  c.push_back({"an empty struct later is skipped", 1,
               vt::cell_row(vt::arrays(vt::dbl(1), vt::strct({0, 0}, {"a"}, {}))), vt::dbl(1)});
  c.push_back({"an empty complex later is skipped", 1,
               vt::cell_row(vt::arrays(vt::dbl(1), vt::cplx_zeros({1, 0}))), vt::dbl(1)});
  c.push_back({"an empty sparse later is skipped", 1,
               vt::cell_row(vt::arrays(vt::dbl(1), vt::sparse(0, 3, {}))), vt::dbl(1)});
  // The leading unset element counts as double, which the 7 matches; with an int8 in its place the
  // call would fail, as in error_cases().
  c.push_back({"unset elements are passed over", 1,
               vt::cell_row(vt::arrays(vt::unset(), vt::dbl(7), vt::unset())), vt::dbl(7)});
  c.push_back({"only unset elements", 1, vt::cell_row(vt::arrays(vt::unset(), vt::unset())),
               vt::empty()});
  c.push_back({"logical", 1,
               vt::cell_row(vt::arrays(vt::logical({1, 1}, {true}), vt::logical({1, 1}, {false}))),
               vt::logical({1, 2}, {true, false})});
  // Read as a double this pattern is a NaN, and as an integer it needs more than the 53 bits a
  // double holds. A copy that went through floating point could therefore change it.
  c.push_back({"bits kept: NaN payload and -0", 1,
               vt::cell_row(vt::arrays(vt::typed<uint64_t>({1, 1}, {0xfff0000000000001ull}))),
               vt::typed<uint64_t>({1, 1}, {0xfff0000000000001ull})});
  c.push_back({"-0 and NaN doubles", 1, vt::cell_row(vt::arrays(vt::row({-0.0}), vt::row({NAN}))),
               vt::row({-0.0, NAN})});
  return c;
}

TEST(FlatcatEdges, Table)
{
  // The range-for keeps the vector returned by cases() alive until the loop ends, so c and the
  // pointers taken from it stay valid.
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(vt::Returns(vt::call("Flatcat", c.nlhs, {c.input.get()}), c.expected.get()));
  }
}

// A uniform draw below k, as a size on every target.
size_t draw(std::mt19937_64 &rng, uint64_t k) { return static_cast<size_t>(rng() % k); }

// Raw random bits also produce NaNs, infinities and denormals for the floating types. A bool is
// made from one bit instead, because a bool holding another byte pattern is undefined behaviour.
// The copy stays inside the 64 bits drawn, as no type in ElementTypes is wider than 8 bytes.
template <class T> T random_value(std::mt19937_64 &rng)
{
  if constexpr (std::is_same_v<T, bool>) {
    return (rng() & 1) != 0;
  } else {
    uint64_t bits = rng();
    T v;
    std::memcpy(&v, &bits, sizeof(T));
    return v;
  }
}

// Random cells: elements of every shape (empty, N-d, rows, columns), some unset, some empty
// elements of other classes; the expected row is the elements' values appended one by one.
template <class T> class FlatcatRandom : public ::testing::Test {};
using ElementTypes = ::testing::Types<double, float, int8_t, uint8_t, int16_t, uint16_t, int32_t,
                                      uint32_t, int64_t, uint64_t, bool, char16_t>;
TYPED_TEST_SUITE(FlatcatRandom, ElementTypes);

TYPED_TEST(FlatcatRandom, AgainstAppendingTheValues)
{
  using T = TypeParam;
  // The fixed seed repeats the same cells on every run. It depends on size and signedness only, so
  // double and int64_t share one: 0xf1a7 + 8 * 7 + 1.
  std::mt19937_64 rng(0xf1a7 + sizeof(T) * 7 + std::is_signed_v<T>);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    size_t count = 1 + draw(rng, 30);
    std::vector<Arr> elements;
    std::vector<T> expected;
    for (size_t k = 0; k < count; ++k) {
      uint64_t pick = draw(rng, 10);
      // The first element must have class T, even if it turns out empty, because it fixes the
      // class of the result. An unset one there would mean double and make the later elements of
      // other types fail.
      if (k > 0 && pick == 0) {
        elements.push_back(vt::unset());
      } else if (k > 0 && pick == 1) {
        // These elements have zero rows, so they add nothing to expected although their class
        // differs from T.
        elements.push_back(vt::empty(draw(rng, 2) ? mxINT32_CLASS : mxCELL_CLASS, {0, draw(rng, 3)}));
      } else {
        vt::Dims d;
        size_t ndims = 2 + draw(rng, 2);
        // Sides run from 0 to 3, so one zero makes the element empty: 2-by-3-by-0 gives n = 0 and
        // no values, while the largest, 3-by-3-by-3, has 27.
        for (size_t j = 0; j < ndims; ++j) d.push_back(draw(rng, 4));
        size_t n = 1;
        for (size_t j : d) n *= j;
        std::vector<T> v;
        for (size_t j = 0; j < n; ++j) v.push_back(random_value<T>(rng));
        expected.insert(expected.end(), v.begin(), v.end());
        elements.push_back(vt::typed<T>(d, v));
      }
    }
    Arr X = vt::cell({1, count}, std::move(elements));
    Arr Y = expected.empty() ? vt::empty(vt::class_of<T>())
                             : vt::typed<T>({1, expected.size()}, expected);
    ASSERT_TRUE(vt::Returns(vt::call("Flatcat", 1, {X.get()}), Y.get()));
  }
}

// Large elements are copied by several threads: pieces that fill the waiting table (and so are
// copied in two rounds), elements just below and at the size that waits, small, empty and unset
// elements between them, of several classes. Each result is the values appended one by one, and
// the same on 1, 2 and 3 threads.
TEST(FlatcatThreads, LargeElementsGiveTheSameRowOnAnyNumberOfThreads)
{
  struct Layout {
    const char *what;
    std::vector<size_t> lengths; // in elements; 0 an empty element, SIZE_MAX an unset one
  };
  // Zero already stands for an empty element, so the marker is a length no real element could
  // have.
  const size_t unset = SIZE_MAX;
  std::vector<size_t> many(300, 8192); // 300 pieces of 64 KiB doubles
  // Every seventh length becomes small, from 5 at k = 0 to 299 at k = 294. That replaces 43 of the
  // 300 and leaves 257 at 8192.
  for (size_t k = 0; k < many.size(); k += 7) many[k] = 5 + k;
  const std::vector<Layout> cases = {
      {"one large element", {3000000}},
      {"large among small, empty and unset", {3, 1500001, 0, unset, 8191, 8192, 1, 2000003, unset, 8193}},
      {"more large elements than the table holds", many},
  };
  std::mt19937_64 rng(23);
  for (const Layout &c : cases) {
    // Element sizes of 8, 1 and 2 bytes make the same lengths cover different byte counts: 8192
    // elements are 64 KiB as double, 8 KiB as int8 and 16 KiB as char.
    for (mxClassID cls : {mxDOUBLE_CLASS, mxINT8_CLASS, mxCHAR_CLASS}) {
      SCOPED_TRACE(std::string(c.what) + ", class " + std::to_string(cls));
      std::vector<Arr> elements;
      std::vector<double> expected;
      for (size_t n : c.lengths) {
        if (n == unset) {
          elements.push_back(vt::unset());
          continue;
        }
        std::vector<double> v(n);
        // vt::num takes its values as doubles, so they must fit the class: 0 to 99 fits int8 and
        // char. For double, converted 64-bit integers vary many bits and are never NaN.
        for (double &x : v) x = cls == mxDOUBLE_CLASS ? double(int64_t(rng())) : double(rng() % 100);
        if (cls == mxDOUBLE_CLASS && n > 2) v[n / 2] = -0.0;
        expected.insert(expected.end(), v.begin(), v.end());
        elements.push_back(vt::num(cls, {1, n}, v));
      }
      // The count is read before the vector is moved from in the next line.
      const size_t count = elements.size();
      Arr X = vt::cell({1, count}, std::move(elements));
      Arr Y = vt::num(cls, {1, expected.size()}, expected);
      {
        // The limit lives only inside these braces, so the comparison across thread counts below
        // does not run under it.
        vt::ThreadLimit three(3);
        ASSERT_TRUE(vt::Returns(vt::call("Flatcat", 1, {X.get()}), Y.get()));
      }
      // This check is not given Y; it can only compare results with each other, so the call above
      // has to establish that the row is right.
      EXPECT_TRUE(vt::SameOnAnyThreads("Flatcat", 1, {X.get()}));
    }
  }
}

TEST(FlatcatMemory, EveryAllocationMayFail)
{
  Arr X = vt::cell_row(vt::arrays(vt::row({1, 2}), vt::unset(), vt::col({3})));
  size_t swept = vt::sweep_allocations([&] { return vt::call("Flatcat", 1, {X.get()}); },
                                       [](const std::string &id) { return id == "MATLAB:nomem"; });
  // A sweep that met no allocation would pass without testing anything, so at least one must have
  // been made to fail.
  EXPECT_GT(swept, 0u);
}

} // namespace

#include "varnok_testing.h"
#include "seekval.h"
#include "seekval_kernels.h"
#include "split_edges.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::Arr;

Arr lg(bool b) { return vt::logical({1, 1}, {b}); }

// A random count below n, as a size on every target.
size_t below(std::mt19937_64 &rng, size_t n) { return static_cast<size_t>(rng() % n); }

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// ---- the two ways of searching, called directly ----------------------------------------------------

// The deliverable picks one way of searching by the size of S; these run either on any input, so
// that every case is checked on both.
enum class Path { Direct, Set };
const Path both_paths[] = {Path::Direct, Path::Set};
const char *path_name(Path p) { return p == Path::Direct ? "direct search" : "set search"; }

// The kernels' element type for a class's C++ type: floats as they are, the rest as bit patterns.
template <class T>
using kernel_t = std::conditional_t<std::is_floating_point_v<T>, T, seekval::word_t<T>>;

// One way's answer for arrays x and y, the longer (x when equal) taken as L as in the deliverable.
template <class T> bool search_by(Path path, const void *x, size_t nx, const void *y, size_t ny) {
  using K = kernel_t<T>;
  const bool y_longer = ny > nx;
  const K *l = static_cast<const K *>(y_longer ? y : x), *s = static_cast<const K *>(y_longer ? x : y);
  const size_t nl = y_longer ? ny : nx, ns = y_longer ? nx : ny;
  if (path == Path::Direct) return seekval::direct_search(s, ns, l, nl);
  const int found = seekval::set_search(s, ns, l, nl);
  EXPECT_GE(found, 0) << "the set's memory was refused";
  return found == 1;
}

template <class T> bool search_by(Path path, const std::vector<T> &x, const std::vector<T> &y) {
  return search_by<T>(path, x.data(), x.size(), y.data(), y.size());
}

// Both ways give `want` for the data of x and y (logical data have one way only).
::testing::AssertionResult paths_agree(const mxArray *x, const mxArray *y, bool want) {
  const size_t nx = mxGetNumberOfElements(x), ny = mxGetNumberOfElements(y);
  for (Path path : both_paths) {
    const void *dx = mxGetData(x), *dy = mxGetData(y);
    bool got = want;
    switch (mxGetClassID(x)) {
    case mxDOUBLE_CLASS: got = search_by<double>(path, dx, nx, dy, ny); break;
    case mxSINGLE_CLASS: got = search_by<float>(path, dx, nx, dy, ny); break;
    case mxINT8_CLASS: case mxUINT8_CLASS: got = search_by<uint8_t>(path, dx, nx, dy, ny); break;
    case mxINT16_CLASS: case mxUINT16_CLASS: got = search_by<uint16_t>(path, dx, nx, dy, ny); break;
    case mxINT32_CLASS: case mxUINT32_CLASS: got = search_by<uint32_t>(path, dx, nx, dy, ny); break;
    case mxINT64_CLASS: case mxUINT64_CLASS: got = search_by<uint64_t>(path, dx, nx, dy, ny); break;
    case mxCHAR_CLASS:
      got = mxGetElementSize(x) == 1 ? search_by<uint8_t>(path, dx, nx, dy, ny) : search_by<uint16_t>(path, dx, nx, dy, ny);
      break;
    default: break;
    }
    if (got != want) return ::testing::AssertionFailure() << path_name(path) << " says " << got;
  }
  return ::testing::AssertionSuccess();
}

// ---- hand-checked cases --------------------------------------------------------------------------

struct Case {
  const char *what;
  Arr x, y;
  bool found;
};

TEST(Seekval, HandCheckedCases) {
  Case cases[] = {
      {"a shared element", vt::row({1, 2, 3}), vt::dbl(2), true},
      {"nothing shared", vt::row({1, 2, 3}), vt::row({4, 5}), false},
      {"arrays in either order", vt::dbl(2), vt::row({1, 2, 3}), true},
      {"equal counts", vt::row({1, 2}), vt::row({3, 1}), true},
      {"NaN finds NaN", vt::row({1, nan}), vt::dbl(nan), true},
      {"NaN finds nothing else", vt::row({1, 2}), vt::dbl(nan), false},
      {"a NaN outside finds no number", vt::dbl(nan), vt::row({1, 2}), false},
      {"NaN is not Inf", vt::row({inf, -inf}), vt::dbl(nan), false},
      {"single NaN", vt::typed<float>({1, 1}, {NAN}), vt::typed<float>({1, 2}, {NAN, 1}), true},
      {"0 equals -0", vt::dbl(0), vt::dbl(-0.0), true},
      {"single 0 equals -0", vt::typed<float>({1, 2}, {1, -0.0f}), vt::typed<float>({1, 1}, {0}), true},
      {"Inf equals Inf", vt::row({1, -inf}), vt::dbl(-inf), true},
      {"empty X", vt::empty(), vt::dbl(1), false},
      {"empty Y", vt::dbl(1), vt::zeros(mxDOUBLE_CLASS, {1, 0}), false},
      {"both empty", vt::empty(), vt::empty(), false},
      {"char", vt::str("abc"), vt::str("c"), true},
      {"char codes beyond one byte", vt::str16(u"\u0161"), vt::str16(u"\u0061\u0160"), false},
      {"logical true not among false", lg(true), vt::logical({1, 2}, {false, false}), false},
      {"logical false among true", vt::logical({1, 10}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), lg(false), true},
      {"int64 compared in 64 bits", vt::typed<int64_t>({1, 1}, {INT64_MAX}), vt::typed<int64_t>({1, 1}, {INT64_MAX - 1}),
       false},
      {"uint64 beyond 2^53", vt::typed<uint64_t>({1, 2}, {1ull << 53, 5}), vt::typed<uint64_t>({1, 1}, {(1ull << 53) + 1}),
       false},
      {"uint64 halves both count", vt::typed<uint64_t>({1, 1}, {0x100000001ull}),
       vt::typed<uint64_t>({1, 2}, {0x1ull, 0x100000000ull}), false},
      {"int8 bit patterns", vt::num(mxINT8_CLASS, {1, 2}, {-1, 3}), vt::num(mxINT8_CLASS, {1, 1}, {-1}), true},
      {"uint32", vt::num(mxUINT32_CLASS, {2, 2}, {1, 2, 3, 4000000000.0}), vt::num(mxUINT32_CLASS, {1, 1}, {4000000000.0}),
       true},
      {"N-d arrays", vt::mat({1, 2, 2}, {1, 2, 3, 4}), vt::mat({2, 1, 2}, {9, 8, 7, 4}), true},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {c.x.get(), c.y.get()}), lg(c.found).get()));
    EXPECT_TRUE(paths_agree(c.x.get(), c.y.get(), c.found));
  }
}

TEST(Seekval, ResultGoesToTheFirstSlotWithoutOutputs) {
  auto x = vt::row({1, 2}), y = vt::dbl(2);
  EXPECT_TRUE(vt::Returns(vt::call("Seekval", 0, {x.get(), y.get()}), lg(true).get()));
}

// ---- errors and their order ----------------------------------------------------------------------

TEST(Seekval, Errors) {
  const char *n_in = "Varnok:Seekval:BadNInput", *n_in_m = "*** Seekval[mex]: 2 inputs required.";
  const char *n_out = "Varnok:Seekval:BadNOutput", *n_out_m = "*** Seekval[mex]: 1 output allowed.";
  const char *cls = "Varnok:Seekval:NotMatchingClass", *cls_m = "*** Seekval[mex]: Both inputs must have the same class.";
  const char *cx = "Varnok:Seekval:Complex", *cx_m = "*** Seekval[mex]: Complex and sparse arrays are not handled.";
  const char *bad = "Varnok:Seekval:BadClass", *bad_m = "*** Seekval[mex]: Inputs must be numeric, CHAR or LOGICAL.";
  vt::ErrorCase cases[] = {
      {"no inputs", 1, vt::arrays(), n_in, n_in_m},
      {"one input", 1, vt::arrays(vt::dbl(1)), n_in, n_in_m},
      {"three inputs", 1, vt::arrays(vt::dbl(1), vt::dbl(2), vt::dbl(3)), n_in, n_in_m},
      {"input count before output count", 2, vt::arrays(vt::dbl(1)), n_in, n_in_m},
      {"two outputs", 2, vt::arrays(vt::dbl(1), vt::dbl(2)), n_out, n_out_m},
      {"output count before classes", 2, vt::arrays(vt::dbl(1), lg(true)), n_out, n_out_m},
      {"int8 and double", 1, vt::arrays(vt::num(mxINT8_CLASS, {1, 1}, {1}), vt::dbl(1)), cls, cls_m},
      {"int64 and uint64", 1, vt::arrays(vt::typed<int64_t>({1, 1}, {1}), vt::typed<uint64_t>({1, 1}, {1})), cls, cls_m},
      {"classes before complexity", 1, vt::arrays(vt::cplx({1, 1}, {1}, {2}), vt::typed<float>({1, 1}, {1})), cls, cls_m},
      {"complex X", 1, vt::arrays(vt::cplx({1, 1}, {1}, {2}), vt::dbl(1)), cx, cx_m},
      {"complex Y", 1, vt::arrays(vt::dbl(1), vt::cplx({1, 1}, {1}, {2})), cx, cx_m},
      {"complex single", 1,
       vt::arrays(vt::typed<float>({1, 1}, {1}, {1}), vt::typed<float>({1, 1}, {1})), cx, cx_m},
      {"sparse X", 1, vt::arrays(vt::sparse(1, 1, {{0, 0, 1}}), vt::dbl(1)), cx, cx_m},
      {"sparse Y", 1, vt::arrays(vt::dbl(1), vt::sparse(2, 2, {})), cx, cx_m},
      {"sparse logical", 1, vt::arrays(vt::sparse(1, 1, {{0, 0, 1}}, mxLOGICAL_CLASS), lg(true)), cx, cx_m},
      {"cell", 1, vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1))), vt::cell_row(vt::arrays(vt::dbl(1)))), bad, bad_m},
      {"empty cells", 1, vt::arrays(vt::empty(mxCELL_CLASS), vt::empty(mxCELL_CLASS)), bad, bad_m},
      {"struct", 1, vt::arrays(vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1))), vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1)))), bad,
       bad_m},
      {"function handle", 1,
       vt::arrays(vt::object("function_handle", mxFUNCTION_CLASS), vt::object("function_handle", mxFUNCTION_CLASS)), bad,
       bad_m},
      {"object", 1, vt::arrays(vt::object("widget"), vt::object("widget")), bad, bad_m},
      {"objects of two classes", 1, vt::arrays(vt::object("containers.Map"), vt::object("inputParser")), bad, bad_m},
      {"opaque", 1,
       vt::arrays(vt::object("handle", mxOPAQUE_CLASS), vt::object("handle", mxOPAQUE_CLASS)), bad, bad_m},
      {"empty structs", 1, vt::arrays(vt::strct({0, 0}, {}, {}), vt::strct({1, 0}, {"a"}, {})), bad, bad_m},
      {"function handle and empty cell count as different classes", 1,
       vt::arrays(vt::object("function_handle", mxFUNCTION_CLASS), vt::empty(mxCELL_CLASS)), cls, cls_m},
      {"output count before a class without data", 2,
       vt::arrays(vt::object("function_handle", mxFUNCTION_CLASS), vt::object("function_handle", mxFUNCTION_CLASS)),
       n_out, n_out_m},
  };
  vt::expect_errors("Seekval", cases);
}

// The result is the call's only allocation.
TEST(Seekval, AllocatesOnlyItsOutput) {
  auto x = vt::row({1, 2}), y = vt::dbl(2);
  size_t points = vt::sweep_allocations([&] { return vt::call("Seekval", 1, {x.get(), y.get()}); },
                                        [](const std::string &id) { return id == "MATLAB:nomem"; });
  EXPECT_EQ(points, 1u);
}

// ---- the NaN self-test ---------------------------------------------------------------------------

const char *const nan_failed =
    "Varnok:Seekval:: Test for NaNs failed. Try to recompile with flag:\n  -DFPCHECK_64 or \n"
    "  -DFPCHECK_32  (and -D_BIG_ENDIAN on demand) or\n  -DFPCHECK_MATLAB\n";

class SeekvalSelfTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(vhost::clear("Seekval")); }
  void TearDown() override {
    vhost::restore_nan_inf();
    vhost::clear("Seekval");
  }
};

TEST_F(SeekvalSelfTest, FailureReportsTheFourResultsBeforeAnyInputCheck) {
  struct Machine {
    double nan, inf;
    const char *debug;
  } machines[] = {
      {0.0, inf, "Debug info: isnan_d(nan)=0 isnan_d(inf)=0 isnan_f(nan)=0 isnan_f(inf)=0\n"},
      {nan, nan, "Debug info: isnan_d(nan)=1 isnan_d(inf)=1 isnan_f(nan)=1 isnan_f(inf)=1\n"},
      {inf, nan, "Debug info: isnan_d(nan)=0 isnan_d(inf)=1 isnan_f(nan)=0 isnan_f(inf)=1\n"},
  };
  for (const Machine &m : machines) {
    SCOPED_TRACE(m.debug);
    ASSERT_TRUE(vhost::clear("Seekval"));
    vhost::set_nan_inf(m.nan, m.inf);
    // No inputs at all: the self-test comes first. It stays pending after a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
      vhost::Result r = vt::call("Seekval", 3, std::vector<const mxArray *>());
      EXPECT_TRUE(vt::Fails(r, "Varnok:MachineDep:NaNFailed", nan_failed));
      EXPECT_TRUE(vt::Prints(r, m.debug));
    }
  }
}

TEST_F(SeekvalSelfTest, RunsOnceWhileLoadedAndAgainAfterAReload) {
  auto x = vt::row({1, nan}), y = vt::dbl(nan);
  vhost::set_nan_inf(0.0, inf);
  EXPECT_FALSE(vt::call("Seekval", 1, {x.get(), y.get()}).ok);
  // A passing self-test is silent and does not hold up the call.
  vhost::restore_nan_inf();
  vhost::Result passed = vt::call("Seekval", 1, {x.get(), y.get()});
  EXPECT_TRUE(vt::Returns(passed, lg(true).get()));
  EXPECT_TRUE(vt::Prints(passed, ""));
  // Once passed, it is not run again while the module stays loaded...
  vhost::set_nan_inf(0.0, inf);
  EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {x.get(), y.get()}), lg(true).get()));
  // ...and runs again at the first call after the module is reloaded.
  ASSERT_TRUE(vhost::clear("Seekval"));
  EXPECT_TRUE(vt::Fails(vt::call("Seekval", 1, {x.get(), y.get()}), "Varnok:MachineDep:NaNFailed", nan_failed));
}

TEST_F(SeekvalSelfTest, RunsAtAFirstCallWithBadInputs) {
  vhost::Result r = vt::call("Seekval", 1, {vt::dbl(1).get()});
  EXPECT_TRUE(vt::Fails(r, "Varnok:Seekval:BadNInput", "*** Seekval[mex]: 2 inputs required."));
  // That first call passed the self-test, so a machine gone bad afterwards is not noticed.
  vhost::set_nan_inf(0.0, inf);
  EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {vt::dbl(1).get(), vt::dbl(1).get()}), lg(true).get()));
}

// ---- against a plain double loop written out here ------------------------------------------------

// Equality as the classes define it, written without regard to how the deliverable does it.
template <class T> bool same_value(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) return (std::isnan(a) && std::isnan(b)) || a == b;
  else if constexpr (std::is_same_v<T, bool>) return a == b;
  else return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T> bool reference(const std::vector<T> &x, const std::vector<T> &y) {
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < y.size(); ++j)
      if (same_value<T>(x[i], y[j])) return true;
  return false;
}

// A small pool per class so that matches are common: edge values, 64-bit neighbours beyond 2^53
// that doubles cannot tell apart, values differing in one 32-bit half only, and for floats
// -0, infinities, NaNs of both signs and values that share a 32-bit half with 1.
template <class T> std::vector<T> pool() {
  using L = std::numeric_limits<T>;
  if constexpr (std::is_same_v<T, bool>) {
    return {false, true};
  } else {
    std::vector<T> v = {T(0), T(1), T(2), L::max(), L::lowest()};
    if constexpr (std::is_floating_point_v<T>) {
      v.insert(v.end(), {T(-0.0), T(-1), T(0.1), L::infinity(), -L::infinity(), L::quiet_NaN(), -L::quiet_NaN(),
                         L::denorm_min(), std::nextafter(T(1), T(2)), T(T(1) + T(1) / T(1 << 20))});
    } else if constexpr (sizeof(T) == 8) {
      const T big = T(T(1) << 53);
      v.insert(v.end(), {big, T(big + 1), T(L::max() - 1), T(T(1) << 32), T((T(1) << 32) + 1)});
    } else if constexpr (std::is_signed_v<T>) {
      v.push_back(T(-1));
    }
    return v;
  }
}

template <class T> Arr array_of(const std::vector<T> &v) {
  if constexpr (std::is_same_v<T, bool>) return vt::logical({v.size(), 1}, std::vector<bool>(v.begin(), v.end()));
  else return vt::typed<T>({v.size(), 1}, v);
}

template <class T> class SeekvalTyped : public ::testing::Test {};
using Types = ::testing::Types<bool, double, float, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t,
                               uint64_t, char16_t>;
TYPED_TEST_SUITE(SeekvalTyped, Types);

TYPED_TEST(SeekvalTyped, RandomArraysAgreeWithPlainLoop) {
  using T = TypeParam;
  const std::vector<T> p = pool<T>();
  std::mt19937_64 rng(314);
  for (int trial = 0; trial < 3000; ++trial) {
    // Each array draws from its own random part of the pool, so that some pairs share nothing.
    std::vector<T> xy[2];
    for (auto &v : xy) {
      const uint64_t mask = rng() | 1;
      v.resize(below(rng, 9));
      for (size_t i = 0; i < v.size(); ++i) {
        size_t k;
        do k = below(rng, p.size());
        while (!((mask >> (k % 64)) & 1));
        v[i] = p[k];
      }
    }
    Arr X = array_of(xy[0]), Y = array_of(xy[1]);
    const bool want = reference(xy[0], xy[1]);
    ASSERT_TRUE(vt::Returns(vt::call("Seekval", 1, {X.get(), Y.get()}), lg(want).get()))
        << "sizes " << xy[0].size() << " and " << xy[1].size() << ", trial " << trial;
    if constexpr (!std::is_same_v<T, bool>) {
      for (Path path : both_paths)
        ASSERT_EQ(search_by(path, xy[0], xy[1]), want) << path_name(path) << ", trial " << trial;
    }
  }
}

// A single match planted at every offset of a longer array, for lengths around one, two and three
// screening blocks, sought by one to four values, with the arrays either way round.
TYPED_TEST(SeekvalTyped, PlantedMatchAtEveryOffset) {
  using T = TypeParam;
  if constexpr (!std::is_same_v<T, bool>) {
    const std::vector<T> p = pool<T>();
    std::mt19937_64 rng(2718);
    const size_t B = 256 / sizeof(T);
    for (size_t n : {size_t(1), size_t(2), size_t(7), B - 1, B, B + 1, 2 * B + 3, 3 * B - 1}) {
      for (size_t at = 0; at <= n; ++at) {
        // The long array holds 1 everywhere; the sought values are never 1, and one of them is
        // planted at `at` (at == n plants nothing).
        std::vector<T> sought(1 + below(rng, 4));
        for (T &s : sought) {
          do s = p[below(rng, p.size())];
          while (same_value<T>(s, T(1)));
        }
        std::vector<T> l(n, T(1));
        if (at < n) l[at] = sought[below(rng, sought.size())];
        Arr L = array_of(l), S = array_of(sought);
        const bool want = reference(l, sought);
        ASSERT_EQ(want, at < n);
        ASSERT_TRUE(vt::Returns(vt::call("Seekval", 1, {L.get(), S.get()}), lg(want).get())) << n << " " << at;
        ASSERT_TRUE(vt::Returns(vt::call("Seekval", 1, {S.get(), L.get()}), lg(want).get())) << n << " " << at;
        for (Path path : both_paths) {
          ASSERT_EQ(search_by(path, l, sought), want) << path_name(path) << ", " << n << " " << at;
          ASSERT_EQ(search_by(path, sought, l), want) << path_name(path) << ", " << n << " " << at;
        }
      }
    }
  }
}

// Long arrays, past the 16 KiB the search keeps in cache at a time, with the match on either side
// of each 16 KiB boundary and sought by any of four values.
TYPED_TEST(SeekvalTyped, MatchNearEveryCacheChunkBoundary) {
  using T = TypeParam;
  if constexpr (!std::is_same_v<T, bool>) {
    const std::vector<T> p = pool<T>();
    std::vector<T> sought;
    for (const T &v : p)
      if (!same_value<T>(v, T(1)) && sought.size() < 4) sought.push_back(v);
    const size_t C = 16384 / sizeof(T), n = 3 * C + 5;
    Arr S = array_of(sought);
    std::vector<size_t> places = {0, n - 1};
    for (size_t b = C; b < n; b += C) places.insert(places.end(), {b - 1, b, b + 1});
    for (size_t k = 0; k <= places.size(); ++k) {
      std::vector<T> l(n, T(1));
      if (k < places.size()) l[places[k]] = sought[k % sought.size()];
      Arr L = array_of(l);
      EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {L.get(), S.get()}), lg(k < places.size()).get()))
          << (k < places.size() ? places[k] : 0);
      EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {S.get(), L.get()}), lg(k < places.size()).get()));
      for (Path path : both_paths) EXPECT_EQ(search_by(path, l, sought), k < places.size()) << path_name(path);
    }
  }
}

// A random element: any bit pattern (NaNs of every payload among them for floats).
template <class T> T random_element(std::mt19937_64 &rng) {
  T v;
  const uint64_t bits = rng();
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// S of sizes on both sides of the size where the deliverable turns from the direct search to the
// set search, of pool values (NaN, -0, neighbours beyond 2^53 ...) and random patterns with
// repeats; L holds none of them until one is planted near its start, in its middle or at its end.
TYPED_TEST(SeekvalTyped, SizesAroundTheSwitchPoint) {
  using T = TypeParam;
  if constexpr (!std::is_same_v<T, bool>) {
    const std::vector<T> p = pool<T>();
    std::mt19937_64 rng(1618);
    const size_t m = seekval::direct_max<kernel_t<T>>();
    for (size_t ns : {size_t(1), m - 1, m, m + 1, 2 * m + 1, size_t(500)}) {
      for (int trial = 0; trial < 3; ++trial) {
        std::vector<T> sought(ns);
        for (T &v : sought) {
          do v = rng() % 2 ? p[below(rng, p.size())] : random_element<T>(rng);
          while (same_value<T>(v, T(1)));
          if (rng() % 8 == 0) v = sought[0];
        }
        // L of values S lacks; 1 where a draw keeps meeting S (narrow types that S nearly fills).
        std::vector<T> l(1500, T(1));
        for (T &v : l) {
          const T c = rng() % 2 ? p[below(rng, p.size())] : random_element<T>(rng);
          if (!reference(std::vector<T>{c}, sought)) v = c;
        }
        ASSERT_FALSE(reference(l, sought));
        for (size_t at : {size_t(0), size_t(1), size_t(777), l.size() - 1, l.size()}) {
          std::vector<T> planted = l;
          if (at < l.size()) planted[at] = sought[below(rng, ns)];
          const bool want = at < l.size();
          Arr L = array_of(planted), S = array_of(sought);
          ASSERT_TRUE(vt::Returns(vt::call("Seekval", 1, {L.get(), S.get()}), lg(want).get())) << ns << " at " << at;
          ASSERT_TRUE(vt::Returns(vt::call("Seekval", 1, {S.get(), L.get()}), lg(want).get())) << ns << " at " << at;
          for (Path path : both_paths) ASSERT_EQ(search_by(path, planted, sought), want) << path_name(path) << ", " << ns;
        }
      }
    }
  }
}

// ---- the hash table ------------------------------------------------------------------------------

template <class K> class SeekvalHash : public ::testing::Test {};
using HashKeys = ::testing::Types<uint32_t, uint64_t, float, double>;
TYPED_TEST_SUITE(SeekvalHash, HashKeys);

// Keys that all fall into the last bucket of any table of up to 256 buckets, so that they fill it,
// spill over the end of the table into the first buckets, and every lookup walks the chain. The
// first key of S marks free slots and is stored nowhere; it is found too, at the chain's end.
TYPED_TEST(SeekvalHash, KeysOfOneBucketSpillOverTheEnd) {
  using K = TypeParam;
  using W = seekval::word_t<K>;
  std::mt19937_64 rng(99);
  std::vector<K> keys;
  while (keys.size() < 60) {
    const W w = static_cast<W>(rng());
    if (seekval::is_nan_pattern<K>(w) || seekval::is_zero_pattern<K>(w) || seekval::bucket_of(w, 8) != 255) continue;
    K k;
    std::memcpy(&k, &w, sizeof k);
    keys.push_back(k);
  }
  const std::vector<K> s(keys.begin(), keys.begin() + 40), absent(keys.begin() + 40, keys.end());
  EXPECT_EQ(seekval::set_search(s.data(), s.size(), absent.data(), absent.size()), 0);
  for (size_t j = 0; j < s.size(); ++j) {
    std::vector<K> l = absent;
    l.push_back(s[j]);
    EXPECT_EQ(seekval::set_search(s.data(), s.size(), l.data(), l.size()), 1) << "key " << j;
  }
}

// ---- early exit ----------------------------------------------------------------------------------

// Memory whose first `readable` bytes can be read and whose rest faults when touched, so that a
// search that reads on past the point where it should have stopped ends the test program.
class Guarded {
public:
  Guarded(size_t readable, size_t size) : size_(size) {
#ifdef _WIN32
    base_ = static_cast<unsigned char *>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
    if (base_ && !VirtualAlloc(base_, readable, MEM_COMMIT, PAGE_READWRITE)) base_ = nullptr;
#else
    void *p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
    if (base_ && mprotect(base_, readable, PROT_READ | PROT_WRITE) != 0) base_ = nullptr;
#endif
  }
  ~Guarded() {
#ifdef _WIN32
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_) munmap(base_, size_);
#endif
  }
  Guarded(const Guarded &) = delete;
  Guarded &operator=(const Guarded &) = delete;
  unsigned char *base() const { return base_; }

private:
  unsigned char *base_ = nullptr;
  size_t size_;
};

// The deliverable's search of each width, as shipped.
template <class K> bool shipped(const K *s, size_t ns, const K *l, size_t nl) {
  if constexpr (std::is_same_v<K, double>) return seekval_double(s, ns, l, nl);
  else if constexpr (std::is_same_v<K, float>) return seekval_single(s, ns, l, nl);
  else if constexpr (sizeof(K) == 1) return seekval_bits8(s, ns, l, nl);
  else if constexpr (sizeof(K) == 2) return seekval_bits16(s, ns, l, nl);
  else if constexpr (sizeof(K) == 4) return seekval_bits32(s, ns, l, nl);
  else return seekval_bits64(s, ns, l, nl);
}

template <class K> class SeekvalEarlyExit : public ::testing::Test {};
using KernelTypes = ::testing::Types<uint8_t, uint16_t, uint32_t, uint64_t, float, double>;
TYPED_TEST_SUITE(SeekvalEarlyExit, KernelTypes);

// An L of 16 MiB of which only the first 64 KiB can be read, with a match in its first 4 KiB: the
// shipped search for S of any size, and both ways of searching, stop at the match.
TYPED_TEST(SeekvalEarlyExit, StopsAtAMatchNearTheStart) {
  using K = TypeParam;
  const size_t readable = 65536, size = size_t(16) << 20, nl = size / sizeof(K);
  Guarded g(readable, size);
  ASSERT_NE(g.base(), nullptr);
  K *l = reinterpret_cast<K *>(g.base());
  const size_t m = seekval::direct_max<K>();
  for (size_t ns : {size_t(1), size_t(4), m, m + 1, size_t(5000)}) {
    // S holds 2, 3, ... (cycling through the byte values for 8-bit elements); L holds 1 elsewhere.
    std::vector<K> sought(ns);
    for (size_t j = 0; j < ns; ++j) sought[j] = K(sizeof(K) == 1 ? 2 + j % 250 : 2 + j);
    for (size_t at : {size_t(0), size_t(100), 4096 / sizeof(K) - 1}) {
      std::fill(l, l + readable / sizeof(K), K(1));
      l[at] = sought[ns - 1];
      EXPECT_TRUE(shipped(sought.data(), ns, l, nl)) << ns << " at " << at;
      for (Path path : both_paths)
        EXPECT_TRUE(search_by<K>(path, l, nl, sought.data(), ns)) << path_name(path) << ", " << ns << " at " << at;
    }
  }
}

// Logical S holding both truth values matches any nonempty L without reading it; with one truth
// value, the scan stops at the match.
TEST(SeekvalEarlyExitLogical, StopsAtTheMatchOrReadsNothing) {
  const size_t readable = 65536, size = size_t(16) << 20;
  Guarded g(readable, size);
  ASSERT_NE(g.base(), nullptr);
  const unsigned char both[] = {1, 1, 0}, only_true[] = {1, 1}, only_false[] = {0};
  EXPECT_TRUE(seekval_logical(both, 3, g.base() + readable, 1000));
  EXPECT_FALSE(seekval_logical(both, 3, g.base() + readable, 0));
  std::memset(g.base(), 0, readable);
  g.base()[4000] = 1;
  EXPECT_TRUE(seekval_logical(only_true, 2, g.base(), size));
  std::memset(g.base(), 1, readable);
  g.base()[3] = 0;
  EXPECT_TRUE(seekval_logical(only_false, 1, g.base(), size));
}

// ---- long arrays split over threads --------------------------------------------------------------

// Where matches are planted in an L of n elements: the edges of the calling thread's stretch,
// every range boundary of a split over 2 and 3 threads, inside a middle range and at the end; one
// at a time and in pairs, and none.
std::vector<std::vector<size_t>> plantings(size_t head, size_t n) {
  const std::vector<size_t> at = split_edges(head, n);
  std::vector<std::vector<size_t>> plants = {{}};
  for (size_t i = 0; i < at.size(); ++i) {
    plants.push_back({at[i]});
    if (i + 3 < at.size()) plants.push_back({at[i + 3], at[i]});
  }
  return plants;
}

// One search of a long L: S's values, L's filler, and the value planted as a match.
template <class T> struct LongCase {
  const char *what;
  std::vector<T> s;
  std::vector<T> filler;
  T planted;
};

template <class T> std::vector<LongCase<T>> long_cases() {
  if constexpr (std::is_same_v<T, bool>) {
    return {{"true sought among false", {true}, {false}, true}, {"false sought among true", {false, false}, {true}, false}};
  } else {
    std::vector<T> absent(seekval::direct_max<kernel_t<T>>());
    for (size_t j = 0; j < absent.size(); ++j) absent[j] = T(100 + j);
    std::vector<T> filler;
    for (int v = 1; v <= 50; ++v) filler.push_back(T(v));
    std::vector<LongCase<T>> cases = {{"one value", {T(100)}, filler, T(100)},
                                      {"four values", {T(100), T(101), T(102), T(103)}, filler, T(103)},
                                      {"the most values of the direct search", absent, filler, absent.back()}};
    if constexpr (std::is_floating_point_v<T>) {
      using W = seekval::word_t<T>;
      auto nan_with = [](W payload, bool negative) {
        W w = seekval::exp_bits<W> | payload | (negative ? seekval::sign_bit<W> : W(0));
        T v;
        std::memcpy(&v, &w, sizeof v);
        return v;
      };
      std::vector<T> with_nans = filler;
      with_nans.insert(with_nans.end(), {nan_with(1, false), nan_with(77, true), T(-0.0), std::numeric_limits<T>::denorm_min()});
      for (auto &c : cases) c.filler = with_nans;
      cases.push_back({"a NaN sought, another NaN planted", {T(100), nan_with(5, false)}, filler, nan_with(123, true)});
      std::vector<T> no_zero = {nan_with(3, false), T(7), std::numeric_limits<T>::denorm_min()};
      cases.push_back({"+0 sought, -0 planted", {T(100), T(0)}, no_zero, T(-0.0)});
    }
    return cases;
  }
}

using Plantings = std::vector<std::vector<size_t>>;

// Each case, on an L of three threads' worth of elements and the calling thread's first stretch
// as `module` splits a call (split divisor `divisor`), with matches planted at the positions of
// each of plantings(stretch, length), gives the same answer under 1, 2 and 3 threads, with the
// arrays either way round, and the answer is whether a match was planted.
template <class T>
void same_answer_on_any_threads(const char *module, size_t divisor, const std::vector<LongCase<T>> &cases,
                                const std::function<Plantings(size_t, size_t)> &plantings) {
  std::mt19937_64 rng(41);
  const size_t U = thread_elems<T>(divisor), H = U / 4, n = H + 3 * U + 37;
  for (const LongCase<T> &c : cases) {
    std::vector<T> base(n);
    for (size_t i = 0; i < n; ++i) base[i] = c.filler[below(rng, c.filler.size())];
    const Arr S = array_of(c.s);
    for (const std::vector<size_t> &p : plantings(H, n)) {
      std::vector<T> l = base;
      for (size_t k : p) l[k] = c.planted;
      const Arr L = array_of(l);
      SCOPED_TRACE(testing::Message() << module << ", " << c.what << ", planted " << p.size() << " from "
                                      << (p.empty() ? 0 : p[0]));
      ASSERT_TRUE(vt::SameOnAnyThreads(module, 1, {L.get(), S.get()}));
      ASSERT_TRUE(vt::SameOnAnyThreads(module, 1, {S.get(), L.get()}));
      ASSERT_TRUE(vt::Returns(vt::call(module, 1, {S.get(), L.get()}), lg(!p.empty()).get()));
    }
  }
}

// Every case and every planting, on the copy of Seekval whose split is finer.
TYPED_TEST(SeekvalTyped, LongArraysGiveTheSameAnswerOnAnyThreads) {
  same_answer_on_any_threads<TypeParam>("SeekvalFineSplit", fine_split, long_cases<TypeParam>(), plantings);
}

// Seekval's own split, for the first case.
TYPED_TEST(SeekvalTyped, FullSizeArraysGiveTheSameAnswerOnAnyThreads) {
  same_answer_on_any_threads<TypeParam>("Seekval", 1, {long_cases<TypeParam>().front()}, range_plantings);
}

// A logical S as long as L, read for its truth values on threads too: all false but one true at
// a range boundary, sought in an L of all true.
void long_logical_s_on_any_threads(const char *module, size_t divisor, const std::function<Plantings(size_t, size_t)> &plantings) {
  const size_t U = thread_elems<bool>(divisor), H = U / 4, n = H + 3 * U + 37;
  for (const std::vector<size_t> &p : plantings(H, n)) {
    std::vector<bool> s(n, false), l(n, true);
    for (size_t k : p) s[k] = true;
    const Arr S = vt::logical({n, 1}, s), L = vt::logical({1, n}, l);
    SCOPED_TRACE(testing::Message() << module << ", planted " << p.size() << " from " << (p.empty() ? 0 : p[0]));
    ASSERT_TRUE(vt::SameOnAnyThreads(module, 1, {L.get(), S.get()}));
    ASSERT_TRUE(vt::Returns(vt::call(module, 1, {L.get(), S.get()}), lg(!p.empty()).get()));
  }
}

TEST(Seekval, LongLogicalSOnAnyThreads) {
  long_logical_s_on_any_threads("SeekvalFineSplit", fine_split, plantings);
  long_logical_s_on_any_threads("Seekval", 1, range_plantings);
}

// ---- the set's memory ----------------------------------------------------------------------------

// S long enough for the set search, with NaN and -0 among its values.
Arr long_s() {
  std::vector<double> v(1000);
  for (size_t j = 0; j < v.size(); ++j) v[j] = 2.0 + double(j);
  v[500] = nan;
  v[600] = -0.0;
  return vt::row(v);
}

Arr long_l(double planted) {
  std::vector<double> v(3000, -1.5);
  v[2999] = planted;
  return vt::row(v);
}

void *refuse(size_t) { return nullptr; }

// A refused hash table is reported to the dispatch, which leaves the answer to the direct search:
// no error, and the deliverable's answer is the same.
TEST(Seekval, RefusedSetMemoryFallsBackToTheDirectSearch) {
  struct {
    const char *what;
    double planted;
    bool found;
  } cases[] = {{"a value of S at the end", 900.0, true}, {"nothing of S", -2.5, false},
               {"a NaN", nan, true}, {"0 for S's -0", 0.0, true}};
  const Arr S = long_s();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Arr L = long_l(c.planted);
    EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {L.get(), S.get()}), lg(c.found).get()));
    const double *s = mxGetPr(S.get()), *l = mxGetPr(L.get());
    const size_t ns = mxGetNumberOfElements(S.get()), nl = mxGetNumberOfElements(L.get());
    EXPECT_EQ((seekval::set_search<double, refuse>(s, ns, l, nl)), -1);
    EXPECT_EQ(seekval::direct_search(s, ns, l, nl), c.found);
  }
}

// With a long S the table is no host memory: the output is the call's only allocation, so a host
// that is short of memory cannot end the search.
TEST(Seekval, LongSAllocatesOnlyItsOutput) {
  const Arr S = long_s(), L = long_l(900.0);
  size_t points = vt::sweep_allocations([&] { return vt::call("Seekval", 1, {L.get(), S.get()}); },
                                        [](const std::string &id) { return id == "MATLAB:nomem"; });
  EXPECT_EQ(points, 1u);
}

// ---- the eight-byte logical scans ----------------------------------------------------------------

// A single true among false (or false among true) at every offset of lengths 1 to 40, through the
// deliverable and with each truth value sought.
TEST(Seekval, LogicalSingleOddElementAtEveryOffset) {
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (bool odd : {true, false}) {
        std::vector<bool> v(n, !odd);
        if (at < n) v[at] = odd;
        Arr L = vt::logical({1, n}, v);
        EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {L.get(), lg(odd).get()}), lg(at < n).get()))
            << "n " << n << ", odd " << odd << " at " << at;
        // The other value fills every place but the odd one.
        const bool others = n > (at < n ? 1u : 0u);
        EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {lg(!odd).get(), L.get()}), lg(others).get()));
      }
    }
  }
}

// The scans themselves from each of the eight starting addresses modulo 8, so that the leading
// single bytes, the blocks and the trailing bytes are each taken with the odd byte in each.
TEST(Seekval, LogicalScansFromEveryAlignment) {
  alignas(8) unsigned char buf[64];
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n = 0; n <= 40; ++n) {
      for (size_t at = 0; at <= n; ++at) {
        for (const unsigned char odd : {'\1', '\0'}) {
          std::memset(buf, odd ? 0 : 1, sizeof buf);
          // Bytes just outside the range hold the sought value and must not be seen.
          if (start) buf[start - 1] = odd;
          buf[start + n] = odd;
          if (at < n) buf[start + at] = odd;
          const bool got = odd ? seekval_any_true(buf + start, n) : seekval_any_false(buf + start, n);
          EXPECT_EQ(got, at < n) << "start " << start << ", n " << n << ", odd " << int(odd) << " at " << at;
        }
      }
    }
  }
}

// An S with both truth values but an L with one: each value is sought once, and the answer does
// not depend on how many times S repeats it.
TEST(Seekval, LogicalRepeatedValuesInS) {
  std::vector<bool> s(1000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = i % 3 == 0;
  Arr S = vt::logical({1, s.size()}, s), allf = vt::logical({1, 2000}, std::vector<bool>(2000, false)),
      allt = vt::logical({1, 2000}, std::vector<bool>(2000, true));
  EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {S.get(), allf.get()}), lg(true).get()));
  EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {S.get(), allt.get()}), lg(true).get()));
  std::vector<bool> only_true(1000, true);
  Arr T = vt::logical({1, 1000}, only_true);
  EXPECT_TRUE(vt::Returns(vt::call("Seekval", 1, {T.get(), allf.get()}), lg(false).get()));
}

} // namespace

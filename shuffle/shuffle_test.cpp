// Tests of Shuffle against the embedded host.
//
// The oracle is a reference model written straight from the generator's formulas in 64-bit
// arithmetic (the rejection limit computed as stated, not by the deliverable's shortcut), itself
// pinned to values computed by a separate big-integer script. Every seeded result is compared to
// the model element by element, so a draw made out of order, a missing rejection or a wrong swap
// range shows up as a mismatch.
#include "varnok_testing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace {

const char *const kFn = "Shuffle";

// ---- reference model ---------------------------------------------------------------------------

struct Model {
  uint64_t x = 123456789, y = 362436000, z = 521288629, c = 7654321;
  uint64_t rejections = 0;

  uint64_t step() {
    const uint64_t m32 = 0xFFFFFFFFull;
    x = (69069 * x + 12345) & m32;
    y ^= (y << 13) & m32;
    y ^= y >> 17;
    y ^= (y << 5) & m32;
    const uint64_t t = 698769069ull * z + c;
    z = t & m32;
    c = t >> 32;
    return (x + y + z) & m32;
  }

  // The step run backwards: the inverse of every part, so that a test can start from the state
  // it wants to reach.
  void unstep() {
    const uint64_t m32 = 0xFFFFFFFFull;
    uint64_t inv = 69069; // Newton's iteration for the inverse of 69069 modulo 2^32
    for (int i = 0; i < 5; ++i) inv = (inv * (2 - 69069 * inv)) & m32;
    x = ((x + m32 + 1 - 12345) * inv) & m32;
    const auto undo_left = [&](uint64_t v, int k) {
      uint64_t u = v;
      for (int i = 0; i < 32 / k + 1; ++i) u = v ^ ((u << k) & m32);
      return u;
    };
    uint64_t u = undo_left(y, 5);
    const uint64_t v = u;
    for (int i = 0; i < 2; ++i) u = v ^ (u >> 17);
    y = undo_left(u, 13);
    const uint64_t t = (c << 32) | z;
    z = t / 698769069;
    c = t % 698769069;
  }

  size_t draw(size_t n) {
    if (n < 2) return 0;
    const uint64_t limit = 4294967295ull - (4294967295ull % n);
    for (;;) {
      const uint64_t r = step();
      if (r < limit) return size_t(r % n);
      ++rejections;
    }
  }

  static uint64_t word(double v) {
    if (std::isnan(v) || std::isinf(v) || std::fabs(v) >= 9223372036854775808.0) return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(std::trunc(v))) & 0xFFFFFFFFull;
  }

  void seed(const std::vector<double> &s) {
    *this = Model();
    if (s.empty()) return;
    if (s.size() == 1) {
      const uint64_t w = word(s[0]);
      x ^= w;
      uint64_t r = step(); // each word is mixed as its step left it
      y = r ^ y ^ w;
      r = step();
      z = r ^ z ^ w;
      r = step();
      c = (r ^ c ^ w) % 698769069;
    } else {
      x ^= word(s[0]);
      y ^= word(s[1]);
      z ^= word(s[2]);
      c = (c ^ word(s[3])) % 698769069;
    }
    const uint64_t m = step() % 63 + 67;
    for (uint64_t i = 0; i < m; ++i) step();
  }

  // Fisher-Yates of every vector: B blocks of L rows of S columns.
  template <class U> void permute(std::vector<U> &v, size_t S, size_t L, size_t B) {
    for (size_t b = 0; b < B; ++b) {
      const size_t base = b * S * L;
      if (S == 1) {
        for (size_t i = L; i >= 1; --i) std::swap(v[base + draw(i)], v[base + i - 1]);
      } else {
        for (size_t i = 1; i < L; ++i)
          for (size_t j = 0; j < S; ++j) std::swap(v[base + draw(i + 1) * S + j], v[base + i * S + j]);
      }
    }
  }

  std::vector<double> full(size_t n) {
    std::vector<double> a(n, 0.0);
    a[0] = 1;
    for (size_t i = 1; i < n; ++i) {
      const size_t k = draw(i + 1);
      a[i] = a[k];
      a[k] = double(i + 1);
    }
    return a;
  }

  // The forward permutation of an identity that is fully initialised: the plain form of the
  // partial method.
  std::vector<double> partial(size_t n, size_t nout) {
    std::vector<double> a(n);
    std::iota(a.begin(), a.end(), 1.0);
    for (size_t i = 0; i < nout; ++i) std::swap(a[i], a[i + draw(n - i)]);
    return a;
  }

  // The same permutation for an n too large to hold: the identity stays implicit and a map
  // holds the entries that differ from it. Only the first nout entries come back.
  std::vector<double> partial_head(size_t n, size_t nout) {
    std::map<size_t, double> moved;
    const auto at = [&](size_t p) {
      const auto it = moved.find(p);
      return it == moved.end() ? double(p + 1) : it->second;
    };
    for (size_t i = 0; i < nout; ++i) {
      const size_t k = i + draw(n - i);
      const double vi = at(i), vk = at(k);
      moved[i] = vk;
      moved[k] = vi;
    }
    std::vector<double> a(nout);
    for (size_t i = 0; i < nout; ++i) a[i] = at(i);
    return a;
  }

  static bool partial_method(size_t n, size_t nout) {
    return (n <= 65535 ? 0.9 : 0.75) * double(n) > double(nout);
  }

  // Above this N the partial method runs on the map; the test PartialHeadModelAgrees pins the
  // two forms to each other below it.
  static constexpr size_t kPlainLimit = 10000000;

  // One attempt of either method; at least the first nout entries.
  std::vector<double> attempt(size_t n, size_t nout) {
    if (!partial_method(n, nout)) return full(n);
    return n <= kPlainLimit ? partial(n, nout) : partial_head(n, nout);
  }

  std::vector<double> index(size_t n, size_t nout) {
    std::vector<double> a = attempt(n, nout);
    a.resize(nout);
    return a;
  }

  // Derangement attempts as stated; attempts counts them. Each partial attempt starts from the
  // identity, which is what resetting the touched tail achieves.
  std::vector<double> derange(size_t n, size_t nout, int *attempts = nullptr) {
    for (int t = 1; t <= 500; ++t) {
      std::vector<double> a = attempt(n, nout);
      bool fixed = false;
      for (size_t i = 0; i < nout; ++i) fixed = fixed || a[i] == double(i + 1);
      if (!fixed) {
        if (attempts) *attempts = t;
        a.resize(nout);
        return a;
      }
    }
    ADD_FAILURE() << "model found no derangement";
    return {};
  }
};

// ---- helpers -----------------------------------------------------------------------------------

// A vector of arrays from arrays (an initializer list cannot hand over its elements).
// Seed given as a double row (or [] when empty).
vt::Arr seed_arr(const std::vector<double> &s) {
  return s.empty() ? vt::empty() : vt::row(s);
}

void seed_both(Model &m, const std::vector<double> &s) {
  ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {seed_arr(s).get(), vt::str("seed").get()})));
  m.seed(s);
}

vt::Arr index_vector(const std::vector<double> &v, size_t n) {
  const mxClassID cls = n <= 255 ? mxUINT8_CLASS : n <= 65535 ? mxUINT16_CLASS : mxUINT32_CLASS;
  return vt::num(cls, {1, v.size()}, v);
}

vt::Result index_call(const char *mode, double n, double nout) {
  return vt::call(kFn, 1, {vt::dbl(n).get(), vt::str(mode).get(), vt::dbl(nout).get()});
}

vt::Result index_call(const char *mode, double n) {
  return vt::call(kFn, 1, {vt::dbl(n).get(), vt::str(mode).get()});
}

// Next call's result after the generator was (or was not) stepped: the cheapest probe of the
// state is a short partial index vector.
std::vector<double> probe() {
  auto r = index_call("index", 1e6, 5);
  EXPECT_TRUE(vt::Succeeds(r));
  return r.ok ? vt::values(r.outputs[0].get()) : std::vector<double>{};
}

class ShuffleTest : public ::testing::Test {
protected:
  // Every case starts from a freshly loaded module.
  void SetUp() override {
    if (vhost::is_loaded(kFn) && vhost::is_locked(kFn)) {
      ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {vt::dbl(0).get(), vt::str("unlock").get()})));
    }
    vhost::clear(kFn);
  }
  void TearDown() override { SetUp(); }
};

// ---- generator and seeding ---------------------------------------------------------------------

// Values from the separate big-integer script.
TEST_F(ShuffleTest, ReferenceModelMatchesIndependentValues) {
  Model m;
  EXPECT_EQ(m.step(), 2079675107u);
  EXPECT_EQ(m.step(), 4185567647u);
  EXPECT_EQ(m.step(), 2837635843u);
  EXPECT_EQ(m.step(), 1057683632u);
  struct Case {
    std::vector<double> seed;
    uint64_t x, y, z, c;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {{0}, 3174649994u, 1676851598u, 1140241933u, 493342278u},
      {{1}, 2541968400u, 360679083u, 209122877u, 649950223u},
      {{-1}, 118262973u, 2286230444u, 4010174973u, 648336399u},
      {{4294967296.0 + 5}, 2910231244u, 258147090u, 4066079867u, 43685500u},
      {{1, 2, 3, 4}, 1621352974u, 1085511167u, 1843249505u, 179881721u},
      {{-1, 1.7, 4294967296.0 + 5, nan}, 2201869242u, 3615507515u, 19189853u, 16537620u},
  };
  for (const Case &k : cases) {
    m.seed(k.seed);
    EXPECT_EQ(m.x, k.x);
    EXPECT_EQ(m.y, k.y);
    EXPECT_EQ(m.z, k.z);
    EXPECT_EQ(m.c, k.c);
  }
}

// Shuffle(1e6, 'index', 5) right after each seed, as computed by the separate script; seeds
// that convert to the same word share a row.
TEST_F(ShuffleTest, SeedsGiveIndependentlyComputedResults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<std::vector<double>> seeds;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {{{}}, {675108, 571834, 641520, 686807, 716766}},
      {{{0}, {4294967296.0}, {nan}, {inf}, {-inf}, {9223372036854775808.0}, {-9223372036854775808.0},
        {0.9}, {-0.9}},
       {622618, 79661, 295794, 495218, 907603}},
      {{{1}, {1.7}, {4294967297.0}}, {841168, 833420, 648581, 761305, 9445}},
      {{{-1}, {4294967295.0}, {-1.999}}, {655055, 838075, 576659, 436750, 992225}},
      {{{4294967296.0 + 5}, {5}, {5.5}}, {273027, 486283, 428039, 389234, 844502}},
      {{{1, 2, 3, 4}}, {788943, 77466, 697898, 716037, 982849}},
      // Zeros leave the words at their defaults, but the warm-up makes this differ from [].
      {{{0, 0, 0, 0}}, {745085, 851368, 947730, 970021, 707765}},
      {{{-1, 1.7, 4294967296.0 + 5, nan}}, {707537, 221492, 499536, 761688, 498033}},
  };
  for (const Case &k : cases) {
    for (const auto &s : k.seeds) {
      SCOPED_TRACE(::testing::PrintToString(s));
      ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {seed_arr(s).get(), vt::str("seed").get()})));
      EXPECT_EQ(probe(), k.expected);
    }
  }
}

// The four values may come in any shape, and a sparse seed counts its zeros.
TEST_F(ShuffleTest, FourElementSeedShapes) {
  Model m;
  m.seed({0, 5, 0, 7});
  const std::vector<double> expected = m.index(1000000, 5);
  std::vector<vt::Arr> seeds;
  seeds.push_back(vt::row({0, 5, 0, 7}));
  seeds.push_back(vt::col({0, 5, 0, 7}));
  seeds.push_back(vt::mat({2, 2}, {0, 5, 0, 7}));
  seeds.push_back(vt::sparse(1, 4, {{0, 1, 5}, {0, 3, 7}}));
  seeds.push_back(vt::sparse(2, 2, {{1, 0, 5}, {1, 1, 7}}));
  for (const vt::Arr &s : seeds) {
    SCOPED_TRACE(vt::describe(s.get()));
    ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {s.get(), vt::str("seed").get()})));
    EXPECT_EQ(probe(), expected);
  }
}

TEST_F(ShuffleTest, LoadStateEqualsEmptySeed) {
  // Shuffle(1:10) right after load, from the separate script.
  const std::vector<double> at_load = {10, 7, 3, 1, 5, 2, 6, 4, 9, 8};
  auto first = vt::call(kFn, 1, {vt::row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).get()});
  EXPECT_TRUE(vt::Returns(first, vt::row(at_load).get()));
  ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {vt::empty().get(), vt::str("seed").get()})));
  auto again = vt::call(kFn, 1, {vt::row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).get()});
  EXPECT_TRUE(vt::Returns(again, vt::row(at_load).get()));
}

// y = 0 is a fixed point of the xorshift part; the other two parts still vary the output.
TEST_F(ShuffleTest, SeedThatZeroesTheXorshiftWord) {
  Model m;
  seed_both(m, {0, 362436000, 0, 0});
  EXPECT_EQ(m.y, 0u);
  EXPECT_EQ(probe(), m.index(1000000, 5));
  EXPECT_EQ(m.y, 0u);
  EXPECT_EQ(probe(), m.index(1000000, 5));
}

// A seed of another class leaves the state alone; a wrong count leaves the default state.
TEST_F(ShuffleTest, BadSeeds) {
  const char *id = "Varnok:Shuffle:BadSeed";
  const char *msg = "*** Shuffle[mex]: Input [Seed] must be a DOUBLE with 0, 1 or 4 elements.";
  Model m;
  seed_both(m, {42});
  std::vector<vt::Arr> wrong_class;
  wrong_class.push_back(vt::num(mxSINGLE_CLASS, {1, 1}, {42}));
  wrong_class.push_back(vt::num(mxINT32_CLASS, {1, 1}, {42}));
  wrong_class.push_back(vt::str("a"));
  wrong_class.push_back(vt::logical({1, 1}, {true}));
  wrong_class.push_back(vt::cell_row({}));
  for (const vt::Arr &s : wrong_class) {
    SCOPED_TRACE(vt::describe(s.get()));
    EXPECT_TRUE(vt::Fails(vt::call(kFn, 0, {s.get(), vt::str("seed").get()}), id, msg));
    EXPECT_EQ(probe(), m.index(1000000, 5));
  }
  for (const std::vector<double> &s : {std::vector<double>{1, 2}, std::vector<double>{1, 2, 3},
                                       std::vector<double>{1, 2, 3, 4, 5}}) {
    seed_both(m, {42});
    EXPECT_TRUE(vt::Fails(vt::call(kFn, 0, {vt::row(s).get(), vt::str("seed").get()}), id, msg));
    m.seed({});
    EXPECT_EQ(probe(), m.index(1000000, 5));
  }
}

// Only the first character picks the command; a third input is ignored by 'seed'.
TEST_F(ShuffleTest, CommandsMatchOnTheFirstCharacter) {
  Model m;
  for (const char *word : {"seed", "S", "sow", "SEED"}) {
    SCOPED_TRACE(word);
    auto r = vt::call(kFn, 0, {vt::dbl(9).get(), vt::str(word).get(), vt::str("ignored").get()});
    EXPECT_TRUE(vt::Succeeds(r));
    EXPECT_TRUE(r.printed.empty());
    m.seed({9});
    EXPECT_EQ(probe(), m.index(1000000, 5));
  }
  for (const char *word : {"index", "I", "inx"}) {
    m.seed({3});
    ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {vt::dbl(3).get(), vt::str("seed").get()})));
    EXPECT_TRUE(vt::Returns(index_call(word, 20), index_vector(m.index(20, 20), 20).get())) << word;
  }
  for (const char *word : {"derange", "D", "dx"}) {
    m.seed({3});
    ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {vt::dbl(3).get(), vt::str("seed").get()})));
    EXPECT_TRUE(vt::Returns(index_call(word, 20), index_vector(m.derange(20, 20), 20).get())) << word;
  }
}

// ---- draws -------------------------------------------------------------------------------------

// A full index vector of 1e6 makes about sixty draws that reject an output, so the whole
// vector matches only if each rejection is made exactly where the rule says.
TEST_F(ShuffleTest, BoundedDrawRejectsExactly) {
  Model m;
  seed_both(m, {2024});
  const std::vector<double> expected = m.index(1000000, 1000000);
  ASSERT_GT(m.rejections, 10u);
  auto r = index_call("index", 1e6);
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(vt::values(r.outputs[0].get()), expected);
  EXPECT_EQ(probe(), m.index(1000000, 5));
}

// The rejection boundary of the first draw of Shuffle(1:n). A four-element seed sets the state
// freely, so the test runs the generator backwards from a state whose output is the one wanted
// to the seed that leads there through the warm-up. draw(2) must throw away 4294967294 and
// 4294967295 but keep 4294967293; draw(3) only 4294967295.
TEST_F(ShuffleTest, BoundedDrawRejectionBoundary) {
  struct Case {
    size_t n;
    uint64_t output;
    bool rejected;
  };
  for (const Case &k : {Case{2, 4294967293u, false}, Case{2, 4294967294u, true},
                        Case{2, 4294967295u, true}, Case{3, 4294967294u, false},
                        Case{3, 4294967295u, true}}) {
    SCOPED_TRACE(::testing::PrintToString(k.n) + " " + ::testing::PrintToString(k.output));
    std::vector<double> seed;
    Model m;
    for (uint64_t salt = 1; seed.empty(); ++salt) {
      // The state right after the step that yields k.output: a state with that output, whose
      // next draw would fall differently had the output been kept.
      Model target;
      target.x = (salt * 2654435761u) & 0xFFFFFFFFu;
      target.y = (salt * 40503u + 1) & 0xFFFFFFFFu;
      target.c = salt % 698769069;
      target.z = (k.output - target.x - target.y) & 0xFFFFFFFFu;
      Model after = target;
      const uint64_t kept = k.output % k.n;
      const uint64_t next = after.draw(k.n);
      if (kept == next) continue;
      // The seed's warm-up is one step giving w, then w % 63 + 67 steps; the draw takes the next.
      for (uint64_t warm = 67; warm <= 129 && seed.empty(); ++warm) {
        Model start = target;
        for (uint64_t i = 0; i < warm + 2; ++i) start.unstep();
        Model first = start;
        if (first.step() % 63 + 67 != warm) continue;
        seed = {double(start.x ^ 123456789u), double(start.y ^ 362436000u),
                double(start.z ^ 521288629u), double(start.c ^ 7654321u)};
      }
    }
    seed_both(m, seed);
    std::vector<double> v(k.n);
    std::iota(v.begin(), v.end(), 1.0);
    Model peek = m;
    EXPECT_EQ(peek.step(), k.output);
    m.permute(v, 1, k.n, 1);
    EXPECT_EQ(m.rejections, k.rejected ? 1u : 0u);
    std::vector<double> in(k.n);
    std::iota(in.begin(), in.end(), 1.0);
    EXPECT_TRUE(vt::Returns(vt::call(kFn, 1, {vt::row(in).get()}), vt::row(v).get()));
    EXPECT_EQ(probe(), m.index(1000000, 5));
  }
}

// ---- permuting arrays --------------------------------------------------------------------------

// Element patterns that are all distinct and, for floating classes, include NaNs with payloads,
// negative zero and infinities, which a move through a floating register or a conversion would
// alter or merge.
template <class T> std::vector<T> patterns(size_t n) {
  std::vector<T> v(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t u = (uint64_t(i) * 0x9E3779B97F4A7C15ull) ^ 0x7FF4000000000000ull;
    u = (u & ~uint64_t(0xFF)) | uint64_t(i & 0xFF); // the low byte keeps them distinct
    if (sizeof(T) == 8 && i % 3 == 0) u |= 0x7FF0000000000001ull;      // NaN payloads (double)
    if (sizeof(T) == 4 && i % 3 == 0) u = (u & ~0xFFFFFF00ull) | 0x7F800100ull; // (single)
    if (i == 1) u = uint64_t(1) << (8 * sizeof(T) - 1);                    // -0.0, INT_MIN
    std::memcpy(&v[i], &u, sizeof(T));
  }
  return v;
}

template <class T> using Units = std::conditional_t<sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// What the model makes of X along a 0-based dimension.
template <class T> std::vector<T> model_permute(Model &m, const vt::Dims &d, size_t p, std::vector<T> v) {
  size_t S = 1, numel = 1;
  for (size_t q = 0; q < d.size(); ++q) {
    if (q < p) S *= d[q];
    numel *= d[q];
  }
  const size_t L = p < d.size() ? d[p] : 1;
  if (numel == 0 || L <= 1) return v;
  std::vector<Units<T>> u(v.size());
  std::memcpy(u.data(), v.data(), v.size() * sizeof(T));
  m.permute(u, S, L, numel / (S * L));
  std::memcpy(v.data(), u.data(), v.size() * sizeof(T));
  return v;
}

template <class T> class ShufflePermute : public ShuffleTest {};
using ElementTypes = ::testing::Types<double, float, int8_t, uint8_t, int16_t, uint16_t, int32_t,
                                      uint32_t, int64_t, uint64_t, char16_t>;
TYPED_TEST_SUITE(ShufflePermute, ElementTypes);

// Every shape and dimension against the model, both loop layouts, the default dimension, and
// the generator's position after the call.
TYPED_TEST(ShufflePermute, MatchesModelBitForBit) {
  using T = TypeParam;
  struct Case {
    vt::Dims dims;
    double dim; // 1-based; 0 for the one-input form, -1 for an empty Dim
  };
  const std::vector<Case> cases = {
      {{7, 1}, 0},  {{1, 9}, 0},  {{1, 9}, -1},   {{6, 5}, 1},  {{6, 5}, 2},  {{6, 5}, 0},
      {{3, 4, 5}, 1}, {{3, 4, 5}, 2}, {{3, 4, 5}, 3}, {{1, 1, 6}, 0}, {{2, 1, 3, 2}, 3},
      {{1, 1, 6}, -1}, {{300, 1}, 0}, {{2, 300}, 2},
  };
  Model m;
  seed_both(m, {11});
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.dims) + " dim " + ::testing::PrintToString(k.dim));
    const size_t numel = vt::numel(k.dims);
    const std::vector<T> in = patterns<T>(numel);
    const vt::Arr x = vt::typed<T>(k.dims, in);
    size_t p = 0;
    if (k.dim > 0) {
      p = size_t(k.dim) - 1;
    } else {
      while (p < k.dims.size() && k.dims[p] == 1) ++p;
      if (p == k.dims.size()) p = 0;
    }
    const std::vector<T> expected = model_permute(m, k.dims, p, in);
    vhost::Result r = k.dim == 0   ? vt::call(kFn, 1, {x.get()})
                      : k.dim < 0 ? vt::call(kFn, 1, {x.get(), vt::empty().get()})
                                  : vt::call(kFn, 1, {x.get(), vt::dbl(k.dim).get()});
    EXPECT_TRUE(vt::Returns(r, vt::typed<T>(k.dims, expected).get()));
  }
  EXPECT_EQ(probe(), m.index(1000000, 5));
}

// Arrays with nothing to permute come back as copies and leave the generator where it was.
TEST_F(ShuffleTest, NothingToPermuteTakesNoStep) {
  std::vector<std::pair<vt::Arr, vt::Arr>> cases; // input, Dim (null: one-input form)
  cases.emplace_back(vt::dbl(5), nullptr);
  cases.emplace_back(vt::empty(), nullptr);
  cases.emplace_back(vt::zeros(mxINT16_CLASS, {0, 4}), nullptr);
  cases.emplace_back(vt::zeros(mxSINGLE_CLASS, {3, 0, 2}), vt::dbl(1));
  cases.emplace_back(vt::row({1, 2, 3}), vt::dbl(1));
  cases.emplace_back(vt::col({1, 2, 3}), vt::dbl(2));
  cases.emplace_back(vt::mat({2, 2, 1, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), vt::dbl(3));
  cases.emplace_back(vt::str(""), nullptr);
  Model m;
  for (const auto &k : cases) {
    SCOPED_TRACE(vt::describe(k.first.get()));
    auto r = k.second ? vt::call(kFn, 1, {k.first.get(), k.second.get()})
                      : vt::call(kFn, 1, {k.first.get()});
    EXPECT_TRUE(vt::Returns(r, k.first.get()));
  }
  EXPECT_EQ(probe(), m.index(1000000, 5));
}

// With no output requested the result still goes to the first slot, for ans.
TEST_F(ShuffleTest, ResultGoesToFirstSlotWithoutOutputs) {
  auto r = vt::call(kFn, 0, {vt::row({1, 2, 3, 4}).get()});
  ASSERT_TRUE(vt::Succeeds(r));
  ASSERT_TRUE(r.outputs[0] != nullptr);
  auto i = vt::call(kFn, 0, {vt::dbl(4).get(), vt::str("index").get()});
  ASSERT_TRUE(vt::Succeeds(i));
  ASSERT_TRUE(i.outputs[0] != nullptr);
  EXPECT_EQ(vt::dims(i.outputs[0].get()), (vt::Dims{1, 4}));
}

// ---- errors ------------------------------------------------------------------------------------

TEST_F(ShuffleTest, ArgumentErrorsInOrder) {
  const vt::Arr x = vt::row({1, 2, 3});
  const vt::Arr s = vt::str("index");
  const vt::Arr one = vt::dbl(1);
  const vt::Arr lg = vt::logical({1, 3}, {true, false, true});
  const vt::Arr cx = vt::cplx({1, 2}, {1, 2}, {3, 4});
  const vt::Arr sp = vt::sparse(3, 3, {{0, 0, 1}, {2, 1, 5}});
  const vt::Arr cl = vt::cell_row(vt::arrays(vt::dbl(1), vt::dbl(2)));
  const vt::Arr st = vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1)));
  std::vector<vt::Arr> keep; // arrays made inside the table live as long as it
  const auto k = [&keep](vt::Arr a) {
    keep.push_back(std::move(a));
    return static_cast<const mxArray *>(keep.back().get());
  };
  const vt::Arr fh = vt::object("function_handle", mxFUNCTION_CLASS);
  struct Case {
    int nlhs;
    std::vector<const mxArray *> in;
    const char *reason, *message;
  };
  const std::vector<Case> cases = {
      {1, {}, "BadNInput", "1 or 3 inputs allowed."},
      {2, {}, "BadNInput", "1 or 3 inputs allowed."},
      {0, {x.get(), one.get(), one.get(), one.get()}, "BadNInput", "1 or 3 inputs allowed."},
      {2, {x.get(), one.get(), one.get(), one.get()}, "BadNInput", "1 or 3 inputs allowed."},
      {2, {x.get()}, "BadNOutput", "1 output allowed."},
      {2, {k(vt::dbl(5)), s.get()}, "BadNOutput", "1 output allowed."},
      {1, {x.get(), one.get(), one.get()}, "BadNInput_Dim",
       "Only 2 inputs are allowed if [Dim] is specified."},
      {1, {x.get(), k(vt::dbl(1.5))}, "BadInput2", "[Dim] must be integer."},
      {1, {x.get(), k(vt::dbl(NAN))}, "BadInput2", "[Dim] must be integer."},
      {1, {x.get(), k(vt::dbl(INFINITY))}, "BadInput2", "[Dim] must be integer."},
      {1, {x.get(), k(vt::dbl(3))}, "BadInput2", "[Dim] exceeds array dimensions."},
      {1, {x.get(), k(vt::dbl(0))}, "BadInput2", "[Dim] exceeds array dimensions."},
      {1, {x.get(), k(vt::dbl(-1))}, "BadInput2", "[Dim] exceeds array dimensions."},
      {1, {k(vt::zeros(mxDOUBLE_CLASS, {2, 2, 2})), k(vt::num(mxUINT8_CLASS, {1, 1}, {4}))},
       "BadInput2", "[Dim] exceeds array dimensions."},
      {1, {x.get(), k(vt::row({1, 2}))}, "BadInput2", "[Dim] must be empty or scalar."},
      {1, {x.get(), k(vt::str(""))}, "BadInput2", "2nd input needs at least 1 character."},
      {1, {x.get(), k(vt::str("x"))}, "BadInput2",
       "Unknown string command. Known: 'seed', 'index', 'derange', 'lock', 'unlock'."},
      {1, {x.get(), k(vt::str16(u"\u0149ndex"))}, "BadInput2",
       "Unknown string command. Known: 'seed', 'index', 'derange', 'lock', 'unlock'."},
      {1, {x.get(), lg.get()}, "BadInput2", "2nd input must be the dimension to operate on."},
      {1, {x.get(), cl.get()}, "BadInput2", "2nd input must be the dimension to operate on."},
      // The dimension is checked before the array.
      {1, {cl.get(), k(vt::dbl(3))}, "BadInput2", "[Dim] exceeds array dimensions."},
      {1, {cx.get()}, "ComplexInput", "Use index mode for complex input!"},
      {1, {cx.get(), one.get()}, "ComplexInput", "Use index mode for complex input!"},
      {1, {lg.get()}, "BadInputType", "The input must be numeric or a string."},
      {1, {cl.get()}, "BadInputType", "The input must be numeric or a string."},
      {1, {st.get()}, "BadInputType", "The input must be numeric or a string."},
      {1, {fh.get()}, "BadInputType", "The input must be numeric or a string."},
      {1, {k(vt::sparse(2, 2, {{0, 0, 1}}, mxLOGICAL_CLASS))}, "BadInputType",
       "The input must be numeric or a string."},
      {1, {sp.get()}, "BadInputType", "Sparse input is not supported, use full(X)."},
      {1, {sp.get(), k(vt::dbl(2))}, "BadInputType", "Sparse input is not supported, use full(X)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.reason) + ": " + c.message);
    EXPECT_TRUE(vt::Fails(vt::call(kFn, c.nlhs, c.in), std::string("Varnok:Shuffle:") + c.reason,
                          std::string("*** Shuffle[mex]: ") + c.message));
  }
}

// The index and derangement modes share their argument checks; %s names the mode.
TEST_F(ShuffleTest, IndexAndDerangeArgumentErrors) {
  struct Case {
    std::function<vt::Arr()> n, nout; // nout null: two-input form
    const char *reason, *message;
  };
  const auto d = [](double v) { return [v] { return vt::dbl(v); }; };
  const std::vector<Case> cases = {
      {[] { return vt::row({2, 3}); }, nullptr, "BadInput1", "1st input must be a numeric scalar."},
      {[] { return vt::empty(); }, nullptr, "BadInput1", "1st input must be a numeric scalar."},
      {[] { return vt::str("5"); }, nullptr, "BadInput1", "1st input must be a numeric scalar."},
      {[] { return vt::logical({1, 1}, {true}); }, nullptr, "BadInput1",
       "1st input must be a numeric scalar."},
      {d(5), [] { return vt::row({1, 2}); }, "BadInput3", "3rd input must be a numeric scalar."},
      {d(5), [] { return vt::str("3"); }, "BadInput3", "3rd input must be a numeric scalar."},
      // The first input is checked before the third.
      {[] { return vt::str("5"); }, [] { return vt::str("3"); }, "BadInput1",
       "1st input must be a numeric scalar."},
      {d(2147483647), d(1), "BadIndex", "Index is too large."},
      {d(INFINITY), nullptr, "BadIndex", "Index is too large."},
      {d(3.5), nullptr, "BadIndex", "Indices must be integer."},
      {d(NAN), nullptr, "BadIndex", "Indices must be integer."},
      {d(5), d(2.5), "BadIndex", "Indices must be integer."},
      {d(5), d(NAN), "BadIndex", "Indices must be integer."},
      {d(5), d(6), "BadIndex", "0 <= [NOut] <= [N]."},
      {d(5), d(-1), "BadIndex", "0 <= [NOut] <= [N]."},
      {d(-2), nullptr, "BadIndex", "0 <= [NOut] <= [N]."},
      {d(-INFINITY), nullptr, "BadIndex", "0 <= [NOut] <= [N]."},
      {d(5), d(INFINITY), "BadIndex", "0 <= [NOut] <= [N]."},
      {d(5), d(-INFINITY), "BadIndex", "0 <= [NOut] <= [N]."},
  };
  for (const char *mode : {"Index", "Derange"}) {
    for (const Case &k : cases) {
      SCOPED_TRACE(std::string(mode) + " " + k.message);
      const vt::Arr n = k.n();
      const vt::Arr cmd = vt::str(mode);
      const vt::Arr nout = k.nout ? k.nout() : vt::Arr();
      auto r = k.nout ? vt::call(kFn, 1, {n.get(), cmd.get(), nout.get()})
                      : vt::call(kFn, 1, {n.get(), cmd.get()});
      EXPECT_TRUE(vt::Fails(r, std::string("Varnok:Shuffle:") + k.reason,
                            std::string("*** Shuffle[mex]: ") + mode + " mode: " + k.message));
    }
  }
  for (double n : {0.0, 1.0}) {
    for (int form = 0; form < 2; ++form) {
      auto r = form ? index_call("derange", n, 0) : index_call("derange", n);
      EXPECT_TRUE(vt::Fails(r, "Varnok:Shuffle:NoScalarDerange",
                            "*** Shuffle[mex]: A derangement needs at least 2 elements."));
    }
  }
}

// ---- index vectors -----------------------------------------------------------------------------

// Bytes of a 1-by-n index vector.
size_t vector_bytes(size_t n) { return n * (n <= 255 ? 1 : n <= 65535 ? 2 : 4); }

// Class by N, method by the threshold, against the model. Each row also states which method the
// threshold picks, and the model confirms that the two methods disagree there, so a wrong choice
// cannot pass. Rows marked lean must also succeed when no single request may be as large as the
// whole 1-by-N vector: the partial method then keeps only the entries it displaced. Where NOut
// comes close enough to N, the whole vector is the smaller choice; the rows beside that edge
// show that both sides give the model's result.
TEST_F(ShuffleTest, IndexVectorsMatchModel) {
  struct Case {
    double n, nout;
    bool partial, lean;
  };
  const std::vector<Case> cases = {
      {1, 1, false, false},         {2, 2, false, false},          {10, 10, false, false},
      {10, 9, false, false},        {10, 8, true, false},          {255, 255, false, false},
      {255, 1, true, true},         {255, 8, true, true},          {255, 9, true, false},
      {128, 8, true, false},        {129, 8, true, true},          {256, 3, true, true},
      {256, 231, false, false},     {256, 230, true, false},       {65535, 65535, false, false},
      {65535, 58981, true, false},  {65535, 58982, false, false},  {65535, 4096, true, true},
      {65535, 4097, true, false},   {65536, 1, true, true},        {65536, 49152, false, false},
      {65536, 49151, true, false},  {100000, 100000, false, false}, {1000000, 131072, true, true},
      {1000000, 131073, true, false}, {2000000000, 10, true, true}, {2147483646, 1000, true, true},
  };
  Model m;
  seed_both(m, {5});
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.n) + " " + ::testing::PrintToString(k.nout));
    const size_t n = size_t(k.n), nout = size_t(k.nout);
    ASSERT_EQ(Model::partial_method(n, nout), k.partial);
    if (n > 2 && nout > 1 && n <= Model::kPlainLimit) {
      Model a = m, b = m;
      std::vector<double> pa = a.partial(n, nout), fb = b.full(n);
      pa.resize(nout);
      fb.resize(nout);
      EXPECT_NE(pa, fb);
    }
    const std::vector<double> expected = m.index(n, nout);
    if (k.lean) vhost::set_request_limit(vector_bytes(n) - 1);
    auto r = k.n == k.nout ? index_call("index", k.n) : index_call("index", k.n, k.nout);
    vhost::set_request_limit(0);
    EXPECT_TRUE(vt::Returns(r, index_vector(expected, n).get()));
  }
  EXPECT_EQ(probe(), m.index(1000000, 5));
}

// The map form of the partial method that the model uses for large N against the plain form
// over a whole vector, from the same state.
TEST_F(ShuffleTest, PartialHeadModelAgrees) {
  Model m;
  m.seed({9});
  for (const auto &k : std::vector<std::pair<size_t, size_t>>{{2, 1}, {10, 8}, {300, 5}, {300, 200},
                                                              {70000, 3000}, {1000000, 50000}}) {
    Model a = m;
    std::vector<double> plain = m.partial(k.first, k.second);
    plain.resize(k.second);
    EXPECT_EQ(a.partial_head(k.first, k.second), plain) << k.first << " " << k.second;
  }
}

TEST_F(ShuffleTest, EmptyIndexVectors) {
  const vt::Arr empty8 = vt::empty(mxUINT8_CLASS);
  EXPECT_TRUE(vt::Returns(index_call("index", 0), empty8.get()));
  EXPECT_TRUE(vt::Returns(index_call("index", 0, 0), empty8.get()));
  EXPECT_TRUE(vt::Returns(index_call("index", 5, 0), empty8.get()));
  EXPECT_TRUE(vt::Returns(index_call("index", 100000, 0), empty8.get()));
  EXPECT_TRUE(vt::Returns(index_call("derange", 2, 0), empty8.get()));
  EXPECT_TRUE(vt::Returns(index_call("derange", 70000, 0), empty8.get()));
  EXPECT_TRUE(vt::Returns(index_call("index", 1), vt::num(mxUINT8_CLASS, {1, 1}, {1}).get()));
  // N and NOut of any numeric class.
  auto r = vt::call(kFn, 1, {vt::num(mxINT16_CLASS, {1, 1}, {300}).get(), vt::str("i").get(),
                              vt::num(mxSINGLE_CLASS, {1, 1}, {2}).get()});
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(mxGetClassID(r.outputs[0].get()), mxUINT16_CLASS);
  EXPECT_EQ(vt::dims(r.outputs[0].get()), (vt::Dims{1, 2}));
}

// ---- derangements ------------------------------------------------------------------------------

TEST_F(ShuffleTest, DerangementsMatchModel) {
  struct Case {
    double n, nout;
    bool lean; // as in IndexVectorsMatchModel
  };
  // Full and partial method, each class, NOut below N with the full method (10, 9), and both
  // sides of the edge where the whole vector becomes the smaller choice.
  const std::vector<Case> cases = {{3, 3, false},         {4, 4, false},          {10, 10, false},
                                   {10, 9, false},        {10, 8, false},         {10, 1, false},
                                   {200, 6, true},        {300, 300, false},      {300, 20, true},
                                   {65535, 4096, true},   {65535, 4097, false},   {70000, 70000, false},
                                   {70000, 30, true},     {2000000000, 10, true}, {2147483646, 3, true}};
  Model m;
  seed_both(m, {77});
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.n) + " " + ::testing::PrintToString(k.nout));
    for (int rep = 0; rep < 20; ++rep) {
      const std::vector<double> expected = m.derange(size_t(k.n), size_t(k.nout));
      if (k.lean) vhost::set_request_limit(vector_bytes(size_t(k.n)) - 1);
      auto r = k.n == k.nout ? index_call("derange", k.n) : index_call("derange", k.n, k.nout);
      vhost::set_request_limit(0);
      ASSERT_TRUE(vt::Returns(r, index_vector(expected, size_t(k.n)).get()));
    }
  }
  EXPECT_EQ(probe(), m.index(1000000, 5));
}

// A failed partial attempt must start the next one from the identity: find a seed whose first
// attempt fails after touching the tail, and check that a shortcut without the reset would
// have given another answer. N = 40 keeps the tail in the vector, 200 and 300 in the table of
// displaced entries (uint8 and uint16).
TEST_F(ShuffleTest, FailedPartialAttemptResetsTheTail) {
  for (const size_t n : {40, 200, 300}) {
    SCOPED_TRACE(n);
    const size_t nout = 6;
    ASSERT_TRUE(Model::partial_method(n, nout));
    bool found = false;
    for (double seed = 1; !found && seed < 100000; ++seed) {
      Model m;
      m.seed({seed});
      Model stale = m;
      int attempts = 0;
      const std::vector<double> expected = m.derange(n, nout, &attempts);
      if (attempts < 2) continue;
      // The same attempts on a vector whose tail keeps the failed attempts' writes.
      std::vector<double> a(n);
      std::iota(a.begin(), a.end(), 1.0);
      bool differs = false;
      for (int t = 0; t < attempts; ++t) {
        for (size_t i = 0; i < nout; ++i) a[i] = double(i + 1);
        for (size_t i = 0; i < nout; ++i) std::swap(a[i], a[i + stale.draw(n - i)]);
      }
      for (size_t i = 0; i < nout; ++i) differs = differs || a[i] != expected[i];
      if (!differs) continue;
      found = true;
      ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {vt::dbl(seed).get(), vt::str("seed").get()})));
      EXPECT_TRUE(vt::Returns(index_call("derange", double(n), double(nout)),
                              index_vector(expected, n).get()));
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(ShuffleTest, DerangementEdgeCases) {
  for (int rep = 0; rep < 50; ++rep) {
    EXPECT_TRUE(vt::Returns(index_call("derange", 2), vt::num(mxUINT8_CLASS, {1, 2}, {2, 1}).get()));
    auto r = index_call("derange", 10, 1);
    ASSERT_TRUE(vt::Succeeds(r));
    const std::vector<double> v = vt::values(r.outputs[0].get());
    ASSERT_EQ(v.size(), 1u);
    EXPECT_GE(v[0], 2);
    EXPECT_LE(v[0], 10);
  }
}

// ---- uniformity --------------------------------------------------------------------------------

using Outcome = std::vector<double>;

double chi_square(const std::vector<Outcome> &draws, size_t outcomes) {
  std::map<Outcome, size_t> counts;
  for (const Outcome &o : draws) ++counts[o];
  EXPECT_LE(counts.size(), outcomes);
  const double expected = double(draws.size()) / double(outcomes);
  double chi = double(outcomes - counts.size()) * expected; // outcomes never seen
  for (const auto &kv : counts) chi += (double(kv.second) - expected) * (double(kv.second) - expected) / expected;
  return chi;
}

// Permutations of 3 and 4 elements by both loop layouts, index vectors by both methods and
// derangements of 4, drawn from one seed and tested against the 0.1 % point of the chi-square
// law. The same threshold rejects three classic faults, simulated with the reference generator:
// the naive shuffle (every position swapped with any), a modulo-reduced draw, and a swap range
// one short (Sattolo's cycles).
TEST_F(ShuffleTest, UniformOverAllOutcomes) {
  const size_t per_outcome = 1000;
  // 0.999 quantiles of chi-square with 5, 23, 8 and 10 degrees of freedom.
  const std::map<size_t, double> limit = {{6, 20.515}, {24, 49.728}, {9, 26.124}, {11, 29.588}};
  struct Case {
    const char *label;
    size_t outcomes;
    std::function<std::vector<Outcome>(size_t trials)> run;
  };
  const auto columns = [](size_t L) {
    return [L](size_t trials) {
      std::vector<double> in;
      for (size_t t = 0; t < trials; ++t)
        for (size_t i = 0; i < L; ++i) in.push_back(double(i + 1));
      auto r = vt::call(kFn, 1, {vt::mat({L, trials}, in).get()});
      EXPECT_TRUE(vt::Succeeds(r));
      const std::vector<double> v = vt::values(r.outputs[0].get());
      std::vector<Outcome> out;
      for (size_t t = 0; t < trials; ++t) out.emplace_back(v.begin() + t * L, v.begin() + (t + 1) * L);
      return out;
    };
  };
  const auto rows = [](size_t L) {
    return [L](size_t trials) {
      std::vector<double> in;
      for (size_t i = 0; i < L; ++i)
        for (size_t t = 0; t < trials; ++t) in.push_back(double(i + 1));
      auto r = vt::call(kFn, 1, {vt::mat({trials, L}, in).get(), vt::dbl(2).get()});
      EXPECT_TRUE(vt::Succeeds(r));
      const std::vector<double> v = vt::values(r.outputs[0].get());
      std::vector<Outcome> out(trials);
      for (size_t t = 0; t < trials; ++t)
        for (size_t i = 0; i < L; ++i) out[t].push_back(v[i * trials + t]);
      return out;
    };
  };
  const auto calls = [](const char *mode, double n, double nout) {
    return [=](size_t trials) {
      std::vector<Outcome> out;
      for (size_t t = 0; t < trials; ++t) {
        auto r = index_call(mode, n, nout);
        EXPECT_TRUE(vt::Succeeds(r));
        out.push_back(vt::values(r.outputs[0].get()));
      }
      return out;
    };
  };
  const std::vector<Case> cases = {
      {"3 contiguous", 6, columns(3)},      {"4 contiguous", 24, columns(4)},
      {"3 interleaved", 6, rows(3)},        {"4 interleaved", 24, rows(4)},
      {"index 4 full", 24, calls("index", 4, 4)}, {"index 4 of 3 partial", 24, calls("index", 4, 3)},
      {"derange 4 full", 9, calls("derange", 4, 4)},
      {"derange 4 of 3 partial", 11, calls("derange", 4, 3)},
  };
  ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {vt::dbl(31337).get(), vt::str("seed").get()})));
  for (const Case &k : cases) {
    const double chi = chi_square(k.run(k.outcomes * per_outcome), k.outcomes);
    EXPECT_LT(chi, limit.at(k.outcomes)) << k.label;
  }

  // The faults, on 3 and 4 elements.
  using Shuffler = std::function<void(Model &, Outcome &)>;
  const std::vector<std::pair<const char *, Shuffler>> faults = {
      {"naive", [](Model &m, Outcome &v) {
         for (size_t i = 0; i < v.size(); ++i) std::swap(v[i], v[m.draw(v.size())]);
       }},
      {"modulo draw", [](Model &m, Outcome &v) {
         for (size_t i = v.size(); i > 1; --i) std::swap(v[m.draw(v.size()) % i], v[i - 1]);
       }},
      {"range one short", [](Model &m, Outcome &v) {
         for (size_t i = v.size(); i > 1; --i) std::swap(v[m.draw(i - 1)], v[i - 1]);
       }},
  };
  for (const auto &f : faults) {
    for (size_t L : {3, 4}) {
      const size_t outcomes = L == 3 ? 6 : 24;
      Model m;
      m.seed({31337});
      std::vector<Outcome> draws;
      for (size_t t = 0; t < outcomes * per_outcome; ++t) {
        Outcome v(L);
        std::iota(v.begin(), v.end(), 1.0);
        f.second(m, v);
        draws.push_back(v);
      }
      EXPECT_GT(chi_square(draws, outcomes), limit.at(outcomes)) << f.first << " " << L;
    }
  }
}

// ---- lock state and banner ---------------------------------------------------------------------

TEST_F(ShuffleTest, LockKeepsTheSequenceAcrossClear) {
  const vt::Arr any = vt::dbl(0);
  auto lock = [&](const char *word) { return vt::call(kFn, 0, {any.get(), vt::str(word).get()}); };
  Model m;
  EXPECT_TRUE(vt::Prints(lock("lock"), "::: Shuffle[mex]: locked\n"));
  EXPECT_TRUE(vhost::is_locked(kFn));
  EXPECT_TRUE(vt::Prints(lock("Lemon"), ""));
  EXPECT_EQ(probe(), m.index(1000000, 5));
  EXPECT_FALSE(vhost::clear(kFn));
  vhost::clear_all();
  EXPECT_EQ(probe(), m.index(1000000, 5)); // the sequence went on
  auto u = lock("unlock");
  EXPECT_TRUE(vt::Prints(u, "::: Shuffle[mex]: unlocked\n"));
  EXPECT_TRUE(u.outputs.empty() || u.outputs[0] == nullptr);
  EXPECT_TRUE(vt::Prints(lock("U"), ""));
  EXPECT_FALSE(vhost::is_locked(kFn));
  EXPECT_TRUE(vhost::clear(kFn));
  m = Model();
  EXPECT_EQ(probe(), m.index(1000000, 5)); // fresh from the load values
  // A clear without a lock also starts over.
  EXPECT_TRUE(vhost::clear(kFn));
  EXPECT_EQ(probe(), Model().index(1000000, 5));
}

// The banner for a lock state; its "Compiled:" line must read like "Dec  2 2026 01:02:03".
::testing::AssertionResult IsBanner(const std::string &printed, const char *lock) {
  const std::string head = "Shuffle\nCompiled:          ";
  const std::string tail = std::string("\nInteger mode:      exact\n"
                                       "Cell/struct input: rejected\n"
                                       "Locked mex:        ") + lock + "\nAuto lock:         off\n";
  const size_t stamp = 20; // "Mmm dd yyyy hh:mm:ss"
  if (printed.size() != head.size() + stamp + tail.size() || printed.compare(0, head.size(), head) ||
      printed.compare(head.size() + stamp, tail.size(), tail))
    return ::testing::AssertionFailure() << "printed:\n" << printed;
  const std::string t = printed.substr(head.size(), stamp);
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto digit = [&](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  const size_t month = months.find(t.substr(0, 3));
  bool ok = month != std::string::npos && month % 3 == 0 && t[3] == ' ' && (t[4] == ' ' || digit(4)) &&
            t[4] != '0' && digit(5) && t[6] == ' ' && t[11] == ' ' && t[14] == ':' && t[17] == ':';
  for (size_t i : {7, 8, 9, 10, 12, 13, 15, 16, 18, 19}) ok = ok && digit(i);
  if (!ok) return ::testing::AssertionFailure() << "time stamp \"" << t << "\"";
  return ::testing::AssertionSuccess();
}

TEST_F(ShuffleTest, BannerFollowsLockState) {
  const vt::Arr any = vt::dbl(0);
  EXPECT_TRUE(IsBanner(vt::call(kFn, 0, {}).printed, "off"));
  ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {any.get(), vt::str("lock").get()})));
  EXPECT_TRUE(IsBanner(vt::call(kFn, 0, {}).printed, "on"));
  ASSERT_TRUE(vt::Succeeds(vt::call(kFn, 0, {any.get(), vt::str("unlock").get()})));
  EXPECT_TRUE(IsBanner(vt::call(kFn, 0, {}).printed, "off"));
  // The banner steps nothing.
  EXPECT_EQ(probe(), Model().index(1000000, 5));
}

// ---- memory ------------------------------------------------------------------------------------

// Every allocation of every mode may fail; the call then ends in the host's error, or in
// Shuffle's own when its memory call returns null, and leaks nothing.
TEST_F(ShuffleTest, AllocationFailures) {
  const auto nomem = [](const std::string &id) {
    return id == "MATLAB:nomem" || id == "Varnok:Shuffle:NoMemory";
  };
  const vt::Arr x = vt::mat({3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const std::vector<std::function<vhost::Result()>> calls = {
      [&] { return vt::call(kFn, 1, {x.get()}); },
      [&] { return vt::call(kFn, 1, {x.get(), vt::dbl(2).get()}); },
      [] { return index_call("index", 300, 5); },
      [] { return index_call("index", 70000, 40000); },
      [] { return index_call("index", 70000, 60000); },
      [] { return index_call("derange", 300, 5); },
      [] { return index_call("derange", 40, 5); },
      [] { return index_call("derange", 30); },
  };
  for (const auto &c : calls) EXPECT_GT(vt::sweep_allocations(c, nomem), 0u);
}

// When even the table of displaced entries cannot be had, the call says so. 1e5 entries of
// uint32 fit below the limit, their table (2 MB) does not.
TEST_F(ShuffleTest, NoMemoryForTheTable) {
  for (const char *mode : {"index", "derange"}) {
    SCOPED_TRACE(mode);
    vhost::set_request_limit(1 << 20);
    vhost::fail_allocation_null(1000);
    auto r = index_call(mode, 2e9, 1e5);
    vhost::fail_allocation(0);
    vhost::set_request_limit(0);
    EXPECT_TRUE(vt::Fails(r, "Varnok:Shuffle:NoMemory", "*** Shuffle[mex]: No memory for index table."));
  }
}

} // namespace

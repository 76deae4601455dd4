// Accumex against independent oracles: the gateway's checks and messages, the walk choice, the
// module lifecycle of the fallback warning, each method's operation sequence replayed by plain
// loops written here, exact sums in integer arithmetic, and the software 64-bit accumulator
// against the x87 unit.
#include "varnok_testing.h"

#include "accumex_ext.h"
#include "accumex_fpu.h"
#include "accumex_sum.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::from_bits;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Same bits, or both NaN.
::testing::AssertionResult SameValue(double actual, double expected) {
  if (vt::bits(actual) == vt::bits(expected) || (std::isnan(actual) && std::isnan(expected)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hexfloat << actual << " (0x" << std::hex
                                       << vt::bits(actual) << "), expected " << expected << " (0x"
                                       << vt::bits(expected) << ")";
}

vt::Result accumex(std::initializer_list<const mxArray *> inputs, int nlhs = 1) {
  return vt::call("Accumex", nlhs, inputs);
}

// ---- the gateway ------------------------------------------------------------------------------

const char *const msg_dim_type = "*** Accumex[mex]: 2nd input [Dim] must be a numeric scalar or empty.";
const char *const msg_dim = "*** Accumex[mex]: Dimension N out of range.";
const char *const msg_type = "*** Accumex[mex]: X must be a real double array.";
const char *const msg_method = "*** Accumex[mex]: 3rd input [Method] not recognized.";

TEST(AccumexGateway, RejectsBadCallsInTheOrderOfItsChecks) {
  std::vector<vt::ErrorCase> cases;
  auto add = [&](const char *what, int nlhs, std::vector<vt::Arr> in, const char *id, const char *m) {
    cases.push_back({what, nlhs, std::move(in), id, m});
  };
  auto args = [](auto... a) {
    std::vector<vt::Arr> v;
    (v.push_back(std::move(a)), ...);
    return v;
  };
  const char *bad_n_input = "Varnok:Accumex:BadNInput";
  const char *bad_type = "Varnok:Accumex:BadDataType";
  const char *bad_dim_type = "Varnok:Accumex:BadDimType";
  const char *bad_dim = "Varnok:Accumex:BadDim";
  const char *bad_method = "Varnok:Accumex:BadValueInput3";
  const char *four = "*** Accumex[mex]: 1 to 3 inputs required.";

  add("four inputs", 1, args(vt::row({1, 2}), vt::dbl(1), vt::str("Knuth"), vt::dbl(1)), bad_n_input, four);
  add("four inputs before two outputs", 2,
      args(vt::row({1, 2}), vt::dbl(1), vt::str("Knuth"), vt::dbl(1)), bad_n_input, four);
  add("two outputs", 2, args(vt::row({1, 2})), "Varnok:Accumex:BadNOutput",
      "*** Accumex[mex]: 1 output allowed.");
  add("two outputs before a bad X", 2, args(vt::str("x")), "Varnok:Accumex:BadNOutput",
      "*** Accumex[mex]: 1 output allowed.");
  add("single", 1, args(vt::num(mxSINGLE_CLASS, {1, 2}, {1, 2})), bad_type, msg_type);
  add("int32", 1, args(vt::num(mxINT32_CLASS, {1, 2}, {1, 2})), bad_type, msg_type);
  add("uint8", 1, args(vt::num(mxUINT8_CLASS, {2, 1}, {1, 2})), bad_type, msg_type);
  add("logical", 1, args(vt::logical({1, 2}, {true, false})), bad_type, msg_type);
  add("char", 1, args(vt::str("ab")), bad_type, msg_type);
  add("complex", 1, args(vt::cplx({1, 2}, {1, 2}, {0, 1})), bad_type, msg_type);
  add("complex with zero imaginary part", 1, args(vt::cplx({1, 2}, {1, 2}, {0, 0})), bad_type, msg_type);
  add("cell", 1, args(vt::cell_row({})), bad_type, msg_type);
  add("empty single", 1, args(vt::empty(mxSINGLE_CLASS)), bad_type, msg_type);
  add("complex sparse", 1, args(vt::sparse(2, 2, {{0, 0, 1}}, mxDOUBLE_CLASS, {1})), bad_type, msg_type);
  add("sparse", 1, args(vt::sparse(3, 2, {{0, 0, 1}, {2, 1, 4}})), bad_type,
      "*** Accumex[mex]: X must be a full array, use full(X) for a sparse one.");
  add("empty sparse", 1, args(vt::sparse(0, 3, {})), bad_type,
      "*** Accumex[mex]: X must be a full array, use full(X) for a sparse one.");
  add("Dim [1 2]", 1, args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::row({1, 2})), bad_dim_type, msg_dim_type);
  add("Dim '1'", 1, args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::str("1")), bad_dim_type, msg_dim_type);
  add("Dim true", 1, args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::logical({1, 1}, {true})), bad_dim_type, msg_dim_type);
  add("Dim {1}", 1, args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::cell_row(args(vt::dbl(1)))), bad_dim_type, msg_dim_type);
  add("Dim struct", 1, args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::strct({1, 1}, {"a"}, args(vt::dbl(1)))),
      bad_dim_type, msg_dim_type);
  add("Dim [1 2] before a bad method", 1, args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::row({1, 2}), vt::dbl(1)),
      bad_dim_type, msg_dim_type);
  for (double v : {0.0, -1.0, 1.5, 3.0, nan, inf, -inf, 1e300}) {
    add("Dim out of range", 1, args(vt::mat({3, 4}, std::vector<double>(12, 1.0)), vt::dbl(v)),
        bad_dim, msg_dim);
  }
  add("Dim int8(3) on a matrix", 1, args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::num(mxINT8_CLASS, {1, 1}, {3})),
      bad_dim, msg_dim);
  add("Dim 4 on a 3-d array", 1, args(vt::mat({2, 2, 2}, std::vector<double>(8, 1.0)), vt::dbl(4)),
      bad_dim, msg_dim);
  add("Dim out of range before a bad method", 1,
      args(vt::mat({2, 3}, {1, 2, 3, 4, 5, 6}), vt::dbl(0), vt::dbl(1)), bad_dim, msg_dim);
  add("method not a string", 1, args(vt::mat({3, 2}, {1, 2, 3, 4, 5, 6}), vt::dbl(1), vt::dbl(1)),
      "Varnok:Accumex:BadTypeInput3", "*** Accumex[mex]: 3rd input must be a string.");
  add("method a cell", 1, args(vt::mat({3, 2}, {1, 2, 3, 4, 5, 6}), vt::empty(), vt::cell_row(args(vt::str("Knuth")))),
      "Varnok:Accumex:BadTypeInput3", "*** Accumex[mex]: 3rd input must be a string.");
  for (const char *m : {"Kah", "Kahan ", " Kahan", "", "Knuth3", "KnuthLon", "Doubl", "Longer",
                        "Knuth_Long", "Double Double"}) {
    add("unknown method", 1, args(vt::row({1, 2, 3}), vt::empty(), vt::str(m)), bad_method, msg_method);
  }

  vt::expect_errors("Accumex", cases);
}

TEST(AccumexGateway, PrintsTheBannerWithoutInputsAndSetsNoOutput) {
  vt::Result r = accumex({}, 0);
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(r.outputs[0], nullptr);
  const std::string head = "Accumex: Sum with compensated errors\nCompiled: ";
  const std::string tail = "\nLong double: not supported\n";
  ASSERT_EQ(r.printed.size(), head.size() + 20 + tail.size()) << r.printed;
  EXPECT_EQ(r.printed.substr(0, head.size()), head);
  EXPECT_EQ(r.printed.substr(head.size() + 20), tail);
  // "Mmm dd yyyy hh:mm:ss", the day padded with a blank.
  const std::string stamp = r.printed.substr(head.size(), 20);
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t month = months.find(stamp.substr(0, 3));
  EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << stamp;
  auto digit = [&](size_t i) { return stamp[i] >= '0' && stamp[i] <= '9'; };
  EXPECT_TRUE(stamp[3] == ' ' && (stamp[4] == ' ' || (stamp[4] >= '1' && stamp[4] <= '3')) && digit(5) &&
              stamp[5] != (stamp[4] == ' ' ? '0' : 'x'))
      << stamp;
  EXPECT_TRUE(stamp[6] == ' ' && digit(7) && digit(8) && digit(9) && digit(10) && stamp[11] == ' ') << stamp;
  EXPECT_TRUE(digit(12) && digit(13) && stamp[14] == ':' && digit(15) && digit(16) && stamp[17] == ':' &&
              digit(18) && digit(19))
      << stamp;
  // Asked for an output, the banner call still returns none, which the host reports.
  vt::Result one = accumex({}, 1);
  EXPECT_EQ(one.error_id, "MATLAB:unassignedOutputs");
  EXPECT_EQ(one.printed, r.printed);
}

struct ResultCase {
  const char *what;
  std::vector<vt::Arr> inputs;
  vt::Arr expected;
};

TEST(AccumexGateway, SettlesDimensionAndShape) {
  auto args = [](auto... a) {
    std::vector<vt::Arr> v;
    (v.push_back(std::move(a)), ...);
    return v;
  };
  auto ones = [](const vt::Dims &d) {
    const size_t n = vt::numel(d);
    return vt::mat(d, std::vector<double>(n, 1.0));
  };
  const vt::Arr m34 = vt::mat({3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  std::vector<ResultCase> cases;
  auto add = [&](const char *what, std::vector<vt::Arr> in, vt::Arr expected) {
    cases.push_back({what, std::move(in), std::move(expected)});
  };
  add("empty 0x3 gives 0x0", args(vt::empty(mxDOUBLE_CLASS, {0, 3})), vt::empty());
  add("empty 3x0x2 gives 0x0", args(vt::empty(mxDOUBLE_CLASS, {3, 0, 2}), vt::dbl(2)), vt::empty());
  add("empty ignores a bad Dim and method", args(vt::empty(mxDOUBLE_CLASS, {0, 3}), vt::str("a"), vt::dbl(7)),
      vt::empty());
  add("scalar unchanged", args(vt::dbl(-0.0)), vt::dbl(-0.0));
  add("scalar NaN unchanged", args(vt::dbl(nan)), vt::dbl(nan));
  add("Dim of length 1 gives X", args(ones({1, 4}), vt::dbl(1)), ones({1, 4}));
  add("Dim of length 1 ignores the method", args(ones({1, 4}), vt::dbl(1), vt::str("nonsense")),
      ones({1, 4}));
  add("Dim of length 1 in 3-d", args(vt::mat({2, 1, 2}, {1, -0.0, 3, 4}), vt::dbl(2)),
      vt::mat({2, 1, 2}, {1, -0.0, 3, 4}));
  add("matrix sums its columns", args(ones({3, 4})), vt::row({3, 3, 3, 3}));
  add("row sums along 2", args(ones({1, 4})), vt::dbl(4));
  add("1x1x5 sums along 3", args(ones({1, 1, 5})), vt::dbl(5));
  add("Dim [] acts as not given", args(ones({1, 4}), vt::empty()), vt::dbl(4));
  add("Dim '' acts as not given", args(ones({1, 4}), vt::str("")), vt::dbl(4));
  add("Dim {} acts as not given", args(ones({1, 4}), vt::cell_row({})), vt::dbl(4));
  add("Dim 1", args(vt::copy(m34.get()), vt::dbl(1)), vt::row({6, 15, 24, 33}));
  add("Dim 2", args(vt::copy(m34.get()), vt::dbl(2)), vt::col({22, 26, 30}));
  add("Dim int8(2)", args(vt::copy(m34.get()), vt::num(mxINT8_CLASS, {1, 1}, {2})), vt::col({22, 26, 30}));
  add("Dim uint64(2)", args(vt::copy(m34.get()), vt::num(mxUINT64_CLASS, {1, 1}, {2})), vt::col({22, 26, 30}));
  add("Dim single(2)", args(vt::copy(m34.get()), vt::num(mxSINGLE_CLASS, {1, 1}, {2})), vt::col({22, 26, 30}));
  add("3-d along 3", args(vt::mat({2, 1, 3}, {1, 2, 3, 4, 5, 6}), vt::dbl(3)), vt::col({9, 12}));
  add("3-d along 1", args(vt::mat({2, 1, 3}, {1, 2, 3, 4, 5, 6}), vt::dbl(1)),
      vt::mat({1, 1, 3}, {3, 7, 11}));
  add("4-d keeps its trailing dimension", args(ones({2, 3, 2, 2}), vt::dbl(3)),
      vt::mat({2, 3, 1, 2}, std::vector<double>(12, 2.0)));
  add("'kahan' in lower case", args(ones({3, 1}), vt::empty(), vt::str("kahan")), vt::dbl(3));
  add("'KAHAN' in upper case", args(ones({3, 1}), vt::empty(), vt::str("KAHAN")), vt::dbl(3));
  add("'dOuBlE'", args(ones({3, 1}), vt::empty(), vt::str("dOuBlE")), vt::dbl(3));
  add("'long'", args(ones({3, 1}), vt::empty(), vt::str("long")), vt::dbl(3));
  add("'KNUTH2'", args(ones({3, 1}), vt::empty(), vt::str("KNUTH2")), vt::dbl(3));
  add("a char column as the method", args(ones({3, 1}), vt::empty(), vt::chars({5, 1}, u"Kahan")),
      vt::dbl(3));
  for (const ResultCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(vt::Returns(vt::call("Accumex", 1, vt::refs(c.inputs)), c.expected.get()));
  }
}

TEST(AccumexGateway, PutsTheResultInTheFirstSlotWithoutRequestedOutputs) {
  const vt::Arr x = vt::row({1, 2, 3});
  EXPECT_TRUE(vt::Returns(accumex({x.get()}, 0), vt::dbl(6).get()));
}

TEST(AccumexGateway, ReportsAFailedDimensionBufferAndLeaksNothing) {
  const vt::Arr x = vt::mat({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const vt::Arr dim = vt::dbl(2);
  bool reported = false;
  vt::sweep_allocations(
      [&] {
        vt::Result r = accumex({x.get(), dim.get()});
        if (r.error_id == "Varnok:Accumex:OutOfMemory") {
          reported = true;
          EXPECT_EQ(r.error_message, "*** Accumex[mex]: Cannot get memory for ndim.");
        }
        return r;
      },
      [](const std::string &id) { return id == "Varnok:Accumex:OutOfMemory" || id == "MATLAB:nomem"; });
  EXPECT_TRUE(reported);
}

// ---- the fallback warning and the module lifecycle ----------------------------------------------

TEST(AccumexLifecycle, WarnsOnceAboutTheFallbackUntilCleared) {
  const vhost::Warning fallback = {"Qolt:Accumex:NoLongDouble",
                                "Using Knuth2 instead of Knuth_Long: Accumex compiled without long double support!"};
  // Rounding differs between Knuth and Knuth2 on this column, so the fallback's result shows which
  // method ran: Knuth2's.
  const vt::Arr x = vt::row({1e100, 1, 1e-17, -1e100, -1});
  const vt::Arr none = vt::empty();
  const vt::Arr knuth2 = vt::str("Knuth2");
  vt::Result expected = accumex({x.get(), none.get(), knuth2.get()});
  ASSERT_TRUE(vt::Succeeds(expected));
  EXPECT_TRUE(vt::Returns(expected, vt::dbl(1e-17).get()));
  EXPECT_TRUE(vt::Returns(accumex({x.get(), none.get(), vt::str("Knuth").get()}), vt::dbl(0).get()));

  ASSERT_TRUE(vhost::clear("Accumex"));
  const vt::Arr longest = vt::str("KnuthLongest");
  const vt::Arr lower = vt::str("knuthlong");
  vt::Result first = accumex({x.get(), none.get(), longest.get()});
  EXPECT_TRUE(vt::Returns(first, expected.outputs[0].get()));
  EXPECT_TRUE(vt::Warns(first, {fallback}));
  vt::Result second = accumex({x.get(), none.get(), lower.get()});
  EXPECT_TRUE(vt::Returns(second, expected.outputs[0].get()));
  EXPECT_TRUE(vt::Warns(second, {}));

  // Other methods neither warn nor reset the flag.
  EXPECT_TRUE(vt::Warns(accumex({x.get(), none.get(), knuth2.get()}), {}));
  EXPECT_TRUE(vt::Warns(accumex({x.get(), none.get(), lower.get()}), {}));

  ASSERT_TRUE(vhost::clear("Accumex"));
  EXPECT_TRUE(vt::Warns(accumex({x.get(), none.get(), lower.get()}), {fallback}));
  vhost::clear_all();
  EXPECT_TRUE(vt::Warns(accumex({x.get(), vt::dbl(2).get(), vt::str("KNUTHLONG").get()}), {fallback}));
}

TEST(AccumexLifecycle, AFailingCallAfterTheWarningKeepsTheFlagCleared) {
  ASSERT_TRUE(vhost::clear("Accumex"));
  const vt::Arr x = vt::row({1, 2});
  const vt::Arr none = vt::empty();
  const vt::Arr fallback = vt::str("KnuthLong");
  EXPECT_EQ(accumex({x.get(), none.get(), fallback.get()}).warnings.size(), 1u);
  EXPECT_TRUE(vt::Fails(accumex({x.get(), none.get(), vt::str("nope").get()}),
                        "Varnok:Accumex:BadValueInput3", msg_method));
  EXPECT_TRUE(vt::Warns(accumex({x.get(), none.get(), fallback.get()}), {}));
}

// ---- the methods on the edge cases of their contracts -------------------------------------------

// How the column is given: as a row with Dim empty (contiguous walk), or along the third
// dimension with Dim 3 (strided walk).
enum Walk { CONTIGUOUS, STRIDED };

vt::Result sum_column(const std::vector<double> &c, const char *method, Walk walk) {
  if (walk == CONTIGUOUS) {
    return accumex({vt::row(c).get(), vt::empty().get(), vt::str(method).get()});
  }
  return accumex({vt::mat({1, 1, c.size()}, c).get(), vt::dbl(3).get(), vt::str(method).get()});
}

struct EdgeCase {
  std::vector<double> column;
  // Double, Long, Kahan, Knuth, Knuth2 in the contiguous walk, then Kahan and Knuth2 in the
  // strided one (the others finish alike in both walks).
  double dbl, lng, kahan, knuth, knuth2, kahan_strided, knuth2_strided;
};

TEST(AccumexMethods, GiveTheirDocumentedResultsOnEdgeCases) {
  const std::vector<double> tenth(10, 0.1);
  const std::vector<EdgeCase> cases = {
      {{1e16, 1, -1e16}, 1, 1, 0, 1, 1, 0, 1},
      {{1, 1e100, 1, -1e100}, 0, 0, 0, 2, 2, 0, 2},
      {tenth, 1, 1, 1, 1, 1, 1, 1},
      {{1, inf}, inf, inf, nan, nan, nan, inf, nan},
      {{inf, 1}, inf, inf, nan, nan, nan, inf, nan},
      {{inf, 1, 1}, inf, inf, nan, nan, nan, nan, nan},
      {{1, inf, 1}, inf, inf, nan, nan, nan, nan, nan},
      {{-inf, -inf}, -inf, -inf, nan, nan, nan, -inf, nan},
      {{inf, -inf}, nan, nan, nan, nan, nan, nan, nan},
      {{1, nan, 2}, nan, nan, nan, nan, nan, nan, nan},
      {{nan, 1}, nan, nan, nan, nan, nan, nan, nan},
      {{-0.0, -0.0, -0.0}, 0.0, 0.0, -0.0, 0.0, 0.0, -0.0, 0.0},
      {{-0.0, 0.0}, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {{2, 3}, 5, 5, 5, 5, 5, 5, 5},
      {{5, -5}, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      // Plain double summation would round 1 + 2^-53 + 2^-53 to 1; the extended accumulator and
      // the compensated methods keep the two halves.
      {{1, 0x1p-53, 0x1p-53}, 1 + 0x1p-52, 1 + 0x1p-52, 1 + 0x1p-52, 1 + 0x1p-52, 1 + 0x1p-52,
       1 + 0x1p-52, 1 + 0x1p-52},
      // Partial sums beyond the double range: the extended accumulator holds 2e308 and comes back;
      // double arithmetic overflows.
      {{1e308, 1e308, -1e308}, 1e308, 1e308, nan, nan, nan, nan, nan},
      {{1e308, 1e308}, inf, inf, nan, nan, nan, inf, nan},
      // Subnormals add exactly everywhere.
      {{0x1p-1074, 0x1p-1074, -0x1p-1073, 0x1p-1074}, 0x1p-1074, 0x1p-1074, 0x1p-1074, 0x1p-1074,
       0x1p-1074, 0x1p-1074, 0x1p-1074},
  };
  const char *names[] = {"Double", "Long", "Kahan", "Knuth", "Knuth2"};
  for (const EdgeCase &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.column));
    const double contiguous[] = {c.dbl, c.lng, c.kahan, c.knuth, c.knuth2};
    const double strided[] = {c.dbl, c.lng, c.kahan_strided, c.knuth, c.knuth2_strided};
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(names[k]);
      vt::Result a = sum_column(c.column, names[k], CONTIGUOUS);
      ASSERT_TRUE(vt::Succeeds(a));
      EXPECT_TRUE(SameValue(vt::values(a.outputs[0].get())[0], contiguous[k])) << "contiguous";
      vt::Result b = sum_column(c.column, names[k], STRIDED);
      ASSERT_TRUE(vt::Succeeds(b));
      EXPECT_TRUE(SameValue(vt::values(b.outputs[0].get())[0], strided[k])) << "strided";
    }
  }
}

TEST(AccumexMethods, TheWalkChoiceShowsInKahansResult) {
  const vt::Arr x = vt::mat({1, 1, 2}, {1, inf});
  const vt::Arr kahan = vt::str("Kahan");
  auto sum = [&](const mxArray *a, const mxArray *dim) {
    vt::Result r = accumex({a, dim, kahan.get()});
    EXPECT_TRUE(vt::Succeeds(r));
    return r.ok ? vt::values(r.outputs[0].get()) : std::vector<double>();
  };
  EXPECT_TRUE(SameValue(sum(x.get(), vt::empty().get()).at(0), nan));
  EXPECT_TRUE(SameValue(sum(x.get(), vt::dbl(3).get()).at(0), inf));
  // A one-row matrix summed along 2 takes the contiguous walk, a 1-by-n-by-1-by-m array along 2
  // the strided walk with stride 1.
  const vt::Arr r = vt::mat({1, 2}, {1, inf});
  EXPECT_TRUE(SameValue(sum(r.get(), vt::dbl(2).get()).at(0), nan));
  const vt::Arr q = vt::mat({1, 2, 1, 2}, {1, inf, inf, 1});
  EXPECT_TRUE(vt::Returns(accumex({q.get(), vt::dbl(2).get(), kahan.get()}),
                          vt::mat({1, 1, 1, 2}, {inf, inf}).get()));
  const std::vector<double> contiguous = sum(q.get(), vt::empty().get());
  ASSERT_EQ(contiguous.size(), 2u);
  EXPECT_TRUE(std::isnan(contiguous[0]) && std::isnan(contiguous[1]));
}

// ---- the x87 precision field ----------------------------------------------------------------------

TEST(AccumexPrecision, SetsItsPrecisionForTheWalkAndRestoresTheCallersSetting) {
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
  // At 53 bits 1e16 + 1 is 1e16 again; plain summation must run at 64 bits whatever the caller set.
  // Kahan's and Knuth's results here are the same at any precision of the unit: they run in
  // IEEE double.
  struct Case {
    const char *method;
    double expected;
  };
  const Case cases[] = {{"Double", 1}, {"Long", 1}, {"Kahan", 0}, {"Knuth", 1}, {"Knuth2", 1}};
  for (int bits : {24, 53, 64}) {
    vhost::set_call_precision(bits);
    for (const Case &c : cases) {
      for (Walk walk : {CONTIGUOUS, STRIDED}) {
        SCOPED_TRACE(std::string(c.method) + " at " + std::to_string(bits) + " bits, walk " +
                     std::to_string(walk));
        vt::Result r = sum_column({1e16, 1, -1e16}, c.method, walk);
        ASSERT_TRUE(vt::Succeeds(r));
        EXPECT_EQ(vt::values(r.outputs[0].get())[0], c.expected);
        EXPECT_EQ(r.x87_precision_bits, bits);
      }
    }
  }
  vhost::set_call_precision(0);
#else
  GTEST_SKIP() << "no x87 unit on this target";
#endif
}

// ---- exact sums ---------------------------------------------------------------------------------

// An exact sum of doubles: a two's complement integer in units of 2^-1074, wide enough for any sum
// of up to 2^30 doubles.
struct Exact {
  static const int words = 72; // 2304 bits
  uint32_t w[words] = {};

  void add(double x, bool subtract = false) {
    if (x == 0) return;
    int e;
    const double f = std::frexp(std::fabs(x), &e); // |x| = f * 2^e, 0.5 <= f < 1
    uint64_t m = uint64_t(std::ldexp(f, 53));     // |x| = m * 2^(e-53), exact
    int shift = e - 53 + 1074;
    if (shift < 0) {                                // subnormal: m has trailing zeros to drop
      m >>= -shift;
      shift = 0;
    }
    const bool negative = (x < 0) != subtract;
    // |x| in units, as words, added or subtracted from word shift/32 on.
    uint32_t part[4] = {};
    const int word = shift / 32, bit = shift % 32;
    const uint64_t low = m << bit;
    part[0] = uint32_t(low);
    part[1] = uint32_t(low >> 32);
    part[2] = bit ? uint32_t(m >> (64 - bit)) : 0;
    uint64_t carry = 0;
    for (int k = word; k < words; ++k) {
      const uint64_t p = k - word < 4 ? part[k - word] : 0;
      uint64_t v;
      if (!negative) {
        v = uint64_t(w[k]) + p + carry;
        carry = v >> 32;
      } else {
        v = uint64_t(w[k]) - p - carry;
        carry = (v >> 32) ? 1 : 0;
      }
      w[k] = uint32_t(v);
      if (k - word >= 3 && carry == 0) break;
    }
  }
  bool negative() const { return w[words - 1] >> 31; }

  // Rounded to the nearest double, ties to even.
  double value() const {
    Exact a = *this;
    const bool neg = negative();
    if (neg) { // two's complement negation
      uint64_t carry = 1;
      for (int k = 0; k < words; ++k) {
        const uint64_t v = uint64_t(uint32_t(~a.w[k])) + carry;
        a.w[k] = uint32_t(v);
        carry = v >> 32;
      }
    }
    int top = -1;
    for (int k = words - 1; k >= 0 && top < 0; --k)
      if (a.w[k]) top = k * 32 + 31 - __builtin_clz(a.w[k]);
    if (top < 0) return 0.0;
    auto bit = [&](int i) { return i >= 0 && (a.w[i / 32] >> (i % 32)) & 1; };
    uint64_t m = 0;
    const int low = top >= 52 ? top - 52 : 0; // lowest kept bit
    for (int i = top; i >= low; --i) m = (m << 1) | uint64_t(bit(i));
    bool sticky = false;
    for (int i = low - 2; i >= 0 && !sticky; --i) sticky = bit(i);
    if (bit(low - 1) && (sticky || (m & 1))) ++m;
    const double v = std::ldexp(double(m), low - 1074);
    return neg ? -v : v;
  }
};

double exact_sum(const std::vector<double> &c) {
  Exact s;
  for (double x : c) s.add(x);
  return s.value();
}

// |result - exact sum of c|, rounded to double.
double error_of(double result, const std::vector<double> &c) {
  Exact s;
  for (double x : c) s.add(x);
  s.add(result, true);
  return std::fabs(s.value());
}

TEST(AccumexExact, TheExactOracleRoundsCorrectly) {
  EXPECT_EQ(exact_sum({1e16, 1, -1e16}), 1.0);
  EXPECT_EQ(exact_sum({1, 0x1p-53}), 1.0);                // tie to even
  EXPECT_EQ(exact_sum({1, 0x1p-53, 0x1p-200}), 1 + 0x1p-52); // above the tie
  EXPECT_EQ(exact_sum({1 + 0x1p-52, 0x1p-53}), 1 + 0x1p-51); // tie to even, upwards
  EXPECT_EQ(exact_sum({0x1p-1074, -0x1p-1073}), -0x1p-1074);
  EXPECT_EQ(exact_sum({DBL_MAX, DBL_MAX, -DBL_MAX}), DBL_MAX);
  EXPECT_EQ(exact_sum({0.1, 0.2}), 0x1.3333333333334p-2); // 0.1 + 0.2 exactly is just above 0.3
  EXPECT_EQ(exact_sum({}), 0.0);
}

// Ill-conditioned columns of length n with condition number sum|x| / |sum x| near 10^c: half the
// elements spread over exponents up to c decades, the other half chosen to cancel the running sum
// down to small exponents, shuffled.
std::vector<double> ill_conditioned(std::mt19937_64 &rng, size_t n, double c) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double b = c * std::log2(10.0);
  const size_t half = n / 2;
  std::vector<double> x(n);
  std::uniform_real_distribution<double> spread(0.0, b);
  for (size_t k = 0; k < half; ++k) x[k] = std::ldexp(unit(rng), int(std::lround(spread(rng))));
  x[0] = std::ldexp(unit(rng), int(std::lround(b)) + 1);
  x[half - 1] = unit(rng);
  Exact s;
  for (size_t k = 0; k < half; ++k) s.add(x[k]);
  for (size_t k = half; k < n; ++k) {
    const double e = b * double(n - 1 - k) / double(n - 1 - half);
    x[k] = std::ldexp(unit(rng), int(std::lround(e))) - s.value();
    s.add(x[k]);
  }
  std::shuffle(x.begin(), x.end(), rng);
  return x;
}

double abs_sum(const std::vector<double> &c) {
  Exact s;
  for (double x : c) s.add(std::fabs(x));
  return s.value();
}

// gamma_k = k u / (1 - k u) for unit roundoff u.
double gamma(size_t k, double u) { return double(k) * u / (1 - double(k) * u); }

TEST(AccumexExact, KnuthAndKnuth2ReachTheirPromisedAccuracyOnIllConditionedColumns) {
  // Knuth is as accurate as summation in twice the working precision, then rounded:
  //   |res - S| <= u|S| + gamma_{n-1}^2 sum|x|.
  // Knuth2 in the contiguous walk carries one more order:
  //   |res - S| <= 2u|S| + 3 gamma_n^3 sum|x|,
  // while its strided finish rounds b + a first and loses that order:
  //   |res - S| <= 2u|S| + 2 (u gamma_n + gamma_n^3) sum|x|.
  // Plain summation with a 64-bit significand meets u|S| + gamma64_{n-1} sum|x| with u64 = 2^-64,
  // at any precision the caller set.
  const double u = 0x1p-53, u64 = 0x1p-64, slack = 1 + 1e-9;
  std::mt19937_64 rng(7);
  size_t high = 0, knuth_misses = 0, moderate = 0, knuth2_correct = 0;
  vhost::set_call_precision(53);
  for (double c : {4.0, 8.0, 12.0, 16.0, 20.0, 24.0, 28.0, 32.0}) {
    for (size_t n : {6, 20, 100, 400}) {
      for (int rep = 0; rep < 6; ++rep) {
        const std::vector<double> x = ill_conditioned(rng, n, c);
        const double S = exact_sum(x), A = abs_sum(x);
        ASSERT_NE(S, 0.0);
        EXPECT_GT(A / std::fabs(S), std::pow(10.0, c - 3)) << "the column is not as hard as meant";
        SCOPED_TRACE("condition 1e" + std::to_string(int(c)) + ", n " + std::to_string(n));
        auto run = [&](const char *m, Walk walk) {
          vt::Result r = sum_column(x, m, walk);
          EXPECT_TRUE(vt::Succeeds(r));
          return vt::values(r.outputs[0].get())[0];
        };
        for (Walk walk : {CONTIGUOUS, STRIDED}) {
          const double knuth = run("Knuth", walk);
          const double g = gamma(n - 1, u);
          EXPECT_LE(error_of(knuth, x), slack * (u * std::fabs(S) + g * g * A)) << "Knuth " << walk;
          if (c >= 24) {
            ++high;
            knuth_misses += knuth != S;
          }

          const double knuth2 = run("Knuth2", walk);
          const double gn = gamma(n, u);
          const double order = walk == CONTIGUOUS ? 3 * gn * gn * gn : 2 * (u * gn + gn * gn * gn);
          EXPECT_LE(error_of(knuth2, x), slack * (2 * u * std::fabs(S) + order * A)) << "Knuth2 " << walk;
          if (walk == CONTIGUOUS && c <= 20) {
            ++moderate;
            knuth2_correct += knuth2 == S;
          }

          const double plain = run("Double", walk);
          const double g64 = gamma(n - 1, u64);
          EXPECT_LE(error_of(plain, x), slack * (u * std::fabs(S) + g64 * A)) << "Double " << walk;
        }
      }
    }
  }
  vhost::set_call_precision(0);
  // The columns are hard: from 1e24 on Knuth misses the exact sum on nearly all of them, while
  // Knuth2 in the contiguous walk rounds nearly all columns up to 1e20 correctly.
  EXPECT_GT(knuth_misses, high * 9 / 10);
  EXPECT_GT(knuth2_correct, moderate * 9 / 10);

}

// ---- each method's sequence, replayed by plain loops ------------------------------------------------

// Plain summation with a 64-bit significand: the x87 unit where long double is its extended
// format (at 64-bit precision), the software accumulator elsewhere.
double plain_extended(const std::vector<double> &c) {
#if LDBL_MANT_DIG == 64
  const fpu_setting saved = fpu_precision_get();
  fpu_precision_set(64);
  volatile long double s = 0.0L;
  for (double x : c) s = s + (long double)x;
  const double result = (double)s;
  fpu_precision_put(saved);
  return result;
#else
  ExtSum s;
  ext_zero(s);
  for (double x : c) ext_add(s, x);
  return ext_double(s);
#endif
}

double replay(const std::string &method, const std::vector<double> &c, Walk walk) {
  if (method == "Double" || method == "Long") return plain_extended(c);
  if (method == "Kahan") {
    double s = c[0], comp = 0;
    for (size_t j = 1; j < c.size(); ++j) {
      double y = c[j] - comp;
      double t = y + s;
      comp = (t - s) - y;
      s = t;
    }
    return walk == CONTIGUOUS ? s - comp : s;
  }
  if (method == "Knuth") {
    double s = c[0], e = 0;
    for (size_t j = 1; j < c.size(); ++j) {
      double x = c[j];
      double t = x + s;
      double z = t - s;
      double w = t - z;
      double r = (s - w) + (x - z);
      e = e + r;
      s = t;
    }
    return s + e;
  }
  // Knuth2 and its fallback.
  double s = c[0], b = 0, a = 0;
  for (size_t j = 1; j < c.size(); ++j) {
    double x = c[j];
    double t = x + s;
    double z = t - s;
    double w = t - z;
    double r = (s - w) + (x - z);
    double u = r + b;
    double z2 = u - b;
    double w2 = u - z2;
    double r2 = (r - z2) + (b - w2);
    a = a + r2;
    b = u;
    s = t;
  }
  return walk == CONTIGUOUS ? (s + b) + a : s + (b + a);
}

// Values whose sums round differently in every method: random signs, significands and exponents
// over a range wide enough to lose low bits.
std::vector<double> random_values(std::mt19937_64 &rng, size_t n) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::vector<double> v(n);
  for (double &x : v) x = std::ldexp(unit(rng), exponent(rng));
  return v;
}

struct Layout {
  vt::Dims dims;
  int dim; // 0: given as [], the default
};

// The oracle's own bookkeeping: the linear indices of the column along h whose result is Y's
// element o, from o's subscripts.
std::vector<size_t> column_indices(const vt::Dims &d, size_t h, size_t o) {
  std::vector<size_t> sub(d.size());
  size_t rest = o;
  for (size_t k = 0; k < d.size(); ++k) {
    const size_t len = k == h ? 1 : d[k];
    sub[k] = rest % len;
    rest /= len;
  }
  std::vector<size_t> c;
  for (size_t j = 0; j < d[h]; ++j) {
    sub[h] = j;
    size_t index = 0, step = 1;
    for (size_t k = 0; k < d.size(); ++k) {
      index += sub[k] * step;
      step *= d[k];
    }
    c.push_back(index);
  }
  return c;
}

TEST(AccumexMethods, FollowTheirOperationSequenceInBothWalksAlongEveryDimension) {
  const std::vector<Layout> layouts = {
      {{9, 1}, 0},      {{1, 9}, 0},       {{1, 9}, 2},      {{2, 9}, 0},      {{5, 6}, 1},
      {{5, 6}, 2},      {{6, 5}, 0},      {{1, 7, 3}, 2},   {{1, 7, 3}, 0},   {{1, 1, 6}, 3},
      {{1, 1, 6}, 0},   {{6, 5, 4}, 1},    {{6, 5, 4}, 2},   {{6, 5, 4}, 3},   {{3, 1, 4, 2}, 3},
      {{3, 1, 4, 2}, 0},{{4, 3, 2, 5}, 2}, {{4, 3, 2, 5}, 4},{{130, 3, 7}, 2}, {{300, 5}, 2},
      {{129, 2, 3}, 3}, {{2, 130, 3}, 3},  {{257, 4}, 1},    {{37, 11}, 1},    {{8, 2}, 1},
      {{3, 3}, 1},      {{4, 4}, 1},       {{5, 2}, 2},      {{7, 1, 1, 5}, 4},
      {{6, 40}, 2},     {{131, 35}, 2},    {{5, 17, 2}, 2},  {{3, 2, 33}, 3},
      // Strided widths around the four-lane vectors, their groups and the wide tiles: whole
      // vectors with and without leftover lanes, leftover vectors, and chunk ends in the rows.
      {{4, 3}, 2},      {{11, 5}, 2},      {{12, 18}, 2},    {{20, 17}, 2},    {{23, 4}, 2},
      {{24, 3}, 2},     {{27, 2}, 2},      {{44, 3}, 2},     {{2, 2, 3}, 3},   {{3, 9, 34}, 2},
      {{5, 5, 5}, 3},   {{512, 2}, 2},     {{515, 3}, 2},    {{1027, 2}, 2},
  };
  const char *methods[] = {"Double", "Long", "Kahan", "Knuth", "Knuth2", "KnuthLong"};
  std::mt19937_64 rng(20261222);
  size_t kahan_walks_differ = 0, knuth2_walks_differ = 0;
  for (size_t li = 0; li < 3 * layouts.size(); ++li) {
    const Layout &l = layouts[li / 3];
    const size_t n = vt::numel(l.dims);
    // The dimension and walk as the test reckons them.
    size_t h = 0;
    Walk walk = CONTIGUOUS;
    if (l.dim > 0) {
      h = size_t(l.dim) - 1;
      if (!(h == 0 || (l.dims.size() == 2 && h == 1 && l.dims[0] == 1))) walk = STRIDED;
    } else {
      while (h < l.dims.size() && l.dims[h] == 1) ++h;
    }
    const size_t L = l.dims[h], columns = n / L;
    // Every layout three times: with random values; with an ill-conditioned sum in every column,
    // on which Knuth2's two finishes often differ; and with an infinity as the last element of
    // every other column, where Kahan's finishes differ (with finite values they practically
    // never do: the compensation is then below half an ulp of the sum).
    std::vector<double> x = random_values(rng, n);
    for (size_t o = 0; o < columns && li % 3; ++o) {
      const std::vector<size_t> at = column_indices(l.dims, h, o);
      if (li % 3 == 2) {
        if (o % 2) x[at[L - 1]] = o % 4 == 1 ? inf : -inf;
      } else if (L >= 4) {
        const std::vector<double> c = ill_conditioned(rng, L, 20);
        for (size_t j = 0; j < L; ++j) x[at[j]] = c[j];
      }
    }
    const vt::Arr xa = vt::mat(l.dims, x);
    vt::Dims ydims = l.dims;
    ydims[h] = 1;
    for (const char *m : methods) {
      SCOPED_TRACE(vt::describe(xa.get()) + " dim " + std::to_string(l.dim) + " " + m);
      std::vector<double> expected(columns);
      for (size_t o = 0; o < columns; ++o) {
        std::vector<double> c;
        for (size_t i : column_indices(l.dims, h, o)) c.push_back(x[i]);
        expected[o] = replay(m, c, walk);
        const bool differ = !SameValue(replay(m, c, CONTIGUOUS), replay(m, c, STRIDED));
        kahan_walks_differ += differ && std::string(m) == "Kahan";
        knuth2_walks_differ += differ && std::string(m) == "Knuth2";
      }
      const vt::Arr dim = l.dim > 0 ? vt::dbl(l.dim) : vt::empty();
      vt::Result r = accumex({xa.get(), dim.get(), vt::str(m).get()});
      ASSERT_TRUE(vt::Succeeds(r));
      EXPECT_EQ(vt::dims(r.outputs[0].get()), vt::dims(vt::mat(ydims, expected).get()));
      const std::vector<double> y = vt::values(r.outputs[0].get());
      ASSERT_EQ(y.size(), columns);
      for (size_t o = 0; o < columns; ++o) EXPECT_TRUE(SameValue(y[o], expected[o])) << "column " << o;
    }
  }
  // The data are rich enough that the two finishes of Kahan and of Knuth2 differ on many columns,
  // so that a wrong finish or a wrong walk shows.
  EXPECT_GT(kahan_walks_differ, 20u);
  EXPECT_GT(knuth2_walks_differ, 20u);
}

// The gateway runs the widest lanes this processor has; the kernels run here in every width it
// has (two lanes everywhere, four where it has AVX2), so that both are held to the replayed
// sequences on one machine. Walk by walk: contiguous runs (dimension 1) and strided columns.
TEST(AccumexMethods, EveryLaneWidthFollowsTheOperationSequence) {
  struct Shape {
    vt::Dims dims;
    size_t h;
  };
  const std::vector<Shape> shapes = {
      {{2, 7}, 0},    {{5, 3}, 0},    {{9, 4}, 0},     {{13, 2}, 0},    {{64, 3}, 0},   {{203, 2}, 0},
      {{1, 2, 5}, 2}, {{3, 6}, 1},    {{4, 17}, 1},    {{7, 9}, 1},     {{25, 18}, 1},  {{31, 32}, 1},
      {{45, 3}, 1},   {{3, 4, 6}, 1}, {{2, 13, 4}, 2}, {{517, 2}, 1},   {{1030, 3}, 1},
      // Contiguous columns side by side: groups of eight and of four, one to three left over,
      // columns shorter than a pass of four, ending a pass early or late.
      {{5, 8}, 0},    {{2, 9}, 0},    {{3, 11}, 0},    {{4, 12}, 0},    {{9, 13}, 0},   {{6, 16}, 0},
      {{13, 17}, 0},  {{8, 4}, 0},    {{7, 6}, 0},     {{2, 3, 7}, 0},  {{37, 23}, 0},
  };
  const SumMethod methods[] = {Double, Kahan, Knuth, Knuth2};
  const char *names[] = {"Double", "Kahan", "Knuth", "Knuth2"};
  std::vector<SumLanes> widths = {TwoLanes};
  if (SumWidestLanes() == FourLanes) widths.push_back(FourLanes);
  std::mt19937_64 rng(1222);
  for (size_t si = 0; si < 3 * shapes.size(); ++si) {
    const Shape &s = shapes[si / 3];
    const size_t n = vt::numel(s.dims);
    const size_t L = s.dims[s.h], columns = n / L;
    const Walk walk = s.h == 0 ? CONTIGUOUS : STRIDED;
    // Random values; ill-conditioned columns; an infinity at the end of every other column.
    std::vector<double> x = random_values(rng, n);
    for (size_t o = 0; o < columns && si % 3; ++o) {
      const std::vector<size_t> at = column_indices(s.dims, s.h, o);
      if (si % 3 == 2) {
        if (o % 2) x[at[L - 1]] = o % 4 == 1 ? inf : -inf;
      } else if (L >= 4) {
        const std::vector<double> c = ill_conditioned(rng, L, 20);
        for (size_t j = 0; j < L; ++j) x[at[j]] = c[j];
      }
    }
    for (size_t m = 0; m < 4; ++m) {
      std::vector<double> expected(columns);
      for (size_t o = 0; o < columns; ++o) {
        std::vector<double> c;
        for (size_t i : column_indices(s.dims, s.h, o)) c.push_back(x[i]);
        expected[o] = replay(names[m], c, walk);
      }
      for (SumLanes lanes : widths) {
        SCOPED_TRACE(std::string(names[m]) + (lanes == FourLanes ? " in four lanes" : " in two lanes") +
                     ", shape " + std::to_string(si / 3) + ", data " + std::to_string(si % 3));
        std::vector<double> y(columns);
        if (walk == CONTIGUOUS) {
          SumContiguousIn(lanes, methods[m], x.data(), n, L, y.data());
        } else {
          SumStridedIn(lanes, methods[m], x.data(), s.dims.data(), n, s.h, y.data());
        }
        for (size_t o = 0; o < columns; ++o) EXPECT_TRUE(SameValue(y[o], expected[o])) << "column " << o;
      }
    }
  }
}

// ---- threads ---------------------------------------------------------------------------------------

// Large calls split their columns over threads: every column, wherever its range begins or ends,
// gives the bits of the one-column sequence, and 1, 2 and 3 threads give the same bits. The calls
// start at 53 bits, as on Windows, so that plain summation shows a worker that did not run at 64.
TEST(AccumexThreads, EveryColumnIsTheSameOnAnyNumberOfThreads) {
  // Each splits into three ranges on three threads.
  const std::vector<Layout> layouts = {
      {{1000, 803}, 1},       // contiguous, an odd number of columns
      {{1001, 802}, 0},       // contiguous by default
      {{1300, 700}, 2},       // strided, one block of many tiles
      {{7, 1000, 115}, 2},    // strided, blocks of seven columns
      {{5, 3, 1000, 60}, 3},  // along dimension 3
  };
  const char *methods[] = {"Double", "Long", "Kahan", "Knuth", "Knuth2", "KnuthLong"};
  const double specials[] = {from_bits(0x7FF8000000000123u), from_bits(0xFFF800000000BEEFu), -0.0, inf, -inf,
                             1e308, DBL_MAX, 0x1p-1074};
  std::mt19937_64 rng(23);
  vhost::set_call_precision(53);
  for (const Layout &l : layouts) {
    const size_t n = vt::numel(l.dims);
    const size_t h = l.dim > 0 ? size_t(l.dim) - 1 : 0;
    const Walk walk = h == 0 ? CONTIGUOUS : STRIDED;
    const size_t L = l.dims[h], columns = n / L;
    std::vector<double> x = random_values(rng, n);
    // The columns at both ends and around the range boundaries of two and three threads: a
    // column of negative zeros, NaNs with payloads, infinities, sums that overflow, a sum that
    // needs a 64-bit significand, a subnormal.
    std::vector<size_t> awkward = {0, 1, columns - 2, columns - 1};
    for (size_t b : {columns / 2, columns / 3, 2 * columns / 3, (columns + 2) / 3, (2 * columns + 2) / 3})
      for (size_t o = b - 2; o <= b + 1; ++o) awkward.push_back(o);
    for (size_t k = 0; k < awkward.size(); ++k) {
      const std::vector<size_t> at = column_indices(l.dims, h, awkward[k]);
      switch (k % 5) {
      case 0:
        for (size_t i : at) x[i] = -0.0;
        break;
      case 1:
        x[at[k % L]] = specials[k % 8];
        x[at[L - 1 - k % 3]] = specials[(k + 3) % 8];
        break;
      case 2:
        x[at[0]] = 1e16;
        x[at[1]] = 1;
        x[at[2]] = -1e16;
        for (size_t j = 3; j < L; ++j) x[at[j]] = 0.0;
        break;
      case 3:
        for (size_t j = 0; j < 3; ++j) x[at[L / 2 + j]] = DBL_MAX;
        break;
      default:
        x[at[L - 1]] = specials[k % 8];
        break;
      }
    }
    const vt::Arr xa = vt::mat(l.dims, x);
    const vt::Arr dim = l.dim > 0 ? vt::dbl(l.dim) : vt::empty();
    for (const char *m : methods) {
      SCOPED_TRACE(vt::describe(xa.get()) + " dim " + std::to_string(l.dim) + " " + m);
      const vt::Arr method = vt::str(m);
      {
        vt::ThreadLimit three(3);
        vt::Result r = accumex({xa.get(), dim.get(), method.get()});
        ASSERT_TRUE(vt::Succeeds(r));
        EXPECT_EQ(r.x87_precision_bits, 53);
        const std::vector<double> y = vt::values(r.outputs[0].get());
        ASSERT_EQ(y.size(), columns);
        size_t wrong = 0;
        for (size_t o = 0; o < columns; ++o) {
          std::vector<double> c;
          for (size_t i : column_indices(l.dims, h, o)) c.push_back(x[i]);
          wrong += !SameValue(y[o], replay(m, c, walk));
          if (wrong == 1 && !SameValue(y[o], replay(m, c, walk))) ADD_FAILURE() << "first wrong column " << o;
        }
        EXPECT_EQ(wrong, 0u);
      }
      EXPECT_TRUE(vt::SameOnAnyThreads("Accumex", 1, {xa.get(), dim.get(), method.get()}));
    }
  }
  vhost::set_call_precision(0);
}

// ---- the software accumulator against the x87 unit ----------------------------------------------------

// Columns of every kind of trouble for a 64-bit accumulator: values that round at the 64-bit
// boundary (ties included), partial sums beyond the double range, subnormals, mixed signs and
// cancellation, zeros of both signs, infinities and quiet NaNs with payloads.
std::vector<double> hard_column(std::mt19937_64 &rng) {
  std::uniform_int_distribution<int> len(2, 40), kind(0, 6);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int k = kind(rng);
  const int base = std::uniform_int_distribution<int>(-1000, 1000)(rng);
  std::vector<double> c(size_t(len(rng)));
  for (double &x : c) {
    const uint64_t r = rng();
    switch (k) {
    case 0: // anywhere in the double range
      x = std::ldexp(unit(rng), std::uniform_int_distribution<int>(-1074, 1024)(rng));
      break;
    case 1: // around one exponent, so that sums round at the 64th bit; short significands make ties
      x = std::ldexp(double(int64_t(r % 4096) - 2048), base - int(rng() % 72));
      break;
    case 2: // near overflow: partial sums leave the double range and may come back
      x = std::ldexp(unit(rng), 1020 + int(r % 5));
      break;
    case 3: // subnormal and tiny normal numbers
      x = from_bits((r >> 11) % 0x0030000000000000u) * (r & 1 ? -1 : 1);
      break;
    case 4: // full 53-bit significands around one exponent, with exact negations
      x = std::ldexp(unit(rng), base + int(r % 70));
      if (r % 5 == 0) x = -c[0];
      break;
    case 5: { // specials among ordinary values
      const double special[] = {0.0, -0.0, inf, -inf, from_bits(0x7FF8000000000000u | (r >> 20)),
                                from_bits(0xFFF8000000000000u | (r >> 24)), nan};
      x = r % 3 ? unit(rng) * 1e10 : special[(r >> 2) % 7];
      break;
    }
    default: // zeros of both signs only
      x = r & 1 ? -0.0 : 0.0;
      break;
    }
  }
  return c;
}

TEST(AccumexExtended, SoftwareAccumulatorGivesTheX87BitsOnRandomColumns) {
#if LDBL_MANT_DIG == 64
  std::mt19937_64 rng(64);
  size_t checked = 0;
  for (int batch = 0; batch < 200; ++batch) {
    // One batch of equal-length columns goes through the kernel's contiguous walk at once.
    const size_t L = 2 + size_t(batch % 40);
    std::vector<double> x;
    std::vector<std::vector<double>> columns;
    for (int k = 0; k < 500; ++k) {
      std::vector<double> c = hard_column(rng);
      c.resize(L, c[0]);
      columns.push_back(c);
      x.insert(x.end(), c.begin(), c.end());
    }
    std::vector<double> y(columns.size());
    SumContiguous(Double, x.data(), x.size(), L, y.data());
    for (size_t k = 0; k < columns.size(); ++k) {
      ExtSum s;
      ext_zero(s);
      for (double v : columns[k]) ext_add(s, v);
      const double soft = ext_double(s);
      ASSERT_EQ(vt::bits(soft), vt::bits(y[k]))
          << "column " << ::testing::PrintToString(columns[k]) << std::hexfloat << ": software "
          << soft << ", x87 " << y[k];
      ++checked;
    }
  }
  EXPECT_EQ(checked, 100000u);
#else
  GTEST_SKIP() << "long double is not the x87 extended format on this target";
#endif
}

TEST(AccumexExtended, TheSoftwareBuildGivesTheX87BuildsBitsInBothWalks) {
#if defined(ACCUMEX_SOFT_MODULE)
  // AccumexSoft is Accumex built with long double as double, so that Double and Long run on the
  // software accumulator, as on targets without the x87 format.
  std::mt19937_64 rng(53);
  for (int batch = 0; batch < 60; ++batch) {
    const size_t L = 2 + size_t(batch % 30), C = 50;
    std::vector<double> x;
    for (size_t k = 0; k < C; ++k) {
      std::vector<double> c = hard_column(rng);
      c.resize(L, c[0]);
      x.insert(x.end(), c.begin(), c.end());
    }
    // The same columns along dimension 1 (contiguous walk), and along dimension 3 of a
    // 5-by-10-by-L array (strided walk).
    std::vector<double> y(x.size());
    for (size_t k = 0; k < C; ++k)
      for (size_t j = 0; j < L; ++j) y[k + j * C] = x[k * L + j];
    const vt::Arr down = vt::mat({L, C}, x), across = vt::mat({5, 10, L}, y);
    for (const char *method : {"Double", "Long"}) {
      SCOPED_TRACE(method);
      const vt::Arr m = vt::str(method);
      vt::Result a = vt::call("Accumex", 1, {down.get(), vt::dbl(1).get(), m.get()});
      vt::Result b = vt::call("AccumexSoft", 1, {down.get(), vt::dbl(1).get(), m.get()});
      ASSERT_TRUE(vt::Succeeds(a));
      EXPECT_TRUE(vt::Returns(b, a.outputs[0].get()));
      vt::Result c = vt::call("Accumex", 1, {across.get(), vt::dbl(3).get(), m.get()});
      vt::Result d = vt::call("AccumexSoft", 1, {across.get(), vt::dbl(3).get(), m.get()});
      ASSERT_TRUE(vt::Succeeds(c));
      EXPECT_TRUE(vt::Returns(d, c.outputs[0].get()));
      EXPECT_EQ(vt::values(a.outputs[0].get()).size(), C);
    }
  }
#else
  GTEST_SKIP() << "the software build needs GCC on x86";
#endif
}

TEST(AccumexExtended, SoftwareAccumulatorRoundsLikeTheX87OnChosenColumns) {
  // Independent of the unit: the expected values follow from the rules of 64-bit rounding.
  struct Case {
    std::vector<double> column;
    double expected;
  };
  const std::vector<Case> cases = {
      {{0x1p64, 1}, 0x1p64},                              // 1 is half an ulp of 2^64: tie, to even
      {{0x1p64, 1, 1}, 0x1p64},                           // each 1 ties away again
      {{0x1p64 + 0x1p12, 1}, 0x1p64 + 0x1p12},           // a tie to even downwards
      {{0x1p64 + 0x1p12, 0x1p11}, 0x1p64 + 0x1p13},      // exact at 64 bits, a tie upwards at 53
      {{0x1p63, 1}, 0x1p63},                              // 2^63 + 1 is kept at 64 bits, lost at 53
      {{0x1p63, 1, -0x1p63}, 1},
      {{1, 0x1p-53}, 1},                                  // exact in 64 bits, then a tie to even
      {{1, 0x1p-53, 0x1p-63}, 1 + 0x1p-52},               // 2^-63 is kept and breaks the tie
      {{1, 0x1p-53, 0x1p-64}, 1},                         // 2^-64 ties to even at the 64th bit
      {{1, 0x1p-53, 0x1p-64, 0x1p-64}, 1},                // ... and again
      {{-0x1p-1074, 0x1p-1073}, 0x1p-1074},
      {{DBL_MAX, DBL_MAX}, inf},
      {{-DBL_MAX, -DBL_MAX, DBL_MAX}, -DBL_MAX},
      {{-0.0, -0.0}, 0.0}, // the sum starts from +0
      {{-0.0, 0.0}, 0.0},
      {{3, -3}, 0.0},
      {{-3, 3, -0.0}, 0.0},
      {{inf, -inf, 1}, from_bits(0xFFF8000000000000u)},
      {{1, from_bits(0x7FF8000000000123u)}, from_bits(0x7FF8000000000123u)},
      {{1, from_bits(0x7FF0000000000123u)}, from_bits(0x7FF8000000000123u)}, // quieted
      {{from_bits(0xFFF8000000000001u), from_bits(0x7FF8000000000002u)}, from_bits(0x7FF8000000000002u)},
      {{from_bits(0xFFF8000000000002u), from_bits(0x7FF8000000000001u)}, from_bits(0xFFF8000000000002u)},
      {{from_bits(0xFFF8000000000000u), from_bits(0x7FF8000000000000u)}, from_bits(0x7FF8000000000000u)},
      {{from_bits(0xFFF8000000000000u), from_bits(0xFFF8000000000000u)}, from_bits(0xFFF8000000000000u)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.column));
    ExtSum s;
    ext_zero(s);
    for (double x : c.column) ext_add(s, x);
    EXPECT_EQ(vt::bits(ext_double(s)), vt::bits(c.expected));
#if LDBL_MANT_DIG == 64
    std::vector<double> y(1);
    SumContiguous(Double, c.column.data(), c.column.size(), c.column.size(), y.data());
    EXPECT_EQ(vt::bits(y[0]), vt::bits(c.expected)) << "x87";
#endif
  }
}

TEST(AccumexExtended, SignallingNaNsGiveNaNs) {
  // Which quiet NaN a signalling one yields depends on how the compiler loads it; a NaN it is.
  const std::vector<double> c = {from_bits(0x7FF8000000000001u), from_bits(0x7FF4000000000000u), 1};
  ExtSum s;
  ext_zero(s);
  for (double x : c) ext_add(s, x);
  EXPECT_TRUE(std::isnan(ext_double(s)));
  EXPECT_TRUE(std::isnan(plain_extended(c)));
}

} // namespace

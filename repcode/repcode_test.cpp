// Repcode against the embedded host: errors in their order, the edge cases of both directions,
// and random vectors of every class built from known runs, so the expected encoding comes from
// the construction and not from a second scanner.
#include "varnok_testing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::Arr;
using vt::from_bits;

// Builds a 1-by-n uint8 row from plain numbers. It serves both as counters handed to a decode and
// as counters expected from an encode, so the values given here stay whole and within 0 to 255.
Arr u8row(const std::vector<double> &v) { return vt::num(mxUINT8_CLASS, {1, v.size()}, v); }

// ---- errors ------------------------------------------------------------------------------------

std::vector<vt::ErrorCase> error_cases()
{
  // Each row of the table is a label, the number of outputs requested, the inputs, and the
  // expected identifier and message. The second input picks the direction: absent or char means
  // encoding, double or uint8 means decoding. That is why the output limit in the messages
  // differs.
  const char *nin = "*** Repcode[mex]: 1 or 2 inputs allowed.";
  const char *type2 = "*** Repcode[mex]: 2nd input must be a double, uint8 or string.";
  const char *real2 = "*** Repcode[mex]: 2nd input must be real and not sparse.";
  const char *enc_out = "*** Repcode[mex]: Encoding: Only up to 3 outputs allowed.";
  const char *dec_out = "*** Repcode[mex]: Decoding: Only 1 output allowed.";
  const char *type1 = "*** Repcode[mex]: Data must be numerical, logical or char.";
  const char *sparse1 = "*** Repcode[mex]: Data must not be sparse.";
  const char *size1 = "*** Repcode[mex]: Data must be a row or column vector.";
  const char *len = "*** Repcode[mex]: Both inputs must have the same size.";
  const char *counter = "*** Repcode[mex]: Counter must be integer >= 0.";
  const char *inf = "*** Repcode[mex]: Counter must have finite values.";
  const char *large = "*** Repcode[mex]: Total output length exceeds accurate range.";
  std::vector<vt::ErrorCase> c;
  c.push_back({"no input", 1, vt::arrays(), "Varnok:Repcode:BadNInput", nin});
  // Five outputs and cell inputs would break later checks as well, so getting BadNInput here
  // proves that the inputs are counted first.
  c.push_back({"three inputs, before any other check", 5,
               vt::arrays(vt::cell_row({}), vt::cell_row({}), vt::cell_row({})),
               "Varnok:Repcode:BadNInput", nin});
  c.push_back({"int8 counter", 1, vt::arrays(vt::row({1}), vt::num(mxINT8_CLASS, {1, 1}, {1})),
               "Varnok:Repcode:BadTypeInput2", type2});
  c.push_back({"logical 2nd input", 1, vt::arrays(vt::row({1}), vt::logical({1, 1}, {true})),
               "Varnok:Repcode:BadTypeInput2", type2});
  // Four outputs are too many in either direction, yet the type of the second input is reported,
  // because the direction must be known before the outputs can be judged.
  c.push_back({"cell 2nd input, before the output count", 4, vt::arrays(vt::row({1}), vt::cell_row({})),
               "Varnok:Repcode:BadTypeInput2", type2});
  c.push_back({"single counter", 1, vt::arrays(vt::row({1}), vt::num(mxSINGLE_CLASS, {1, 1}, {1})),
               "Varnok:Repcode:BadTypeInput2", type2});
  c.push_back({"sparse double counter", 1,
               vt::arrays(vt::row({1, 2}), vt::sparse(1, 2, {{0, 0, 1}, {0, 1, 1}})),
               "Varnok:Repcode:BadTypeInput2", real2});
  c.push_back({"complex double counter", 1,
               vt::arrays(vt::row({1, 2}), vt::cplx({1, 2}, {1, 1}, {0, 0})),
               "Varnok:Repcode:BadTypeInput2", real2});
  c.push_back({"complex uint8 counter", 1,
               vt::arrays(vt::row({1}), vt::num(mxUINT8_CLASS, {1, 1}, {1}, {1})),
               "Varnok:Repcode:BadTypeInput2", real2});
  // Empty data has a short way out later on, but the second input has to pass its type check
  // before that point is reached.
  c.push_back({"sparse counter even with empty data", 1,
               vt::arrays(vt::empty(), vt::sparse(1, 1, {})), "Varnok:Repcode:BadTypeInput2", real2});
  c.push_back({"4 outputs encoding", 4, vt::arrays(vt::row({1})), "Varnok:Repcode:BadNOutput", enc_out});
  // A char second input selects encoding with uint8 counters, so the limit of 3 outputs applies.
  // The cell data is wrong too, and the expected identifier shows that it is looked at later.
  c.push_back({"4 outputs encoding with uint8 counters, before the data type", 4,
               vt::arrays(vt::cell_row({}), vt::str("x")), "Varnok:Repcode:BadNOutput", enc_out});
  c.push_back({"2 outputs decoding", 2, vt::arrays(vt::row({1}), vt::row({1})),
               "Varnok:Repcode:BadNOutput", dec_out});
  // The uint8 array makes this a decode, where 2 outputs are already too many. The cell data would
  // fail next.
  c.push_back({"2 outputs decoding uint8", 2, vt::arrays(vt::cell_row({}), u8row({1})),
               "Varnok:Repcode:BadNOutput", dec_out});
  // The cell has no elements, so this fixes the order of two steps: the class of the data is
  // checked before empty data is answered with an empty result.
  c.push_back({"cell data, even empty", 1, vt::arrays(vt::cell_row({})), "Varnok:Repcode:BadTypeInput1",
               type1});
  c.push_back({"struct data", 1, vt::arrays(vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1)))),
               "Varnok:Repcode:BadTypeInput1", type1});
  c.push_back({"function handle data", 1,
               vt::arrays(vt::object("function_handle", mxFUNCTION_CLASS)),
               "Varnok:Repcode:BadTypeInput1", type1});
  c.push_back({"cell as decoding data", 1, vt::arrays(vt::cell_row({}), vt::row({1})),
               "Varnok:Repcode:BadTypeInput1", type1});
  c.push_back({"sparse data", 3, vt::arrays(vt::sparse(1, 3, {{0, 1, 2}})),
               "Varnok:Repcode:BadTypeInput1", sparse1});
  c.push_back({"sparse empty data", 1, vt::arrays(vt::sparse(0, 0, {})),
               "Varnok:Repcode:BadTypeInput1", sparse1});
  c.push_back({"sparse logical decoding data", 1,
               vt::arrays(vt::sparse(1, 2, {{0, 0, 1}}, mxLOGICAL_CLASS), vt::row({1, 1})),
               "Varnok:Repcode:BadTypeInput1", sparse1});
  c.push_back({"matrix", 1, vt::arrays(vt::zeros(mxDOUBLE_CLASS, {2, 2})),
               "Varnok:Repcode:BadSizeInput1", size1});
  c.push_back({"1x1x3", 1, vt::arrays(vt::zeros(mxDOUBLE_CLASS, {1, 1, 3})),
               "Varnok:Repcode:BadSizeInput1", size1});
  // An empty string still counts as a char second input, so this is an encode and the 2-by-2 shape
  // is what fails.
  c.push_back({"char matrix with uint8 counters", 1,
               vt::arrays(vt::chars({2, 2}, u"abcd"), vt::str("")), "Varnok:Repcode:BadSizeInput1",
               size1});
  // Six elements against one length would also be a length mismatch. The shape has to be reported
  // first.
  c.push_back({"matrix decoding, before the lengths", 1,
               vt::arrays(vt::zeros(mxINT16_CLASS, {2, 3}), vt::row({1})),
               "Varnok:Repcode:BadSizeInput1", size1});
  c.push_back({"fewer lengths", 1, vt::arrays(vt::row({1, 2}), vt::row({1})),
               "Varnok:Repcode:BadInputLength", len});
  c.push_back({"more uint8 lengths, before their values", 1,
               vt::arrays(vt::row({1, 2}), u8row({1, 2, 3})), "Varnok:Repcode:BadInputLength", len});
  c.push_back({"fraction", 1, vt::arrays(vt::row({1, 2}), vt::row({1.5, 1})),
               "Varnok:Repcode:BadCounterValue", counter});
  c.push_back({"negative", 1, vt::arrays(vt::row({1, 2}), vt::row({-1, 2})),
               "Varnok:Repcode:BadCounterValue", counter});
  c.push_back({"NaN", 1, vt::arrays(vt::row({1, 2}), vt::row({2, NAN})),
               "Varnok:Repcode:BadCounterValue", counter});
  c.push_back({"-Inf", 1, vt::arrays(vt::row({1, 2}), vt::row({-INFINITY, 2})),
               "Varnok:Repcode:BadCounterValue", counter});
  // 4.9e-324 is the smallest positive double. A test for whole numbers that works with a tolerance
  // would take it for 0 and let it through.
  c.push_back({"tiny fraction", 1, vt::arrays(vt::row({1}), vt::row({4.9e-324})),
               "Varnok:Repcode:BadCounterValue", counter});
  // A loop that stopped at the first infinite length would report InfiniteCounter here. The -1
  // behind it must win, so all values are examined before the sum is judged.
  c.push_back({"every value checked before the sum", 1, vt::arrays(vt::row({1, 2}), vt::row({INFINITY, -1})),
               "Varnok:Repcode:BadCounterValue", counter});
  c.push_back({"Inf", 1, vt::arrays(vt::row({1, 2}), vt::row({INFINITY, 1})),
               "Varnok:Repcode:InfiniteCounter", inf});
  // Both lengths are finite whole numbers, but 2e308 is above the largest double, about 1.8e308,
  // so the sum becomes Inf. It is therefore reported as infinite and not as too large.
  c.push_back({"finite lengths whose sum overflows", 1,
               vt::arrays(vt::row({1, 2}), vt::row({1e308, 1e308})), "Varnok:Repcode:InfiniteCounter",
               inf});
  // 2147483647 + 1 = 2147483648 is the first total to be refused. LargestTotalIsAccepted covers
  // the value just below it.
  c.push_back({"total 2^31", 1, vt::arrays(vt::row({1, 2}), vt::row({2147483647, 1})),
               "Varnok:Repcode:CounterTooLarge", large});
  c.push_back({"one length of 2^31", 1, vt::arrays(vt::col({7}), vt::col({2147483648.0})),
               "Varnok:Repcode:CounterTooLarge", large});
  return c;
}

TEST(RepcodeErrors, EachInItsOrder)
{
  vt::expect_errors("Repcode", error_cases());
}

// uint8 lengths sum as bytes; 8421505 runs of 255 make 2147483775, just past the limit.
TEST(RepcodeErrors, Uint8LengthsPastTheLimit)
{
  // This is the smallest number of full runs that passes the limit: one run fewer gives
  // 2147483520, which still lies below 2147483647.
  const size_t n = 8421505;
  Arr B = vt::zeros(mxINT8_CLASS, {1, n});
  Arr N = vt::zeros(mxUINT8_CLASS, {1, n});
  // A uint8 element takes one byte, so n bytes set to 255 are n lengths of 255.
  std::memset(mxGetData(N.get()), 255, n);
  EXPECT_TRUE(vt::Fails(vt::call("Repcode", 1, {B.get(), N.get()}),
                        "Varnok:Repcode:CounterTooLarge",
                        "*** Repcode[mex]: Total output length exceeds accurate range."));
}

// A total of exactly 2147483647 passes every length check; on a machine without 2 GB to spare it
// is the making of the result that fails.
TEST(RepcodeErrors, LargestTotalIsAccepted)
{
  // The result would need 2147483647 bytes, far more than the 1 MiB allowed here, so the outcome
  // does not depend on how much memory the machine has.
  vhost::set_request_limit(size_t(1) << 20);
  vt::Result r = vt::call("Repcode", 1, {vt::num(mxINT8_CLASS, {1, 2}, {1, 2}).get(),
                                        vt::row({2147483646, 1}).get()});
  // Reset before the expectations, so that the limit does not carry over into the tests that
  // follow.
  vhost::set_request_limit(0);
  EXPECT_FALSE(r.ok);
  // The identifier is what matters: nomem means that the call got past the length checks, while
  // CounterTooLarge would mean that the total of 2147483646 + 1 was refused.
  EXPECT_EQ(r.error_id, "MATLAB:nomem");
}

// ---- edge cases --------------------------------------------------------------------------------

struct Case {
  const char *label;
  // May be 0, in which case the first output is still expected, as with MATLAB functions that set
  // ans.
  int nlhs;
  // The case owns its arrays, and the test passes bare pointers to them, so a Case has to outlive
  // the call made with it.
  std::vector<Arr> inputs;
  // The leading outputs in order: values, counters, start positions. A decode has a single one.
  std::vector<Arr> expected;
};

// Encoding cases come first, decoding cases from "decode char" on, apart from the empty decode
// placed with the other empty inputs. Expected values are written out by hand, so a change of
// behaviour has to be entered here on purpose.
std::vector<Case> edge_cases()
{
  // Shared by two cases, each of which takes its own copy.
  Arr zero_row = vt::zeros(mxDOUBLE_CLASS, {1, 600});
  std::vector<Case> c;
  c.push_back({"empty double", 1, vt::arrays(vt::empty()), vt::arrays(vt::empty())});
  c.push_back({"empty, no output requested", 0, vt::arrays(vt::empty()), vt::arrays(vt::empty())});
  // The first output keeps the class of the data, while counters and start positions are double.
  c.push_back({"empty int8, 3 outputs", 3, vt::arrays(vt::empty(mxINT8_CLASS)),
               vt::arrays(vt::empty(mxINT8_CLASS), vt::empty(), vt::empty())});
  // The char input selects uint8 counters even when there is nothing to count, so the empty second
  // output is uint8 as well.
  c.push_back({"empty int8, uint8 counters", 2, vt::arrays(vt::empty(mxINT8_CLASS), vt::str("x")),
               vt::arrays(vt::empty(mxINT8_CLASS), vt::empty(mxUINT8_CLASS))});
  c.push_back({"empty 1x0 char gives 0x0", 3, vt::arrays(vt::chars({1, 0}, u""), vt::str("")),
               vt::arrays(vt::empty(mxCHAR_CLASS), vt::empty(mxUINT8_CLASS), vt::empty())});
  c.push_back({"empty 0x3x2 is not checked for shape", 1,
               vt::arrays(vt::empty(mxSINGLE_CLASS, {0, 3, 2})), vt::arrays(vt::empty(mxSINGLE_CLASS))});
  c.push_back({"empty complex gives a real 0x0", 1, vt::arrays(vt::cplx_zeros({1, 0})),
               vt::arrays(vt::empty())});
  // Three lengths for no data, among them a negative fraction and a NaN: beside data that is not
  // empty, this would be an error. The class of the lengths is still checked, as the sparse
  // counter case in the error table shows.
  c.push_back({"decoding empty data does not look at the lengths", 1,
               vt::arrays(vt::empty(mxINT16_CLASS, {1, 0}), vt::row({1, -2.5, NAN})),
               vt::arrays(vt::empty(mxINT16_CLASS))});
  // The runs are 1 1, 2 2 2 and 1. Start positions count from 1, and each is the previous start
  // plus the previous length: 1, 1 + 2 = 3, 3 + 3 = 6.
  c.push_back({"row", 3, vt::arrays(vt::row({1, 1, 2, 2, 2, 1})),
               vt::arrays(vt::row({1, 2, 1}), vt::row({2, 3, 1}), vt::row({1, 3, 6}))});
  c.push_back({"column", 3, vt::arrays(vt::col({1, 1, 2, 2, 2, 1})),
               vt::arrays(vt::col({1, 2, 1}), vt::col({2, 3, 1}), vt::col({1, 3, 6}))});
  c.push_back({"column, uint8 counters", 3, vt::arrays(vt::col({1, 1, 2, 2, 2, 1}), vt::str("")),
               vt::arrays(vt::col({1, 2, 1}), vt::num(mxUINT8_CLASS, {3, 1}, {2, 3, 1}),
                    vt::col({1, 3, 6}))});
  // With one run the outputs are 1-by-1 and no longer show that the data was a column. Decoding
  // them gives a row, as "decode a scalar is a row" states.
  c.push_back({"a column of one run gives 1x1 outputs", 3, vt::arrays(vt::col({7, 7, 7})),
               vt::arrays(vt::dbl(7), vt::dbl(3), vt::dbl(1))});
  c.push_back({"scalar", 3, vt::arrays(vt::dbl(5)), vt::arrays(vt::dbl(5), vt::dbl(1), vt::dbl(1))});
  c.push_back({"scalar, uint8 counters", 3, vt::arrays(vt::dbl(5), vt::str("u")),
               vt::arrays(vt::dbl(5), u8row({1}), vt::dbl(1))});
  c.push_back({"no output requested still gives B", 0, vt::arrays(vt::row({4, 4, 3})),
               vt::arrays(vt::row({4, 3}))});
  // A uint8 counter holds at most 255, so the run is written as 255 + 255 + 90 with its value
  // repeated in B. The pieces start at 1, 256 and 511.
  c.push_back({"600 zeros, uint8", 3, vt::arrays(vt::copy(zero_row.get()), vt::str("")),
               vt::arrays(vt::row({0, 0, 0}), u8row({255, 255, 90}), vt::row({1, 256, 511}))});
  // Double counters need no splitting, so the same data stays a single run.
  c.push_back({"600 zeros, double", 2, vt::arrays(vt::copy(zero_row.get())),
               vt::arrays(vt::row({0}), vt::row({600}))});
  c.push_back({"the char switch is not read: a char matrix works too", 2,
               vt::arrays(vt::zeros(mxDOUBLE_CLASS, {256, 1}), vt::chars({2, 2}, u"abcd")),
               vt::arrays(vt::col({0, 0}), vt::num(mxUINT8_CLASS, {2, 1}, {255, 1}))});
  c.push_back({"255 stays whole", 2, vt::arrays(vt::zeros(mxINT8_CLASS, {1, 255}), vt::str("")),
               vt::arrays(vt::num(mxINT8_CLASS, {1, 1}, {0}), u8row({255}))});
  // An exact multiple of 255 must not leave a piece of length 0 at the end. 511 below is the first
  // length to need a third piece.
  c.push_back({"510 is two full runs", 2, vt::arrays(vt::zeros(mxINT8_CLASS, {1, 510}), vt::str("")),
               vt::arrays(vt::num(mxINT8_CLASS, {1, 2}, {0, 0}), u8row({255, 255}))});
  c.push_back({"511", 2, vt::arrays(vt::zeros(mxINT8_CLASS, {1, 511}), vt::str("")),
               vt::arrays(vt::num(mxINT8_CLASS, {1, 3}, {0, 0, 0}), u8row({255, 255, 1}))});
  // Runs are compared by bits. By value, the two NaNs would differ from each other and the two
  // zeros would be equal, which gives lengths 1, 1, 2 in place of 2, 1, 1.
  c.push_back({"same NaN bits are one run, +0 and -0 two", 2, vt::arrays(vt::row({NAN, NAN, 0.0, -0.0})),
               vt::arrays(vt::row({NAN, 0.0, -0.0}), vt::row({2, 1, 1}))});
  c.push_back({"single -0", 2, vt::arrays(vt::num(mxSINGLE_CLASS, {1, 3}, {-0.0, -0.0, 0.0})),
               vt::arrays(vt::num(mxSINGLE_CLASS, {1, 2}, {-0.0, 0.0}), vt::row({2, 1}))});
  // 9007199254740992 is 2^53, and 2^53 + 1 rounds to the same double. A comparison by way of
  // double would see one run of 3.
  c.push_back({"int64 values a double cannot tell apart",
               2, vt::arrays(vt::typed<int64_t>({1, 3}, {9007199254740992, 9007199254740993, 9007199254740993})),
               vt::arrays(vt::typed<int64_t>({1, 2}, {9007199254740992, 9007199254740993}), vt::row({1, 2}))});
  c.push_back({"uint64 at the top", 2,
               vt::arrays(vt::typed<uint64_t>({2, 1}, {UINT64_MAX, UINT64_MAX - 1})),
               vt::arrays(vt::typed<uint64_t>({2, 1}, {UINT64_MAX, UINT64_MAX - 1}), vt::col({1, 1}))});
  c.push_back({"char", 2, vt::arrays(vt::str("aab")), vt::arrays(vt::str("ab"), vt::row({2, 1}))});
  // U+0141 and U+0041 share the low byte 0x41, so a comparison of single bytes would see one run
  // of 3.
  c.push_back({"char beyond 8 bits", 2, vt::arrays(vt::str16(u"\u0141\u0141\u0041")),
               vt::arrays(vt::str16(u"\u0141\u0041"), vt::row({2, 1}))});
  c.push_back({"logical", 3, vt::arrays(vt::logical({1, 4}, {true, true, false, true})),
               vt::arrays(vt::logical({1, 3}, {true, false, true}), vt::row({2, 1, 1}),
                    vt::row({1, 3, 4}))});
  // The pairs are (1,0), (1,0), (1,5), (2,5). The real part changes at the fourth element alone,
  // so the break at the third one comes from the imaginary part.
  c.push_back({"complex: a change of the imaginary part alone ends a run", 2,
               vt::arrays(vt::cplx({1, 4}, {1, 1, 1, 2}, {0, 0, 5, 5})),
               vt::arrays(vt::cplx({1, 3}, {1, 1, 2}, {0, 5, 5}), vt::row({2, 1, 1}))});
  c.push_back({"decode char", 1, vt::arrays(vt::str("ab"), vt::row({2, 1})), vt::arrays(vt::str("aab"))});
  // A total of 0 keeps class and orientation, 1-by-0 here and 0-by-1 for the column below. Empty
  // input data, in contrast, gives 0-by-0.
  c.push_back({"decode zero lengths, row", 1, vt::arrays(vt::num(mxUINT16_CLASS, {1, 2}, {1, 2}), vt::row({0, 0})),
               vt::arrays(vt::empty(mxUINT16_CLASS, {1, 0}))});
  c.push_back({"decode zero lengths, column", 1, vt::arrays(vt::col({1, 2}), vt::col({0, 0})),
               vt::arrays(vt::empty(mxDOUBLE_CLASS, {0, 1}))});
  // -0.0 is not less than 0 and is a whole number, so it passes the counter check and means no
  // copies of the first value.
  c.push_back({"decode -0 length", 1, vt::arrays(vt::row({1, 2}), vt::row({-0.0, 2})),
               vt::arrays(vt::row({2, 2}))});
  c.push_back({"decode uint8 lengths", 1, vt::arrays(vt::row({1, 2}), u8row({3, 0})),
               vt::arrays(vt::row({1, 1, 1}))});
  c.push_back({"decode: B gives the orientation, N's shape is not looked at", 1,
               vt::arrays(vt::row({1, 2}), vt::col({1, 2})), vt::arrays(vt::row({1, 2, 2}))});
  c.push_back({"decode a scalar is a row", 1, vt::arrays(vt::dbl(3), vt::dbl(3)), vt::arrays(vt::row({3, 3, 3}))});
  // The lengths form no vector at all, but there are two of them for two values, and their number
  // is what has to match.
  c.push_back({"decode a column with a 1x1x2 length array", 1,
               vt::arrays(vt::col({1, 2}), vt::mat({1, 1, 2}, {1, 1})), vt::arrays(vt::col({1, 2}))});
  c.push_back({"decode complex", 1, vt::arrays(vt::cplx({2, 1}, {1, 2}, {-1, 0}), u8row({1, 2})),
               vt::arrays(vt::cplx({3, 1}, {1, 2, 2}, {-1, 0, 0}))});
  c.push_back({"decode NaN payloads unchanged", 1,
               vt::arrays(vt::typed<uint32_t>({1, 1}, {0x7fc00001u}), vt::dbl(2)),
               vt::arrays(vt::typed<uint32_t>({1, 2}, {0x7fc00001u, 0x7fc00001u}))});
  return c;
}

TEST(RepcodeEdges, Table)
{
  for (const Case &c : edge_cases()) {
    SCOPED_TRACE(c.label);
    vt::Result r = vt::call("Repcode", c.nlhs, vt::refs(c.inputs));
    std::vector<const mxArray *> expected = vt::refs(c.expected);
    // A failed ASSERT leaves the test, so the cases after it are not run. The trace label tells
    // which case it was.
    ASSERT_TRUE(vt::Succeeds(r));
    // Guards the indexing below. More outputs than expected are allowed, and the surplus is not
    // compared.
    ASSERT_GE(r.outputs.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_TRUE(vt::Same(r.outputs[k].get(), expected[k])) << "output " << k + 1;
  }
}

// A float NaN with its payload is data like any other: different payloads are different runs.
TEST(RepcodeEdges, NaNPayloadsAreDistinct)
{
  // Both are quiet NaNs: a has payload 1, b has the sign bit set and payload 0. They are put in
  // place with memcpy so that the exact bits reach the array.
  const uint64_t a = 0x7ff8000000000001ull, b = 0xfff8000000000000ull;
  double x[3];
  std::memcpy(&x[0], &a, 8);
  std::memcpy(&x[1], &a, 8);
  std::memcpy(&x[2], &b, 8);
  // The temporary array lives until the end of the full expression, so its pointer is valid for
  // the whole call.
  vt::Result r = vt::call("Repcode", 2, {vt::row({x[0], x[1], x[2]}).get()});
  EXPECT_TRUE(vt::Returns(r, {vt::row({x[0], x[2]}).get(), vt::row({2, 1}).get()}));
}

// ---- random vectors of every class, built from known runs ----------------------------------------

// A uniform draw below k, as a size on every target.
size_t draw(std::mt19937_64 &rng, uint64_t k) { return static_cast<size_t>(rng() % k); }

// For types other than bool, sizeof(T) bytes of a random word become the value, so a
// floating-point result may be any pattern, NaNs and denormals included. A bool is made from one
// bit, since an arbitrary byte is not a valid bool.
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

// Tells +0 from -0 and finds a NaN equal to itself, which is the notion of equality the expected
// runs are built on.
template <class T> bool same_bits(T a, T b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

// A small pool, so that equal values recur (not next to each other), with the floating-point
// values that a comparison by value would get wrong.
template <class T> std::vector<T> value_pool(std::mt19937_64 &rng)
{
  std::vector<T> pool;
  if constexpr (std::is_same_v<T, bool>) {
    pool = {false, true};
  } else {
    for (int k = 0; k < 5; ++k) pool.push_back(random_value<T>(rng));
    // Floating-point pools hold 10 entries, integer and char pools 5, and the bool pool 2. Entries
    // may coincide, above all for 8-bit types, so different indices do not imply different values.
    if constexpr (std::is_floating_point_v<T>) {
      pool.push_back(T(0));
      pool.push_back(-T(0));
      pool.push_back(std::numeric_limits<T>::quiet_NaN());
      pool.push_back(-std::numeric_limits<T>::quiet_NaN());
      pool.push_back(std::numeric_limits<T>::infinity());
    }
  }
  return pool;
}

// Holds indices and not values, so the same list of runs can address the real and the imaginary
// pool.
struct Run {
  size_t value; // index into the pools
  // Stays 0 for real data, where the imaginary part is ignored.
  size_t imag;
  // At least 1 once random_runs has filled it in. An encoder does not produce a run of length 0.
  size_t length;
};

// Runs whose neighbours differ in the real or (for complex data) the imaginary part; lengths
// mostly short, now and then past 255 so that uint8 counters must split.
template <class T>
std::vector<Run> random_runs(std::mt19937_64 &rng, const std::vector<T> &re, const std::vector<T> &im,
                             bool complex)
{
  std::vector<Run> runs;
  size_t count = 1 + draw(rng, 40);
  while (runs.size() < count) {
    // Braced initialisers are evaluated from left to right, so the order of the draws is fixed and
    // a seed gives the same runs each time. The length is set just below.
    Run r{draw(rng, re.size()), complex ? draw(rng, im.size()) : 0, 0};
    switch (draw(rng, 8)) {
      case 0: r.length = 200 + draw(rng, 700); break;
      // 255, 256 and 257 lie around the point where a uint8 counter has to split. The case above
      // reaches 899, which takes four pieces: 3 * 255 + 134.
      case 1: r.length = 255 + draw(rng, 3); break;
      default: r.length = 1 + draw(rng, 4); break;
    }
    if (!runs.empty()) {
      const Run &p = runs.back();
      // Equal neighbours would be merged by the encoder, and the expected output built from these
      // runs would be wrong. Such a draw is dropped without being counted, so the pools must offer
      // at least two different patterns for the loop to finish.
      if (same_bits(re[p.value], re[r.value]) && (!complex || same_bits(im[p.imag], im[r.imag])))
        continue;
    }
    runs.push_back(r);
  }
  return runs;
}

// An empty fixture that carries the element type. uint16_t and char16_t are distinct C++ types, so
// numeric and char data of the same width both get their turn.
template <class T> class RepcodeRandom : public ::testing::Test {};
using ElementTypes = ::testing::Types<double, float, int8_t, uint8_t, int16_t, uint16_t, int32_t,
                                      uint32_t, int64_t, uint64_t, bool, char16_t>;
TYPED_TEST_SUITE(RepcodeRandom, ElementTypes);

TYPED_TEST(RepcodeRandom, EncodesKnownRunsAndDecodesBack)
{
  using T = TypeParam;
  // Logical and char arrays have no complex form in MATLAB.
  constexpr bool can_be_complex = !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t>;
  // A fixed seed per type makes a failure repeatable. Types of equal size and signedness draw the
  // same random words.
  std::mt19937_64 rng(0x5eed + sizeof(T) * 31 + std::is_signed_v<T>);
  for (int trial = 0; trial < 48; ++trial) {
    // The three flags cycle with periods 2, 4 and 8, so 48 trials visit each of the 8 combinations
    // 6 times. For bool and char, where complex stays false, it is 4 combinations, 12 times each.
    const bool column = trial % 2 == 1;
    const bool uint8_counter = trial % 4 >= 2;
    const bool complex = can_be_complex && trial % 8 >= 4;
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<T> re = value_pool<T>(rng), im = value_pool<T>(rng);
    std::vector<Run> runs = random_runs(rng, re, im, complex);

    std::vector<T> xr, xi, br, bi;
    std::vector<double> lengths, starts;
    // Start positions count from 1, as MATLAB indices do.
    double start = 1;
    for (const Run &r : runs) {
      xr.insert(xr.end(), r.length, re[r.value]);
      // Filled for real data too, to keep the loop simple. The make helper leaves the imaginary
      // part out in that case.
      xi.insert(xi.end(), r.length, im[r.imag]);
      // uint8 counters: k = floor((L - 256) / 255) + 1 runs of 255, then the rest.
      size_t full = (uint8_counter && r.length > 255) ? (r.length - 256) / 255 + 1 : 0;
      std::vector<double> pieces(full, 255.0);
      // The rest is between 1 and 255, never 0. For L = 600, 344 / 255 + 1 = 2 full pieces leave
      // 90; for L = 510, 254 / 255 + 1 = 1 leaves 255. The test for L > 255 also keeps the
      // unsigned L - 256 from wrapping.
      pieces.push_back(double(r.length - 255 * full));
      for (double p : pieces) {
        br.push_back(re[r.value]);
        bi.push_back(im[r.imag]);
        lengths.push_back(p);
        // Each piece of a split run gets its own start, so the position advances by the piece and
        // not by the whole run.
        starts.push_back(start);
        start += p;
      }
    }
    auto shape = [&](size_t n) { return column ? vt::Dims{n, 1} : vt::Dims{1, n}; };
    auto make = [&](const vt::Dims &d, const std::vector<T> &r, const std::vector<T> &i) {
      return complex ? vt::typed<T>(d, r, i) : vt::typed<T>(d, r);
    };
    Arr X = make(shape(xr.size()), xr, xi);
    // One written run gives 1x1 outputs, which decode as a row: B and N cannot tell that they
    // came from a column.
    Arr back = make(br.size() == 1 ? vt::Dims{1, xr.size()} : shape(xr.size()), xr, xi);
    Arr B = make(shape(br.size()), br, bi);
    Arr N = uint8_counter ? vt::num(mxUINT8_CLASS, shape(lengths.size()), lengths)
                          : vt::mat(shape(lengths.size()), lengths);
    Arr I = vt::mat(shape(starts.size()), starts);

    // The text is not read; being char is enough to ask for uint8 counters.
    Arr S = vt::str("");
    vt::Result enc = uint8_counter ? vt::call("Repcode", 3, {X.get(), S.get()})
                                   : vt::call("Repcode", 3, {X.get()});
    ASSERT_TRUE(vt::Returns(enc, {B.get(), N.get(), I.get()}));
    // Decodes what the encoder returned, not the arrays built here. The ASSERT above makes sure
    // that these outputs exist and are right.
    vt::Result dec = vt::call("Repcode", 1, {enc.outputs[0].get(), enc.outputs[1].get()});
    ASSERT_TRUE(vt::Returns(dec, back.get()));
  }
}

// ---- threads -------------------------------------------------------------------------------------

// A large decode is written by several threads, each from a chunk boundary that may fall inside a
// run: runs of every length (zero included) of doubles with NaN payloads and negative zeros, one
// run longer than a thread's share, complex values, bytes with uint8 lengths, and a result so
// large that its chunks grow past the smallest size. Each result is the runs written out one by
// one, and the same on 1, 2 and 3 threads.
TEST(RepcodeThreads, LargeDecodesAreTheSameOnAnyNumberOfThreads)
{
  struct Decode {
    const char *what;
    mxClassID cls;
    bool uint8_counter, complex;
    size_t runs, longest; // run lengths 0 .. longest; runs == 1: one run of `longest`
  };
  const Decode cases[] = {
      {"doubles, runs of 0 to 40", mxDOUBLE_CLASS, false, false, 80000, 40},
      {"one long run", mxDOUBLE_CLASS, false, false, 1, 3000001},
      {"complex int16", mxINT16_CLASS, false, true, 30000, 100},
      {"bytes with uint8 lengths", mxUINT8_CLASS, true, false, 30000, 255},
      {"chunks beyond the smallest", mxDOUBLE_CLASS, false, false, 200000, 90},
  };
  // A quiet NaN whose low bits would be lost if values were recomputed and not copied.
  const double payload = from_bits(0x7FF800000000ABCDu);
  std::mt19937_64 rng(23);
  for (const Decode &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> br, bi, len, xr, xi;
    for (size_t i = 0; i < c.runs; ++i) {
      // Lengths include 0, which writes nothing, and the longest one. For the uint8 case that is
      // 255, the largest length a counter can hold.
      const size_t n = c.runs == 1 ? c.longest : size_t(rng() % (c.longest + 1));
      // rng() >> 11 is below 2^53, so it converts to double exactly, and scaling by 2^-20 loses
      // nothing. The other classes get 0 to 199, which fits both int16 and uint8. Neighbours may
      // repeat a value, which does not matter when decoding.
      double re = c.cls == mxDOUBLE_CLASS ? std::ldexp(double(int64_t(rng() >> 11)), -20) : double(rng() % 200);
      // Every seventh run gets a special value: run 3 is the NaN, run 10 the negative zero, and so
      // on in turn.
      if (c.cls == mxDOUBLE_CLASS && i % 7 == 3) re = i % 2 ? payload : -0.0;
      const double im = c.complex ? double(rng() % 300) - 150 : 0.0;
      br.push_back(re);
      bi.push_back(im);
      len.push_back(double(n));
      xr.insert(xr.end(), n, re);
      xi.insert(xi.end(), n, im);
    }
    const size_t n = br.size(), total = xr.size();
    Arr B = c.complex ? vt::num(c.cls, {1, n}, br, bi) : vt::num(c.cls, {1, n}, br);
    // The lengths form a column while B is a row, so the expected 1-by-total shape also shows that
    // B decides the orientation.
    Arr N = c.uint8_counter ? vt::num(mxUINT8_CLASS, {n, 1}, len) : vt::mat({n, 1}, len);
    Arr X = c.complex ? vt::num(c.cls, {1, total}, xr, xi) : vt::num(c.cls, {1, total}, xr);
    {
      // The braces end the lifetime of this limit object before the comparison on several thread
      // counts starts.
      vt::ThreadLimit three(3);
      ASSERT_TRUE(vt::Returns(vt::call("Repcode", 1, {B.get(), N.get()}), X.get()));
    }
    EXPECT_TRUE(vt::SameOnAnyThreads("Repcode", 1, {B.get(), N.get()}));
  }
}

// A large encode is split into blocks over threads: runs that cross block boundaries (and runs
// longer than a block, one as long as the data), runs that begin at a boundary, NaN payloads and
// negative zeros beside zeros, runs that differ in the imaginary part only, uint8 lengths that
// split runs, data with no runs, and data so long that its blocks grow past the smallest size.
// Each result is the runs as written here, the same on 1, 2 and 3 threads.
TEST(RepcodeThreads, LargeEncodesAreTheSameOnAnyNumberOfThreads)
{
  struct Encode {
    const char *what;
    mxClassID cls;
    bool uint8_counter, complex;
    size_t n, longest; // runs of 1 .. longest elements; longest == n: a single run
  };
  const Encode cases[] = {
      {"doubles, runs of 1 to 40", mxDOUBLE_CLASS, false, false, 1100000, 40},
      {"one run", mxDOUBLE_CLASS, false, false, 1000000, 1000000},
      {"runs longer than a block", mxINT16_CLASS, true, false, 2000000, 700000},
      {"complex, uint8 lengths", mxINT32_CLASS, true, true, 900000, 600},
      {"no runs", mxDOUBLE_CLASS, false, false, 800000, 1},
      {"blocks beyond the smallest", mxINT8_CLASS, true, false, 20000000, 400},
  };
  // The two NaNs differ in their last bits only, and the zeros only in sign. Side by side, any two
  // of these four are separate runs.
  const double specials[] = {from_bits(0x7FF800000000ABCDu), from_bits(0x7FF800000000ABCEu), -0.0, 0.0};
  std::mt19937_64 rng(29);
  for (const Encode &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> xr, xi, br, bi, len, start;
    // 1e300 is not among the values drawn below, so the first run is accepted at once.
    double prev_re = 1e300, prev_im = 1e300;
    while (xr.size() < c.n) {
      // Cut to what is left, so the last run does not go past the requested size.
      size_t run = std::min(c.n - xr.size(), size_t(1 + rng() % c.longest));
      // At an offset of 262095 or more within a stretch of 262144 elements, half of the draws
      // extend or shorten the run to end exactly there. At offset 262100 the run becomes 44 long,
      // and the next one begins on the multiple.
      if (xr.size() % 262144 > 262144 - 50 && rng() % 2) run = 262144 - xr.size() % 262144; // end at a boundary
      double re, im = 0.0;
      // Draws again until the pair differs from the previous run, since equal neighbours would
      // merge. The real part is compared by bits because of the NaNs and zeros; the imaginary part
      // is 0, 1 or 2, so comparing by value is enough. A repeated real part with a new imaginary
      // part is kept on purpose.
      do {
        re = c.cls == mxDOUBLE_CLASS ? (rng() % 5 == 0 ? specials[rng() % 4] : double(rng() % 1000))
                                     : double(rng() % 100);
        if (c.complex) im = double(rng() % 3);
      } while (std::memcmp(&re, &prev_re, sizeof re) == 0 && im == prev_im);
      prev_re = re;
      prev_im = im;
      xr.insert(xr.end(), run, re);
      xi.insert(xi.end(), run, im);
      // The elements are already appended, so a piece starts at size - left + 1. For a run of 600
      // at the very beginning, left goes 600, 345, 90 and the starts are 1, 256, 511. The strict
      // comparison with 255 keeps a full last piece whole.
      size_t left = run;
      while (c.uint8_counter && left > 255) {
        br.push_back(re), bi.push_back(im), len.push_back(255), start.push_back(double(xr.size() - left + 1));
        left -= 255;
      }
      br.push_back(re), bi.push_back(im), len.push_back(double(left)), start.push_back(double(xr.size() - left + 1));
    }
    const size_t n = xr.size(), m = br.size();
    // Columns here, while the large decodes use rows for the data, so both orientations pass
    // through the threaded code.
    Arr X = c.complex ? vt::num(c.cls, {n, 1}, xr, xi) : vt::num(c.cls, {n, 1}, xr);
    Arr B = c.complex ? vt::num(c.cls, {m, 1}, br, bi) : vt::num(c.cls, {m, 1}, br);
    Arr N = c.uint8_counter ? vt::num(mxUINT8_CLASS, {m, 1}, len) : vt::mat({m, 1}, len);
    Arr I = vt::mat({m, 1}, start);
    Arr S = vt::str("");
    // These are bare pointers: X and S have to stay alive until the last call below.
    std::vector<const mxArray *> in = {X.get()};
    if (c.uint8_counter) in.push_back(S.get());
    {
      vt::ThreadLimit three(3);
      ASSERT_TRUE(vt::Returns(vt::call("Repcode", 3, in), {B.get(), N.get(), I.get()}));
    }
    EXPECT_TRUE(vt::SameOnAnyThreads("Repcode", 3, in));
  }
}

// ---- memory --------------------------------------------------------------------------------------

// Every allocation of an encoding (all three outputs, shrinking included) and of a decoding may
// fail: the call then ends with an error or, where only the shrinking failed, still returns the
// right answer, and nothing is left behind.
TEST(RepcodeMemory, EveryAllocationMayFail)
{
  Arr X = vt::row({1, 1, 2, 3, 3, 3});
  Arr S = vt::str("");
  // Three runs, (1,0) twice, (2,0) once and (3,1) three times, so both parts of the output are
  // shorter than the input.
  Arr Xc = vt::cplx({6, 1}, {1, 1, 2, 3, 3, 3}, {0, 0, 0, 1, 1, 1});
  Arr B = vt::row({1, 2});
  Arr N = vt::row({2, 3});
  // An allocation that fails may be reported under the module's own identifier or under the
  // host's. Any other identifier counts as a failure of the test.
  auto ok = [](const std::string &id) {
    return id == "Varnok:Repcode:MemoryExhausted" || id == "MATLAB:nomem";
  };
  auto check = [&](const char *label, int nlhs, std::vector<const mxArray *> in) {
    SCOPED_TRACE(label);
    // The reference answer, made before the sweep begins to fail allocations.
    vt::Result good = vt::call("Repcode", nlhs, in);
    // Inside the lambda this returns from the lambda alone, so the remaining checks still run.
    ASSERT_TRUE(vt::Succeeds(good));
    size_t swept = vt::sweep_allocations(
        [&] {
          vt::Result r = vt::call("Repcode", nlhs, in);
          // A call may succeed although an allocation failed, but then its outputs must equal the
          // reference. An error is judged by the ok predicate.
          if (r.ok) {
            for (size_t k = 0; k < good.outputs.size(); ++k)
              EXPECT_TRUE(vt::Same(r.outputs[k].get(), good.outputs[k].get()));
          }
          return r;
        },
        ok);
    // Without this, a sweep that met no allocation at all would pass while testing nothing.
    EXPECT_GT(swept, 0u);
  };
  check("encode double", 3, {X.get()});
  check("encode uint8", 3, {X.get(), S.get()});
  check("encode complex", 2, {Xc.get()});
  // With a single output requested, the counters and start positions are not asked for, so the
  // allocations may follow a different sequence than with three outputs.
  check("encode, B only", 1, {X.get()});
  check("decode", 1, {B.get(), N.get()});
}

} // namespace

// Kalendo against the embedded host: the errors and their order, the layouts' fixed positions,
// month keys and leap-day rounding, and thousands of random strings in every layout checked bit
// for bit against a separately written civil-calendar day count.
#include "varnok_testing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// ---- an independent day count -------------------------------------------------------------------

// Days from 1 January 1970 to y-m-d in the proleptic Gregorian calendar (m from 1 to 12, d any
// integer), counted in 400-year eras whose years begin in March.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Serial day number: 1 January 1970 is day 719529, 1 January of year 0 day 1.
int64_t serial_day(int64_t y, int64_t m, int64_t d) { return days_from_civil(y, m, d) + 719529; }

bool is_leap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// What Kalendo promises for the fields of one string (year >= 0): day d of month m counted from
// the month's first day, so that day 0 is the last of the previous month; a month below 1 counts
// as January and one above 12 carries whole years. The fraction is ticks / per_day, and for a
// month after February in a leap year the leap day is added after the fraction.
double expected(int64_t y, int64_t m, int64_t d, int64_t ticks = 0, double per_day = 86400.0) {
  if (m < 1) {
    m = 1;
  } else if (m > 12) {
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
  }
  const int64_t day = serial_day(y, m, 1) + d - 1;
  const double fraction = static_cast<double>(ticks) / per_day;
  if (m > 2 && is_leap(y)) return (static_cast<double>(day - 1) + fraction) + 1.0;
  return static_cast<double>(day) + fraction;
}

// ---- rendering strings --------------------------------------------------------------------------

struct Fields {
  int y, mo, d, h, mi, s, ms;
};

const char *const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const int kFormats[] = {0, 1, 29, 30, 31, 230, 231, 240, 241, 1000, 1030};

bool has_name(int format) { return format == 0 || format == 1 || format == 1000; }
bool has_time(int format) { return format != 1 && format != 29; }
bool has_millis(int format) { return format == 1000 || format == 1030; }

// The string of the fields in the layout; mon is the three-letter month name where the layout
// has one.
std::string render(int format, const Fields &f, const std::string &mon) {
  char b[64];
  switch (format) {
    case 0: std::snprintf(b, sizeof b, "%02d-%s-%04d %02d:%02d:%02d", f.d, mon.c_str(), f.y, f.h, f.mi, f.s); break;
    case 1: std::snprintf(b, sizeof b, "%02d-%s-%04d", f.d, mon.c_str(), f.y); break;
    case 29: std::snprintf(b, sizeof b, "%04d-%02d-%02d", f.y, f.mo, f.d); break;
    case 30: std::snprintf(b, sizeof b, "%04d%02d%02dT%02d%02d%02d", f.y, f.mo, f.d, f.h, f.mi, f.s); break;
    case 31: std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", f.y, f.mo, f.d, f.h, f.mi, f.s); break;
    case 230: std::snprintf(b, sizeof b, "%02d/%02d/%04d%02d:%02d:%02d", f.mo, f.d, f.y, f.h, f.mi, f.s); break;
    case 231: std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d:%02d", f.mo, f.d, f.y, f.h, f.mi, f.s); break;
    case 240: std::snprintf(b, sizeof b, "%02d/%02d/%04d%02d:%02d:%02d", f.d, f.mo, f.y, f.h, f.mi, f.s); break;
    case 241: std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d:%02d", f.d, f.mo, f.y, f.h, f.mi, f.s); break;
    case 1000: std::snprintf(b, sizeof b, "%02d-%s-%04d %02d:%02d:%02d.%03d", f.d, mon.c_str(), f.y, f.h, f.mi, f.s, f.ms); break;
    case 1030: std::snprintf(b, sizeof b, "%04d%02d%02dT%02d%02d%02d.%03d", f.y, f.mo, f.d, f.h, f.mi, f.s, f.ms); break;
    default: ADD_FAILURE() << "no layout " << format; b[0] = 0;
  }
  return b;
}

double expected_of(int format, const Fields &f) {
  const int64_t secs = 3600 * f.h + 60 * f.mi + f.s;
  if (!has_time(format)) return expected(f.y, f.mo, f.d);
  if (has_millis(format)) return expected(f.y, f.mo, f.d, 1000 * secs + f.ms, 86400000.0);
  return expected(f.y, f.mo, f.d, secs);
}

// ---- calling ------------------------------------------------------------------------------------

// Arrays are move-only, so containers of them are filled one by one.
vt::Result kalendo(const mxArray *s, double format) {
  return vt::call("Kalendo", 1, {s, vt::dbl(format).get()});
}

// The value of one string, or NaN (with a test failure) when the call does not return one.
double value_of(const vt::Arr &s, double format) {
  vt::Result r = kalendo(s.get(), format);
  EXPECT_TRUE(vt::Succeeds(r)) << r.error_id << " " << r.error_message;
  if (!r.ok || !r.outputs[0]) return std::nan("");
  EXPECT_EQ(vt::dims(r.outputs[0].get()), (vt::Dims{1, 1}));
  return vt::values(r.outputs[0].get())[0];
}

double value_of(const std::string &s, double format) { return value_of(vt::str(s), format); }
double value_of16(const std::u16string &s, double format) { return value_of(vt::str16(s), format); }

// ---- the calendar and the layouts ---------------------------------------------------------------

TEST(Kalendo, OracleAgreesWithKnownDayNumbers) {
  // The test's own day count must hold before it can judge anything.
  EXPECT_EQ(serial_day(0, 1, 1), 1);
  EXPECT_EQ(serial_day(2019, 5, 11), 737556);
  EXPECT_EQ(serial_day(2000, 2, 29), 730545);
  EXPECT_EQ(serial_day(1900, 3, 1), 694021);
}

struct Known {
  const char *s;
  double format;
  double value;
};

TEST(Kalendo, KnownValues) {
  const Known cases[] = {
      {"01-Jan-0000 00:00:00", 0, 1},
      {"0000-03-01", 29, 61},  // year 0 is a leap year
      {"2000-02-29", 29, 730545},
      {"2000-03-01", 29, 730546},
      {"1900-03-01", 29, 694021},  // 1900 is not
      {"2400-03-01", 29, static_cast<double>(serial_day(2400, 3, 1))},
      {"11-May-2019 04:21:16", 0, 737556 + 15676 / 86400.0},
      {"11-May-2019 04:21:16.500", 1000, 737556 + 15676500 / 86400000.0},
      {"20190511T042116", 30, 737556 + 15676 / 86400.0},
      {"20190511T042116.500", 1030, 737556 + 15676500 / 86400000.0},
      {"2019-05-11 04:21:16", 31, 737556 + 15676 / 86400.0},
      {"05/11/201904:21:16", 230, 737556 + 15676 / 86400.0},
      {"05/11/2019 04:21:16", 231, 737556 + 15676 / 86400.0},
      {"11/05/201904:21:16", 240, 737556 + 15676 / 86400.0},
      {"11/05/2019 04:21:16", 241, 737556 + 15676 / 86400.0},
      {"11-May-2019", 1, 737556},
      {"11-May-2019 04:21:16", 1, 737556},  // surplus ignored
      {"31-Dec-9999 23:59:59.999", 1000, expected(9999, 12, 31, 86399999, 86400000.0)},
  };
  for (const Known &c : cases)
    EXPECT_EQ(vt::bits(value_of(c.s, c.format)), vt::bits(c.value)) << c.s << " format " << c.format;
}

TEST(Kalendo, OneInputMeansFormatZero) {
  vt::Result r = vt::call("Kalendo", 1, {vt::str("11-May-2019 04:21:16").get()});
  EXPECT_TRUE(vt::Returns(r, vt::dbl(737556 + 15676 / 86400.0).get()));
}

TEST(Kalendo, ResultGoesToFirstSlotWithoutRequestedOutput) {
  vt::Result r = vt::call("Kalendo", 0, {vt::str("2019-05-11").get(), vt::dbl(29).get()});
  EXPECT_TRUE(vt::Returns(r, vt::dbl(737556).get()));
  vt::Result c = vt::call("Kalendo", 0, {vt::cell_row(vt::arrays(vt::str("2019-05-11"))).get(), vt::dbl(29).get()});
  EXPECT_TRUE(vt::Returns(c, vt::row({737556}).get()));
}

TEST(Kalendo, LeapDayIsAddedAfterTheFraction) {
  // 4 March of year 0 at 00:00:07: 63 days and the fraction, then the leap day. Adding the leap
  // day to the count first rounds to a different double, so the order shows.
  const double after = (63.0 + 7 / 86400.0) + 1.0;
  const double before = 64.0 + 7 / 86400.0;
  ASSERT_NE(vt::bits(after), vt::bits(before));
  EXPECT_EQ(vt::bits(value_of("0000-03-04 00:00:07", 31)), vt::bits(after));
  EXPECT_EQ(vt::bits(value_of("04-Mar-0000 00:00:07", 0)), vt::bits(after));
  const double after_ms = (63.0 + 7 / 86400000.0) + 1.0;
  ASSERT_NE(vt::bits(after_ms), vt::bits(64.0 + 7 / 86400000.0));
  EXPECT_EQ(vt::bits(value_of("00000304T000000.007", 1030)), vt::bits(after_ms));
}

TEST(Kalendo, MonthNamesAreReadFromSecondAndThirdLetterFoldingCase) {
  for (int m = 1; m <= 12; ++m) {
    const std::string n = kMonthNames[m - 1];
    const std::string upper = {static_cast<char>(n[0] - 32), static_cast<char>(n[1] - 32), static_cast<char>(n[2] - 32)};
    const std::string lower = {n[0], n[1], n[2]};
    const std::string other = {'#', n[1], static_cast<char>(n[2] - 32)};
    for (const std::string &v : {n, upper, lower, other}) {
      EXPECT_EQ(value_of("11-" + v + "-2019", 1), expected(2019, m, 11)) << v;
      EXPECT_EQ(value_of("11-" + v + "-2019 00:00:00", 0), expected(2019, m, 11)) << v;
      EXPECT_EQ(value_of("11-" + v + "-2019 00:00:00.000", 1000), expected(2019, m, 11)) << v;
    }
  }
  EXPECT_EQ(value_of("11-Xay-2019", 1), 737556);
}

TEST(Kalendo, MonthKeyIsReducedTo16BitsOnlyInTheTimedNameLayouts) {
  // U+0161 in the second letter: its high byte leaves the key's 16 bits, so the key still reads
  // 'ay' in formats 0 and 1000, while format 1 compares the full key and finds no month.
  EXPECT_EQ(value_of16(u"11-M\u0161y-2019 04:21:16", 0), 737556 + 15676 / 86400.0);
  EXPECT_EQ(value_of16(u"11-M\u0161y-2019 04:21:16.500", 1000), 737556 + 15676500 / 86400000.0);
  EXPECT_TRUE(vt::Fails(kalendo(vt::str16(u"11-M\u0161y-2019").get(), 1), "Varnok:Kalendo:BadDateString",
                        "Kalendo[mex]: Bad month for [dd-mmm-yyyy] format."));
}

TEST(Kalendo, UnlistedPositionsAreNeverRead) {
  // Separators, the T, the dot and the first letter of the month replaced by arbitrary codes,
  // NUL and codes far from ASCII among them.
  const double t = 737556 + 15676 / 86400.0, tms = 737556 + 15676500 / 86400000.0;
  const struct {
    std::u16string s;
    int format;
    double value;
  } cases[] = {
      {u"11\uFFFF\uE000ay\u00002019\u000104\u800021\u007F16"s, 0, t},
      {u"11 \u0000ay 2019"s, 1, 737556},
      {u"2019/05/11"s, 29, 737556},
      {u"2019\uFFFF05\uFFFF11"s, 29, 737556},
      {u"20190511\uFFFF042116"s, 30, t},
      {u"2019.05.11T04.21.16"s, 31, t},
      {u"05\uFFFF11\u0000201904\uE00021\u000016"s, 230, t},
      {u"05\u000011\u00002019 04\u000021\u000016"s, 231, t},
      {u"11.05.201904.21.16"s, 240, t},
      {u"11\uFFFF05\uFFFF2019\uFFFF04\uFFFF21\uFFFF16"s, 241, t},
      {u"11-?ay-2019 04:21:16\uFFFF500"s, 1000, tms},
      {u"20190511 042116\uFFFF500"s, 1030, tms},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vt::bits(value_of16(c.s, c.format)), vt::bits(c.value)) << "format " << c.format;
}

TEST(Kalendo, SurplusCharactersAreIgnored) {
  EXPECT_EQ(value_of("2019-05-11 and more", 29), 737556);
  for (int format : kFormats) {
    const Fields f{2019, 5, 11, 4, 21, 16, 500};
    const std::string s = render(format, f, "May");
    EXPECT_EQ(vt::bits(value_of(s + "9999-99-99 99:99:99", format)), vt::bits(value_of(s, format)))
        << s;
  }
}

TEST(Kalendo, FieldsAreNeverValidated) {
  const struct {
    const char *s;
    double format;
    double value;
  } cases[] = {
      {"2019-02-30", 29, 737486},  // rolls into March
      {"2019-03-02", 29, 737486},
      {"2019-03-00", 29, 737484},  // day 0 is the last of February
      {"2019-02-28", 29, 737484},
      {"2020-03-00", 29, 737850},  // ... and in a leap year 29 February
      {"2020-02-29", 29, 737850},
      {"2019-00-10", 29, 737435},  // month 0 counts like January
      {"2019-01-10", 29, 737435},
      {"2019-05-11 25:00:00", 31, 737556 + 90000 / 86400.0},
      {"2019-05-11 23:99:99", 31, 737556 + (82800 + 5940 + 99) / 86400.0},
      {"20190511T999999.999", 1030, 737556 + (1000.0 * (356400 + 5940 + 99) + 999) / 86400000.0},
      {"99/99/999999:99:99", 230, expected(9999, 99, 99, 356400 + 5940 + 99)},
      {"99/99/9999 99:99:99", 241, expected(9999, 99, 99, 356400 + 5940 + 99)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vt::bits(value_of(c.s, c.format)), vt::bits(c.value)) << c.s;
}

TEST(Kalendo, MonthBeyondTheTableCarriesIntoYears) {
  // The days-before-month table ends at December; month 13 is January of the next year, month
  // 14 February, month 15 March (after 29 February of a leap year), month 99 March eight years on.
  const struct {
    const char *s;
    double value;
  } cases[] = {
      {"2019-13-01", static_cast<double>(serial_day(2020, 1, 1))},
      {"2019-14-29", static_cast<double>(serial_day(2020, 2, 29))},
      {"2019-15-01", static_cast<double>(serial_day(2020, 3, 1))},
      {"2019-24-31", static_cast<double>(serial_day(2020, 12, 31))},
      {"2019-25-01", static_cast<double>(serial_day(2021, 1, 1))},
      {"2019-99-01", static_cast<double>(serial_day(2027, 3, 1))},
  };
  for (const auto &c : cases) EXPECT_EQ(value_of(c.s, 29), c.value) << c.s;
}

TEST(Kalendo, MonthBelowZeroCountsAsJanuary) {
  // '/' is digit -1 and ' ' digit -16: months -1, -16 and -155.
  EXPECT_EQ(value_of("2019-0/-10", 29), 737435);
  EXPECT_EQ(value_of("2019- 0-10", 29), 737435);
  EXPECT_EQ(value_of("2020- 5-10 12:00:00", 31), expected(2020, 1, 10, 43200));
}

TEST(Kalendo, NonDigitsCountByTheirCodes) {
  // A space is digit -16: day ' 1' is 10 * -16 + 1 = -159, so 160 days before the first of May.
  EXPECT_EQ(value_of("2019-05- 1", 29), serial_day(2019, 5, 1) - 160);
  // Hour ' 4' is -156 hours.
  EXPECT_EQ(value_of("2019-05-11  4:00:00", 31), 737556 + (-156 * 3600) / 86400.0);
  // Letters: 'A' is digit 17, so day 'A1' is 171.
  EXPECT_EQ(value_of("2019-01-A1", 29), serial_day(2019, 1, 171));
  // A year of '000/' is -1. Below year 0 the count is the formula's (quotients and remainders
  // truncated toward zero), which for a common year gives one day more than the proleptic
  // calendar: 1 January of year -1 is day -363.
  EXPECT_EQ(value_of("000/-01-01", 29), -363);
  EXPECT_EQ(value_of("00/0-01-01", 29), -3650);  // year -10; the calendar has -3651
  // ... and in a leap year below 0 agrees with it: year -4.
  EXPECT_EQ(value_of("000,-03-01", 29), static_cast<double>(serial_day(-4, 3, 1)));
}

TEST(Kalendo, FarCharacterCodesGiveTheFormulasValue) {
  // Codes near 0xFFFF make fields of millions: the year of four U+FFFF is 65487 * 1111 and its
  // days leave the 32-bit range. Every such string still gets the exact formula value.
  const int64_t big = 0xFFFF - 48;
  EXPECT_EQ(value_of16(u"\uFFFF\uFFFF\uFFFF\uFFFF-01-01", 29), static_cast<double>(serial_day(big * 1111, 1, 1)));
  EXPECT_EQ(value_of16(u"2019-\uFFFF\uFFFF-01", 29), expected(2019, big * 11, 1));
  EXPECT_EQ(value_of16(u"2019-05-\uFFFF\uFFFF", 29), static_cast<double>(serial_day(2019, 5, big * 11)));
  EXPECT_EQ(value_of16(u"2019-05-11 \uFFFF\uFFFF:\uFFFF\uFFFF:\uFFFF\uFFFF", 31),
            expected(2019, 5, 11, (3600 + 60 + 1) * big * 11));
  EXPECT_EQ(value_of16(u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFFT\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF.\uFFFF\uFFFF\uFFFF", 1030),
            expected(big * 1111, big * 11, big * 11, 1000 * (3600 + 60 + 1) * big * 11 + 111 * big, 86400000.0));
  EXPECT_EQ(value_of16(u"\uFFFF\uFFFF-Dec-\uFFFF\uFFFF\uFFFF\uFFFF \uFFFF\uFFFF:\uFFFF\uFFFF:\uFFFF\uFFFF.\uFFFF\uFFFF\uFFFF", 1000),
            expected(big * 1111, 12, big * 11, 1000 * (3600 + 60 + 1) * big * 11 + 111 * big, 86400000.0));
  // A month name of two U+FFFF is no month.
  EXPECT_TRUE(vt::Fails(kalendo(vt::str16(u"11-M\uFFFF\uFFFF-2019 04:21:16").get(), 0), "Varnok:Kalendo:BadDateString",
                        "Kalendo[mex]: Bad month for [dd-mmm-yyyy HH:MM:SS] format."));
}

TEST(Kalendo, Format30TakesCodesAsSigned16Bit) {
  // U+FFFF as the second day digit: -1 in format 30 (digit -49, day 10 - 49 = -39), 65535 in
  // format 1030, which reads the same positions as unsigned codes.
  const std::u16string s = u"2019051\uFFFFT042116";
  EXPECT_EQ(value_of16(s, 30), expected(2019, 5, -39, 15676));
  EXPECT_EQ(value_of16(s + u".000", 1030), expected(2019, 5, 10 + 0xFFFF - 48, 15676000, 86400000.0));
  // U+8000 is the most negative code; U+7FFF the largest positive one.
  EXPECT_EQ(value_of16(u"20190511T\u800000000", 30), expected(2019, 5, 11, 3600 * 10 * (-32768 - 48)));
  EXPECT_EQ(value_of16(u"\u7FFF0190511T042116", 30), expected(1000 * (0x7FFF - 48) + 19, 5, 11, 15676));
}

TEST(Kalendo, CharMatrixIsOneStringInStorageOrder) {
  const std::u16string units = u"2019-05-11 04:21:16 xy";
  const double v = value_of16(units, 31);
  EXPECT_EQ(v, 737556 + 15676 / 86400.0);
  for (const vt::Dims &d : {vt::Dims{2, 11}, vt::Dims{22, 1}, vt::Dims{11, 2}, vt::Dims{1, 2, 11}})
    EXPECT_EQ(vt::bits(value_of(vt::chars(d, units), 31)), vt::bits(v)) << d[0] << "x" << d[1];
}

// ---- cells --------------------------------------------------------------------------------------

TEST(Kalendo, CellGivesADoubleArrayOfItsShape) {
  std::vector<vt::Arr> e;
  std::vector<double> want;
  for (int k = 0; k < 12; ++k) {
    e.push_back(vt::str(render(29, Fields{2000 + k, k + 1, k + 10, 0, 0, 0, 0}, "")));
    want.push_back(expected(2000 + k, k + 1, k + 10));
  }
  vt::Result r = kalendo(vt::cell({2, 3, 2}, std::move(e)).get(), 29);
  EXPECT_TRUE(vt::Returns(r, vt::mat({2, 3, 2}, want).get()));
}

TEST(Kalendo, EmptyCellGivesAnEmptyDoubleOfTheSameShape) {
  for (const vt::Dims &d : {vt::Dims{0, 0}, vt::Dims{1, 0}, vt::Dims{0, 3}, vt::Dims{2, 0, 4}}) {
    vt::Result r = kalendo(vt::cell(d, {}).get(), 0);
    EXPECT_TRUE(vt::Returns(r, vt::empty(mxDOUBLE_CLASS, d).get()));
  }
}

TEST(Kalendo, CellElementsMayBeAnyCharShape) {
  vt::Result r = kalendo(vt::cell_row(vt::arrays(vt::chars({2, 5}, u"2019-05-11"), vt::chars({10, 1}, u"2019-05-12"))).get(), 29);
  EXPECT_TRUE(vt::Returns(r, vt::row({737556, 737557}).get()));
}

TEST(Kalendo, OutputIsTheOnlyAllocation) {
  const vt::Arr s = vt::cell_row(vt::arrays(vt::str("2019-05-11"), vt::str("2019-05-12")));
  const vt::Arr one = vt::str("2019-05-11");
  for (const mxArray *in : {s.get(), one.get()}) {
    const vt::Result r = kalendo(in, 29);
    EXPECT_TRUE(vt::Succeeds(r));
    EXPECT_EQ(r.allocations, 1u);
  }
}

TEST(Kalendo, AllocationFailureEndsTheCallCleanly) {
  const vt::Arr s = vt::cell_row(vt::arrays(vt::str("2019-05-11"), vt::str("2019-05-12")));
  const vt::Arr one = vt::str("2019-05-11");
  for (const mxArray *in : {s.get(), one.get()}) {
    const size_t points = vt::sweep_allocations([&] { return kalendo(in, 29); },
                                                [](const std::string &id) { return id == "MATLAB:nomem"; });
    EXPECT_GE(points, 1u);
  }
}

// ---- random strings against the day count -------------------------------------------------------

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// A month name with random letter case and, since it is never read, a random first letter.
std::string random_name(std::mt19937 &g, int m) {
  std::string n = kMonthNames[m - 1];
  n[0] = static_cast<char>(std::uniform_int_distribution<int>(33, 126)(g));
  for (size_t i = 1; i < 3; ++i)
    if (g() & 1) n[i] = static_cast<char>(n[i] ^ 0x20);
  return n;
}

// Runs n random strings of one layout through one cell call and compares every value bit for bit.
// valid: real calendar dates and times; otherwise every two-digit field anywhere in 00 to 99.
void check_random(int format, bool valid, int n, unsigned seed) {
  std::mt19937 g(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  std::vector<vt::Arr> strings;
  std::vector<std::string> texts;
  std::vector<double> want;
  for (int k = 0; k < n; ++k) {
    Fields f{};
    f.y = uni(0, 9999);
    if (valid) {
      f.mo = uni(1, 12);
      f.d = uni(1, days_in_month(f.y, f.mo));
      f.h = uni(0, 23);
      f.mi = uni(0, 59);
      f.s = uni(0, 59);
    } else {
      f.mo = has_name(format) ? uni(1, 12) : uni(0, 99);
      f.d = uni(0, 99);
      f.h = uni(0, 99);
      f.mi = uni(0, 99);
      f.s = uni(0, 99);
    }
    f.ms = uni(0, 999);
    texts.push_back(render(format, f, has_name(format) ? random_name(g, f.mo) : ""));
    strings.push_back(vt::str(texts.back()));
    want.push_back(expected_of(format, f));
  }
  vt::Result r = kalendo(vt::cell({1, static_cast<mwSize>(n)}, std::move(strings)).get(), format);
  ASSERT_TRUE(vt::Succeeds(r)) << r.error_id << " " << r.error_message;
  const std::vector<double> got = vt::values(r.outputs[0].get());
  ASSERT_EQ(got.size(), want.size());
  int wrong = 0;
  for (int k = 0; k < n; ++k)
    if (vt::bits(got[k]) != vt::bits(want[k]) && ++wrong <= 5)
      ADD_FAILURE() << "format " << format << " '" << texts[k] << "': got " << got[k] << ", want " << want[k];
  EXPECT_EQ(wrong, 0) << "format " << format;
}

class KalendoRandom : public ::testing::TestWithParam<int> {};

TEST_P(KalendoRandom, ValidDatesAndTimes) { check_random(GetParam(), true, 4000, 1000u + GetParam()); }

TEST_P(KalendoRandom, UncheckedFields) { check_random(GetParam(), false, 4000, 2000u + GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryLayout, KalendoRandom, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<int> &i) { return "Format" + std::to_string(i.param); });

// ---- errors -------------------------------------------------------------------------------------

struct ErrorCase {
  const char *what;
  std::function<vt::Result()> call;
  const char *id;
  const char *message;
};

const char *const kBadFormatType = "Kalendo[mex]: 2nd input [Format] must be a scalar number.";
const char *const kBadFormat = "Kalendo[mex]: Format not supported.";
const char *const kNotStringOrCell = "Kalendo[mex]: Input must be a string or a cell.";
const char *const kCellNotString = "Kalendo[mex]: Cell element is not a string.";

vt::Result with(const mxArray *s, const mxArray *format) { return vt::call("Kalendo", 1, {s, format}); }

TEST(KalendoErrors, GatewayChecksInOrder) {
  const vt::Arr good = vt::str("2019-05-11");
  const ErrorCase cases[] = {
      {"no input", [] { return vt::call("Kalendo", 1, {}); }, "Varnok:Kalendo:BadNInput", "Kalendo[mex]: 1 or 2 inputs required."},
      {"three inputs", [&] { return vt::call("Kalendo", 1, {good.get(), vt::dbl(29).get(), vt::dbl(29).get()}); },
       "Varnok:Kalendo:BadNInput", "Kalendo[mex]: 1 or 2 inputs required."},
      {"three bad inputs", [] { return vt::call("Kalendo", 1, {vt::dbl(1).get(), vt::str("x").get(), vt::dbl(1).get()}); },
       "Varnok:Kalendo:BadNInput", "Kalendo[mex]: 1 or 2 inputs required."},
      {"char format", [&] { return with(good.get(), vt::str("29").get()); }, "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"one-char format", [&] { return with(good.get(), vt::str("\x1d").get()); }, "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"logical format", [&] { return with(good.get(), vt::logical({1, 1}, {true}).get()); }, "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"vector format", [&] { return with(good.get(), vt::row({29, 30}).get()); }, "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"empty format", [&] { return with(good.get(), vt::empty().get()); }, "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"cell format", [&] { return with(good.get(), vt::cell_row(vt::arrays(vt::dbl(29))).get()); }, "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"struct format", [&] { return with(good.get(), vt::strct({1, 1}, {"f"}, vt::arrays(vt::dbl(29))).get()); }, "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"format type before input type", [] { return with(vt::dbl(1).get(), vt::str("29").get()); },
       "Varnok:Kalendo:BadFormatType", kBadFormatType},
      {"format value before input type", [] { return with(vt::dbl(1).get(), vt::dbl(2).get()); }, "Varnok:Kalendo:BadFormat", kBadFormat},
      {"format before string length", [] { return with(vt::str("").get(), vt::dbl(2).get()); }, "Varnok:Kalendo:BadFormat", kBadFormat},
      {"numeric input", [] { return vt::call("Kalendo", 1, {vt::dbl(737556).get()}); }, "Varnok:Kalendo:BadInputType", kNotStringOrCell},
      {"logical input", [] { return vt::call("Kalendo", 1, {vt::logical({1, 1}, {true}).get()}); }, "Varnok:Kalendo:BadInputType", kNotStringOrCell},
      {"struct input", [] { return vt::call("Kalendo", 1, {vt::strct({1, 1}, {"s"}, vt::arrays(vt::str("2019-05-11"))).get()}); },
       "Varnok:Kalendo:BadInputType", kNotStringOrCell},
      {"unset cell element", [] { return with(vt::cell_row(vt::arrays(vt::str("2019-05-11"), vt::unset())).get(), vt::dbl(29).get()); },
       "Varnok:Kalendo:BadInputType", kCellNotString},
      {"numeric cell element", [] { return with(vt::cell_row(vt::arrays(vt::str("2019-05-11"), vt::dbl(1))).get(), vt::dbl(29).get()); },
       "Varnok:Kalendo:BadInputType", kCellNotString},
      {"nested cell", [] { return with(vt::cell_row(vt::arrays(vt::cell_row(vt::arrays(vt::str("2019-05-11"))))).get(), vt::dbl(29).get()); },
       "Varnok:Kalendo:BadInputType", kCellNotString},
      {"first failing element decides", [] { return with(vt::cell_row(vt::arrays(vt::str("2019-05"), vt::dbl(1))).get(), vt::dbl(29).get()); },
       "Varnok:Kalendo:BadDateString", "Kalendo[mex]: Bad string length for [yyyy-mm-dd] format."},
      {"later element after a bad one", [] { return with(vt::cell_row(vt::arrays(vt::unset(), vt::str(""))).get(), vt::dbl(29).get()); },
       "Varnok:Kalendo:BadInputType", kCellNotString},
      {"length before month", [] { return with(vt::str("11-Mai-201").get(), vt::dbl(1).get()); },
       "Varnok:Kalendo:BadDateString", "Kalendo[mex]: Bad string length for [dd-mmm-yyyy] format."},
  };
  for (const ErrorCase &c : cases) EXPECT_TRUE(vt::Fails(c.call(), c.id, c.message)) << c.what;
}

TEST(KalendoErrors, FormatNumbers) {
  // Accepted: truncation toward zero, any numeric class, the real part of a complex value, a
  // sparse scalar by its value.
  const struct {
    const char *what;
    vt::Arr format;
    const char *s;
    double value;
  } accepted[] = {
      {"29.9", vt::dbl(29.9), "2019-05-11", 737556},
      {"-0.5", vt::dbl(-0.5), "11-May-2019 04:21:16", 737556 + 15676 / 86400.0},
      {"-0.99", vt::dbl(-0.99), "11-May-2019 04:21:16", 737556 + 15676 / 86400.0},
      {"int8 29", vt::num(mxINT8_CLASS, {1, 1}, {29}), "2019-05-11", 737556},
      {"uint16 1000", vt::num(mxUINT16_CLASS, {1, 1}, {1000}), "11-May-2019 04:21:16.500", 737556 + 15676500 / 86400000.0},
      {"single 30.5", vt::num(mxSINGLE_CLASS, {1, 1}, {30.5}), "20190511T042116", 737556 + 15676 / 86400.0},
      {"int64 31", vt::num(mxINT64_CLASS, {1, 1}, {31}), "2019-05-11 04:21:16", 737556 + 15676 / 86400.0},
      {"uint64 1030", vt::num(mxUINT64_CLASS, {1, 1}, {1030}), "20190511T042116.500", 737556 + 15676500 / 86400000.0},
      {"complex 29", vt::cplx({1, 1}, {29}, {5}), "2019-05-11", 737556},
      {"3-d 1x1x1 241", vt::mat({1, 1, 1}, {241}), "11/05/2019 04:21:16", 737556 + 15676 / 86400.0},
      {"sparse 29", vt::sparse(1, 1, {{0, 0, 29}}), "2019-05-11", 737556},
      {"sparse zero", vt::sparse(1, 1, {}), "11-May-2019 04:21:16", 737556 + 15676 / 86400.0},
  };
  for (const auto &c : accepted)
    EXPECT_TRUE(vt::Returns(with(vt::str(c.s).get(), c.format.get()), vt::dbl(c.value).get())) << c.what;

  const vt::Arr s29 = vt::str("2019-05-11");
  // Rejected: numbers outside the table, NaN, infinities, and values whose 32-bit wrap-around
  // would land on a supported number (2^32 + 29) or that lie beyond the 32-bit range.
  const double rejected[] = {2, 32, 1001, 28.99, -1, 1e300, -1e300, 4294967325.0, 4294967296.0,
                             -4294967267.0, 2147483648.0, -2147483649.0, 2147483647.0, -2147483648.0,
                             std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (double f : rejected)
    EXPECT_TRUE(vt::Fails(kalendo(s29.get(), f), "Varnok:Kalendo:BadFormat", kBadFormat)) << f;
  EXPECT_TRUE(vt::Fails(with(s29.get(), vt::num(mxINT32_CLASS, {1, 1}, {-2147483648.0}).get()),
                        "Varnok:Kalendo:BadFormat", kBadFormat));
}

struct LayoutMessage {
  int format;
  size_t min_length;
  const char *good;  // a string of exactly the minimum length
  const char *length_message;
};

const LayoutMessage kLayoutMessages[] = {
    {0, 20, "11-May-2019 04:21:16", "Kalendo[mex]: Bad string length for [dd-mmm-yyyy HH:MM:SS] format."},
    {1, 11, "11-May-2019", "Kalendo[mex]: Bad string length for [dd-mmm-yyyy] format."},
    {29, 10, "2019-05-11", "Kalendo[mex]: Bad string length for [yyyy-mm-dd] format."},
    {30, 15, "20190511T042116", "Kalendo[mex]: Bad string length for [yyyymmddTHHMMSS] format."},
    {31, 19, "2019-05-11 04:21:16", "Kalendo[mex]: Bad string length for [yyyy-mm-dd HH:MM:SS] format."},
    {230, 18, "05/11/201904:21:16", "Kalendo[mex]: Bad string length for [mm/dd/yyyyHH:MM:SS] format."},
    {231, 19, "05/11/2019 04:21:16", "Kalendo[mex]: Bad string length for [mm/dd/yyyy HH:MM:SS] format."},
    {240, 18, "11/05/201904:21:16", "Kalendo[mex]: Bad string length for [dd/mm/yyyyHH:MM:SS] format."},
    {241, 19, "11/05/2019 04:21:16", "Kalendo[mex]: Bad string length for [dd/mm/yyyy HH:MM:SS] format."},
    {1000, 24, "11-May-2019 04:21:16.500", "Kalendo[mex]: Bad string length for [dd-mmm-yyyy HH:MM:SS.FFF] format."},
    {1030, 19, "20190511T042116.500", "Kalendo[mex]: Bad string length for [yyyymmddTHHMMSS.FFF] format."},
};

TEST(KalendoErrors, StringShorterThanTheLayout) {
  for (const LayoutMessage &l : kLayoutMessages) {
    const std::string good = l.good;
    ASSERT_EQ(good.size(), l.min_length);
    EXPECT_TRUE(vt::Succeeds(kalendo(vt::str(good).get(), l.format))) << good;
    for (const std::string &s : {std::string(), good.substr(0, 1), good.substr(0, good.size() - 1)}) {
      EXPECT_TRUE(vt::Fails(kalendo(vt::str(s).get(), l.format), "Varnok:Kalendo:BadDateString", l.length_message))
          << l.format << " '" << s << "'";
      // A char matrix counts all its elements: the same count of units in two rows fails too.
      if (s.size() % 2 == 0 && !s.empty()) {
        EXPECT_TRUE(vt::Fails(kalendo(vt::chars({2, s.size() / 2}, std::u16string(s.begin(), s.end())).get(), l.format),
                              "Varnok:Kalendo:BadDateString", l.length_message));
      }
      EXPECT_TRUE(vt::Fails(kalendo(vt::cell_row(vt::arrays(vt::str(good), vt::str(s))).get(), l.format),
                            "Varnok:Kalendo:BadDateString", l.length_message));
    }
    EXPECT_TRUE(vt::Fails(kalendo(vt::empty(mxCHAR_CLASS, {0, 0}).get(), l.format), "Varnok:Kalendo:BadDateString",
                          l.length_message));
  }
}

TEST(KalendoErrors, MonthNotFound) {
  const struct {
    int format;
    const char *s;
    const char *message;
  } cases[] = {
      {0, "11-Mai-2019 04:21:16", "Kalendo[mex]: Bad month for [dd-mmm-yyyy HH:MM:SS] format."},
      {1, "11-Mai-2019", "Kalendo[mex]: Bad month for [dd-mmm-yyyy] format."},
      {1000, "11-Mai-2019 04:21:16.500", "Kalendo[mex]: Bad month in [dd-mmm-yyyy HH:MM:SS] format."},
      {0, "11-005-2019 04:21:16", "Kalendo[mex]: Bad month for [dd-mmm-yyyy HH:MM:SS] format."},
      {1, "11-Okt-2019", "Kalendo[mex]: Bad month for [dd-mmm-yyyy] format."},
      {1, "11-Ma -2019", "Kalendo[mex]: Bad month for [dd-mmm-yyyy] format."},
      {1000, "11-M@Y-2019 04:21:16.500", "Kalendo[mex]: Bad month in [dd-mmm-yyyy HH:MM:SS] format."},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(vt::Fails(kalendo(vt::str(c.s).get(), c.format), "Varnok:Kalendo:BadDateString", c.message)) << c.s;
    // In a cell the bad name fails the call even after good strings.
    EXPECT_TRUE(vt::Fails(kalendo(vt::cell_row(vt::arrays(vt::str("11-May-2019 04:21:16.500"), vt::str(c.s))).get(), c.format),
                          "Varnok:Kalendo:BadDateString", c.message)) << c.s;
  }
}

// ---- large cells split over threads -------------------------------------------------------------

// Strings each thread parses at least, as the deliverable splits a call.
const size_t kThreadStrings = 8192;

// Where ranges begin when n strings are split into `parts` ranges.
std::vector<size_t> range_starts(size_t n, size_t parts) {
  std::vector<size_t> starts;
  const size_t share = n / parts, extra = n % parts;
  for (size_t k = 0, at = 0; k < parts; at += share + (k < extra ? 1 : 0), ++k) starts.push_back(at);
  return starts;
}

// Positions at the edges of the ranges of a split over 2 and 3 threads, and at the ends.
std::vector<size_t> range_edges(size_t n) {
  std::vector<size_t> at = {0, 1, n / 6, n - 1};
  for (size_t parts : {2, 3})
    for (size_t b : range_starts(n, parts))
      if (b > 0) at.insert(at.end(), {b - 1, b});
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

const size_t kLargeCell = 4 * kThreadStrings + 37;

// Random strings of format 0 with any month name and any digits, some far from '0' to '9'.
std::vector<std::string> random_strings(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<std::string> texts(n);
  for (std::string &t : texts) {
    t = "dd-mmm-yyyy HH:MM:SS";
    for (char &c : t) c = static_cast<char>(std::uniform_int_distribution<int>(g() % 4 ? '0' : ' ', g() % 4 ? '9' : '~')(g));
    const std::string name = random_name(g, std::uniform_int_distribution<int>(1, 12)(g));
    t.replace(3, 3, name);
    if (g() % 3 == 0) t += "surplus";
  }
  return texts;
}

vt::Arr cell_of(const std::vector<std::string> &texts) {
  std::vector<vt::Arr> strings;
  for (const std::string &t : texts) strings.push_back(vt::str(t));
  return vt::cell({static_cast<mwSize>(texts.size()), 1}, std::move(strings));
}

// A large cell gives the same values on 1, 2 and 3 threads, each that of its string alone.
TEST(KalendoThreads, LargeCellSameOnAnyThreads) {
  const std::vector<std::string> texts = random_strings(kLargeCell, 17);
  const vt::Arr s = cell_of(texts), format = vt::dbl(0);
  ASSERT_TRUE(vt::SameOnAnyThreads("Kalendo", 1, {s.get(), format.get()}));
  const vt::Result r = kalendo(s.get(), 0);
  ASSERT_TRUE(vt::Succeeds(r));
  const std::vector<double> got = vt::values(r.outputs[0].get());
  for (size_t k = 0; k < texts.size(); k += 97) {
    const vt::Result one = kalendo(vt::str(texts[k]).get(), 0);
    ASSERT_TRUE(vt::Succeeds(one)) << texts[k];
    EXPECT_EQ(vt::bits(got[k]), vt::bits(vt::values(one.outputs[0].get())[0])) << texts[k];
  }
}

// Bad strings and elements planted in a large cell at range edges: a bad month name, a string too
// short, a numeric element and an unset element. The call fails with the error of the first bad
// element in linear order, whatever the number of threads, and leaves nothing behind.
TEST(KalendoThreads, FirstBadElementGivesTheErrorOnAnyThreads) {
  enum Kind { kMonth, kShort, kNumber, kUnset };
  const char *const month = "Kalendo[mex]: Bad month for [dd-mmm-yyyy HH:MM:SS] format.";
  const char *const length = "Kalendo[mex]: Bad string length for [dd-mmm-yyyy HH:MM:SS] format.";
  const struct {
    const char *id, *message;
  } errors[] = {{"Varnok:Kalendo:BadDateString", month},
                {"Varnok:Kalendo:BadDateString", length},
                {"Varnok:Kalendo:BadInputType", kCellNotString},
                {"Varnok:Kalendo:BadInputType", kCellNotString}};
  const std::vector<size_t> at = range_edges(kLargeCell);
  std::vector<std::vector<std::pair<size_t, Kind>>> cases;
  for (size_t i = 0; i < at.size(); ++i) {
    cases.push_back({{at[i], kMonth}});
    if (i + 1 < at.size()) {
      const size_t p = at[i], q = at[i + 1];
      cases.push_back({{q, kShort}, {p, kMonth}});
      cases.push_back({{q, kMonth}, {p, kShort}});
      cases.push_back({{q, kMonth}, {p, kNumber}});
      cases.push_back({{q, kUnset}, {p, kMonth}});
      cases.push_back({{p, kMonth}, {q, kMonth}, {at.back(), kNumber}});
    }
  }
  const std::vector<std::string> base = random_strings(kLargeCell, 23);
  for (const auto &planted : cases) {
    std::vector<std::string> texts = base;
    size_t first = kLargeCell;
    Kind first_kind = kMonth;
    for (const auto &[k, kind] : planted) {
      if (kind == kMonth) texts[k].replace(4, 2, "xx");
      if (kind == kShort) texts[k].resize(19);
      if (k < first) first = k, first_kind = kind;
    }
    std::vector<vt::Arr> strings;
    for (size_t k = 0; k < texts.size(); ++k) strings.push_back(vt::str(texts[k]));
    for (const auto &[k, kind] : planted) {
      if (kind == kNumber) strings[k] = vt::dbl(1);
      if (kind == kUnset) strings[k] = vt::unset();
    }
    const vt::Arr s = vt::cell({1, static_cast<mwSize>(kLargeCell)}, std::move(strings));
    for (unsigned threads : {1u, 2u, 3u}) {
      vt::ThreadLimit limit(threads);
      EXPECT_TRUE(vt::Fails(kalendo(s.get(), 0), errors[first_kind].id, errors[first_kind].message))
          << "first bad element " << first << " of kind " << first_kind << ", " << planted.size() << " planted, "
          << threads << " threads";
    }
  }
}

}  // namespace

/* Kalendo: date strings in eleven fixed layouts to serial date numbers.
 *
 *   D = Kalendo(S)          S a string or a cell of strings, layout 'dd-mmm-yyyy HH:MM:SS'
 *   D = Kalendo(S, Format)  Format one of 0, 1, 29, 30, 31, 230, 231, 240, 241, 1000, 1030
 *
 * Speed comes from trusting the layout: every field sits at a fixed position, each character is
 * turned into a digit by subtracting '0', and the only checks are the string's length and, where
 * the layout has one, the month name. Separators, digits and field ranges are never examined, so
 * day 30 of February rolls into March and an hour of 25 adds 25/24 of a day.
 *
 * Day 1 is 1 January of year 0 in the proleptic Gregorian calendar (year 0 is a leap year); the
 * fraction is the time of day.
 *
 * The sums are taken in 64-bit integers: a character far from the digits (any 16-bit code may
 * stand in a digit field) makes a field and the day count leave the 32-bit range, and every string
 * still gets the value of the same formula. For digit text the results are those of 32-bit sums.
 *
 * The strings of a large cell are parsed on several threads at once; each string's value, and the
 * error a bad cell raises, are the same for any number of threads.
 */
#include "varnok_host.h"
#include "varnok_threads.h"

#include <stdint.h>

#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

// One row per layout: the format number, the first position of each field (-1 where the layout
// has none), and the texts of its errors.
enum MonthName { kNoName, kNameKey16, kNameKeyFull };

struct Layout {
  int32_t format;
  size_t min_length;
  int day, month, year, hour, minute, second, millis;  // month -1: a month name at 4-5
  MonthName name;
  bool signed_codes;  // digit codes from 0x8000 up count as negative
  const char *length_message;
  const char *month_message;
};

constexpr Layout kLayouts[] = {
    {0, 20, 0, -1, 7, 12, 15, 18, -1, kNameKey16, false,
     "Kalendo[mex]: Bad string length for [dd-mmm-yyyy HH:MM:SS] format.",
     "Kalendo[mex]: Bad month for [dd-mmm-yyyy HH:MM:SS] format."},
    {1, 11, 0, -1, 7, -1, -1, -1, -1, kNameKeyFull, false,
     "Kalendo[mex]: Bad string length for [dd-mmm-yyyy] format.",
     "Kalendo[mex]: Bad month for [dd-mmm-yyyy] format."},
    {29, 10, 8, 5, 0, -1, -1, -1, -1, kNoName, false,
     "Kalendo[mex]: Bad string length for [yyyy-mm-dd] format.", nullptr},
    {30, 15, 6, 4, 0, 9, 11, 13, -1, kNoName, true,
     "Kalendo[mex]: Bad string length for [yyyymmddTHHMMSS] format.", nullptr},
    {31, 19, 8, 5, 0, 11, 14, 17, -1, kNoName, false,
     "Kalendo[mex]: Bad string length for [yyyy-mm-dd HH:MM:SS] format.", nullptr},
    {230, 18, 3, 0, 6, 10, 13, 16, -1, kNoName, false,
     "Kalendo[mex]: Bad string length for [mm/dd/yyyyHH:MM:SS] format.", nullptr},
    {231, 19, 3, 0, 6, 11, 14, 17, -1, kNoName, false,
     "Kalendo[mex]: Bad string length for [mm/dd/yyyy HH:MM:SS] format.", nullptr},
    {240, 18, 0, 3, 6, 10, 13, 16, -1, kNoName, false,
     "Kalendo[mex]: Bad string length for [dd/mm/yyyyHH:MM:SS] format.", nullptr},
    {241, 19, 0, 3, 6, 11, 14, 17, -1, kNoName, false,
     "Kalendo[mex]: Bad string length for [dd/mm/yyyy HH:MM:SS] format.", nullptr},
    {1000, 24, 0, -1, 7, 12, 15, 18, 21, kNameKey16, false,
     "Kalendo[mex]: Bad string length for [dd-mmm-yyyy HH:MM:SS.FFF] format.",
     "Kalendo[mex]: Bad month in [dd-mmm-yyyy HH:MM:SS] format."},
    {1030, 19, 6, 4, 0, 9, 11, 13, 16, kNoName, false,
     "Kalendo[mex]: Bad string length for [yyyymmddTHHMMSS.FFF] format.", nullptr},
};

// Days of a common year before each month; entry 0 serves month 0, which counts as January.
const int64_t DaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Char units are 8 bits in Octave and 16 bits elsewhere; either way they count as unsigned.
typedef std::make_unsigned<mxChar>::type Unit;

template <bool Signed> inline int64_t digit(const mxChar *c, int pos) {
  int64_t code = static_cast<Unit>(c[pos]);
  if (Signed && code >= 0x8000) code -= 0x10000;
  return code - 48;
}

template <bool Signed> inline int64_t two_digits(const mxChar *c, int pos) {
  return 10 * digit<Signed>(c, pos) + digit<Signed>(c, pos + 1);
}

// The month of a name, from its second and third letters folded to lower case; 0 for no month.
inline int month_of_key(int64_t key) {
  switch (key) {
    case 0x616E: return 1;   // an
    case 0x6562: return 2;   // eb
    case 0x6172: return 3;   // ar
    case 0x7072: return 4;   // pr
    case 0x6179: return 5;   // ay
    case 0x756E: return 6;   // un
    case 0x756C: return 7;   // ul
    case 0x7567: return 8;   // ug
    case 0x6570: return 9;   // ep
    case 0x6374: return 10;  // ct
    case 0x6F76: return 11;  // ov
    case 0x6563: return 12;  // ec
    default: return 0;
  }
}

// The serial date number of one string in layout L, whose length has been checked: false when
// its month name is no month. Reads only the string's characters, so it may run on any thread.
template <int L> bool parse(const mxChar *c, double *out) {
  constexpr Layout lay = kLayouts[L];
  constexpr bool sg = lay.signed_codes;

  int64_t month;
  if constexpr (lay.name != kNoName) {
    int64_t key = static_cast<Unit>(c[4]) * 256 + static_cast<Unit>(c[5]);
    if constexpr (lay.name == kNameKey16) key &= 0xFFFF;
    month = month_of_key(key | 0x2020);
    if (month == 0) return false;
  } else {
    month = two_digits<sg>(c, lay.month);
  }
  const int64_t day = two_digits<sg>(c, lay.day);
  int64_t year = 1000 * digit<sg>(c, lay.year) + 100 * digit<sg>(c, lay.year + 1) +
                 10 * digit<sg>(c, lay.year + 2) + digit<sg>(c, lay.year + 3);

  // The table covers months 0 to 12. A numeric month below 0 counts as January, as month 0
  // does; one above 12 carries whole years, so month 13 is January of the next year.
  if constexpr (lay.name == kNoName) {
    if (month < 0) {
      month = 1;
    } else if (month > 12) {
      year += (month - 1) / 12;
      month = (month - 1) % 12 + 1;
    }
  }

  double fraction = 0.0;
  if constexpr (lay.hour >= 0) {
    const int64_t secs = 3600 * two_digits<sg>(c, lay.hour) + 60 * two_digits<sg>(c, lay.minute) +
                         two_digits<sg>(c, lay.second);
    if constexpr (lay.millis >= 0) {
      const int64_t ms = 1000 * secs + 100 * digit<sg>(c, lay.millis) +
                         10 * digit<sg>(c, lay.millis + 1) + digit<sg>(c, lay.millis + 2);
      fraction = static_cast<double>(ms) / 86400000.0;
    } else {
      fraction = static_cast<double>(secs) / 86400.0;
    }
  }

  // Days before the year (quotients and remainders truncate toward zero, so for years of 0 and
  // above this is 365*y + ceil(y/4) - ceil(y/100) + ceil(y/400)), then before the month.
  const int64_t r4 = year % 4, r100 = year % 100, r400 = year % 400;
  const int64_t n = 365 * year + year / 4 - year / 100 + year / 400 + (r4 != 0) - (r100 != 0) +
                    (r400 != 0) + DaysBeforeMonth[month] + day;
  double result = static_cast<double>(n) + fraction;
  // The leap day comes last, after the fraction, so the rounding is that of the original sum.
  if (month > 2 && ((r4 == 0 && r100 != 0) || r400 == 0)) result += 1.0;
  *out = result;
  return true;
}

typedef bool (*Parser)(const mxChar *, double *);
const Parser kParsers[] = {parse<0>, parse<1>, parse<2>, parse<3>, parse<4>, parse<5>,
                           parse<6>, parse<7>, parse<8>, parse<9>, parse<10>};

// Converts the format value to a 32-bit integer by truncation toward zero and gives its row of
// the layout table; NaN, infinities and values beyond the 32-bit range select no row (-1) instead
// of reaching an undefined conversion.
int layout_for(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return -1;
  const int32_t format = static_cast<int32_t>(value);
  for (int k = 0; k < static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]); ++k)
    if (kLayouts[k].format == format) return k;
  return -1;
}

// Strings parsed at least on each thread (about 50 us of parsing), so a cell of fewer than twice
// as many stays on the calling thread.
const size_t kThreadStrings = 8192;

// The data of one char array, checked for the layout's length on the calling thread.
const mxChar *checked_chars(const mxArray *s, const Layout &lay) {
  if (mxGetNumberOfElements(s) < lay.min_length)
    mexErrMsgIdAndTxt("Varnok:Kalendo:BadDateString", "%s", lay.length_message);
  return static_cast<const mxChar *>(mxGetData(s));
}

// Fills d[0..n) from the strings of cell s. The calling thread fetches every element and checks
// its class and length, keeping each string's data pointer in its slot of d, up to the first
// element that fails; the strings before it are then parsed on the threads, each result replacing
// its pointer. A range stops at its first bad month name, or once a range before it has found
// one. The error raised is that of the first failing element in linear order, as one pass over
// the cell gives: a bad month before the first element that failed its checks, or that element's.
void convert_cell(const mxArray *s, double *d, size_t n, int layout) {
  const Layout &lay = kLayouts[layout];
  const Parser parse_one = kParsers[layout];
  size_t checked = 0;
  bool bad_element = false;
  for (; checked < n; ++checked) {
    const mxArray *e = mxGetCell(s, checked);
    if (!e || !mxIsChar(e)) {
      bad_element = true;
      break;
    }
    if (mxGetNumberOfElements(e) < lay.min_length) break;
    const mxChar *c = static_cast<const mxChar *>(mxGetData(e));
    std::memcpy(&d[checked], &c, sizeof c);
  }

  std::atomic<size_t> bad_month(checked);
  varnok::parallel_for(checked, kThreadStrings, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      if ((k & 1023) == 0 && bad_month.load(std::memory_order_relaxed) < begin) return;
      const mxChar *c;
      std::memcpy(&c, &d[k], sizeof c);
      if (!parse_one(c, &d[k])) {
        size_t cur = bad_month.load(std::memory_order_relaxed);
        while (k < cur && !bad_month.compare_exchange_weak(cur, k, std::memory_order_relaxed)) {
        }
        return;
      }
    }
  });

  if (bad_month.load(std::memory_order_relaxed) < checked)
    mexErrMsgIdAndTxt("Varnok:Kalendo:BadDateString", "%s", lay.month_message);
  if (bad_element)
    mexErrMsgIdAndTxt("Varnok:Kalendo:BadInputType", "Kalendo[mex]: Cell element is not a string.");
  if (checked < n) mexErrMsgIdAndTxt("Varnok:Kalendo:BadDateString", "%s", lay.length_message);
}

}  // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;  // the result always goes to the first slot, so that ans receives it
  if (nrhs < 1 || nrhs > 2)
    mexErrMsgIdAndTxt("Varnok:Kalendo:BadNInput", "Kalendo[mex]: 1 or 2 inputs required.");

  double format = 0.0;
  if (nrhs == 2) {
    if (mxGetNumberOfElements(prhs[1]) != 1 || !mxIsNumeric(prhs[1]))
      mexErrMsgIdAndTxt("Varnok:Kalendo:BadFormatType",
                        "Kalendo[mex]: 2nd input [Format] must be a scalar number.");
    format = mxGetScalar(prhs[1]);
  }
  const int layout = layout_for(format);
  if (layout < 0) mexErrMsgIdAndTxt("Varnok:Kalendo:BadFormat", "Kalendo[mex]: Format not supported.");

  const mxArray *s = prhs[0];
  if (mxIsChar(s)) {
    double d = 0.0;
    if (!kParsers[layout](checked_chars(s, kLayouts[layout]), &d))
      mexErrMsgIdAndTxt("Varnok:Kalendo:BadDateString", "%s", kLayouts[layout].month_message);
    plhs[0] = mxCreateDoubleScalar(d);
  } else if (mxIsCell(s)) {
    mxArray *out = mxCreateNumericArray(mxGetNumberOfDimensions(s), mxGetDimensions(s),
                                        mxDOUBLE_CLASS, mxREAL);
    convert_cell(s, mxGetPr(out), mxGetNumberOfElements(s), layout);
    plhs[0] = out;
  } else {
    mexErrMsgIdAndTxt("Varnok:Kalendo:BadInputType", "Kalendo[mex]: Input must be a string or a cell.");
  }
}

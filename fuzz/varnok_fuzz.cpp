// libFuzzer target: turns its input bytes into one call of one deliverable in the embedded host,
// with 0 to 5 inputs of any class and shape, or with inputs that follow one of the function's call
// forms (so that the checks pass and the kernels run). Every call must end with outputs or with one of the
// function's own errors, and a normal return must leave nothing unfreed; anything else (a crash,
// a sanitizer report, a host misuse, a foreign error, a leak) stops the run.
//
// More checks catch faults that leave no crash behind: no call may write into its inputs or leave
// the x87 precision field changed, and a function without state that outlives a call gives the
// same outcome when called again with the same inputs (a difference shows a read of
// uninitialised memory or of stale state). Bytes left over after the inputs make one allocation
// of the call fail, and the call after that must still give the first outcome.
//
// VARNOK_FUZZ_FUNCTION=<Name> fuzzes one function; otherwise the first byte picks one.
#include "vhost.h"

#include "standin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const all_functions[] = {"Accumex",   "Shuffle",  "Digestor",  "Repcode",   "Flatcat",
                                     "Limitscan", "Seekval",  "Kalendo",   "Slopewise", "Warpframe",
                                     "Stampread", "Truncex",  "Canonloc",  "Relabel",   "Energate",
                                     "Vitrine"};

// Words that reach the functions' option and command paths.
const char *const words[] = {
    "index", "derange", "seed", "lock", "unlock", "Kahan", "KAHAN", "Knuth", "Knuth2", "KnuthLong",
    "KnuthLongest", "Double", "Long", "8", "a", "A", "b", "B", "f", "F", "h", "H", "U", "u", "D", "d",
    "x", "", "<", ">", "<=", ">=", "=", "finite", "inf", "nan", "first", "last", "abs", "Abs", "1st",
    "2nd", "order", "central", "forward", "backward", "yyyy-mm-dd", "dd-mmm-yyyy", "HH:MM:SS",
    "2026-12-22", "22-Dec-2026 12:34:56", "20261222T123456", "2026/12/22 23:59:59.999", "Jan", "feb",
    "MAR", "2nd", "uniform", "linear", "spline", "copy", "frames", "3", "1", "0", "-1",
    // a date in each of Kalendo's layouts, and a shorter and a longer one
    "2026-12-22 12:34:56", "12/22/202612:34:56", "12/22/2026 12:34:56", "22/12/202612:34:56",
    "22/12/2026 12:34:56", "22-Dec-2026 12:34:56.789", "20261222T123456.789", "22-dec-2026",
    "22-Xyz-2026 12:34:56", "2026-12-2", "22-Dec-2026 12:34:56.789 and more",
    // Limitscan's keys, Shuffle's commands, Accumex's and Digestor's words as users write them
    "e", "exclusive", "i", "abs", "finite", "fae", "Lemon", "inx", "s", "l", "kahan", "Kah", "Kahan ",
    "knuth2", "KNUTHLONG", "Binary", "array", "ascii", "file", "hex", "HEX", "base64", "uint8", "double"};

// Folders and files made for the functions that take file names at start-up, removed at exit.
std::vector<std::string> paths;
std::string scratch;

const double special_doubles[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 1.7, 2.0, 3.0, 10.0, 0.1,
                                  -2.5, 1e16, -1e16, 1e100, -1e100, 1e308, -1e308, 5e-324, 2.2250738585072014e-308,
                                  9007199254740992.0, 9007199254740993.0, 2147483647.0, 2147483648.0,
                                  4294967295.0, 4294967301.0, 18446744073709551616.0, -9223372036854775808.0,
                                  INFINITY, -INFINITY, NAN, -NAN, 1e-300, 255.0, 256.0, 65535.0, 500.0, 501.0,
                                  7e5, 730486.0, 29.0, 230.0, 231.0, 240.0, 241.0, 1000.0, 1030.0,
                                  -5e-324, 1e-310, 3.4028234663852886e38, 3.5e38, 1.1754943508222875e-38,
                                  1.401298464324817e-45, 0.9, 0.75, 65536.0, 2147483646.0, -2147483648.0,
                                  9223372036854775807.0, 4294967296.0, 1e9, 100.0};

struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint64_t bytes(size_t k) {
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) v |= uint64_t(byte()) << (8 * i);
    return v;
  }
};

constexpr size_t max_elements = 600;

std::vector<mwSize> shape(Reader &r) {
  uint8_t form = r.byte();
  size_t nd = 2 + form % 3;
  std::vector<mwSize> d(nd);
  size_t total = 1;
  for (size_t k = 0; k < nd; ++k) {
    uint8_t b = r.byte();
    d[k] = b < 200 ? b % 5 : b < 250 ? b % 41 : 1 + b % 3;
    if (form & 0x80 && k < 2) d[k] = k == 0 ? 1 : d[k]; // favour rows
    total *= d[k] ? d[k] : 1;
    if (total > max_elements) d[k] = 1;
  }
  return d;
}

double pick_double(Reader &r) {
  uint8_t sel = r.byte();
  if (sel < 100) return special_doubles[sel % (sizeof special_doubles / sizeof *special_doubles)];
  if (sel < 200) return double(int(sel) - 150);
  uint64_t u = r.bytes(8);
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

void fill(Reader &r, mxArray *a, void *data) {
  if (!data) return;
  size_t n = mxGetNumberOfElements(a), size = mxGetElementSize(a);
  mxClassID c = mxGetClassID(a);
  for (size_t i = 0; i < n; ++i) {
    unsigned char *e = static_cast<unsigned char *>(data) + i * size;
    if (c == mxDOUBLE_CLASS) {
      double x = pick_double(r);
      std::memcpy(e, &x, 8);
    } else if (c == mxSINGLE_CLASS) {
      float x = float(pick_double(r));
      std::memcpy(e, &x, 4);
    } else if (c == mxLOGICAL_CLASS) {
      *e = r.byte() & 1;
    } else {
      // small values, the limits of the element's own width (signed and unsigned), or any bits
      uint8_t sel = r.byte();
      const uint64_t top = uint64_t(1) << (8 * size - 1);
      const uint64_t limits[] = {top - 1, top, top + 1, ~uint64_t(0), top - 2, ~uint64_t(0) - 1};
      uint64_t v = sel < 64 ? uint64_t(int64_t(sel % 8) - 4) : sel < 128 ? limits[sel % 6] : r.bytes(size);
      std::memcpy(e, &v, size);
    }
  }
}

mxArray *text(Reader &r) {
  uint8_t sel = r.byte();
  if (sel < 150) return mxCreateString(words[sel % (sizeof words / sizeof *words)]);
  if (sel < 160) return mxCreateString(paths[sel % paths.size()].c_str());
  std::vector<mwSize> d = shape(r);
  mxArray *a = mxCreateCharArray(d.size(), d.data());
  mxChar *u = static_cast<mxChar *>(mxGetData(a));
  for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
    uint8_t b = r.byte();
    u[i] = static_cast<mxChar>(b < 128 ? 32 + b % 95 : b < 200 ? '0' + b % 10 : r.bytes(2));
  }
  return a;
}

// A sparse array: a small one of any pattern, or now and then one of large dimensions with a few
// stored elements, whose element count is far beyond its storage.
mxArray *sparse(Reader &r, mxClassID cls) {
  mwSize m, n;
  std::vector<std::pair<mwSize, mwSize>> at; // (column, row) of the stored elements
  if (r.byte() >= 230) {
    m = 1 + mwSize(r.bytes(3));
    n = 1 + mwSize(r.bytes(2) % 50000);
    for (size_t count = r.byte() % 8, k = 0; k < count; ++k)
      at.emplace_back(mwSize(r.bytes(2)) % n, mwSize(r.bytes(3)) % m);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
  } else {
    m = r.byte() % 6;
    n = r.byte() % 6;
    for (mwSize j = 0; j < n; ++j)
      for (mwSize i = 0; i < m; ++i)
        if (r.byte() & 1) at.emplace_back(j, i);
  }
  bool complex = cls == mxDOUBLE_CLASS && (r.byte() & 1);
  mxArray *a = cls == mxLOGICAL_CLASS ? mxCreateSparseLogicalMatrix(m, n, at.size())
                                      : mxCreateSparse(m, n, at.size(), complex ? mxCOMPLEX : mxREAL);
  mwIndex *ir = mxGetIr(a), *jc = mxGetJc(a);
  size_t k = 0;
  for (mwSize j = 0; j < n; ++j) {
    jc[j] = k;
    while (k < at.size() && at[k].first == j) ir[k] = at[k].second, ++k;
  }
  jc[n] = k;
  for (size_t e = 0; e < k; ++e) {
    if (cls == mxLOGICAL_CLASS) static_cast<mxLogical *>(mxGetData(a))[e] = true;
    else mxGetPr(a)[e] = pick_double(r);
    if (complex) mxGetPi(a)[e] = pick_double(r);
  }
  return a;
}

mxArray *make(Reader &r, int depth) {
  static const mxClassID numeric[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                                      mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                                      mxINT64_CLASS,  mxUINT64_CLASS};
  uint8_t kind = r.byte() % 25;
  if (depth > 3 && (kind == 12 || kind == 13 || kind == 24)) kind = 0;
  if (kind == 24) {
    // a cell of strings, as date lists and file lists come
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateCellArray(d.size(), d.data());
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i)
      if (r.byte() & 7) mxSetCell(a, i, text(r));
    return a;
  }
  if (kind >= 19) return mxCreateDoubleScalar(pick_double(r)); // scalars are the common case
  if (kind < 10) {
    std::vector<mwSize> d = shape(r);
    bool complex = r.byte() < 40;
    mxArray *a = mxCreateNumericArray(d.size(), d.data(), numeric[kind], complex ? mxCOMPLEX : mxREAL);
    fill(r, a, mxGetData(a));
    if (complex) fill(r, a, mxGetImagData(a));
    return a;
  }
  switch (kind) {
  case 10: {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateLogicalArray(d.size(), d.data());
    fill(r, a, mxGetData(a));
    return a;
  }
  case 11: return text(r);
  case 12: {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateCellArray(d.size(), d.data());
    for (size_t i = 0; i < mxGetNumberOfElements(a) && i < 12; ++i)
      if (r.byte() & 3) mxSetCell(a, i, make(r, depth + 1));
    return a;
  }
  case 13: {
    static const char *names[] = {"b", "a", "B", "value", "x", "ab",
                                  "a_field_name_of_seventy_characters_that_is_longer_than_sixty_three_xy"};
    int nf = r.byte() % 4;
    size_t start = r.byte();
    std::vector<const char *> f;
    for (int k = 0; k < nf; ++k) f.push_back(names[(start + size_t(k)) % (sizeof names / sizeof *names)]);
    mwSize m = r.byte() % 3, n = 1 + r.byte() % 2;
    mxArray *a = mxCreateStructMatrix(m, n, nf, f.data());
    for (size_t i = 0; i < m * n; ++i)
      for (int k = 0; k < nf; ++k)
        if (r.byte() & 3) mxSetFieldByNumber(a, i, k, make(r, depth + 1));
    return a;
  }
  case 14: return sparse(r, mxDOUBLE_CLASS);
  case 15: return sparse(r, mxLOGICAL_CLASS);
  case 16: return vhost::make_object("", mxFUNCTION_CLASS).release();
  case 17: return vhost::make_object("containers.Map", mxOBJECT_CLASS).release();
  default: return vhost::make_object("handle", mxOPAQUE_CLASS).release();
  }
}

// ---- calls of the forms each function documents ----------------------------------------------
//
// Free-form inputs rarely meet a function's checks all at once (a date string and its format
// number, limits of the array's class, a coordinate vector as long as the working dimension), so
// half of the calls follow one of the function's call forms instead. A form is a string of
// argument kinds:
//   A any array              X real double array       V numeric, char or logical vector
//   W array of V's class     n scalar of V's class     N counts for the previous array
//   k small whole number     r frame position          v vector of frame positions
//   s spacing for X          T text (word or file)     C cell of texts
//   L cell of arrays of one class                      S sparse array
//   D date string            E cell of date strings    P file name
//   q seed                   c command   m mode   o output type   K key   M method
//   F name for the file tools (a file, folder, missing or unreadable one, '.', '', a relative one)
//   y time type   z Stampread's output type   x Truncex's mode
//   e power command          f force, sleep or monitor word           p restart parameter
//   G a name for Canonloc or a cell of them (prefixed, long, relative)   g style   h Relabel's mode
//   H window or figure handle (or one that is neither)   w window command   Q 1-by-4 double
struct Forms {
  const char *function;
  const char *forms[8];
};

const Forms all_forms[] = {
    {"Kalendo", {"D", "Dk", "Ek", "T", "Tk", "Ck", "Ak", nullptr}},
    {"Repcode", {"V", "VT", "VN", "VW", "VA", nullptr}},
    {"Flatcat", {"L", "C", "A", nullptr}},
    {"Slopewise", {"X", "Xs", "Xsk", "XskM", "XAkM", "XskA", nullptr}},
    {"Warpframe", {"Xv", "Xrrk", "XAAA", "Xr", "Xv", "Xrrr", nullptr}},
    {"Accumex", {"X", "Xk", "XkM", "XAM", "SkM", "XkA", nullptr}},
    {"Shuffle", {"V", "Vk", "kc", "kck", "qc", "Ac", "Xc", "VA"}},
    {"Digestor", {"A", "Am", "Amo", "Pm", "Pmo", "Cm", "Amo", "AAA"}},
    {"Limitscan", {"Vnn", "VnnK", "VnnKK", "VnnKKK", "VWn", "SkkK", "SkkKK", "VnnA"}},
    {"Seekval", {"VW", "Vn", "VA", "SS", nullptr}},
    {"Stampread", {"F", "Fy", "Fyz", "Fyz", "Az", "FyA", "FAz", nullptr}},
    {"Truncex", {"Fk", "Fkx", "Fkx", "FA", "FkA", "Akx", nullptr}},
    {"Energate", {"e", "ef", "eff", "epf", "ep", "eA", "efA", "eT"}},
    {"Canonloc", {"G", "Gg", "Gg", "F", "Fg", "Ag", "GA", nullptr}},
    {"Relabel", {"FF", "FFh", "FFh", "FFh", "AF", "FA", "FFA", nullptr}},
    {"Vitrine", {"Hw", "Hwk", "HwQ", "HwQk", "HwA", "HwAA", "w", "wA"}},
};

// Word lists of the text kinds: c commands, m modes, o output types, K keys, M methods.
const char *const commands[] = {"seed", "index", "derange", "lock", "unlock", "s", "I", "D", "", "x", "Lemon", "inx"};
const char *const modes[] = {"", "8", "a", "A", "b", "B", "f", "F", "x", "array", "Binary", "ascii"};
const char *const outputs[] = {"h", "H", "b", "B", "u", "U", "d", "D", "", "z", "hex"};
const char *const keys[] = {"a", "e", "f", "i", "", "A", "x", "exclusive", "finite", "abs", "E"};
// The file tools' option words, with their first characters beyond ASCII and in other cases.
const char *const time_types[] = {"l", "Local", "w", "Windows", "u", "UTC", "n", "Native", "", "x", "\xc5\x95", " u"};
const char *const stamp_outputs[] = {"s", "struct", "c", "a", "w", "Write", "", "q", "\xc5\xb7"};
const char *const truncex_modes[] = {"set", "move", "m", "S", "", "x", "Mx", "MOVE", "\xc5\x93"};
const char *const power_commands[] = {"poweroff", "rebootmatlab", "reboot", "logoff", "shutdown", "sleep",
                                      "hibernate", "lock", "battery", "monitor", "RebootMatlab", "rebootnow",
                                      "standby", "MONITORS", "", "lockx"};
const char *const power_words[] = {"force", "forceifhung", "noforce", "", "FORCE", "forced", "on", "off",
                                   "standby", "STANDBYX", "dim", "On", "x", "forceifhungforceifhung"};
const char *const canonloc_styles[] = {"A", "a", "F", "full", "L", "l", "", "x", "Fx", "\xc5\x86"};
const char *const relabel_modes[] = {"force", "F", "f", "", "keep", "x", "\xc5\x86orce"};
const char *const window_commands[] = {
    "TopMost", "max", "MIN", "Restore", "XMax", "YMax", "Flash", "SetFocus", "Enable", "Hide", "Show", "Button",
    "pos", "outer", "ToMonitor", "Front", "GetStatus", "GetHWnd", "Alpha", "Opaque", "Monitor", "Clip",
    "LockCursor", "topmost", "unlockcursor", "Res", "to", "work", "full", "on", "off", "offline", "abcdefghijklmnopq"};
const char *const methods[] = {"Double", "Long",  "Kahan", "Knuth", "Knuth2", "KnuthLong", "KnuthLongest", "kahan",
                               "Kah",    "Kahan ", "",     "1",     "2",      "2nd",       "KNUTH2"};

// Dates in each of Kalendo's layouts, with the month name or digits to be varied.
const char *const date_layouts[] = {"dd-Mmm-yyyy HH:MM:SS", "dd-Mmm-yyyy", "yyyy-mm-dd", "yyyymmddTHHMMSS",
                                    "yyyy-mm-dd HH:MM:SS", "mm/dd/yyyyHH:MM:SS", "mm/dd/yyyy HH:MM:SS",
                                    "dd/mm/yyyyHH:MM:SS", "dd/mm/yyyy HH:MM:SS", "dd-Mmm-yyyy HH:MM:SS.FFF",
                                    "yyyymmddTHHMMSS.FFF"};
const char *const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
                                   "Oct", "Nov", "Dec", "JAN", "sEP", "xyz", "Ma\xff"};

mxArray *word(Reader &r, const char *const *list, size_t count) {
  return r.byte() < 240 ? mxCreateString(list[r.byte() % count]) : text(r);
}

// A date string of one of the layouts: digits where the layout has digits, a month name where it
// has one; now and then any character in any place, or a character more or less.
mxArray *date(Reader &r) {
  const char *layout = date_layouts[r.byte() % (sizeof date_layouts / sizeof *date_layouts)];
  std::u16string s;
  for (const char *c = layout; *c; ++c) {
    if (*c == 'M' && c[1] == 'm') {
      const char *m = month_names[r.byte() % (sizeof month_names / sizeof *month_names)];
      for (const char *k = m; *k; ++k) s += char16_t(static_cast<unsigned char>(*k));
      c += 2;
    } else if (std::strchr("dmyHMSF", *c)) {
      s += char16_t('0' + r.byte() % 10);
    } else {
      s += char16_t(*c);
    }
  }
  uint8_t b = r.byte();
  if (b >= 200 && !s.empty()) s[r.byte() % s.size()] = char16_t(r.bytes(2));
  else if (b >= 190 && !s.empty()) s.pop_back();
  else if (b >= 180) s += u' ';
  mwSize d[2] = {1, s.size()};
  mxArray *a = mxCreateCharArray(2, d);
  if (!s.empty()) std::memcpy(mxGetData(a), s.data(), s.size() * sizeof(char16_t));
  return a;
}

const double small_numbers[] = {0, 1, 2, 3, 4, 5, -1, 1.5, 29, 30, 31, 230, 231, 240, 241, 1000, 1030,
                                255, 256, 65535, 65536, 8, 10, 500, 501, NAN, INFINITY, 2147483647.0};
const double positions[] = {1, 2, 3, 1.5, 2.25, 4, 5, 0.5, 0.999999, 1.0000001, 6, 40, NAN, -1, 0};

template <size_t N> double pick(Reader &r, const double (&table)[N]) { return table[r.byte() % N]; }

mxArray *double_row(Reader &r, size_t n, const double *table, size_t count) {
  mxArray *a = mxCreateDoubleMatrix(1, n, mxREAL);
  double *p = mxGetPr(a);
  for (size_t i = 0; i < n; ++i) p[i] = r.byte() < 200 ? table[r.byte() % count] : pick_double(r);
  return a;
}

mxArray *of_class(Reader &r, mxClassID cls, std::vector<mwSize> d) {
  mxArray *a = cls == mxCHAR_CLASS      ? mxCreateCharArray(d.size(), d.data())
               : cls == mxLOGICAL_CLASS ? mxCreateLogicalArray(d.size(), d.data())
                                        : mxCreateNumericArray(d.size(), d.data(), cls, r.byte() < 20 ? mxCOMPLEX : mxREAL);
  // runs of equal values are common, as run-length coding and searches need them
  size_t n = mxGetNumberOfElements(a), es = mxGetElementSize(a);
  unsigned char *p = static_cast<unsigned char *>(mxGetData(a));
  fill(r, a, p);
  for (size_t i = 1; i < n; ++i)
    if (r.byte() < 128) std::memcpy(p + i * es, p + (i - 1) * es, es);
  if (mxIsComplex(a)) fill(r, a, mxGetImagData(a));
  return a;
}

// Vitrine's figures (made at start-up when Vitrine is fuzzed) and their windows' handles.
std::vector<double> figures;
std::vector<uint64_t> window_handles;

mxArray *window_handle(Reader &r) {
  const uint8_t b = r.byte();
  if (!figures.empty() && b < 100) return mxCreateDoubleScalar(figures[b % figures.size()]);
  if (!window_handles.empty() && b < 200) {
    mxArray *a = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    uint64_t v = window_handles[b % window_handles.size()];
    std::memcpy(mxGetData(a), &v, sizeof v);
    return a;
  }
  if (b < 220) {
    mxArray *a = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    uint64_t v = r.bytes(8);
    std::memcpy(mxGetData(a), &v, sizeof v);
    return a;
  }
  return b < 240 ? mxCreateDoubleScalar(pick_double(r)) : make(r, 0);
}

mxArray *by_form(Reader &r, char kind, std::vector<vhost::Arr> &done, mxClassID &cls) {
  static const mxClassID data_classes[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                                           mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                                           mxINT64_CLASS,  mxUINT64_CLASS, mxCHAR_CLASS,  mxLOGICAL_CLASS};
  const mxArray *prev = done.empty() ? nullptr : done.back().get();
  switch (kind) {
  case 'X': {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateNumericArray(d.size(), d.data(), mxDOUBLE_CLASS, mxREAL);
    fill(r, a, mxGetData(a));
    return a;
  }
  case 'V': {
    cls = data_classes[r.byte() % 12];
    uint8_t b = r.byte();
    std::vector<mwSize> d{1, mwSize(b < 200 ? b % 12 : b % 70)};
    if (r.byte() & 1) std::swap(d[0], d[1]);
    return of_class(r, cls, d);
  }
  case 'W': return of_class(r, cls, shape(r));
  case 'n': return of_class(r, cls, {1, 1});
  case 'N': {
    size_t n = prev ? mxGetNumberOfElements(prev) : 0;
    if (r.byte() < 10) ++n;
    mxArray *a = double_row(r, n, small_numbers, 8);
    if (r.byte() & 1) return a;
    mxArray *u = mxCreateNumericMatrix(1, n, mxUINT8_CLASS, mxREAL);
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t *>(mxGetData(u))[i] = uint8_t(r.byte());
    mxDestroyArray(a);
    return u;
  }
  case 'k': return mxCreateDoubleScalar(r.byte() < 230 ? pick(r, small_numbers) : pick_double(r));
  case 'r': return mxCreateDoubleScalar(r.byte() < 230 ? pick(r, positions) : pick_double(r));
  case 'v': {
    mxArray *a = double_row(r, r.byte() % 9, positions, sizeof positions / sizeof *positions);
    if (r.byte() < 200) return a;
    // frames of another numeric class
    size_t n = mxGetNumberOfElements(a);
    mxArray *b = mxCreateNumericMatrix(1, n, data_classes[r.byte() % 10], mxREAL);
    for (size_t i = 0; i < n; ++i) {
      double x = mxGetPr(a)[i];
      int64_t v = std::fabs(x) < 9e18 ? int64_t(x) : 0;
      std::memcpy(static_cast<char *>(mxGetData(b)) + i * mxGetElementSize(b), &v, mxGetElementSize(b));
    }
    mxDestroyArray(a);
    return b;
  }
  case 's': {
    // a scalar spacing, or coordinates as long as one of X's dimensions
    if (!prev || r.byte() < 80) return mxCreateDoubleScalar(r.byte() < 200 ? pick(r, small_numbers) : pick_double(r));
    mwSize nd = mxGetNumberOfDimensions(prev);
    size_t n = mxGetDimensions(prev)[r.byte() % nd];
    mxArray *a = mxCreateDoubleMatrix(1, n, mxREAL);
    double x = 0;
    for (size_t i = 0; i < n; ++i) {
      x += r.byte() < 220 ? 0.5 + r.byte() % 4 : pick_double(r);
      mxGetPr(a)[i] = x;
    }
    return a;
  }
  case 'T': return text(r);
  case 'P': return mxCreateString(paths[r.byte() % paths.size()].c_str());
  case 'F': {
    static const char *const others[] = {".", "", "..", "missing.bin", "d\xc3\xa4t\xc3\xa9"};
    uint8_t b = r.byte();
    if (b < 200) return mxCreateString(paths[b % paths.size()].c_str());
    if (b < 250) return mxCreateString(others[b % (sizeof others / sizeof *others)]);
    return text(r);
  }
  case 'y': return word(r, time_types, sizeof time_types / sizeof *time_types);
  case 'z': return word(r, stamp_outputs, sizeof stamp_outputs / sizeof *stamp_outputs);
  case 'x': return word(r, truncex_modes, sizeof truncex_modes / sizeof *truncex_modes);
  case 'g': return word(r, canonloc_styles, sizeof canonloc_styles / sizeof *canonloc_styles);
  case 'h': return word(r, relabel_modes, sizeof relabel_modes / sizeof *relabel_modes);
  case 'G': {
    // names with long-path prefixes, dot segments, beyond the buffer of short names and at the
    // length limit, or a cell of them and of the file names
    static const std::string names[] = {"\\\\?\\C:\\x\\..\\y", "\\\\?\\UNC\\srv\\share\\f", "\\\\?\\unc\\s",
                                        "\\\\?\\", "a/../../b/./c//", "/..", std::string(259, 'p'),
                                        std::string(261, 'q'), "/" + std::string(8190, 'r'), std::string(8192, 's')};
    const size_t count = sizeof names / sizeof *names;
    if (r.byte() < 128) return mxCreateString(names[r.byte() % count].c_str());
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateCellArray(d.size(), d.data());
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
      uint8_t b = r.byte();
      if (b < 16) continue; // unset
      mxSetCell(a, i, b < 120 ? mxCreateString(names[b % count].c_str())
                      : b < 240 ? mxCreateString(paths[b % paths.size()].c_str()) : make(r, 1));
    }
    return a;
  }
  case 'c': return word(r, commands, sizeof commands / sizeof *commands);
  case 'm': return word(r, modes, sizeof modes / sizeof *modes);
  case 'o': return word(r, outputs, sizeof outputs / sizeof *outputs);
  case 'K': return word(r, keys, sizeof keys / sizeof *keys);
  case 'M': return word(r, methods, sizeof methods / sizeof *methods);
  case 'e': return word(r, power_commands, sizeof power_commands / sizeof *power_commands);
  case 'f': return word(r, power_words, sizeof power_words / sizeof *power_words);
  case 'p': {
    // a restart parameter up to a little beyond the longest one allowed
    uint8_t b = r.byte();
    if (b < 200) return text(r);
    std::string s(250 + b % 8, 'p');
    return mxCreateString(s.c_str());
  }
  case 'D': return date(r);
  case 'H': return window_handle(r);
  case 'w': return word(r, window_commands, sizeof window_commands / sizeof *window_commands);
  case 'Q': return double_row(r, 4, positions, sizeof positions / sizeof *positions);
  case 'E': {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateCellArray(d.size(), d.data());
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i)
      if (r.byte() & 15) mxSetCell(a, i, date(r));
    return a;
  }
  case 'S': return sparse(r, r.byte() < 220 ? mxDOUBLE_CLASS : mxLOGICAL_CLASS);
  case 'q': {
    // a seed: 0, 1 or 4 doubles as the command takes, or another count or class
    static const size_t counts[] = {0, 1, 4, 1, 4, 2, 5};
    uint8_t b = r.byte();
    mxArray *a = double_row(r, counts[b % 7], small_numbers, sizeof small_numbers / sizeof *small_numbers);
    if (b < 240) return a;
    mxDestroyArray(a);
    return make(r, 0);
  }
  case 'C': {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateCellArray(d.size(), d.data());
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i)
      if (r.byte() & 15) mxSetCell(a, i, text(r));
    return a;
  }
  case 'L': {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateCellArray(d.size(), d.data());
    mxClassID c = data_classes[r.byte() % 12];
    for (size_t i = 0; i < mxGetNumberOfElements(a) && i < 16; ++i) {
      uint8_t b = r.byte();
      if (b < 16) continue; // unset
      mxSetCell(a, i, b < 240 ? of_class(r, c, shape(r)) : make(r, 1));
    }
    return a;
  }
  default: return make(r, 0);
  }
}

std::vector<std::string> functions;

// The simulated desktop for Energate, set afresh before each of its calls so that every call of
// one input meets the same machine: a power record, whether the token opens and holds the
// shutdown privilege, whether restart registration exists, and one system call made to fail.
struct Desktop {
  bool used = false;
  SYSTEM_POWER_STATUS power{};
  bool token_opens = true, privilege_held = true, restart = true;
  const char *failing = nullptr;
  long long result = 0;
  DWORD error = 0;
};
Desktop desktop;

void pick_desktop(Reader &r) {
  static const char *const calls[] = {"OpenProcessToken", "AdjustTokenPrivileges", "ExitWindowsEx",
                                      "SetSuspendState", "RegisterApplicationRestart", "GetSystemPowerStatus",
                                      "GetModuleHandleA", "GetProcAddress", "SetThreadExecutionState"};
  static const long long results[] = {S_OK, 1, E_INVALIDARG, E_FAIL};
  desktop.used = true;
  desktop.power.ACLineStatus = r.byte();
  desktop.power.BatteryFlag = r.byte();
  desktop.power.BatteryLifePercent = r.byte();
  desktop.power.BatteryLifeTime = DWORD(r.bytes(4));
  desktop.power.BatteryFullLifeTime = DWORD(r.bytes(4));
  uint8_t b = r.byte();
  desktop.token_opens = b & 1;
  desktop.privilege_held = b & 2;
  desktop.restart = b & 4;
  desktop.failing = b & 8 ? calls[r.byte() % (sizeof calls / sizeof *calls)] : nullptr;
  // A failing call returns 0 (FALSE or NULL), except the registration, which returns an HRESULT.
  desktop.result = desktop.failing && !std::strcmp(desktop.failing, "RegisterApplicationRestart")
                       ? results[r.byte() % 4]
                       : 0;
  desktop.error = DWORD(r.byte());
}

void set_desktop() {
  if (!desktop.used) return;
  vwin::reset();
  vwin::set_power_status(desktop.power);
  vwin::set_token(desktop.token_opens, desktop.privilege_held);
  vwin::set_restart_available(desktop.restart);
  if (desktop.failing) vwin::fail(desktop.failing, desktop.result, desktop.error);
}

// Functions whose results depend on state that outlives a call (Shuffle's generator, Vitrine's
// TopMost switch and windows), so that a second call with the same inputs may rightly differ.
bool stateful(const std::string &fn) { return fn == "Shuffle" || fn == "Vitrine"; }

bool own_error(const std::string &fn, const std::string &id) {
  // Besides its own errors: out of memory past the request limit, and MATLAB's error for more
  // outputs than a function that does not check the count sets.
  return id.rfind("Varnok:" + fn + ":", 0) == 0 || id == "Varnok:MachineDep:NaNFailed" || id == "MATLAB:nomem" ||
         id == "MATLAB:unassignedOutputs";
}

// Everything a caller can see of an array, as bytes: class, class name, dimensions, sparsity and
// data, recursively through cells and structs.
void snapshot(const mxArray *a, std::string &out) {
  auto put = [&out](const void *p, size_t n) { out.append(static_cast<const char *>(p), n); };
  if (!a) {
    out += "unset;";
    return;
  }
  mxClassID c = mxGetClassID(a);
  put(&c, sizeof c);
  out += mxGetClassName(a);
  mwSize nd = mxGetNumberOfDimensions(a);
  put(&nd, sizeof nd);
  put(mxGetDimensions(a), nd * sizeof(mwSize));
  size_t n = mxGetNumberOfElements(a);
  if (c == mxCELL_CLASS) {
    for (size_t i = 0; i < n; ++i) snapshot(mxGetCell(a, i), out);
    return;
  }
  if (c == mxSTRUCT_CLASS) {
    int nf = mxGetNumberOfFields(a);
    for (int k = 0; k < nf; ++k) out += std::string(mxGetFieldNameByNumber(a, k)) + ";";
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < nf; ++k) snapshot(mxGetFieldByNumber(a, i, k), out);
    return;
  }
  if (!(c == mxLOGICAL_CLASS || c == mxCHAR_CLASS || (c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS))) return;
  size_t es = mxGetElementSize(a);
  if (mxIsSparse(a)) {
    size_t cols = mxGetN(a), nz = mxGetJc(a)[cols];
    out += "sparse";
    put(mxGetJc(a), (cols + 1) * sizeof(mwIndex));
    put(mxGetIr(a), nz * sizeof(mwIndex));
    n = nz;
  }
  if (n && mxGetData(a)) put(mxGetData(a), n * es);
  if (mxIsComplex(a)) {
    out += "imag";
    if (n) put(mxGetImagData(a), n * es);
  }
}

std::string outcome(const vhost::Result &r) {
  if (!r.ok) return "error " + r.error_id + ": " + r.error_message;
  std::string s = "ok";
  for (const auto &o : r.outputs) snapshot(o.get(), s);
  return s;
}

// Bits of significand that the x87 precision field selects (24, 53 or 64); 0 where there is none.
int x87_precision() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned short cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  static const int bits[] = {24, 0, 53, 64};
  return bits[(cw >> 8) & 3];
#else
  return 0;
#endif
}

[[noreturn]] void fault(const std::string &fn, const char *what, const std::string &detail) {
  std::fprintf(stderr, "varnok_fuzz: %s %s%s\n", fn.c_str(), what, detail.c_str());
  std::abort();
}

// Digestor_helper, the array serialiser's converter, in one of four behaviours chosen per input:
// the byte form of the class name (as a converter that gives bytes), a double array (serialised
// in its place), an error (a failing converter), or the input itself (a converter that hands
// back what it cannot convert, so that the serialiser calls it again and again).
int helper_mode = 0;

void helper(int, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  const char *name = nrhs ? mxGetClassName(prhs[0]) : "";
  size_t n = std::strlen(name);
  switch (helper_mode) {
  case 1: plhs[0] = mxCreateDoubleScalar(double(n)); break;
  case 2: mexErrMsgIdAndTxt("Digestor_helper:Failed", "Cannot convert a %s.", name); break;
  case 3: plhs[0] = mxDuplicateArray(prhs[0]); break;
  default:
    plhs[0] = mxCreateNumericMatrix(1, n, mxUINT8_CLASS, mxREAL);
    if (n) std::memcpy(mxGetData(plhs[0]), name, n);
  }
}

void write_file(const std::string &path, size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(bytes));
}

// The scratch files: a file of more than one 1024-byte chunk, an empty file, a name with
// non-ASCII letters, a long name, an unreadable file.
const char *const file_names[] = {"/data.bin", "/empty", "/d\xc3\xa4t\xc3\xa9 \xe2\x82\xac.txt", nullptr, "/locked"};
const size_t file_sizes[] = {2500, 0, 1024, 1025, 10};

// Writes the scratch files afresh, as they were made: before every call of a function that
// changes files (Truncex, Relabel), so that each call meets the same files.
void restore_files() {
  // Relabel may have moved a file or the folder to the missing name, or the folder away.
  const std::string missing = scratch + "/missing", folder = scratch + "/folder";
  if (::unlink(missing.c_str()) != 0) ::rmdir(missing.c_str());
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(folder.c_str());
  ::mkdir(folder.c_str(), 0700);
  for (size_t k = 0; k < 5; ++k) {
    ::chmod(paths[k].c_str(), 0600);
    write_file(paths[k], file_sizes[k]);
  }
  ::chmod(paths[4].c_str(), 0);
}

bool changes_files(const std::string &fn) { return fn == "Truncex" || fn == "Relabel"; }

// Whether a function that changes files may be given this first input: anything but a name of a
// file outside the scratch folder. The name counts up to its first zero unit, as the file
// functions see it. The scratch names may be changed; any other name only when it has no slash
// (so it lies in the current folder) and is no file there, only a folder or nothing.
bool stays_in_scratch(const mxArray *name) {
  if (!name || !mxIsChar(name)) return true;
  char *text = mxArrayToString(name);
  std::string s = text ? text : "";
  mxFree(text);
  s = s.substr(0, s.find('\0'));
  for (const std::string &p : paths)
    if (s == p) return true;
  struct stat st;
  return s.find('/') == std::string::npos && (::stat(s.c_str(), &st) != 0 || S_ISDIR(st.st_mode));
}

// Whether a name given to Relabel, which moves what it names, is a scratch name or none at all:
// any other name may lead out of the scratch folder.
bool scratch_name(const mxArray *name) {
  if (!name || !mxIsChar(name) || mxIsEmpty(name)) return true;
  char *text = mxArrayToString(name);
  std::string s = text ? text : "";
  mxFree(text);
  s = s.substr(0, s.find('\0'));
  for (const std::string &p : paths)
    if (s == p) return true;
  return false;
}

void remove_scratch() {
  for (const std::string &p : paths)
    if (p.rfind(scratch, 0) == 0) {
      ::chmod(p.c_str(), 0600);
      std::remove(p.c_str());
    }
  ::rmdir((scratch + "/folder").c_str());
  ::rmdir(scratch.c_str());
}

// Files for the functions that take file names (Digestor's file mode, the file tools): the
// scratch files, a folder, a missing file and a name longer than the system allows.
void make_scratch() {
  char tmpl[] = "/tmp/varnok_fuzz_XXXXXX";
  if (!::mkdtemp(tmpl)) {
    std::perror("varnok_fuzz: mkdtemp");
    std::exit(2);
  }
  scratch = tmpl;
  for (size_t k = 0; k < 5; ++k) paths.push_back(scratch + (file_names[k] ? file_names[k] : "/" + std::string(200, 'n')));
  restore_files();
  ::mkdir((scratch + "/folder").c_str(), 0700);
  paths.push_back(scratch + "/folder");
  paths.push_back(scratch + "/missing");
  paths.push_back(scratch + "/" + std::string(5000, 'x'));
  std::atexit(remove_scratch);
}

void setup() {
  const char *dir = std::getenv("VARNOK_MEX_DIR");
  vhost::set_module_dir(dir ? dir : VARNOK_MEX_DIR);
  // Big requests fail as on a machine with little free memory, instead of taking minutes.
  vhost::set_request_limit(size_t(64) << 20);
  // A function named alone is fuzzed whenever it is built, also one this file has no call forms
  // for yet: free-form inputs still reach its checks.
  const char *only = std::getenv("VARNOK_FUZZ_FUNCTION");
  if (only) {
    if (vhost::is_built(only)) functions.push_back(only);
  } else {
    for (const char *f : all_functions)
      if (vhost::is_built(f)) functions.push_back(f);
  }
  if (functions.empty()) {
    std::fprintf(stderr, "varnok_fuzz: no deliverable to fuzz in %s\n", vhost::module_dir().c_str());
    std::exit(2);
  }
  make_scratch();
  vhost::register_function("Digestor_helper", helper);
  for (const std::string &f : functions)
    if (f == "Vitrine")
      for (int k = 0; k < 2; ++k) {
        figures.push_back(vhost::figure());
        window_handles.push_back(uint64_t(reinterpret_cast<uintptr_t>(vhost::figure_window(figures.back()))));
      }
  // The figures go before the host's own state, so the leak checker sees what they held freed.
  if (!figures.empty()) std::atexit([] { vhost::delete_all_figures(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (functions.empty()) setup();
  Reader r{data, size};
  const std::string &fn = functions.size() == 1 ? functions[0] : functions[r.byte() % functions.size()];
  uint8_t head = r.byte();
  int nlhs = head % 4;
  int nrhs = (head >> 2) % 6;
  helper_mode = fn == "Digestor" ? r.byte() % 4 : 0;
  desktop.used = false;
  if (fn == "Energate") pick_desktop(r);
  const char *form = nullptr;
  if (head & 0x80)
    for (const Forms &f : all_forms)
      if (fn == f.function) {
        size_t count = 0;
        while (count < 8 && f.forms[count]) ++count;
        form = f.forms[r.byte() % count];
      }
  std::vector<vhost::Arr> inputs;
  mxClassID cls = mxDOUBLE_CLASS;
  if (form)
    for (const char *k = form; *k; ++k) inputs.push_back(vhost::make(by_form(r, *k, inputs, cls)));
  else
    for (int k = 0; k < nrhs; ++k) inputs.push_back(vhost::make(make(r, 0)));
  if (changes_files(fn) && !inputs.empty() && !stays_in_scratch(inputs[0].get())) return 0;
  if (fn == "Relabel")
    for (size_t k = 0; k < inputs.size() && k < 2; ++k)
      if (!scratch_name(inputs[k].get())) return 0;
  std::vector<const mxArray *> prhs;
  std::string before;
  for (auto &a : inputs) {
    prhs.push_back(a.get());
    snapshot(a.get(), before);
  }

  const int precision = x87_precision();
  if (changes_files(fn)) restore_files();
  set_desktop();
  vhost::Result res = vhost::call(fn, nlhs, prhs);
  // A call that sets the precision for its arithmetic restores it, also when it ends in an error.
  if (res.x87_precision_bits != precision)
    fault(fn, "left the x87 precision field at ", std::to_string(res.x87_precision_bits) + " bits");
  if (!res.ok && !own_error(fn, res.error_id))
    fault(fn, "ended with a foreign error ", res.error_id + ": " + res.error_message);
  if (res.ok && (res.leaked_blocks || res.leaked_arrays))
    fault(fn, "returned leaving unfreed ",
          std::to_string(res.leaked_blocks) + " blocks and " + std::to_string(res.leaked_arrays) + " arrays");
  std::string after;
  for (auto &a : inputs) snapshot(a.get(), after);
  if (after != before) fault(fn, "wrote into an input", "");

  // A byte left over makes one allocation point of the same call fail, mostly as in MATLAB (the
  // call ends with MATLAB:nomem), now and then with null from the memory call, as Octave's
  // mxRealloc gives it: the call must still end cleanly, and leave the module sound for the call
  // after it.
  if (r.n && res.allocations) {
    set_desktop();
    const size_t k = 1 + r.byte() % res.allocations;
    if (r.byte() >= 192) vhost::fail_allocation_null(k);
    else vhost::fail_allocation(k);
    if (changes_files(fn)) restore_files();
    vhost::Result failed = vhost::call(fn, nlhs, prhs);
    vhost::fail_allocation(0);
    if (failed.x87_precision_bits != precision)
      fault(fn, "left the x87 precision field after a failed allocation at ",
            std::to_string(failed.x87_precision_bits) + " bits");
    if (!failed.ok && !own_error(fn, failed.error_id))
      fault(fn, "ended a failed allocation with a foreign error ", failed.error_id + ": " + failed.error_message);
    if (failed.ok && (failed.leaked_blocks || failed.leaked_arrays))
      fault(fn, "returned after a failed allocation leaving unfreed ",
            std::to_string(failed.leaked_blocks) + " blocks and " + std::to_string(failed.leaked_arrays) + " arrays");
    std::string later;
    for (auto &a : inputs) snapshot(a.get(), later);
    if (later != before) fault(fn, "wrote into an input after a failed allocation", "");
  }

  if (!stateful(fn)) {
    if (changes_files(fn)) restore_files();
    set_desktop();
    vhost::Result again = vhost::call(fn, nlhs, prhs);
    std::string first = outcome(res), second = outcome(again);
    if (first != second)
      fault(fn, "gave another outcome for the same inputs: ", first.substr(0, 200) + " / " + second.substr(0, 200));
  }
  return 0;
}

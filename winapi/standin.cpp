// The Win32 stand-in: a simulated desktop behind the calls of varnok_windows.h, with every call
// recorded and any call made to fail on demand (standin.h describes what is simulated).
#include "standin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>

namespace {

using vwin::Call;
using vwin::Frame;
using vwin::Monitor;

// rect is where the window is now, restored where it returns to. While it is neither minimized nor
// maximized the two are equal, and each call that moves it has to keep them so. style and exstyle
// never hold the bits that the separate flags stand for; style_of and exstyle_of merge them back
// in.
struct Win {
  std::string caption;
  RECT rect{}, restored{};
  Frame frame;
  LONG style = 0, exstyle = 0;
  bool visible = true, enabled = true, minimized = false, maximized = false;
  // restore_maximized matters only while the window is minimized: it remembers that SW_RESTORE has
  // to bring back the maximized state and not the normal one.
  bool restore_maximized = false, topmost = false, foreign = false;
  // When set, this is a key of the desk's regions whose owner is System, and the window alone is
  // responsible for freeing it.
  HRGN region = nullptr;
  bool layered_set = false;
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD layered_flags = 0;
  bool inverted = false;
  int flashes = 0, redraws = 0;
  UINT last_redraw_flags = 0;
};

// A region starts with Caller. SetWindowRgn turns it into System, and from then on the caller may
// neither delete it, nor give it to a window again, nor read it.
enum class RegionOwner { Caller, System };
struct Region {
  RECT r{};
  RegionOwner owner = RegionOwner::Caller;
};

struct Failure {
  std::string name;
  // One wide integer serves calls that return a BOOL, a number or a handle; as<T> turns it into
  // the type the call returns.
  long long result;
  DWORD error;
  unsigned countdown; // 0: every call
};

// Style bits that have a flag of their own in Win. They are masked out wherever a style is stored,
// so a style word and a flag cannot disagree.
constexpr LONG state_bits = WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE;
// A fixed value that next_handle does not give out and that never enters the token table, so
// CloseHandle treats it on its own.
const HANDLE current_process = reinterpret_cast<HANDLE>(intptr_t(-1));

// The whole state of the simulated desktop, so that reset can replace it in one assignment.
// Entries of monitor_handles belong to the monitor at the same index, and each key of windows
// stands exactly once in z; code that adds or removes a window must change both.
struct Desk {
  std::vector<Monitor> monitors;
  std::vector<uintptr_t> monitor_handles;
  std::map<uintptr_t, Win> windows;
  std::vector<uintptr_t> z; // top first
  // Both are 0 when no window has the foreground or the focus. destroy_window clears them through
  // deactivate, so they do not go on naming a destroyed window.
  uintptr_t foreground = 0, focus = 0;
  bool refuse_foreground = false;
  std::map<uintptr_t, Region> regions;
  size_t region_misuses = 0;
  bool clipped = false;
  RECT clip{};
  bool token_can_open = true, token_holds = true, privilege_enabled = false;
  std::map<uintptr_t, DWORD> tokens; // open token handles and their access
  std::vector<std::string> effects;
  // Holds the last flags set with ES_CONTINUOUS; requests without that flag do not change it.
  EXECUTION_STATE execution = ES_CONTINUOUS;
  DWORD slept = 0;
  SYSTEM_POWER_STATUS power{};
  bool restart_available = true, restart_registered = false;
  std::u16string restart_command;
  std::vector<Call> log;
  std::vector<Failure> failures;
  DWORD last_error = 0;
};

// Never destroyed: a deliverable's exit function may still call in while the process ends.
Desk &desk() {
  // Built at the first use, so it does not matter which translation unit is initialised first.
  static Desk *d = new Desk;
  return *d;
}

// Handles are never reused, so a stale one stays invalid for the rest of the process.
uintptr_t next_handle() {
  static uintptr_t next = 0x10000;
  next += 0x10;
  return next;
}
const uintptr_t kernel32_handle = 0x7b000000;
const uintptr_t process_module_handle = 0x400000;

// Ends the process on a wrong use of the control functions by a test. Callers rely on it not
// returning: existing, for one, dereferences its pointer straight after the check.
[[noreturn]] void misuse(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "Win32 stand-in misuse: ");
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
  std::abort();
}

// ---- formatting of call arguments --------------------------------------------------------------

std::string dec(long long v) { return std::to_string(v); }
std::string hex(unsigned long long v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", v);
  return b;
}
// Handles are written as signed decimals, so the special negative ones, such as HWND_TOPMOST,
// appear in the log as short numbers like -1.
std::string handle(const void *h) { return std::to_string(reinterpret_cast<intptr_t>(h)); }
std::string rect(const RECT *r) {
  if (!r) return "NULL";
  return "{" + dec(r->left) + ", " + dec(r->top) + ", " + dec(r->right) + ", " + dec(r->bottom) + "}";
}
// A string argument in double quotes, its own quotes and backslashes escaped.
std::string quoted(const std::string &s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}
// An address differs from run to run, so the log notes only whether one was given; expected log
// lines can then be fixed text.
std::string ptr(const void *p) { return p ? "ptr" : "NULL"; }

std::string utf8(const std::u16string &u);

// ---- text --------------------------------------------------------------------------------------

// The stand-in's ANSI code page is 1252, that of a Western Windows (and of Wine here). Its bytes
// 0x80 to 0x9F read as these characters; the five the code page leaves undefined read as the C1
// control of the same value, as Windows reads them; every other byte reads as the character of
// its value. A character that the code page lacks never reaches an ANSI call: the caller's own
// conversion has made it '?' (or a best fit) already, and that is what the stand-in reads.
const char16_t cp1252_80_to_9f[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::u16string from_ansi(const char *s, size_t n) {
  std::u16string u;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // Byte 0x80 becomes U+20AC through the table, while 0xE9 lies outside its range and becomes
    // U+00E9 directly.
    u += b >= 0x80 && b < 0xA0 ? cp1252_80_to_9f[b - 0x80] : char16_t(b);
  }
  return u;
}

// UTF-16 of UTF-8; a byte that starts no well-formed sequence (overlong forms and surrogates
// included) reads as U+FFFD, as MultiByteToWideChar reads it.
std::u16string from_utf8(const char *s, size_t n) {
  std::u16string u;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n;) {
    const unsigned b = p[i];
    // Number of bytes that must follow the lead byte. Lone continuation bytes, 0xC0, 0xC1 and
    // everything above 0xF4 get 0 and, being no ASCII either, are refused by ok.
    const size_t extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
    uint32_t c = b < 0x80 ? b : extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
    bool ok = b < 0x80 || extra > 0;
    // Each following byte adds six bits. E2 82 AC starts with c = 0x02, becomes 0x82 and then
    // 0x20AC. The length is tested before the byte is read, so a sequence cut off at the end does
    // not read past n.
    for (size_t k = 1; ok && k <= extra; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i + k] & 0x3F);
    }
    // A character below 0x800 would have fitted in two bytes, so E0 80 80 is refused here although
    // its bytes have the right pattern.
    if (ok && extra == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ok = false;
    if (ok && extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ok = false;
    if (!ok) {
      u += char16_t(0xFFFD);
      // Moves on by one byte only, so the bytes after a bad lead are tried again by themselves: E2
      // 41 gives U+FFFD and then the letter A.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // A surrogate pair: for U+1F600, c - 0x10000 is 0xF600, its upper part 0x3D gives 0xD83D and
      // its lower ten bits 0x200 give 0xDE00.
      u += char16_t(0xD800 + ((c - 0x10000) >> 10));
      u += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      u += char16_t(c);
    }
    i += 1 + extra;
  }
  return u;
}

std::u16string from_utf8(const std::string &s) { return from_utf8(s.data(), s.size()); }

// An ANSI argument as the code page reads it, shown in UTF-8 like the wide ones.
std::string ansi_quoted(const char *s) { return s ? quoted(utf8(from_ansi(s, std::strlen(s)))) : "NULL"; }
std::string wide_quoted(const WCHAR *s) {
  if (!s) return "NULL";
  std::u16string u;
  for (const WCHAR *p = s; *p; ++p) u += *p;
  return quoted(utf8(u));
}

// FindWindow's comparison ignores the case of ASCII and Latin-1 letters; other characters
// compare as they are.
char16_t upper(char16_t c) {
  // In this range a capital stands 0x20 below its small letter. 0xF7 is the division sign and has
  // no case; 0xFF is left out because its capital is not in Latin-1.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  return c;
}

bool same_title(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string utf8(const std::u16string &u) {
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    // Joins a high surrogate with the low one after it, and ++i skips the second unit. A surrogate
    // without its partner stays as it is and takes the three-byte branch below, so it still shows
    // in the log.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- recording and failing ---------------------------------------------------------------------

// Records one call on entry; the entry's last error is filled in when the call returns.
struct Rec {
  // An index and not a reference, because the log may grow while the call runs: the callback of
  // EnumDisplayMonitors can make calls of its own, and the vector may then move its entries.
  size_t index;
  Rec(const char *name, std::vector<std::string> args) {
    // Entries stand in the order in which calls begin, so calls made inside a callback come after
    // the call that runs the callback.
    desk().log.push_back(Call{name, std::move(args), 0});
    index = desk().log.size() - 1;
  }
  // Runs after the call's last statement on every path out, so the entry gets the error code that
  // the caller would read next.
  ~Rec() { desk().log[index].last_error = desk().last_error; }
  Rec(const Rec &) = delete;
  Rec &operator=(const Rec &) = delete;
};

// True when this call of name was made to fail; *result then holds what it must return.
bool failing(const char *name, long long *result) {
  // Failures are tried in the order in which they were registered, and the first that applies
  // decides the result and the error code.
  auto &fs = desk().failures;
  bool fired = false;
  for (size_t i = 0; i < fs.size();) {
    Failure &f = fs[i];
    if (f.name != name) {
      ++i;
      continue;
    }
    // A standing failure stays in the list and applies to each call of that name until reset.
    if (f.countdown == 0) {
      if (!fired) {
        fired = true;
        *result = f.result;
        desk().last_error = f.error;
      }
      ++i;
      continue;
    }
    // A counted failure fires on the call that takes its countdown to 0 and is then removed. With
    // nth = 3, two calls go through, the third fails and the fourth works again.
    if (--f.countdown == 0 && !fired) {
      fired = true;
      *result = f.result;
      desk().last_error = f.error;
      fs.erase(fs.begin() + long(i));
      continue;
    }
    ++i;
  }
  return fired;
}

template <class T> T as(long long v) {
  // The branch is chosen at compile time because the pointer cast would not compile for a number,
  // nor the numeric cast for a pointer.
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(intptr_t(v));
  else return static_cast<T>(v);
}

// Stands right after Rec and before any other work, so a call made to fail is logged but changes
// nothing except the last error. It goes by __func__, so vwin::fail needs the exact name of the
// function, such as "FindWindowA".
#define VWIN_FAILABLE(T)                                                                           \
  do {                                                                                             \
    long long injected_;                                                                           \
    if (failing(__func__, &injected_)) return as<T>(injected_);                                    \
  } while (0)

void set_error(DWORD e) { desk().last_error = e; }

// ---- geometry ----------------------------------------------------------------------------------

// Geometry is computed in 64 bits: a tool may pass any int, and no sum may overflow.
long long area(const RECT &a, const RECT &b) {
  // Width and height of the overlap; either is zero or negative when the rectangles do not meet.
  // The test on both matters, since two negative sides would multiply to a positive area.
  long long w = (long long)std::min(a.right, b.right) - std::max(a.left, b.left);
  long long h = (long long)std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

long long distance2(const RECT &a, const RECT &b) {
  // Squared gap between two rectangles. Right and bottom edges lie outside the area, hence the +
  // 1: a pixel at x = 10 has right = 11, and with a monitor starting at 20 the gap is 20 - 11 + 1
  // = 10.
  long long dx = std::max({0LL, (long long)b.left - a.right + 1, (long long)a.left - b.right + 1});
  long long dy = std::max({0LL, (long long)b.top - a.bottom + 1, (long long)a.top - b.bottom + 1});
  return dx * dx + dy * dy;
}

// A coordinate sum cut to the range a LONG holds.
LONG cut(long long v) {
  return LONG(std::min<long long>(std::max<long long>(v, INT32_MIN), INT32_MAX));
}

RECT virtual_screen() {
  const auto &ms = desk().monitors;
  // Starts from the first monitor, so the list must not be empty; set_monitors refuses an empty
  // one, and the Start object fills it before any test runs.
  RECT v = ms.front().full;
  for (const Monitor &m : ms) {
    v.left = std::min(v.left, m.full.left);
    v.top = std::min(v.top, m.full.top);
    v.right = std::max(v.right, m.full.right);
    v.bottom = std::max(v.bottom, m.full.bottom);
  }
  return v;
}

size_t primary_index() {
  const auto &ms = desk().monitors;
  for (size_t i = 0; i < ms.size(); ++i)
    if (ms[i].primary) return i;
  return 0;
}

HMONITOR monitor_at(size_t i) { return reinterpret_cast<HMONITOR>(desk().monitor_handles[i]); }

// Monitor for a rectangle: largest intersection, else by the default flag.
HMONITOR monitor_for(const RECT &r, DWORD flags) {
  const auto &ms = desk().monitors;
  size_t best = 0;
  long long best_area = 0;
  for (size_t i = 0; i < ms.size(); ++i) {
    long long a = area(r, ms[i].full);
    // Strictly greater, so of two monitors with the same overlap the one listed first is taken.
    if (a > best_area) {
      best_area = a;
      best = i;
    }
  }
  // The default flag counts only for a rectangle that touches no monitor. With neither of the two
  // flags the function returns null, as asked for by MONITOR_DEFAULTTONULL.
  if (best_area > 0) return monitor_at(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return monitor_at(primary_index());
  if (flags == MONITOR_DEFAULTTONEAREST) {
    long long best_d = -1;
    for (size_t i = 0; i < ms.size(); ++i) {
      long long d = distance2(r, ms[i].full);
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return monitor_at(best);
  }
  return nullptr;
}

long find_monitor(HMONITOR h) {
  const auto &hs = desk().monitor_handles;
  for (size_t i = 0; i < hs.size(); ++i)
    if (hs[i] == reinterpret_cast<uintptr_t>(h)) return long(i);
  return -1;
}

// ---- windows -----------------------------------------------------------------------------------

Win *find_window(HWND h) {
  // Uses find and not operator[], which would create a window for an unknown handle.
  auto it = desk().windows.find(reinterpret_cast<uintptr_t>(h));
  return it == desk().windows.end() ? nullptr : &it->second;
}

Win *window_or_error(HWND h) {
  Win *w = find_window(h);
  if (!w) set_error(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Puts the window at the top of its band (topmost windows above all others).
void raise(uintptr_t h) {
  auto &z = desk().z;
  // The handle must already be in z: erasing the end iterator is undefined. That is why
  // make_window inserts a new window before it calls raise.
  z.erase(std::find(z.begin(), z.end(), h));
  bool top = desk().windows[h].topmost;
  auto pos = z.begin();
  // A normal window goes below the last of the topmost ones. With A topmost and B, C normal,
  // raising C gives A, C, B; raising a topmost window puts it at the very front.
  if (!top)
    while (pos != z.end() && desk().windows[*pos].topmost) ++pos;
  z.insert(pos, h);
}

void activate(uintptr_t h) {
  // While the foreground is refused nothing changes here, not even the z-order. Callers have by
  // then already applied their changes to size or visibility.
  if (desk().refuse_foreground) return;
  desk().foreground = h;
  desk().focus = h;
  raise(h);
}

void deactivate(uintptr_t h) {
  if (desk().foreground == h) desk().foreground = 0;
  if (desk().focus == h) desk().focus = 0;
}

RECT maximized_rect(const Win &w) {
  // The monitor follows from the restored place, because rect may be the off-screen spot of a
  // minimized window. With the nearest one as default there is always a result, so the index below
  // is never negative.
  HMONITOR m = monitor_for(w.restored, MONITOR_DEFAULTTONEAREST);
  RECT work = desk().monitors[size_t(find_monitor(m))].work;
  LONG b = w.frame.left;
  // The window reaches past the work area by the left frame width on all sides. A work area of {0,
  // 0, 1920, 1040} and a width of 8 give {-8, -8, 1928, 1048}.
  return RECT{work.left - b, work.top - b, work.right + b, work.bottom + b};
}

LONG style_of(const Win &w) {
  // Builds the word a caller reads from the stored bits and the flags, so a window that was hidden
  // or maximized by another call reports it here at once.
  LONG s = w.style & ~state_bits;
  if (w.visible) s |= WS_VISIBLE;
  if (!w.enabled) s |= WS_DISABLED;
  if (w.minimized) s |= WS_MINIMIZE;
  if (w.maximized) s |= WS_MAXIMIZE;
  return s;
}

LONG exstyle_of(const Win &w) { return w.topmost ? (w.exstyle | WS_EX_TOPMOST) : (w.exstyle & ~WS_EX_TOPMOST); }

void free_window_region(Win &w) {
  // Needed whenever a window loses its region: callers may not delete a System region, so nobody
  // else would remove the entry.
  if (w.region) desk().regions.erase(reinterpret_cast<uintptr_t>(w.region));
  w.region = nullptr;
}

Region *find_region(HRGN r) {
  auto it = desk().regions.find(reinterpret_cast<uintptr_t>(r));
  return it == desk().regions.end() ? nullptr : &it->second;
}

// The top-level window FindWindow finds: the first in z-order whose caption is the title (any
// caption without one). Stand-in windows have no class name, so a search by class finds none.
HWND find_titled(bool by_class, const std::u16string *title) {
  if (by_class) return nullptr;
  // Captions are kept in UTF-8 and compared as UTF-16, the form in which both FindWindow functions
  // pass their title. Visibility is not looked at, so hidden windows are found too.
  for (uintptr_t h : desk().z)
    if (!title || same_title(from_utf8(desk().windows[h].caption), *title)) return reinterpret_cast<HWND>(h);
  return nullptr;
}

bool ieq(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters are folded, by hand, so the result does not depend on the locale.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

HRESULT WINAPI standin_RegisterApplicationRestart(PCWSTR command_line, DWORD flags);

} // namespace

// ---- control side ------------------------------------------------------------------------------

void vwin::reset() {
  Desk &d = desk();
  // Replaces the contents of the one Desk, so references to it stay good. Handle numbers go on
  // from where they were, and a window or monitor handle from before the reset therefore names
  // nothing afterwards.
  d = Desk();
  set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
  d.log.clear();
  d.power.ACLineStatus = 1;
  d.power.BatteryFlag = 128;
  d.power.BatteryLifePercent = 255;
  d.power.BatteryLifeTime = 0xFFFFFFFFu;
  d.power.BatteryFullLifeTime = 0xFFFFFFFFu;
}

void vwin::set_monitors(const std::vector<Monitor> &ms) {
  // The layout is checked in full before anything is stored, and a bad one ends the process. The
  // rest of the code can then count on at least one monitor, none of them empty, and exactly one
  // primary at the origin.
  if (ms.empty() || ms.size() > 4) misuse("set_monitors with %zu monitors (1 to 4)", ms.size());
  size_t primaries = 0;
  for (const Monitor &m : ms) {
    if (m.full.left >= m.full.right || m.full.top >= m.full.bottom) misuse("set_monitors: empty monitor");
    if (m.work.left < m.full.left || m.work.top < m.full.top || m.work.right > m.full.right ||
        m.work.bottom > m.full.bottom || m.work.left >= m.work.right || m.work.top >= m.work.bottom)
      misuse("set_monitors: work area not inside its monitor");
    if (m.primary) {
      ++primaries;
      if (m.full.left != 0 || m.full.top != 0) misuse("set_monitors: the primary monitor must start at (0, 0)");
    }
  }
  if (primaries != 1) misuse("set_monitors with %zu primary monitors", primaries);
  desk().monitors = ms;
  desk().monitor_handles.clear();
  // All monitors get new handles, also those whose rectangles did not change, so an HMONITOR
  // obtained earlier becomes invalid.
  for (size_t i = 0; i < ms.size(); ++i) desk().monitor_handles.push_back(next_handle());
}

std::vector<Monitor> vwin::monitors() { return desk().monitors; }

HMONITOR vwin::monitor(size_t index) {
  if (index >= desk().monitors.size()) misuse("monitor(%zu) of %zu", index, desk().monitors.size());
  return monitor_at(index);
}

static HWND make_window(const std::string &caption, RECT outer, LONG style, LONG exstyle, Frame frame,
                        bool foreign) {
  uintptr_t h = next_handle();
  Win w;
  w.caption = caption;
  w.rect = w.restored = outer;
  w.frame = frame;
  // Visibility and the other state bits in style are dropped: a new window starts visible, enabled
  // and in its normal state whatever style says. Only the topmost bit of exstyle is taken over,
  // into its flag.
  w.style = style & ~state_bits;
  w.exstyle = exstyle & ~WS_EX_TOPMOST;
  w.topmost = exstyle & WS_EX_TOPMOST;
  w.foreign = foreign;
  desk().windows[h] = w;
  // Inserted at the front first, and raise then moves it below the topmost windows if it is a
  // normal one. The entry in windows must exist by then, since raise reads its topmost flag. The
  // new window does not become the foreground.
  desk().z.insert(desk().z.begin(), h);
  raise(h);
  return reinterpret_cast<HWND>(h);
}

HWND vwin::create_window(const std::string &caption, RECT outer, LONG style, LONG exstyle, Frame frame) {
  return make_window(caption, outer, style, exstyle, frame, false);
}

HWND vwin::create_foreign_window(const std::string &caption, RECT outer) {
  return make_window(caption, outer, WS_OVERLAPPEDWINDOW, 0, Frame(), true);
}

static Win &existing(HWND hwnd) {
  // For the control functions only, where an unknown window is a mistake in the test. The Win32
  // functions use window_or_error, which reports it to the caller.
  Win *w = find_window(hwnd);
  if (!w) misuse("no window %s", handle(hwnd).c_str());
  return *w;
}

void vwin::destroy_window(HWND hwnd) {
  Win &w = existing(hwnd);
  // The region, the foreground, the focus and the z-order all refer to the window, so they are
  // cleaned up before its entry goes; w is no longer valid after the last erase.
  free_window_region(w);
  uintptr_t h = reinterpret_cast<uintptr_t>(hwnd);
  deactivate(h);
  desk().z.erase(std::find(desk().z.begin(), desk().z.end(), h));
  desk().windows.erase(h);
}

bool vwin::exists(HWND hwnd) { return find_window(hwnd) != nullptr; }

void vwin::set_caption(HWND hwnd, const std::string &caption) { existing(hwnd).caption = caption; }

void vwin::move_window(HWND hwnd, RECT outer) {
  Win &w = existing(hwnd);
  w.restored = outer;
  // A minimized or maximized window takes the new place only when it is restored; until then its
  // visible rectangle stays.
  if (!w.minimized && !w.maximized) w.rect = outer;
}

void vwin::show_window(HWND hwnd, bool visible) {
  Win &w = existing(hwnd);
  w.visible = visible;
  // A hidden window gives up foreground and focus. No other window takes them, so both may then be
  // 0.
  if (!visible) deactivate(reinterpret_cast<uintptr_t>(hwnd));
}

RECT vwin::client_rect(HWND hwnd) {
  const Win &w = existing(hwnd);
  RECT c{cut((long long)w.rect.left + w.frame.left), cut((long long)w.rect.top + w.frame.top),
         cut((long long)w.rect.right - w.frame.right), cut((long long)w.rect.bottom - w.frame.bottom)};
  // A window smaller than its frame gets an empty client area and not one with a negative size.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

vwin::Window vwin::window(HWND hwnd) {
  // The result is a snapshot by value. Later calls do not change it, so a test can compare the
  // state before and after.
  const Win &w = existing(hwnd);
  Window s;
  s.caption = w.caption;
  s.rect = w.rect;
  s.restored = w.restored;
  s.frame = w.frame;
  s.style = style_of(w);
  s.exstyle = exstyle_of(w);
  s.visible = w.visible;
  s.enabled = w.enabled;
  s.minimized = w.minimized;
  s.maximized = w.maximized;
  s.restore_maximized = w.restore_maximized;
  s.topmost = w.topmost;
  if (w.region) {
    s.has_region = true;
    s.region = desk().regions[reinterpret_cast<uintptr_t>(w.region)].r;
  }
  s.layered = w.exstyle & WS_EX_LAYERED;
  s.layered_set = w.layered_set;
  s.key = w.key;
  s.alpha = w.alpha;
  s.layered_flags = w.layered_flags;
  s.caption_inverted = w.inverted;
  s.flashes = w.flashes;
  s.redraws = w.redraws;
  s.last_redraw_flags = w.last_redraw_flags;
  return s;
}

std::vector<HWND> vwin::z_order() {
  std::vector<HWND> z;
  for (uintptr_t h : desk().z) z.push_back(reinterpret_cast<HWND>(h));
  return z;
}

HWND vwin::foreground() { return reinterpret_cast<HWND>(desk().foreground); }
HWND vwin::focus() { return reinterpret_cast<HWND>(desk().focus); }
void vwin::refuse_foreground(bool refuse) { desk().refuse_foreground = refuse; }

size_t vwin::caller_regions() {
  // Counts regions the caller created and has neither deleted nor handed to a window, so a test
  // can find a leaked one.
  size_t n = 0;
  for (const auto &r : desk().regions)
    if (r.second.owner == RegionOwner::Caller) ++n;
  return n;
}
size_t vwin::region_misuses() { return desk().region_misuses; }

bool vwin::cursor_confined() { return desk().clipped; }
// Without a confinement the cursor may go anywhere on the desktop. This is what GetClipCursor
// reports, so a tool that saves and restores the rectangle gets a usable one.
RECT vwin::cursor_clip() { return desk().clipped ? desk().clip : virtual_screen(); }

void vwin::set_token(bool can_open, bool holds) {
  desk().token_can_open = can_open;
  desk().token_holds = holds;
  // A token that no longer holds the privilege cannot leave it enabled; a later shutdown call is
  // then refused.
  if (!holds) desk().privilege_enabled = false;
}
bool vwin::shutdown_privilege_enabled() { return desk().privilege_enabled; }
size_t vwin::open_token_handles() { return desk().tokens.size(); }

std::vector<std::string> vwin::effects() { return desk().effects; }
EXECUTION_STATE vwin::execution_state() { return desk().execution; }
DWORD vwin::slept_ms() { return desk().slept; }
void vwin::set_power_status(const SYSTEM_POWER_STATUS &s) { desk().power = s; }
void vwin::set_restart_available(bool present) { desk().restart_available = present; }
bool vwin::restart_registered() { return desk().restart_registered; }
std::u16string vwin::restart_command_line() { return desk().restart_command; }

std::string vwin::Call::line() const {
  // Gives text such as "IsWindow(65568)", with arguments as the call formatted them; the result
  // and the last error are not part of it.
  std::string s = name + "(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
  return s + ")";
}
std::vector<Call> vwin::log() { return desk().log; }
std::vector<std::string> vwin::log_lines() {
  std::vector<std::string> v;
  for (const Call &c : desk().log) v.push_back(c.line());
  return v;
}
std::vector<std::string> vwin::log_lines(const std::string &name) {
  std::vector<std::string> v;
  for (const Call &c : desk().log)
    if (c.name == name) v.push_back(c.line());
  return v;
}
void vwin::clear_log() { desk().log.clear(); }
std::string vwin::str(const void *h) { return handle(h); }

void vwin::fail(const std::string &name, long long result, DWORD last_error, unsigned nth) {
  // nth counts from 1, the next call of that name. 0 is refused because a stored countdown of 0
  // means every call, which is what fail_always is for.
  if (nth == 0) misuse("fail(%s) with nth 0", name.c_str());
  desk().failures.push_back({name, result, last_error, nth});
}
void vwin::fail_always(const std::string &name, long long result, DWORD last_error) {
  desk().failures.push_back({name, result, last_error, 0});
}
void vwin::set_last_error(DWORD error) { desk().last_error = error; }

// ---- user32: windows ---------------------------------------------------------------------------

extern "C" {

BOOL WINAPI IsWindow(HWND hwnd) {
  Rec rec(__func__, {handle(hwnd)});
  VWIN_FAILABLE(BOOL);
  // Leaves the last error alone for an unknown handle: asking whether a window exists is no
  // failure.
  return find_window(hwnd) != nullptr;
}

HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  Rec rec(__func__, {ansi_quoted(class_name), ansi_quoted(window_name)});
  VWIN_FAILABLE(HWND);
  // A null title matches any caption, while an empty string is a title like others and matches
  // only windows with an empty caption.
  if (!window_name) return find_titled(class_name != nullptr, nullptr);
  const std::u16string title = from_ansi(window_name, std::strlen(window_name));
  return find_titled(class_name != nullptr, &title);
}

HWND WINAPI FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  Rec rec(__func__, {wide_quoted(class_name), wide_quoted(window_name)});
  VWIN_FAILABLE(HWND);
  std::u16string title;
  if (window_name)
    for (const WCHAR *p = window_name; *p; ++p) title += *p;
  return find_titled(class_name != nullptr, window_name ? &title : nullptr);
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  Rec rec(__func__, {handle(hwnd), dec(cmd)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  uintptr_t h = reinterpret_cast<uintptr_t>(hwnd);
  // The return value tells whether the window was visible before the call, not whether the call
  // worked; FALSE can therefore mean either a hidden window or a failure.
  BOOL was_visible = w->visible;
  switch (cmd) {
  case SW_HIDE:
    w->visible = false;
    deactivate(h);
    break;
  case SW_MAXIMIZE:
    w->visible = true;
    // Saves the normal place only when rect is the normal place. From a minimized window rect
    // would be the off-screen spot, and the later restore would go there.
    if (!w->minimized && !w->maximized) w->restored = w->rect;
    w->minimized = false;
    w->maximized = true;
    w->rect = maximized_rect(*w);
    activate(h);
    break;
  case SW_SHOWNOACTIVATE:
    w->visible = true;
    // Brings a window back to its normal place without activating it, and forgets a remembered
    // maximized state.
    if (w->minimized || w->maximized) w->rect = w->restored;
    w->minimized = w->maximized = w->restore_maximized = false;
    break;
  case SW_MINIMIZE:
    // Minimizing twice must change nothing: a second pass would store the off-screen spot as the
    // restored place.
    if (!w->minimized) {
      if (!w->maximized) w->restored = w->rect;
      // Order matters, since maximized is cleared two lines below.
      w->restore_maximized = w->maximized;
      w->minimized = true;
      w->maximized = false;
      w->rect = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
    }
    deactivate(h);
    break;
  case SW_RESTORE:
    w->visible = true;
    if (w->minimized) {
      w->minimized = false;
      w->maximized = w->restore_maximized;
      w->restore_maximized = false;
      // Undoes one step only: a window that was maximized before it was minimized comes back
      // maximized, and a second SW_RESTORE takes it to its normal place.
      w->rect = w->maximized ? maximized_rect(*w) : w->restored;
    } else if (w->maximized) {
      w->maximized = false;
      w->rect = w->restored;
    }
    activate(h);
    break;
  default:
    // The remaining commands only make the window visible; place, z-order and foreground stay as
    // they are.
    w->visible = true;
    break;
  }
  return was_visible;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Rec rec(__func__, {handle(hwnd), handle(after), dec(x), dec(y), dec(cx), dec(cy), hex(flags)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  uintptr_t h = reinterpret_cast<uintptr_t>(hwnd);
  // For a minimized window position and size are ignored, while z-order, visibility and activation
  // below still apply.
  if (!w->minimized) {
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      // Moves with the old size kept. The size step comes second and starts from the new left and
      // top, so a call with both gives {x, y, x + cx, y + cy}.
      r = RECT{x, y, cut((long long)x + r.right - r.left), cut((long long)y + r.bottom - r.top)};
    }
    if (!(flags & SWP_NOSIZE)) {
      // A negative size counts as 0, so right is never less than left.
      r.right = cut((long long)r.left + std::max(cx, 0));
      r.bottom = cut((long long)r.top + std::max(cy, 0));
    }
    w->rect = r;
    // A maximized window moves on screen only and still returns to its former normal place.
    if (!w->maximized) w->restored = r;
  }
  if (!(flags & SWP_NOZORDER)) {
    if (after == HWND_TOPMOST) {
      w->topmost = true;
      raise(h);
    } else if (after == HWND_NOTOPMOST) {
      w->topmost = false;
      raise(h);
    } else if (after == HWND_TOP) {
      raise(h);
    } else if (Win *a = find_window(after)) {
      auto &z = desk().z;
      z.erase(std::find(z.begin(), z.end(), h));
      // Placed directly below the window named in after, and takes over its topmost flag;
      // otherwise a normal window could end up inside the topmost band. An unknown handle in after
      // changes nothing.
      w->topmost = a->topmost;
      z.insert(std::find(z.begin(), z.end(), reinterpret_cast<uintptr_t>(after)) + 1, h);
    }
  }
  if (flags & SWP_SHOWWINDOW) w->visible = true;
  // Activation also raises the window, so without SWP_NOACTIVATE it ends at the top of its band,
  // whatever after said.
  if (!(flags & SWP_NOACTIVATE)) activate(h);
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT r) {
  Rec rec(__func__, {handle(hwnd), ptr(r)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  // The handle is checked first, so with a bad window and a null pointer the error is the one for
  // the window.
  if (!r) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *r = w->rect;
  return TRUE;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
  Rec rec(__func__, {handle(hwnd), dec(index)});
  VWIN_FAILABLE(LONG);
  Win *w = window_or_error(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) return style_of(*w);
  if (index == GWL_EXSTYLE) return exstyle_of(*w);
  set_error(1413); // ERROR_INVALID_INDEX
  return 0;
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
  Rec rec(__func__, {handle(hwnd), dec(index), hex(uint32_t(value))});
  VWIN_FAILABLE(LONG);
  Win *w = window_or_error(hwnd);
  if (!w) return 0;
  if (index == GWL_STYLE) {
    // Read before the change, since the call returns the old word. It includes the state bits, so
    // a tool can change single bits and write the word back.
    LONG old = style_of(*w);
    // Visibility and the disabled state follow the new word, but the minimized and maximized bits
    // in it are ignored; only ShowWindow changes those.
    w->style = value & ~state_bits;
    w->visible = value & WS_VISIBLE;
    w->enabled = !(value & WS_DISABLED);
    return old;
  }
  if (index == GWL_EXSTYLE) {
    LONG old = exstyle_of(*w);
    w->exstyle = value & ~WS_EX_TOPMOST; // the topmost band changes only through SetWindowPos
    // Taking the layered style away forgets the attributes, so after setting it again
    // GetLayeredWindowAttributes fails until new ones are given.
    if (!(value & WS_EX_LAYERED)) {
      w->layered_set = false;
      w->key = 0;
      w->alpha = 0;
      w->layered_flags = 0;
    }
    return old;
  }
  set_error(1413); // ERROR_INVALID_INDEX
  return 0;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT *update, HRGN region, UINT flags) {
  Rec rec(__func__, {handle(hwnd), rect(update), handle(region), hex(flags)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  ++w->redraws;
  w->last_redraw_flags = flags;
  return TRUE;
}

BOOL WINAPI FlashWindow(HWND hwnd, BOOL invert) {
  Rec rec(__func__, {handle(hwnd), dec(invert)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  // The look of the caption before this call: active for the foreground window, and the opposite
  // while it is inverted. It must be taken before inverted changes.
  bool active = (desk().foreground == reinterpret_cast<uintptr_t>(hwnd)) != w->inverted;
  if (invert) w->inverted = !w->inverted;
  ++w->flashes;
  return active;
}

HWND WINAPI SetFocus(HWND hwnd) {
  Rec rec(__func__, {handle(hwnd)});
  VWIN_FAILABLE(HWND);
  HWND previous = reinterpret_cast<HWND>(desk().focus);
  // Null takes the focus from whichever window has it and leaves the foreground alone.
  if (!hwnd) {
    desk().focus = 0;
    return previous;
  }
  Win *w = window_or_error(hwnd);
  if (!w) return nullptr;
  // Windows of another process and disabled ones cannot take the focus; the one that had it before
  // keeps it.
  if (w->foreign || !w->enabled) {
    set_error(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // With the foreground refused, only the window that already is in front gets past this test. No
  // error code is set here, so the caller sees null and the previous error.
  if (desk().refuse_foreground && desk().foreground != reinterpret_cast<uintptr_t>(hwnd)) return nullptr;
  activate(reinterpret_cast<uintptr_t>(hwnd));
  return previous;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  Rec rec(__func__, {handle(hwnd)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  if (desk().refuse_foreground) {
    // A refused request flashes the window instead of bringing it forward, and tests can read this
    // from the count.
    ++w->flashes;
    return FALSE;
  }
  activate(reinterpret_cast<uintptr_t>(hwnd));
  return TRUE;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  Rec rec(__func__, {handle(hwnd), dec(enable)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  // The result is the state before the call: nonzero means that the window was disabled.
  BOOL was_disabled = !w->enabled;
  w->enabled = enable != 0;
  if (!w->enabled && desk().focus == reinterpret_cast<uintptr_t>(hwnd)) desk().focus = 0;
  return was_disabled;
}

BOOL WINAPI IsZoomed(HWND hwnd) {
  Rec rec(__func__, {handle(hwnd)});
  VWIN_FAILABLE(BOOL);
  // This and the two queries after it answer FALSE for an unknown window and leave the last error
  // as it was.
  Win *w = find_window(hwnd);
  return w && w->maximized;
}

BOOL WINAPI IsIconic(HWND hwnd) {
  Rec rec(__func__, {handle(hwnd)});
  VWIN_FAILABLE(BOOL);
  Win *w = find_window(hwnd);
  return w && w->minimized;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Rec rec(__func__, {handle(hwnd)});
  VWIN_FAILABLE(BOOL);
  Win *w = find_window(hwnd);
  return w && w->visible;
}

int WINAPI SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  Rec rec(__func__, {handle(hwnd), handle(region), dec(redraw)});
  VWIN_FAILABLE(int);
  Win *w = window_or_error(hwnd);
  if (!w) return 0;
  Region *r = nullptr;
  if (region) {
    r = find_region(region);
    // Checked before the old region is freed. A region already given to a window belongs to the
    // system, so passing it again is counted as a misuse and the window keeps what it has.
    if (!r || r->owner != RegionOwner::Caller) {
      ++desk().region_misuses;
      set_error(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  free_window_region(*w);
  if (r) {
    // From here on the window frees the region, when it gets another one or is destroyed. A null
    // region only removes the old one.
    r->owner = RegionOwner::System;
    w->region = region;
  }
  if (redraw) ++w->redraws;
  return 1;
}

int WINAPI GetWindowRgn(HWND hwnd, HRGN region) {
  Rec rec(__func__, {handle(hwnd), handle(region)});
  VWIN_FAILABLE(int);
  Win *w = window_or_error(hwnd);
  if (!w) return ERROR;
  Region *dst = find_region(region);
  if (!dst || dst->owner != RegionOwner::Caller) {
    set_error(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  // A window without a region gives ERROR too, but without an error code, and the caller's region
  // stays unchanged.
  if (!w->region) return ERROR;
  // Copies the shape into the caller's region. The handle of the window's own region is never
  // given out, so ownership stays clear.
  dst->r = desk().regions[reinterpret_cast<uintptr_t>(w->region)].r;
  return dst->r.left == dst->r.right || dst->r.top == dst->r.bottom ? NULLREGION : SIMPLEREGION;
}

BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  Rec rec(__func__, {handle(hwnd), hex(key), dec(alpha), hex(flags)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  // The layered style has to be set first with SetWindowLongA; the reverse order fails here and
  // stores nothing.
  if (!(w->exstyle & WS_EX_LAYERED)) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->layered_set = true;
  w->key = key;
  w->alpha = alpha;
  w->layered_flags = flags;
  return TRUE;
}

BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF *key, BYTE *alpha, DWORD *flags) {
  Rec rec(__func__, {handle(hwnd), ptr(key), ptr(alpha), ptr(flags)});
  VWIN_FAILABLE(BOOL);
  Win *w = window_or_error(hwnd);
  if (!w) return FALSE;
  if (!(w->exstyle & WS_EX_LAYERED) || !w->layered_set) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (key) *key = w->key;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = w->layered_flags;
  return TRUE;
}

// ---- user32: cursor, monitors, metrics ---------------------------------------------------------

BOOL WINAPI ClipCursor(const RECT *r) {
  Rec rec(__func__, {rect(r)});
  VWIN_FAILABLE(BOOL);
  if (!r) {
    desk().clipped = false;
    return TRUE;
  }
  RECT v = virtual_screen();
  // Each edge is brought into the virtual screen by itself. On a single 1920 by 1080 monitor,
  // {-50, 10, 3000, 500} is kept as {0, 10, 1920, 500}.
  auto clampx = [&](LONG x) { return std::min(std::max(x, v.left), v.right); };
  auto clampy = [&](LONG y) { return std::min(std::max(y, v.top), v.bottom); };
  desk().clip = RECT{clampx(r->left), clampy(r->top), clampx(r->right), clampy(r->bottom)};
  desk().clipped = true;
  return TRUE;
}

BOOL WINAPI GetClipCursor(LPRECT r) {
  Rec rec(__func__, {ptr(r)});
  VWIN_FAILABLE(BOOL);
  if (!r) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *r = vwin::cursor_clip();
  return TRUE;
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  Rec rec(__func__, {handle(hwnd), hex(flags)});
  VWIN_FAILABLE(HMONITOR);
  Win *w = window_or_error(hwnd);
  if (!w) return nullptr;
  // The rectangle of a minimized window lies far off the screen, so its restored place decides
  // which monitor it belongs to.
  return monitor_for(w->minimized ? w->restored : w->rect, flags);
}

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags) {
  Rec rec(__func__, {"{" + dec(pt.x) + ", " + dec(pt.y) + "}", hex(flags)});
  VWIN_FAILABLE(HMONITOR);
  // The one-pixel rectangle at the point: it meets exactly the monitor that contains the point.
  return monitor_for(RECT{pt.x, pt.y, cut((long long)pt.x + 1), cut((long long)pt.y + 1)}, flags);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  Rec rec(__func__, {handle(monitor), info ? "{cbSize=" + dec(info->cbSize) + "}" : "NULL"});
  VWIN_FAILABLE(BOOL);
  long i = find_monitor(monitor);
  if (i < 0) {
    set_error(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  // MONITORINFO, or MONITORINFOEXA with its 32-character device name after it.
  const DWORD ex_size = sizeof(MONITORINFO) + 32;
  // The size field tells which of the two structures the caller has. A wrong one is refused before
  // anything is written, since the larger layout would not fit in the smaller buffer.
  if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != ex_size)) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Monitor &m = desk().monitors[size_t(i)];
  info->rcMonitor = m.full;
  info->rcWork = m.work;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == ex_size) {
    char name[32];
    // Names count from 1 in the order of the layout, so the first monitor is DISPLAY1.
    std::snprintf(name, sizeof name, "\\\\.\\DISPLAY%ld", i + 1);
    std::memcpy(reinterpret_cast<char *>(info) + sizeof(MONITORINFO), name, sizeof name);
  }
  return TRUE;
}

BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  Rec rec(__func__, {handle(dc), rect(clip), ptr(reinterpret_cast<const void *>(proc)), dec(data)});
  VWIN_FAILABLE(BOOL);
  if (dc || !proc) {
    set_error(ERROR_INVALID_PARAMETER); // the tools enumerate the whole desktop only
    return FALSE;
  }
  // The callback may change the log and the desktop; walk a copy of the layout.
  std::vector<Monitor> ms = desk().monitors;
  std::vector<uintptr_t> hs = desk().monitor_handles;
  for (size_t i = 0; i < ms.size(); ++i) {
    RECT r = ms[i].full;
    if (clip) {
      // With a clip rectangle, monitors outside it are skipped and the others are reported with
      // only the part inside it.
      if (area(r, *clip) == 0) continue;
      r = RECT{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
               std::min(r.bottom, clip->bottom)};
    }
    // The callback ends the walk by returning FALSE, which also becomes the result of the call. No
    // error code is set, so the caller has to tell this from a failure itself.
    if (!proc(reinterpret_cast<HMONITOR>(hs[i]), nullptr, &r, data)) return FALSE;
  }
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  Rec rec(__func__, {dec(index)});
  VWIN_FAILABLE(int);
  // The plain screen size is that of the primary monitor alone, while the virtual values span all
  // monitors and may start at negative coordinates.
  const Monitor &p = desk().monitors[primary_index()];
  RECT v = virtual_screen();
  switch (index) {
  case SM_CXSCREEN: return p.full.right - p.full.left;
  case SM_CYSCREEN: return p.full.bottom - p.full.top;
  case SM_XVIRTUALSCREEN: return v.left;
  case SM_YVIRTUALSCREEN: return v.top;
  case SM_CXVIRTUALSCREEN: return v.right - v.left;
  case SM_CYVIRTUALSCREEN: return v.bottom - v.top;
  case SM_CMONITORS: return int(desk().monitors.size());
  default: return 0;
  }
}

// ---- user32: logon, messages, input ------------------------------------------------------------

BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reason) {
  Rec rec(__func__, {hex(flags), hex(reason)});
  VWIN_FAILABLE(BOOL);
  // EWX_LOGOFF is 0 and sets none of these bits, so logging off works without the privilege.
  bool needs_privilege = flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF | EWX_RESTARTAPPS);
  if (needs_privilege && !desk().privilege_enabled) {
    set_error(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  // Nothing is shut down: the action is only noted as text in effects, where a test can read what
  // would have happened.
  desk().effects.push_back("ExitWindowsEx(" + hex(flags) + ", " + hex(reason) + ")");
  return TRUE;
}

BOOL WINAPI LockWorkStation(void) {
  Rec rec(__func__, {});
  VWIN_FAILABLE(BOOL);
  desk().effects.push_back("LockWorkStation()");
  return TRUE;
}

BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Rec rec(__func__, {handle(hwnd), hex(msg), hex(wparam), dec(lparam)});
  VWIN_FAILABLE(BOOL);
  // A broadcast names no single window, so it must not go through the handle check.
  if (hwnd != HWND_BROADCAST && !window_or_error(hwnd)) return FALSE;
  if (hwnd == HWND_BROADCAST && msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MONITORPOWER)
    desk().effects.push_back("MonitorPower(" + dec(lparam) + ")");
  return TRUE;
}

void WINAPI mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extra) {
  // dx and dy of a relative motion are signed values passed in DWORDs.
  Rec rec(__func__, {hex(flags), dec(int32_t(dx)), dec(int32_t(dy)), dec(data), dec((long long)extra)});
  // There is no result to return, so VWIN_FAILABLE does not fit; a failure made for this call only
  // suppresses its effect and sets the error code.
  long long ignored;
  if (failing(__func__, &ignored)) return;
  if (flags & MOUSEEVENTF_MOVE)
    desk().effects.push_back("MouseMove(" + dec(int32_t(dx)) + ", " + dec(int32_t(dy)) + ")");
}

// ---- gdi32: regions ----------------------------------------------------------------------------

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  Rec rec(__func__, {dec(left), dec(top), dec(right), dec(bottom)});
  VWIN_FAILABLE(HRGN);
  uintptr_t h = next_handle();
  Region r;
  // Corners may come in any order: (10, 20, 0, 5) is stored as {0, 5, 10, 20}.
  r.r = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  // Every region without area becomes all zeros. GetRgnBox relies on this when it recognises an
  // empty region by its left and right edges alone.
  if (r.r.left == r.r.right || r.r.top == r.r.bottom) r.r = RECT{0, 0, 0, 0};
  desk().regions[h] = r;
  return reinterpret_cast<HRGN>(h);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  Rec rec(__func__, {handle(object)});
  VWIN_FAILABLE(BOOL);
  Region *r = find_region(static_cast<HRGN>(object));
  // Covers unknown handles, regions already deleted and regions that belong to a window. All are
  // counted, so a test can find a double delete or a delete after SetWindowRgn.
  if (!r || r->owner != RegionOwner::Caller) {
    ++desk().region_misuses;
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  desk().regions.erase(reinterpret_cast<uintptr_t>(object));
  return TRUE;
}

int WINAPI GetRgnBox(HRGN region, LPRECT box) {
  Rec rec(__func__, {handle(region), ptr(box)});
  VWIN_FAILABLE(int);
  Region *r = find_region(region);
  if (!r || r->owner != RegionOwner::Caller || !box) {
    set_error(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  *box = r->r;
  return r->r.left == r->r.right ? NULLREGION : SIMPLEREGION;
}

// ---- kernel32 ----------------------------------------------------------------------------------

DWORD WINAPI GetLastError(void) {
  Rec rec(__func__, {});
  VWIN_FAILABLE(DWORD);
  // Reading does not clear the code, and most calls that succeed leave it alone, so it may stem
  // from a much earlier call.
  return desk().last_error;
}

// CP_ACP (code page 1252) and CP_UTF8, flags 0; a size of -1 counts the terminating zero in.
int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int bytes, LPWSTR out, int units) {
  const bool utf8_page = code_page == CP_UTF8, ansi_page = code_page == CP_ACP || code_page == 1252;
  // For "ab" and -1 this gives 3, so the terminating zero is converted and counted too. A null
  // text or a size below -1 gives 0, which is refused below like an explicit 0.
  const size_t n = !text || bytes < -1 ? 0 : bytes == -1 ? std::strlen(text) + 1 : size_t(bytes);
  // Converted before the checks because the log entry shows the decoded text; for an unknown code
  // page it is read as ANSI for that purpose only.
  const std::u16string u = utf8_page ? from_utf8(text ? text : "", n) : from_ansi(text ? text : "", n);
  Rec rec(__func__, {dec(code_page), hex(flags), text ? quoted(utf8(u)) : "NULL", dec(bytes), ptr(out), dec(units)});
  VWIN_FAILABLE(int);
  if ((!utf8_page && !ansi_page) || n == 0 || units < 0 || (units > 0 && !out)) {
    set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags != 0) {
    set_error(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With no room given, the call only tells how many units are needed. The usual use is two calls,
  // the first for the size and the second for the text.
  if (units == 0) return int(u.size());
  // Checked before the copy, so a buffer that is too small gets nothing written to it.
  if (u.size() > size_t(units)) {
    set_error(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(u.begin(), u.end(), out);
  return int(u.size());
}

HANDLE WINAPI GetCurrentProcess(void) {
  Rec rec(__func__, {});
  VWIN_FAILABLE(HANDLE);
  return current_process;
}

BOOL WINAPI CloseHandle(HANDLE h) {
  Rec rec(__func__, {handle(h)});
  VWIN_FAILABLE(BOOL);
  if (h == current_process) return TRUE;
  // erase returns how many entries it removed, so closing a token twice fails the second time.
  // Only token handles can be closed here.
  if (!desk().tokens.erase(reinterpret_cast<uintptr_t>(h))) {
    set_error(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void WINAPI Sleep(DWORD ms) {
  Rec rec(__func__, {dec(ms)});
  long long ignored;
  if (failing(__func__, &ignored)) return;
  // The call returns at once and only adds up the time, so tests of waiting tools do not wait.
  desk().slept += ms;
}

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags) {
  Rec rec(__func__, {hex(flags)});
  VWIN_FAILABLE(EXECUTION_STATE);
  const EXECUTION_STATE known = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;
  // Any unknown bit refuses the whole call and keeps the state. The result 0 then stands for
  // failure, which a stored state cannot be, as it always has ES_CONTINUOUS set.
  if (flags & ~known) {
    set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EXECUTION_STATE previous = desk().execution;
  // Without ES_CONTINUOUS a request is for the moment only and leaves the lasting state as it is.
  // ES_CONTINUOUS alone drops all lasting requests.
  if (flags & ES_CONTINUOUS) desk().execution = flags;
  return previous;
}

BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
  Rec rec(__func__, {ptr(status)});
  VWIN_FAILABLE(BOOL);
  if (!status) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *status = desk().power;
  return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  Rec rec(__func__, {ansi_quoted(name)});
  VWIN_FAILABLE(HMODULE);
  if (!name) return reinterpret_cast<HMODULE>(process_module_handle);
  // Two fixed handles stand for the modules known here, and GetProcAddress compares against the
  // same two values.
  if (ieq(name, "kernel32.dll") || ieq(name, "kernel32")) return reinterpret_cast<HMODULE>(kernel32_handle);
  set_error(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  Rec rec(__func__, {handle(module), ansi_quoted(name)});
  VWIN_FAILABLE(FARPROC);
  if (reinterpret_cast<uintptr_t>(module) != kernel32_handle &&
      reinterpret_cast<uintptr_t>(module) != process_module_handle) {
    set_error(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Only this one function can be looked up, and only in kernel32. When a test has made it
  // unavailable, the caller gets null, as on a system that lacks it.
  if (reinterpret_cast<uintptr_t>(module) == kernel32_handle && name &&
      std::strcmp(name, "RegisterApplicationRestart") == 0 && desk().restart_available)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&standin_RegisterApplicationRestart));
  set_error(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// ---- advapi32 ----------------------------------------------------------------------------------

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  Rec rec(__func__, {handle(process), hex(access), ptr(token)});
  VWIN_FAILABLE(BOOL);
  if (process != current_process) {
    set_error(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!token) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!desk().token_can_open) {
    set_error(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  uintptr_t h = next_handle();
  // The access asked for is kept with the token, because AdjustTokenPrivileges checks it later.
  // The entry stays until CloseHandle, so tests can count tokens left open.
  desk().tokens[h] = access;
  *token = reinterpret_cast<HANDLE>(h);
  return TRUE;
}

const DWORD shutdown_luid = 19;

BOOL WINAPI LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid) {
  Rec rec(__func__, {ansi_quoted(system), ansi_quoted(name), ptr(luid)});
  VWIN_FAILABLE(BOOL);
  if (!name || !luid) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ieq(name, "SeShutdownPrivilege")) {
    set_error(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  // The number is needed only to be recognised again: a tool passes it on to
  // AdjustTokenPrivileges, which compares it with the same constant.
  luid->LowPart = shutdown_luid;
  luid->HighPart = 0;
  return TRUE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disable_all, PTOKEN_PRIVILEGES new_state, DWORD length,
                                  PTOKEN_PRIVILEGES previous, PDWORD return_length) {
  // The list is turned into text before anything is checked, since the log entry is made first and
  // must show what the caller passed even if the call then fails.
  std::string state = "NULL";
  if (new_state) {
    state = "{" + dec(new_state->PrivilegeCount);
    for (DWORD i = 0; i < new_state->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES &p = new_state->Privileges[i];
      state += ", {" + dec(p.Luid.LowPart) + ", " + dec(p.Luid.HighPart) + ", " + hex(p.Attributes) + "}";
    }
    state += "}";
  }
  Rec rec(__func__, {handle(token), dec(disable_all), state, dec(length), ptr(previous), ptr(return_length)});
  VWIN_FAILABLE(BOOL);
  auto t = desk().tokens.find(reinterpret_cast<uintptr_t>(token));
  if (t == desk().tokens.end()) {
    set_error(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The token must have been opened for adjusting, and for querying as well when the caller wants
  // the previous state.
  if (!(t->second & TOKEN_ADJUST_PRIVILEGES) || (previous && !(t->second & TOKEN_QUERY))) {
    set_error(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (disable_all) {
    desk().privilege_enabled = false;
    set_error(ERROR_SUCCESS);
    return TRUE;
  }
  if (!new_state) {
    set_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool all_assigned = true;
  for (DWORD i = 0; i < new_state->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES &p = new_state->Privileges[i];
    // A privilege that is unknown or that the token does not hold is passed over, not refused: the
    // other entries still take effect and the call goes on.
    if (p.Luid.LowPart != shutdown_luid || p.Luid.HighPart != 0 || !desk().token_holds) {
      all_assigned = false;
      continue;
    }
    // Without the enabled attribute the same entry switches the privilege off.
    desk().privilege_enabled = p.Attributes & SE_PRIVILEGE_ENABLED;
  }
  // The call returns TRUE even when not everything was assigned, so only the last error tells a
  // caller whether the privilege is there. It is therefore also set to ERROR_SUCCESS, which
  // removes an older code.
  set_error(all_assigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

// ---- powrprof ----------------------------------------------------------------------------------

BOOLEAN WINAPI SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wake_events_disabled) {
  Rec rec(__func__, {dec(hibernate), dec(force), dec(wake_events_disabled)});
  VWIN_FAILABLE(BOOLEAN);
  // Suspending needs the enabled privilege, so a tool has to go through OpenProcessToken,
  // LookupPrivilegeValueA and AdjustTokenPrivileges first.
  if (!desk().privilege_enabled) {
    set_error(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  desk().effects.push_back("SetSuspendState(" + dec(hibernate) + ", " + dec(force) + ", " +
                           dec(wake_events_disabled) + ")");
  return TRUE;
}

} // extern "C"

namespace {

// Reached only through GetProcAddress, as on Windows; recorded under its own name.
HRESULT WINAPI standin_RegisterApplicationRestart(PCWSTR command_line, DWORD flags) {
  // Here __func__ would give the name with the prefix, so the plain name is used for both the log
  // and the failures, and VWIN_FAILABLE cannot be used.
  const char *name = "RegisterApplicationRestart";
  std::u16string text;
  if (command_line)
    for (const WCHAR *p = command_line; *p; ++p) text += *p;
  Rec rec(name, {command_line ? quoted(utf8(text)) : "NULL", hex(flags)});
  long long injected;
  if (failing(name, &injected)) return HRESULT(injected);
  // The length is counted in UTF-16 units without the terminating zero, and only the lowest four
  // flag bits are accepted. A refused call keeps an earlier registration.
  if (text.size() > RESTART_MAX_CMD_LINE || (flags & ~DWORD(0xF))) return E_INVALIDARG;
  // An empty command line (or none) registers the restart without arguments.
  desk().restart_registered = true;
  desk().restart_command = text;
  return S_OK;
}

// The desktop a process starts with.
struct Start {
  // Runs while the program's static objects are set up, so there is a monitor and a power status
  // even if no test has called reset yet.
  Start() { vwin::reset(); }
} start;

} // namespace

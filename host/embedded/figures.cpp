// MATLAB's figures as windows, and the built-in functions "drawnow" and "double" that
// mexCallMATLAB reaches (figures.h tells what a deliverable sees).
#include "internal.h"

#include "varnok_windows.h"
#if defined(VARNOK_WINAPI_STANDIN)
#include "standin.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

using namespace vhost::detail;

namespace {

// ---- the window behind a figure, on each platform ----------------------------------------------

// Widths of the frame around the inner area.
struct Insets {
  // Distances from the outer edges inward, positive when the frame lies outside the inner area.
  LONG left, top, right, bottom;
};

#if defined(_WIN32)

const char *const figure_class = "VarnokFigure";

// Drains the thread's message queue without waiting. The host has no message loop running, so the
// window operations below call this to have their queued messages handled before they return.
void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

HWND create_window(const std::string &caption, bool visible) {
  static bool registered = false;
  // A window class can be registered once per process under a given name, so later windows reuse
  // it.
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // Win32 accepts a system colour index plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = figure_class;
    RegisterClassA(&wc);
    registered = true;
  }
  // The size is provisional: vhost::figure sets the inner area right after.
  HWND w = CreateWindowExA(0, figure_class, caption.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!w) misuse("CreateWindowExA for a figure failed: %lu", GetLastError());
  // SW_SHOWNA shows the window without activating it, so focus stays where it was.
  if (visible) ShowWindow(w, SW_SHOWNA);
  pump();
  return w;
}

void destroy_window(HWND w) {
  DestroyWindow(w);
  pump();
}

bool window_exists(HWND w) { return IsWindow(w); }

// The caption as UTF-16, so that a Name beyond ASCII shows as it is.
void set_caption(HWND w, const std::string &caption) {
  // Length -1 makes the count include the terminating null, so the buffer has room for it. If the
  // conversion fails, n is 0 and the one-unit buffer gives an empty caption.
  int n = MultiByteToWideChar(CP_UTF8, 0, caption.c_str(), -1, nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, caption.c_str(), -1, &wide[0], n);
  SetWindowTextW(w, wide.c_str());
  pump();
}

void show(HWND w, bool visible) {
  ShowWindow(w, visible ? SW_SHOWNA : SW_HIDE);
  pump();
}

// The outer rectangle, or the restored one of a minimized window.
RECT outer_rect(HWND w) {
  RECT r{};
  // GetWindowRect on a minimized window would give the place of its icon, not the place it returns
  // to.
  if (IsIconic(w)) {
    WINDOWPLACEMENT p{};
    // Windows requires length to be filled in before the call.
    p.length = sizeof p;
    GetWindowPlacement(w, &p);
    return p.rcNormalPosition;
  }
  GetWindowRect(w, &r);
  return r;
}

Insets insets(HWND w) {
  if (!IsIconic(w)) {
    RECT outer{}, inner{};
    GetWindowRect(w, &outer);
    GetClientRect(w, &inner);
    // The client rectangle is relative to its own corner, so both corners are turned into screen
    // coordinates before they are compared with the outer one.
    POINT tl{inner.left, inner.top}, br{inner.right, inner.bottom};
    ClientToScreen(w, &tl);
    ClientToScreen(w, &br);
    return Insets{tl.x - outer.left, tl.y - outer.top, outer.right - br.x, outer.bottom - br.y};
  }
  // A minimized window has no usable client area, so the frame is worked out from the styles.
  // Growing an empty rectangle to, say, {-8, -31, 8, 8} gives insets 8, 31, 8 and 8.
  RECT r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, DWORD(GetWindowLongA(w, GWL_STYLE)), FALSE, DWORD(GetWindowLongA(w, GWL_EXSTYLE)));
  return Insets{-r.left, -r.top, r.right, r.bottom};
}

// A minimized window keeps its place for the restore, as outer_rect reads it.
void move(HWND w, RECT r) {
  if (IsIconic(w)) {
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    // The placement is read first so that just the restored rectangle changes and the window stays
    // minimized.
    GetWindowPlacement(w, &p);
    p.rcNormalPosition = r;
    SetWindowPlacement(w, &p);
  } else {
    // Takes a width and height rather than right and bottom. The flags keep the stacking order and
    // the focus.
    SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  pump();
}

LONG primary_height() { return GetSystemMetrics(SM_CYSCREEN); }

#else

// The stand-in's control side, so that the host's own work on its windows stays out of the
// call log that tests assert on.
HWND create_window(const std::string &caption, bool visible) {
  HWND w = vwin::create_window(caption, RECT{0, 0, 600, 500});
  if (!visible) vwin::show_window(w, false);
  return w;
}

void destroy_window(HWND w) { vwin::destroy_window(w); }
// vwin::reset() takes the windows of figures with it.
bool window_exists(HWND w) { return vwin::exists(w); }
void set_caption(HWND w, const std::string &caption) { vwin::set_caption(w, caption); }
void show(HWND w, bool visible) { vwin::show_window(w, visible); }

RECT outer_rect(HWND w) {
  vwin::Window s = vwin::window(w);
  // Gives the restored rectangle for a minimized window, matching the Windows branch.
  return s.minimized ? s.restored : s.rect;
}

Insets insets(HWND w) {
  vwin::Frame f = vwin::window(w).frame;
  return Insets{f.left, f.top, f.right, f.bottom};
}

void move(HWND w, RECT r) { vwin::move_window(w, r); }

// Gives 0 when no monitor is marked primary.
LONG primary_height() {
  for (const vwin::Monitor &m : vwin::monitors())
    if (m.primary) return m.full.bottom - m.full.top;
  return 0;
}

#endif

// ---- figures -----------------------------------------------------------------------------------

struct Figure {
  // The window can vanish without the figure being told, which is why lookups go through figures()
  // and not all_figures().
  HWND window = nullptr;
  // Kept in UTF-16 as mexSet received it and converted to UTF-8 when a caption is built.
  std::u16string name;
  bool number_title = true;
  // What was last asked for; mexGet reports this without querying the window.
  bool visible = true;
  std::map<std::string, mxArray *> returned; // the last value mexGet gave of each property
};

// Never destroyed, like the windows behind them: figures a test leaves open stay reachable.
std::map<double, Figure> &all_figures() {
  static auto *f = new std::map<double, Figure>;
  return *f;
}

// Destroys the arrays behind pointers that mexGet handed out, so those pointers end here.
void forget_returned(Figure &f) {
  for (auto &r : f.returned) destroy(r.second);
  f.returned.clear();
}

// The figures whose windows still exist; a figure whose window was destroyed is deleted.
std::map<double, Figure> &figures() {
  auto &fs = all_figures();
  for (auto it = fs.begin(); it != fs.end();) {
    if (window_exists(it->second.window)) {
      ++it;
    } else {
      // The map holds raw pointers, so erasing the entry alone would leak the arrays.
      forget_returned(it->second);
      it = fs.erase(it);
    }
  }
  return fs;
}

// The figure of a handle, or null. Only a finite handle can name one: NaN would compare equal to
// every key of the map and so stand for whichever figure the search meets first.
Figure *find_figure(double handle) {
  if (!std::isfinite(handle)) return nullptr;
  auto it = figures().find(handle);
  return it == figures().end() ? nullptr : &it->second;
}

unsigned long drawnow_runs = 0;

std::string utf8(const std::u16string &u) { return utf8_of(u.data(), u.size()); }

// Number 2 named "Plot" gives "Figure 2: Plot", or "Plot" with number_title off. An unnamed figure
// gives "Figure 2", or an empty caption with it off.
std::string caption_of(double number, const Figure &f) {
  if (!f.number_title) return utf8(f.name);
  std::string n = "Figure " + std::to_string(static_cast<long long>(number));
  return f.name.empty() ? n : n + ": " + utf8(f.name);
}

// MATLAB's pixel coordinates: [X Y W H], X and Y 1-based from the primary monitor's lower-left.
// In double, since a window moved by a tool may lie anywhere an int reaches.
void to_position(const RECT &r, double out[4]) {
  LONG h = primary_height();
  out[0] = double(r.left) + 1;
  out[1] = double(h) - double(r.bottom) + 1;
  out[2] = double(r.right) - double(r.left);
  out[3] = double(r.bottom) - double(r.top);
}

// Clamps to the 32-bit range; callers do the arithmetic in long long so that it can't overflow
// first.
LONG cut(long long v) { return LONG(std::min<long long>(std::max<long long>(v, INT32_MIN), INT32_MAX)); }

// The inverse of to_position after rounding to whole pixels: [200 200 560 420] at height 1080
// gives left 199, bottom 881, right 759 and top 461. It needs values within position_value's
// limits, so that the rounding and the sums fit a LONG.
RECT from_position(const double p[4]) {
  LONG h = primary_height();
  LONG x = LONG(std::lround(p[0])), y = LONG(std::lround(p[1]));
  LONG w = LONG(std::lround(p[2])), ht = LONG(std::lround(p[3]));
  RECT r;
  r.left = x - 1;
  r.bottom = h - y + 1;
  r.right = r.left + w;
  r.top = r.bottom - ht;
  return r;
}

// The inner area is derived from outer_rect, so for a minimized window it describes the restored
// place.
RECT inner_of(HWND w) {
  RECT r = outer_rect(w);
  Insets i = insets(w);
  return RECT{cut((long long)r.left + i.left), cut((long long)r.top + i.top), cut((long long)r.right - i.right),
              cut((long long)r.bottom - i.bottom)};
}

// Grows the wanted inner area by the frame, because move takes an outer rectangle.
void set_inner(HWND w, const RECT &inner) {
  Insets i = insets(w);
  move(w, RECT{inner.left - i.left, inner.top - i.top, inner.right + i.right, inner.bottom + i.bottom});
}

// Compares without regard to ASCII case and independent of locale. The last test requires both
// strings to end together, so "on" doesn't match "one".
bool same_name(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The property's canonical name, or null for one a figure does not have.
const char *property_name(const char *p) {
  static const char *const names[] = {"Name", "NumberTitle", "Visible", "Position", "OuterPosition"};
  for (const char *n : names)
    if (same_name(p, n)) return n;
  return nullptr;
}

// A host-owned array for mexGet: made outside the call's accounting, freed by the host.
mxArray *host_array(mxClassID cls, mwSize m, mwSize n) {
  mxArray *a = new_array(cls, {m, n});
  a->pr = host_block(size_t(m) * size_t(n) * (cls == mxCHAR_CLASS ? sizeof(mxChar) : sizeof(double)));
  // Marked Contained and not adopted by a frame, so the end of a call leaves it to the figure that
  // stores it.
  a->owner = Owner::Contained;
  return a;
}

mxArray *host_string(const std::u16string &s) {
  // An empty string becomes 0-by-0, a nonempty one a single row.
  mxArray *a = host_array(mxCHAR_CLASS, s.empty() ? 0 : 1, s.size());
  if (!s.empty()) std::memcpy(a->pr.get(), s.data(), s.size() * sizeof(mxChar));
  return a;
}

mxArray *host_on_off(bool on) { return host_string(on ? u"on" : u"off"); }

mxArray *host_position(const RECT &r) {
  mxArray *a = host_array(mxDOUBLE_CLASS, 1, 4);
  to_position(r, static_cast<double *>(a->pr.get()));
  return a;
}

// The char units of a char array that is empty or one row.
bool char_row(const mxArray *v, std::u16string *out) {
  if (!mxIsChar(v) || mxGetNumberOfDimensions(v) != 2) return false;
  size_t n = mxGetNumberOfElements(v);
  // Tested before the row count, so 0-by-0 and 3-by-0 arrays both count as empty text.
  if (n == 0) {
    out->clear();
    return true;
  }
  if (mxGetM(v) != 1) return false;
  const mxChar *c = mxGetChars(v);
  out->assign(c, c + n);
  return true;
}

// Accepts "on" or "off" in either case, or a real, full scalar equal to 0 or 1. When it returns
// false, out is left alone.
bool on_off(const mxArray *v, bool *out) {
  std::u16string s;
  if (char_row(v, &s)) {
    std::string a;
    // Other units become '?' instead of being cut to a byte, which would turn U+016F into 'o' and
    // let it match.
    for (char16_t c : s) a += c < 128 ? char(c) : '?';
    if (same_name(a.c_str(), "on")) *out = true;
    else if (same_name(a.c_str(), "off")) *out = false;
    else return false;
    return true;
  }
  if ((mxIsLogical(v) || mxIsNumeric(v)) && !mxIsComplex(v) && !mxIsSparse(v) && mxGetNumberOfElements(v) == 1) {
    double d = mxGetScalar(v);
    // NaN differs from both numbers and is refused here too.
    if (d != 0 && d != 1) return false;
    *out = d == 1;
    return true;
  }
  return false;
}

// Accepts four real doubles in whatever shape they come. The finite check and the 1e6 limit keep
// from_position within range; zero width or height is allowed. On failure out may be partly
// filled.
bool position_value(const mxArray *v, double out[4]) {
  if (!mxIsDouble(v) || mxIsComplex(v) || mxIsSparse(v) || mxGetNumberOfElements(v) != 4) return false;
  const double *p = mxGetPr(v);
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(p[k]) || std::fabs(p[k]) > 1e6) return false;
    out[k] = p[k];
  }
  return out[2] >= 0 && out[3] >= 0;
}

// ---- "double" ----------------------------------------------------------------------------------

template <class T> void widen(const void *src, double *dst, size_t n) {
  const T *s = static_cast<const T *>(src);
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<double>(s[i]);
}

void widen_any(mxClassID cls, const void *src, double *dst, size_t n) {
  // Returns before src is touched, since an empty array may have no data.
  if (n == 0) return;
  switch (cls) {
  case mxDOUBLE_CLASS: widen<double>(src, dst, n); break;
  case mxSINGLE_CLASS: widen<float>(src, dst, n); break;
  case mxINT8_CLASS: widen<int8_t>(src, dst, n); break;
  case mxUINT8_CLASS: widen<uint8_t>(src, dst, n); break;
  case mxINT16_CLASS: widen<int16_t>(src, dst, n); break;
  case mxUINT16_CLASS: widen<uint16_t>(src, dst, n); break;
  case mxINT32_CLASS: widen<int32_t>(src, dst, n); break;
  case mxUINT32_CLASS: widen<uint32_t>(src, dst, n); break;
  case mxINT64_CLASS: widen<int64_t>(src, dst, n); break;
  case mxUINT64_CLASS: widen<uint64_t>(src, dst, n); break;
  // Logical elements are stored as one byte each.
  case mxLOGICAL_CLASS: widen<uint8_t>(src, dst, n); break;
  case mxCHAR_CLASS: widen<mxChar>(src, dst, n); break;
  default: break;
  }
}

// Makes a double copy with the same shape, sparsity and complexity. The checks run before y is
// created, so a refused input leaves nothing behind.
void builtin_double(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 1) mexErrMsgIdAndTxt("MATLAB:minrhs", "Not enough input arguments.");
  if (nrhs > 1) mexErrMsgIdAndTxt("MATLAB:maxrhs", "Too many input arguments.");
  if (nlhs > 1) mexErrMsgIdAndTxt("MATLAB:TooManyOutputs", "Too many output arguments.");
  const mxArray *x = prhs[0];
  mxClassID cls = mxGetClassID(x);
  // The range test relies on the numeric classes being consecutive, from double through the
  // integers to uint64. Cells, structs and other classes fall outside it.
  bool convertible = cls == mxLOGICAL_CLASS || cls == mxCHAR_CLASS || (cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS);
  if (!convertible)
    mexErrMsgIdAndTxt("MATLAB:invalidConversion", "Conversion to double from %s is not possible.",
                      mxGetClassName(x));
  mxComplexity c = mxIsComplex(x) ? mxCOMPLEX : mxREAL;
  mxArray *y;
  size_t n;
  if (mxIsSparse(x)) {
    size_t cols = mxGetN(x);
    // The last column offset is the number of stored elements, which can be below nzmax. With
    // offsets {0, 1, 3} for two columns, three values are converted.
    n = mxGetJc(x)[cols];
    y = mxCreateSparse(mxGetM(x), cols, mxGetNzmax(x), c);
    std::memcpy(mxGetJc(y), mxGetJc(x), (cols + 1) * sizeof(mwIndex));
    if (n) std::memcpy(mxGetIr(y), mxGetIr(x), n * sizeof(mwIndex));
  } else {
    n = mxGetNumberOfElements(x);
    y = mxCreateNumericArray(mxGetNumberOfDimensions(x), mxGetDimensions(x), mxDOUBLE_CLASS, c);
  }
  widen_any(cls, mxGetData(x), mxGetPr(y), n);
  if (c == mxCOMPLEX) widen_any(cls, mxGetImagData(x), mxGetPi(y), n);
  // Set even when nlhs is 0, as dispatch provides one slot at least.
  plhs[0] = y;
}

void builtin_drawnow(int nlhs, mxArray *[], int nrhs, const mxArray *prhs[]) {
  if (nlhs > 0) mexErrMsgIdAndTxt("MATLAB:TooManyOutputs", "Too many output arguments.");
  // Options must be char arrays, but their text isn't examined.
  for (int k = 0; k < nrhs; ++k)
    if (!mxIsChar(prhs[k])) mexErrMsgIdAndTxt("MATLAB:drawnow:InvalidArgument", "Invalid input argument.");
  vhost::drawnow();
}

} // namespace

namespace vhost::detail {

const vhost::Callback *builtin(const std::string &name) {
  // Static, because the caller keeps a pointer to the returned callback while it runs.
  static const vhost::Callback drawnow_fn = builtin_drawnow, double_fn = builtin_double;
  if (name == "drawnow") return &drawnow_fn;
  if (name == "double") return &double_fn;
  return nullptr;
}

// The return value says whether the handle is a figure, not whether the property exists; on false,
// mexGet tries the property map instead.
bool figure_get(double handle, const char *property, const mxArray **value) {
  Figure *found = find_figure(handle);
  if (!found) return false;
  Figure &f = *found;
  const char *p = property ? property_name(property) : nullptr;
  *value = nullptr;
  if (!p) return true;
  mxArray *v;
  if (p == std::string("Name")) v = host_string(f.name);
  else if (p == std::string("NumberTitle")) v = host_on_off(f.number_title);
  else if (p == std::string("Visible")) v = host_on_off(f.visible);
  else if (p == std::string("Position")) v = host_position(inner_of(f.window));
  else v = host_position(outer_rect(f.window));
  mxArray *&slot = f.returned[p];
  // The previous value of this property is destroyed, so a pointer from mexGet lasts until the
  // same property is read again or the figure goes.
  if (slot) destroy(slot);
  slot = v;
  *value = v;
  return true;
}

// True means the handle is a figure and status holds the answer: 1 until the value has been
// accepted and applied. On false, status is untouched and mexSet goes on to the property map.
bool figure_set(double handle, const char *property, const mxArray *value, int *status) {
  Figure *found = find_figure(handle);
  if (!found) return false;
  Figure &f = *found;
  const char *p = property ? property_name(property) : nullptr;
  *status = 1;
  if (!p || !value) return true;
  std::u16string s;
  bool flag;
  double pos[4];
  if (p == std::string("Name")) {
    if (!char_row(value, &s)) return true;
    // The window caption doesn't change yet; drawnow writes it. The same holds for NumberTitle.
    f.name = s;
  } else if (p == std::string("NumberTitle")) {
    if (!on_off(value, &flag)) return true;
    f.number_title = flag;
  } else if (p == std::string("Visible")) {
    if (!on_off(value, &flag)) return true;
    f.visible = flag;
    show(f.window, flag);
  } else {
    if (!position_value(value, pos)) return true;
    RECT r = from_position(pos);
    // Position describes the inner area and needs the frame added; OuterPosition is used as it is.
    if (p == std::string("Position")) set_inner(f.window, r);
    else move(f.window, r);
  }
  *status = 0;
  return true;
}

} // namespace vhost::detail

// Takes the lowest free number: with 1 and 3 open, the new figure is 2. A figure whose window has
// gone is dropped by the search, so its number is free again.
double vhost::figure(bool visible) {
  double n = 1;
  while (figures().count(n)) ++n;
  Figure &f = figures()[n];
  f.visible = visible;
  // The new entry has no window until this assignment, so figures() must not run in between or it
  // could drop the entry.
  f.window = create_window(caption_of(n, f), visible);
  double pos[4] = {200, 200, 560, 420};
  // Makes the inner area 560 by 420, whatever the frame's size.
  set_inner(f.window, from_position(pos));
  return n;
}

bool vhost::is_figure(double handle) { return find_figure(handle) != nullptr; }

void *vhost::figure_window(double handle) {
  Figure *f = find_figure(handle);
  return f ? f->window : nullptr;
}

void vhost::delete_figure(double handle) {
  Figure *f = find_figure(handle);
  if (!f) return;
  // The arrays and the window are released while f is still valid; erasing the entry ends it.
  forget_returned(*f);
  destroy_window(f->window);
  all_figures().erase(handle);
}

// Looks up the first figure afresh each round, because deletion invalidates its iterator.
void vhost::delete_all_figures() {
  while (!figures().empty()) delete_figure(figures().begin()->first);
}

void vhost::drawnow() {
  // Counts calls from mexCallMATLAB and from the host alike, even with no figure open.
  ++drawnow_runs;
  // Name and NumberTitle changes reach the window here.
  for (auto &f : figures()) set_caption(f.second.window, caption_of(f.first, f.second));
}

unsigned long vhost::drawnow_count() { return drawnow_runs; }

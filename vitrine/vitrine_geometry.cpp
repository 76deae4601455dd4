// Vitrine's geometry: conversions between MATLAB position vectors and Windows rectangles, the
// frame offsets of a figure, monitor selection and the commands Position, OuterPosition,
// ToMonitor, XMax, YMax and Monitor.
#include "vitrine.h"

#include <math.h>
#include <string.h>

// ---- integer arithmetic ------------------------------------------------------------------------

int32_t vitrine_trunc32(double v) {
  // NaN is unequal to itself and fails both range tests below, so it must be caught here before it
  // reaches the cast.
  if (v != v) {
    return 0;
  }
  // Both limits are exact as doubles, so only values whose truncation fits reach the cast: -2.7
  // gives -2, and 2147483647.5 gives INT32_MAX.
  if (v >= 2147483647.0) {
    return INT32_MAX;
  }
  if (v <= -2147483648.0) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(v);
}

int32_t vitrine_clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void vitrine_rect_to_position(const VitrineRect &r, const VitrineRect &ref, double pos[4]) {
  // Widened before subtracting, since two 32-bit edges can differ by more than 32 bits hold. With
  // r = {100, 50, 500, 350} and ref = {0, 0, 1920, 1080} the result is [101, 731, 400, 300].
  pos[0] = static_cast<double>(int64_t(r.left) - ref.left + 1);
  pos[1] = static_cast<double>(int64_t(ref.bottom) - r.bottom + 1);
  pos[2] = static_cast<double>(int64_t(r.right) - r.left);
  pos[3] = static_cast<double>(int64_t(r.bottom) - r.top);
}

VitrinePlace vitrine_position_to_place(const double pos[4], const VitrineRect &ref) {
  const int64_t x = vitrine_trunc32(pos[0]);
  const int64_t y = vitrine_trunc32(pos[1]);
  const int64_t w = vitrine_trunc32(pos[2]);
  const int64_t h = vitrine_trunc32(pos[3]);
  VitrinePlace p;
  // Undoes vitrine_rect_to_position: [101, 731, 400, 300] on a reference with left 0 and bottom
  // 1080 gives left 100 and top 1080 - 731 - 300 + 1 = 50.
  p.left = ref.left + x - 1;
  p.top = ref.bottom - y - h + 1;
  p.width = w;
  p.height = h;
  return p;
}

VitrinePlace vitrine_inner_to_outer(const VitrinePlace &inner, const VitrineFrame &f) {
  VitrinePlace p;
  p.left = inner.left + f.dx;
  p.width = inner.width + f.dw;
  // dy counts upwards while top counts downwards, so the top edge rises by dy + dh. With dy = -8
  // and dh = 39, top moves up 31 and height grows by 39, which leaves the bottom edge 8 lower.
  p.top = inner.top - (int64_t(f.dy) + f.dh);
  p.height = inner.height + f.dh;
  return p;
}

// ---- host and Windows --------------------------------------------------------------------------

void vitrine_doubles(const mxArray *a, double *v, size_t n) {
  // The caller must have checked class and element count, because n values are read without a
  // test. For a sparse array pr holds just the stored entries.
  const double *pr = mxGetPr(a);
  if (!mxIsSparse(a)) {
    for (size_t i = 0; i < n; ++i) {
      v[i] = pr[i];
    }
    return;
  }
  // A sparse array stores only its nonzeros, so the full values are rebuilt from the indices.
  for (size_t i = 0; i < n; ++i) {
    v[i] = 0.0;
  }
  const mwIndex *ir = mxGetIr(a);
  const mwIndex *jc = mxGetJc(a);
  const size_t m = mxGetM(a);
  const size_t cols = mxGetN(a);
  for (size_t j = 0; j < cols; ++j) {
    // Entries jc[j] to jc[j + 1] - 1 belong to column j, and the full array is column-major. A
    // sparse 1 x 4 [0 5 0 7] has m = 1, so 5 lands in v[1] and 7 in v[3].
    for (mwIndex k = jc[j]; k < jc[j + 1]; ++k) {
      v[ir[k] + j * m] = pr[k];
    }
  }
}

// A figure property that must hold a position vector.
static void vitrine_figure_position(double figure, const char *property, double v[4]) {
  const mxArray *value = mexGet(figure, property);
  // The error call does not return, so v is filled whenever this function does.
  if (value == NULL || !mxIsDouble(value) || mxGetNumberOfElements(value) != 4) {
    VITRINE_ERR("BadInput1", "Invalid figure handle.");
  }
  vitrine_doubles(value, v, 4);
}

VitrineFrame vitrine_frame(double figure) {
  if (figure == vitrine_no_figure) {
    VITRINE_ERR("NoMatlabHandle", "Matlab figure handle needed as input.");
  }
  double inner[4], outer[4];
  vitrine_figure_position(figure, "Position", inner);
  vitrine_figure_position(figure, "OuterPosition", outer);
  VitrineFrame f;
  // The difference is truncated, not each operand: 92.2 - 100.0 = -7.8 gives -7.
  f.dx = vitrine_trunc32(outer[0] - inner[0]);
  f.dy = vitrine_trunc32(outer[1] - inner[1]);
  f.dw = vitrine_trunc32(outer[2] - inner[2]);
  f.dh = vitrine_trunc32(outer[3] - inner[3]);
  return f;
}

static VitrineRect vitrine_rect(const RECT &r) {
  VitrineRect v;
  v.left = r.left;
  v.top = r.top;
  v.right = r.right;
  v.bottom = r.bottom;
  return v;
}

VitrineRect vitrine_window_rect(HWND hwnd) {
  RECT r;
  // Zeroed so that the fields are defined even if the call fails.
  memset(&r, 0, sizeof r);
  GetWindowRect(hwnd, &r);
  return vitrine_rect(r);
}

static void vitrine_set_place(HWND hwnd, const VitrinePlace &p, UINT flags) {
  SetWindowPos(hwnd, NULL, vitrine_clamp32(p.left), vitrine_clamp32(p.top), vitrine_clamp32(p.width),
               vitrine_clamp32(p.height), flags);
}

// Without SWP_NOSENDCHANGING the window would be asked about the new place first and could limit
// it, for example to its maximum tracking size. SWP_NOZORDER also makes the NULL insert-after
// argument ignored.
static const UINT vitrine_place_flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOSENDCHANGING;

// The information of a monitor; a failure ends the command with the given identifier.
static MONITORINFO vitrine_monitor_info(HMONITOR monitor, bool in_monitor_command) {
  MONITORINFO info;
  memset(&info, 0, sizeof info);
  // Windows requires the size to be set before the call and fails without it.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, &info)) {
    const int code = static_cast<int>(GetLastError());
    // The macro joins the reason to a string literal, so it cannot be a variable and each
    // identifier needs its own call.
    if (in_monitor_command) {
      VITRINE_ERR("MonitorInfo", "GetMonitorInfo failed [%d].", code);
    }
    VITRINE_ERR("GetMonitorInfo", "GetMonitorInfo failed [%d].", code);
  }
  return info;
}

// Enumeration state: counting down to a 1-based index, or counting up to a given monitor.
struct VitrineCount {
  // remaining serves vitrine_count_down and counted serves vitrine_count_up. monitor is the result
  // of the former and the search key of the latter. Doubles let a MATLAB index of any size be used
  // without conversion.
  double remaining;
  double counted;
  HMONITOR monitor;
  bool found;
};

static BOOL CALLBACK vitrine_count_down(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  VitrineCount *c = reinterpret_cast<VitrineCount *>(data);
  // For index 2 the first monitor leaves 1 and the second leaves 0, which stores it and ends the
  // enumeration by returning FALSE.
  c->remaining -= 1.0;
  if (c->remaining == 0.0) {
    c->monitor = monitor;
    c->found = true;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK vitrine_count_up(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  VitrineCount *c = reinterpret_cast<VitrineCount *>(data);
  // Counted before the comparison, so the matching monitor is included and the place is 1-based.
  c->counted += 1.0;
  if (monitor == c->monitor) {
    c->found = true;
    return FALSE;
  }
  return TRUE;
}

// The monitor given by a 1-based index in the order of enumeration; an index beyond the last
// monitor gives the primary one. Without an index, the monitor nearest the window.
static HMONITOR vitrine_select_monitor(HWND hwnd, const mxArray *index) {
  if (index == NULL) {
    return MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  }
  if (!mxIsNumeric(index) || mxGetNumberOfElements(index) != 1) {
    VITRINE_ERR("BadMonitorIndex", "[MonitorIndex] must be a positive scalar integer.");
  }
  const double v = mxGetScalar(index);
  // The finite test is needed because floor(Inf) equals Inf. NaN, 0, negative values and 2.5 are
  // refused too.
  if (!(mxIsFinite(v) && v >= 1.0 && floor(v) == v)) {
    VITRINE_ERR("BadMonitorIndex", "[MonitorIndex] must be a positive scalar integer.");
  }
  VitrineCount c = {v, 0.0, NULL, false};
  // The enumeration also returns FALSE when the callback stops it, so found, not the return value,
  // tells the outcome.
  EnumDisplayMonitors(NULL, NULL, vitrine_count_down, reinterpret_cast<LPARAM>(&c));
  if (c.found) {
    return c.monitor;
  }
  // The primary monitor's upper-left corner is the origin of the virtual screen.
  POINT origin = {0, 0};
  return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}

// The index reported for a window's monitor: 1 for the primary monitor wherever the system
// enumerates it, else its place in the enumeration; 0 with a warning when it is not found.
static double vitrine_monitor_index(HMONITOR monitor, const MONITORINFO &info) {
  if (info.dwFlags & MONITORINFOF_PRIMARY) {
    return 1.0;
  }
  VitrineCount c = {0.0, 0.0, monitor, false};
  EnumDisplayMonitors(NULL, NULL, vitrine_count_up, reinterpret_cast<LPARAM>(&c));
  if (c.found) {
    return c.counted;
  }
  VITRINE_WARN("MonitorNotFound", "Cannot find monitor.");
  return 0.0;
}

static mxArray *vitrine_row4(const double v[4]) {
  mxArray *a = mxCreateDoubleMatrix(1, 4, mxREAL);
  memcpy(mxGetPr(a), v, 4 * sizeof *v);
  return a;
}

static mxArray *vitrine_read_position(HWND hwnd, double figure, bool inner) {
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  const MONITORINFO info = vitrine_monitor_info(monitor, false);
  double pos[4];
  vitrine_rect_to_position(vitrine_window_rect(hwnd), vitrine_rect(info.rcMonitor), pos);
  if (inner) {
    // Fetched for the inner area alone, so the outer position can be read without a figure handle.
    const VitrineFrame f = vitrine_frame(figure);
    // Offsets are outer minus inner, so subtracting them gives the inner area: outer X 93 with dx
    // = -8 gives 101. Y needs no sign change, as pos already counts upwards.
    pos[0] -= f.dx;
    pos[1] -= f.dy;
    pos[2] -= f.dw;
    pos[3] -= f.dh;
  }
  const double index = vitrine_monitor_index(monitor, info);
  static const char *fields[] = {"Position", "MonitorIndex"};
  mxArray *s = mxCreateStructMatrix(1, 1, 2, fields);
  // Field numbers follow the order of the names in fields, and the struct takes ownership of the
  // arrays set into it.
  mxSetFieldByNumber(s, 0, 0, vitrine_row4(pos));
  mxSetFieldByNumber(s, 0, 1, mxCreateDoubleScalar(index));
  return s;
}

static void vitrine_set_position(HWND hwnd, double figure, bool inner, int nrhs, const mxArray *prhs[]) {
  // Monitor, value and frame are all checked before the window is touched, so a bad input leaves
  // it as it was.
  const MONITORINFO info = vitrine_monitor_info(vitrine_select_monitor(hwnd, nrhs == 4 ? prhs[3] : NULL), false);
  const mxArray *value = prhs[2];
  VitrinePlace p;
  if (mxIsChar(value)) {
    // Room for four characters and the terminator. mxGetString cuts longer text to fit, so a word
    // that merely starts with "work" or "full" is accepted.
    char word[5];
    mxGetString(value, word, sizeof word);
    RECT r;
    if (vitrine_match(word, "work", 4)) {
      r = info.rcWork;
    } else if (vitrine_match(word, "full", 4)) {
      r = info.rcMonitor;
    } else {
      VITRINE_ERR("BadNInput", "Unknown [Position] string.");
    }
    p.left = r.left;
    p.top = r.top;
    p.width = int64_t(r.right) - r.left;
    p.height = int64_t(r.bottom) - r.top;
  } else if (mxIsDouble(value) && mxGetNumberOfElements(value) == 4) {
    double v[4];
    vitrine_doubles(value, v, 4);
    p = vitrine_position_to_place(v, vitrine_rect(info.rcMonitor));
  } else {
    VITRINE_ERR("BadInput3", "Bad value for [Position] command.");
  }
  // Applies to the words as well: with "full" the inner area covers the monitor and the frame lies
  // outside it.
  if (inner) {
    p = vitrine_inner_to_outer(p, vitrine_frame(figure));
  }
  // The state is left before placing, since a later restore would bring back the window's own
  // stored rectangle. A minimized window can restore to maximized, so the zoomed test has to come
  // second.
  if (IsIconic(hwnd)) {
    ShowWindow(hwnd, SW_RESTORE);
  }
  if (IsZoomed(hwnd)) {
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  }
  vitrine_set_place(hwnd, p, vitrine_place_flags);
  vitrine_drawnow();
}

mxArray *vitrine_position(HWND hwnd, double figure, bool inner, int nrhs, const mxArray *prhs[]) {
  // Any count but 2 is taken as the set form, which reads prhs[2], so the caller must supply at
  // least 3 inputs then.
  if (nrhs == 2) {
    return vitrine_read_position(hwnd, figure, inner);
  }
  vitrine_set_position(hwnd, figure, inner, nrhs, prhs);
  return NULL;
}

void vitrine_to_monitor(HWND hwnd, int nrhs, const mxArray *prhs[]) {
  if (nrhs > 3) {
    VITRINE_ERR("BadNInput", "[ToMonitor] needs 2 or 3 inputs.");
  }
  const MONITORINFO info = vitrine_monitor_info(vitrine_select_monitor(hwnd, nrhs == 3 ? prhs[2] : NULL), false);
  const RECT &work = info.rcWork;
  // The normal rectangle is what gets moved. Maximizing again at the end then fills the monitor on
  // which the window now lies.
  const bool maximized = IsZoomed(hwnd) != FALSE;
  if (maximized) {
    ShowWindow(hwnd, SW_RESTORE);
  }
  const VitrineRect r = vitrine_window_rect(hwnd);
  // Shifted left or up by what sticks out at the right or bottom; the left and top edges win
  // when the window is larger than the work area.
  int64_t x = r.left;
  // With a work area from 0 to 1920, a window from 1800 to 2200 moves to 1520. One from 0 to 2500
  // gets -580 here and is put back to 0 by the next test.
  if (r.right > work.right) {
    x = int64_t(r.left) + work.right - r.right;
  }
  if (x < work.left) {
    x = work.left;
  }
  int64_t y = r.top;
  if (r.bottom > work.bottom) {
    y = int64_t(r.top) + work.bottom - r.bottom;
  }
  if (y < work.top) {
    y = work.top;
  }
  // SWP_NOSIZE makes the two zero sizes ignored.
  SetWindowPos(hwnd, NULL, vitrine_clamp32(x), vitrine_clamp32(y), 0, 0, vitrine_place_flags | SWP_NOSIZE);
  if (maximized) {
    ShowWindow(hwnd, SW_MAXIMIZE);
  }
}

static RECT vitrine_nearest_work(HWND hwnd) {
  return vitrine_monitor_info(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), false).rcWork;
}

void vitrine_xmax(HWND hwnd) {
  const RECT work = vitrine_nearest_work(hwnd);
  const VitrineRect r = vitrine_window_rect(hwnd);
  // Only the horizontal extent changes; top and height are passed on as they were read.
  const VitrinePlace p = {work.left, r.top, int64_t(work.right) - work.left, int64_t(r.bottom) - r.top};
  vitrine_set_place(hwnd, p, vitrine_place_flags);
}

void vitrine_ymax(HWND hwnd) {
  const RECT work = vitrine_nearest_work(hwnd);
  const VitrineRect r = vitrine_window_rect(hwnd);
  // The counterpart of vitrine_xmax: left and width stay, and the work area gives top and height.
  const VitrinePlace p = {r.left, work.top, int64_t(r.right) - r.left, int64_t(work.bottom) - work.top};
  vitrine_set_place(hwnd, p, vitrine_place_flags);
}

mxArray *vitrine_monitor(HWND hwnd) {
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  // NULL comes back when the window touches no monitor, which is what isOnScreen reports. The
  // nearest monitor is then described instead.
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
  bool on_screen = true;
  if (monitor == NULL) {
    monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    on_screen = false;
  }
  const MONITORINFO info = vitrine_monitor_info(monitor, true);
  const double index = vitrine_monitor_index(monitor, info);
  // MATLAB's screen coordinates: origin at the primary monitor's lower-left corner.
  const VitrineRect screen = {0, 0, 0, screen_height};
  double full[4], work[4];
  vitrine_rect_to_position(vitrine_rect(info.rcMonitor), screen, full);
  vitrine_rect_to_position(vitrine_rect(info.rcWork), screen, work);
  static const char *fields[] = {"Position", "WorkPosition", "isOnScreen", "MonitorIndex"};
  mxArray *s = mxCreateStructMatrix(1, 1, 4, fields);
  mxSetFieldByNumber(s, 0, 0, vitrine_row4(full));
  mxSetFieldByNumber(s, 0, 1, vitrine_row4(work));
  mxSetFieldByNumber(s, 0, 2, mxCreateLogicalScalar(on_screen));
  mxSetFieldByNumber(s, 0, 3, mxCreateDoubleScalar(index));
  return s;
}

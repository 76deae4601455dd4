// The Win32 stand-in, held to the documented Windows behaviour the desktop tools' tests rely on:
// monitor selection and enumeration, window rectangles and states, z-order, regions and who
// owns them, cursor clipping, the token and its privilege, recorded effects, the call log and
// injected failures.
#include "standin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// RECT is a global type: its comparison and printing live beside it, where lookup finds them.
bool operator==(const RECT &a, const RECT &b) {
  // Win32 declares RECT as a plain C struct without operators, so EXPECT_EQ on a RECT, and on a
  // vector of them, needs this edge-by-edge comparison.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Prints the edges in the same "{l, t, r, b}" form the call log uses. Without it gtest would show
// a failed comparison as raw bytes.
std::ostream &operator<<(std::ostream &o, const RECT &r) {
  return o << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// The simulated desktop is one state for the whole process, so windows, the log and pending
// failures would leak from one test into the next without the reset before each. Tests may
// therefore count on the single default monitor, an empty log and last error 0.
class Standin : public ::testing::Test {
protected:
  void SetUp() override { vwin::reset(); }
};

// Three monitors: a portrait one at the left with negative coordinates and its task bar at the
// left edge, the primary enumerated second with the task bar at the top, and one at the right
// with the task bar at the bottom, lower than the primary.
const std::vector<vwin::Monitor> three = {
    {{-1080, -400, 0, 1520}, {-1040, -400, 0, 1520}, false},
    {{0, 0, 1920, 1080}, {0, 40, 1920, 1080}, true},
    {{1920, 200, 3200, 1224}, {1920, 200, 3200, 1184}, false},
};

// The expected monitor is kept as a position and turned into a handle inside the loop, because
// handles are new for each layout and a static table cannot hold them.
struct MonitorCase {
  const char *what;
  RECT r;           // a window rectangle
  DWORD flag;
  int expected;     // position in the enumeration, -1 for NULL
};

TEST_F(Standin, MonitorFromWindowTakesTheLargestIntersectionThenTheFlag) {
  vwin::set_monitors(three);
  // Overlaps decide by area: {1800, 300, 2400, 700} covers 120 x 400 of the primary and 480 x 400
  // of the right monitor, so position 2 wins. {-100, 100, 100, 300} covers 100 x 200 on both sides
  // of x = 0, and the tie goes to position 0. {1920, 0, 2000, 100} shares an edge with the primary
  // and ends above the right monitor's top at 200, so no area is left and the flag decides.
  const MonitorCase cases[] = {
      {"inside the primary", {100, 100, 900, 700}, MONITOR_DEFAULTTONULL, 1},
      {"inside the left one", {-900, -300, -100, 0}, MONITOR_DEFAULTTONULL, 0},
      {"mostly on the right one", {1800, 300, 2400, 700}, MONITOR_DEFAULTTONULL, 2},
      {"mostly on the primary", {1500, 300, 2000, 700}, MONITOR_DEFAULTTONULL, 1},
      {"equal halves: first enumerated", {-100, 100, 100, 300}, MONITOR_DEFAULTTONULL, 0},
      {"above everything, null", {100, -2000, 300, -1800}, MONITOR_DEFAULTTONULL, -1},
      {"above everything, primary", {-900, -2000, -800, -1800}, MONITOR_DEFAULTTOPRIMARY, 1},
      {"above the left one, nearest", {-900, -2000, -800, -1800}, MONITOR_DEFAULTTONEAREST, 0},
      {"right of all, nearest", {4000, 500, 4100, 600}, MONITOR_DEFAULTTONEAREST, 2},
      {"below the primary, nearest", {900, 1300, 1000, 1400}, MONITOR_DEFAULTTONEAREST, 1},
      {"touching an edge only", {1920, 0, 2000, 100}, MONITOR_DEFAULTTONULL, -1},
  };
  for (const MonitorCase &c : cases) {
    SCOPED_TRACE(c.what);
    HWND w = vwin::create_window("w", c.r);
    HMONITOR expected = c.expected < 0 ? nullptr : vwin::monitor(size_t(c.expected));
    // The handle itself is compared, so a null expected value also covers the rows where no
    // monitor may be chosen.
    EXPECT_EQ(MonitorFromWindow(w, c.flag), expected);
    vwin::destroy_window(w);
  }
}

TEST_F(Standin, MonitorFromPointContainsThePoint) {
  vwin::set_monitors(three);
  struct PointCase {
    const char *what;
    POINT p;
    DWORD flag;
    int expected;
  };
  // Left and top edges belong to a monitor, right and bottom ones do not. So (0, 0) is on the
  // primary although the left monitor ends at x = 0, and (1920, 100) is on none, since the right
  // monitor starts at y = 200. From (2000, 1300) the right monitor's bottom at 1224 is about 76
  // away, nearer than the primary with its gaps of about 80 across and 220 down.
  const PointCase cases[] = {
      {"origin", {0, 0}, MONITOR_DEFAULTTONULL, 1},
      {"last pixel of the primary", {1919, 1079}, MONITOR_DEFAULTTONULL, 1},
      {"right edge is exclusive", {1920, 100}, MONITOR_DEFAULTTONULL, -1},
      {"negative coordinates", {-1, -1}, MONITOR_DEFAULTTONULL, 0},
      {"gap below the right one", {2000, 1300}, MONITOR_DEFAULTTOPRIMARY, 1},
      {"gap below the right one, nearest", {2000, 1300}, MONITOR_DEFAULTTONEAREST, 2},
  };
  for (const PointCase &c : cases) {
    SCOPED_TRACE(c.what);
    HMONITOR expected = c.expected < 0 ? nullptr : vwin::monitor(size_t(c.expected));
    EXPECT_EQ(MonitorFromPoint(c.p, c.flag), expected);
  }
}

TEST_F(Standin, MinimizedWindowBelongsToItsRestoredPlace) {
  vwin::set_monitors(three);
  HWND w = vwin::create_window("w", {2000, 300, 2400, 600});
  // The minimized window sits at (-32000, -32000), which is on no monitor. With
  // MONITOR_DEFAULTTONULL a selection by the current rectangle would give NULL, so getting monitor
  // 2 proves that the restored rectangle is used.
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), vwin::monitor(2));
}

TEST_F(Standin, GetMonitorInfoChecksTheSizeField) {
  vwin::set_monitors(three);
  // Two sizes are accepted: 40 for MONITORINFO (two RECTs of 16 bytes and two DWORDs) and 72 for
  // MONITORINFOEXA, which adds a device name of 32 chars. 104 is the size of the wide variant,
  // with 32 characters of two bytes, and the ANSI call refuses it. 39 and 41 catch a check that
  // merely compares with a minimum.
  struct Case {
    DWORD size;
    BOOL ok;
  } cases[] = {{0, FALSE}, {39, FALSE}, {40, TRUE}, {41, FALSE}, {72, TRUE}, {104, FALSE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    // The char array follows the 40 bytes of info without padding, so device lies where
    // MONITORINFOEXA has its name. The whole is 104 bytes, which leaves room for the largest size
    // in the table.
    struct {
      MONITORINFO info;
      char device[64];
    } buf{};
    buf.info.cbSize = c.size;
    vwin::set_last_error(0);
    EXPECT_EQ(GetMonitorInfoA(vwin::monitor(0), &buf.info), c.ok);
    if (c.ok) {
      EXPECT_EQ(buf.info.rcMonitor, three[0].full);
      EXPECT_EQ(buf.info.rcWork, three[0].work);
      EXPECT_EQ(buf.info.dwFlags, 0u);
    } else {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // The name is written for the extended size alone. It counts from 1 in enumeration order, so
    // position 0 is DISPLAY1 although it is not the primary.
    if (c.size == 72) {
      EXPECT_STREQ(buf.device, "\\\\.\\DISPLAY1");
    }
  }
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(vwin::monitor(1), &info));
  EXPECT_EQ(info.dwFlags, DWORD(MONITORINFOF_PRIMARY));
  // cbSize is still valid here, so the made-up handle is the one thing that can make the call
  // fail, and the error must name the handle and not the parameter.
  EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(intptr_t(12345)), &info));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MONITOR_HANDLE));
}

// What the enumeration callback gathers, reached through its LPARAM. The default stop_after lies
// far above the limit of four monitors, so enumeration runs to its end unless a test lowers it.
struct Seen {
  std::vector<HMONITOR> monitors;
  std::vector<RECT> rects;
  size_t stop_after = 100;
};

// Records first and compares afterwards, so the monitor on which it returns FALSE is included:
// with stop_after = 2 the second one is stored, 2 < 2 is false, and the third is not reported.
BOOL CALLBACK collect(HMONITOR m, HDC, LPRECT r, LPARAM data) {
  Seen *s = reinterpret_cast<Seen *>(data);
  s->monitors.push_back(m);
  s->rects.push_back(*r);
  return s->monitors.size() < s->stop_after;
}

TEST_F(Standin, EnumDisplayMonitorsInTheGivenOrderAndStops) {
  vwin::set_monitors(three);
  Seen all;
  EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&all)));
  EXPECT_EQ(all.monitors, (std::vector<HMONITOR>{vwin::monitor(0), vwin::monitor(1), vwin::monitor(2)}));
  EXPECT_EQ(all.rects, (std::vector<RECT>{three[0].full, three[1].full, three[2].full}));
  Seen two;
  two.stop_after = 2;
  // A callback that returns FALSE makes the enumeration itself return FALSE, so this result means
  // "stopped" and not that something went wrong.
  EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&two)));
  EXPECT_EQ(two.monitors.size(), 2u);
  // A clipping rectangle reports only the monitors it meets, cut to it.
  Seen clipped;
  // The clip straddles x = 0: its left half falls on monitor 0, its right half on the primary, and
  // the monitor starting at x = 1920 is not reported at all.
  RECT clip{-100, 100, 100, 200};
  EXPECT_TRUE(EnumDisplayMonitors(nullptr, &clip, collect, reinterpret_cast<LPARAM>(&clipped)));
  EXPECT_EQ(clipped.rects, (std::vector<RECT>{{-100, 100, 0, 200}, {0, 100, 100, 200}}));
}

TEST_F(Standin, SystemMetricsOfThePrimaryAndTheVirtualScreen) {
  vwin::set_monitors(three);
  // The virtual screen is the bounding box of the three full rectangles: x from -1080 to 3200
  // gives a width of 4280, y from -400 to 1520 a height of 1920. Its origin is negative, so code
  // that takes (0, 0) for the top left corner of the desktop fails with this layout.
  struct Case {
    int index, value;
  } cases[] = {{SM_CXSCREEN, 1920}, {SM_CYSCREEN, 1080}, {SM_XVIRTUALSCREEN, -1080}, {SM_YVIRTUALSCREEN, -400},
               {SM_CXVIRTUALSCREEN, 4280}, {SM_CYVIRTUALSCREEN, 1920}, {SM_CMONITORS, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(GetSystemMetrics(c.index), c.value);
  }
}

TEST_F(Standin, ResetGivesOneMonitorWithTheTaskBarAtTheBottom) {
  vwin::set_monitors(three);
  vwin::reset();
  // The layout set just before must be gone. Reading it back is a control call and leaves no
  // entry, which is why the log can still be empty at the end.
  std::vector<vwin::Monitor> ms = vwin::monitors();
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].full, (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(ms[0].work, (RECT{0, 0, 1920, 1040}));
  EXPECT_TRUE(ms[0].primary);
  EXPECT_TRUE(vwin::log().empty());
}

// ---- windows -----------------------------------------------------------------------------------

TEST_F(Standin, ShowWindowStatesAndTheRestoredRectangle) {
  // One window goes through all the steps, each starting from the state the one before left, so
  // rows cannot be reordered or dropped on their own.
  HWND w = vwin::create_window("w", {100, 200, 900, 800});
  const RECT maximized{-8, -8, 1928, 1048}; // the work area with the side borders hanging over
  // A minimized window is 160 x 28 at (-32000, -32000), hence the right and bottom edges -31840
  // and -31972, and it still counts as visible. The first SW_RESTORE finds a window minimized from
  // the maximized state and returns it there; the second one brings back {100, 200, 900, 800}.
  struct Step {
    int cmd;
    BOOL returned; // visible before
    bool minimized, maximized, visible;
    RECT rect;
  } steps[] = {
      {SW_MAXIMIZE, TRUE, false, true, true, maximized},
      {SW_MINIMIZE, TRUE, true, false, true, {-32000, -32000, -31840, -31972}},
      {SW_RESTORE, TRUE, false, true, true, maximized}, // back to maximized
      {SW_RESTORE, TRUE, false, false, true, {100, 200, 900, 800}},
      {SW_HIDE, TRUE, false, false, false, {100, 200, 900, 800}},
      {SW_HIDE, FALSE, false, false, false, {100, 200, 900, 800}},
      {SW_MAXIMIZE, FALSE, false, true, true, maximized},
      {SW_SHOWNOACTIVATE, TRUE, false, false, true, {100, 200, 900, 800}},
      {SW_MINIMIZE, TRUE, true, false, true, {-32000, -32000, -31840, -31972}},
      {SW_RESTORE, TRUE, false, false, true, {100, 200, 900, 800}},
  };
  int k = 0;
  for (const Step &s : steps) {
    // The steps have no names, so the trace gives the 0-based position in the table.
    SCOPED_TRACE(k++);
    EXPECT_EQ(ShowWindow(w, s.cmd), s.returned);
    EXPECT_EQ(IsIconic(w), BOOL(s.minimized));
    EXPECT_EQ(IsZoomed(w), BOOL(s.maximized));
    EXPECT_EQ(IsWindowVisible(w), BOOL(s.visible));
    RECT r;
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_EQ(r, s.rect);
    // The state is kept both as answers of IsIconic, IsZoomed and IsWindowVisible and as style
    // bits. Tools may read either, so the two must agree after each step.
    LONG style = GetWindowLongA(w, GWL_STYLE);
    EXPECT_EQ((style & WS_MINIMIZE) != 0, s.minimized);
    EXPECT_EQ((style & WS_MAXIMIZE) != 0, s.maximized);
    EXPECT_EQ((style & WS_VISIBLE) != 0, s.visible);
  }
}

TEST_F(Standin, MaximizeFillsTheWorkAreaOfTheWindowsMonitor) {
  vwin::set_monitors(three);
  HWND w = vwin::create_window("w", {-900, -300, -100, 0});
  ShowWindow(w, SW_MAXIMIZE);
  // The left monitor's work area {-1040, -400, 0, 1520} grown by the border of 8 on each edge. A
  // left edge of -1088 would mean that the full rectangle had been used, and -8 the wrong monitor.
  EXPECT_EQ(vwin::window(w).rect, (RECT{-1048, -408, 8, 1528}));
}

TEST_F(Standin, SetWindowPosHonoursItsFlags) {
  HWND w = vwin::create_window("w", {100, 200, 900, 800});
  // The call asks for position (10, 20) and size 300 x 400, and each flag keeps one part from
  // before. With SWP_NOMOVE the corner stays at (100, 200) and the new size gives {100, 200, 400,
  // 600}; with SWP_NOSIZE the old 800 x 600 moves to {10, 20, 810, 620}.
  struct Case {
    UINT flags;
    RECT expected;
  } cases[] = {
      {SWP_NOZORDER, {10, 20, 310, 420}},
      {SWP_NOZORDER | SWP_NOMOVE, {100, 200, 400, 600}},
      {SWP_NOZORDER | SWP_NOSIZE, {10, 20, 810, 620}},
      {SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE, {100, 200, 900, 800}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    // Each case starts from the same rectangle, since the previous one has moved or resized the
    // window.
    vwin::move_window(w, {100, 200, 900, 800});
    EXPECT_TRUE(SetWindowPos(w, HWND_TOP, 10, 20, 300, 400, c.flags));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, c.expected);
  }
  // A maximized window moved stays maximized; restoring it goes back to where it was.
  vwin::move_window(w, {100, 200, 900, 800});
  ShowWindow(w, SW_MAXIMIZE);
  // The last two numbers are a width and a height, not edges: 1 + 3 and 2 + 4 give the right and
  // bottom edges 4 and 6. The restored rectangle is left alone, so SW_RESTORE below still finds
  // the old place.
  SetWindowPos(w, nullptr, 1, 2, 3, 4, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(IsZoomed(w));
  EXPECT_EQ(vwin::window(w).rect, (RECT{1, 2, 4, 6}));
  ShowWindow(w, SW_RESTORE);
  EXPECT_EQ(vwin::window(w).rect, (RECT{100, 200, 900, 800}));
  // Sums beyond the int range are cut to it, never wrapped; monitor selection copes with them.
  ShowWindow(w, SW_RESTORE);
  // The right edge, INT32_MAX - 10 + INT32_MAX, exceeds the range and is cut to INT32_MAX. The
  // bottom edge, INT32_MIN + INT32_MAX, is -1 and fits, so it stays exact.
  SetWindowPos(w, nullptr, INT32_MAX - 10, INT32_MIN, INT32_MAX, INT32_MAX, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(vwin::window(w).rect, (RECT{INT32_MAX - 10, INT32_MIN, INT32_MAX, -1}));
  // There is one monitor after the reset, so the answer is known. What is tried here is that areas
  // and distances can be computed at the ends of the int range.
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), vwin::monitor(0));
  EXPECT_EQ(MonitorFromPoint(POINT{INT32_MAX, INT32_MAX}, MONITOR_DEFAULTTONEAREST), vwin::monitor(0));
  // SWP_SHOWWINDOW shows a hidden window.
  ShowWindow(w, SW_HIDE);
  // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; without
  // these flags the window would be moved to (0, 0) and shrunk to nothing.
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(Standin, ZOrderWithTheTopmostBand) {
  HWND a = vwin::create_window("a", {0, 0, 10, 10});
  HWND b = vwin::create_window("b", {0, 0, 10, 10});
  HWND c = vwin::create_window("c", {0, 0, 10, 10});
  using Z = std::vector<HWND>;
  // Each new window opens above the earlier ones, so the order is the reverse of creation. The
  // rest of the test works on this one list, and each expected order builds on the one before.
  EXPECT_EQ(vwin::z_order(), (Z{c, b, a}));
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(vwin::z_order(), (Z{a, c, b}));
  EXPECT_TRUE(GetWindowLongA(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // HWND_TOP raises within the band: never above a topmost window.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(vwin::z_order(), (Z{a, b, c}));
  // A new window opens at the top of the normal band.
  HWND d = vwin::create_window("d", {0, 0, 10, 10});
  EXPECT_EQ(vwin::z_order(), (Z{a, d, b, c}));
  // HWND_NOTOPMOST puts it above all non-topmost windows.
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(vwin::z_order(), (Z{a, d, b, c}));
  EXPECT_FALSE(vwin::window(a).topmost);
  // A second topmost window goes above the band's first one, and a, now an ordinary window, heads
  // the lower band.
  SetWindowPos(c, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(vwin::z_order(), (Z{c, a, d, b}));
  // SWP_NOZORDER ignores the insert-after.
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(vwin::z_order(), (Z{c, a, d, b}));
  EXPECT_FALSE(vwin::window(b).topmost);
  // Without SWP_NOACTIVATE the window becomes the foreground one.
  EXPECT_EQ(vwin::foreground(), nullptr);
  // The same call as above, but without SWP_NOZORDER and SWP_NOACTIVATE: b enters the topmost band
  // above c and is activated. The check before it shows that neither creating windows nor the
  // SWP_NOACTIVATE calls had made one the foreground window.
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(vwin::foreground(), b);
  EXPECT_EQ(vwin::z_order(), (Z{b, c, a, d}));
}

TEST_F(Standin, ForegroundFocusAndEnabling) {
  HWND a = vwin::create_window("a", {0, 0, 10, 10});
  HWND b = vwin::create_window("b", {0, 0, 10, 10});
  HWND other = vwin::create_foreign_window("other", {0, 0, 10, 10});
  EXPECT_TRUE(SetForegroundWindow(a));
  EXPECT_EQ(vwin::foreground(), a);
  EXPECT_EQ(vwin::z_order().front(), a);
  // SetFocus returns the window that had the focus before. That it is a shows that
  // SetForegroundWindow also moved the focus; b in turn becomes the foreground window, which the
  // checks below rely on.
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(vwin::focus(), b);
  // SetFocus also returns NULL when no window had the focus, so NULL alone does not prove a
  // refusal. The last error is cleared first and then tells the two apart.
  vwin::set_last_error(0);
  EXPECT_EQ(SetFocus(other), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(vwin::focus(), b);
  // A refused SetForegroundWindow flashes the window instead.
  vwin::refuse_foreground(true);
  EXPECT_FALSE(SetForegroundWindow(a));
  EXPECT_EQ(vwin::foreground(), b);
  EXPECT_EQ(vwin::window(a).flashes, 1);
  vwin::refuse_foreground(false);
  // EnableWindow returns whether the window was disabled before.
  EXPECT_FALSE(EnableWindow(b, FALSE));
  EXPECT_TRUE(EnableWindow(b, FALSE));
  // Disabling the window that has the focus takes the focus away from it. It stays the foreground
  // window, though, and the FlashWindow checks below need that.
  EXPECT_EQ(vwin::focus(), nullptr);
  EXPECT_TRUE(GetWindowLongA(b, GWL_STYLE) & WS_DISABLED);
  EXPECT_TRUE(EnableWindow(b, TRUE));
  EXPECT_FALSE(EnableWindow(b, TRUE));
  // FlashWindow returns whether the caption was drawn active before, and flips it.
  EXPECT_TRUE(FlashWindow(b, TRUE));  // b is the foreground window
  // The first flash turned b's active caption inactive, so this call returns FALSE and turns it
  // back. The next one therefore returns TRUE again, and its FALSE argument asks for no flip.
  EXPECT_FALSE(FlashWindow(b, TRUE));
  EXPECT_TRUE(FlashWindow(b, FALSE));
  // a is not the foreground window, so its caption was drawn inactive before this call, which
  // flips it.
  EXPECT_FALSE(FlashWindow(a, TRUE));
  EXPECT_TRUE(vwin::window(a).caption_inverted);
}

TEST_F(Standin, StylesAndLayeredAttributes) {
  HWND w = vwin::create_window("w", {0, 0, 10, 10});
  LONG style = GetWindowLongA(w, GWL_STYLE);
  EXPECT_EQ(style, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // SetWindowLongA returns the previous value, not the new one, so the result is compared with the
  // style read before the change.
  EXPECT_EQ(SetWindowLongA(w, GWL_STYLE, style & ~WS_MAXIMIZEBOX), style);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE), (WS_OVERLAPPEDWINDOW | WS_VISIBLE) & ~WS_MAXIMIZEBOX);
  // 0 can also be a genuine value of a window long, so a failed read shows itself by the last
  // error alone, which has to be cleared first.
  vwin::set_last_error(0);
  EXPECT_EQ(GetWindowLongA(w, -21), 0);
  EXPECT_NE(GetLastError(), 0u);

  // Layered attributes need WS_EX_LAYERED first, and end with it.
  EXPECT_FALSE(SetLayeredWindowAttributes(w, 0xFF, 127, LWA_ALPHA));
  // The 0 returned is the previous extended style and no failure.
  EXPECT_EQ(SetWindowLongA(w, GWL_EXSTYLE, WS_EX_LAYERED), 0);
  // A COLORREF is laid out as 0x00BBGGRR, so the key 0x0000FF is pure red, not blue.
  EXPECT_TRUE(SetLayeredWindowAttributes(w, 0x0000FF, 127, LWA_COLORKEY | LWA_ALPHA));
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
  EXPECT_EQ(key, 0x0000FFu);
  EXPECT_EQ(alpha, 127);
  EXPECT_EQ(flags, DWORD(LWA_COLORKEY | LWA_ALPHA));
  // Taking WS_EX_LAYERED away also drops the key and alpha, so the read two lines on fails. Code
  // that sets the bit again has to set the attributes again as well.
  EXPECT_EQ(SetWindowLongA(w, GWL_EXSTYLE, 0), WS_EX_LAYERED);
  EXPECT_FALSE(vwin::window(w).layered);
  EXPECT_FALSE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
  // WS_EX_TOPMOST cannot be set through the style; only SetWindowPos moves the band.
  SetWindowLongA(w, GWL_EXSTYLE, WS_EX_TOPMOST);
  EXPECT_FALSE(vwin::window(w).topmost);
}

TEST_F(Standin, FindWindowAndIsWindow) {
  HWND a = vwin::create_window("Figure 1: Data", {0, 0, 10, 10});
  HWND b = vwin::create_window("Other", {0, 0, 10, 10});
  // An arbitrary value that no call here would set by itself. Finding it again after hits and
  // misses alike shows that FindWindow does not touch the last error, so a caller cannot use that
  // error to explain a NULL.
  vwin::set_last_error(1234);
  EXPECT_EQ(FindWindowA(nullptr, "figure 1: DATA"), a);
  // The title has to match as a whole; the beginning of a caption is not enough.
  EXPECT_EQ(FindWindowA(nullptr, "Figure 1"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Other"), b);
  EXPECT_EQ(FindWindowW(nullptr, u"OTHER"), b);
  EXPECT_EQ(GetLastError(), 1234u) << "FindWindow leaves the last error";
  ShowWindow(b, SW_HIDE);
  // Hidden windows are found too, so a hit does not mean that the window can be seen.
  EXPECT_EQ(FindWindowA(nullptr, "Other"), b);
  EXPECT_EQ(FindWindowA("VarnokFigure", "Other"), nullptr) << "stand-in windows have no class";
  EXPECT_TRUE(IsWindow(a));
  vwin::destroy_window(a);
  // Three kinds of bad handle: one that was valid until just now, NULL, and a value that was never
  // handed out. IsWindow must answer FALSE for each and not stop the test, as the control calls
  // do.
  for (HWND h : {a, static_cast<HWND>(nullptr), reinterpret_cast<HWND>(intptr_t(0x1234))}) EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindowA(nullptr, "Figure 1: Data"), nullptr);
}

// FindWindowA reads its title in code page 1252; what that code page lacks, a caller can only
// find with the wide title.
TEST_F(Standin, FindWindowTitlesBeyondAscii) {
  // Captions are given in UTF-8: C3 A4 is the a with diaeresis, the two groups of three bytes in
  // the next one are Japanese characters, and E2 82 AC is the euro sign.
  HWND cheese = vwin::create_window("K\xc3\xa4se       .", {0, 0, 10, 10});
  HWND japan = vwin::create_window("\xe6\x97\xa5\xe6\x9c\xac       .", {0, 0, 10, 10});
  HWND euro = vwin::create_window("5 \xe2\x82\xac", {0, 0, 10, 10});
  // The same letter is E4 in code page 1252 and C3 A4 in UTF-8, so the ANSI call finds the window
  // with the first form and misses it with the second. 80 is the euro sign in code page 1252.
  // Upper case C4 matches E4, as Latin-1 letters are compared without case. Each row fills either
  // ansi or wide.
  struct Case {
    const char *ansi;       // null: search with the wide title
    const char16_t *wide;
    HWND expected;
  } cases[] = {
      {"K\xe4se       .", nullptr, cheese},
      {"k\xc4SE       .", nullptr, cheese},
      {"K\xc3\xa4se       .", nullptr, nullptr}, // UTF-8 bytes read as "KÃ¤se"
      {"5 \x80", nullptr, euro},
      {"??       .", nullptr, nullptr},          // what the ANSI conversion leaves of the Japanese name
      {nullptr, u"K\u00e4se       .", cheese},
      {nullptr, u"K\u00c4SE       .", cheese},
      {nullptr, u"\u65e5\u672c       .", japan},
      {nullptr, u"5 \u20ac", euro},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ansi ? c.ansi : "wide");
    EXPECT_EQ(c.ansi ? FindWindowA(nullptr, c.ansi) : FindWindowW(nullptr, c.wide), c.expected);
  }
  // The log shows each title as the call read it.
  EXPECT_EQ(vwin::log_lines()[0], "FindWindowA(NULL, \"K\xc3\xa4se       .\")");
  // The bytes C3 and A4 were each read as a character of their own, so the UTF-8 log shows two
  // characters, C3 83 and C2 A4, where the caption has one.
  EXPECT_EQ(vwin::log_lines()[2], "FindWindowA(NULL, \"K\xc3\x83\xc2\xa4se       .\")");
  EXPECT_EQ(vwin::log_lines()[7], "FindWindowW(NULL, \"\xe6\x97\xa5\xe6\x9c\xac       .\")");
}

TEST_F(Standin, MultiByteToWideCharRefusals) {
  struct Case {
    const char *what;
    UINT code_page;
    DWORD flags;
    const char *text;
    // bytes is the length of the input and units the room in the output, counted in UTF-16 units.
    // "ab" needs two of the four, so apart from the negative size no row fails for lack of space.
    int bytes, units;
    DWORD error;
  } cases[] = {
      {"a code page the stand-in lacks", 932, 0, "ab", 2, 4, ERROR_INVALID_PARAMETER},
      {"no bytes", CP_UTF8, 0, "ab", 0, 4, ERROR_INVALID_PARAMETER},
      {"no text", CP_UTF8, 0, nullptr, 2, 4, ERROR_INVALID_PARAMETER},
      {"a negative buffer size", CP_UTF8, 0, "ab", 2, -1, ERROR_INVALID_PARAMETER},
      {"a flag UTF-8 takes none of", CP_UTF8, 1, "ab", 2, 4, ERROR_INVALID_FLAGS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with a marker so that the check below can tell a refused call that leaves the buffer
    // alone from one that has begun to write.
    WCHAR out[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(c.code_page, c.flags, c.text, c.bytes, out, c.units), 0);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(out[0], u'x');
  }
  // Code page 1252 by its number is the ANSI code page.
  WCHAR out[2];
  // The result is the number of UTF-16 units written: one byte of code page 1252 gives one unit,
  // and no terminator is added for an input of explicit length.
  ASSERT_EQ(MultiByteToWideChar(1252, 0, "\xe4", 1, out, 2), 1);
  EXPECT_EQ(out[0], u'\u00e4');
}

// ---- regions -----------------------------------------------------------------------------------

TEST_F(Standin, SetWindowRgnTakesTheRegionOnlyOnSuccess) {
  HWND w = vwin::create_window("w", {100, 100, 916, 739});
  // Region coordinates count from the window's own corner. The window is 816 x 639, and less the
  // frame of 8, 23, 8 and 8 this is its inner area: 816 - 8 = 808 and 639 - 8 = 631.
  HRGN r = CreateRectRgn(8, 23, 808, 631);
  EXPECT_EQ(vwin::caller_regions(), 1u);
  EXPECT_TRUE(SetWindowRgn(w, r, TRUE));
  EXPECT_EQ(vwin::caller_regions(), 0u);
  EXPECT_TRUE(vwin::window(w).has_region);
  EXPECT_EQ(vwin::window(w).region, (RECT{8, 23, 808, 631}));
  // The system owns it now: deleting it is a fault.
  EXPECT_FALSE(DeleteObject(r));
  EXPECT_EQ(vwin::region_misuses(), 1u);
  // GetWindowRgn copies into a region the caller owns.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(w, copy), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(copy, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{8, 23, 808, 631}));
  EXPECT_TRUE(DeleteObject(copy));
  // Deleting twice is the second kind of misuse, so the count goes from 1 to 2.
  EXPECT_FALSE(DeleteObject(copy));
  EXPECT_EQ(vwin::region_misuses(), 2u);

  // A new region replaces and frees the old one; a failing call leaves the region with the caller.
  HRGN second = CreateRectRgn(0, 0, 50, 50);
  // The injected failure is used up by the next call. The caller still owns the new region
  // afterwards, and the window keeps the old one; a tool that does not delete its region on this
  // path leaks it.
  vwin::fail("SetWindowRgn", 0, ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetWindowRgn(w, second, TRUE));
  EXPECT_EQ(vwin::caller_regions(), 1u);
  EXPECT_EQ(vwin::window(w).region, (RECT{8, 23, 808, 631}));
  // The same rule for a failure that is not injected: a bad window handle leaves ownership with
  // the caller, so the region can still be used in the next call.
  EXPECT_FALSE(SetWindowRgn(reinterpret_cast<HWND>(intptr_t(0x1234)), second, TRUE));
  EXPECT_EQ(vwin::caller_regions(), 1u);
  EXPECT_TRUE(SetWindowRgn(w, second, TRUE));
  EXPECT_EQ(vwin::window(w).region, (RECT{0, 0, 50, 50}));
  EXPECT_EQ(vwin::caller_regions(), 0u);
  // A NULL region removes the window's region; so does destroying the window.
  EXPECT_TRUE(SetWindowRgn(w, nullptr, TRUE));
  EXPECT_FALSE(vwin::window(w).has_region);
  HRGN probe = CreateRectRgn(0, 0, 1, 1);
  // ERROR is the region result for a window without a region, and the handle passed in stays the
  // caller's. Deleting it is therefore legitimate, and the misuse count below remains 2.
  EXPECT_EQ(GetWindowRgn(w, probe), ERROR);
  DeleteObject(probe);
  EXPECT_EQ(vwin::region_misuses(), 2u);
}

TEST_F(Standin, EmptyRectangleMakesAnEmptyRegion) {
  // Zero width, zero size and zero height. Each still gives a real handle that has to be deleted;
  // emptiness shows in the result of GetRgnBox and not as a NULL from CreateRectRgn.
  for (RECT r : {RECT{5, 5, 5, 50}, RECT{0, 0, 0, 0}, RECT{10, 10, 20, 10}}) {
    HRGN h = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    ASSERT_NE(h, nullptr);
    RECT box;
    EXPECT_EQ(GetRgnBox(h, &box), NULLREGION);
    EXPECT_TRUE(DeleteObject(h));
  }
  // Corners given in the wrong order are sorted and do not count as empty: 30 and 10 become left
  // 10 and right 30, 40 and 20 become top 20 and bottom 40.
  HRGN flipped = CreateRectRgn(30, 40, 10, 20);
  RECT box;
  EXPECT_EQ(GetRgnBox(flipped, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{10, 20, 30, 40}));
  DeleteObject(flipped);
}

// ---- cursor ------------------------------------------------------------------------------------

TEST_F(Standin, ClipCursorIsCutToTheVirtualScreen) {
  vwin::set_monitors(three); // virtual screen (-1080, -400)-(3200, 1520)
  // Each edge is cut to the virtual screen by itself. A rectangle wholly outside thus collapses to
  // a point at the near corner, (3200, 1520), and the cursor still counts as confined there.
  struct Case {
    const char *what;
    RECT asked, kept;
  } cases[] = {
      {"inside", {10, 20, 300, 400}, {10, 20, 300, 400}},
      {"across monitors", {-500, -100, 2500, 900}, {-500, -100, 2500, 900}},
      {"beyond the left and top", {-5000, -5000, 100, 100}, {-1080, -400, 100, 100}},
      {"beyond the right and bottom", {3000, 1400, 9000, 9000}, {3000, 1400, 3200, 1520}},
      {"wholly outside", {5000, 5000, 6000, 6000}, {3200, 1520, 3200, 1520}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(ClipCursor(&c.asked));
    EXPECT_TRUE(vwin::cursor_confined());
    EXPECT_EQ(vwin::cursor_clip(), c.kept);
    RECT r;
    EXPECT_TRUE(GetClipCursor(&r));
    EXPECT_EQ(r, c.kept);
  }
  EXPECT_TRUE(ClipCursor(nullptr));
  // The rectangle alone cannot show that the cursor is free, because a clip as large as the
  // virtual screen would read the same; hence the separate question.
  EXPECT_FALSE(vwin::cursor_confined());
  RECT r;
  GetClipCursor(&r);
  EXPECT_EQ(r, (RECT{-1080, -400, 3200, 1520}));
}

// ---- token, privilege and effects --------------------------------------------------------------

// The tools' sequence: open the token, look the privilege up, enable it, act, disable it, close.
BOOL enable_shutdown(HANDLE *token, DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) {
  // If this fails there is no handle to close. If the adjusting below fails, the handle is already
  // open and the caller has to close it all the same.
  if (!OpenProcessToken(GetCurrentProcess(), access, token)) return FALSE;
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid);
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // TRUE here does not mean that the privilege is enabled: the call also succeeds when the token
  // lacks it. The caller must look at the last error for ERROR_NOT_ALL_ASSIGNED, with no other
  // call in between that could change it.
  return AdjustTokenPrivileges(*token, FALSE, &tp, 0, nullptr, nullptr);
}

TEST_F(Standin, TokenPrivilegeStates) {
  // 0x28 is TOKEN_ADJUST_PRIVILEGES (0x20) with TOKEN_QUERY (0x8). In the "not held" row adjusted
  // is TRUE although enabled is false, which is the trap for code that checks the return value
  // alone.
  struct Case {
    const char *what;
    bool can_open, holds;
    DWORD access;
    BOOL opened, adjusted;
    DWORD error;
    bool enabled;
  } cases[] = {
      {"held", true, true, 0x28, TRUE, TRUE, ERROR_SUCCESS, true},
      {"not held", true, false, 0x28, TRUE, TRUE, ERROR_NOT_ALL_ASSIGNED, false},
      {"cannot open", false, true, 0x28, FALSE, FALSE, ERROR_ACCESS_DENIED, false},
      {"opened for query only", true, true, TOKEN_QUERY, TRUE, FALSE, ERROR_ACCESS_DENIED, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vwin::reset();
    vwin::set_token(c.can_open, c.holds);
    HANDLE token = nullptr;
    // A value that no row expects. The "held" row can then read ERROR_SUCCESS only if
    // AdjustTokenPrivileges has really set it.
    vwin::set_last_error(999);
    BOOL ok = enable_shutdown(&token, c.access);
    EXPECT_EQ(ok, c.adjusted);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(vwin::shutdown_privilege_enabled(), c.enabled);
    EXPECT_EQ(vwin::open_token_handles(), size_t(c.opened));
    // The row opened for query has a failed adjustment but an open handle, so closing depends on
    // opened and not on ok. The second close must fail, since the handle is gone after the first.
    if (c.opened) {
      EXPECT_TRUE(CloseHandle(token));
      EXPECT_FALSE(CloseHandle(token));
      EXPECT_EQ(vwin::open_token_handles(), 0u);
    }
  }
}

TEST_F(Standin, PrivilegedEffectsAreRecordedNotPerformed) {
  // Without the privilege only log-off and lock go through.
  EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN, SHTDN_REASON_FLAG_PLANNED));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_FALSE(SetSuspendState(FALSE, FALSE, FALSE));
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, SHTDN_REASON_FLAG_PLANNED));
  EXPECT_TRUE(LockWorkStation());
  HANDLE token;
  ASSERT_TRUE(enable_shutdown(&token));
  EXPECT_TRUE(ExitWindowsEx(EWX_RESTARTAPPS | EWX_FORCE, SHTDN_REASON_FLAG_PLANNED));
  EXPECT_TRUE(SetSuspendState(TRUE, FALSE, FALSE));
  // Disabling the privilege again closes the door.
  TOKEN_PRIVILEGES tp{};
  // The same record as for enabling, with attributes 0, which disables the privilege but leaves it
  // in the token, so it could be enabled again.
  tp.PrivilegeCount = 1;
  LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid);
  tp.Privileges[0].Attributes = 0;
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  EXPECT_FALSE(vwin::shutdown_privilege_enabled());
  EXPECT_FALSE(ExitWindowsEx(EWX_POWEROFF, 0));
  CloseHandle(token);
  EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, -1));
  mouse_event(MOUSEEVENTF_MOVE, 0, DWORD(-1), 0, 0);
  Sleep(40);
  // The refused calls leave no line, so the list holds the accepted ones in their order.
  // EWX_LOGOFF is 0, so with EWX_FORCE it reads 0x4, and EWX_RESTARTAPPS (0x40) with force reads
  // 0x44. Sleep is no effect and is summed on its own.
  EXPECT_EQ(vwin::effects(), (std::vector<std::string>{
                                 "ExitWindowsEx(0x4, 0x80000000)", "LockWorkStation()",
                                 "ExitWindowsEx(0x44, 0x80000000)", "SetSuspendState(1, 0, 0)",
                                 "MonitorPower(-1)", "MouseMove(0, -1)"}));
  EXPECT_EQ(vwin::slept_ms(), 40u);
}

// Every ExitWindowsEx that ends the session of the machine, the restart with the registered
// applications too, needs the privilege enabled; log-off does not, with or without force.
TEST_F(Standin, ExitWindowsExNeedsThePrivilegeBeyondLogOff) {
  const struct {
    UINT flags;
    bool needs_privilege;
  } cases[] = {
      {EWX_LOGOFF, false},      {EWX_LOGOFF | EWX_FORCE, false},     {EWX_LOGOFF | EWX_FORCEIFHUNG, false},
      {EWX_SHUTDOWN, true},     {EWX_REBOOT, true},                  {EWX_POWEROFF, true},
      {EWX_RESTARTAPPS, true},  {EWX_RESTARTAPPS | EWX_FORCE, true}, {EWX_RESTARTAPPS | EWX_FORCEIFHUNG, true},
  };
  // Each flag word runs once without and once with the privilege. Without it the six that go
  // beyond log-off must be refused; with it all nine are accepted.
  for (bool held : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::to_string(c.flags) + (held ? " held" : " not held"));
      vwin::reset();
      vwin::set_token(true, held);
      HANDLE token;
      // This succeeds in the pass without the privilege too, since AdjustTokenPrivileges returns
      // TRUE there. The next line makes sure that the state is the intended one before the call
      // under test.
      ASSERT_TRUE(enable_shutdown(&token));
      ASSERT_EQ(vwin::shutdown_privilege_enabled(), held);
      const bool accepted = held || !c.needs_privilege;
      EXPECT_EQ(ExitWindowsEx(c.flags, SHTDN_REASON_FLAG_PLANNED), accepted ? TRUE : FALSE);
      if (!accepted) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
      }
      // The reset at the start of each round makes this the count for one call: an accepted one
      // leaves one line, and a refused one must leave none.
      EXPECT_EQ(vwin::effects().size(), accepted ? 1u : 0u);
      CloseHandle(token);
    }
  }
}

TEST_F(Standin, ExecutionStateLastsOnlyWithContinuous) {
  // Each call returns the state before it, here the ES_CONTINUOUS of the reset. The three flags
  // add up to 0x80000000 + 0x40 + 0x1 = 0x80000041.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED), ES_CONTINUOUS);
  // Without ES_CONTINUOUS the request does not replace the lasting state, so the value from the
  // first call is still there afterwards.
  EXPECT_EQ(SetThreadExecutionState(ES_SYSTEM_REQUIRED), 0x80000041u);
  EXPECT_EQ(vwin::execution_state(), 0x80000041u);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), 0x80000041u);
  EXPECT_EQ(vwin::execution_state(), ES_CONTINUOUS);
  // An unknown flag is refused with 0. That cannot be mistaken for a previous state, which
  // contains at least ES_CONTINUOUS.
  EXPECT_EQ(SetThreadExecutionState(0x100), 0u);
}

TEST_F(Standin, PowerStatusAsSet) {
  SYSTEM_POWER_STATUS s{};
  ASSERT_TRUE(GetSystemPowerStatus(&s));
  // The values for a machine on mains power without a battery: flag 128 means no battery, 255 an
  // unknown percentage and 0xFFFFFFFF an unknown time. Code that shows them as plain numbers would
  // report 255 percent.
  EXPECT_EQ(s.ACLineStatus, 1);
  EXPECT_EQ(s.BatteryFlag, 128);
  EXPECT_EQ(s.BatteryLifePercent, 255);
  EXPECT_EQ(s.BatteryLifeTime, 0xFFFFFFFFu);
  // On battery: the flag 9 combines high (1) and charging (8), followed by 80 percent, 3600
  // seconds left and 7200 seconds when full.
  vwin::set_power_status({0, 9, 80, 0, 3600, 7200, });
  ASSERT_TRUE(GetSystemPowerStatus(&s));
  EXPECT_EQ(s.BatteryFlag, 9);
  EXPECT_EQ(s.BatteryFullLifeTime, 7200u);
}

// Looks the function up at run time, as it has to be done for a function that may be absent, and
// returns null when it is. It leaves two entries in the call log, GetModuleHandleA and
// GetProcAddress. The step through void (*)(void) is the generic function type that GCC accepts in
// such casts without a warning.
VARNOK_RegisterApplicationRestartFn find_restart() {
  return reinterpret_cast<VARNOK_RegisterApplicationRestartFn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "RegisterApplicationRestart")));
}

TEST_F(Standin, RegisterApplicationRestartPresentOrAbsent) {
  // The same module under both spellings must give the same handle, not two that merely work.
  EXPECT_EQ(GetModuleHandleA("KERNEL32"), GetModuleHandleA("kernel32.dll"));
  EXPECT_EQ(GetModuleHandleA("nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  VARNOK_RegisterApplicationRestartFn fn = find_restart();
  ASSERT_NE(fn, nullptr);
  const char16_t cmd[] = u"-r \"x\"";
  EXPECT_EQ(fn(cmd, 0), S_OK);
  EXPECT_TRUE(vwin::restart_registered());
  EXPECT_EQ(vwin::restart_command_line(), u"-r \"x\"");
  // The limit counts characters without the terminator: RESTART_MAX_CMD_LINE of them are accepted,
  // one more is refused, and the refusal leaves the earlier registration in place.
  std::u16string too_long(RESTART_MAX_CMD_LINE + 1, u'a');
  EXPECT_EQ(fn(too_long.c_str(), 0), E_INVALIDARG);
  EXPECT_EQ(vwin::restart_command_line(), u"-r \"x\"");
  std::u16string longest(RESTART_MAX_CMD_LINE, u'a');
  EXPECT_EQ(fn(longest.c_str(), 0), S_OK);
  // No command line, or an empty one, registers the restart without arguments.
  for (const char16_t *none : {u"", static_cast<const char16_t *>(nullptr)}) {
    // Clears the registration left by the previous round, so the checks below can be met only by
    // this call. The function pointer found earlier stays usable across the reset.
    vwin::reset();
    EXPECT_EQ(fn(none, 0), S_OK);
    EXPECT_TRUE(vwin::restart_registered());
    EXPECT_EQ(vwin::restart_command_line(), u"");
  }
  vwin::reset();
  // This function reports through its HRESULT, so E_FAIL is injected as the result and the last
  // error is left at 0.
  vwin::fail("RegisterApplicationRestart", E_FAIL, 0);
  EXPECT_EQ(fn(cmd, 0), E_FAIL);
  EXPECT_FALSE(vwin::restart_registered());

  vwin::set_restart_available(false);
  // The module is still found; it is the lookup in it that fails, hence ERROR_PROC_NOT_FOUND and
  // not ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(find_restart(), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
}

// ---- the call log and injected failures --------------------------------------------------------

TEST_F(Standin, EveryCallIsLoggedWithItsArguments) {
  HWND w = vwin::create_window("Figure 1", {100, 200, 900, 800});
  std::string h = vwin::str(w);
  FindWindowA(nullptr, "Figure 1");
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RECT clip{1, 2, 3, 4};
  ClipCursor(&clip);
  ClipCursor(nullptr);
  MONITORINFO info{};
  info.cbSize = 40;
  // The inner call has to finish before the outer one can start, so MonitorFromWindow stands
  // before GetMonitorInfoA in the log.
  GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info);
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  std::string m = vwin::str(vwin::monitor(0));
  // Flag words are logged as their sum: SWP_NOSIZE (0x1) and SWP_NOMOVE (0x2) give 0x3, and the
  // four RDW flags 0x1 + 0x4 + 0x80 + 0x400 give 0x485. Special handles appear as plain numbers,
  // HWND_TOPMOST as -1 and HWND_BROADCAST as 65535.
  EXPECT_EQ(vwin::log_lines(), (std::vector<std::string>{
                                   "FindWindowA(NULL, \"Figure 1\")",
                                   "SetWindowPos(" + h + ", -1, 0, 0, 0, 0, 0x3)",
                                   "ClipCursor({1, 2, 3, 4})",
                                   "ClipCursor(NULL)",
                                   "MonitorFromWindow(" + h + ", 0x2)",
                                   "GetMonitorInfoA(" + m + ", {cbSize=40})",
                                   "RedrawWindow(" + h + ", NULL, 0, 0x485)",
                                   "SendNotifyMessageA(65535, 0x112, 0xf170, 2)",
                               }));
  EXPECT_EQ(vwin::log_lines("ClipCursor"), (std::vector<std::string>{"ClipCursor({1, 2, 3, 4})", "ClipCursor(NULL)"}));
  vwin::clear_log();
  EXPECT_TRUE(vwin::log().empty());

  // The power calls, with the records and strings they were given.
  std::string kernel32 = vwin::str(GetModuleHandleA("kernel32.dll"));
  vwin::clear_log();
  HANDLE token;
  enable_shutdown(&token);
  ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_FLAG_PLANNED);
  SetSuspendState(FALSE, FALSE, FALSE);
  mouse_event(MOUSEEVENTF_MOVE, 0, DWORD(-1), 0, 0);
  SetThreadExecutionState(ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED);
  find_restart()(u"-r \"x\"", 0);
  std::string t = vwin::str(token);
  // The first four lines come from enable_shutdown, and -1 is the pseudo handle that
  // GetCurrentProcess returns. In the privilege record 1 is the count, 19 and 0 are the low and
  // high part of the LUID, and 0x2 is SE_PRIVILEGE_ENABLED.
  EXPECT_EQ(vwin::log_lines(), (std::vector<std::string>{
                                   "GetCurrentProcess()",
                                   "OpenProcessToken(-1, 0x28, ptr)",
                                   "LookupPrivilegeValueA(NULL, \"SeShutdownPrivilege\", ptr)",
                                   "AdjustTokenPrivileges(" + t + ", 0, {1, {19, 0, 0x2}}, 0, NULL, NULL)",
                                   "ExitWindowsEx(0x6, 0x80000000)",
                                   "SetSuspendState(0, 0, 0)",
                                   "mouse_event(0x1, 0, -1, 0, 0)",
                                   "SetThreadExecutionState(0x80000041)",
                                   "GetModuleHandleA(\"kernel32.dll\")",
                                   "GetProcAddress(" + kernel32 + ", \"RegisterApplicationRestart\")",
                                   "RegisterApplicationRestart(\"-r \\\"x\\\"\", 0x0)",
                               }));
  // Each entry keeps the last error its call left.
  std::vector<vwin::Call> calls = vwin::log();
  // Entry 3 is AdjustTokenPrivileges. Its last error is kept with the entry, so later calls cannot
  // overwrite it.
  EXPECT_EQ(calls[3].last_error, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(calls[3].args[2], "{1, {19, 0, 0x2}}");
}

TEST_F(Standin, InjectedFailuresHaveNoEffect) {
  HWND w = vwin::create_window("w", {0, 0, 100, 100});
  // The second call of a name fails, with the chosen result and last error.
  vwin::fail("ShowWindow", 0, 1400, 2);
  // The first call runs normally and hides the window. It returns TRUE because the window was
  // visible before.
  EXPECT_TRUE(ShowWindow(w, SW_HIDE) == TRUE);
  EXPECT_FALSE(IsWindowVisible(w));
  vwin::set_last_error(0);
  // The second call is the injected one. 0 would also be the normal answer for a hidden window, so
  // the last error and the unchanged state below are what prove the failure.
  EXPECT_EQ(ShowWindow(w, SW_MAXIMIZE), 0);
  EXPECT_EQ(GetLastError(), 1400u);
  EXPECT_FALSE(IsZoomed(w));
  EXPECT_EQ(ShowWindow(w, SW_MAXIMIZE), FALSE); // was hidden; the failure is used up
  EXPECT_TRUE(IsZoomed(w));
  // A pointer result injected as 0 is NULL; the log shows the error each call left.
  vwin::fail("MonitorFromWindow", 0, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), nullptr);
  // back() is still MonitorFromWindow, because control calls such as log() add no entry.
  EXPECT_EQ(vwin::log().back().last_error, DWORD(ERROR_INVALID_WINDOW_HANDLE));
  // Always failing, until reset.
  vwin::fail_always("OpenProcessToken", FALSE, ERROR_ACCESS_DENIED);
  HANDLE token;
  // Three rounds show that the failure is not used up, unlike one set with fail().
  // GetCurrentProcess is called each time as well and keeps working, since failures go by name.
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), 0x28, &token));
  EXPECT_EQ(vwin::open_token_handles(), 0u);
  vwin::reset();
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), 0x28, &token));
  // Calls that cannot fail on Windows can still be played: a bogus process handle, no sleep.
  vwin::fail("GetCurrentProcess", 0x1234, 0);
  // Nothing is injected for OpenProcessToken itself: it fails by its own check of the process
  // handle 0x1234, which shows that an injected result flows on into later calls.
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), 0x28, &token));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // Sleep has no result, so the 0 is ignored; what the injection changes is that the 40 ms are not
  // added to the total.
  vwin::fail("Sleep", 0, 0);
  Sleep(40);
  EXPECT_EQ(vwin::slept_ms(), 0u);
  // A failing GetMonitorInfoA writes nothing.
  vwin::fail("GetMonitorInfoA", FALSE, 1461);
  MONITORINFO info{};
  info.cbSize = 40;
  EXPECT_FALSE(GetMonitorInfoA(vwin::monitor(0), &info));
  // info was zeroed apart from cbSize, so a rectangle that is still zero shows that the failed
  // call did not write it.
  EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 0, 0}));
}

TEST_F(Standin, LastErrorIsSetByFailuresAndLeftBySuccesses) {
  HWND w = vwin::create_window("w", {0, 0, 100, 100});
  // Created and destroyed at once to get a handle that was real and no longer is.
  HWND stale = vwin::create_window("s", {0, 0, 1, 1});
  vwin::destroy_window(stale);
  RECT r;
  EXPECT_FALSE(GetWindowRect(stale, &r));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(GetWindowRect(w, &r));
  // The error of the failed call is still there after a success, so the last error means something
  // only right after a call has reported failure.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  // GetLastError is logged like the other calls, so a test that compares the whole log has to
  // count its own reads of it.
  EXPECT_EQ(vwin::log_lines("GetLastError").size(), 2u);
}

} // namespace

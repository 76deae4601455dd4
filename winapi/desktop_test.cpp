// The documented Win32 behaviours the desktop tools rely on, asserted the same way against the
// stand-in on Linux and against real Win32 (Wine on a private display) in the cross builds, so
// that the stand-in cannot drift from the system it plays.
#include "varnok_windows.h"
#if defined(VARNOK_WINAPI_STANDIN)
#include "standin.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

// RECT is a plain C struct without operators, and the EXPECT_EQ checks on rectangles need one. It
// stays outside the unnamed namespace because GoogleTest's templates find it by argument-dependent
// lookup, which searches the namespace of RECT, the global one.
bool operator==(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Found the same way as operator==; without it GoogleTest would print a failed rectangle as raw
// bytes instead of its four edges.
std::ostream &operator<<(std::ostream &o, const RECT &r) {
  return o << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Wine falls short of Windows in two places the tools touch (noted where they are checked).
bool under_wine() {
#if defined(VARNOK_WINAPI_STANDIN)
  return false;
#else
  // Wine's ntdll exports wine_get_version and Windows' own does not, so the lookup alone tells
  // them apart.
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#endif
}

// A visible top-level window with a sizable caption frame, not activated; the caption in UTF-8.
HWND make_window(const char *caption, RECT r) {
#if defined(VARNOK_WINAPI_STANDIN)
  return vwin::create_window(caption, r);
#else
  // A class name can be registered only once per process while it stays registered, so the flag
  // limits this to the first window; later windows reuse the class.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VarnokDesktopTest";
    RegisterClassA(&wc);
    registered = true;
  }
  // The rectangle holds edges but CreateWindowExA takes a width and a height, hence the
  // subtractions. The title starts empty because this call would read it in the ANSI code page,
  // while the caption is UTF-8.
  HWND w = CreateWindowExA(0, "VarnokDesktopTest", "", WS_OVERLAPPEDWINDOW, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // The length -1 converts the terminator too, so a caption must fit in 256 units including its
  // final zero.
  WCHAR wide[256];
  MultiByteToWideChar(CP_UTF8, 0, caption, -1, wide, 256);
  SetWindowTextW(w, wide);
  ShowWindow(w, SW_SHOWNA);
  return w;
#endif
}

void destroy(HWND w) {
#if defined(VARNOK_WINAPI_STANDIN)
  vwin::destroy_window(w);
#else
  DestroyWindow(w);
#endif
}

// Tests plant a recognisable value here before a call, so that a call which leaves the last error
// alone can be told from one that writes it.
void set_last_error(DWORD e) {
#if defined(VARNOK_WINAPI_STANDIN)
  vwin::set_last_error(e);
#else
  SetLastError(e);
#endif
}

// Owns the windows a test opens: those made through window() are destroyed in TearDown, which
// GoogleTest runs even when a failed ASSERT leaves the test early.
class Desktop : public ::testing::Test {
protected:
  void SetUp() override {
#if defined(VARNOK_WINAPI_STANDIN)
    vwin::reset();
#endif
  }
  void TearDown() override {
    for (HWND w : windows) destroy(w);
    // The clip belongs to the shared cursor and not to a window, so destroying the windows is not
    // relied on to lift it; otherwise it could carry over into the next test.
    ClipCursor(nullptr);
  }
  // The fixture keeps ownership of the returned handle. A test that destroys a window itself must
  // also take it out of windows, or TearDown would destroy it a second time.
  HWND window(const char *caption, RECT r) {
    windows.push_back(make_window(caption, r));
    return windows.back();
  }
  std::vector<HWND> windows;
};

RECT window_rect(HWND w) {
  RECT r{};
  EXPECT_TRUE(GetWindowRect(w, &r));
  return r;
}

// The origin is negative when a monitor lies left of or above the primary one, so the far edges
// are origin plus size: x = -1920 with a width of 3840 gives right = 1920.
RECT virtual_screen() {
  int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

TEST_F(Desktop, FindWindowSearchesCaptionsIgnoringCase) {
  // The spaces and the dot belong to the title. The search matches whole titles, so the later one
  // for the same words without this tail must find nothing.
  HWND a = window("Varnok desktop test: Alpha       .", {10, 10, 300, 200});
  HWND b = window("Varnok desktop test: Beta", {20, 20, 300, 200});
  set_last_error(1234);
  EXPECT_EQ(FindWindowA(nullptr, "VARNOK DESKTOP TEST: ALPHA       ."), a);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(FindWindowA(nullptr, "varnok desktop test: beta"), b);
  EXPECT_EQ(GetLastError(), 1234u);
  // A search that finds nothing may set an error under Wine (1407); the tools read none after it.
  EXPECT_EQ(FindWindowA(nullptr, "Varnok desktop test: Alpha"), nullptr);
  ShowWindow(b, SW_HIDE);
  EXPECT_EQ(FindWindowA(nullptr, "Varnok desktop test: Beta"), b) << "hidden windows are found too";
  EXPECT_TRUE(IsWindow(a));
  destroy(a);
  // a was the first window opened, so its handle is the first entry; dropping it keeps TearDown
  // from destroying it again.
  windows.erase(windows.begin());
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_EQ(FindWindowA(nullptr, "Varnok desktop test: Alpha       ."), nullptr);
}

// A UTF-16 title as WCHAR units (wchar_t on Windows, char16_t in the stand-in).
std::basic_string<WCHAR> wide(const std::u16string &u) { return std::basic_string<WCHAR>(u.begin(), u.end()); }

// FindWindowA reads its title in the ANSI code page (1252 here); the wide search finds every
// caption. Letters beyond ASCII ignore case too.
TEST_F(Desktop, FindWindowTitlesBeyondAscii) {
#if !defined(VARNOK_WINAPI_STANDIN)
  ASSERT_EQ(GetACP(), 1252u) << "the ANSI titles below are written in code page 1252";
#endif
  HWND cheese = window("Varnok K\xc3\xa4se       .", {10, 10, 300, 200});
  HWND japan = window("Varnok \xe6\x97\xa5\xe6\x9c\xac       .", {20, 20, 300, 200});
  HWND euro = window("Varnok 5 \xe2\x82\xac", {30, 30, 300, 200});
  // Each row searches by exactly one title. The UTF-8 bytes of the first caption fail as an ANSI
  // title because code page 1252 reads them as two letters. The question marks fail because they
  // are neither wildcards nor a match for characters the code page lacks.
  struct Case {
    const char *ansi; // null: search with the wide title
    std::u16string wide;
    HWND expected;
  } cases[] = {
      {"Varnok K\xe4se       .", u"", cheese},
      {"VARNOK K\xc4SE       .", u"", cheese},
      {"Varnok K\xc3\xa4se       .", u"", nullptr},
      {"Varnok 5 \x80", u"", euro},
      {"Varnok ??       .", u"", nullptr},
      {nullptr, u"Varnok K\u00e4se       .", cheese},
      {nullptr, u"varnok k\u00c4SE       .", cheese},
      {nullptr, u"Varnok \u65e5\u672c       .", japan},
      {nullptr, u"Varnok 5 \u20ac", euro},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ansi ? c.ansi : "wide");
    EXPECT_EQ(c.ansi ? FindWindowA(nullptr, c.ansi) : FindWindowW(nullptr, wide(c.wide).c_str()), c.expected);
  }
}

TEST_F(Desktop, MultiByteToWideCharFromTheAnsiCodePageAndUtf8) {
  WCHAR out[16];
  // The five bytes code page 1252 leaves undefined read as C1 controls.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80\x81\x8d\x8f\x90\x9d\x9f", -1, out, 16), 8);
  // Seven bytes plus the terminator, counted because the length is -1, make eight units. Only the
  // first and the last byte change value; the five between keep theirs.
  EXPECT_EQ(std::u16string(out, out + 8), (std::u16string{0x20AC, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x178, 0}));
  // An explicit length of 8 adds no terminator. The bytes split into 1 + 2 + 4 + 1: one unit each
  // for the letters, a surrogate pair for the four-byte character and U+FFFD for the invalid last
  // byte, five units in all.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xc3\xa4\xf0\x9f\x98\x80\xff", 8, out, 16), 5);
  EXPECT_EQ(std::u16string(out, out + 5), (std::u16string{u'a', 0xE4, 0xD83D, 0xDE00, 0xFFFD}));
  // An output size of zero only asks for the number of units needed, so the null buffer is never
  // written.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, nullptr, 0), 2);
  // Two units do not fit in one, and the call reports 0 instead of a truncated count.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, out, 1), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(Desktop, ShowWindowReportsVisibilityAndKeepsTheRestoredRectangle) {
  const RECT normal{100, 120, 600, 520};
  HWND w = window("w", normal);
  // The rows run in order on one window, each starting from the state the row before left.
  // Minimizing a maximized window remembers that it was maximized, so the first SW_RESTORE brings
  // that back and only the second reaches the normal rectangle. was_visible is the state before
  // the call, and a minimized window still counts as visible.
  struct Step {
    int cmd;
    BOOL was_visible;
    BOOL zoomed, iconic;
  } steps[] = {
      {SW_MAXIMIZE, TRUE, TRUE, FALSE}, {SW_MINIMIZE, TRUE, FALSE, TRUE}, {SW_RESTORE, TRUE, TRUE, FALSE},
      {SW_RESTORE, TRUE, FALSE, FALSE}, {SW_HIDE, TRUE, FALSE, FALSE},   {SW_HIDE, FALSE, FALSE, FALSE},
      {SW_SHOWNOACTIVATE, FALSE, FALSE, FALSE},
  };
  int k = 0;
  for (const Step &s : steps) {
    SCOPED_TRACE(k++);
    EXPECT_EQ(ShowWindow(w, s.cmd) != 0, s.was_visible != 0);
    EXPECT_EQ(IsZoomed(w) != 0, s.zoomed != 0);
    EXPECT_EQ(IsIconic(w) != 0, s.iconic != 0);
    // Only the normal state has to match the original rectangle, and it must do so while the
    // window is hidden as well.
    if (!s.zoomed && !s.iconic) {
      EXPECT_EQ(window_rect(w), normal);
    }
  }
  // Maximized, the window covers the work area of its monitor, its borders hanging over.
  ShowWindow(w, SW_MAXIMIZE);
  MONITORINFO info{};
  // GetMonitorInfoA checks this size on entry, so it has to be set before the call.
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info));
  RECT r = window_rect(w);
  EXPECT_LE(r.left, info.rcWork.left);
  EXPECT_LE(r.top, info.rcWork.top);
  EXPECT_GE(r.right, info.rcWork.right);
  EXPECT_GE(r.bottom, info.rcWork.bottom);
  // The overhang is equal on both sides: with a work area from 0 to 1920, a left edge of -8 goes
  // with a right edge of 1928.
  EXPECT_EQ(info.rcWork.left - r.left, r.right - info.rcWork.right);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  EXPECT_FALSE(IsZoomed(w));
  EXPECT_EQ(window_rect(w), normal);
}

TEST_F(Desktop, SetWindowPosFlagsAndTheTopmostStyle) {
  HWND w = window("w", {100, 100, 400, 300});
  // The call passes position 50, 60 and size 200 by 150 to a window at 100, 100 sized 300 by 200.
  // With both applied, right is 50 + 200 = 250; SWP_NOMOVE keeps the old corner, giving 100 + 200
  // = 300; SWP_NOSIZE keeps the old size, giving 50 + 300 = 350.
  struct Case {
    UINT flags;
    RECT expected;
  } cases[] = {
      {SWP_NOZORDER | SWP_NOACTIVATE, {50, 60, 250, 210}},
      {SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE, {100, 100, 300, 250}},
      {SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE, {50, 60, 350, 260}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    // Puts the window back to the same start, so no case depends on the one before it.
    SetWindowPos(w, nullptr, 100, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(SetWindowPos(w, HWND_TOP, 50, 60, 200, 150, c.flags));
    EXPECT_EQ(window_rect(w), c.expected);
  }
  // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the topmost state changes,
  // and it is read back from the extended style.
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(Desktop, StylesAndLayeredAttributes) {
  HWND w = window("w", {100, 100, 400, 300});
  LONG style = GetWindowLongA(w, GWL_STYLE);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  // SetWindowLongA returns the previous value, so the unmodified style is expected.
  EXPECT_EQ(SetWindowLongA(w, GWL_STYLE, style & ~WS_MAXIMIZEBOX), style);
  EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_MAXIMIZEBOX);

  EXPECT_FALSE(SetLayeredWindowAttributes(w, 0, 127, LWA_ALPHA)) << "needs WS_EX_LAYERED first";
  LONG ex = GetWindowLongA(w, GWL_EXSTYLE);
  EXPECT_EQ(SetWindowLongA(w, GWL_EXSTYLE, ex | WS_EX_LAYERED), ex);
  EXPECT_TRUE(SetLayeredWindowAttributes(w, 0x00FF00, 200, LWA_COLORKEY | LWA_ALPHA));
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
  EXPECT_EQ(key, 0x00FF00u);
  EXPECT_EQ(alpha, 200);
  EXPECT_EQ(flags, DWORD(LWA_COLORKEY | LWA_ALPHA));
  // ex was read before WS_EX_LAYERED was added, so writing it back takes the style off.
  SetWindowLongA(w, GWL_EXSTYLE, ex);
  EXPECT_FALSE(GetLayeredWindowAttributes(w, &key, &alpha, &flags)) << "removing the style ends it";

  // EnableWindow returns whether the window was disabled before.
  EXPECT_FALSE(EnableWindow(w, FALSE));
  // The window is already disabled by the previous call, so the same call now returns TRUE; the
  // result does not tell success from failure.
  EXPECT_TRUE(EnableWindow(w, FALSE));
  EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_DISABLED);
  EXPECT_TRUE(EnableWindow(w, TRUE));
}

TEST_F(Desktop, WindowRegions) {
  HWND w = window("w", {100, 100, 916, 739});
  // GetWindowRgn copies into a region that must already exist; the initial shape of probe does not
  // matter.
  HRGN probe = CreateRectRgn(0, 0, 1, 1);
  EXPECT_EQ(GetWindowRgn(w, probe), ERROR) << "no region yet";
  HRGN r = CreateRectRgn(8, 23, 808, 631);
  // A successful call hands r over to the system, so it must not be used or deleted afterwards,
  // unlike probe, which stays the test's own. Its coordinates count from the window's upper left
  // corner, not from the screen's.
  EXPECT_TRUE(SetWindowRgn(w, r, TRUE));
  RECT box{};
  EXPECT_EQ(GetWindowRgn(w, probe), SIMPLEREGION);
  EXPECT_EQ(GetRgnBox(probe, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{8, 23, 808, 631}));
  EXPECT_TRUE(SetWindowRgn(w, nullptr, TRUE));
  EXPECT_EQ(GetWindowRgn(w, probe), ERROR);
  EXPECT_TRUE(DeleteObject(probe));
  // Left equals right, so the region has no width. It is still a valid handle whose box reports
  // NULLREGION, which differs from the ERROR of a window without a region.
  HRGN empty = CreateRectRgn(5, 5, 5, 50);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
  EXPECT_TRUE(DeleteObject(empty));
}

TEST_F(Desktop, ClipCursorIsCutToTheScreen) {
  RECT v = virtual_screen();
  RECT r{};
  ASSERT_TRUE(GetClipCursor(&r));
  EXPECT_EQ(r, v) << "a free cursor reports the whole virtual screen";
  RECT inside{v.left + 10, v.top + 20, v.left + 110, v.top + 70};
  // Reaches 500 past both sides but stays within the screen vertically, so only left and right are
  // expected to be cut.
  RECT beyond{v.left - 500, v.top + 10, v.right + 500, v.top + 60};
  // Wine on a display without a window manager takes a clip but does not confine the pointer
  // (GetClipCursor keeps reporting the whole screen), so clips are read back elsewhere only.
  const bool confines_cursor = !under_wine();
  EXPECT_TRUE(ClipCursor(&inside));
  GetClipCursor(&r);
  if (confines_cursor) {
    EXPECT_EQ(r, inside);
  }
  EXPECT_TRUE(ClipCursor(&beyond));
  GetClipCursor(&r);
  if (confines_cursor) {
    EXPECT_EQ(r, (RECT{v.left, v.top + 10, v.right, v.top + 60}));
  }
  EXPECT_TRUE(ClipCursor(nullptr));
  GetClipCursor(&r);
  EXPECT_EQ(r, v);
}

// data points to the number of calls still allowed. Each call takes one off, and the callback
// returns FALSE once none are left, which ends the enumeration.
BOOL CALLBACK count_until(HMONITOR, HDC, LPRECT, LPARAM data) {
  int *left = reinterpret_cast<int *>(data);
  return --*left > 0;
}

TEST_F(Desktop, MonitorsAndMetrics) {
  MONITORINFO info{};
  // The primary monitor has its upper left corner at the origin of the virtual screen, so this
  // point always lies on it.
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(primary, nullptr);
  // MONITORINFO is 40 bytes long, so these try an unset size and one byte to either side of the
  // right one.
  for (DWORD size : {DWORD(0), DWORD(39), DWORD(41)}) {
    SCOPED_TRACE(size);
    info.cbSize = size;
    EXPECT_FALSE(GetMonitorInfoA(primary, &info));
  }
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(primary, &info));
  EXPECT_TRUE(info.dwFlags & MONITORINFOF_PRIMARY);
  EXPECT_EQ(info.rcMonitor.left, 0);
  EXPECT_EQ(info.rcMonitor.top, 0);
  EXPECT_EQ(info.rcMonitor.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(info.rcMonitor.bottom, GetSystemMetrics(SM_CYSCREEN));

  RECT v = virtual_screen();
  POINT outside{v.right + 5000, v.bottom + 5000};
  EXPECT_EQ(MonitorFromPoint(outside, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(outside, MONITOR_DEFAULTTOPRIMARY), primary);
  EXPECT_NE(MonitorFromPoint(outside, MONITOR_DEFAULTTONEAREST), nullptr);
  // Lies wholly past the lower right corner, so it touches no monitor and the result depends on
  // the fallback flag alone.
  HWND off = window("off", {v.right + 100, v.bottom + 100, v.right + 300, v.bottom + 300});
  EXPECT_EQ(MonitorFromWindow(off, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromWindow(off, MONITOR_DEFAULTTOPRIMARY), primary);
  HWND on = window("on", {10, 10, 200, 200});
  EXPECT_EQ(MonitorFromWindow(on, MONITOR_DEFAULTTONULL), primary);

  // The start is far above any real monitor count, so the callback never stops early and 1000 -
  // all is the number of calls made.
  int all = 1000;
  EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, count_until, reinterpret_cast<LPARAM>(&all)));
  EXPECT_EQ(1000 - all, GetSystemMetrics(SM_CMONITORS));
  int one = 1;
  EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, count_until, reinterpret_cast<LPARAM>(&one)))
      << "a callback that returns FALSE stops the enumeration";
}

TEST_F(Desktop, TokenPrivilegeAndModules) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid));
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges returns TRUE even when the account lacks the privilege and tells the
  // cases apart only through the last error. The planted 999 would show up if the call left it
  // untouched.
  set_last_error(999);
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  // Has to be read straight after the call, before another one can overwrite it.
  DWORD e = GetLastError();
  EXPECT_TRUE(e == ERROR_SUCCESS || e == ERROR_NOT_ALL_ASSIGNED) << e;
  // Attributes of zero disable the privilege again, so the rest of the test process does not run
  // with it enabled.
  tp.Privileges[0].Attributes = 0;
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  EXPECT_TRUE(CloseHandle(token));

  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_NE(GetProcAddress(kernel32, "RegisterApplicationRestart"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunctionHere"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));

  // GetProcAddress returns a generic function pointer; the step through void (*)(void) avoids
  // compiler warnings about casting between unlike function types.
  auto restart = reinterpret_cast<VARNOK_RegisterApplicationRestartFn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(kernel32, "RegisterApplicationRestart")));
  // The last element becomes the terminator, which leaves RESTART_MAX_CMD_LINE + 1 characters, one
  // more than the limit.
  std::vector<WCHAR> too_long(RESTART_MAX_CMD_LINE + 2, 'a');
  too_long.back() = 0;
  // Wine's registration accepts any length; Windows refuses more than RESTART_MAX_CMD_LINE.
  if (!under_wine()) {
    EXPECT_EQ(restart(too_long.data(), 0), E_INVALIDARG);
  }
  const WCHAR empty[] = {0};
  EXPECT_EQ(restart(empty, 0), S_OK);

  // The execution state lasts from one ES_CONTINUOUS call to the next.
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  // Each call returns the state it replaces: first the two flags set above, then the bare
  // ES_CONTINUOUS set here. The first result goes unchecked, since it depends on what ran earlier
  // in the thread.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);

  SYSTEM_POWER_STATUS s{};
  ASSERT_TRUE(GetSystemPowerStatus(&s));
  // The values depend on the machine, so only their ranges are checked; 255 means unknown in both
  // fields.
  EXPECT_TRUE(s.ACLineStatus <= 1 || s.ACLineStatus == 255);
  EXPECT_TRUE(s.BatteryLifePercent <= 100 || s.BatteryLifePercent == 255);
}

} // namespace

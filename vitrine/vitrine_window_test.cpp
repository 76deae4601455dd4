// Vitrine on the windows of real figures: what each command does is read back from the window
// through the Windows API (styles, region, layered attributes, cursor clip, rectangle and state)
// and from the figure's own properties. On Windows these are real windows; on Linux the same
// tests run against the stand-in.
#include "varnok_testing.h"

#include "varnok_windows.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char *const kFn = "Vitrine";

HWND window_of(double figure) { return static_cast<HWND>(vhost::figure_window(figure)); }

// The handle is sign-extended through int64_t before it becomes unsigned. In a 32-bit build a
// handle of 0x80000001 therefore gives 0xFFFFFFFF80000001, not 0x0000000080000001, and expected
// values must be built the same way to compare equal.
vt::Arr handle_value(HWND h) {
  return vt::typed<uint64_t>({1, 1}, {static_cast<uint64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(h)))});
}

std::vector<double> prop4(double f, const char *name) { return vt::values(mexGet(f, name)); }

// Reads one field of the first output, taken as a scalar struct. The output has to exist, so
// callers assert r.ok before they come here.
std::vector<double> field(const vt::Result &r, const char *name) {
  return vt::values(mxGetField(r.outputs[0].get(), 0, name));
}

struct Rect {
  LONG left, top, right, bottom;
  // Equality and the stream operator below let EXPECT_EQ compare rectangles and print both sides
  // when they differ.
  bool operator==(const Rect &o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

std::ostream &operator<<(std::ostream &os, const Rect &r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

Rect window_rect(HWND h) {
  // Zeroed first, so a failed GetWindowRect gives an empty rectangle instead of stray stack
  // values.
  RECT r{};
  GetWindowRect(h, &r);
  return {r.left, r.top, r.right, r.bottom};
}

// A screen rectangle from a MATLAB position, as the figure's properties count it: from the
// primary monitor's lower-left corner.
Rect screen_rect(const std::vector<double> &p) {
  const LONG h = GetSystemMetrics(SM_CYSCREEN);
  // MATLAB counts from 1 and upwards, Windows from 0 and downwards. On a screen 1080 high, {101,
  // 151, 400, 300} gives left 100, bottom 1080 - 151 + 1 = 930, top 630 and right 500. Right and
  // bottom lie just outside the area, as in a RECT.
  const LONG left = LONG(p[0]) - 1, bottom = h - LONG(p[1]) + 1;
  return {left, bottom - LONG(p[3]), left + LONG(p[2]), bottom};
}

// Gives each test a fresh figure f with its window w, at a known name and position. The tests
// change window state freely, since the figure is deleted afterwards.
class VitrineWindowTest : public ::testing::Test {
protected:
  double f = 0;
  HWND w = nullptr;

  // Taking the vector by value keeps the input arrays alive until the call has returned.
  vt::Result vit(int nlhs, std::vector<vt::Arr> inputs) { return vt::call(kFn, nlhs, vt::refs(inputs)); }
  template <class... A> vt::Result on_figure(int nlhs, const char *command, A &&...args) {
    return vit(nlhs, vt::arrays(vt::dbl(f), vt::str(command), std::forward<A>(args)...));
  }

  // A failed assertion here skips the test body, so the tests can rely on w being a window.
  // TearDown still runs.
  void SetUp() override {
    vhost::clear(kFn);
    f = vhost::figure();
    w = window_of(f);
    ASSERT_NE(w, nullptr);
    vt::Arr name = vt::str("Vitrine window test");
    ASSERT_EQ(mexSet(f, "Name", name.get()), 0);
    vt::Arr place = vt::row({101, 151, 400, 300});
    ASSERT_EQ(mexSet(f, "Position", place.get()), 0);
    vhost::drawnow();
  }
  void TearDown() override {
    // The cursor clip belongs to the whole desktop, not to the figure. It is released here so that
    // a test that stops halfway cannot leave the cursor confined for the next one.
    ClipCursor(nullptr);
    vhost::delete_all_figures();
  }
};

TEST_F(VitrineWindowTest, TitleSearchFindsTheFigureAndRestoresItsTitle) {
  vt::Result r = on_figure(1, "GetHWnd");
  ASSERT_TRUE(vt::Returns(r, handle_value(w).get()));
  EXPECT_EQ(vt::text(mexGet(f, "Name")), "Vitrine window test");
  EXPECT_EQ(vt::text(mexGet(f, "NumberTitle")), "on");
  // Another figure with the same name is told apart by its number while the search runs.
  const double g = vhost::figure();
  vt::Arr name = vt::str("Vitrine window test");
  ASSERT_EQ(mexSet(g, "Name", name.get()), 0);
  vhost::drawnow();
  EXPECT_TRUE(vt::Returns(vit(1, vt::arrays(vt::dbl(g), vt::str("GetHWnd"))), handle_value(window_of(g)).get()));
}

// Every name a figure can show is found: ASCII, characters of the ANSI code page and characters
// beyond it.
TEST_F(VitrineWindowTest, TitleSearchFindsNamesBeyondAscii) {
  // The last name holds a character outside the 16-bit range, stored as a surrogate pair: three
  // characters, four UTF-16 units. The comparison with text16 below checks that the pair comes
  // back whole.
  const std::u16string names[] = {u"Plain name", u"K\u00e4se", u"\u65e5\u672c", u"\u20ac \U0001F600"};
  for (const std::u16string &name : names) {
    SCOPED_TRACE(vt::text(vt::str16(name).get()));
    vt::Arr value = vt::str16(name);
    ASSERT_EQ(mexSet(f, "Name", value.get()), 0);
    vhost::drawnow();
    EXPECT_TRUE(vt::Returns(on_figure(1, "GetHWnd"), handle_value(w).get()));
    EXPECT_EQ(vt::text16(mexGet(f, "Name")), name);
    EXPECT_EQ(vt::text(mexGet(f, "NumberTitle")), "on");
  }
}

// A handle that is not finite is no figure: no window is touched.
TEST_F(VitrineWindowTest, NonFiniteHandleIsNoFigure) {
  for (double h : {double(NAN), double(INFINITY), -double(INFINITY)}) {
    SCOPED_TRACE(h);
    EXPECT_TRUE(vt::Fails(vit(0, vt::arrays(vt::dbl(h), vt::str("Hide"))), "Varnok:Vitrine:BadInput1",
                          "*** Vitrine[mex]: Invalid figure handle."));
    // Hide was the command, so a window that is still visible shows that it was not applied to
    // this figure.
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(vt::text(mexGet(f, "Name")), "Vitrine window test");
  }
}

// The handle widened from a signed value names the same window when narrowed back, on 32 and
// 64 bits alike.
TEST_F(VitrineWindowTest, GetHWndHandedBack) {
  vt::Result r = on_figure(1, "GetHWnd");
  ASSERT_TRUE(r.ok);
  uint64_t value = 0;
  std::memcpy(&value, mxGetData(r.outputs[0].get()), sizeof value);
  EXPECT_EQ(static_cast<int64_t>(value), static_cast<int64_t>(reinterpret_cast<intptr_t>(w)));
  // Going through uintptr_t drops the upper half on 32 bits, which undoes the sign extension; on
  // 64 bits nothing is lost.
  EXPECT_EQ(reinterpret_cast<HWND>(static_cast<uintptr_t>(value)), w);
  vt::Result back = vit(1, vt::arrays(vt::copy(r.outputs[0].get()), vt::str("GetStatus")));
  EXPECT_TRUE(vt::Returns(back, vt::str("normal").get()));
  // A handle with the upper half set is no window.
  vt::Arr bogus = vt::typed<uint64_t>({1, 1}, {value ^ 0x5A5A5A5A00000000ull ^ 0x5A5Au});
  EXPECT_TRUE(vt::Fails(vit(0, vt::arrays(std::move(bogus), vt::str("Show"))), "Varnok:Vitrine:BadHWND",
                        "*** Vitrine[mex]: HWND does not point to an existing window."));
}

TEST_F(VitrineWindowTest, PositionsRoundTrip) {
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "OuterPosition", vt::row({101, 201, 640, 480}))));
  vt::Result outer = on_figure(1, "OuterPosition");
  ASSERT_TRUE(outer.ok);
  EXPECT_EQ(field(outer, "Position"), (std::vector<double>{101, 201, 640, 480}));
  EXPECT_EQ(field(outer, "MonitorIndex"), std::vector<double>{1});
  // The position is checked by three routes: the command's own output, the window's real rectangle
  // and the figure's property. An error made alike in setting and reading would still show in the
  // rectangle.
  EXPECT_EQ(window_rect(w), screen_rect({101, 201, 640, 480}));
  EXPECT_EQ(prop4(f, "OuterPosition"), (std::vector<double>{101, 201, 640, 480}));

  // The fractions tell truncation from rounding: 400.7 has to come back as 400, where rounding
  // would give 401.
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "Position", vt::row({151, 181, 400.7, 300.2}))));
  vt::Result inner = on_figure(1, "Position");
  ASSERT_TRUE(inner.ok);
  EXPECT_EQ(field(inner, "Position"), (std::vector<double>{151, 181, 400, 300}));
  EXPECT_EQ(prop4(f, "Position"), (std::vector<double>{151, 181, 400, 300}));
  // A raw handle reads the same outer position as the figure.
  vt::Result by_figure = on_figure(1, "OuterPosition");
  ASSERT_TRUE(by_figure.ok);
  EXPECT_EQ(field(by_figure, "Position"), prop4(f, "OuterPosition"));
  EXPECT_TRUE(vt::Returns(vit(1, vt::arrays(handle_value(w), vt::str("outer"))), by_figure.outputs[0].get()));
}

TEST_F(VitrineWindowTest, StateAndStatus) {
  struct Step {
    const char *command;
    const char *status;
  };
  // The order matters, as each step starts from the state the last one left. Hide and Show expect
  // "normal" because the status tells only how the window is placed, not whether it is visible;
  // visibility is checked after the loop.
  const Step steps[] = {{"max", "maximized"}, {"Restore", "normal"}, {"min", "minimized"},
                        {"Restore", "normal"},  {"Hide", "normal"},    {"Show", "normal"}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.command);
    ASSERT_TRUE(vt::Succeeds(on_figure(0, s.command)));
    EXPECT_TRUE(vt::Returns(on_figure(1, "GetStatus"), vt::str(s.status).get()));
    EXPECT_EQ(IsZoomed(w) != 0, std::string(s.status) == "maximized");
    EXPECT_EQ(IsIconic(w) != 0, std::string(s.status) == "minimized");
  }
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "Hide")));
  EXPECT_FALSE(IsWindowVisible(w));
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "Show")));
  EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(VitrineWindowTest, StylesReadBack) {
  struct Case {
    const char *command;
    LONG bit;
  };
  // These commands switch the title bar's buttons by their style bits, unlike "max" and "min",
  // which change the window's state. The check on IsZoomed and IsIconic below keeps the two apart.
  const Case cases[] = {{"Maximize", WS_MAXIMIZEBOX}, {"Minimize", WS_MINIMIZEBOX}, {"Button", WS_SYSMENU}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(vt::Succeeds(on_figure(0, c.command, vt::str("off"))));
    EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & c.bit, 0);
    EXPECT_FALSE(IsZoomed(w) || IsIconic(w));
    ASSERT_TRUE(vt::Succeeds(on_figure(0, c.command, vt::logical({1, 1}, {true}))));
    EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & c.bit, c.bit);
  }
}

TEST_F(VitrineWindowTest, RegionReadBack) {
  const Rect outer = window_rect(w);
  const Rect inner = screen_rect(prop4(f, "Position"));
  // GetWindowRgn copies into a region that must already exist, so an empty one is made to receive
  // it. It stays the test's own and is deleted at the end.
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  RECT box{};
  struct Case {
    const char *what;
    std::vector<double> value; // empty: the inner area
    Rect expected;             // screen coordinates
  };
  // Clip positions count from 1 at the inner area's lower-left corner. With an inner area of {100,
  // 630, 500, 930}, the value {11, 21, 30, 40} gives left 110, bottom 910, top 870 and right 140.
  const std::vector<Case> cases = {
      {"inner area", {}, inner},
      {"lower-left 100 x 50", {1, 1, 100, 50}, {inner.left, inner.bottom - 50, inner.left + 100, inner.bottom}},
      {"inside", {11, 21, 30, 40}, {inner.left + 10, inner.bottom - 60, inner.left + 40, inner.bottom - 20}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vt::Succeeds(c.value.empty() ? on_figure(0, "Clip") : on_figure(0, "Clip", vt::row(c.value))));
    ASSERT_EQ(GetWindowRgn(w, probe), SIMPLEREGION);
    GetRgnBox(probe, &box);
    // A window region is measured from the window's upper-left corner, borders included, so the
    // outer corner is subtracted from the screen coordinates.
    const Rect relative = {c.expected.left - outer.left, c.expected.top - outer.top, c.expected.right - outer.left,
                           c.expected.bottom - outer.top};
    EXPECT_EQ((Rect{box.left, box.top, box.right, box.bottom}), relative);
  }
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "Clip", vt::dbl(0))));
  // A single 0 removes the region, and GetWindowRgn answers ERROR for a window that has none.
  EXPECT_EQ(GetWindowRgn(w, probe), ERROR);
  DeleteObject(probe);
}

TEST_F(VitrineWindowTest, LayeredAttributesReadBack) {
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "Alpha", vt::dbl(0.5), vt::num(mxINT16_CLASS, {1, 3}, {255, 128, 0}))));
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_LAYERED, WS_EX_LAYERED);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
  // A COLORREF holds red in its lowest byte, so {255, 128, 0} reads as 0x0080FF. The alpha is cut,
  // not rounded: 0.5 * 255 = 127.5 gives 127.
  EXPECT_EQ(key, COLORREF(0x0080FF));
  EXPECT_EQ(alpha, 127);
  EXPECT_EQ(flags, DWORD(LWA_COLORKEY | LWA_ALPHA));
  // Without a colour the key flag has to go, while the window stays layered even at full alpha.
  // Only Opaque takes the layered style away, after which the attributes can no longer be read.
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "Alpha", vt::dbl(1))));
  ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
  EXPECT_EQ(alpha, 255);
  EXPECT_EQ(flags, DWORD(LWA_ALPHA));
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "Opaque")));
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_FALSE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
}

// Whether this system shows a cursor clip at all: Wine on a bare X server accepts ClipCursor but
// keeps the cursor free, as it confines only through a pointer grab that needs a window manager.
bool clip_shows() {
  RECT probe{10, 10, 60, 60}, seen{};
  ClipCursor(&probe);
  GetClipCursor(&seen);
  ClipCursor(nullptr);
  return seen.left == 10 && seen.top == 10 && seen.right == 60 && seen.bottom == 60;
}

TEST_F(VitrineWindowTest, CursorClipReadBack) {
  if (!clip_shows()) GTEST_SKIP() << "this system does not show a cursor clip";
  // Read after clip_shows has released its probe, so this is the unconfined area that unlocking
  // must bring back.
  RECT free_clip{};
  ASSERT_TRUE(GetClipCursor(&free_clip));
  RECT clip{};
  // A scalar 1 confines the cursor to the whole window with its borders; four values name a
  // rectangle inside the inner area, counted as for Clip.
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "LockCursor", vt::dbl(1))));
  ASSERT_TRUE(GetClipCursor(&clip));
  EXPECT_EQ((Rect{clip.left, clip.top, clip.right, clip.bottom}), window_rect(w));
  const Rect inner = screen_rect(prop4(f, "Position"));
  ASSERT_TRUE(vt::Succeeds(on_figure(0, "LockCursor", vt::row({1, 1, 100, 50}))));
  ASSERT_TRUE(GetClipCursor(&clip));
  EXPECT_EQ((Rect{clip.left, clip.top, clip.right, clip.bottom}),
            (Rect{inner.left, inner.bottom - 50, inner.left + 100, inner.bottom}));
  // Unlocking takes no figure handle: the command stands alone as the first input.
  ASSERT_TRUE(vt::Succeeds(vit(0, vt::arrays(vt::str("unlockcursor")))));
  ASSERT_TRUE(GetClipCursor(&clip));
  EXPECT_EQ((Rect{clip.left, clip.top, clip.right, clip.bottom}),
            (Rect{free_clip.left, free_clip.top, free_clip.right, free_clip.bottom}));
}

TEST_F(VitrineWindowTest, MonitorOfTheFigure) {
  vt::Result r = on_figure(1, "Monitor");
  ASSERT_TRUE(r.ok);
  // These metrics describe the primary monitor, whose MATLAB position starts at {1, 1}. The test
  // relies on the figure lying there, where SetUp placed it.
  const double width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(field(r, "Position"), (std::vector<double>{1, 1, width, height}));
  EXPECT_EQ(field(r, "MonitorIndex"), std::vector<double>{1});
  EXPECT_EQ(field(r, "isOnScreen"), std::vector<double>{1});
}

} // namespace

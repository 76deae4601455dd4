// Figures of the embedded host as windows, seen from a deliverable: properties through
// mexGet/mexSet, captions after drawnow, FindWindowA on a caption, rectangles through
// GetWindowRect; and the "double" built-in. The same cases run against the stand-in on Linux
// and against real windows under Wine.
#include "varnok_testing.h"
#include "varnok_windows.h"
#if defined(VARNOK_WINAPI_STANDIN)
#include "standin.h"
#endif

#include <cmath>
#include <limits>

namespace {

using vt::Arr;
using vt::str;

// The name under which vt::call finds the deliverable; each test reaches mexGet, mexSet and the
// Win32 calls through it.
const char *const probe = "figure_probe";

// The fixture clears all figures before and after each test, so figure numbers start at 1 again
// and tests may expect captions such as "Figure 1". The static helpers each wrap one probe
// command: they make the call, check that it succeeded and unpack its output.
class Figures : public ::testing::Test {
protected:
  void SetUp() override {
#if defined(VARNOK_WINAPI_STANDIN)
    // Only the simulated desktop can be put back to its starting state; against real windows the
    // deletion of the figures has to be enough.
    vwin::reset();
#endif
    vhost::delete_all_figures();
  }
  void TearDown() override { vhost::delete_all_figures(); }

  // Reads a property through the probe's {value, found} cell. A caller that passes no found
  // pointer sees a missing property only as [].
  static Arr get(double fig, const std::string &property, bool *found = nullptr) {
    vt::Result r = vt::call(probe, 1, {str("get").get(), vt::dbl(fig).get(), str(property).get()});
    EXPECT_TRUE(vt::Succeeds(r));
    const mxArray *cell = r.outputs[0].get();
    if (found) *found = vt::values(mxGetCell(cell, 1))[0] != 0;
    // The cell belongs to r, which ends with this function, so the value has to be copied out.
    return vt::copy(mxGetCell(cell, 0));
  }
  // Returns the status of mexSet itself: the tests expect 0 for an accepted value and 1 for a
  // refused one. The call to the probe succeeds in both cases.
  static int set(double fig, const std::string &property, const mxArray *value) {
    vt::Result r = vt::call(probe, 1, {str("set").get(), vt::dbl(fig).get(), str(property).get(), value});
    EXPECT_TRUE(vt::Succeeds(r));
    return int(vt::values(r.outputs[0].get())[0]);
  }
  static void drawnow() {
    // The 0 is a filler: the probe refuses a call with fewer than two inputs, and "drawnow" takes
    // none of its own.
    vt::Result r = vt::call(probe, 1, {str("drawnow").get(), vt::dbl(0).get()});
    ASSERT_TRUE(vt::Succeeds(r));
    EXPECT_EQ(vt::values(r.outputs[0].get())[0], 0);
  }
  // Gives the window that FindWindowA finds for a whole caption, or null when no window has it.
  // Hidden windows are found as well.
  static void *find(const std::string &caption) {
    vt::Result r = vt::call(probe, 1, {str("find").get(), str(caption).get()});
    EXPECT_TRUE(vt::Succeeds(r));
    return reinterpret_cast<void *>(uintptr_t(*static_cast<uint64_t *>(mxGetData(r.outputs[0].get()))));
  }
  static Arr hwnd_arg(void *w) {
    // Packs the handle as the uint64 scalar that the probe's window_of reads back.
    Arr a = vt::zeros(mxUINT64_CLASS, {1, 1});
    *static_cast<uint64_t *>(mxGetData(a.get())) = reinterpret_cast<uintptr_t>(w);
    return a;
  }
  // GetWindowRect as [left top right bottom].
  static std::vector<double> rect(void *w) {
    vt::Result r = vt::call(probe, 1, {str("rect").get(), hwnd_arg(w).get()});
    EXPECT_TRUE(vt::Succeeds(r));
    // Empty when GetWindowRect failed, which is how a test sees that a window no longer exists.
    return vt::values(r.outputs[0].get());
  }
  static double screen_height() {
    vt::Result r = vt::call(probe, 1, {str("screenh").get(), vt::dbl(0).get()});
    EXPECT_TRUE(vt::Succeeds(r));
    return vt::values(r.outputs[0].get())[0];
  }
  // A window rectangle [l t r b] as MATLAB's [X Y W H] on this screen.
  static std::vector<double> as_position(const std::vector<double> &r) {
    // Windows counts from 0 at the top left, MATLAB from 1 at the bottom left. With a screen
    // height of 1080, {30, 40, 830, 640} becomes X = 31, Y = 1080 - 640 + 1 = 441, W = 800, H =
    // 600.
    double h = screen_height();
    return {r[0] + 1, h - r[3] + 1, r[2] - r[0], r[3] - r[1]};
  }
};

// Setting Name or NumberTitle changes only the property; the window keeps its old caption until
// drawnow. Each case therefore looks for the new caption before drawnow and again after it.
TEST_F(Figures, CaptionFollowsNameAndNumberTitleOnlyAtDrawnow) {
  double fig = vhost::figure();
  double other = vhost::figure();
  ASSERT_EQ(fig, 1);
  ASSERT_EQ(other, 2);
  // The window is fetched once and compared throughout, so the test also shows that a caption
  // change keeps the same window.
  void *w = vhost::figure_window(fig);
  EXPECT_EQ(find("Figure 1"), w);
  EXPECT_EQ(find("Figure 2"), vhost::figure_window(other));

  struct Case {
    std::string name, number_title, caption;
  } cases[] = {
      {"Signals", "on", "Figure 1: Signals"},
      {"Signals", "off", "Signals"},
      {"", "on", "Figure 1"},
      {"Temp       .", "OFF", "Temp       ."},
      {"x", "On", "Figure 1: x"},
  };
  // The caption on screen now. It starts as the default one and moves on after each drawnow, so
  // the next case knows what must still be found.
  std::string shown = "Figure 1";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(set(fig, "Name", str(c.name).get()), 0);
    EXPECT_EQ(set(fig, "NumberTitle", str(c.number_title).get()), 0);
    // A case whose caption equals the one already shown would be found at once, so the check for
    // an early change makes sense only when the two differ.
    if (shown != c.caption) {
      EXPECT_EQ(find(c.caption), nullptr) << "caption changed before drawnow";
    }
    // The search matches whole captions, so finding the old one here shows that neither of the two
    // set calls has reached the window yet.
    EXPECT_EQ(find(shown), w);
    drawnow();
    EXPECT_EQ(find(c.caption), w);
    shown = c.caption;
  }
  // A Name beyond ASCII is kept unit for unit.
  const std::u16string units = u"Gr\u00fc\u00dfe \u03a9 \U0001F600";
  // The last character of units takes two UTF-16 units, so a Name cut or converted by way of a
  // narrower character set would come back different.
  EXPECT_EQ(set(fig, "Name", vt::str16(units).get()), 0);
  EXPECT_EQ(vt::text16(get(fig, "Name").get()), units);
  // No drawnow has run since the last case, so the window still shows "Figure 1: x". Setting "x"
  // again makes the property agree with that caption.
  EXPECT_EQ(set(fig, "Name", str("x").get()), 0);
  // The title search is not case-sensitive, and the other figure keeps its caption.
  EXPECT_EQ(find("temp       ."), nullptr);
  // The upper-case text finds the window shown as "Figure 1: x", so the search ignores case while
  // still matching the full length.
  EXPECT_EQ(find("FIGURE 1: X"), w);
  EXPECT_EQ(find("Figure 2"), vhost::figure_window(other));
}

// Saves both title properties, gives the figure a caption of its own, finds the window by it and
// puts the saved values back. Both properties matter: with NumberTitle "on" the caption would be
// "Figure 1: " and the name, and the search for the bare name would fail.
TEST_F(Figures, TemporaryTitleSearchAndRestore) {
  // What a tool does to find a figure's window: a caption no other window has, then the old one.
  double fig = vhost::figure();
  void *w = vhost::figure_window(fig);
  ASSERT_EQ(set(fig, "Name", str("Plot").get()), 0);
  drawnow();
  // These are copies taken before the change, so they still hold "Plot" and "on" when they are
  // written back below.
  Arr name = get(fig, "Name");
  Arr number_title = get(fig, "NumberTitle");
  EXPECT_EQ(vt::text(name.get()), "Plot");
  EXPECT_EQ(vt::text(number_title.get()), "on");
  ASSERT_EQ(set(fig, "Name", str("Plot       .").get()), 0);
  ASSERT_EQ(set(fig, "NumberTitle", str("off").get()), 0);
  drawnow();
  void *found = find("Plot       .");
  EXPECT_EQ(found, w);
  // The window found by its caption is where the figure's properties say.
  std::vector<double> outer = as_position(rect(found));
  EXPECT_EQ(vt::values(get(fig, "OuterPosition").get()), outer);
  std::vector<double> inner = vt::values(get(fig, "Position").get());
  // The place a new figure gets when nothing has set one; the test of refused values relies on the
  // same four numbers.
  EXPECT_EQ(inner, (std::vector<double>{200, 200, 560, 420}));
  // The outer area must reach past the inner one on all four sides. The first two checks compare
  // the left and bottom edges, the next two the right and top edges, each computed as start plus
  // size.
  EXPECT_LT(outer[0], inner[0]);
  EXPECT_LT(outer[1], inner[1]);
  EXPECT_GT(outer[0] + outer[2], inner[0] + inner[2]);
  EXPECT_GT(outer[1] + outer[3], inner[1] + inner[3]);
  ASSERT_EQ(set(fig, "Name", name.get()), 0);
  ASSERT_EQ(set(fig, "NumberTitle", number_title.get()), 0);
  drawnow();
  EXPECT_EQ(find("Figure 1: Plot"), w);
  EXPECT_EQ(find("Plot       ."), nullptr);
}

// Drives the same window from three directions: through Position, through OuterPosition and
// through SetWindowPos. After each step the other views must agree, with a frame whose widths stay
// the same.
TEST_F(Figures, PositionsAgreeWithTheWindowRectangleBothWays) {
  double fig = vhost::figure();
  void *w = vhost::figure_window(fig);
  std::vector<double> inner = {101, 201, 640, 480};
  ASSERT_EQ(set(fig, "Position", vt::row(inner).get()), 0);
  EXPECT_EQ(vt::values(get(fig, "Position").get()), inner);

  std::vector<double> outer = vt::values(get(fig, "OuterPosition").get());
  std::vector<double> r = rect(w);
  EXPECT_EQ(outer, as_position(r));
  // The frame lies around the inner area on every side.
  EXPECT_LT(outer[0], inner[0]);
  EXPECT_LT(outer[1], inner[1]);
  EXPECT_GT(outer[0] + outer[2], inner[0] + inner[2]);
  EXPECT_GT(outer[1] + outer[3], inner[1] + inner[3]);
  // Frame widths measured from the window instead of fixed in the test: left, bottom, total width
  // and total height. The last two cover both sides, so a frame of 8 on the left and 8 on the
  // right gives frame[0] = 8 and frame[2] = 16.
  std::vector<double> frame = {inner[0] - outer[0], inner[1] - outer[1], outer[2] - inner[2], outer[3] - inner[3]};

  // OuterPosition set: the window's rectangle is exactly that, the inner area keeps the frame.
  ASSERT_EQ(set(fig, "OuterPosition", vt::row({51, 61, 700, 500}).get()), 0);
  EXPECT_EQ(as_position(rect(w)), (std::vector<double>{51, 61, 700, 500}));
  // The outer rectangle is now given and the frame unchanged, so the inner area starts further in
  // by the left and bottom widths and is smaller by the two totals.
  EXPECT_EQ(vt::values(get(fig, "Position").get()),
            (std::vector<double>{51 + frame[0], 61 + frame[1], 700 - frame[2], 500 - frame[3]}));

  // A move made with SetWindowPos shows in both properties.
  vt::Result moved = vt::call(probe, 0, {str("move").get(), hwnd_arg(w).get(), vt::row({30, 40, 800, 600}).get()});
  ASSERT_TRUE(vt::Succeeds(moved));
  EXPECT_EQ(rect(w), (std::vector<double>{30, 40, 830, 640}));
  EXPECT_EQ(vt::values(get(fig, "OuterPosition").get()), as_position({30, 40, 830, 640}));
  std::vector<double> o = as_position({30, 40, 830, 640});
  // No property was set since the move, so both must be worked out from the window as it stands
  // now, not from the last value that was set.
  EXPECT_EQ(vt::values(get(fig, "Position").get()),
            (std::vector<double>{o[0] + frame[0], o[1] + frame[1], o[2] - frame[2], o[3] - frame[3]}));
}

// A minimized window has a placeholder rectangle far off the screen. Position and OuterPosition
// must go on giving the place the window returns to, and a Position set meanwhile must take effect
// on restore.
TEST_F(Figures, MinimizedFigureKeepsItsRestoredPlace) {
  double fig = vhost::figure();
  void *w = vhost::figure_window(fig);
  auto show = [&](int cmd) {
    ASSERT_TRUE(vt::Succeeds(vt::call(probe, 0, {str("show").get(), hwnd_arg(w).get(), vt::dbl(cmd).get()})));
  };
  // The two places differ in all four numbers, so a mix of the old and the new one cannot pass.
  std::vector<double> first = {101, 151, 500, 300}, second = {301, 201, 400, 250};
  ASSERT_EQ(set(fig, "Position", vt::row(first).get()), 0);
  std::vector<double> outer = vt::values(get(fig, "OuterPosition").get());
  show(SW_MINIMIZE);
  EXPECT_EQ(vt::values(get(fig, "Position").get()), first);
  EXPECT_EQ(vt::values(get(fig, "OuterPosition").get()), outer);
  // Set while minimized: the value has to read back at once, although the window cannot take that
  // place before SW_RESTORE below.
  ASSERT_EQ(set(fig, "Position", vt::row(second).get()), 0);
  EXPECT_EQ(vt::values(get(fig, "Position").get()), second);
  show(SW_RESTORE);
  EXPECT_EQ(vt::values(get(fig, "Position").get()), second);
  // Only after the restore is the window's own rectangle the real one again, so only here can it
  // be compared with OuterPosition.
  EXPECT_EQ(as_position(rect(w)), vt::values(get(fig, "OuterPosition").get()));
}

// In contrast to the caption, Visible reaches the window without drawnow. The test starts from a
// hidden figure and checks both the window and the property after each change.
TEST_F(Figures, VisibleHidesTheWindowAtOnce) {
  double fig = vhost::figure(false);
  void *w = vhost::figure_window(fig);
  auto visible = [&] {
    vt::Result r = vt::call(probe, 1, {str("visible").get(), hwnd_arg(w).get()});
    EXPECT_TRUE(vt::Succeeds(r));
    return vt::values(r.outputs[0].get())[0] != 0;
  };
  EXPECT_FALSE(visible());
  EXPECT_EQ(vt::text(get(fig, "Visible").get()), "off");
  EXPECT_EQ(find("Figure 1"), w) << "hidden windows are found by caption too";
  ASSERT_EQ(set(fig, "Visible", str("on").get()), 0);
  EXPECT_TRUE(visible());
  // Visible also takes a logical scalar, but reads back as the word "off", as the last line of the
  // test shows.
  ASSERT_EQ(set(fig, "Visible", vt::logical({1, 1}, {false}).get()), 0);
  EXPECT_FALSE(visible());
  EXPECT_EQ(vt::text(get(fig, "visible").get()), "off");
}

// A refused value must return 1 and leave the figure as it was; a deleted figure must lose its
// properties, its caption and its window, and give its number back.
TEST_F(Figures, BadValuesUnknownPropertiesAndDeletedFigures) {
  double fig = vhost::figure();
  struct Case {
    const char *what, *property;
    Arr value;
  } bad[] = {
      {"name of two rows", "Name", vt::chars({2, 1}, u"ab")},
      {"numeric name", "Name", vt::dbl(1)},
      {"number title word", "NumberTitle", str("yes")},
      {"number title 2", "NumberTitle", vt::dbl(2)},
      {"visible cell", "Visible", vt::cell_row(vt::arrays(str("on")))},
      {"position of 3", "Position", vt::row({1, 2, 3})},
      {"position NaN", "Position", vt::row({1, 2, NAN, 4})},
      {"position negative width", "OuterPosition", vt::row({1, 2, -3, 4})},
      {"position single", "Position", vt::num(mxSINGLE_CLASS, {1, 4}, {1, 2, 3, 4})},
      {"unknown property", "Color", vt::row({1, 0, 0})},
  };
  // All cases go to the same figure without a reset between them, so a single value that slipped
  // through would show in the checks after the loop.
  for (const Case &c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set(fig, c.property, c.value.get()), 1);
  }
  // After ten refused calls the three properties must still have the values of a new figure.
  EXPECT_EQ(vt::text(get(fig, "Name").get()), "");
  EXPECT_EQ(vt::text(get(fig, "NumberTitle").get()), "on");
  EXPECT_EQ(vt::values(get(fig, "Position").get()), (std::vector<double>{200, 200, 560, 420}));
  // Starts as true, so the check fails if get leaves it alone instead of writing false.
  bool found = true;
  get(fig, "Color", &found);
  EXPECT_FALSE(found);

  // Property names are not case-sensitive; a deleted figure has none, and its window is gone.
  EXPECT_EQ(set(fig, "name", str("n").get()), 0);
  EXPECT_EQ(vt::text(get(fig, "NAME").get()), "n");
  // Taken before the deletion, because afterwards the figure number can no longer lead to the
  // window.
  void *w = vhost::figure_window(fig);
  vhost::delete_figure(fig);
  for (const char *p : {"Name", "NumberTitle", "Visible", "Position", "OuterPosition"}) {
    SCOPED_TRACE(p);
    get(fig, p, &found);
    EXPECT_FALSE(found);
    // For Name, NumberTitle and Visible, "on" is a value of the right kind, so there the status 1
    // comes from the missing figure and not from the value.
    EXPECT_EQ(set(fig, p, str("on").get()), 1);
  }
  EXPECT_EQ(find("Figure 1"), nullptr);
  // The probe turns a failing GetWindowRect into [], so an empty result means the old handle no
  // longer names a window.
  EXPECT_TRUE(rect(w).empty());
  // The number is free again.
  EXPECT_EQ(vhost::figure(), 1);
}

// A handle that is not finite names no figure, also while figures and other handles exist.
TEST_F(Figures, NonFiniteHandlesAreNoFigures) {
  // One figure and one handle that is no figure exist while the odd handles are tried. A lookup
  // that took NaN or an infinity for either of them would show in the checks at the end.
  double fig = vhost::figure();
  ASSERT_EQ(set(fig, "Name", str("first").get()), 0);
  // Properties can also be kept for a handle such as 7.5 that is no figure, and get finds them
  // there. The loop must leave this entry alone too.
  vhost::set_property(7.5, "Name", vhost::Arr(mxCreateString("loose")));
  for (double h : {double(NAN), double(INFINITY), -double(INFINITY)}) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(vhost::is_figure(h));
    EXPECT_EQ(vhost::figure_window(h), nullptr);
    bool found = true;
    get(h, "Name", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(set(h, "Name", str("changed").get()), 1);
    EXPECT_EQ(set(h, "Visible", str("off").get()), 1);
    // Both calls must do nothing for such a handle; if they removed an entry, the checks after the
    // loop would find it missing.
    vhost::delete_figure(h);
    vhost::remove_handle(h);
  }
  EXPECT_EQ(vt::text(get(fig, "Name").get()), "first");
  EXPECT_EQ(vt::text(get(fig, "Visible").get()), "on");
  EXPECT_TRUE(vhost::is_figure(fig));
  EXPECT_EQ(vt::text(get(7.5, "Name").get()), "loose");
  // This handle is no figure, so the test removes it itself instead of leaving it to the fixture's
  // deletion of figures.
  vhost::remove_handle(7.5);
}

// ---- "double" ----------------------------------------------------------------------------------

class DoubleBuiltin : public Figures {
protected:
  // Returns the raw result, whose output is the probe's {status, value} cell. The caller decides
  // whether status 0, another status or a failed call is right.
  static vt::Result convert(const mxArray *x) { return vt::call(probe, 1, {str("double").get(), x}); }
};

// Each case gives an input and the double array expected for it; shape, complex parts and sparse
// storage must survive. Integers beyond 2^53 round to the nearest double: UINT64_MAX, which is
// 2^64 - 1, becomes 2^64, while INT64_MIN is a power of two and stays exact.
TEST_F(DoubleBuiltin, ConvertsEveryNumericClassAsMatlab) {
  struct Case {
    const char *what;
    Arr in, out;
  } cases[] = {
      {"uint8", vt::num(mxUINT8_CLASS, {1, 3}, {0, 128, 255}), vt::row({0, 128, 255})},
      {"int8", vt::num(mxINT8_CLASS, {1, 2}, {-128, 127}), vt::row({-128, 127})},
      {"int16 column", vt::num(mxINT16_CLASS, {2, 1}, {-32768, 7}), vt::col({-32768, 7})},
      {"uint16", vt::num(mxUINT16_CLASS, {1, 1}, {65535}), vt::dbl(65535)},
      {"int32", vt::num(mxINT32_CLASS, {1, 2}, {-2147483648.0, 2147483647}), vt::row({-2147483648.0, 2147483647})},
      {"uint32", vt::num(mxUINT32_CLASS, {1, 1}, {4294967295.0}), vt::dbl(4294967295.0)},
      // 2^53 + 1 has no double: the nearest one, 2^53, as MATLAB rounds.
      {"int64 rounds", vt::typed<int64_t>({1, 2}, {INT64_MIN, 9007199254740993LL}),
       vt::row({-9223372036854775808.0, 9007199254740992.0})},
      {"uint64 max", vt::typed<uint64_t>({1, 1}, {UINT64_MAX}), vt::dbl(18446744073709551616.0)},
      {"single", vt::num(mxSINGLE_CLASS, {1, 2}, {0.1f, -INFINITY}), vt::row({double(0.1f), -INFINITY})},
      {"double", vt::mat({2, 2}, {1, 2, 3, 4}), vt::mat({2, 2}, {1, 2, 3, 4})},
      {"logical", vt::logical({1, 3}, {true, false, true}), vt::row({1, 0, 1})},
      {"char", vt::str16(u"A\u00e9\uffff"), vt::row({65, 233, 65535})},
      {"3-d", vt::num(mxINT8_CLASS, {1, 2, 2}, {1, 2, 3, 4}), vt::mat({1, 2, 2}, {1, 2, 3, 4})},
      {"empty int16 0x3", vt::empty(mxINT16_CLASS, {0, 3}), vt::empty(mxDOUBLE_CLASS, {0, 3})},
      {"empty char", vt::empty(mxCHAR_CLASS, {1, 0}), vt::empty(mxDOUBLE_CLASS, {1, 0})},
      {"complex int16", vt::num(mxINT16_CLASS, {1, 2}, {1, -2}, {3, 4}), vt::cplx({1, 2}, {1, -2}, {3, 4})},
      {"sparse logical", vt::sparse(3, 2, {{2, 1, 1}}, mxLOGICAL_CLASS), vt::sparse(3, 2, {{2, 1, 1}})},
      {"empty sparse", vt::sparse(2, 2, {}), vt::sparse(2, 2, {})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vt::Result r = convert(c.in.get());
    ASSERT_TRUE(vt::Succeeds(r));
    const mxArray *cell = r.outputs[0].get();
    // The status comes first: with any other value the probe puts [] in the second cell, and the
    // comparison below would say nothing about the conversion.
    EXPECT_EQ(vt::values(mxGetCell(cell, 0))[0], 0);
    EXPECT_TRUE(vt::Same(mxGetCell(cell, 1), c.out.get()));
  }
}

// A class without a conversion may show in two ways, as an error that ends the call or as a
// nonzero status in the cell; the test accepts either. The expected text is built from class_name,
// for example "Conversion to double from struct is not possible."
TEST_F(DoubleBuiltin, OtherClassesAreNoConversion) {
  struct Case {
    const char *what;
    Arr in;
    std::string class_name;
  } cases[] = {
      {"cell", vt::cell_row(vt::arrays(vt::dbl(1))), "cell"},
      {"struct", vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1))), "struct"},
      {"function handle", vt::object("function_handle", mxFUNCTION_CLASS), "function_handle"},
      {"object", vt::object("containers.Map"), "containers.Map"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vt::Result r = convert(c.in.get());
    // Untrapped, MATLAB's error ends the caller's call; a host that returns the status instead
    // reports the failure to the caller.
    if (r.ok)
      EXPECT_NE(vt::values(mxGetCell(r.outputs[0].get(), 0))[0], 0);
    else
      EXPECT_TRUE(vt::Fails(r, "MATLAB:invalidConversion",
                            "Conversion to double from " + c.class_name + " is not possible."));
  }
}

} // namespace

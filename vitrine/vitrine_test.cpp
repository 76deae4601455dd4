// Tests of Vitrine against the embedded host and the Win32 stand-in: every command with the
// exact Windows calls it makes, in order, every error with its identifier, message and place in
// the order of checks, and every warning.
//
// The stand-in logs each call with its arguments; the expected logs below are written from
// the Windows semantics of each command, not read back from the deliverable.
#include "varnok_testing.h"

#include "standin.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Drives the Vitrine gateway through a simulated host and a simulated desktop, then compares
// results, warnings and the recorded Windows calls with literal expectations. A test builds its
// argument arrays and passes them to run() or on(), which clear the call log, make the call and
// hand back an Outcome holding the result and the log. The fixture gives each test a fresh
// desktop, a cleared gateway and one plain window, and its drawnow hook records how far the log
// had grown at each redraw. Window and monitor state lives in vwin and figures in vhost, so a test
// that changes either and goes on must put it back itself.
const char *const kFn = "Vitrine";

using Lines = std::vector<std::string>;

// Builds the 1x1 uint64 array that stands for a raw window handle. The handle goes through a
// signed 64-bit integer first, so where pointers have 32 bits a handle with its top bit set is
// sign-extended instead of zero-extended.
vt::Arr u64(HWND h) {
  return vt::typed<uint64_t>({1, 1}, {static_cast<uint64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(h)))});
}

// The log since the last clear, with what changes from run to run (the enumeration's data
// pointer, region handles) written as fixed words.
Lines calls() {
  Lines out;
  for (const vwin::Call &c : vwin::log()) {
    vwin::Call k = c;
    if (k.name == "EnumDisplayMonitors") k.args.back() = "data";
    // A region argument of 0 stays as it is, because it means that the window's region is removed.
    // Masking it too would make setting and removing a region look alike in the expected logs.
    if (k.name == "SetWindowRgn" && k.args[1] != "0") k.args[1] = "rgn";
    if (k.name == "DeleteObject") k.args[0] = "rgn";
    out.push_back(k.line());
  }
  return out;
}

// What one gateway call left behind: its result, with outputs, warnings and error, and the Windows
// calls made during it in normalised form.
struct Outcome {
  vt::Result r;
  Lines calls;
};

Outcome run(int nlhs, std::vector<vt::Arr> inputs) {
  vwin::clear_log();
  vt::Result r = vt::call(kFn, nlhs, vt::refs(inputs));
  return {std::move(r), calls()};
}

// A command on a raw window handle; the IsWindow test that resolves it is checked and dropped.
template <class... A> Outcome on(HWND h, const std::string &command, int nlhs, A &&...args) {
  // The command follows the handle as input 2, so the extra arguments here become inputs 3 and 4.
  std::vector<vt::Arr> in = vt::arrays(u64(h), vt::str(command), std::forward<A>(args)...);
  Outcome x = run(nlhs, std::move(in));
  // The expected logs in callers of on() therefore start at the second Windows call. Log lengths
  // in drawn are taken while the call runs and still count this IsWindow.
  if (x.calls.empty() || x.calls[0] != "IsWindow(" + vwin::str(h) + ")") {
    ADD_FAILURE() << "the handle was not resolved by IsWindow first";
  } else {
    x.calls.erase(x.calls.begin());
  }
  return x;
}

std::string h_(HWND h) { return vwin::str(h); }

// What a normal window at (100, 200)-(900, 800) on the default desktop gets.
class VitrineTest : public ::testing::Test {
protected:
  HWND w = nullptr;
  // Each entry is relative to the last clearing of the log, so {4} means that four Windows calls
  // came before the redraw. GoogleTest makes a new fixture object for each test, so the vector
  // starts empty, but it grows over several calls within a test.
  std::vector<size_t> drawn; // log length at each drawnow

  void SetUp() override {
    // The TopMost switch outlives a call and goes back to on when the gateway is cleared. Without
    // this line a test that leaves it off would change the expected calls of the tests that run
    // after it.
    vhost::clear(kFn);
    vwin::reset();
    w = vwin::create_window("Some window", RECT{100, 200, 900, 800});
    // MATLAB's drawnow, noting where in the Windows calls it ran.
    vhost::register_function("drawnow", [this](int, mxArray *[], int, const mxArray *[]) {
      // The position is noted before the redraw itself, so a Windows call made by the redraw could
      // not shift it.
      drawn.push_back(vwin::log().size());
      vhost::drawnow();
    });
  }
  void TearDown() override {
    // The lock on the cursor outlasts the command that set it, so a test that ends with the cursor
    // confined would pass that state on to the next one.
    ClipCursor(nullptr);
    // The registered function captures this fixture by pointer. It has to go before the fixture is
    // destroyed, or a later drawnow would write to a dead object.
    vhost::unregister_function("drawnow");
    vhost::delete_all_figures();
  }
};

// ---- gateway -----------------------------------------------------------------------------------

TEST_F(VitrineTest, BannerWithoutInputs) {
  // With no inputs the gateway prints its banner and returns nothing. The compile stamp differs
  // from build to build, so the text before and after it is compared exactly and the stamp by its
  // length and separators.
  Outcome x = run(0, {});
  ASSERT_TRUE(vt::Succeeds(x.r));
  const std::string &p = x.r.printed;
  const std::string head = "Source:   Vitrine\nCompiled: ";
  const std::string tail = "\nHG type:  double\n";
  ASSERT_EQ(p.substr(0, head.size()), head);
  // Asserted and not merely expected, because substr below throws when its start lies beyond the
  // end of a shorter text.
  ASSERT_EQ(p.size(), head.size() + 20 + tail.size());
  EXPECT_EQ(p.substr(head.size() + 20), tail);
  // "Dec 25 2026 03:47:04": month, day padded to two, year, time
  const std::string stamp = p.substr(head.size(), 20);
  // The stamp has 3 + 1 + 2 + 1 + 4 + 1 + 8 = 20 characters, which puts blanks at 3, 6 and 11 and
  // colons at 14 and 17. The width holds only if a one-digit day is padded to two places.
  EXPECT_EQ(stamp[3], ' ');
  EXPECT_EQ(stamp[6], ' ');
  EXPECT_EQ(stamp[11], ' ');
  EXPECT_EQ(stamp[14], ':');
  EXPECT_EQ(stamp[17], ':');
  EXPECT_TRUE(x.calls.empty());
  EXPECT_EQ(x.r.outputs[0], nullptr);
}

// Several cases carry two mistakes at once, and the error that comes out shows which check runs
// first. Together they fix the order: the class of the command, the size of the handle, the length
// of the command, then whether the handle names a figure. No Windows call may happen before these
// errors.
TEST_F(VitrineTest, ErrorsBeforeTheWindowIsResolved) {
  // Keyword errors close with a full stop after the bracket, while the same message for a command
  // on a window has none.
  const std::string cut = "*** Vitrine[mex]: Unknown command: [abcdefghijklmno].";
  std::vector<vt::ErrorCase> cases;
  cases.push_back({"five inputs", 0, vt::arrays(u64(w), vt::str("Show"), vt::dbl(1), vt::dbl(2), vt::dbl(3)),
                   "Varnok:Vitrine:BadNInput", "*** Vitrine[mex]: 1 to 4 inputs accepted."});
  cases.push_back({"five inputs with a keyword", 0,
                   vt::arrays(vt::str("topmost"), vt::dbl(1), vt::dbl(2), vt::dbl(3), vt::dbl(4)),
                   "Varnok:Vitrine:BadNInput", "*** Vitrine[mex]: 1 to 4 inputs accepted."});
  cases.push_back({"unknown keyword", 0, vt::arrays(vt::str("foo")), "Varnok:Vitrine:BadCommand",
                   "*** Vitrine[mex]: Unknown command: [foo]."});
  cases.push_back({"keyword too short", 0, vt::arrays(vt::str("topmos")), "Varnok:Vitrine:BadCommand",
                   "*** Vitrine[mex]: Unknown command: [topmos]."});
  cases.push_back({"unlock needs 6 characters", 0, vt::arrays(vt::str("unloc")), "Varnok:Vitrine:BadCommand",
                   "*** Vitrine[mex]: Unknown command: [unloc]."});
  cases.push_back({"long keyword cut to 15", 0, vt::arrays(vt::str("abcdefghijklmnopqrstu")),
                   "Varnok:Vitrine:BadCommand", cut});
  cases.push_back({"one input", 0, vt::arrays(u64(w)), "Varnok:Vitrine:BadNInput",
                   "*** Vitrine[mex]: Setting properties needs 2 to 4 inputs."});
  // The handle has two elements and the command is a number. The complaint is about input 2, so
  // the command's class is tested before the handle's size.
  cases.push_back({"command not char, before the handle's size", 0, vt::arrays(vt::row({1, 2}), vt::dbl(5)),
                   "Varnok:Vitrine:BadTypeInput2", "*** Vitrine[mex]: 2nd input must be a string."});
  // The two-element handle is reported although the command is also too short, so the handle's
  // size comes before the command's length.
  cases.push_back({"handle not scalar, before the command's length", 0, vt::arrays(vt::row({1, 2}), vt::str("ab")),
                   "Varnok:Vitrine:BadInput1", "*** Vitrine[mex]: 1st input must be a scalar figure handle."});
  cases.push_back({"1x2 uint64", 0, vt::arrays(vt::typed<uint64_t>({1, 2}, {1, 2}), vt::str("Show")),
                   "Varnok:Vitrine:BadInput1", "*** Vitrine[mex]: 1st input must be a scalar figure handle."});
  // 12345 names no figure, yet the short command is reported, so the length is tested before the
  // figure is looked up.
  cases.push_back({"2-character command on a number that is no figure", 0, vt::arrays(vt::dbl(12345), vt::str("to")),
                   "Varnok:Vitrine:BadInput2Size", "*** Vitrine[mex]: [Command] needs at least 3 characters."});
  cases.push_back({"int32 handle", 0, vt::arrays(vt::num(mxINT32_CLASS, {1, 1}, {1}), vt::str("Show")),
                   "Varnok:Vitrine:BadTypeInput1", "*** Vitrine[mex]: 1st input is not a figure handle: int32"});
  cases.push_back({"cell handle", 0, vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1))), vt::str("Show")),
                   "Varnok:Vitrine:BadTypeInput1", "*** Vitrine[mex]: 1st input is not a figure handle: cell"});
  vwin::clear_log();
  // The log was cleared just before and is read just after, so the check that follows covers the
  // whole table and not merely its last case.
  vt::expect_errors(kFn, cases);
  EXPECT_TRUE(vwin::log().empty());
}

// A uint64 handle is tested with IsWindow before anything else. If the window is gone, that is the
// only call and the command is not looked at. If it exists, an unknown command fails with no
// further call.
TEST_F(VitrineTest, ErrorsOfARawHandle) {
  HWND gone = vwin::create_window("gone", RECT{0, 0, 10, 10});
  // Destroying a window that did exist gives a handle of the right form whose window is gone,
  // which a made-up number would not guarantee.
  vwin::destroy_window(gone);
  Outcome x = run(0, vt::arrays(u64(gone), vt::str("Show")));
  EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:BadHWND", "*** Vitrine[mex]: HWND does not point to an existing window."));
  EXPECT_EQ(x.calls, (Lines{"IsWindow(" + h_(gone) + ")"}));

  struct Unknown {
    const char *word;
    const char *shown;
  };
  // Apart from the last, these words are beginnings of real commands that are too short to be
  // accepted, so lowering a required length shows up here. The last has 20 letters, of which the
  // message shows 15.
  for (const Unknown &u : {Unknown{"Res", "Res"}, Unknown{"SetFocu", "SetFocu"}, Unknown{"GetStat", "GetStat"},
                           Unknown{"ToMonito", "ToMonito"}, Unknown{"Xma", "Xma"}, Unknown{"Alph", "Alph"},
                           Unknown{"abcdefghijklmnopqrst", "abcdefghijklmno"}}) {
    SCOPED_TRACE(u.word);
    Outcome y = on(w, u.word, 0);
    EXPECT_TRUE(vt::Fails(y.r, "Varnok:Vitrine:BadCommand",
                          std::string("*** Vitrine[mex]: Unknown command: [") + u.shown + "]"));
    EXPECT_TRUE(y.calls.empty());
  }
}

// An empty first input is a quiet no-op whatever its class, so a caller can pass an empty handle
// without testing it. Asking for an output turns it into an error, since there is nothing to
// return.
TEST_F(VitrineTest, EmptyFirstInputDoesNothing) {
  // The unary plus turns each lambda into a plain function pointer, which gives the list one
  // element type. Functions are used because run() consumes its arrays and each form is needed
  // twice.
  for (vt::Arr (*make)() : {+[] { return vt::empty(); }, +[] { return vt::str(""); },
                            +[] { return vt::empty(mxUINT64_CLASS, {1, 0}); }}) {
    Outcome x = run(0, vt::arrays(make(), vt::str("Show")));
    EXPECT_TRUE(vt::Succeeds(x.r));
    EXPECT_TRUE(x.calls.empty());
    EXPECT_EQ(x.r.outputs[0], nullptr);
    Outcome y = run(1, vt::arrays(make(), vt::str("Show")));
    EXPECT_TRUE(vt::Fails(y.r, "Varnok:Vitrine:EmptyInput", "*** Vitrine[mex]: No output for empty handle."));
    EXPECT_TRUE(y.calls.empty());
  }
  // The command is a number and input 3 an empty cell, both wrong for a normal call. Success shows
  // that the empty handle ends the call before the other inputs are examined.
  EXPECT_TRUE(vt::Succeeds(run(0, vt::arrays(vt::empty(), vt::dbl(3), vt::cell_row({}))).r));
}

// ---- the TopMost switch ------------------------------------------------------------------------

TEST_F(VitrineTest, TopMostSwitchReturnsThePreviousStateAndLastsUntilAClear) {
  struct Step {
    std::vector<vt::Arr> inputs;
    const char *returned;
  };
  // Each step returns the state that the step before it left. The switch starts on, so 'off'
  // returns on; 0 then returns off; the keyword alone returns off and switches on; false returns
  // on; 'ON' returns off; and the empty flag returns on and leaves the switch off.
  std::vector<Step> steps;
  steps.push_back({vt::arrays(vt::str("TOPMOST"), vt::str("off")), "on"});
  steps.push_back({vt::arrays(vt::str("topmost"), vt::dbl(0)), "off"});
  steps.push_back({vt::arrays(vt::str("topmost")), "off"}); // alone: sets it on
  // Characters after the keyword are ignored, and so is a surplus input, here 7. Unlike the
  // commands on a window, the keyword form gives no warning about unused inputs.
  steps.push_back({vt::arrays(vt::str("topmostXYZ"), vt::logical({1, 1}, {false}), vt::dbl(7)), "on"});
  steps.push_back({vt::arrays(vt::str("TopMost"), vt::str("ON")), "off"});
  steps.push_back({vt::arrays(vt::str("topmost"), vt::empty()), "on"});
  for (Step &s : steps) {
    Outcome x = run(0, std::move(s.inputs));
    EXPECT_TRUE(vt::Returns(x.r, vt::str(s.returned).get()));
    EXPECT_TRUE(x.r.warnings.empty());
    EXPECT_TRUE(x.calls.empty());
  }
  // The switch is off now; a bad flag leaves it so.
  EXPECT_TRUE(vt::Fails(run(1, vt::arrays(vt::str("topmost"), vt::str("yes"))).r, "Varnok:Vitrine:BadFlagValue",
                        "*** Vitrine[mex]: Flag must be 'on' or 'off'."));
  // With the switch off, Front makes a single call. With it on, the window is first lifted into
  // the topmost band and then taken out again, as the log after the clear shows.
  EXPECT_EQ(on(w, "Front", 0).calls, (Lines{"SetForegroundWindow(" + h_(w) + ")"}));
  // Position 0 is the top of the normal band. The flags 0x3 tell SetWindowPos to keep size and
  // place, so the four zeros do not move or shrink the window.
  EXPECT_EQ(on(w, "top", 0).calls, (Lines{"SetWindowPos(" + h_(w) + ", 0, 0, 0, 0, 0, 0x3)"}));
  // Clearing the gateway drops its stored state, so the switch is on again without a keyword call.
  ASSERT_TRUE(vhost::clear(kFn));
  EXPECT_EQ(on(w, "Front", 0).calls,
            (Lines{"SetWindowPos(" + h_(w) + ", -1, 0, 0, 0, 0, 0x3)", "SetForegroundWindow(" + h_(w) + ")",
                   "SetWindowPos(" + h_(w) + ", -2, 0, 0, 0, 0, 0x3)"}));
  // Front borrows the topmost band for a moment. If its last SetWindowPos were missing, the window
  // would stay above the others from then on.
  EXPECT_FALSE(vwin::window(w).topmost);
  EXPECT_EQ(vwin::foreground(), w);
}

TEST_F(VitrineTest, UnlockKeywordFreesTheCursor) {
  RECT r{10, 10, 50, 50};
  ClipCursor(&r);
  for (const char *word : {"unlockcursor", "unlock", "UNLOCKxyz"}) {
    // The cursor is confined again before each word, or the second and third would find it free
    // already and prove nothing. run() clears the log, so this call does not appear in the
    // expected one.
    ClipCursor(&r);
    Outcome x = run(0, vt::arrays(vt::str(word), vt::dbl(1)));
    EXPECT_TRUE(vt::Succeeds(x.r));
    EXPECT_EQ(x.calls, (Lines{"ClipCursor(NULL)"}));
    EXPECT_FALSE(vwin::cursor_confined());
    EXPECT_TRUE(x.r.warnings.empty());
  }
}

// ---- commands and flags ------------------------------------------------------------------------

// Expected calls are written with @ for the window's handle.
TEST_F(VitrineTest, CommandWordsAndTheCallsTheyMake) {
  struct Case {
    const char *word;
    Lines calls;
  };
  // Words are matched without regard to case and by their beginning: "front" and "button" work as
  // they stand, and "restoreXYZ" restores. Without a flag, top, enable and button act as if the
  // flag were on.
  const std::vector<Case> cases = {
      {"top", {"SetWindowPos(@, -1, 0, 0, 0, 0, 0x3)"}},
      {"MAX", {"ShowWindow(@, 3)"}},
      {"min", {"ShowWindow(@, 6)"}},
      {"restoreXYZ", {"ShowWindow(@, 9)"}},
      {"Flash", {"FlashWindow(@, 1)"}},
      {"SETFOCUS", {"SetFocus(@)"}},
      {"enable", {"EnableWindow(@, 1)"}},
      {"hide", {"ShowWindow(@, 0)"}},
      {"show", {"ShowWindow(@, 4)"}},
      {"front", {"SetWindowPos(@, -1, 0, 0, 0, 0, 0x3)", "SetForegroundWindow(@)", "SetWindowPos(@, -2, 0, 0, 0, 0, 0x3)"}},
      {"button", {"GetWindowLongA(@, -16)", "SetWindowLongA(@, -16, 0x10cf0000)", "RedrawWindow(@, NULL, 0, 0x485)"}},
      {"Opaque", {"GetWindowLongA(@, -20)", "SetWindowLongA(@, -20, 0x0)", "RedrawWindow(@, NULL, 0, 0x485)"}},
      {"LockCursor", {"ClipCursor(NULL)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    // A new window for each word keeps the styles in the log predictable. On a shared window,
    // hiding or maximizing in one case would change what a later one reads and writes.
    w = vwin::create_window("Window for " + std::string(c.word), RECT{100, 200, 900, 800});
    Outcome x = on(w, c.word, 0);
    EXPECT_TRUE(vt::Succeeds(x.r));
    Lines expected = c.calls;
    for (std::string &line : expected) {
      // The replacement goes on until no @ is left, which ends because a handle's text contains
      // none.
      for (size_t p; (p = line.find('@')) != std::string::npos;) line.replace(p, 1, h_(w));
    }
    EXPECT_EQ(x.calls, expected);
    EXPECT_TRUE(x.r.warnings.empty());
  }
}

// Checks the effect on the window where the table of command words checks the calls. The commands
// come in pairs that undo each other, so the order counts: the first Restore has to find a
// maximized window and the second a minimized one.
TEST_F(VitrineTest, StateCommandsChangeTheWindow) {
  ASSERT_TRUE(on(w, "Maximize", 0).r.ok);
  EXPECT_TRUE(vwin::window(w).maximized);
  ASSERT_TRUE(on(w, "Restore", 0).r.ok);
  EXPECT_FALSE(vwin::window(w).maximized);
  ASSERT_TRUE(on(w, "Minimize", 0).r.ok);
  EXPECT_TRUE(vwin::window(w).minimized);
  ASSERT_TRUE(on(w, "Restore", 0).r.ok);
  EXPECT_FALSE(vwin::window(w).minimized);
  ASSERT_TRUE(on(w, "Hide", 0).r.ok);
  EXPECT_FALSE(vwin::window(w).visible);
  ASSERT_TRUE(on(w, "Show", 0).r.ok);
  EXPECT_TRUE(vwin::window(w).visible);
  ASSERT_TRUE(on(w, "Enable", 0, vt::str("off")).r.ok);
  EXPECT_FALSE(vwin::window(w).enabled);
  ASSERT_TRUE(on(w, "Enable", 0).r.ok);
  EXPECT_TRUE(vwin::window(w).enabled);
  ASSERT_TRUE(on(w, "Flash", 0).r.ok);
  EXPECT_EQ(vwin::window(w).flashes, 1);
  ASSERT_TRUE(on(w, "TopMost", 0).r.ok);
  EXPECT_TRUE(vwin::window(w).topmost);
  ASSERT_TRUE(on(w, "TopMost", 0, vt::str("off")).r.ok);
  EXPECT_FALSE(vwin::window(w).topmost);
}

// The flag of input 3 as EnableWindow receives it.
TEST_F(VitrineTest, FlagValues) {
  struct Case {
    const char *what;
    vt::Arr flag;
    int enabled; // -1: the error below
    const char *id;
    const char *message;
  };
  const char *value_id = "Varnok:Vitrine:BadFlagValue";
  const char *value_msg = "*** Vitrine[mex]: Flag must be 'on' or 'off'.";
  const char *type_id = "Varnok:Vitrine:BadFlagType";
  const char *type_msg = "*** Vitrine[mex]: Flag must be numerical, logical or a string.";
  // Text is judged on its first three characters without regard to case. "offline" gives "off" and
  // is accepted, "onion" gives "oni" and is refused, and "ON" matches because it ends there.
  std::vector<Case> cases;
  cases.push_back({"'ON'", vt::str("ON"), 1, "", ""});
  cases.push_back({"'Off'", vt::str("Off"), 0, "", ""});
  cases.push_back({"'offline' reads as off", vt::str("offline"), 0, "", ""});
  cases.push_back({"true", vt::logical({1, 1}, {true}), 1, "", ""});
  cases.push_back({"false", vt::logical({1, 1}, {false}), 0, "", ""});
  cases.push_back({"2", vt::dbl(2), 1, "", ""});
  cases.push_back({"0", vt::dbl(0), 0, "", ""});
  // A number counts as off when it equals 0. NaN does not equal 0, so it counts as on.
  cases.push_back({"NaN", vt::dbl(NAN), 1, "", ""});
  cases.push_back({"int8 0", vt::num(mxINT8_CLASS, {1, 1}, {0}), 0, "", ""});
  // The first element alone decides: [0 1] is off although its second element is 1.
  cases.push_back({"first element of a vector", vt::row({0, 1}), 0, "", ""});
  cases.push_back({"empty", vt::empty(), 0, "", ""});
  cases.push_back({"empty char", vt::str(""), 0, "", ""});
  // Emptiness is tested before the class. An empty cell is therefore off, while a cell with
  // content is refused as the wrong type.
  cases.push_back({"empty cell", vt::cell({0, 0}, {}), 0, "", ""});
  cases.push_back({"'yes'", vt::str("yes"), -1, value_id, value_msg});
  cases.push_back({"'o'", vt::str("o"), -1, value_id, value_msg});
  cases.push_back({"'onion' (judged on 'oni')", vt::str("onion"), -1, value_id, value_msg});
  cases.push_back({"cell", vt::cell_row(vt::arrays(vt::dbl(1))), -1, type_id, type_msg});
  cases.push_back({"struct", vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1))), -1, type_id, type_msg});
  cases.push_back({"function handle", vt::object("function_handle", mxFUNCTION_CLASS), -1, type_id, type_msg});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    Outcome x = on(w, "Enable", 0, std::move(c.flag));
    if (c.enabled < 0) {
      EXPECT_TRUE(vt::Fails(x.r, c.id, c.message));
      // The flag is converted before the command acts, so a bad one leaves the window untouched.
      EXPECT_TRUE(x.calls.empty());
    } else {
      EXPECT_TRUE(vt::Succeeds(x.r));
      EXPECT_EQ(x.calls, (Lines{"EnableWindow(" + h_(w) + ", " + std::to_string(c.enabled) + ")"}));
    }
  }
}

TEST_F(VitrineTest, BoxesAndButtonsByFlag) {
  // With a flag, max and min no longer change the window's state but the box in its title bar.
  const std::string h = h_(w);
  struct Case {
    const char *word;
    const char *flag;
    LONG style_after; // WS_OVERLAPPEDWINDOW is 0x00CF0000, visible 0x10000000
    bool redraw;
  };
  // Each "off" clears one bit of 0x10CF0000: max takes 0x00010000 and leaves 0x10CE0000, min takes
  // 0x00020000 and leaves 0x10CD0000, Button takes 0x00080000 and leaves 0x10C70000. Each "on"
  // starts from the full set, so the value stays the same, yet it is still read and written.
  const Case cases[] = {
      {"max", "off", 0x10CE0000, false}, {"Maximize", "on", 0x10CF0000, false},
      {"min", "off", 0x10CD0000, false}, {"MINIMIZE", "on", 0x10CF0000, false},
      {"Button", "off", 0x10C70000, true}, {"Button", "on", 0x10CF0000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.flag);
    Outcome x = on(w, c.word, 0, vt::str(c.flag));
    ASSERT_TRUE(vt::Succeeds(x.r));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(c.style_after));
    // -16 is GWL_STYLE. The old style has to be read first, because SetWindowLongA replaces the
    // whole value and the other bits must survive.
    Lines expected = {"GetWindowLongA(" + h + ", -16)", "SetWindowLongA(" + h + ", -16, " + hex + ")"};
    if (c.redraw) expected.push_back("RedrawWindow(" + h + ", NULL, 0, 0x485)");
    EXPECT_EQ(x.calls, expected);
    EXPECT_EQ(GetWindowLongA(w, GWL_STYLE), c.style_after);
    EXPECT_FALSE(vwin::window(w).maximized || vwin::window(w).minimized) << "a flag only changes the box";
    // Back to the full set of boxes for the next case.
    SetWindowLongA(w, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  }
}

TEST_F(VitrineTest, TopMostCommandByFlagAndSwitch) {
  const std::string h = h_(w);
  // -1 puts the window into the topmost band and -2 takes it out. The flag picks between them
  // while the switch is on.
  EXPECT_EQ(on(w, "TopMost", 0, vt::dbl(0)).calls, (Lines{"SetWindowPos(" + h + ", -2, 0, 0, 0, 0, 0x3)"}));
  EXPECT_EQ(on(w, "TopMost", 0, vt::dbl(1)).calls, (Lines{"SetWindowPos(" + h + ", -1, 0, 0, 0, 0, 0x3)"}));
  ASSERT_TRUE(run(0, vt::arrays(vt::str("topmost"), vt::str("off"))).r.ok);
  // With the switch off only the normal band is used; a false flag still leaves the top band.
  EXPECT_EQ(on(w, "TopMost", 0).calls, (Lines{"SetWindowPos(" + h + ", 0, 0, 0, 0, 0, 0x3)"}));
  EXPECT_EQ(on(w, "TopMost", 0, vt::str("on")).calls, (Lines{"SetWindowPos(" + h + ", 0, 0, 0, 0, 0, 0x3)"}));
  EXPECT_EQ(on(w, "TopMost", 0, vt::str("off")).calls, (Lines{"SetWindowPos(" + h + ", -2, 0, 0, 0, 0, 0x3)"}));
}

TEST_F(VitrineTest, GetStatusAndGetHWnd) {
  Outcome x = on(w, "GetStatus", 0);
  EXPECT_TRUE(vt::Returns(x.r, vt::str("normal").get()));
  // IsZoomed is asked first and a yes ends the query, which is why the maximized case below logs
  // one call and the normal one two.
  EXPECT_EQ(x.calls, (Lines{"IsZoomed(" + h_(w) + ")", "IsIconic(" + h_(w) + ")"}));
  ShowWindow(w, SW_MAXIMIZE);
  x = on(w, "GetStatus", 1);
  EXPECT_TRUE(vt::Returns(x.r, vt::str("maximized").get()));
  EXPECT_EQ(x.calls, (Lines{"IsZoomed(" + h_(w) + ")"}));
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(vt::Returns(on(w, "GetStatus", 1).r, vt::str("minimized").get()));

  // The handle comes back as a 1x1 uint64, the form that is accepted as input 1. Nothing is logged
  // beyond the IsWindow that resolved the handle.
  Outcome g = on(w, "GetHWnd", 1);
  ASSERT_TRUE(vt::Returns(g.r, u64(w).get()));
  EXPECT_TRUE(g.calls.empty());
  // Handed back, it names the same window without any search.
  Outcome back = run(1, vt::arrays(vt::copy(g.r.outputs[0].get()), vt::str("GetStatus")));
  EXPECT_TRUE(vt::Returns(back.r, vt::str("minimized").get()));
  EXPECT_EQ(back.calls[0], "IsWindow(" + h_(w) + ")");
}

TEST_F(VitrineTest, OutputRulesAfterTheCommandActed) {
  // The output count is checked after the command has run. Hiding with one output therefore fails
  // and the window is hidden all the same, so a caller must not read this error as "nothing
  // happened".
  Outcome x = on(w, "Hide", 1);
  EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:BadNOutput", "*** Vitrine[mex]: No output for this command."));
  EXPECT_FALSE(vwin::window(w).visible);
  Outcome y = on(w, "GetStatus", 2);
  EXPECT_TRUE(vt::Fails(y.r, "Varnok:Vitrine:BadNOutput", "*** Vitrine[mex]: Only 1 output allowed."));
  // Both queries of GetStatus ran before the surplus output was refused.
  EXPECT_EQ(y.calls.size(), 2u);
  // The result goes to the first slot also when no output is requested.
  EXPECT_TRUE(vt::Returns(on(w, "GetHWnd", 0).r, u64(w).get()));
}

TEST_F(VitrineTest, SurplusInputsWarnPerCommand) {
  const vhost::Warning orphan{"Varnok:Vitrine:OrphanedInput", "### Vitrine[mex]: Some inputs are not used."};
  struct Case {
    const char *word;
    int extra; // inputs after the command
    bool warns;
  };
  // A command warns about inputs beyond those it reads, and the call still succeeds. With a flag,
  // TopMost, max, Enable and LockCursor use one extra input; OuterPosition and Alpha use two.
  // Flash, Restore, GetStatus, Monitor, Opaque and XMax use none.
  const Case cases[] = {
      {"Flash", 1, true},       {"TopMost", 1, false},    {"TopMost", 2, true},   {"max", 1, false},
      {"max", 2, true},         {"Restore", 1, true},     {"Enable", 1, false},   {"Enable", 2, true},
      {"Button", 2, true},      {"GetStatus", 1, true},   {"GetHWnd", 2, true},   {"Monitor", 1, true},
      {"Opaque", 1, true},      {"ToMonitor", 1, false},  {"OuterPosition", 2, false},
      {"LockCursor", 1, false}, {"LockCursor", 2, true},  {"XMax", 1, true},      {"Show", 2, true},
      {"Alpha", 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.word) + " + " + std::to_string(c.extra));
    // The commands in this table move, hide, restyle and lock, so each case starts from a new
    // desktop. The reset discards the window as well, hence the new one on the next line.
    vwin::reset();
    w = vwin::create_window("Some window", RECT{100, 200, 900, 800});
    std::vector<vt::Arr> in = vt::arrays(u64(w), vt::str(c.word));
    // Arguments each command accepts: a flag or monitor index 1, then a stencil.
    if (c.extra >= 1) in.push_back(std::string(c.word) == "OuterPosition" ? vt::str("work") : vt::dbl(1));
    if (c.extra >= 2) in.push_back(std::string(c.word) == "Alpha" ? vt::row({1, 2, 3}) : vt::dbl(1));
    // GetStatus, GetHWnd and Monitor return a value and are called with one output. The others
    // would fail with one, which would hide the warning under test.
    Outcome x = run(std::string(c.word).rfind("Get", 0) == 0 || c.word == std::string("Monitor") ? 1 : 0, std::move(in));
    ASSERT_TRUE(x.r.ok) << x.r.error_message;
    EXPECT_TRUE(vt::Warns(x.r, c.warns ? std::vector<vhost::Warning>{orphan} : std::vector<vhost::Warning>{}));
  }
}


// ---- positions and monitors --------------------------------------------------------------------

vt::Arr position_struct(const std::vector<double> &pos, double index) {
  // Expected result of reading a position: 1-based left and bottom edges on the monitor, then
  // width and height, together with the monitor's index.
  return vt::strct({1, 1}, {"Position", "MonitorIndex"}, vt::arrays(vt::row(pos), vt::dbl(index)));
}

vt::Arr monitor_struct(const std::vector<double> &full, const std::vector<double> &work, bool on_screen,
                       double index) {
  return vt::strct({1, 1}, {"Position", "WorkPosition", "isOnScreen", "MonitorIndex"},
                   vt::arrays(vt::row(full), vt::row(work), vt::logical({1, 1}, {on_screen}), vt::dbl(index)));
}

std::string m_(size_t i) { return vwin::str(vwin::monitor(i)); }

// Three monitors in enumeration order: A left of the primary, the primary P, B right of it.
void three_monitors() {
  // Each entry gives the full area, the work area and whether it is the primary. The outer two are
  // 1024 high and the primary 1080, so a bottom edge computed from the wrong monitor gives a
  // different number.
  vwin::set_monitors({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, false},
                      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                      {{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}, false}});
}

TEST_F(VitrineTest, OuterPositionReadsTheFrameOnItsMonitor) {
  Outcome x = on(w, "OuterPosition", 1);
  // The window covers (100, 200)-(900, 800) on a monitor 1080 high. Left is 100 + 1 = 101, bottom
  // is 1080 - 800 + 1 = 281, and the size is 800 x 600.
  EXPECT_TRUE(vt::Returns(x.r, position_struct({101, 281, 800, 600}, 1).get()));
  EXPECT_EQ(x.calls, (Lines{"MonitorFromWindow(" + h_(w) + ", 0x2)", "GetMonitorInfoA(" + m_(0) + ", {cbSize=40})",
                            "GetWindowRect(" + h_(w) + ", ptr)"}));
  // 'outer' is the whole command; the reference is the window's own monitor.
  three_monitors();
  HWND right = vwin::create_window("right", RECT{2000, 100, 2400, 400});
  // Coordinates count from the window's own monitor, not from the primary: 2000 - 1920 + 1 = 81
  // and 1024 - 400 + 1 = 625.
  EXPECT_TRUE(vt::Returns(on(right, "outer", 0).r, position_struct({81, 625, 400, 300}, 3).get()));
  HWND left = vwin::create_window("left", RECT{-1000, 100, -600, 400});
  EXPECT_TRUE(vt::Returns(on(left, "OUTERposition", 0).r, position_struct({281, 625, 400, 300}, 1).get()));
}

TEST_F(VitrineTest, OuterPositionSetValues) {
  struct Case {
    const char *what;
    vt::Arr value;
    std::string place; // x, y, cx, cy of SetWindowPos
  };
  std::vector<Case> cases;
  // Setting reverses the reading: x = 101 - 1 = 100 and y = 1080 - (281 - 1) - 600 = 200.
  cases.push_back({"the vector read back", vt::row({101, 281, 800, 600}), "100, 200, 800, 600"});
  // The fractions are dropped before the conversion, so the vector acts as [10 20 300 200]: x = 9
  // and y = 1080 - 19 - 200 = 861.
  cases.push_back({"components truncated", vt::row({10.9, 20.9, 300.9, 200.9}), "9, 861, 300, 200"});
  cases.push_back({"toward zero", vt::row({-10.9, 1, 50.5, 50}), "-11, 1030, 50, 50"});
  cases.push_back({"a column", vt::col({1, 1, 1920, 1080}), "0, 0, 1920, 1080"});
  // The two elements that are not stored read as 0, which gives x = 0 - 1 = -1 and y = 1080 + 1 -
  // 200 = 881.
  cases.push_back({"sparse", vt::sparse(1, 4, {{0, 2, 300}, {0, 3, 200}}), "-1, 881, 300, 200"});
  // The words take their rectangle straight from the monitor: "work" stops at 1040, above the
  // taskbar area, and "full" goes down to 1080.
  cases.push_back({"'WORK'", vt::str("WORK"), "0, 0, 1920, 1040"});
  cases.push_back({"'workarea'", vt::str("workarea"), "0, 0, 1920, 1040"});
  cases.push_back({"'Full'", vt::str("Full"), "0, 0, 1920, 1080"});
  // Beyond the 32-bit range a component saturates, NaN counts as 0.
  cases.push_back({"NaN and infinities", vt::row({NAN, INFINITY, -INFINITY, 1e300}),
                   "-1, -2147483648, -2147483648, 2147483647"});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t drawn_before = drawn.size();
    Outcome x = on(w, "OuterPosition", 0, std::move(c.value));
    ASSERT_TRUE(vt::Succeeds(x.r));
    // The monitor is known before the window is touched, and the two state tests come before the
    // move. A minimized or maximized window would get a ShowWindow between them.
    EXPECT_EQ(x.calls, (Lines{"MonitorFromWindow(" + h_(w) + ", 0x2)", "GetMonitorInfoA(" + m_(0) + ", {cbSize=40})",
                              "IsIconic(" + h_(w) + ")", "IsZoomed(" + h_(w) + ")",
                              "SetWindowPos(" + h_(w) + ", 0, " + c.place + ", 0x454)"}));
    // A set ends with one drawnow, so MATLAB can take in the new size before the caller goes on.
    EXPECT_EQ(drawn.size(), drawn_before + 1);
    EXPECT_TRUE(x.r.warnings.empty());
  }
  // Read again after setting the read vector: the same place.
  SetWindowPos(w, nullptr, 100, 200, 800, 600, SWP_NOZORDER);
  ASSERT_TRUE(on(w, "OuterPosition", 0, vt::row({101, 281, 800, 600})).r.ok);
  EXPECT_TRUE(vt::Returns(on(w, "OuterPosition", 1).r, position_struct({101, 281, 800, 600}, 1).get()));
}

TEST_F(VitrineTest, PositionSetErrorsInTheirOrder) {
  const char *bad3 = "*** Vitrine[mex]: Bad value for [Position] command.";
  const char *word = "*** Vitrine[mex]: Unknown [Position] string.";
  const char *index = "*** Vitrine[mex]: [MonitorIndex] must be a positive scalar integer.";
  struct Case {
    const char *what;
    // A null monitor means that the call has three inputs. An empty array is something else: it is
    // passed on and refused as an index.
    vt::Arr value, monitor; // monitor null: 3 inputs
    const char *id;
    const char *message;
  };
  // Words need their full "work" or "full", so "wor" and "fu" are refused. Their identifier is
  // BadNInput although the count of inputs is right, and a handler that matches on identifiers
  // depends on it.
  std::vector<Case> cases;
  cases.push_back({"'fu'", vt::str("fu"), nullptr, "Varnok:Vitrine:BadNInput", word});
  cases.push_back({"'wor'", vt::str("wor"), nullptr, "Varnok:Vitrine:BadNInput", word});
  cases.push_back({"'screen'", vt::str("screen"), nullptr, "Varnok:Vitrine:BadNInput", word});
  cases.push_back({"1x3 double", vt::row({1, 2, 3}), nullptr, "Varnok:Vitrine:BadInput3", bad3});
  // Four elements are not enough: the vector must be of class double, so a single or int32 one of
  // the right size is refused.
  cases.push_back({"1x4 single", vt::num(mxSINGLE_CLASS, {1, 4}, {1, 1, 9, 9}), nullptr, "Varnok:Vitrine:BadInput3", bad3});
  cases.push_back({"1x4 int32", vt::num(mxINT32_CLASS, {1, 4}, {1, 1, 9, 9}), nullptr, "Varnok:Vitrine:BadInput3", bad3});
  cases.push_back({"cell", vt::cell_row(vt::arrays(vt::row({1, 1, 9, 9}))), nullptr, "Varnok:Vitrine:BadInput3", bad3});
  // The index must be one finite, whole, positive number of a numeric class. Text, logicals and
  // cells are refused even where their content would read as 1 or 2.
  const struct {
    const char *what;
    vt::Arr (*make)();
  } indices[] = {
      {"index 0", [] { return vt::dbl(0); }},
      {"index 1.5", [] { return vt::dbl(1.5); }},
      {"index -2", [] { return vt::dbl(-2); }},
      {"index Inf", [] { return vt::dbl(INFINITY); }},
      {"index NaN", [] { return vt::dbl(NAN); }},
      {"index 1x2", [] { return vt::row({1, 2}); }},
      {"index []", [] { return vt::empty(); }},
      {"index '2'", [] { return vt::str("2"); }},
      {"index true", [] { return vt::logical({1, 1}, {true}); }},
      {"index {1}", [] { return vt::cell_row(vt::arrays(vt::dbl(1))); }},
  };
  for (const auto &i : indices) {
    cases.push_back({i.what, vt::row({1, 1, 9, 9}), i.make(), "Varnok:Vitrine:BadMonitorIndex", index});
  }
  // The index is checked before the value.
  cases.push_back({"bad index and bad value", vt::row({1, 2, 3}), vt::dbl(0), "Varnok:Vitrine:BadMonitorIndex", index});
  for (const char *command : {"OuterPosition", "Position"}) {
    for (Case &c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      // The arrays are copied because the table serves both commands and run() consumes its
      // inputs.
      std::vector<vt::Arr> in = vt::arrays(u64(w), vt::str(command), vt::copy(c.value.get()));
      if (c.monitor) in.push_back(vt::copy(c.monitor.get()));
      Outcome x = run(0, std::move(in));
      EXPECT_TRUE(vt::Fails(x.r, c.id, c.message));
      for (const std::string &line : x.calls) {
        // Reading calls may come before the error, but none that moves or shows the window. The
        // search from position 0 backwards matches just at the start of the line, so it is a
        // prefix test.
        EXPECT_EQ(line.rfind("SetWindowPos", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("ShowWindow", 0), std::string::npos) << line;
      }
    }
  }
  // An accepted value on a raw handle: then the frame offsets are needed.
  Outcome x = on(w, "Position", 0, vt::str("work"));
  EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:NoMatlabHandle", "*** Vitrine[mex]: Matlab figure handle needed as input."));
  EXPECT_EQ(x.calls.size(), 2u);
  EXPECT_TRUE(vt::Fails(on(w, "pos", 1).r, "Varnok:Vitrine:NoMatlabHandle",
                        "*** Vitrine[mex]: Matlab figure handle needed as input."));
}

TEST_F(VitrineTest, MonitorSelectionByIndex) {
  three_monitors();
  struct Case {
    double index;
    Lines selection;    // calls that pick the monitor
    std::string place;  // of [1 1 100 100] on that monitor
  };
  // The index counts monitors in the order of the enumeration, so here 2 is the primary and 1 the
  // one to its left. For [1 1 100 100] the top is the monitor's height less 100: 924 on the outer
  // two and 980 on the primary. An index beyond the last monitor falls back to the primary instead
  // of failing.
  const std::vector<Case> cases = {
      {1, {"EnumDisplayMonitors(0, NULL, ptr, data)"}, "-1280, 924, 100, 100"},
      {2, {"EnumDisplayMonitors(0, NULL, ptr, data)"}, "0, 980, 100, 100"},
      {3, {"EnumDisplayMonitors(0, NULL, ptr, data)"}, "1920, 924, 100, 100"},
      {9, {"EnumDisplayMonitors(0, NULL, ptr, data)", "MonitorFromPoint({0, 0}, 0x1)"}, "0, 980, 100, 100"},
      {1e300, {"EnumDisplayMonitors(0, NULL, ptr, data)", "MonitorFromPoint({0, 0}, 0x1)"}, "0, 980, 100, 100"},
  };
  const size_t monitor_of[] = {0, 1, 2, 1, 1};
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.index);
    Outcome x = on(w, "OuterPosition", 0, vt::row({1, 1, 100, 100}), vt::dbl(c.index));
    ASSERT_TRUE(vt::Succeeds(x.r));
    Lines expected = c.selection;
    expected.push_back("GetMonitorInfoA(" + m_(monitor_of[k]) + ", {cbSize=40})");
    expected.push_back("IsIconic(" + h_(w) + ")");
    expected.push_back("IsZoomed(" + h_(w) + ")");
    expected.push_back("SetWindowPos(" + h_(w) + ", 0, " + c.place + ", 0x454)");
    EXPECT_EQ(x.calls, expected);
  }
  // A whole value of another numeric class is an index too.
  EXPECT_TRUE(vt::Succeeds(on(w, "OuterPosition", 0, vt::str("full"), vt::num(mxUINT8_CLASS, {1, 1}, {3})).r));
  EXPECT_EQ(vwin::window(w).rect.left, 1920);
  EXPECT_EQ(vwin::window(w).rect.right, 3200);
}

// The index reported for a window's monitor: the primary is 1 wherever it is enumerated.
TEST_F(VitrineTest, MonitorIndexOfAWindow) {
  three_monitors();
  struct Case {
    RECT rect;
    double index;
  };
  const Case cases[] = {{{100, 100, 500, 500}, 1}, {{-900, 100, -500, 500}, 1}, {{2000, 100, 2500, 500}, 3}};
  for (const Case &c : cases) {
    HWND h = vwin::create_window("w", c.rect);
    Outcome x = on(h, "OuterPosition", 1);
    ASSERT_TRUE(x.r.ok);
    EXPECT_EQ(vt::values(mxGetField(x.r.outputs[0].get(), 0, "MonitorIndex")), std::vector<double>{c.index});
    // The primary needs no enumeration.
    const bool enumerated = x.calls.back() == "EnumDisplayMonitors(0, NULL, ptr, data)";
    EXPECT_EQ(enumerated, c.rect.left != 100);
  }
  // A monitor the enumeration never reports: warned, index 0.
  HWND h = vwin::create_window("w", RECT{2000, 100, 2500, 500});
  // With the enumeration failing, the monitor's place in the order cannot be found. The position
  // is still right, since it needs just the monitor's rectangle, so the call warns and returns
  // index 0 instead of stopping.
  vwin::fail("EnumDisplayMonitors", FALSE, 0);
  Outcome x = on(h, "OuterPosition", 1);
  EXPECT_TRUE(vt::Warns(x.r, {{"Varnok:Vitrine:MonitorNotFound", "### Vitrine[mex]: Cannot find monitor."}}));
  EXPECT_TRUE(vt::Returns(x.r, position_struct({81, 525, 500, 400}, 0).get()));
}

TEST_F(VitrineTest, GetMonitorInfoFailureStopsBeforeTheWindowMoves) {
  struct Case {
    const char *command;
    const char *id;
    int nlhs;
    bool with_value;
  };
  // One Windows failure is tested in every command listed here that needs the monitor's rectangle.
  // Monitor reports it under MonitorInfo, the others under GetMonitorInfo, with the same message.
  const Case cases[] = {
      {"OuterPosition", "Varnok:Vitrine:GetMonitorInfo", 1, false},
      {"OuterPosition", "Varnok:Vitrine:GetMonitorInfo", 0, true},
      {"ToMonitor", "Varnok:Vitrine:GetMonitorInfo", 0, false},
      {"XMax", "Varnok:Vitrine:GetMonitorInfo", 0, false},
      {"YMax", "Varnok:Vitrine:GetMonitorInfo", 0, false},
      {"Monitor", "Varnok:Vitrine:MonitorInfo", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // The failure is armed again for each case, directly before the call it is meant for.
    vwin::fail("GetMonitorInfoA", FALSE, ERROR_INVALID_MONITOR_HANDLE);
    Outcome x = c.with_value ? on(w, c.command, c.nlhs, vt::str("full")) : on(w, c.command, c.nlhs);
    EXPECT_TRUE(vt::Fails(x.r, c.id, "*** Vitrine[mex]: GetMonitorInfo failed [1461]."));
    ASSERT_GE(x.calls.size(), 2u);
    // GetLastError has to follow the failed call at once, because another Windows call in between
    // could overwrite the code that the message shows.
    EXPECT_EQ(x.calls.back(), "GetLastError()");
    EXPECT_EQ(x.calls[x.calls.size() - 2].rfind("GetMonitorInfoA(", 0), 0u) << x.calls[x.calls.size() - 2];
  }
  // The corner is where SetUp put it, so no case moved the window before it failed.
  RECT r = vwin::window(w).rect;
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom, 800);
}

TEST_F(VitrineTest, SettingAMinimizedOrMaximizedWindow) {
  const std::string h = h_(w);
  // A window minimized from the maximized state goes back to maximized when restored. IsIconic
  // must therefore be tested first: its ShowWindow(9) brings the maximized window back, which
  // IsZoomed then finds and ShowWindow(4) makes normal. In the opposite order the window would
  // still be maximized when it is placed.
  ShowWindow(w, SW_MAXIMIZE);
  ShowWindow(w, SW_MINIMIZE); // restores to maximized
  Outcome x = on(w, "OuterPosition", 0, vt::row({11, 21, 300, 200}));
  ASSERT_TRUE(vt::Succeeds(x.r));
  EXPECT_EQ(x.calls, (Lines{"MonitorFromWindow(" + h + ", 0x2)", "GetMonitorInfoA(" + m_(0) + ", {cbSize=40})",
                            "IsIconic(" + h + ")", "ShowWindow(" + h + ", 9)", "IsZoomed(" + h + ")",
                            "ShowWindow(" + h + ", 4)", "SetWindowPos(" + h + ", 0, 10, 860, 300, 200, 0x454)"}));
  const vwin::Window after = vwin::window(w);
  EXPECT_FALSE(after.maximized || after.minimized);
  EXPECT_EQ(after.rect.left, 10);
  EXPECT_EQ(after.rect.top, 860);
  EXPECT_EQ(after.rect.right, 310);
  EXPECT_EQ(after.rect.bottom, 1060);
}

TEST_F(VitrineTest, ToMonitor) {
  // The count is an error here, not a warning: with a handle and a command, one monitor index is
  // the most that is accepted.
  EXPECT_TRUE(vt::Fails(on(w, "ToMonitor", 0, vt::dbl(1), vt::dbl(1)).r, "Varnok:Vitrine:BadNInput",
                        "*** Vitrine[mex]: [ToMonitor] needs 2 or 3 inputs."));
  struct Case {
    const char *what;
    RECT rect;
    std::string to; // x, y of SetWindowPos
  };
  // The window keeps its size and is shifted into the work area of 1920 x 1040. A 500 x 300 window
  // at (1500, 900) goes to 1920 - 500 = 1420 and 1040 - 300 = 740. The left and top edges are
  // enforced last, so a window too large for the area starts at its corner and runs out at the
  // right and bottom.
  const Case cases[] = {
      {"inside: stays", {100, 200, 900, 800}, "100, 200"},
      {"out at the right and bottom", {1500, 900, 2000, 1200}, "1420, 740"},
      {"wider and higher than the work area: left and top edges win", {-100, -50, 2100, 1200}, "0, 0"},
      {"left of and above the work area", {-300, -20, 200, 400}, "0, 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HWND h = vwin::create_window("w", c.rect);
    const size_t drawn_before = drawn.size();
    Outcome x = on(h, "ToMonitor", 0);
    ASSERT_TRUE(vt::Succeeds(x.r));
    // 0x455 is the 0x454 of the other placements plus the bit that keeps the size, which is why
    // width and height can be 0.
    EXPECT_EQ(x.calls, (Lines{"MonitorFromWindow(" + h_(h) + ", 0x2)", "GetMonitorInfoA(" + m_(0) + ", {cbSize=40})",
                              "IsZoomed(" + h_(h) + ")", "GetWindowRect(" + h_(h) + ", ptr)",
                              "SetWindowPos(" + h_(h) + ", 0, " + c.to + ", 0, 0, 0x455)"}));
    // The size does not change, so no drawnow follows, unlike setting a position.
    EXPECT_EQ(drawn.size(), drawn_before);
  }
  // A maximized window moved to another monitor is maximized there.
  three_monitors();
  ShowWindow(w, SW_MAXIMIZE);
  // The window is restored first, so that GetWindowRect gives its normal rectangle, then moved,
  // then maximized again where it now lies. The normal left edge of 100 is below the monitor's
  // 1920 and is raised to it. The top of 200 already fits, since 200 + 600 does not pass 984.
  Outcome x = on(w, "tomonitorXYZ", 0, vt::dbl(3));
  ASSERT_TRUE(vt::Succeeds(x.r));
  const std::string h = h_(w);
  EXPECT_EQ(x.calls, (Lines{"EnumDisplayMonitors(0, NULL, ptr, data)", "GetMonitorInfoA(" + m_(2) + ", {cbSize=40})",
                            "IsZoomed(" + h + ")", "ShowWindow(" + h + ", 9)", "GetWindowRect(" + h + ", ptr)",
                            "SetWindowPos(" + h + ", 0, 1920, 200, 0, 0, 0x455)", "ShowWindow(" + h + ", 3)"}));
  EXPECT_TRUE(vwin::window(w).maximized);
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), vwin::monitor(2));
}

TEST_F(VitrineTest, XMaxAndYMaxKeepTheOtherAxis) {
  const std::string h = h_(w);
  const Lines query = {"MonitorFromWindow(" + h + ", 0x2)", "GetMonitorInfoA(" + m_(0) + ", {cbSize=40})",
                       "GetWindowRect(" + h + ", ptr)"};
  // XMax takes left edge and width from the work area and keeps the window's own top 200 and
  // height 600. YMax does the same for the other axis and keeps left 100 and width 800.
  Outcome x = on(w, "xmax", 0);
  ASSERT_TRUE(vt::Succeeds(x.r));
  Lines expected = query;
  expected.push_back("SetWindowPos(" + h + ", 0, 0, 200, 1920, 600, 0x454)");
  EXPECT_EQ(x.calls, expected);
  // XMax has changed the window, so its first rectangle is set again before YMax is tested on it.
  SetWindowPos(w, nullptr, 100, 200, 800, 600, SWP_NOZORDER);
  x = on(w, "YMAX", 0);
  ASSERT_TRUE(vt::Succeeds(x.r));
  expected = query;
  expected.push_back("SetWindowPos(" + h + ", 0, 100, 0, 800, 1040, 0x454)");
  EXPECT_EQ(x.calls, expected);
}

TEST_F(VitrineTest, MonitorDescribesTheWindowsMonitor) {
  Outcome x = on(w, "Monitor", 1);
  // The work area ends 40 above the bottom of the screen, so its lower edge is 1080 - 1040 + 1 =
  // 41.
  EXPECT_TRUE(vt::Returns(x.r, monitor_struct({1, 1, 1920, 1080}, {1, 41, 1920, 1040}, true, 1).get()));
  // The height of the primary, GetSystemMetrics(1), is needed to turn y round for any monitor. The
  // first monitor query uses 0x0, which gives null for a window that lies on no monitor and so
  // decides isOnScreen.
  EXPECT_EQ(x.calls, (Lines{"GetSystemMetrics(1)", "MonitorFromWindow(" + h_(w) + ", 0x0)",
                            "GetMonitorInfoA(" + m_(0) + ", {cbSize=40})"}));
  // Screen coordinates have their origin at the primary's lower-left corner.
  three_monitors();
  HWND left = vwin::create_window("left", RECT{-1000, 100, -600, 400});
  // The primary's height is the reference even for another monitor: the lower edge is 1080 - 1024
  // + 1 = 57 and that of the work area 1080 - 984 + 1 = 97.
  EXPECT_TRUE(vt::Returns(on(left, "monitor", 0).r,
                          monitor_struct({-1279, 57, 1280, 1024}, {-1279, 97, 1280, 984}, true, 1).get()));
  // Outside every monitor: the nearest one, not on screen.
  HWND away = vwin::create_window("away", RECT{3300, 100, 3400, 200});
  Outcome y = on(away, "Monitor", 1);
  EXPECT_TRUE(vt::Returns(y.r, monitor_struct({1921, 57, 1280, 1024}, {1921, 97, 1280, 984}, false, 3).get()));
  EXPECT_EQ(y.calls[1], "MonitorFromWindow(" + h_(away) + ", 0x0)");
  // When the first query finds nothing, a second one with 0x2 asks for the nearest monitor, so the
  // command still has a monitor to describe.
  EXPECT_EQ(y.calls[2], "MonitorFromWindow(" + h_(away) + ", 0x2)");
}

// ---- figures: the title search -----------------------------------------------------------------

void set(double figure, const char *property, vt::Arr value) {
  // A failing ASSERT in a helper returns from the helper alone; the test that called it goes on
  // and is reported as failed.
  ASSERT_EQ(mexSet(figure, property, value.get()), 0) << property;
}

std::string property(double figure, const char *name) { return vt::text(mexGet(figure, name)); }

HWND window_of(double figure) { return static_cast<HWND>(vhost::figure_window(figure)); }

vt::Arr fig(double f) { return vt::dbl(f); }

TEST_F(VitrineTest, TitleSearchFindsTheFigureAndRestoresItsTitle) {
  const double f = vhost::figure();
  set(f, "Name", vt::str("My figure"));
  // Called on the host directly, so the fixture's hook does not see it and drawn stays empty for
  // the check below.
  vhost::drawnow();
  Outcome x = run(1, vt::arrays(fig(f), vt::str("GetHWnd")));
  ASSERT_TRUE(vt::Returns(x.r, u64(window_of(f)).get()));
  // The caption is the name with seven blanks and a full stop while the search runs.
  EXPECT_EQ(x.calls, (Lines{"FindWindowW(NULL, \"My figure       .\")"}));
  // One redraw comes before FindWindowW, so that the window really carries the temporary caption,
  // and one after it, so that the old caption is shown again.
  EXPECT_EQ(drawn, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(property(f, "Name"), "My figure");
  EXPECT_EQ(property(f, "NumberTitle"), "on");
  // While the search ran, the caption lacked "Figure 1: ", so the number title had been switched
  // off for it. Both properties have to be put back.
  EXPECT_EQ(vwin::window(window_of(f)).caption, "Figure 1: My figure");

  // An empty name, NumberTitle off; another figure's caption does not get in the way.
  const double g = vhost::figure();
  set(g, "NumberTitle", vt::str("off"));
  drawn.clear();
  Outcome y = run(1, vt::arrays(fig(g), vt::str("GetHWnd")));
  ASSERT_TRUE(vt::Returns(y.r, u64(window_of(g)).get()));
  EXPECT_EQ(y.calls, (Lines{"FindWindowW(NULL, \"       .\")"}));
  EXPECT_EQ(property(g, "Name"), "");
  EXPECT_EQ(property(g, "NumberTitle"), "off");

  // Names beyond ASCII, in the ANSI code page or not, are searched for as the caption holds them.
  const std::u16string names[] = {u"K\u00e4se", u"\u65e5\u672c", std::u16string(12, u'\u00e4'), u"\U0001F600 \u20ac"};
  for (const std::u16string &name : names) {
    const std::string utf8 = vt::text(vt::str16(name).get());
    SCOPED_TRACE(utf8);
    set(g, "Name", vt::str16(name));
    // The search uses the wide-character call, so names outside the ANSI code page are found too.
    // The log shows them as UTF-8, and the restored name is compared in UTF-16, where a lost
    // surrogate half would show.
    Outcome z = run(1, vt::arrays(fig(g), vt::str("GetHWnd")));
    ASSERT_TRUE(vt::Returns(z.r, u64(window_of(g)).get()));
    EXPECT_EQ(z.calls, (Lines{"FindWindowW(NULL, \"" + utf8 + "       .\")"}));
    EXPECT_EQ(vt::text16(mexGet(g, "Name")), name);
  }
}

TEST_F(VitrineTest, TitleSearchFailures) {
  const double f = vhost::figure();
  set(f, "Name", vt::str("Plot"));
  struct Case {
    const char *visible; // null: a handle without Visible
    const char *reason;
  };
  // Both cases fail in the same Windows call. The message differs because the figure's Visible
  // property is read afterwards to explain the failure.
  const Case cases[] = {{"on", "Getting HWND failed: Unknown problem."},
                        {"off", "Getting HWND failed: Figure must be visible."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.visible);
    set(f, "Visible", vt::str(c.visible));
    vwin::fail("FindWindowW", 0, 0);
    Outcome x = run(0, vt::arrays(fig(f), vt::str("Show")));
    EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:CannotGetHWND", std::string("*** Vitrine[mex]: ") + c.reason));
    EXPECT_EQ(x.calls, (Lines{"FindWindowW(NULL, \"Plot       .\")"}));
    // Name, number title and caption must be back after a failed search as well, or a user would
    // be left with a figure under the temporary title.
    EXPECT_EQ(property(f, "Name"), "Plot");
    EXPECT_EQ(property(f, "NumberTitle"), "on");
    EXPECT_EQ(vwin::window(window_of(f)).caption, "Figure 1: Plot");
  }
  // A handle that has a name and a number title but no window and no Visible.
  vhost::set_property(7.5, "Name", vhost::Arr(mxCreateString("loose")));
  vhost::set_property(7.5, "NumberTitle", vhost::Arr(mxCreateString("on")));
  // The handle passes the first look, since it has a name and a number title. It fails when the
  // reason is sought and Visible cannot be read.
  Outcome x = run(0, vt::arrays(fig(7.5), vt::str("Show")));
  EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:CannotGetHWND", "*** Vitrine[mex]: Getting HWND failed: No valid handle."));
  EXPECT_EQ(vt::text(vhost::get_property(7.5, "Name")), "loose");
  vhost::remove_handle(7.5);
  // No figure at all.
  Outcome y = run(0, vt::arrays(fig(12345), vt::str("Show")));
  EXPECT_TRUE(vt::Fails(y.r, "Varnok:Vitrine:BadInput1", "*** Vitrine[mex]: Invalid figure handle."));
  EXPECT_TRUE(y.calls.empty());
}

TEST_F(VitrineTest, UnknownCommandOnAFigureRunsTheSearchFirst) {
  const double f = vhost::figure();
  Outcome x = run(0, vt::arrays(fig(f), vt::str("Lemon")));
  EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:BadCommand", "*** Vitrine[mex]: Unknown command: [Lemon]"));
  // The command word is compared after the handle is resolved, so even a misspelt command costs a
  // search and two redraws on a figure.
  EXPECT_EQ(x.calls, (Lines{"FindWindowW(NULL, \"       .\")"}));
  EXPECT_EQ(drawn.size(), 2u);
}

// Each allocation of the search fails in turn: the call ends with the host's out-of-memory error
// or the search's own, and the figure keeps its name, number title and caption.
TEST_F(VitrineTest, TitleSearchOutOfMemoryLeavesTheFigureAlone) {
  const double f = vhost::figure();
  set(f, "Name", vt::str("Memory"));
  vhost::drawnow();
  // A normal run counts its allocations, which gives the range of the loop. Code that allocates
  // more later is covered without a change here.
  const size_t points = run(1, vt::arrays(fig(f), vt::str("GetHWnd"))).r.allocations;
  ASSERT_GT(points, 3u);
  size_t own = 0;
  for (size_t k = 1; k <= points; ++k) {
    SCOPED_TRACE(k);
    vhost::fail_allocation_null(k);
    Outcome x = run(1, vt::arrays(fig(f), vt::str("GetHWnd")));
    // Disarmed before the checks, because reading the properties allocates too and must not fail.
    vhost::fail_allocation_null(0);
    // The gateway may get past a failed allocation, and then the call has nothing to answer for
    // here.
    if (x.r.ok) continue;
    if (x.r.error_id == "Varnok:Vitrine:NoMemory") {
      EXPECT_EQ(x.r.error_message, "*** Vitrine[mex]: No memory for C-string.");
      ++own;
    } else {
      EXPECT_EQ(x.r.error_id, "MATLAB:nomem");
    }
    EXPECT_EQ(property(f, "Name"), "Memory");
    EXPECT_EQ(property(f, "NumberTitle"), "on");
    EXPECT_EQ(vwin::window(window_of(f)).caption, "Figure 1: Memory");
  }
  // Exactly one allocation is checked by the search itself and reported under its own identifier;
  // the other failures end with the host's error.
  EXPECT_EQ(own, 1u);
}

// ---- figures: positions with the frame offsets ------------------------------------------------

std::vector<double> prop4(double f, const char *name) { return vt::values(mexGet(f, name)); }

TEST_F(VitrineTest, PositionOfAFigureIsItsInnerArea) {
  const double f = vhost::figure();
  const HWND h = window_of(f);
  // The figure's own properties are the oracle: OuterPosition less Position is [-8 -8 16 31].
  EXPECT_TRUE(vt::Returns(run(1, vt::arrays(fig(f), vt::str("pos"))).r,
                          position_struct(prop4(f, "Position"), 1).get()));
  EXPECT_TRUE(vt::Returns(run(1, vt::arrays(fig(f), vt::str("outer"))).r,
                          position_struct(prop4(f, "OuterPosition"), 1).get()));

  Outcome x = run(0, vt::arrays(fig(f), vt::str("Position"), vt::row({101, 281, 800, 600})));
  ASSERT_TRUE(vt::Succeeds(x.r));
  // The inner [101 281 800 600] grows by the frame to the outer [93 273 816 631]. That gives x =
  // 93 - 1 = 92 and y = 1080 - 272 - 631 = 177.
  EXPECT_EQ(x.calls.back(), "SetWindowPos(" + h_(h) + ", 0, 92, 177, 816, 631, 0x454)");
  EXPECT_EQ(prop4(f, "Position"), (std::vector<double>{101, 281, 800, 600}));
  EXPECT_TRUE(vt::Returns(run(1, vt::arrays(fig(f), vt::str("Position"))).r,
                          position_struct({101, 281, 800, 600}, 1).get()));
  // The inner area fills the work area exactly, so the frame and title bar lie outside it.
  ASSERT_TRUE(vt::Succeeds(run(0, vt::arrays(fig(f), vt::str("Position"), vt::str("work"))).r));
  RECT c = vwin::client_rect(h);
  EXPECT_EQ(c.left, 0);
  EXPECT_EQ(c.top, 0);
  EXPECT_EQ(c.right, 1920);
  EXPECT_EQ(c.bottom, 1040);
}

// ---- figures: Clip ------------------------------------------------------------------------------

TEST_F(VitrineTest, ClipRegions) {
  const double f = vhost::figure();
  const HWND h = window_of(f);
  // A fixed window size makes the expected regions plain numbers. The frame takes 8 at the left,
  // right and bottom and 23 at the top, so the inner area of an 816 x 639 window is (8, 23)-(808,
  // 631) from its corner.
  SetWindowPos(h, nullptr, 100, 100, 816, 639, SWP_NOZORDER);
  struct Case {
    const char *what;
    vt::Arr value; // null: 2 inputs
    const char *region; // CreateRectRgn's rectangle; null: the region is removed
  };
  std::vector<Case> cases;
  cases.push_back({"no value: the inner area", nullptr, "8, 23, 808, 631"});
  cases.push_back({"true", vt::logical({1, 1}, {true}), "8, 23, 808, 631"});
  cases.push_back({"5", vt::dbl(5), "8, 23, 808, 631"});
  cases.push_back({"NaN", vt::dbl(NAN), "8, 23, 808, 631"});
  cases.push_back({"int8 3", vt::num(mxINT8_CLASS, {1, 1}, {3}), "8, 23, 808, 631"});
  // [Left bottom width height] is 1-based from the lower-left corner of the inner area: left is 8,
  // the bottom edge 631, the top 631 - 50 = 581 and the right 8 + 100 = 108.
  cases.push_back({"lower-left 100 x 50", vt::row({1, 1, 100, 50}), "8, 581, 108, 631"});
  // Truncated to [11 21 100 50], this is shifted by 10 and 20: left 18, bottom 631 - 20 = 611, top
  // 561, right 118.
  cases.push_back({"truncated", vt::row({11.7, 21.2, 100.9, 50.5}), "18, 561, 118, 611"});
  // A size of 0 is allowed and gives an empty region. Negative sizes are refused.
  cases.push_back({"zero size", vt::row({1, 1, 0, 0}), "8, 631, 8, 631"});
  cases.push_back({"0", vt::dbl(0), nullptr});
  cases.push_back({"false", vt::logical({1, 1}, {false}), nullptr});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<vt::Arr> in = vt::arrays(fig(f), vt::str("Clip"));
    if (c.value) in.push_back(std::move(c.value));
    Outcome x = run(0, std::move(in));
    ASSERT_TRUE(vt::Succeeds(x.r));
    Lines expected = {"FindWindowW(NULL, \"       .\")", "GetWindowRect(" + h_(h) + ", ptr)"};
    if (c.region) {
      expected.push_back(std::string("CreateRectRgn(") + c.region + ")");
      expected.push_back("SetWindowRgn(" + h_(h) + ", rgn, 1)");
    } else {
      expected.push_back("SetWindowRgn(" + h_(h) + ", 0, 1)");
    }
    EXPECT_EQ(x.calls, expected);
    EXPECT_EQ(vwin::window(h).has_region, c.region != nullptr);
    // After a successful SetWindowRgn the system owns the region. The caller must hold none and
    // must not delete it, which is why the log shows no DeleteObject.
    EXPECT_EQ(vwin::caller_regions(), 0u);
    EXPECT_TRUE(x.r.warnings.empty());
  }
  EXPECT_EQ(vwin::region_misuses(), 0u);
  // The inner area is the client area, relative to the window's corner.
  ASSERT_TRUE(vt::Succeeds(run(0, vt::arrays(fig(f), vt::str("clip"))).r));
  const RECT c = vwin::client_rect(h), r = vwin::window(h).region;
  // The window's corner is at (100, 100), so subtracting 100 turns the client area's screen
  // coordinates into those of the region.
  EXPECT_EQ(r.left, c.left - 100);
  EXPECT_EQ(r.top, c.top - 100);
  EXPECT_EQ(r.right, c.right - 100);
  EXPECT_EQ(r.bottom, c.bottom - 100);
}

TEST_F(VitrineTest, ClipErrors) {
  const double f = vhost::figure();
  const char *length = "*** Vitrine[mex]: (Clip): [Value] must be a flag or [1 x 4] double.";
  const char *invalid = "*** Vitrine[mex]: (Clip): Invalid position.";
  std::vector<vt::ErrorCase> cases;
  // The shape is right and the value is not, which has its own identifier and message apart from
  // those for a wrong class or length.
  cases.push_back({"negative width", 0, vt::arrays(fig(f), vt::str("Clip"), vt::row({1, 1, -1, 50})),
                   "Varnok:Vitrine:InvalidPosition", invalid});
  cases.push_back({"negative height", 0, vt::arrays(fig(f), vt::str("Clip"), vt::row({1, 1, 50, -1})),
                   "Varnok:Vitrine:InvalidPosition", invalid});
  cases.push_back({"1x3", 0, vt::arrays(fig(f), vt::str("Clip"), vt::row({1, 1, 50})), "Varnok:Vitrine:BadValueLength", length});
  // Unlike the flag of other commands, the one for Clip does not accept text, not even "on", nor
  // an empty array.
  cases.push_back({"'on'", 0, vt::arrays(fig(f), vt::str("Clip"), vt::str("on")), "Varnok:Vitrine:BadValueLength", length});
  cases.push_back({"empty", 0, vt::arrays(fig(f), vt::str("Clip"), vt::empty()), "Varnok:Vitrine:BadValueLength", length});
  cases.push_back({"single 1x4", 0, vt::arrays(fig(f), vt::str("Clip"), vt::num(mxSINGLE_CLASS, {1, 4}, {1, 1, 9, 9})),
                   "Varnok:Vitrine:BadValueLength", length});
  const char *no_figure = "*** Vitrine[mex]: Matlab figure handle needed as input.";
  const HWND h = window_of(f);
  // The need for a figure is tested before the value: removing the region needs no frame widths,
  // yet it is refused on a raw handle, and a bad value there brings the same error.
  cases.push_back({"raw handle", 0, vt::arrays(u64(h), vt::str("Clip")), "Varnok:Vitrine:NoMatlabHandle", no_figure});
  cases.push_back({"raw handle, remove", 0, vt::arrays(u64(h), vt::str("Clip"), vt::dbl(0)), "Varnok:Vitrine:NoMatlabHandle",
                   no_figure});
  cases.push_back({"raw handle, bad value", 0, vt::arrays(u64(h), vt::str("Clip"), vt::str("on")),
                   "Varnok:Vitrine:NoMatlabHandle", no_figure});
  vwin::clear_log();
  vt::expect_errors(kFn, cases);
  for (const std::string &line : calls()) {
    // Both CreateRectRgn and SetWindowRgn contain "Rgn", so no region was made or set on the way
    // to these errors.
    EXPECT_EQ(line.find("Rgn"), std::string::npos) << line;
  }
  EXPECT_FALSE(vwin::window(h).has_region);
}

// A region the system refuses stays the caller's, which must delete it.
TEST_F(VitrineTest, ClipDeletesARefusedRegion) {
  const double f = vhost::figure();
  vwin::fail("SetWindowRgn", 0, ERROR_INVALID_PARAMETER);
  Outcome x = run(0, vt::arrays(fig(f), vt::str("Clip")));
  // The refusal is not reported to the caller: the command succeeds and just gives the region
  // back.
  ASSERT_TRUE(vt::Succeeds(x.r));
  EXPECT_EQ(x.calls.back(), "DeleteObject(rgn)");
  EXPECT_EQ(vwin::caller_regions(), 0u);
  EXPECT_EQ(vwin::region_misuses(), 0u);
}

// ---- LockCursor --------------------------------------------------------------------------------

std::string rect_text(const RECT &r) {
  // Writes a rectangle in the form that the ClipCursor line of the log uses, so the two can be
  // compared as text.
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "}";
}

TEST_F(VitrineTest, LockCursorForms) {
  const double f = vhost::figure();
  const HWND h = window_of(f);
  SetWindowPos(h, nullptr, 100, 100, 816, 639, SWP_NOZORDER);
  // The window is (100, 100)-(916, 739) and its client area (108, 123)-(908, 731), both in screen
  // coordinates, which ClipCursor expects.
  const RECT outer = vwin::window(h).rect, inner = vwin::client_rect(h);
  // A bad parameter brings a warning and not an error. The call succeeds and in most such cases
  // leaves the cursor free.
  const vhost::Warning numeric{"Varnok:Vitrine:BadParam", "### Vitrine[mex]: (LockCursor): Parameter must be numerical or LOGICAL."};
  const vhost::Warning rect{"Varnok:Vitrine:BadParam", "### Vitrine[mex]: (LockCursor): Rect must be a [1 x 4] DOUBLE vector."};
  const vhost::Warning size{"Varnok:Vitrine:BadRect", "### Vitrine[mex]: (LockCursor): Parameter must be scalar or [1 x 4] vector"};
  struct Case {
    const char *what;
    vt::Arr value; // null: 2 inputs
    std::string clip;
    std::vector<vhost::Warning> warnings;
  };
  const std::string free_ = "NULL";
  // [1 1 100 50] in the inner area becomes {108, 681, 208, 731}: the bottom edge is the client
  // area's and the top lies 50 above it.
  const std::string lower_left = rect_text(RECT{inner.left, inner.bottom - 50, inner.left + 100, inner.bottom});
  std::vector<Case> cases;
  cases.push_back({"no value", nullptr, free_, {}});
  cases.push_back({"1: the outer window", vt::dbl(1), rect_text(outer), {}});
  cases.push_back({"true", vt::logical({1, 1}, {true}), rect_text(outer), {}});
  cases.push_back({"0", vt::dbl(0), free_, {}});
  cases.push_back({"[]", vt::empty(), free_, {}});
  cases.push_back({"lower-left 100 x 50 of the inner area", vt::row({1, 1, 100, 50}), lower_left, {}});
  cases.push_back({"[1 2 3]", vt::row({1, 2, 3}), free_, {size}});
  // The wrong class is warned about, but the value is still used: the code of "a" is not 0, so the
  // cursor is locked to the window. A cell has no such value and counts as 0.
  cases.push_back({"'a' (its code is not 0)", vt::str("a"), rect_text(outer), {numeric}});
  cases.push_back({"a cell holds no number", vt::cell_row(vt::arrays(vt::dbl(1))), free_, {numeric}});
  cases.push_back({"int16 rectangle", vt::num(mxINT16_CLASS, {1, 4}, {1, 1, 100, 50}), free_, {rect}});
  cases.push_back({"char rectangle", vt::str("abcd"), free_, {rect}});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<vt::Arr> in = vt::arrays(fig(f), vt::str("LockCursor"));
    if (c.value) in.push_back(std::move(c.value));
    Outcome x = run(0, std::move(in));
    ASSERT_TRUE(vt::Succeeds(x.r));
    EXPECT_TRUE(vt::Warns(x.r, c.warnings));
    ASSERT_FALSE(x.calls.empty());
    // Compared as the last call, because the title search and the rectangle query may come before
    // it.
    EXPECT_EQ(x.calls.back(), "ClipCursor(" + c.clip + ")");
    EXPECT_EQ(vwin::cursor_confined(), c.clip != free_);
  }
  // The confinement lasts after the call until it is freed.
  ASSERT_TRUE(run(0, vt::arrays(fig(f), vt::str("lock"), vt::dbl(1))).r.ok);
  EXPECT_EQ(rect_text(vwin::cursor_clip()), rect_text(outer));
  ASSERT_TRUE(run(0, vt::arrays(vt::str("unlockcursor"))).r.ok);
  EXPECT_FALSE(vwin::cursor_confined());

  // A raw handle: a scalar needs no figure, a rectangle does.
  EXPECT_EQ(on(h, "LockCursor", 0, vt::dbl(1)).calls.back(), "ClipCursor(" + rect_text(outer) + ")");
  EXPECT_TRUE(vt::Fails(on(h, "LockCursor", 0, vt::row({1, 1, 10, 10})).r, "Varnok:Vitrine:NoMatlabHandle",
                        "*** Vitrine[mex]: Matlab figure handle needed as input."));
}

// ---- Alpha and Opaque ---------------------------------------------------------------------------

TEST_F(VitrineTest, AlphaAndColourKey) {
  struct Case {
    const char *what;
    vt::Arr alpha, stencil; // stencil null: 3 inputs
    const char *attributes; // key, alpha byte, mode
  };
  std::vector<Case> cases;
  // The alpha byte is 255 times the value with the fraction dropped: 0.5 gives 127.5 and so 127,
  // and 0.25 gives 63.75 and so 63.
  cases.push_back({"0.5", vt::dbl(0.5), nullptr, "0x0, 127, 0x2"});
  cases.push_back({"1", vt::dbl(1), nullptr, "0x0, 255, 0x2"});
  cases.push_back({"0", vt::dbl(0), nullptr, "0x0, 0, 0x2"});
  cases.push_back({"single 0.25", vt::num(mxSINGLE_CLASS, {1, 1}, {0.25}), nullptr, "0x0, 63, 0x2"});
  cases.push_back({"uint8 1", vt::num(mxUINT8_CLASS, {1, 1}, {1}), nullptr, "0x0, 255, 0x2"});
  // The key holds red in its lowest byte, then green, then blue, so red is 0xff and blue 0xff0000.
  // A stencil changes the mode from 0x2 to 0x3, which adds the colour key to the alpha value.
  cases.push_back({"uint8 red", vt::dbl(0.5), vt::num(mxUINT8_CLASS, {1, 3}, {255, 0, 0}), "0xff, 127, 0x3"});
  cases.push_back({"double red", vt::dbl(0.5), vt::row({255, 0, 0}), "0xff, 127, 0x3"});
  // Components run from 0 to 255 also for doubles; they are not scaled from the 0 to 1 that MATLAB
  // uses for colours.
  cases.push_back({"[1 0 0] is 1, not red", vt::dbl(0.5), vt::row({1, 0, 0}), "0x1, 127, 0x3"});
  cases.push_back({"int16 green through double", vt::dbl(0.5), vt::num(mxINT16_CLASS, {1, 3}, {0, 255, 0}), "0xff00, 127, 0x3"});
  cases.push_back({"single blue", vt::dbl(0.5), vt::num(mxSINGLE_CLASS, {3, 1}, {0, 0, 255}), "0xff0000, 127, 0x3"});
  // Each component is truncated and its low byte kept: 259 is 256 + 3 and gives 3, -1 gives 255,
  // 0.9 gives 0, together 0x00ff03.
  cases.push_back({"low bytes of truncated values", vt::dbl(0.5), vt::row({259, -1, 0.9}), "0xff03, 127, 0x3"});
  cases.push_back({"NaN and Inf have no byte", vt::dbl(0.5), vt::row({NAN, INFINITY, 512}), "0x0, 127, 0x3"});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    drawn.clear();
    std::vector<vt::Arr> in = vt::arrays(u64(w), vt::str("Alpha"), std::move(c.alpha));
    if (c.stencil) in.push_back(std::move(c.stencil));
    // run() is used here, so the IsWindow call is part of the expected log and of the count of 4
    // below.
    Outcome x = run(0, std::move(in));
    ASSERT_TRUE(vt::Succeeds(x.r));
    EXPECT_TRUE(x.r.warnings.empty());
    const std::string h = h_(w);
    // The layered bit 0x80000 must be in the extended style before SetLayeredWindowAttributes,
    // which works on layered windows only.
    EXPECT_EQ(x.calls, (Lines{"IsWindow(" + h + ")", "GetWindowLongA(" + h + ", -20)", "SetWindowLongA(" + h + ", -20, 0x80000)",
                              "SetLayeredWindowAttributes(" + h + ", " + c.attributes + ")",
                              "RedrawWindow(" + h + ", NULL, 0, 0x485)"}));
    EXPECT_EQ(drawn, (std::vector<size_t>{4})) << "drawnow between the attributes and the redraw";
    EXPECT_TRUE(vwin::window(w).layered_set);
  }
}

TEST_F(VitrineTest, AlphaErrorsBeforeAnyChange) {
  const char *scalar = "*** Vitrine[mex]: [Alpha] must be a numeric scalar.";
  const char *range = "*** Vitrine[mex]: [Alpha] out or range: 0.0 <= Alpha <= 1.0";
  const char *stencil = "*** Vitrine[mex]: [StencilRGB] must be a numeric [1 x 3] vector.";
  // Errors about class or shape, for alpha and stencil alike, carry this spelling, while a value
  // out of range carries BadAlpha. A handler that matches on identifiers has to know both.
  const char *typo = "Varnok:Vitrine:BadAlhpa";
  std::vector<vt::ErrorCase> cases;
  // Null arrays are left out of the call, so one helper builds calls with two, three or four
  // inputs.
  auto add = [&](const char *what, vt::Arr alpha, vt::Arr rgb, const char *id, const char *message) {
    std::vector<vt::Arr> in = vt::arrays(u64(w), vt::str("Alpha"));
    if (alpha) in.push_back(std::move(alpha));
    if (rgb) in.push_back(std::move(rgb));
    cases.push_back({what, 0, std::move(in), id, message});
  };
  add("no alpha", nullptr, nullptr, "Varnok:Vitrine:BadNInput", "*** Vitrine[mex]: [Alpha] needs 3 or 4 inputs.");
  add("1.2", vt::dbl(1.2), nullptr, "Varnok:Vitrine:BadAlpha", range);
  add("-0.1", vt::dbl(-0.1), nullptr, "Varnok:Vitrine:BadAlpha", range);
  // NaN fails both comparisons with the limits and has to end up refused, so the test must be for
  // being inside the range and not for lying outside it.
  add("NaN", vt::dbl(NAN), nullptr, "Varnok:Vitrine:BadAlpha", range);
  add("'x'", vt::str("x"), nullptr, typo, scalar);
  add("[0.5 0.5]", vt::row({0.5, 0.5}), nullptr, typo, scalar);
  add("true", vt::logical({1, 1}, {true}), nullptr, typo, scalar);
  add("{0.5}", vt::cell_row(vt::arrays(vt::dbl(0.5))), nullptr, typo, scalar);
  add("alpha checked before the stencil", vt::dbl(2), vt::row({1, 2}), "Varnok:Vitrine:BadAlpha", range);
  add("1x4 stencil", vt::dbl(0.5), vt::row({1, 2, 3, 4}), typo, stencil);
  add("char stencil", vt::dbl(0.5), vt::str("abc"), typo, stencil);
  add("logical stencil", vt::dbl(0.5), vt::logical({1, 3}, {true, false, true}), typo, stencil);
  add("cell stencil", vt::dbl(0.5), vt::cell_row(vt::arrays(vt::dbl(1), vt::dbl(2), vt::dbl(3))), typo, stencil);
  vwin::clear_log();
  vt::expect_errors(kFn, cases);
  for (const std::string &line : calls()) {
    // Apart from the IsWindow that resolves the handle, no Windows call is made. Alpha and stencil
    // are thus checked in full before the style changes, and the window cannot end up layered by a
    // call that failed.
    EXPECT_EQ(line.rfind("IsWindow(", 0), 0u) << line;
  }
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE), 0);
}

// A double shadowed by a function that returns something else stops the command before the
// window changes.
TEST_F(VitrineTest, ColourKeyConversionFailure) {
  // The first replacement returns three elements of the wrong class, the second the right class
  // with two elements. Both must be caught, because the key is read as three doubles from whatever
  // came back.
  const std::vector<vhost::Callback> doubles = {
      [](int, mxArray *plhs[], int, const mxArray *[]) { plhs[0] = mxCreateString("abc"); },
      [](int, mxArray *plhs[], int, const mxArray *[]) { plhs[0] = mxCreateDoubleMatrix(1, 2, mxREAL); },
  };
  for (const vhost::Callback &d : doubles) {
    vhost::register_function("double", d);
    // A uint16 stencil is converted by calling the host's double, which is how a user's function
    // of the same name gets in between.
    Outcome x = on(w, "Alpha", 0, vt::dbl(0.5), vt::num(mxUINT16_CLASS, {1, 3}, {1, 2, 3}));
    vhost::unregister_function("double");
    EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:Failed", "*** Vitrine[mex]: Converting [StencilRGB] to double failed."));
    EXPECT_TRUE(x.calls.empty());
  }
  // With the replacements gone the same inputs succeed, so the failures above came from the
  // conversion and not from the stencil.
  EXPECT_TRUE(vt::Succeeds(on(w, "Alpha", 0, vt::dbl(0.5), vt::num(mxUINT16_CLASS, {1, 3}, {1, 2, 3})).r));
}

TEST_F(VitrineTest, OpaqueEndsTheLayeredState) {
  const std::string h = h_(w);
  // Never layered: unchanged apart from the redraw.
  Outcome x = on(w, "Opaque", 0);
  ASSERT_TRUE(vt::Succeeds(x.r));
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE), 0);
  EXPECT_EQ(vwin::window(w).redraws, 1);
  // The four calls are IsWindow, reading and writing the style, and the redraw. Alpha logs four
  // before its drawnow too, but there the redraw is still to come.
  EXPECT_EQ(drawn, (std::vector<size_t>{4})) << "drawnow after the redraw";

  // Makes the window layered with a colour key, so that the second Opaque has something to undo.
  // The first ran on a window whose extended style was 0 already.
  ASSERT_TRUE(on(w, "Alpha", 0, vt::dbl(0.3), vt::row({0, 0, 0})).r.ok);
  ASSERT_TRUE(vwin::window(w).layered);
  x = on(w, "opaque", 0);
  ASSERT_TRUE(vt::Succeeds(x.r));
  EXPECT_EQ(x.calls, (Lines{"GetWindowLongA(" + h + ", -20)", "SetWindowLongA(" + h + ", -20, 0x0)",
                            "RedrawWindow(" + h + ", NULL, 0, 0x485)"}));
  EXPECT_FALSE(vwin::window(w).layered);
}

} // namespace

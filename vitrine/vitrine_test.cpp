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

const char *const kFn = "Vitrine";

using Lines = std::vector<std::string>;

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
    if (k.name == "SetWindowRgn" && k.args[1] != "0") k.args[1] = "rgn";
    if (k.name == "DeleteObject") k.args[0] = "rgn";
    out.push_back(k.line());
  }
  return out;
}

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
  std::vector<vt::Arr> in = vt::arrays(u64(h), vt::str(command), std::forward<A>(args)...);
  Outcome x = run(nlhs, std::move(in));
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
  std::vector<size_t> drawn; // log length at each drawnow

  void SetUp() override {
    vhost::clear(kFn);
    vwin::reset();
    w = vwin::create_window("Some window", RECT{100, 200, 900, 800});
    vhost::register_function("drawnow", [this](int, mxArray *[], int, const mxArray *[]) {
      drawn.push_back(vwin::log().size());
    });
  }
  void TearDown() override {
    ClipCursor(nullptr);
    vhost::unregister_function("drawnow");
  }
};

// ---- gateway -----------------------------------------------------------------------------------

TEST_F(VitrineTest, BannerWithoutInputs) {
  Outcome x = run(0, {});
  ASSERT_TRUE(vt::Succeeds(x.r));
  const std::string &p = x.r.printed;
  const std::string head = "Source:   Vitrine\nCompiled: ";
  const std::string tail = "\nHG type:  double\n";
  ASSERT_EQ(p.substr(0, head.size()), head);
  ASSERT_EQ(p.size(), head.size() + 20 + tail.size());
  EXPECT_EQ(p.substr(head.size() + 20), tail);
  // "Dec 25 2026 03:47:04": month, day padded to two, year, time
  const std::string stamp = p.substr(head.size(), 20);
  EXPECT_EQ(stamp[3], ' ');
  EXPECT_EQ(stamp[6], ' ');
  EXPECT_EQ(stamp[11], ' ');
  EXPECT_EQ(stamp[14], ':');
  EXPECT_EQ(stamp[17], ':');
  EXPECT_TRUE(x.calls.empty());
  EXPECT_EQ(x.r.outputs[0], nullptr);
}

TEST_F(VitrineTest, ErrorsBeforeTheWindowIsResolved) {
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
  cases.push_back({"command not char, before the handle's size", 0, vt::arrays(vt::row({1, 2}), vt::dbl(5)),
                   "Varnok:Vitrine:BadTypeInput2", "*** Vitrine[mex]: 2nd input must be a string."});
  cases.push_back({"handle not scalar, before the command's length", 0, vt::arrays(vt::row({1, 2}), vt::str("ab")),
                   "Varnok:Vitrine:BadInput1", "*** Vitrine[mex]: 1st input must be a scalar figure handle."});
  cases.push_back({"1x2 uint64", 0, vt::arrays(vt::typed<uint64_t>({1, 2}, {1, 2}), vt::str("Show")),
                   "Varnok:Vitrine:BadInput1", "*** Vitrine[mex]: 1st input must be a scalar figure handle."});
  cases.push_back({"2-character command on a number that is no figure", 0, vt::arrays(vt::dbl(12345), vt::str("to")),
                   "Varnok:Vitrine:BadInput2Size", "*** Vitrine[mex]: [Command] needs at least 3 characters."});
  cases.push_back({"int32 handle", 0, vt::arrays(vt::num(mxINT32_CLASS, {1, 1}, {1}), vt::str("Show")),
                   "Varnok:Vitrine:BadTypeInput1", "*** Vitrine[mex]: 1st input is not a figure handle: int32"});
  cases.push_back({"cell handle", 0, vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1))), vt::str("Show")),
                   "Varnok:Vitrine:BadTypeInput1", "*** Vitrine[mex]: 1st input is not a figure handle: cell"});
  vwin::clear_log();
  vt::expect_errors(kFn, cases);
  EXPECT_TRUE(vwin::log().empty());
}

TEST_F(VitrineTest, ErrorsOfARawHandle) {
  HWND gone = vwin::create_window("gone", RECT{0, 0, 10, 10});
  vwin::destroy_window(gone);
  Outcome x = run(0, vt::arrays(u64(gone), vt::str("Show")));
  EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:BadHWND", "*** Vitrine[mex]: HWND does not point to an existing window."));
  EXPECT_EQ(x.calls, (Lines{"IsWindow(" + h_(gone) + ")"}));

  struct Unknown {
    const char *word;
    const char *shown;
  };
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

TEST_F(VitrineTest, EmptyFirstInputDoesNothing) {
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
  EXPECT_TRUE(vt::Succeeds(run(0, vt::arrays(vt::empty(), vt::dbl(3), vt::cell_row({}))).r));
}

// ---- the TopMost switch ------------------------------------------------------------------------

TEST_F(VitrineTest, TopMostSwitchReturnsThePreviousStateAndLastsUntilAClear) {
  struct Step {
    std::vector<vt::Arr> inputs;
    const char *returned;
  };
  std::vector<Step> steps;
  steps.push_back({vt::arrays(vt::str("TOPMOST"), vt::str("off")), "on"});
  steps.push_back({vt::arrays(vt::str("topmost"), vt::dbl(0)), "off"});
  steps.push_back({vt::arrays(vt::str("topmost")), "off"}); // alone: sets it on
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
  EXPECT_EQ(on(w, "Front", 0).calls, (Lines{"SetForegroundWindow(" + h_(w) + ")"}));
  EXPECT_EQ(on(w, "top", 0).calls, (Lines{"SetWindowPos(" + h_(w) + ", 0, 0, 0, 0, 0, 0x3)"}));
  ASSERT_TRUE(vhost::clear(kFn));
  EXPECT_EQ(on(w, "Front", 0).calls,
            (Lines{"SetWindowPos(" + h_(w) + ", -1, 0, 0, 0, 0, 0x3)", "SetForegroundWindow(" + h_(w) + ")",
                   "SetWindowPos(" + h_(w) + ", -2, 0, 0, 0, 0, 0x3)"}));
  EXPECT_FALSE(vwin::window(w).topmost);
  EXPECT_EQ(vwin::foreground(), w);
}

TEST_F(VitrineTest, UnlockKeywordFreesTheCursor) {
  RECT r{10, 10, 50, 50};
  ClipCursor(&r);
  for (const char *word : {"unlockcursor", "unlock", "UNLOCKxyz"}) {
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
    w = vwin::create_window("Window for " + std::string(c.word), RECT{100, 200, 900, 800});
    Outcome x = on(w, c.word, 0);
    EXPECT_TRUE(vt::Succeeds(x.r));
    Lines expected = c.calls;
    for (std::string &line : expected) {
      for (size_t p; (p = line.find('@')) != std::string::npos;) line.replace(p, 1, h_(w));
    }
    EXPECT_EQ(x.calls, expected);
    EXPECT_TRUE(x.r.warnings.empty());
  }
}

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
  std::vector<Case> cases;
  cases.push_back({"'ON'", vt::str("ON"), 1, "", ""});
  cases.push_back({"'Off'", vt::str("Off"), 0, "", ""});
  cases.push_back({"'offline' reads as off", vt::str("offline"), 0, "", ""});
  cases.push_back({"true", vt::logical({1, 1}, {true}), 1, "", ""});
  cases.push_back({"false", vt::logical({1, 1}, {false}), 0, "", ""});
  cases.push_back({"2", vt::dbl(2), 1, "", ""});
  cases.push_back({"0", vt::dbl(0), 0, "", ""});
  cases.push_back({"NaN", vt::dbl(NAN), 1, "", ""});
  cases.push_back({"int8 0", vt::num(mxINT8_CLASS, {1, 1}, {0}), 0, "", ""});
  cases.push_back({"first element of a vector", vt::row({0, 1}), 0, "", ""});
  cases.push_back({"empty", vt::empty(), 0, "", ""});
  cases.push_back({"empty char", vt::str(""), 0, "", ""});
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
      EXPECT_TRUE(x.calls.empty());
    } else {
      EXPECT_TRUE(vt::Succeeds(x.r));
      EXPECT_EQ(x.calls, (Lines{"EnableWindow(" + h_(w) + ", " + std::to_string(c.enabled) + ")"}));
    }
  }
}

TEST_F(VitrineTest, BoxesAndButtonsByFlag) {
  const std::string h = h_(w);
  struct Case {
    const char *word;
    const char *flag;
    LONG style_after; // WS_OVERLAPPEDWINDOW is 0x00CF0000, visible 0x10000000
    bool redraw;
  };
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
  EXPECT_EQ(x.calls, (Lines{"IsZoomed(" + h_(w) + ")", "IsIconic(" + h_(w) + ")"}));
  ShowWindow(w, SW_MAXIMIZE);
  x = on(w, "GetStatus", 1);
  EXPECT_TRUE(vt::Returns(x.r, vt::str("maximized").get()));
  EXPECT_EQ(x.calls, (Lines{"IsZoomed(" + h_(w) + ")"}));
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(vt::Returns(on(w, "GetStatus", 1).r, vt::str("minimized").get()));

  Outcome g = on(w, "GetHWnd", 1);
  ASSERT_TRUE(vt::Returns(g.r, u64(w).get()));
  EXPECT_TRUE(g.calls.empty());
  // Handed back, it names the same window without any search.
  Outcome back = run(1, vt::arrays(vt::copy(g.r.outputs[0].get()), vt::str("GetStatus")));
  EXPECT_TRUE(vt::Returns(back.r, vt::str("minimized").get()));
  EXPECT_EQ(back.calls[0], "IsWindow(" + h_(w) + ")");
}

TEST_F(VitrineTest, OutputRulesAfterTheCommandActed) {
  Outcome x = on(w, "Hide", 1);
  EXPECT_TRUE(vt::Fails(x.r, "Varnok:Vitrine:BadNOutput", "*** Vitrine[mex]: No output for this command."));
  EXPECT_FALSE(vwin::window(w).visible);
  Outcome y = on(w, "GetStatus", 2);
  EXPECT_TRUE(vt::Fails(y.r, "Varnok:Vitrine:BadNOutput", "*** Vitrine[mex]: Only 1 output allowed."));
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
    vwin::reset();
    w = vwin::create_window("Some window", RECT{100, 200, 900, 800});
    std::vector<vt::Arr> in = vt::arrays(u64(w), vt::str(c.word));
    // Arguments each command accepts: a flag or monitor index 1, then a stencil.
    if (c.extra >= 1) in.push_back(std::string(c.word) == "OuterPosition" ? vt::str("work") : vt::dbl(1));
    if (c.extra >= 2) in.push_back(std::string(c.word) == "Alpha" ? vt::row({1, 2, 3}) : vt::dbl(1));
    Outcome x = run(std::string(c.word).rfind("Get", 0) == 0 || c.word == std::string("Monitor") ? 1 : 0, std::move(in));
    ASSERT_TRUE(x.r.ok) << x.r.error_message;
    EXPECT_TRUE(vt::Warns(x.r, c.warns ? std::vector<vhost::Warning>{orphan} : std::vector<vhost::Warning>{}));
  }
}

} // namespace

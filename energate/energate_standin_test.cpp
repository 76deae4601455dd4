// Tests of Energate against the Win32 stand-in, which records every call and performs nothing:
// here every command runs, with the exact calls, flags and order it makes, and every failure of
// the system calls it depends on.
#include "varnok_testing.h"

#include "standin.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The calls and the clears both go by this name, so a clear acts on the same module the tests have
// just called.
const char *const kFn = "Energate";
using vt::Arr;
using Lines = std::vector<std::string>;

// nlhs is the number of outputs asked for. Most cases pass 0; asking for more than a command gives
// provokes BadNOutput. 'battery' fills its output even at 0.
vhost::Result energate(int nlhs, const std::vector<Arr> &in) { return vt::call(kFn, nlhs, vt::refs(in)); }

// Each word becomes one char input in the given order, so the length of the list is the nrhs that
// Energate sees. An empty word still counts as an input, which is how the branches for an empty
// force word and an empty restart parameter are reached.
std::vector<Arr> strs(const std::vector<std::string> &words) {
  std::vector<Arr> in;
  for (const std::string &w : words) in.push_back(vt::str(w));
  return in;
}

class EnergateStandin : public ::testing::Test {
protected:
  void SetUp() override {
    // Cleared before the reset, because clearing can run restore_sleep, which calls
    // SetThreadExecutionState; the reset then wipes that call from the log.
    ASSERT_TRUE(vhost::clear(kFn));
    vwin::reset();
  }
  void TearDown() override {
    // Whatever happened, the privilege is off again and no token handle is left open.
    EXPECT_FALSE(vwin::shutdown_privilege_enabled());
    EXPECT_EQ(vwin::open_token_handles(), 0u);
  }
};

// The token handle of the last privileged action, as the log writes it.
std::string token_in_log() {
  const std::vector<vwin::Call> calls = vwin::log();
  for (const vwin::Call &c : calls)
    if (c.name == "AdjustTokenPrivileges") return c.args[0];
  // Reached when no privilege was adjusted, for example when the token could not be opened.
  return "none";
}

// The calls of a privileged action around its one effect call.
Lines privileged(const std::string &effect_call) {
  // The handle is read from the log and not assumed, so this helper has to be called after the
  // Energate call it describes and before the next reset.
  const std::string t = token_in_log();
  // -1 is the pseudo handle of the current process and 0x28 is TOKEN_ADJUST_PRIVILEGES (0x20) with
  // TOKEN_QUERY (0x8). In {1, {19, 0, 0x2}} there is one privilege, its LUID in low and high part,
  // and the attribute SE_PRIVILEGE_ENABLED.
  Lines l = {"GetCurrentProcess()", "OpenProcessToken(-1, 0x28, ptr)",
             "LookupPrivilegeValueA(NULL, \"SeShutdownPrivilege\", ptr)",
             "AdjustTokenPrivileges(" + t + ", 0, {1, {19, 0, 0x2}}, 0, NULL, NULL)"};
  if (!effect_call.empty()) l.push_back(effect_call);
  // The error is read straight after the effect, since the two clean-up calls below could
  // overwrite it. privileged_action reads it on success too, so it belongs to every such sequence.
  l.push_back("GetLastError()");
  // Same token and LUID with attributes 0, which disables the privilege; it has to come before the
  // handle is closed.
  l.push_back("AdjustTokenPrivileges(" + t + ", 0, {1, {19, 0, 0x0}}, 0, NULL, NULL)");
  l.push_back("CloseHandle(" + t + ")");
  return l;
}

// a is taken by value, so a braced list can be passed and extended while b stays as it was.
Lines concat(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kernel32 = "GetModuleHandleA(\"kernel32.dll\")";
const std::string lookup_restart = "GetProcAddress(" + std::to_string(0x7b000000) + ", \"RegisterApplicationRestart\")";

// ---- what each command does --------------------------------------------------------------------

struct EffectCase {
  std::vector<std::string> in;
  // Compared with vwin::effects(), which is shorter than the full log: token, registration,
  // battery and execution state calls do not appear in it. That is why 'sleep' with a word and
  // 'battery' expect an empty list.
  Lines effects;
  std::u16string restart; // the registered command line; "-" when nothing is registered
};

// One table covers the command words, their prefix and case matching, the force words and the
// inputs that are ignored. Each row is a complete call, checked for its effects, its silence and
// its restart registration.
TEST_F(EnergateStandin, EveryCommandAndForm) {
  const std::u16string none = u"-";
  // The first number is the command's flag combined with the force flag: 'PowerOff' with 'force'
  // is 0x8 | 0x4 = 0xc, and 'rebootmatlab' with 'forceifhung' is 0x40 | 0x10 = 0x50. The second is
  // SHTDN_REASON_FLAG_PLANNED. 'monitor' with three inputs gives 2 whatever the word, because
  // monitor_value reads it only when nrhs is exactly 2.
  const EffectCase cases[] = {
      {{"poweroff"}, {"ExitWindowsEx(0x8, 0x80000000)"}, none},
      {{"PowerOff", "force"}, {"ExitWindowsEx(0xc, 0x80000000)"}, none},
      {{"poweroffnow", "noforce"}, {"ExitWindowsEx(0x8, 0x80000000)"}, none},
      {{"reboot"}, {"ExitWindowsEx(0x2, 0x80000000)"}, none},
      {{"rebootnow"}, {"ExitWindowsEx(0x2, 0x80000000)"}, none},
      {{"reboot", "ForceIfHung"}, {"ExitWindowsEx(0x12, 0x80000000)"}, none},
      {{"logoff"}, {"ExitWindowsEx(0x0, 0x80000000)"}, none},
      {{"LOGOFF", "force"}, {"ExitWindowsEx(0x4, 0x80000000)"}, none},
      {{"shutdown", "forceifhung"}, {"ExitWindowsEx(0x11, 0x80000000)"}, none},
      {{"shutdown", "FORCE"}, {"ExitWindowsEx(0x5, 0x80000000)"}, none},
      {{"shutdown", ""}, {"ExitWindowsEx(0x1, 0x80000000)"}, none},
      {{"shutdown", "noforce", "ignored"}, {"ExitWindowsEx(0x1, 0x80000000)"}, none},
      {{"RebootMatlab"}, {"ExitWindowsEx(0x40, 0x80000000)"}, u""},
      {{"rebootmatlab", ""}, {"ExitWindowsEx(0x40, 0x80000000)"}, u""},
      {{"REBOOTMATLAB", "x", "force"}, {"ExitWindowsEx(0x44, 0x80000000)"}, u"-r \"x\""},
      {{"rebootmatlab", "disp(1)", "forceifhung"}, {"ExitWindowsEx(0x50, 0x80000000)"}, u"-r \"disp(1)\""},
      {{"rebootmatlab", "x", ""}, {"ExitWindowsEx(0x40, 0x80000000)"}, u"-r \"x\""},
      {{"sleep"}, {"SetSuspendState(0, 0, 0)"}, none},
      {{"hibernate"}, {"SetSuspendState(1, 0, 0)"}, none},
      {{"hibernate", "noforce"}, {"SetSuspendState(1, 0, 0)"}, none},
      {{"Hibernate", "force"}, {"SetSuspendState(1, 0, 0)"}, none},
      {{"lock"}, {"LockWorkStation()"}, none},
      {{"locked", "anything", "at all"}, {"LockWorkStation()"}, none},
      {{"monitor"}, {"MonitorPower(2)"}, none},
      {{"monitor", "off"}, {"MonitorPower(2)"}, none},
      {{"monitor", "standby"}, {"MonitorPower(1)"}, none},
      {{"monitor", "STANDBYplease"}, {"MonitorPower(1)"}, none},
      {{"monitor", "on", "extra"}, {"MonitorPower(2)"}, none},
      {{"monitor", "dim", "extra"}, {"MonitorPower(2)"}, none},
      {{"monitor", "on"}, {"MonitorPower(-1)", "MouseMove(0, 1)", "MouseMove(0, -1)"}, none},
      {{"sleep", "off"}, {}, none},
      {{"battery"}, {}, none},
  };
  for (const EffectCase &c : cases) {
    // Up to three words name the failing row, which is also the most inputs Energate accepts.
    SCOPED_TRACE(c.in[0] + (c.in.size() > 1 ? " " + c.in[1] : "") + (c.in.size() > 2 ? " " + c.in[2] : ""));
    vwin::reset();
    const vhost::Result r = energate(0, strs(c.in));
    EXPECT_TRUE(vt::Succeeds(r));
    EXPECT_TRUE(vt::Prints(r, ""));
    EXPECT_EQ(vwin::effects(), c.effects);
    // An empty registered line differs from no registration: 'rebootmatlab' without a parameter
    // still registers, with u"" as its command line.
    if (c.restart == none) {
      EXPECT_TRUE(vwin::log_lines("RegisterApplicationRestart").empty());
    } else {
      EXPECT_EQ(vwin::log_lines("RegisterApplicationRestart").size(), 1u);
      EXPECT_TRUE(vwin::restart_registered());
      EXPECT_EQ(vwin::restart_command_line(), c.restart);
    }
    // TearDown looks only once, after the last row; checking here ties a leftover to the row that
    // caused it.
    EXPECT_FALSE(vwin::shutdown_privilege_enabled());
    EXPECT_EQ(vwin::open_token_handles(), 0u);
    // The 'sleep', 'off' row leaves sleep_blocked at 1, so the module is cleared to start the next
    // row from its initial state.
    ASSERT_TRUE(vhost::clear(kFn));
  }
}

// Compares the whole log, so an extra, missing or reordered call fails. 0x11 is EWX_SHUTDOWN (0x1)
// with EWX_FORCEIFHUNG (0x10).
TEST_F(EnergateStandin, ShutdownCallsInOrder) {
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"shutdown", "forceifhung"}))));
  EXPECT_EQ(vwin::log_lines(), privileged("ExitWindowsEx(0x11, 0x80000000)"));
}

TEST_F(EnergateStandin, RebootMatlabCallsInOrder) {
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"REBOOTMATLAB", "x", "force"}))));
  // The registration must precede the privileged part, because ExitWindowsEx starts ending the
  // session. The log escapes inner quotes, hence the doubled backslashes around x; the line itself
  // is -r "x".
  EXPECT_EQ(vwin::log_lines(),
            concat({kernel32, lookup_restart, "RegisterApplicationRestart(\"-r \\\"x\\\"\", 0x0)"},
                   privileged("ExitWindowsEx(0x44, 0x80000000)")));
  EXPECT_TRUE(vwin::restart_registered());
}

// Both commands take the same privileged path and differ in the first argument of SetSuspendState:
// 0 sleeps, 1 hibernates. The word 'noforce' is checked but has no place in that call.
TEST_F(EnergateStandin, SuspendCallsInOrder) {
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"sleep"}))));
  EXPECT_EQ(vwin::log_lines(), privileged("SetSuspendState(0, 0, 0)"));
  // Without this reset token_in_log would find the handle of the first call, and the log would
  // hold both sequences.
  vwin::reset();
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"hibernate", "noforce"}))));
  EXPECT_EQ(vwin::log_lines(), privileged("SetSuspendState(1, 0, 0)"));
}

TEST_F(EnergateStandin, MonitorOnNudgesTheMouseAfterTheBroadcast) {
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"monitor", "on"}))));
  // 65535 is HWND_BROADCAST, 0x112 WM_SYSCOMMAND and 0xf170 SC_MONITORPOWER. The two moves of 1
  // and -1 cancel out, so the pointer ends where it began. No token call appears, since monitor
  // power does not go through privileged_action.
  EXPECT_EQ(vwin::log_lines(), (Lines{"SendNotifyMessageA(65535, 0x112, 0xf170, -1)", "mouse_event(0x1, 0, 1, 0, 0)",
                                      "Sleep(40)", "mouse_event(0x1, 0, -1, 0, 0)"}));
  EXPECT_EQ(vwin::slept_ms(), 40u);
  vwin::reset();
  // Only the value -1 is followed by mouse input, so standby ends with the broadcast.
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"monitor", "standby"}))));
  EXPECT_EQ(vwin::log_lines(), (Lines{"SendNotifyMessageA(65535, 0x112, 0xf170, 1)"}));
}

// ---- the restart parameter ---------------------------------------------------------------------

TEST_F(EnergateStandin, RestartCommandLineIsUtf16AndQuoted) {
  // Non-ASCII characters, a surrogate pair among them, pass unit by unit.
  const std::u16string param = u"disp('\u00e9\u20ac\U0001F600')";
  // The parameter is 12 UTF-16 units, the emoji counting as two, and the registered line is 4 + 12
  // + 1 = 17 units.
  ASSERT_TRUE(vt::Succeeds(energate(0, vt::arrays(vt::str("rebootmatlab"), vt::str16(param)))));
  EXPECT_EQ(vwin::restart_command_line(), u"-r \"" + param + u"\"");

  // A char matrix gives its characters in column order, as MATLAB stores them.
  vwin::reset();
  // The matrix has the rows "ab" and "cd". Its four elements are copied as they lie in memory,
  // giving acbd and not abcd.
  ASSERT_TRUE(vt::Succeeds(energate(0, vt::arrays(vt::str("rebootmatlab"), vt::chars({2, 2}, u"acbd")))));
  EXPECT_EQ(vwin::restart_command_line(), u"-r \"acbd\"");
}

// Tests both sides of max_param: 253 characters are registered, 254 end the call before anything
// is registered or the session touched.
TEST_F(EnergateStandin, RestartParameterOf253Fits) {
  const std::string longest(253, 'q');
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"rebootmatlab", longest}))));
  const std::u16string line = vwin::restart_command_line();
  // Four units of -r, space and opening quote, 253 of parameter and one closing quote make 258;
  // the terminating zero takes the last of the buffer's 259.
  EXPECT_EQ(line.size(), 258u);
  EXPECT_EQ(line, u"-r \"" + std::u16string(253, u'q') + u"\"");

  vwin::reset();
  // The force word is valid here, so the length is the only reason for the error.
  EXPECT_TRUE(vt::Fails(energate(0, strs({"rebootmatlab", longest + "q", "force"})), "Varnok:Energate:ParamTooLong",
                        "*** Energate[mex]: Restart parameter longer than 253 characters."));
  EXPECT_TRUE(vwin::log_lines("RegisterApplicationRestart").empty());
  EXPECT_TRUE(vwin::effects().empty());
}

// Without restart registration the parameter is not read: the notice, then a plain reboot.
TEST_F(EnergateStandin, RestartUnavailable) {
  const std::string notice = "### Energate[mex]: Restart of Matlab needs Windows Vista or newer.\n";
  // With no registration function the flag falls back from EWX_RESTARTAPPS to EWX_REBOOT, and the
  // force word still counts: 0x2 | 0x4 = 0x6. The 300 characters exceed max_param but raise no
  // error, because register_restart returns before it measures them.
  struct {
    std::vector<std::string> in;
    std::string effect;
  } cases[] = {
      {{"rebootmatlab"}, "ExitWindowsEx(0x2, 0x80000000)"},
      {{"rebootmatlab", "x", "force"}, "ExitWindowsEx(0x6, 0x80000000)"},
      {{"rebootmatlab", std::string(300, 'p')}, "ExitWindowsEx(0x2, 0x80000000)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.effect);
    vwin::reset();
    // Set after the reset, so that it holds for the call below.
    vwin::set_restart_available(false);
    const vhost::Result r = energate(0, strs(c.in));
    EXPECT_TRUE(vt::Succeeds(r));
    EXPECT_TRUE(vt::Prints(r, notice));
    EXPECT_EQ(vwin::effects(), Lines{c.effect});
    // The lookup is logged, no registration follows it, and the privileged part runs as for any
    // reboot.
    EXPECT_EQ(vwin::log_lines(), concat({kernel32, lookup_restart}, privileged(c.effect)));
  }
}

// ---- failures ----------------------------------------------------------------------------------

struct FailureCase {
  const char *what;
  // Run between the reset and the call, to set up the failure the row is about; empty when the
  // inputs alone cause the error.
  std::function<void()> arrange;
  std::vector<std::string> in;
  std::string id, message;
  Lines calls; // the whole log; empty to leave it unchecked
};

TEST_F(EnergateStandin, FailuresEndTheCallCleanly) {
  const std::string token_m = "*** Energate[mex]: Cannot open token.";
  // vwin::fail takes the function, the value it returns and the error code it leaves, so
  // ("ExitWindowsEx", 0, 1234) must come back as [1234] in the message. A registration result of 1
  // is a success code in COM terms, yet Energate accepts S_OK alone. 'forced' is refused because
  // force words match in full, unlike command words.
  const FailureCase cases[] = {
      {"token cannot be opened", [] { vwin::set_token(false, true); }, {"shutdown"}, "Varnok:Energate:TokenNotOpend",
       token_m, {"GetCurrentProcess()", "OpenProcessToken(-1, 0x28, ptr)"}},
      {"enabling the privilege fails", [] { vwin::fail("AdjustTokenPrivileges", 0, 5); }, {"poweroff", "force"},
       "Varnok:Energate:BadNInput", "*** Energate[mex]: Setting token privilegs failed: [5].", {}},
      {"ExitWindowsEx fails, its error read at once", [] { vwin::fail("ExitWindowsEx", 0, 1234); }, {"reboot"},
       "Varnok:Energate:ExitWindowsExFailed", "*** Energate[mex]: ExitWindowsEx failed: [1234].", {}},
      {"privilege not held", [] { vwin::set_token(true, false); }, {"shutdown"},
       "Varnok:Energate:ExitWindowsExFailed", "*** Energate[mex]: ExitWindowsEx failed: [1314].", {}},
      {"registration refuses the argument", [] { vwin::fail("RegisterApplicationRestart", E_INVALIDARG, 0); },
       {"rebootmatlab", "x"}, "Varnok:Energate:InvalidRegisterArg",
       "*** Energate[mex]: Bad parameter for application restart.", {}},
      {"registration fails otherwise", [] { vwin::fail("RegisterApplicationRestart", E_FAIL, 0); }, {"rebootmatlab"},
       "Varnok:Energate:UnknownRegisterProblem", "*** Energate[mex]: RegisterApplicationRestart failed.", {}},
      {"registration gives another success code", [] { vwin::fail("RegisterApplicationRestart", 1, 0); },
       {"rebootmatlab", "x", "force"}, "Varnok:Energate:UnknownRegisterProblem",
       "*** Energate[mex]: RegisterApplicationRestart failed.", {}},
      {"bad force word of rebootmatlab leaves no registration", [] {}, {"rebootmatlab", "x", "forced"},
       "Varnok:Energate:BadValueInput2", "*** Energate[mex]: 2nd input not recognized.",
       {"none"}},
      {"output count of rebootmatlab comes before the registration", [] {}, {"rebootmatlab", "x"},
       "Varnok:Energate:BadNOutput", "*** Energate[mex]: Bad number of outputs.", {"none"}},
      {"output count of poweroff comes before anything", [] {}, {"poweroff"}, "Varnok:Energate:BadNOutput",
       "*** Energate[mex]: Bad number of outputs.", {"none"}},
      {"bad force word of hibernate", [] {}, {"hibernate", "maybe"}, "Varnok:Energate:BadValueInput2",
       "*** Energate[mex]: 2nd input not recognized.", {"none"}},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.what);
    vwin::reset();
    c.arrange();
    // Rows carry no output count of their own; it is derived from the expected id. One output is
    // too many for every command that uses that id in this table.
    const int nlhs = c.id == "Varnok:Energate:BadNOutput" ? 1 : 0;
    EXPECT_TRUE(vt::Fails(energate(nlhs, strs(c.in)), c.id, c.message));
    // Holds for a refused ExitWindowsEx as well: the log shows the attempt, the effects only what
    // took place.
    EXPECT_TRUE(vwin::effects().empty());
    // The marker "none" demands an empty log, whereas an empty list skips the comparison.
    if (c.calls == Lines{"none"}) {
      EXPECT_TRUE(vwin::log_lines().empty());
    } else if (!c.calls.empty()) {
      EXPECT_EQ(vwin::log_lines(), c.calls);
    }
    if (!vwin::log_lines("AdjustTokenPrivileges").empty()) {
      // The restore ran: the privilege disabled, then the token closed, before the error.
      const Lines adjust = vwin::log_lines("AdjustTokenPrivileges");
      // One call enables and one disables. The assertion also guards the access to adjust[1]
      // below.
      ASSERT_EQ(adjust.size(), 2u);
      EXPECT_NE(adjust[1].find("{1, {19, 0, 0x0}}"), std::string::npos);
      // mexErrMsgIdAndTxt does not return, so closing the token has to be the last system call
      // before it.
      EXPECT_EQ(vwin::log_lines().back(), "CloseHandle(" + token_in_log() + ")");
    }
    EXPECT_FALSE(vwin::shutdown_privilege_enabled());
    EXPECT_EQ(vwin::open_token_handles(), 0u);
  }
}

// A token without the shutdown privilege: enabling it "succeeds" with ERROR_NOT_ALL_ASSIGNED,
// and every command that shuts down or restarts the machine, MATLAB's restart included, then
// fails at ExitWindowsEx. A reboot that fails leaves MATLAB's restart registered.
TEST_F(EnergateStandin, RebootsThatFailAtTheToken) {
  const std::string not_held = "*** Energate[mex]: ExitWindowsEx failed: [1314].";
  const struct {
    std::vector<std::string> in;
    bool can_open;
    // id is the part after "Varnok:Energate:", which is added when the result is checked.
    std::string id, message, exit_call; // exit_call: the refused ExitWindowsEx, or none
  } cases[] = {
      {{"shutdown"}, true, "ExitWindowsExFailed", not_held, "ExitWindowsEx(0x1, 0x80000000)"},
      {{"reboot", "force"}, true, "ExitWindowsExFailed", not_held, "ExitWindowsEx(0x6, 0x80000000)"},
      {{"poweroff"}, true, "ExitWindowsExFailed", not_held, "ExitWindowsEx(0x8, 0x80000000)"},
      {{"rebootmatlab"}, true, "ExitWindowsExFailed", not_held, "ExitWindowsEx(0x40, 0x80000000)"},
      {{"rebootmatlab", "x", "forceifhung"}, true, "ExitWindowsExFailed", not_held,
       "ExitWindowsEx(0x50, 0x80000000)"},
      {{"rebootmatlab", "x"}, false, "TokenNotOpend", "*** Energate[mex]: Cannot open token.", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in[0] + " " + c.exit_call);
    vwin::reset();
    vwin::set_token(c.can_open, false);
    EXPECT_TRUE(vt::Fails(energate(0, strs(c.in)), "Varnok:Energate:" + c.id, c.message));
    // The refused call is still logged with its flags, which shows that the privilege step let it
    // through. It is absent only where the token could not be opened.
    EXPECT_EQ(vwin::log_lines("ExitWindowsEx"), c.exit_call.empty() ? Lines{} : Lines{c.exit_call});
    EXPECT_TRUE(vwin::effects().empty());
    // Registration comes before the token is opened, so it is in place even in the row where
    // OpenProcessToken fails.
    EXPECT_EQ(vwin::restart_registered(), c.in[0] == "rebootmatlab");
    ASSERT_TRUE(vhost::clear(kFn));
  }
}

// Uses 'sleep' because the result of SetSuspendState is not reported: only the log can show that
// the call was left out.
TEST_F(EnergateStandin, FailedPrivilegeSkipsTheEffect) {
  vwin::fail("AdjustTokenPrivileges", 0, 5);
  EXPECT_TRUE(vt::Fails(energate(0, strs({"sleep"})), "Varnok:Energate:BadNInput",
                        "*** Energate[mex]: Setting token privilegs failed: [5]."));
  const std::string t = token_in_log();
  // The disabling call is made although enabling failed, and the 5 in the message was read before
  // it.
  EXPECT_EQ(vwin::log_lines(), (Lines{"GetCurrentProcess()", "OpenProcessToken(-1, 0x28, ptr)",
                                      "LookupPrivilegeValueA(NULL, \"SeShutdownPrivilege\", ptr)",
                                      "AdjustTokenPrivileges(" + t + ", 0, {1, {19, 0, 0x2}}, 0, NULL, NULL)",
                                      "GetLastError()",
                                      "AdjustTokenPrivileges(" + t + ", 0, {1, {19, 0, 0x0}}, 0, NULL, NULL)",
                                      "CloseHandle(" + t + ")"}));
}

// A failed suspend is not reported; log-off needs no privilege and goes on without it.
TEST_F(EnergateStandin, ResultsNotTested) {
  vwin::fail("SetSuspendState", 0, 5);
  EXPECT_TRUE(vt::Succeeds(energate(0, strs({"hibernate"}))));
  vwin::reset();
  vwin::set_token(true, false);
  EXPECT_TRUE(vt::Succeeds(energate(0, strs({"logoff"}))));
  EXPECT_EQ(vwin::effects(), Lines{"ExitWindowsEx(0x0, 0x80000000)"});
}

// The immediate part comes before the output count: locked, switched or read, then the error.
TEST_F(EnergateStandin, OutputCountAfterTheImmediatePart) {
  // 'battery' gives one output, so it takes a request for two to fail; the others give none and
  // fail at one.
  const struct {
    std::vector<std::string> in;
    int nlhs;
    Lines effects;
  } cases[] = {
      {{"lock"}, 1, {"LockWorkStation()"}},
      {{"monitor", "on"}, 1, {"MonitorPower(-1)", "MouseMove(0, 1)", "MouseMove(0, -1)"}},
      {{"battery"}, 2, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in[0]);
    vwin::reset();
    EXPECT_TRUE(vt::Fails(energate(c.nlhs, strs(c.in)), "Varnok:Energate:BadNOutput",
                          "*** Energate[mex]: Bad number of outputs."));
    EXPECT_EQ(vwin::effects(), c.effects);
  }
  // The log belongs to the last row only, so 'battery' has to stay last in the table.
  EXPECT_EQ(vwin::log_lines(), Lines{"GetSystemPowerStatus(ptr)"});
  // 'sleep' with a word has blocked sleep before the error.
  vwin::reset();
  EXPECT_TRUE(vt::Fails(energate(1, strs({"sleep", "off"})), "Varnok:Energate:BadNOutput",
                        "*** Energate[mex]: Bad number of outputs."));
  // ES_CONTINUOUS (0x80000000), ES_AWAYMODE_REQUIRED (0x40) and ES_SYSTEM_REQUIRED (0x1). The
  // block outlasts the error and is lifted when the module is next cleared.
  EXPECT_EQ(vwin::execution_state(), 0x80000041u);
}

// ---- sleep blocking ----------------------------------------------------------------------------

TEST_F(EnergateStandin, SleepBlockCallsAndExitFunction) {
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"sleep", "off"}))));
  // Any word other than 'on' blocks. The state is set again, but sleep_blocked is already 1, so
  // the exit function is not registered a second time.
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"sleep", "xyz"}))));
  EXPECT_EQ(vwin::log_lines(), (Lines{"SetThreadExecutionState(0x80000041)", "SetThreadExecutionState(0x80000041)"}));
  EXPECT_EQ(vwin::execution_state(), 0x80000041u);
  EXPECT_TRUE(vwin::effects().empty());
  // Only the log is emptied: a full reset would also drop the execution state whose restoration is
  // checked next.
  vwin::clear_log();
  ASSERT_TRUE(vhost::clear(kFn));
  EXPECT_EQ(vhost::exit_printed(), "### Energate[mex]: Sleep mode is restored.\n");
  EXPECT_EQ(vwin::log_lines(), Lines{"SetThreadExecutionState(0x80000000)"});
  EXPECT_EQ(vwin::execution_state(), ES_CONTINUOUS);

  // Allowed again: the exit function has nothing to do.
  vwin::reset();
  // The clear above unloaded the module's state, so this call starts from sleep_blocked 0 and
  // registers the exit function anew.
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"sleep", "off"}))));
  ASSERT_TRUE(vt::Succeeds(energate(0, strs({"sleep", "On"}))));
  EXPECT_EQ(vwin::log_lines(), (Lines{"SetThreadExecutionState(0x80000041)", "SetThreadExecutionState(0x80000000)"}));
  vwin::clear_log();
  ASSERT_TRUE(vhost::clear(kFn));
  // The exit function is still registered, but 'On' has set sleep_blocked to 0, so it neither
  // prints nor calls the system.
  EXPECT_EQ(vhost::exit_printed(), "");
  EXPECT_TRUE(vwin::log_lines().empty());
}

// ---- battery -----------------------------------------------------------------------------------

struct BatteryCase {
  const char *what;
  // In the order of the Win32 record: AC line, battery flag, percent, a byte Energate does not
  // read, then remaining and full life time in seconds.
  SYSTEM_POWER_STATUS ps;
  double ac;
  const char *status;
  bool charging;
  double percent, life, full;
};

TEST_F(EnergateStandin, BatteryRecords) {
  const double nan = std::nan("");
  const DWORD unknown = 0xFFFFFFFFu;
  // Flags are sums of bits: 9 is high (1) plus charging (8), 12 critical plus charging, 136 no
  // battery plus charging. The charging bit is masked off before the level is matched, so 3, with
  // two level bits, matches nothing and is "unknown". The limits are covered too: 101 percent is
  // NaN, 0x7FFFFFFF is the largest time reported, and 0x80000000 reads negative and gives NaN.
  const BatteryCase cases[] = {
      {"desktop without battery", {1, 128, 255, 0, unknown, unknown}, 1, "no_battery", false, nan, nan, nan},
      {"high and charging", {1, 9, 80, 0, 3600, 7200}, 1, "high", true, 80, 3600, 7200},
      {"low on battery", {0, 2, 10, 0, 600, 7200}, 0, "low", false, 10, 600, 7200},
      {"critical and charging", {1, 12, 3, 0, 0, 0}, 1, "critical", true, 3, 0, 0},
      {"everything unknown", {255, 255, 255, 0, unknown, unknown}, nan, "unknown", false, nan, nan, nan},
      {"no bit set", {0, 0, 100, 0, 1, 1}, 0, "unknown", false, 100, 1, 1},
      {"charging alone", {1, 8, 101, 0, 5, 5}, 1, "unknown", true, nan, 5, 5},
      {"two level bits", {1, 3, 50, 0, 5, 5}, 1, "unknown", false, 50, 5, 5},
      {"no battery, charging bit", {1, 136, 255, 0, unknown, unknown}, 1, "no_battery", true, nan, nan, nan},
      {"AC status 2", {2, 1, 99, 0, 0x7FFFFFFFu, 0x80000000u}, nan, "high", false, 99, 2147483647.0, nan},
  };
  for (const BatteryCase &c : cases) {
    SCOPED_TRACE(c.what);
    vwin::set_power_status(c.ps);
    Arr expected = vt::strct({1, 1},
                             {"ACLine", "BatteryStatus", "BatteryCharging", "BatteryLifePercent", "BatteryLifeTime",
                              "BatteryFullLifeTime"},
                             vt::arrays(vt::dbl(c.ac), vt::str(c.status), vt::logical({1, 1}, {c.charging}),
                                        vt::dbl(c.percent), vt::dbl(c.life), vt::dbl(c.full)));
    EXPECT_TRUE(vt::Returns(energate(1, strs({"battery"})), expected.get()));
  }
}

TEST_F(EnergateStandin, BatteryWhenTheSystemCannotTell) {
  // Plausible values on purpose: were they used after the failed call, the result would say
  // "high", charging and 50 percent.
  vwin::set_power_status({0, 9, 50, 0, 10, 20});
  vwin::fail("GetSystemPowerStatus", 0, 1);
  const double nan = std::nan("");
  Arr expected = vt::strct({1, 1},
                           {"ACLine", "BatteryStatus", "BatteryCharging", "BatteryLifePercent", "BatteryLifeTime",
                            "BatteryFullLifeTime"},
                           vt::arrays(vt::dbl(nan), vt::str("unknown"), vt::logical({1, 1}, {false}), vt::dbl(nan),
                                      vt::dbl(nan), vt::dbl(nan)));
  // No output is asked for, yet the struct is returned; MATLAB allows plhs[0] to be filled at nlhs
  // 0.
  EXPECT_TRUE(vt::Returns(energate(0, strs({"battery"})), expected.get()));
}

TEST_F(EnergateStandin, BatteryAllocationSweep) {
  vwin::set_power_status({1, 9, 80, 0, 3600, 7200});
  const size_t points = vt::sweep_allocations([] { return energate(1, strs({"battery"})); },
                                              [](const std::string &id) { return id == "MATLAB:nomem"; });
  // battery_struct creates the struct and six field values, at least seven allocations, so a
  // smaller count would mean that the sweep missed some.
  EXPECT_GT(points, 6u);
}

} // namespace

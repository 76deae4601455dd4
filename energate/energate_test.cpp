// Tests of Energate that are safe on every target: under Wine they meet the real Win32 calls, on
// Linux the stand-in. Only commands that cannot end the session or suspend the machine run here
// (battery, sleep blocking, monitor power), and errors that come before any such call.
//
// The battery struct is checked against GetSystemPowerStatus as the test itself calls it, and the
// execution state against what SetThreadExecutionState reports.
#include "varnok_testing.h"

#include "varnok_windows.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const kFn = "Energate";
using vt::Arr;

vhost::Result energate(int nlhs, const std::vector<Arr> &in) { return vt::call(kFn, nlhs, vt::refs(in)); }

const std::string n_in = "Varnok:Energate:BadNInput";
const std::string n_in_m = "*** Energate[mex]: 1 ro 3 inputs accepted.";
const std::string type = "Varnok:Energate:BadTypeInput";
const std::string type_m = "*** Energate[mex]: Inputs must be a strings.";
const std::string unknown = "Varnok:Energate:UnknownCommand";
const std::string n_out = "Varnok:Energate:BadNOutput";
const std::string n_out_m = "*** Energate[mex]: Bad number of outputs.";
const std::string force = "Varnok:Energate:BadValueInput2";
const std::string force_m = "*** Energate[mex]: 2nd input not recognized.";
const std::string monitor = "Varnok:Energate:UnknownArgument";

std::string unknown_m(const std::string &word) { return "*** Energate[mex]: Unknown Command: [" + word + "]."; }
std::string monitor_m(const std::string &word) {
  return "*** Energate[mex]: Unknown argument for [Monitor]: [" + word + "].";
}

// True on the stand-in and under Wine: places where a fault in the checks below could not end
// a real session. On real Windows the cases that name such a command are skipped.
bool sandboxed() {
#if defined(VARNOK_WINAPI_STANDIN)
  return true;
#else
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#endif
}

// Every one of these fails before anything is locked, switched, shut down or suspended.
TEST(Energate, ArgumentErrors) {
  if (!sandboxed()) GTEST_SKIP() << "not under Wine: no call that names a power command";
  vt::ErrorCase cases[] = {
      {"no input", 0, vt::arrays(), n_in, n_in_m},
      {"four inputs", 0, vt::arrays(vt::str("lock"), vt::str("a"), vt::str("b"), vt::str("c")), n_in, n_in_m},
      {"input count before output count", 2, vt::arrays(), n_in, n_in_m},
      {"numeric command", 0, vt::arrays(vt::dbl(1)), type, type_m},
      {"numeric second input", 0, vt::arrays(vt::str("poweroff"), vt::dbl(1)), type, type_m},
      {"cell third input", 0, vt::arrays(vt::str("rebootmatlab"), vt::str("x"), vt::cell_row(vt::arrays(vt::str("force")))),
       type, type_m},
      {"logical third input of battery", 1, vt::arrays(vt::str("battery"), vt::str("x"), vt::logical({1, 1}, {true})),
       type, type_m},
      {"class before command", 0, vt::arrays(vt::str("nonsense"), vt::dbl(1)), type, type_m},
      {"a monitor word is no command", 0, vt::arrays(vt::str("standby")), unknown, unknown_m("standby")},
      {"a command cut short", 0, vt::arrays(vt::str("reboo")), unknown, unknown_m("reboo")},
      {"empty command", 0, vt::arrays(vt::str("")), unknown, unknown_m("")},
      {"leading blank", 0, vt::arrays(vt::str(" lock")), unknown, unknown_m(" lock")},
      {"only 14 characters are read and shown", 0, vt::arrays(vt::str("abcdefghijklmnopqrstuvwxyz")), unknown,
       unknown_m("abcdefghijklmn")},
      {"command before output count", 1, vt::arrays(vt::str("xyz")), unknown, unknown_m("xyz")},
      {"poweroff with an output", 1, vt::arrays(vt::str("poweroff")), n_out, n_out_m},
      {"shutdown with an output", 1, vt::arrays(vt::str("shutdown"), vt::str("force")), n_out, n_out_m},
      {"logoff with an output", 1, vt::arrays(vt::str("logoff")), n_out, n_out_m},
      {"reboot with an output", 1, vt::arrays(vt::str("Reboot")), n_out, n_out_m},
      {"rebootmatlab with an output", 1, vt::arrays(vt::str("rebootmatlab"), vt::str("x")), n_out, n_out_m},
      {"sleep with an output", 1, vt::arrays(vt::str("sleep")), n_out, n_out_m},
      {"hibernate with an output", 1, vt::arrays(vt::str("hibernate")), n_out, n_out_m},
      {"battery with two outputs", 2, vt::arrays(vt::str("battery")), n_out, n_out_m},
      {"output count before force word", 1, vt::arrays(vt::str("shutdown"), vt::str("forced")), n_out, n_out_m},
      {"force word with a letter more", 0, vt::arrays(vt::str("shutdown"), vt::str("forced")), force, force_m},
      {"force word cut short", 0, vt::arrays(vt::str("poweroff"), vt::str("forceifhun")), force, force_m},
      {"force word with a blank", 0, vt::arrays(vt::str("logoff"), vt::str("force ")), force, force_m},
      {"force word longer than the buffer", 0, vt::arrays(vt::str("reboot"), vt::str("forceifhungforceifhung")), force,
       force_m},
      {"hibernate reads its force word", 0, vt::arrays(vt::str("hibernate"), vt::str("maybe")), force, force_m},
      {"force word of rebootmatlab is input 3", 0, vt::arrays(vt::str("rebootmatlab"), vt::str("x"), vt::str("now")),
       force, force_m},
      {"a char(0) is no empty force word", 0, vt::arrays(vt::str("shutdown"), vt::str16(std::u16string(1, u'\0'))), force, force_m},
      {"monitor word unknown", 0, vt::arrays(vt::str("monitor"), vt::str("dim")), monitor, monitor_m("dim")},
      {"monitor word 'on' is whole", 0, vt::arrays(vt::str("monitor"), vt::str("onn")), monitor, monitor_m("onn")},
      {"monitor word 'off' is whole", 0, vt::arrays(vt::str("monitor"), vt::str("of")), monitor, monitor_m("of")},
      {"monitor word empty", 0, vt::arrays(vt::str("monitor"), vt::str("")), monitor, monitor_m("")},
      {"monitor word shown as read", 0, vt::arrays(vt::str("monitor"), vt::str("dimdimdimdimdimdim")), monitor,
       monitor_m("dimdimdimdimdi")},
      {"monitor word before output count", 1, vt::arrays(vt::str("monitor"), vt::str("dim")), monitor,
       monitor_m("dim")},
  };
  vt::expect_errors(kFn, cases);
}

// A parameter of more than 253 characters is refused before the restart is registered and
// before any reboot; only where restart registration exists, since elsewhere it is not read.
TEST(Energate, RestartParameterTooLong) {
  if (!sandboxed()) GTEST_SKIP() << "not under Wine: no call that names a power command";
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel || !GetProcAddress(kernel, "RegisterApplicationRestart")) {
    GTEST_SKIP() << "no RegisterApplicationRestart here";
  }
  for (const char *force_word : {"", "force"}) {
    SCOPED_TRACE(force_word);
    EXPECT_TRUE(vt::Fails(energate(0, vt::arrays(vt::str("RebootMatlab"), vt::str(std::string(254, 'a')),
                                                 vt::str(force_word))),
                          "Varnok:Energate:ParamTooLong",
                          "*** Energate[mex]: Restart parameter longer than 253 characters."));
  }
}

// ---- battery -----------------------------------------------------------------------------------

Arr nan_or(double v, bool known) { return vt::dbl(known ? v : std::nan("")); }

// The struct that a power status must give, written from the field rules.
Arr expected_battery(const SYSTEM_POWER_STATUS &ps) {
  const unsigned flag = ps.BatteryFlag;
  std::string status = "unknown";
  if (flag != 255) {
    switch (flag & 0xF7u) {
    case 1: status = "high"; break;
    case 2: status = "low"; break;
    case 4: status = "critical"; break;
    case 128: status = "no_battery"; break;
    }
  }
  const auto secs = [](DWORD t) { return nan_or(double(t), t < 0x80000000u); };
  return vt::strct({1, 1},
                   {"ACLine", "BatteryStatus", "BatteryCharging", "BatteryLifePercent", "BatteryLifeTime",
                    "BatteryFullLifeTime"},
                   vt::arrays(nan_or(ps.ACLineStatus, ps.ACLineStatus < 2), vt::str(status),
                              vt::logical({1, 1}, {flag != 255 && (flag & 8) != 0}),
                              nan_or(ps.BatteryLifePercent, ps.BatteryLifePercent <= 100), secs(ps.BatteryLifeTime),
                              secs(ps.BatteryFullLifeTime)));
}

TEST(Energate, BatteryAsTheSystemReportsIt) {
  SYSTEM_POWER_STATUS ps;
  ASSERT_TRUE(GetSystemPowerStatus(&ps));
  const Arr expected = expected_battery(ps);
  for (const char *word : {"battery", "BATTERY", "batteryLevel"}) {
    SCOPED_TRACE(word);
    for (int nlhs : {0, 1}) {
      // The struct fills the first slot also when no output is requested, for ans.
      EXPECT_TRUE(vt::Returns(energate(nlhs, vt::arrays(vt::str(word))), expected.get()));
    }
  }
  // Further inputs are not read.
  EXPECT_TRUE(vt::Returns(energate(1, vt::arrays(vt::str("battery"), vt::str("x"), vt::str(""))), expected.get()));
}

// ---- sleep blocking ----------------------------------------------------------------------------

// The execution state in force, as SetThreadExecutionState reports it when the state is set to
// ES_CONTINUOUS alone (which every test leaves in force anyway).
DWORD execution_state() { return SetThreadExecutionState(ES_CONTINUOUS); }

const DWORD blocked = ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED;
const std::string restored = "### Energate[mex]: Sleep mode is restored.\n";

struct SleepCase {
  const char *what;
  std::vector<const char *> words; // input 2 of successive 'sleep' calls
  DWORD state;                     // execution state after them
  std::string at_clear;            // what clearing Energate prints then
};

TEST(Energate, SleepBlockingAndTheExitFunction) {
  const SleepCase cases[] = {
      {"'on' allows sleep", {"on"}, ES_CONTINUOUS, ""},
      {"'ON' ignores case", {"off", "ON"}, ES_CONTINUOUS, ""},
      {"'off' blocks", {"off"}, blocked, restored},
      {"any other word blocks", {"xyz"}, blocked, restored},
      {"an empty word blocks", {""}, blocked, restored},
      {"'on' is whole", {"one"}, blocked, restored},
      {"two blocks are restored once", {"off", "keep"}, blocked, restored},
      {"allowed again before the clear", {"off", "on"}, ES_CONTINUOUS, ""},
      {"blocked again after allowing", {"off", "on", "off"}, blocked, restored},
  };
  for (const SleepCase &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vhost::clear(kFn));
    execution_state();
    for (const char *w : c.words) {
      const vhost::Result r = energate(0, vt::arrays(vt::str("Sleepy"), vt::str(w)));
      EXPECT_TRUE(vt::Succeeds(r));
      EXPECT_TRUE(vt::Prints(r, ""));
      EXPECT_TRUE(r.outputs.empty() || !r.outputs[0]);
    }
    EXPECT_EQ(execution_state(), c.state);
    // The state as Energate left it, for the exit function to lift.
    SetThreadExecutionState(c.state);
    ASSERT_TRUE(vhost::clear(kFn));
    EXPECT_EQ(vhost::exit_printed(), c.at_clear);
    EXPECT_EQ(execution_state(), DWORD(ES_CONTINUOUS));
  }
}

TEST(Energate, SleepWordWithThirdInputAndOutputCount) {
  ASSERT_TRUE(vhost::clear(kFn));
  execution_state();
  // The third input is not read; the state is set before the output count is checked.
  EXPECT_TRUE(vt::Succeeds(energate(0, vt::arrays(vt::str("sleep"), vt::str("off"), vt::str("anything")))));
  EXPECT_EQ(execution_state(), blocked);
  SetThreadExecutionState(blocked);
  EXPECT_TRUE(vt::Fails(energate(1, vt::arrays(vt::str("sleep"), vt::str("on"))), n_out, n_out_m));
  EXPECT_EQ(execution_state(), DWORD(ES_CONTINUOUS));
  ASSERT_TRUE(vhost::clear(kFn));
  EXPECT_EQ(vhost::exit_printed(), "");
}

// ---- monitor power -----------------------------------------------------------------------------

TEST(Energate, MonitorWords) {
  const std::vector<std::vector<const char *>> calls = {
      {"monitor"}, {"Monitor", "off"}, {"MONITOR", "OFF"}, {"monitor", "standby"}, {"monitor", "StandbyNow"},
      {"monitor", "dim", "x"}, {"monitors", "on"}, {"monitor", "on"}};
  for (const auto &words : calls) {
    std::vector<Arr> in;
    for (const char *w : words) in.push_back(vt::str(w));
    SCOPED_TRACE(words.size() > 1 ? words[1] : words[0]);
    const vhost::Result r = energate(0, in);
    EXPECT_TRUE(vt::Succeeds(r));
    EXPECT_TRUE(vt::Prints(r, ""));
  }
}

#if !defined(VARNOK_WINAPI_STANDIN)
// Handles the messages of the test's windows for a while, so that the cursor follows input.
void pump_messages() {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 100) {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(5);
  }
}

// Switching on nudges the mouse one step down and, 40 ms later, back: a thread watching the
// cursor during the call sees it one pixel lower, and afterwards it is where it was.
TEST(Energate, MonitorOnNudgesTheCursorDownAndBack) {
  HWND w = CreateWindowExA(0, "STATIC", "Energate test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, NULL, NULL,
                           NULL, NULL);
  ASSERT_TRUE(w != NULL);
  SetForegroundWindow(w);
  pump_messages();
  ASSERT_TRUE(SetCursorPos(200, 150));
  pump_messages();
  POINT before;
  ASSERT_TRUE(GetCursorPos(&before));
  ASSERT_EQ(before.y, 150);

  std::atomic<bool> stop(false);
  std::atomic<LONG> lowest(before.y), highest(before.y);
  std::thread watch([&] {
    while (!stop) {
      POINT p;
      if (GetCursorPos(&p)) {
        if (p.y > highest) highest = p.y;
        if (p.y < lowest) lowest = p.y;
      }
      SwitchToThread();
    }
  });
  const vhost::Result r = energate(0, vt::arrays(vt::str("monitor"), vt::str("On")));
  stop = true;
  watch.join();
  pump_messages();
  EXPECT_TRUE(vt::Succeeds(r));
  EXPECT_TRUE(vt::Prints(r, ""));
  EXPECT_EQ(highest, before.y + 1);
  EXPECT_EQ(lowest, before.y);
  POINT after;
  ASSERT_TRUE(GetCursorPos(&after));
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  DestroyWindow(w);
}
#endif

} // namespace

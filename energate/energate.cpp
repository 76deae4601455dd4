// Energate: log-off, shutdown, power-off, reboot (optionally restarting the host afterwards),
// sleep, hibernation, sleep blocking, workstation lock, monitor power and the battery report.
//
//   Energate(Command)                     'logoff', 'shutdown', 'poweroff', 'reboot', 'sleep',
//                                         'hibernate', 'lock', 'monitor'
//   Energate(Command, Force)              force word for the commands that end the session
//   Energate('rebootmatlab', Param, Force) reboot and start the host again with "-r Param"
//   Energate('sleep', Word)               'on' allows sleep again, any other word blocks it
//   Energate('monitor', Word)             'on', 'standby' or 'off'
//   S = Energate('battery')               power and battery state as a struct
//
// The Windows calls are made by their own names: on Windows they reach the system, elsewhere the
// stand-in of winapi/, which records them.
#include "varnok_host.h"

#include "varnok_windows.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define ENERGATE_ERR(reason, msg) mexErrMsgIdAndTxt("Varnok:Energate:" reason, "*** Energate[mex]: " msg)

// ---- words -------------------------------------------------------------------------------------

// Command and option words are read into buffers of this size, so at most 14 characters count.
enum { word_size = 15 };

// ASCII case folding, so that matching does not depend on the C runtime's locale.
static char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the first n characters of s equal word ignoring case (s may be shorter: its
// terminating zero then differs from the word's character).
static bool starts_with_word(const char *s, const char *word, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (fold(s[i]) != fold(word[i])) {
      return false;
    }
    if (s[i] == '\0') {
      return true;
    }
  }
  return true;
}

// True when s is word ignoring case, nothing more and nothing less.
static bool is_word(const char *s, const char *word) {
  return starts_with_word(s, word, strlen(word) + 1);
}

static void read_word(const mxArray *a, char buf[word_size]) {
  // A text longer than the buffer is cut; the cut text is what is matched and shown.
  mxGetString(a, buf, word_size);
}

// ---- commands ----------------------------------------------------------------------------------

enum CommandKind {
  cmd_poweroff,
  cmd_rebootmatlab,
  cmd_reboot,
  cmd_logoff,
  cmd_shutdown,
  cmd_sleep,
  cmd_hibernate,
  cmd_lock,
  cmd_battery,
  cmd_monitor
};

struct Command {
  const char *word; // matched on its full length, ignoring case; further characters are ignored
  CommandKind kind;
};

// Tried in this order; "rebootmatlab" comes before "reboot", which it begins with.
static const Command commands[] = {
    {"poweroff", cmd_poweroff},   {"rebootmatlab", cmd_rebootmatlab},
    {"reboot", cmd_reboot},       {"logoff", cmd_logoff},
    {"shutdown", cmd_shutdown},   {"sleep", cmd_sleep},
    {"hibernate", cmd_hibernate}, {"lock", cmd_lock},
    {"battery", cmd_battery},     {"monitor", cmd_monitor},
};

static const Command *find_command(const char *word) {
  for (const Command &c : commands) {
    if (starts_with_word(word, c.word, strlen(c.word))) {
      return &c;
    }
  }
  return nullptr;
}

// What a call does after its immediate part.
enum ActionKind { action_none, action_exit_windows, action_sleep, action_hibernate };

// The force flag of a force word; an empty char array adds nothing.
static UINT force_flag(const mxArray *a) {
  if (mxIsEmpty(a)) {
    return 0;
  }
  char buf[word_size];
  read_word(a, buf);
  if (is_word(buf, "force")) {
    return EWX_FORCE;
  }
  if (is_word(buf, "forceifhung")) {
    return EWX_FORCEIFHUNG;
  }
  if (is_word(buf, "noforce")) {
    return 0;
  }
  ENERGATE_ERR("BadValueInput2", "2nd input not recognized.");
}

// ---- privileged action -------------------------------------------------------------------------

// Enables the shutdown privilege, ends the session or suspends, and disables the privilege and
// closes the token again whatever happened, before any error is raised.
static void privileged_action(ActionKind action, UINT flags) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    ENERGATE_ERR("TokenNotOpend", "Cannot open token.");
  }
  TOKEN_PRIVILEGES tp = {};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueA(NULL, "SeShutdownPrivilege", &tp.Privileges[0].Luid);
  const BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &tp, 0, NULL, NULL);
  BOOL exited = TRUE;
  if (adjusted) {
    switch (action) {
    case action_exit_windows: exited = ExitWindowsEx(flags, SHTDN_REASON_FLAG_PLANNED); break;
    case action_sleep: SetSuspendState(FALSE, FALSE, FALSE); break;
    case action_hibernate: SetSuspendState(TRUE, FALSE, FALSE); break;
    case action_none: break;
    }
  }
  const DWORD error = GetLastError();
  tp.Privileges[0].Attributes = 0;
  AdjustTokenPrivileges(token, FALSE, &tp, 0, NULL, NULL);
  CloseHandle(token);
  if (!adjusted) {
    mexErrMsgIdAndTxt("Varnok:Energate:BadNInput",
                      "*** Energate[mex]: Setting token privilegs failed: [%d].", static_cast<int>(error));
  }
  if (!exited) {
    mexErrMsgIdAndTxt("Varnok:Energate:ExitWindowsExFailed",
                      "*** Energate[mex]: ExitWindowsEx failed: [%d].", static_cast<int>(error));
  }
}

// ---- restart registration ----------------------------------------------------------------------

// Longest restart parameter: the command line "-r \"<param>\"" with its zero fills 259 units.
enum { max_param = 253 };

// Asks Windows to start the host again after the reboot, with "-r" and the quoted parameter as
// its start-up statement. Returns false when this Windows has no restart registration.
static bool register_restart(int nrhs, const mxArray *prhs[]) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  FARPROC proc = kernel ? GetProcAddress(kernel, "RegisterApplicationRestart") : NULL;
  if (!proc) {
    mexPrintf("### Energate[mex]: Restart of Matlab needs Windows Vista or newer.\n");
    return false;
  }
  // Through the generic function type, which converts to any other without a warning.
  const VARNOK_RegisterApplicationRestartFn register_fn =
      reinterpret_cast<VARNOK_RegisterApplicationRestartFn>(reinterpret_cast<void (*)(void)>(proc));

  WCHAR line[4 + max_param + 2];
  line[0] = 0;
  if (nrhs >= 2) {
    const size_t n = mxGetNumberOfElements(prhs[1]);
    if (n > max_param) {
      mexErrMsgIdAndTxt("Varnok:Energate:ParamTooLong",
                        "*** Energate[mex]: Restart parameter longer than %d characters.", max_param);
    }
    if (n > 0) {
      const mxChar *param = mxGetChars(prhs[1]);
      line[0] = static_cast<WCHAR>('-');
      line[1] = static_cast<WCHAR>('r');
      line[2] = static_cast<WCHAR>(' ');
      line[3] = static_cast<WCHAR>('"');
      for (size_t i = 0; i < n; ++i) {
        line[4 + i] = static_cast<WCHAR>(param[i]);
      }
      line[4 + n] = static_cast<WCHAR>('"');
      line[5 + n] = 0;
    }
  }
  const HRESULT hr = register_fn(line, 0);
  if (hr == E_INVALIDARG) {
    ENERGATE_ERR("InvalidRegisterArg", "Bad parameter for application restart.");
  }
  if (hr != S_OK) {
    ENERGATE_ERR("UnknownRegisterProblem", "RegisterApplicationRestart failed.");
  }
  return true;
}

// ---- sleep blocking ----------------------------------------------------------------------------

// 1 while this module keeps the computer from sleeping.
static int sleep_blocked = 0;

// Run by the host when the module is cleared: lifts a block that is still in force.
static void restore_sleep() {
  if (sleep_blocked == 1) {
    SetThreadExecutionState(ES_CONTINUOUS);
    sleep_blocked = 0;
    mexPrintf("### Energate[mex]: Sleep mode is restored.\n");
  }
}

static void set_sleep_mode(const mxArray *a) {
  char buf[word_size];
  read_word(a, buf);
  if (is_word(buf, "on")) {
    SetThreadExecutionState(ES_CONTINUOUS);
    sleep_blocked = 0;
    return;
  }
  SetThreadExecutionState(ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED);
  if (sleep_blocked == 0) {
    mexAtExit(restore_sleep);
    sleep_blocked = 1;
  }
}

// ---- monitor power -----------------------------------------------------------------------------

// -1 on, 1 low power, 2 off; only a second input of exactly two chooses, otherwise off.
static LPARAM monitor_value(int nrhs, const mxArray *prhs[]) {
  if (nrhs != 2) {
    return 2;
  }
  char buf[word_size];
  read_word(prhs[1], buf);
  if (is_word(buf, "on")) {
    return -1;
  }
  if (starts_with_word(buf, "standby", 7)) {
    return 1;
  }
  if (is_word(buf, "off")) {
    return 2;
  }
  mexErrMsgIdAndTxt("Varnok:Energate:UnknownArgument",
                    "*** Energate[mex]: Unknown argument for [Monitor]: [%s].", buf);
}

static void set_monitor(LPARAM value) {
  SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, value);
  if (value == -1) {
    // Monitors switched on wake only with input: a pixel down and back.
    mouse_event(MOUSEEVENTF_MOVE, 0, 1, 0, 0);
    Sleep(40);
    mouse_event(MOUSEEVENTF_MOVE, 0, static_cast<DWORD>(-1), 0, 0);
  }
}

// ---- battery -----------------------------------------------------------------------------------

static mxArray *unknown_or(double value, bool known) {
  return mxCreateDoubleScalar(known ? value : mxGetNaN());
}

// Seconds as Windows reports them; all ones (and anything that reads negative) is unknown.
static mxArray *seconds(DWORD t) {
  const int32_t s = static_cast<int32_t>(t);
  return unknown_or(static_cast<double>(s), s >= 0);
}

// Bits of the battery flag; all ones means the state is unknown.
enum { flag_high = 1, flag_low = 2, flag_critical = 4, flag_charging = 8, flag_no_battery = 128, flag_unknown = 255 };

static const char *battery_status(BYTE flag) {
  switch (flag & ~flag_charging) {
  case flag_high: return "high";
  case flag_low: return "low";
  case flag_critical: return "critical";
  case flag_no_battery: return "no_battery";
  default: return "unknown";
  }
}

static mxArray *battery_struct() {
  SYSTEM_POWER_STATUS ps;
  if (!GetSystemPowerStatus(&ps)) {
    // A failed call reports every value unknown, instead of whatever the record held.
    ps.ACLineStatus = 255;
    ps.BatteryFlag = flag_unknown;
    ps.BatteryLifePercent = 255;
    ps.BatteryLifeTime = 0xFFFFFFFFu;
    ps.BatteryFullLifeTime = 0xFFFFFFFFu;
  }
  static const char *fields[] = {"ACLine",             "BatteryStatus",   "BatteryCharging",
                                 "BatteryLifePercent", "BatteryLifeTime", "BatteryFullLifeTime"};
  mxArray *s = mxCreateStructMatrix(1, 1, 6, fields);
  mxSetFieldByNumber(s, 0, 0, unknown_or(ps.ACLineStatus, ps.ACLineStatus <= 1));
  mxSetFieldByNumber(s, 0, 1, mxCreateString(battery_status(ps.BatteryFlag)));
  // A flag of all ones means the state is unknown, not that the battery is charging.
  const bool charging = ps.BatteryFlag != flag_unknown && (ps.BatteryFlag & flag_charging) != 0;
  mxSetFieldByNumber(s, 0, 2, mxCreateLogicalScalar(charging));
  mxSetFieldByNumber(s, 0, 3, unknown_or(ps.BatteryLifePercent, ps.BatteryLifePercent <= 100));
  mxSetFieldByNumber(s, 0, 4, seconds(ps.BatteryLifeTime));
  mxSetFieldByNumber(s, 0, 5, seconds(ps.BatteryFullLifeTime));
  return s;
}

// ---- gateway -----------------------------------------------------------------------------------

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 1 || nrhs > 3) {
    ENERGATE_ERR("BadNInput", "1 ro 3 inputs accepted.");
  }
  for (int i = 0; i < nrhs; ++i) {
    if (!mxIsChar(prhs[i])) {
      ENERGATE_ERR("BadTypeInput", "Inputs must be a strings.");
    }
  }
  char word[word_size];
  read_word(prhs[0], word);
  const Command *cmd = find_command(word);
  if (!cmd) {
    mexErrMsgIdAndTxt("Varnok:Energate:UnknownCommand", "*** Energate[mex]: Unknown Command: [%s].", word);
  }

  ActionKind action = action_exit_windows;
  UINT flags = 0;
  int force_at = 1; // 0-based position of the force word
  int outputs = 0;
  switch (cmd->kind) {
  case cmd_poweroff: flags = EWX_POWEROFF; break;
  case cmd_rebootmatlab: force_at = 2; break;
  case cmd_reboot: flags = EWX_REBOOT; break;
  case cmd_logoff: flags = EWX_LOGOFF; break;
  case cmd_shutdown: flags = EWX_SHUTDOWN; break;
  case cmd_sleep:
    if (nrhs >= 2) {
      set_sleep_mode(prhs[1]);
      action = action_none;
    } else {
      action = action_sleep;
    }
    break;
  case cmd_hibernate: action = action_hibernate; break;
  case cmd_lock:
    LockWorkStation();
    action = action_none;
    break;
  case cmd_battery:
    plhs[0] = battery_struct();
    outputs = 1;
    action = action_none;
    break;
  case cmd_monitor:
    set_monitor(monitor_value(nrhs, prhs));
    action = action_none;
    break;
  }

  if (nlhs > outputs) {
    ENERGATE_ERR("BadNOutput", "Bad number of outputs.");
  }
  if (action == action_none) {
    return;
  }
  UINT force = 0;
  if (force_at < nrhs) {
    force = force_flag(prhs[force_at]);
  }
  // The restart is registered only after the output count and the force word are checked, so
  // that a call with bad inputs leaves no registration behind.
  if (cmd->kind == cmd_rebootmatlab) {
    flags = register_restart(nrhs, prhs) ? EWX_RESTARTAPPS : EWX_REBOOT;
  }
  privileged_action(action, flags | force);
}

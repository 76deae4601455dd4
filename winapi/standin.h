// Control side of the Win32 stand-in: what a test uses to set up the simulated desktop, look at
// what the desktop tools did to it, and make calls fail. Deliverables never include this; it
// exists only where the stand-in does (VARNOK_WINAPI_STANDIN, that is not on Windows).
//
//   vwin::reset();
//   vwin::set_monitors({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, false},
//                       {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
//   HWND w = vwin::create_window("Figure 1", {100, 200, 900, 800});
//   vwin::fail("GetMonitorInfoA", FALSE, ERROR_INVALID_MONITOR_HANDLE);
//   ... call the deliverable ...
//   EXPECT_EQ(vwin::log_lines(), (std::vector<std::string>{"MonitorFromWindow(" + vwin::str(w) + ", 0x2)", ...}));
//
// Simulated behaviour (the documented Win32 behaviour the tools rely on):
// - Monitors: 1 to 4, each with a full and a work rectangle; exactly one is primary, and its full
//   rectangle starts at (0, 0). EnumDisplayMonitors reports them in the order given.
//   MonitorFromWindow picks the monitor with the largest intersection with the window's outer
//   rectangle (the first in enumeration order on a tie), MonitorFromPoint the one containing the
//   point; with none, the flag decides: MONITOR_DEFAULTTONULL gives NULL, ..._TOPRIMARY the
//   primary, ..._TONEAREST the one at the least distance (edge to edge). GetSystemMetrics gives
//   the primary's size and the bounding box of all monitors (the virtual screen).
// - Windows: top-level only, in one z-order (topmost band above the rest). A new window is
//   visible (WS_VISIBLE in its style), enabled, normal, at the top of the normal band, neither
//   foreground nor focused. GWL_STYLE reflects WS_VISIBLE, WS_DISABLED, WS_MINIMIZE and
//   WS_MAXIMIZE; GWL_EXSTYLE reflects WS_EX_TOPMOST. Minimizing moves the window to (-32000,
//   -32000) with size 160 x 28, maximizing fills the work area of its monitor grown by the side
//   border on all four edges (the borders hang over the work area, as on Windows); SW_RESTORE
//   returns to the restored rectangle (to maximized when a maximized window was minimized);
//   SW_SHOWNOACTIVATE shows and returns a minimized or maximized window to its restored
//   rectangle without activating it. SetWindowPos moves a normal or maximized window (which
//   stays maximized, as on Windows) and leaves a minimized one where it is. Activation
//   (SW_MAXIMIZE, SW_RESTORE, SetWindowPos without SWP_NOACTIVATE, SetFocus,
//   SetForegroundWindow) makes the window the foreground one and raises it within its band,
//   unless refuse_foreground() is on.
// - Regions: rectangles only. CreateRectRgn gives a region the caller owns; SetWindowRgn takes
//   ownership on success (the window's previous region is freed); DeleteObject of a region the
//   system owns, of a deleted one or of a made-up handle fails and is counted as a misuse.
// - Cursor: ClipCursor cuts the rectangle to the virtual screen; NULL frees it; GetClipCursor
//   gives the clip or the whole virtual screen.
// - Token: OpenProcessToken(GetCurrentProcess(), ...) gives a new handle when the token can be
//   opened; AdjustTokenPrivileges enables or disables SeShutdownPrivilege, succeeds also when
//   the token does not hold it and then sets ERROR_NOT_ALL_ASSIGNED, else ERROR_SUCCESS. The
//   handle needs TOKEN_ADJUST_PRIVILEGES for that.
// - Effects: ExitWindowsEx (shutdown, reboot, power-off and the restart with the registered
//   applications need the privilege enabled; log-off does not), SetSuspendState (needs it), LockWorkStation, monitor-power broadcasts and mouse
//   motion are recorded in effects(), never performed. Sleep does not sleep. The execution
//   state of SetThreadExecutionState is one per process (the tools call from one thread).
// - Modules: GetModuleHandleA knows "kernel32.dll" (any case, ".dll" optional); GetProcAddress
//   on it finds "RegisterApplicationRestart" unless set_restart_available(false). A successful
//   RegisterApplicationRestart registers the restart, with an empty command line when it is
//   given none or an empty one.
// - Text: the ANSI code page is 1252. FindWindowA reads its title as that code page does (a
//   character the code page lacks has become '?' or a best fit in the caller's conversion
//   before the call, and names a '?' or that fit); FindWindowW takes the title as UTF-16. Both
//   compare with the caption ignoring the case of ASCII and Latin-1 letters only.
//   MultiByteToWideChar converts from CP_ACP (1252) or CP_UTF8 with flags 0, a malformed UTF-8
//   byte giving U+FFFD.
// - Last error: a call that fails sets it (ERROR_INVALID_WINDOW_HANDLE for a window handle that
//   is none, ERROR_INVALID_PARAMETER for a bad argument, the documented error otherwise); a
//   call that succeeds leaves it, except AdjustTokenPrivileges, which always sets it; a call
//   made to fail by fail() sets the chosen error. FindWindowA leaves it also when it finds
//   nothing.
// - The desktop lives until the process ends, so that a deliverable's exit function may still
//   call in. Control calls given a handle that is no window stop the test as a misuse.
#ifndef VARNOK_WINAPI_STANDIN_H
#define VARNOK_WINAPI_STANDIN_H

#include "varnok_windows.h"

#if !defined(VARNOK_WINAPI_STANDIN)
#error "winapi/standin.h is for the stand-in only; on Windows tests meet the real API"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace vwin {

// ---- the whole desktop ------------------------------------------------------------------------

// Back to the start: one primary monitor (0, 0)-(1920, 1080) with the task bar of 40 pixels at
// the bottom (work area (0, 0)-(1920, 1040)); no windows and no regions; cursor free; a token
// that can be opened and holds the shutdown privilege (disabled); no effects; execution state
// ES_CONTINUOUS; AC online, no battery (power status 1, 128, 255, unknown times);
// RegisterApplicationRestart present and nothing registered; empty call log; no failures; last
// error 0.
void reset();

// ---- monitors ---------------------------------------------------------------------------------

struct Monitor {
  RECT full;             // the whole monitor, screen coordinates
  RECT work;             // without task bars and docked bars
  bool primary = false;
};

// The monitors in enumeration order (1 to 4; exactly one primary, its full rectangle at (0, 0);
// each work area inside its monitor). Anything else stops the test as a misuse. Windows keep
// their rectangles. Handles are new for each layout.
void set_monitors(const std::vector<Monitor> &in_enumeration_order);
std::vector<Monitor> monitors();
// Handle of the monitor at this 0-based position of the enumeration.
HMONITOR monitor(size_t index);

// ---- windows ----------------------------------------------------------------------------------

// Frame widths between the outer rectangle and the inner (client) area. The default is that of
// a sizable captioned window: 8 at the left, right and bottom, 23 at the top (MATLAB's frame
// offsets, OuterPosition less Position, are then [-8, -8, 16, 31]).
struct Frame {
  LONG left = 8, top = 23, right = 8, bottom = 8;
};

// A new top-level window of the calling thread with this caption and outer rectangle (screen
// coordinates); style is what GWL_STYLE reads apart from the state bits above.
HWND create_window(const std::string &caption, RECT outer, LONG style = WS_OVERLAPPEDWINDOW,
                   LONG exstyle = 0, Frame frame = Frame());
// A window of another thread: SetFocus on it fails, as Windows refuses it.
HWND create_foreign_window(const std::string &caption, RECT outer);
void destroy_window(HWND hwnd);
bool exists(HWND hwnd); // IsWindow without a log entry
void set_caption(HWND hwnd, const std::string &caption);
// Moves the window's outer rectangle (the restored one of a minimized or maximized window,
// which stays so) and shows or hides it, as its owner does outside the Win32 calls; neither
// is recorded in the call log.
void move_window(HWND hwnd, RECT outer);
void show_window(HWND hwnd, bool visible);
// The inner area in screen coordinates (outer rectangle less the frame).
RECT client_rect(HWND hwnd);

struct Window {
  std::string caption;
  RECT rect{};            // outer rectangle now (GetWindowRect)
  RECT restored{};        // where SW_RESTORE puts it
  Frame frame;
  LONG style = 0;         // as GWL_STYLE reads it
  LONG exstyle = 0;       // as GWL_EXSTYLE reads it
  bool visible = false, enabled = false, minimized = false, maximized = false;
  bool restore_maximized = false; // minimized from the maximized state
  bool topmost = false;
  bool has_region = false;
  RECT region{};          // window-relative, when has_region
  bool layered = false;   // WS_EX_LAYERED set
  bool layered_set = false; // SetLayeredWindowAttributes succeeded since it was set
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD layered_flags = 0;
  bool caption_inverted = false; // FlashWindow(TRUE) flips it
  int flashes = 0;               // FlashWindow calls and refused SetForegroundWindow calls
  int redraws = 0;               // RedrawWindow calls
  UINT last_redraw_flags = 0;
};
Window window(HWND hwnd);         // a stale handle stops the test as a misuse
std::vector<HWND> z_order();      // top first, topmost band first
HWND foreground();
HWND focus();
// SetForegroundWindow refused from now on (returns FALSE and flashes the window), as Windows
// refuses a process that is not in the foreground.
void refuse_foreground(bool refuse);

// ---- regions ----------------------------------------------------------------------------------

size_t caller_regions();   // regions the caller made and still owns (not deleted, not handed over)
size_t region_misuses();   // DeleteObject on a region it did not own, or on a bad handle

// ---- cursor -----------------------------------------------------------------------------------

bool cursor_confined();
RECT cursor_clip();        // the clip, or the virtual screen when free

// ---- token and privilege ----------------------------------------------------------------------

// Whether OpenProcessToken succeeds (else FALSE, ERROR_ACCESS_DENIED) and whether the token
// holds SeShutdownPrivilege at all (else enabling it gives ERROR_NOT_ALL_ASSIGNED).
void set_token(bool can_open, bool holds_shutdown_privilege);
bool shutdown_privilege_enabled();
size_t open_token_handles(); // token handles opened and not closed

// ---- power, logon, modules --------------------------------------------------------------------

// What would have happened to the machine, in order, one line per effect:
//   "ExitWindowsEx(0x44, 0x80000000)", "SetSuspendState(0, 0, 0)", "LockWorkStation()",
//   "MonitorPower(-1)", "MouseMove(0, 1)".
std::vector<std::string> effects();
EXECUTION_STATE execution_state();
DWORD slept_ms();                      // total of Sleep calls
void set_power_status(const SYSTEM_POWER_STATUS &status);
void set_restart_available(bool present);
bool restart_registered();
std::u16string restart_command_line(); // of the current registration

// ---- calls ------------------------------------------------------------------------------------

// One call as the stand-in received it. Arguments are formatted as text: integers in decimal;
// flag words in hex ("0x454"); handles as their signed value (see str()); a RECT as
// "{l, t, r, b}", a POINT as "{x, y}"; a null pointer as "NULL"; a string in UTF-8 (ANSI ones as
// code page 1252 reads them, wide ones as UTF-16 reads them) in double quotes, with its quotes
// and backslashes escaped by a backslash; a
// MONITORINFO as "{cbSize=40}" (what the caller set); other out-pointers and callbacks as "ptr".
struct Call {
  std::string name;
  std::vector<std::string> args;
  DWORD last_error = 0;  // the last error after the call
  std::string line() const; // "SetWindowPos(131074, -1, 0, 0, 0, 0, 0x3)"
};
std::vector<Call> log();
std::vector<std::string> log_lines();        // line() of each call
std::vector<std::string> log_lines(const std::string &name); // of the calls with this name
void clear_log();
// A handle as the log writes it.
std::string str(const void *handle);

// Makes the nth next call of this name (1 = the very next) return result (cast to the call's
// type; 0 is NULL; ignored for mouse_event and Sleep) and set the last error, without any
// effect. Several may be pending. RegisterApplicationRestart fails under its own name.
void fail(const std::string &name, long long result, DWORD last_error, unsigned nth = 1);
// Every call of this name from now on, until reset().
void fail_always(const std::string &name, long long result, DWORD last_error);

void set_last_error(DWORD error);

} // namespace vwin

#endif

/* The Win32 surface of the desktop tools.
 *
 * On Windows this is <windows.h> (and <powrprof.h> for SetSuspendState) with the real system
 * libraries behind it: the tools call the API directly. Elsewhere it declares, under their real
 * names and types, exactly the calls, records and constants the tools use, implemented by the
 * stand-in (winapi/standin.cpp), which simulates a desktop, records every call and can make any
 * call fail. Tests drive and inspect the stand-in through winapi/standin.h.
 *
 * Differences a tool written for both must respect:
 * - DWORD, LONG and HRESULT are 32 bits everywhere, but `unsigned long` / `long` on Windows and
 *   uint32_t / int32_t here: cast before printing them with %d or %u.
 * - WCHAR is wchar_t on Windows and char16_t here (both 16-bit UTF-16 units): write wide text
 *   unit by unit, not as L"..." literals.
 * - RegisterApplicationRestart is not declared: tools look it up with GetProcAddress and call it
 *   through VARNOK_RegisterApplicationRestartFn, converting the FARPROC through `void (*)(void)`.
 */
#ifndef VARNOK_WINDOWS_H
#define VARNOK_WINDOWS_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <powrprof.h>

#else /* the stand-in */

#include <stdint.h>

#define VARNOK_WINAPI_STANDIN 1

#if defined(VARNOK_BUILDING_WINAPI)
#  define VARNOK_WINAPI_API __attribute__((visibility("default")))
#else
#  define VARNOK_WINAPI_API
#endif

#define WINAPI
#define CALLBACK

#ifdef __cplusplus
extern "C" {
#endif

/* ---- basic types ---------------------------------------------------------------------------- */

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned char BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t HRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;
typedef DWORD EXECUTION_STATE;
typedef DWORD *PDWORD;
typedef const char *LPCSTR;
typedef char *LPSTR;
#ifdef __cplusplus
typedef char16_t WCHAR;
#else
typedef uint16_t WCHAR;
#endif
typedef const WCHAR *PCWSTR;
typedef const WCHAR *LPCWSTR;
typedef WCHAR *LPWSTR;

/* Handles are distinct pointer types, as in a STRICT Windows build. */
typedef void *HANDLE;
typedef HANDLE *PHANDLE;
typedef struct HWND__ *HWND;
typedef struct HMONITOR__ *HMONITOR;
typedef struct HRGN__ *HRGN;
typedef struct HDC__ *HDC;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void *HGDIOBJ;
typedef INT_PTR(WINAPI *FARPROC)(void);

#define TRUE 1
#define FALSE 0

/* ---- records -------------------------------------------------------------------------------- */

/* Right and bottom exclusive. */
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT *LPCRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

/* cbSize must be sizeof(MONITORINFO) (40) before GetMonitorInfoA. */
typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef BOOL(CALLBACK *MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
} LUID_AND_ATTRIBUTES;

#define ANYSIZE_ARRAY 1
typedef struct _TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[ANYSIZE_ARRAY];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef struct _SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;       /* 0 offline, 1 online, 255 unknown */
  BYTE BatteryFlag;        /* 1 high, 2 low, 4 critical, 8 charging, 128 none, 255 unknown */
  BYTE BatteryLifePercent; /* 0-100, 255 unknown */
  BYTE Reserved1;
  DWORD BatteryLifeTime;     /* seconds, 0xFFFFFFFF unknown */
  DWORD BatteryFullLifeTime; /* seconds, 0xFFFFFFFF unknown */
} SYSTEM_POWER_STATUS, *LPSYSTEM_POWER_STATUS;

/* ---- constants ------------------------------------------------------------------------------ */

/* ShowWindow */
#define SW_HIDE 0
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_MINIMIZE 6
#define SW_RESTORE 9

/* SetWindowPos */
#define HWND_TOP ((HWND)0)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_NOSENDCHANGING 0x0400

/* GetWindowLongA / SetWindowLongA */
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define WS_MAXIMIZEBOX 0x00010000
#define WS_MINIMIZEBOX 0x00020000
#define WS_THICKFRAME 0x00040000
#define WS_SYSMENU 0x00080000
#define WS_CAPTION 0x00C00000
#define WS_MAXIMIZE 0x01000000
#define WS_DISABLED 0x08000000
#define WS_VISIBLE 0x10000000
#define WS_MINIMIZE 0x20000000
#define WS_OVERLAPPEDWINDOW 0x00CF0000
#define WS_EX_TOPMOST 0x00000008
#define WS_EX_LAYERED 0x00080000

/* SetLayeredWindowAttributes */
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

/* RedrawWindow */
#define RDW_INVALIDATE 0x0001
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_FRAME 0x0400

/* Region kinds (GetWindowRgn) */
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

/* Monitors and metrics */
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

/* Tokens and privileges */
#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define SE_PRIVILEGE_ENABLED 0x00000002

/* ExitWindowsEx */
#define EWX_LOGOFF 0x00000000
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008
#define EWX_FORCEIFHUNG 0x00000010
#define EWX_RESTARTAPPS 0x00000040
#define SHTDN_REASON_FLAG_PLANNED 0x80000000u

/* SetThreadExecutionState */
#define ES_SYSTEM_REQUIRED ((DWORD)0x00000001)
#define ES_DISPLAY_REQUIRED ((DWORD)0x00000002)
#define ES_AWAYMODE_REQUIRED ((DWORD)0x00000040)
#define ES_CONTINUOUS ((DWORD)0x80000000)

/* Monitor power and the mouse */
#define HWND_BROADCAST ((HWND)0xffff)
#define WM_SYSCOMMAND 0x0112
#define SC_MONITORPOWER 0xF170
#define MOUSEEVENTF_MOVE 0x0001

/* Restart registration and results */
#define RESTART_MAX_CMD_LINE 1024
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
#define E_INVALIDARG ((HRESULT)0x80070057)

/* Last errors the stand-in sets */
#define ERROR_SUCCESS 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_INVALID_FLAGS 1004
#define ERROR_NOT_ALL_ASSIGNED 1300
#define ERROR_NO_SUCH_PRIVILEGE 1313
#define ERROR_PRIVILEGE_NOT_HELD 1314
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_INVALID_MONITOR_HANDLE 1461

/* Code pages of MultiByteToWideChar */
#define CP_ACP 0
#define CP_UTF8 65001

/* ---- calls ---------------------------------------------------------------------------------- */

/* user32: windows */
VARNOK_WINAPI_API BOOL WINAPI IsWindow(HWND hwnd);
VARNOK_WINAPI_API HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name);
VARNOK_WINAPI_API HWND WINAPI FindWindowW(LPCWSTR class_name, LPCWSTR window_name);
VARNOK_WINAPI_API BOOL WINAPI ShowWindow(HWND hwnd, int cmd);
VARNOK_WINAPI_API BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy,
                                           UINT flags);
VARNOK_WINAPI_API BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
VARNOK_WINAPI_API LONG WINAPI GetWindowLongA(HWND hwnd, int index);
VARNOK_WINAPI_API LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value);
VARNOK_WINAPI_API BOOL WINAPI RedrawWindow(HWND hwnd, const RECT *update, HRGN region, UINT flags);
VARNOK_WINAPI_API BOOL WINAPI FlashWindow(HWND hwnd, BOOL invert);
VARNOK_WINAPI_API HWND WINAPI SetFocus(HWND hwnd);
VARNOK_WINAPI_API BOOL WINAPI SetForegroundWindow(HWND hwnd);
VARNOK_WINAPI_API BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
VARNOK_WINAPI_API BOOL WINAPI IsZoomed(HWND hwnd);
VARNOK_WINAPI_API BOOL WINAPI IsIconic(HWND hwnd);
VARNOK_WINAPI_API int WINAPI SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
VARNOK_WINAPI_API BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha,
                                                         DWORD flags);

/* user32: read-back calls, for tests that check the tools' effects the same way on Windows */
VARNOK_WINAPI_API int WINAPI GetWindowRgn(HWND hwnd, HRGN region);
VARNOK_WINAPI_API BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF *key, BYTE *alpha,
                                                         DWORD *flags);
VARNOK_WINAPI_API BOOL WINAPI IsWindowVisible(HWND hwnd);
VARNOK_WINAPI_API BOOL WINAPI GetClipCursor(LPRECT rect);

/* user32: cursor, monitors, metrics */
VARNOK_WINAPI_API BOOL WINAPI ClipCursor(const RECT *rect);
VARNOK_WINAPI_API HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags);
VARNOK_WINAPI_API HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags);
VARNOK_WINAPI_API BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
VARNOK_WINAPI_API BOOL WINAPI EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc,
                                                  LPARAM data);
VARNOK_WINAPI_API int WINAPI GetSystemMetrics(int index);

/* user32: logon, messages, input */
VARNOK_WINAPI_API BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reason);
VARNOK_WINAPI_API BOOL WINAPI LockWorkStation(void);
VARNOK_WINAPI_API BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
VARNOK_WINAPI_API void WINAPI mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data,
                                          ULONG_PTR extra);

/* gdi32: regions */
VARNOK_WINAPI_API HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
VARNOK_WINAPI_API BOOL WINAPI DeleteObject(HGDIOBJ object);
VARNOK_WINAPI_API int WINAPI GetRgnBox(HRGN region, LPRECT rect);

/* kernel32 */
VARNOK_WINAPI_API DWORD WINAPI GetLastError(void);
VARNOK_WINAPI_API int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int bytes,
                                                 LPWSTR out, int units);
VARNOK_WINAPI_API HANDLE WINAPI GetCurrentProcess(void);
VARNOK_WINAPI_API BOOL WINAPI CloseHandle(HANDLE handle);
VARNOK_WINAPI_API void WINAPI Sleep(DWORD milliseconds);
VARNOK_WINAPI_API EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags);
VARNOK_WINAPI_API BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);
VARNOK_WINAPI_API HMODULE WINAPI GetModuleHandleA(LPCSTR name);
VARNOK_WINAPI_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);

/* advapi32 */
VARNOK_WINAPI_API BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
VARNOK_WINAPI_API BOOL WINAPI LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid);
VARNOK_WINAPI_API BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disable_all,
                                                    PTOKEN_PRIVILEGES new_state, DWORD length,
                                                    PTOKEN_PRIVILEGES previous, PDWORD return_length);

/* powrprof */
VARNOK_WINAPI_API BOOLEAN WINAPI SetSuspendState(BOOLEAN hibernate, BOOLEAN force,
                                                 BOOLEAN wake_events_disabled);

#ifdef __cplusplus
}
#endif

#endif /* the stand-in */

/* kernel32's RegisterApplicationRestart (Windows Vista and later), bound at run time by name. */
typedef HRESULT(WINAPI *VARNOK_RegisterApplicationRestartFn)(PCWSTR command_line, DWORD flags);

#endif

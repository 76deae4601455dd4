// Vitrine: control of the Windows window behind a MATLAB figure.
//
//   Vitrine                           banner
//   Vitrine('topmost', Flag)          TopMost switch: previous state out, new state in
//   Vitrine('unlockcursor')           frees the mouse cursor
//   Vitrine(Handle, Command, Arg1, Arg2)
//
// Handle is a figure handle (double), whose window is found by its caption, or a uint64 window
// handle as 'GetHWnd' returns it. This source holds the gateway and the state commands; the
// geometry and region commands are in vitrine_geometry.cpp and vitrine_region.cpp.
#include "vitrine.h"

#include <string.h>

// Whether "TopMost" and "Front" may use the always-on-top band. The module is never locked, so
// a clear brings the switch back to on.
static int vitrine_topmost = 1;

void vitrine_drawnow() { mexCallMATLAB(0, NULL, 0, NULL, "drawnow"); }

static char vitrine_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool vitrine_match(const char *word, const char *key, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (word[i] == '\0' || vitrine_lower(word[i]) != vitrine_lower(key[i])) {
      return false;
    }
  }
  return true;
}

static bool vitrine_equal(const char *word, const char *key) {
  const size_t n = strlen(key);
  return vitrine_match(word, key, n) && word[n] == '\0';
}

// A flag: empty is false; numbers and logicals are true when not 0 (NaN too); a text is judged
// by its first 3 characters, which must read "on" or "off".
static bool vitrine_flag(const mxArray *a) {
  if (mxIsEmpty(a)) {
    return false;
  }
  if (mxIsNumeric(a) || mxIsLogical(a)) {
    return mxGetScalar(a) != 0.0;
  }
  if (mxIsChar(a)) {
    char word[4];
    mxGetString(a, word, sizeof word);
    if (vitrine_equal(word, "on")) {
      return true;
    }
    if (vitrine_equal(word, "off")) {
      return false;
    }
    VITRINE_ERR("BadFlagValue", "Flag must be 'on' or 'off'.");
  }
  VITRINE_ERR("BadFlagType", "Flag must be numerical, logical or a string.");
}

static void vitrine_banner() {
  mexPrintf("Source:   Vitrine\n");
  mexPrintf("Compiled: %s %s\n", __DATE__, __TIME__);
  mexPrintf("HG type:  double\n");
}

// The name's characters as UTF-16 units, what a window caption holds: MATLAB's char data are
// UTF-16 already, Octave's are UTF-8 bytes. Returns the number of units written.
static size_t vitrine_utf16(const mxArray *name, size_t chars, WCHAR *out) {
  if (mxGetElementSize(name) == sizeof(WCHAR)) {
    memcpy(out, mxGetChars(name), chars * sizeof(WCHAR));
    return chars;
  }
  const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char *>(mxGetChars(name)),
                                    static_cast<int>(chars), out, static_cast<int>(chars));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The window of a figure. Its caption is set for a moment to the figure's name followed by
// "       .", without the figure number, which makes it unique enough for the title search; Name
// and NumberTitle are then restored whether or not the window was found. The search is given
// the title as the caption holds it, in UTF-16 (FindWindowW): an ANSI title would lose every
// character that the user's code page lacks, and such a name would never be found. Every array
// the search needs is made before the figure is touched, so a failing allocation leaves the
// figure as it was.
static HWND vitrine_find_window(double figure) {
  const mxArray *name = mexGet(figure, "Name");
  const mxArray *number_title = mexGet(figure, "NumberTitle");
  if (name == NULL || number_title == NULL) {
    VITRINE_ERR("BadInput1", "Invalid figure handle.");
  }
  mxArray *name_copy = mxDuplicateArray(name);
  mxArray *number_title_copy = mxDuplicateArray(number_title);

  // The temporary title as a char array of the name's own units and as the search's UTF-16
  // text (no more units than the name has; then the suffix and the terminating zero).
  static const char suffix[] = "       .";
  const size_t suffix_length = sizeof suffix - 1;
  const size_t chars = mxIsChar(name) ? mxGetNumberOfElements(name) : 0;
  WCHAR *title = static_cast<WCHAR *>(mxCalloc(chars + suffix_length + 1, sizeof(WCHAR)));
  if (title == NULL) {
    VITRINE_ERR("NoMemory", "No memory for C-string.");
  }
  const mwSize dims[2] = {1, static_cast<mwSize>(chars + suffix_length)};
  mxArray *title_value = mxCreateCharArray(2, dims);
  mxChar *title_chars = mxGetChars(title_value);
  size_t units = 0;
  if (chars > 0) {
    memcpy(title_chars, mxGetChars(name), chars * sizeof(mxChar));
    units = vitrine_utf16(name, chars, title);
  }
  for (size_t k = 0; k < suffix_length; ++k) {
    title_chars[chars + k] = static_cast<mxChar>(suffix[k]);
    title[units + k] = static_cast<WCHAR>(suffix[k]);
  }
  mxArray *off = mxCreateString("off");

  mexSet(figure, "Name", title_value);
  mexSet(figure, "NumberTitle", off);
  vitrine_drawnow();
  HWND hwnd = FindWindowW(NULL, title);

  mexSet(figure, "Name", name_copy);
  mexSet(figure, "NumberTitle", number_title_copy);
  vitrine_drawnow();
  mxDestroyArray(title_value);
  mxDestroyArray(off);
  mxDestroyArray(name_copy);
  mxDestroyArray(number_title_copy);
  mxFree(title);

  if (hwnd == NULL) {
    const mxArray *visible = mexGet(figure, "Visible");
    const char *reason = visible == NULL                          ? "Getting HWND failed: No valid handle."
                         : mxGetNumberOfElements(visible) == 2 ? "Getting HWND failed: Unknown problem."
                                                                 : "Getting HWND failed: Figure must be visible.";
    VITRINE_ERR("CannotGetHWND", "%s", reason);
  }
  return hwnd;
}

// The keyword forms: the first input is a word.
static void vitrine_keyword(mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  char word[16];
  mxGetString(prhs[0], word, sizeof word);
  if (vitrine_match(word, "topmost", 7)) {
    const bool on = nrhs < 2 || vitrine_flag(prhs[1]);
    plhs[0] = mxCreateString(vitrine_topmost ? "on" : "off");
    vitrine_topmost = on ? 1 : 0;
  } else if (vitrine_match(word, "unlockcursor", 6)) {
    ClipCursor(NULL);
  } else {
    VITRINE_ERR("BadCommand", "Unknown command: [%s].", word);
  }
}

enum VitrineCommand {
  CMD_TOPMOST,
  CMD_MAXIMIZE,
  CMD_MINIMIZE,
  CMD_RESTORE,
  CMD_XMAX,
  CMD_YMAX,
  CMD_FLASH,
  CMD_SETFOCUS,
  CMD_ENABLE,
  CMD_HIDE,
  CMD_SHOW,
  CMD_BUTTON,
  CMD_POSITION,
  CMD_OUTERPOSITION,
  CMD_TOMONITOR,
  CMD_FRONT,
  CMD_GETSTATUS,
  CMD_GETHWND,
  CMD_ALPHA,
  CMD_OPAQUE,
  CMD_MONITOR,
  CMD_CLIP,
  CMD_LOCKCURSOR,
  CMD_COUNT
};

// Commands in the order they are tried, with the number of leading characters compared.
static const struct {
  const char *name;
  size_t compared;
} vitrine_commands[CMD_COUNT] = {
    {"TopMost", 3},  {"Maximize", 3}, {"Minimize", 3},  {"Restore", 7},       {"XMax", 4},
    {"YMax", 4},     {"Flash", 5},    {"SetFocus", 8},  {"Enable", 6},        {"Hide", 4},
    {"Show", 4},     {"Button", 6},   {"Position", 3},  {"OuterPosition", 5}, {"ToMonitor", 9},
    {"Front", 5},    {"GetStatus", 9}, {"GetHWnd", 7},  {"Alpha", 5},         {"Opaque", 6},
    {"Monitor", 7},  {"Clip", 4},     {"LockCursor", 4}};

static void vitrine_set_style_bit(HWND hwnd, LONG bit, bool on) {
  const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  SetWindowLongA(hwnd, GWL_STYLE, on ? (style | bit) : (style & ~bit));
}

static void vitrine_redraw_frame(HWND hwnd) {
  RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

static mxArray *vitrine_hwnd_value(HWND hwnd) {
  mxArray *out = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
  const int64_t value = static_cast<int64_t>(reinterpret_cast<intptr_t>(hwnd));
  const uint64_t bits = static_cast<uint64_t>(value);
  memcpy(mxGetData(out), &bits, sizeof bits);
  return out;
}

// Runs a command on the window. Returns its result array or NULL; *used is the number of inputs
// the command consumed, or 0 where surplus inputs are not checked.
static mxArray *vitrine_run(int command, HWND hwnd, double figure, int nrhs, const mxArray *prhs[], int *used) {
  *used = 2;
  switch (command) {
  case CMD_TOPMOST:
    *used = 3;
    if (nrhs >= 3 && !vitrine_flag(prhs[2])) {
      SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    } else {
      SetWindowPos(hwnd, vitrine_topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    return NULL;
  case CMD_MAXIMIZE:
  case CMD_MINIMIZE:
    if (nrhs == 2) {
      *used = 0;
      ShowWindow(hwnd, command == CMD_MAXIMIZE ? SW_MAXIMIZE : SW_MINIMIZE);
    } else {
      *used = 3;
      vitrine_set_style_bit(hwnd, command == CMD_MAXIMIZE ? WS_MAXIMIZEBOX : WS_MINIMIZEBOX, vitrine_flag(prhs[2]));
    }
    return NULL;
  case CMD_RESTORE: ShowWindow(hwnd, SW_RESTORE); return NULL;
  case CMD_XMAX: vitrine_xmax(hwnd); return NULL;
  case CMD_YMAX: vitrine_ymax(hwnd); return NULL;
  case CMD_FLASH: FlashWindow(hwnd, TRUE); return NULL;
  case CMD_SETFOCUS: SetFocus(hwnd); return NULL;
  case CMD_ENABLE:
    *used = 3;
    EnableWindow(hwnd, nrhs == 2 || vitrine_flag(prhs[2]) ? TRUE : FALSE);
    return NULL;
  case CMD_HIDE: ShowWindow(hwnd, SW_HIDE); return NULL;
  case CMD_SHOW: ShowWindow(hwnd, SW_SHOWNOACTIVATE); return NULL;
  case CMD_BUTTON:
    *used = 3;
    vitrine_set_style_bit(hwnd, WS_SYSMENU, nrhs == 2 || vitrine_flag(prhs[2]));
    vitrine_redraw_frame(hwnd);
    return NULL;
  case CMD_POSITION:
  case CMD_OUTERPOSITION:
    *used = 0;
    return vitrine_position(hwnd, figure, command == CMD_POSITION, nrhs, prhs);
  case CMD_TOMONITOR:
    *used = 0;
    vitrine_to_monitor(hwnd, nrhs, prhs);
    return NULL;
  case CMD_FRONT:
    if (vitrine_topmost) {
      SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(hwnd);
      SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    } else {
      SetForegroundWindow(hwnd);
    }
    return NULL;
  case CMD_GETSTATUS:
    return mxCreateString(IsZoomed(hwnd) ? "maximized" : IsIconic(hwnd) ? "minimized" : "normal");
  case CMD_GETHWND: return vitrine_hwnd_value(hwnd);
  case CMD_ALPHA:
    *used = nrhs == 4 ? 4 : 0;
    vitrine_alpha(hwnd, nrhs, prhs);
    return NULL;
  case CMD_OPAQUE: vitrine_opaque(hwnd); return NULL;
  case CMD_MONITOR: return vitrine_monitor(hwnd);
  case CMD_CLIP:
    *used = nrhs == 2 ? 0 : 3;
    vitrine_clip(hwnd, figure, nrhs, prhs);
    return NULL;
  default:
    *used = nrhs == 2 ? 0 : 3;
    vitrine_lock_cursor(hwnd, figure, nrhs, prhs);
    return NULL;
  }
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs == 0) {
    vitrine_banner();
    return;
  }
  if (nrhs > 4) {
    VITRINE_ERR("BadNInput", "1 to 4 inputs accepted.");
  }
  if (mxIsEmpty(prhs[0])) {
    if (nlhs > 0) {
      VITRINE_ERR("EmptyInput", "No output for empty handle.");
    }
    return;
  }
  if (mxIsChar(prhs[0])) {
    vitrine_keyword(plhs, nrhs, prhs);
    return;
  }
  if (nrhs < 2) {
    VITRINE_ERR("BadNInput", "Setting properties needs 2 to 4 inputs.");
  }
  if (!mxIsChar(prhs[1])) {
    VITRINE_ERR("BadTypeInput2", "2nd input must be a string.");
  }
  if (mxGetNumberOfElements(prhs[0]) != 1) {
    VITRINE_ERR("BadInput1", "1st input must be a scalar figure handle.");
  }
  if (mxGetNumberOfElements(prhs[1]) < 3) {
    VITRINE_ERR("BadInput2Size", "[Command] needs at least 3 characters.");
  }

  HWND hwnd;
  double figure = vitrine_no_figure;
  if (mxIsClass(prhs[0], "double")) {
    figure = mxGetScalar(prhs[0]);
    hwnd = vitrine_find_window(figure);
  } else if (mxIsUint64(prhs[0])) {
    uint64_t value;
    memcpy(&value, mxGetData(prhs[0]), sizeof value);
    hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    if (!IsWindow(hwnd)) {
      VITRINE_ERR("BadHWND", "HWND does not point to an existing window.");
    }
  } else {
    VITRINE_ERR("BadTypeInput1", "1st input is not a figure handle: %s", mxGetClassName(prhs[0]));
  }

  char word[16];
  mxGetString(prhs[1], word, sizeof word);
  int command = 0;
  while (command < CMD_COUNT &&
         !vitrine_match(word, vitrine_commands[command].name, vitrine_commands[command].compared)) {
    ++command;
  }
  if (command == CMD_COUNT) {
    VITRINE_ERR("BadCommand", "Unknown command: [%s]", word);
  }

  int used;
  mxArray *result = vitrine_run(command, hwnd, figure, nrhs, prhs, &used);
  if (used != 0 && nrhs > used) {
    VITRINE_WARN("OrphanedInput", "Some inputs are not used.");
  }
  if (result != NULL) {
    if (nlhs > 1) {
      VITRINE_ERR("BadNOutput", "Only 1 output allowed.");
    }
    plhs[0] = result;
  } else if (nlhs > 0) {
    VITRINE_ERR("BadNOutput", "No output for this command.");
  }
}

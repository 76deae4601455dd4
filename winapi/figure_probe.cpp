// A deliverable that reaches figures the way the desktop tools do (mexGet, mexSet, mexCallMATLAB
// and Win32 calls), for the tests of the figure windows. The first input names what to do; see
// figures_test.cpp.
#include "varnok_host.h"
#include "varnok_windows.h"

#include <stdint.h>
#include <string.h>

// MATLAB has no handle type, so a window arrives as a uint64 scalar. The data is read without a
// class check, so the caller must pass exactly that class.
static HWND window_of(const mxArray *a) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(*static_cast<const uint64_t *>(mxGetData(a))));
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  // The command names used below have at most seven characters. A first input that is no text, or
  // does not fit in cmd, makes mxGetString return nonzero and ends in the usage error.
  char cmd[16], text[256];
  if (nrhs < 2 || mxGetString(prhs[0], cmd, sizeof cmd) != 0) mexErrMsgIdAndTxt("Probe:Usage", "usage");

  if (!strcmp(cmd, "get")) {
    // {value or [], found}
    mxGetString(prhs[2], text, sizeof text);
    // The array that mexGet returns belongs to the host, so the cell gets a duplicate; a null
    // result becomes [] with found false.
    const mxArray *v = mexGet(mxGetScalar(prhs[1]), text);
    mxArray *cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, v ? mxDuplicateArray(v) : mxCreateDoubleMatrix(0, 0, mxREAL));
    mxSetCell(cell, 1, mxCreateLogicalScalar(v != nullptr));
    plhs[0] = cell;
  } else if (!strcmp(cmd, "set")) {
    mxGetString(prhs[2], text, sizeof text);
    // Inputs are const and stay the caller's, so mexSet gets a copy, which is destroyed here once
    // the status is taken.
    mxArray *v = mxDuplicateArray(prhs[3]);
    plhs[0] = mxCreateDoubleScalar(mexSet(mxGetScalar(prhs[1]), text, v));
    mxDestroyArray(v);
  } else if (!strcmp(cmd, "drawnow")) {
    plhs[0] = mxCreateDoubleScalar(mexCallMATLAB(0, nullptr, 0, nullptr, "drawnow"));
  } else if (!strcmp(cmd, "double")) {
    // {status, result or []}
    mxArray *in = const_cast<mxArray *>(prhs[1]);
    mxArray *out = nullptr;
    int status = mexCallMATLAB(1, &out, 1, &in, "double");
    mxArray *cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, mxCreateDoubleScalar(status));
    // The result is used only with status 0. The cell then owns it, so it is not destroyed here.
    mxSetCell(cell, 1, status == 0 ? out : mxCreateDoubleMatrix(0, 0, mxREAL));
    plhs[0] = cell;
  } else if (!strcmp(cmd, "find")) {
    mxGetString(prhs[1], text, sizeof text);
    plhs[0] = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    *static_cast<uint64_t *>(mxGetData(plhs[0])) = reinterpret_cast<uintptr_t>(FindWindowA(nullptr, text));
  } else if (!strcmp(cmd, "rect")) {
    // [left top right bottom] of GetWindowRect, [] when it fails
    RECT r;
    if (!GetWindowRect(window_of(prhs[1]), &r)) {
      // An empty matrix tells the test that the window is gone, without ending the call in an
      // error.
      plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
      return;
    }
    plhs[0] = mxCreateDoubleMatrix(1, 4, mxREAL);
    double *p = mxGetPr(plhs[0]);
    p[0] = r.left;
    p[1] = r.top;
    p[2] = r.right;
    p[3] = r.bottom;
  } else if (!strcmp(cmd, "move")) {
    // SetWindowPos(w, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE)
    const double *p = mxGetPr(prhs[2]);
    SetWindowPos(window_of(prhs[1]), nullptr, int(p[0]), int(p[1]), int(p[2]), int(p[3]),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (!strcmp(cmd, "show")) {
    // ShowWindow's return value is dropped and plhs stays unset, so callers ask for no output, as
    // with "move".
    ShowWindow(window_of(prhs[1]), int(mxGetScalar(prhs[2])));
  } else if (!strcmp(cmd, "visible")) {
    plhs[0] = mxCreateLogicalScalar(IsWindowVisible(window_of(prhs[1])) != 0);
  } else if (!strcmp(cmd, "screenh")) {
    plhs[0] = mxCreateDoubleScalar(GetSystemMetrics(SM_CYSCREEN));
  } else {
    mexErrMsgIdAndTxt("Probe:Usage", "unknown command %s", cmd);
  }
}

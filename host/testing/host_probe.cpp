// A deliverable that exercises the embedded host for the host's own tests. The first input names
// what to do; see host_test.cpp.
#include "varnok_host.h"

#include <string.h>

static int calls_since_load = 0;

static void on_exit_run(void) {
  mxArray *in = mxCreateDoubleScalar(calls_since_load);
  mexCallMATLAB(0, NULL, 1, &in, "probe_exit_seen");
  mxDestroyArray(in);
  mexPrintf("exit after %d calls\n", calls_since_load);
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  char cmd[16];
  if (nrhs < 1 || mxGetString(prhs[0], cmd, sizeof cmd) != 0) mexErrMsgIdAndTxt("Probe:Usage", "usage");
  ++calls_since_load;

  if (!strcmp(cmd, "count")) {
    plhs[0] = mxCreateDoubleScalar(calls_since_load);
  } else if (!strcmp(cmd, "lock")) {
    mexLock();
  } else if (!strcmp(cmd, "unlock")) {
    mexUnlock();
  } else if (!strcmp(cmd, "atexit")) {
    mexAtExit(on_exit_run);
  } else if (!strcmp(cmd, "leak")) {
    mxMalloc(10);
    mxCreateDoubleScalar(1);
  } else if (!strcmp(cmd, "error")) {
    mxMalloc(10);
    plhs[0] = mxCreateDoubleScalar(1);
    mexErrMsgIdAndTxt("Probe:Failed", "*** %s[mex]: %d%%", "Probe", 42);
  } else if (!strcmp(cmd, "getstring")) {
    char buf[64];
    mwSize n = (mwSize)mxGetScalar(prhs[2]);
    int status = mxGetString(prhs[1], buf, n);
    plhs[0] = mxCreateString(buf);
    mxArray *st = mxCreateDoubleScalar(status);
    mxArray *cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, plhs[0]);
    mxSetCell(cell, 1, st);
    plhs[0] = cell;
  } else if (!strcmp(cmd, "call")) {
    char name[32];
    mxGetString(prhs[1], name, sizeof name);
    mxArray *out = NULL;
    mxArray *in = mxDuplicateArray(prhs[2]);
    int status = mexCallMATLAB(1, &out, 1, &in, name);
    mxDestroyArray(in);
    mxArray *cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, mxCreateDoubleScalar(status));
    mxSetCell(cell, 1, out);
    plhs[0] = cell;
  } else if (!strcmp(cmd, "alloc")) {
    /* Three memory blocks and one array; reports which blocks came back null. */
    double got[3];
    for (int k = 0; k < 3; ++k) {
      void *p = mxMalloc(8);
      got[k] = p != NULL;
      mxFree(p);
    }
    plhs[0] = mxCreateDoubleMatrix(1, 3, mxREAL);
    memcpy(mxGetPr(plhs[0]), got, sizeof got);
  } else if (!strcmp(cmd, "setdata")) {
    double *p = (double *)mxMalloc(2 * sizeof(double));
    p[0] = 5;
    p[1] = 6;
    plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
    mxSetData(plhs[0], p);
    mxSetM(plhs[0], 1);
    mxSetN(plhs[0], 2);
  } else if (!strcmp(cmd, "precision")) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned short cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    plhs[0] = mxCreateDoubleScalar((cw >> 8) & 3);
    cw = (unsigned short)(cw & ~0x300u);
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
#else
    plhs[0] = mxCreateDoubleScalar(-1);
#endif
  } else if (!strcmp(cmd, "talk")) {
    mexPrintf("%s=%d\n", "x", 7);
    mexWarnMsgIdAndTxt("Probe:Warn", "### %s", "careful");
  } else {
    mexErrMsgIdAndTxt("Probe:Usage", "unknown command %s", cmd);
  }
}

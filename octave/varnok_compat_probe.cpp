// A MEX file that exercises the host layer's Octave fallbacks for their tests (in
// varnok_compat_probe.m); it is built by the test runner and is not part of the package. The first
// input names what to do.
#include "varnok_host.h"

#include <string.h>

static mxArray *pair(mxArray *a, mxArray *b) {
  mxArray *cell = mxCreateCellMatrix(1, 2);
  mxSetCell(cell, 0, a);
  mxSetCell(cell, 1, b);
  return cell;
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  char cmd[16];
  if (nrhs < 1 || mxGetString(prhs[0], cmd, sizeof cmd) != 0)
    mexErrMsgIdAndTxt("Probe:Usage", "usage: varnok_compat_probe(command, ...)");

  if (!strcmp(cmd, "getstring")) {
    /* {text written into a buffer of n bytes, status}; the buffer starts full of 'X', so that
     * bytes written without a terminator show. */
    char buf[64];
    memset(buf, 'X', sizeof buf);
    buf[sizeof buf - 1] = '\0';
    mwSize n = (mwSize)mxGetScalar(prhs[2]);
    int status = mxGetString(prhs[1], buf, n);
    plhs[0] = pair(mxCreateString(buf), mxCreateDoubleScalar(status));
  } else if (!strcmp(cmd, "unset")) {
    /* true where mxGetCell reports an element of the cell as unset */
    size_t n = mxGetNumberOfElements(prhs[1]);
    plhs[0] = mxCreateLogicalMatrix(1, n);
    mxLogical *unset = mxGetLogicals(plhs[0]);
    for (size_t i = 0; i < n; ++i) unset[i] = mxGetCell(prhs[1], i) == NULL;
  } else if (!strcmp(cmd, "call") || !strcmp(cmd, "trap")) {
    /* {mexCallMATLAB's status, or whether the trapped call failed; the output or []} of calling
     * the named function on the third input */
    char name[32];
    mxGetString(prhs[1], name, sizeof name);
    mxArray *out = NULL;
    mxArray *in = mxDuplicateArray(prhs[2]);
    mxArray *status;
    if (!strcmp(cmd, "call")) {
      status = mxCreateDoubleScalar(mexCallMATLAB(1, &out, 1, &in, name));
    } else {
      mxArray *e = mexCallMATLABWithTrap(1, &out, 1, &in, name);
      status = mxCreateLogicalScalar(e != NULL);
      if (e != NULL) mxDestroyArray(e);
    }
    mxDestroyArray(in);
    if (out == NULL) out = mxCreateDoubleMatrix(0, 0, mxREAL);
    plhs[0] = pair(status, out);
  } else if (!strcmp(cmd, "callfail")) {
    /* a trapped call, then an error of our own, which must still end the call */
    mxArray *out = NULL;
    mxArray *in = mxDuplicateArray(prhs[2]);
    char name[32];
    mxGetString(prhs[1], name, sizeof name);
    mxArray *e = mexCallMATLABWithTrap(1, &out, 1, &in, name);
    mexErrMsgIdAndTxt("Probe:After", "trapped %d", e != NULL);
  } else if (!strcmp(cmd, "shared")) {
    plhs[0] = mxCreateSharedDataCopy(prhs[1]);
  } else if (!strcmp(cmd, "opaque")) {
    plhs[0] = mxCreateLogicalScalar(mxIsOpaque(prhs[1]));
  } else if (!strcmp(cmd, "classes")) {
    plhs[0] = mxCreateDoubleMatrix(1, 2, mxREAL);
    mxGetPr(plhs[0])[0] = mxOPAQUE_CLASS;
    mxGetPr(plhs[0])[1] = mxOBJECT_CLASS;
  } else {
    mexErrMsgIdAndTxt("Probe:Usage", "unknown command %s", cmd);
  }
}

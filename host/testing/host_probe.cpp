// A deliverable that exercises the embedded host for the host's own tests. The first input names
// what to do; see host_test.cpp.
#include "varnok_host.h"
#include "testing/probe_create.h"
#include "varnok_threads.h"

#include <fenv.h>
#include <string.h>

static int calls_since_load = 0;

static void on_exit_run(void) {
  mxArray *in = mxCreateDoubleScalar(calls_since_load);
  mexCallMATLAB(0, NULL, 1, &in, "probe_exit_seen");
  mxDestroyArray(in);
  mexPrintf("exit after %d calls\n", calls_since_load);
}

static void on_exit_error(void) { mexErrMsgIdAndTxt("Probe:AtExit", "no call to end"); }

/* The bytes of a C string as a uint8 row. */
static mxArray *bytes_of(const char *s) {
  size_t n = strlen(s);
  mxArray *a = mxCreateNumericMatrix(1, n, mxUINT8_CLASS, mxREAL);
  if (n) memcpy(mxGetData(a), s, n);
  return a;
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
    /* {the bytes mxGetString wrote, its status} */
    char buf[64];
    mwSize n = (mwSize)mxGetScalar(prhs[2]);
    int status = mxGetString(prhs[1], buf, n);
    mxArray *cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, bytes_of(n ? buf : ""));
    mxSetCell(cell, 1, mxCreateDoubleScalar(status));
    plhs[0] = cell;
  } else if (!strcmp(cmd, "tostring")) {
    /* {the bytes of mxArrayToString, of mxArrayToUTF8String} */
    char *native = mxArrayToString(prhs[1]);
    char *utf8 = mxArrayToUTF8String(prhs[1]);
    mxArray *cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, bytes_of(native));
    mxSetCell(cell, 1, bytes_of(utf8));
    mxFree(native);
    mxFree(utf8);
    plhs[0] = cell;
  } else if (!strcmp(cmd, "call") || !strcmp(cmd, "trap")) {
    /* {status or the class of the trapped exception, output} */
    char name[32];
    mxGetString(prhs[1], name, sizeof name);
    mxArray *out = NULL;
    mxArray *in = mxDuplicateArray(prhs[2]);
    mxArray *status;
    if (!strcmp(cmd, "call")) {
      status = mxCreateDoubleScalar(mexCallMATLAB(1, &out, 1, &in, name));
    } else {
      mxArray *e = mexCallMATLABWithTrap(1, &out, 1, &in, name);
      status = mxCreateString(e ? mxGetClassName(e) : "");
      mxDestroyArray(e);
    }
    mxDestroyArray(in);
    mxArray *cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, status);
    mxSetCell(cell, 1, out);
    plhs[0] = cell;
  } else if (!strcmp(cmd, "access")) {
    /* one accessor, named by the second input, on the third input */
    char op[32];
    mxGetString(prhs[1], op, sizeof op);
    const mxArray *a = prhs[2];
    double r = 0;
    if (!strcmp(op, "data")) r = mxGetData(a) != NULL;
    else if (!strcmp(op, "pr")) r = mxGetPr(a) != NULL;
    else if (!strcmp(op, "pi")) r = mxGetPi(a) != NULL;
    else if (!strcmp(op, "imag")) r = mxGetImagData(a) != NULL;
    else if (!strcmp(op, "logicals")) r = mxGetLogicals(a) != NULL;
    else if (!strcmp(op, "chars")) r = mxGetChars(a) != NULL;
    else if (!strcmp(op, "esize")) r = (double)mxGetElementSize(a);
    else if (!strcmp(op, "scalar")) r = mxGetScalar(a);
    else if (!strcmp(op, "nfields")) r = mxGetNumberOfFields(a);
    else if (!strcmp(op, "fieldname")) r = mxGetFieldNameByNumber(a, 0) != NULL;
    else mexErrMsgIdAndTxt("Probe:Usage", "unknown accessor %s", op);
    plhs[0] = mxCreateDoubleScalar(r);
  } else if (!strcmp(cmd, "atexit_error")) {
    mexAtExit(on_exit_error);
  } else if (!strcmp(cmd, "replacedata")) {
    /* replaces the data of a 1x2 array, freeing the old data when the second input is true */
    plhs[0] = mxCreateDoubleMatrix(1, 2, mxREAL);
    double *old = mxGetPr(plhs[0]);
    double *p = (double *)mxMalloc(2 * sizeof(double));
    p[0] = 7;
    p[1] = 8;
    if (mxGetScalar(prhs[1]) != 0) mxFree(old);
    mxSetData(plhs[0], p);
  } else if (!strcmp(cmd, "setm")) {
    /* the second input's copy with its rows set to the third input */
    plhs[0] = mxDuplicateArray(prhs[1]);
    mxSetM(plhs[0], (mwSize)mxGetScalar(prhs[2]));
  } else if (!strcmp(cmd, "empty")) {
    /* whether the data pointers of an empty array of each creation call are null */
    mwSize dims[3] = {2, 0, 3};
    mxArray *made[] = {mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateNumericArray(3, dims, mxINT8_CLASS, mxCOMPLEX),
                       mxCreateCharArray(3, dims), mxCreateLogicalMatrix(0, 5), mxCreateString("")};
    const int n = (int)(sizeof made / sizeof *made);
    plhs[0] = mxCreateLogicalMatrix(1, n);
    for (int k = 0; k < n; ++k) {
      mxGetLogicals(plhs[0])[k] = mxGetData(made[k]) == NULL && (!mxIsComplex(made[k]) || mxGetImagData(made[k]) == NULL);
      mxDestroyArray(made[k]);
    }
  } else if (!strcmp(cmd, "create")) {
    plhs[0] = probe_create(prhs);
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
  } else if (!strcmp(cmd, "threads")) {
    /* parallel_for over the second input's count of units, each range at least the third input
     * long: row 1 gives each unit the first unit of its range, row 2 the quotient 1/3 that its
     * thread computes while the caller rounds upward. */
    const size_t units = (size_t)mxGetScalar(prhs[1]);
    plhs[0] = mxCreateDoubleMatrix(2, units, mxREAL);
    double *out = mxGetPr(plhs[0]);
    const int rounding = fegetround();
    fesetround(FE_UPWARD);
    varnok::parallel_for(units, (size_t)mxGetScalar(prhs[2]), [out](size_t begin, size_t end) {
      volatile double one = 1, three = 3;
      for (size_t i = begin; i < end; ++i) {
        out[2 * i] = (double)begin;
        out[2 * i + 1] = one / three;
      }
    });
    fesetround(rounding);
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

// A MEX file that exercises the host layer's Octave fallbacks for their tests (in
// varnok_compat_probe.m); the test runner builds it as a MEX file and over the native layer as an
// .oct file, and it is not part of the package. The first input names what to do.
#include "varnok_host.h"
#include "testing/probe_create.h"

#include <string.h>

static int calls = 0;

static void say_goodbye(void) { mexPrintf("exit function ran after %d calls\n", calls); }

static mxArray *pair(mxArray *a, mxArray *b) {
  mxArray *cell = mxCreateCellMatrix(1, 2);
  mxSetCell(cell, 0, a);
  mxSetCell(cell, 1, b);
  return cell;
}

static void flip_first_byte(mxArray *y) {
  while (y && (mxIsCell(y) || mxIsStruct(y))) {
    if (mxGetNumberOfElements(y) == 0) return;
    y = mxIsCell(y) ? mxGetCell(y, 0) : mxGetNumberOfFields(y) > 0 ? mxGetFieldByNumber(y, 0, 0) : NULL;
  }
  if (y && mxGetNumberOfElements(y) > 0 && mxGetData(y)) ((unsigned char *)mxGetData(y))[0] ^= 1;
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  char cmd[16];
  if (nrhs < 1 || mxGetString(prhs[0], cmd, sizeof cmd) != 0)
    mexErrMsgIdAndTxt("Probe:Usage", "usage: varnok_compat_probe(command, ...)");

  ++calls;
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
  } else if (!strcmp(cmd, "fail")) {
    /* an error with the identifier and text given, after an array and a block were made */
    char id[64], text[64];
    mxGetString(prhs[1], id, sizeof id);
    mxGetString(prhs[2], text, sizeof text);
    plhs[0] = mxCreateDoubleMatrix(100, 100, mxREAL);
    mxMalloc(1000);
    mexErrMsgIdAndTxt(id, "%s (%d)", text, 7);
  } else if (!strcmp(cmd, "warn")) {
    char id[64], text[64];
    mxGetString(prhs[1], id, sizeof id);
    mxGetString(prhs[2], text, sizeof text);
    mexWarnMsgIdAndTxt(id, "%s", text);
  } else if (!strcmp(cmd, "print")) {
    mexPrintf("%s|%d\n", "printed", 42);
  } else if (!strcmp(cmd, "describe")) {
    /* {class id, element size, dimensions, complex, sparse} of the second input */
    const mxArray *a = prhs[1];
    mwSize nd = mxGetNumberOfDimensions(a);
    mxArray *dims = mxCreateDoubleMatrix(1, (mwSize)nd, mxREAL);
    for (mwSize k = 0; k < nd; ++k) mxGetPr(dims)[k] = (double)mxGetDimensions(a)[k];
    mxArray *cell = mxCreateCellMatrix(1, 5);
    mxSetCell(cell, 0, mxCreateDoubleScalar(mxGetClassID(a)));
    mxSetCell(cell, 1, mxCreateDoubleScalar((double)mxGetElementSize(a)));
    mxSetCell(cell, 2, dims);
    mxSetCell(cell, 3, mxCreateLogicalScalar(mxIsComplex(a)));
    mxSetCell(cell, 4, mxCreateLogicalScalar(mxIsSparse(a)));
    plhs[0] = cell;
  } else if (!strcmp(cmd, "duplicate")) {
    /* a deep copy whose first byte of real data (in a cell or struct: of its first element's,
     * within nested ones too) is then changed, and the original */
    mxArray *y = mxDuplicateArray(prhs[1]);
    flip_first_byte(y);
    plhs[0] = pair(y, mxDuplicateArray(prhs[1]));
  } else if (!strcmp(cmd, "adopt")) {
    /* 1:n as int16 data handed to an empty array, first as a row, then cut to n - 1 */
    mwSize n = (mwSize)mxGetScalar(prhs[1]);
    short *data = (short *)mxMalloc((size_t)n * sizeof(short));
    for (mwSize k = 0; k < n; ++k) data[k] = (short)(k + 1);
    mxArray *a = mxCreateNumericMatrix(0, 0, mxINT16_CLASS, mxREAL);
    mxSetData(a, data);
    mxSetM(a, 1);
    mxSetN(a, n);
    mxArray *b = mxCreateNumericMatrix(0, 0, mxINT16_CLASS, mxREAL);
    short *part = (short *)mxMalloc((size_t)n * sizeof(short));
    memcpy(part, data, (size_t)n * sizeof(short));
    mxSetData(b, part);
    mxSetM(b, n - 1);
    mxSetN(b, 1);
    plhs[0] = pair(a, b);
  } else if (!strcmp(cmd, "complex")) {
    /* a complex double made from the real and imaginary parts of the second input */
    const mxArray *x = prhs[1];
    mxArray *z = mxCreateDoubleMatrix(mxGetM(x), mxGetN(x), mxCOMPLEX);
    size_t n = mxGetNumberOfElements(x);
    const double *re = mxGetPr(x), *im = (const double *)mxGetImagData(x);
    for (size_t k = 0; k < n; ++k) {
      mxGetPr(z)[k] = re[k];
      ((double *)mxGetImagData(z))[k] = im ? im[k] : 0.0;
    }
    plhs[0] = z;
  } else if (!strcmp(cmd, "lock")) {
    mexLock();
  } else if (!strcmp(cmd, "unlock")) {
    mexUnlock();
  } else if (!strcmp(cmd, "state")) {
    /* [calls of this module since it was loaded, locked] */
    plhs[0] = mxCreateDoubleMatrix(1, 2, mxREAL);
    mxGetPr(plhs[0])[0] = calls;
    mxGetPr(plhs[0])[1] = mexIsLocked();
  } else if (!strcmp(cmd, "atexit")) {
    mexAtExit(say_goodbye);
  } else if (!strcmp(cmd, "adoptcall")) {
    /* int16(1:N) handed over as mxMalloc data, given to the named function, then returned:
     * {the callee's output, the array} */
    char name[32];
    mxGetString(prhs[1], name, sizeof name);
    mwSize n = (mwSize)mxGetScalar(prhs[2]);
    short *data = (short *)mxMalloc((size_t)n * sizeof(short));
    for (mwSize k = 0; k < n; ++k) data[k] = (short)(k + 1);
    mxArray *a = mxCreateNumericMatrix(0, 0, mxINT16_CLASS, mxREAL);
    mxSetData(a, data);
    mxSetM(a, 1);
    mxSetN(a, n);
    mxArray *out = NULL;
    if (mexCallMATLAB(1, &out, 1, &a, name) != 0) out = mxCreateDoubleMatrix(0, 0, mxREAL);
    plhs[0] = pair(out, a);
  } else if (!strcmp(cmd, "zeros")) {
    /* a new array of class id C and dimensions D, made right after blocks of its size were
     * filled with 0xA5 and freed twice over (the first free of a large block raises the
     * allocator's bar for fresh pages, so the second block is likely to be reused) */
    mxClassID cls = (mxClassID)(int)mxGetScalar(prhs[1]);
    mwSize nd = (mwSize)mxGetNumberOfElements(prhs[2]);
    mwSize dims[8];
    size_t n = 1;
    for (mwSize k = 0; k < nd && k < 8; ++k) {
      dims[k] = (mwSize)mxGetPr(prhs[2])[k];
      n *= (size_t)dims[k];
    }
    size_t bytes = n * (cls == mxDOUBLE_CLASS || cls == mxINT64_CLASS || cls == mxUINT64_CLASS ? 8
                        : cls == mxSINGLE_CLASS || cls == mxINT32_CLASS || cls == mxUINT32_CLASS ? 4
                        : cls == mxINT16_CLASS || cls == mxUINT16_CLASS ? 2 : 1);
    for (int round = 0; round < 2; ++round) {
      void *dirty = mxMalloc(bytes);
      memset(dirty, 0xA5, bytes);
      mxFree(dirty);
    }
    if (cls == mxLOGICAL_CLASS) plhs[0] = mxCreateLogicalArray(nd, dims);
    else if (cls == mxCHAR_CLASS) plhs[0] = mxCreateCharArray(nd, dims);
    else plhs[0] = mxCreateNumericArray(nd, dims, cls, mxREAL);
  } else if (!strcmp(cmd, "hugealloc")) {
    /* a block larger than any machine has: {1} when mxMalloc returned null */
    void *p = mxMalloc((size_t)-1 / 2);
    plhs[0] = mxCreateDoubleScalar(p == NULL);
  } else if (!strcmp(cmd, "filled")) {
    /* an array of N doubles left for the call's end, after the input's elements were read; then
     * per FORM: 'cell' and 'struct' return a filled container, 'destroy' destroys one and
     * returns N, 'replace' returns a cell whose element was replaced, 'fail' fills a cell and
     * ends with the error "Probe:Filled" */
    char form[16];
    mxGetString(prhs[1], form, sizeof form);
    mwSize n = (mwSize)mxGetScalar(prhs[2]);
    if (nrhs > 3 && mxIsCell(prhs[3]))
      for (size_t i = 0; i < mxGetNumberOfElements(prhs[3]); ++i) mxGetCell(prhs[3], i);
    mxCreateDoubleMatrix(n, 1, mxREAL);
    const char *field[] = {"a", "b"};
    mxArray *c = !strcmp(form, "struct") ? mxCreateStructMatrix(1, 1, 2, field) : mxCreateCellMatrix(1, 2);
    if (mxIsStruct(c)) {
      mxSetFieldByNumber(c, 0, 0, mxCreateString("a"));
      mxSetFieldByNumber(c, 0, 1, mxCreateDoubleScalar(2));
    } else {
      mxSetCell(c, 0, mxCreateString("a"));
      mxSetCell(c, 1, mxCreateDoubleScalar(2));
    }
    if (!strcmp(form, "replace")) mxSetCell(c, 0, mxCreateString("b"));
    if (!strcmp(form, "fail")) mexErrMsgIdAndTxt("Probe:Filled", "filled");
    if (!strcmp(form, "destroy")) {
      mxDestroyArray(c);
      c = mxCreateDoubleScalar((double)n);
    }
    plhs[0] = c;
  } else if (!strcmp(cmd, "create")) {
    plhs[0] = probe_create(prhs);
  } else if (!strcmp(cmd, "reshape")) {
    /* {the array, the elements mxGetCell or mxGetFieldByNumber finds set}: a 1-by-2 cell {'a', 2}
     * (or struct with field f 'a' and 2) reshaped by each step of the cell STEPS in turn ([M]:
     * mxSetM, [NaN N]: mxSetN, otherwise mxSetDimensions), then, if SET, its last element set
     * to 'z' */
    char form[16];
    mxGetString(prhs[1], form, sizeof form);
    const char *field[] = {"f"};
    int is_struct = !strcmp(form, "struct");
    mxArray *a = is_struct ? mxCreateStructMatrix(1, 2, 1, field) : mxCreateCellMatrix(1, 2);
    mxArray *first = mxCreateString("a"), *second = mxCreateDoubleScalar(2);
    if (is_struct) {
      mxSetFieldByNumber(a, 0, 0, first);
      mxSetFieldByNumber(a, 1, 0, second);
    } else {
      mxSetCell(a, 0, first);
      mxSetCell(a, 1, second);
    }
    for (size_t s = 0; s < mxGetNumberOfElements(prhs[2]); ++s) {
      const mxArray *step = mxGetCell(prhs[2], s);
      const double *v = mxGetPr(step);
      size_t nv = mxGetNumberOfElements(step);
      if (nv == 1) {
        mxSetM(a, (mwSize)v[0]);
      } else if (nv == 2 && v[0] != v[0]) {
        mxSetN(a, (mwSize)v[1]);
      } else {
        mwSize dims[8];
        for (size_t k = 0; k < nv && k < 8; ++k) dims[k] = (mwSize)v[k];
        mxSetDimensions(a, dims, (mwSize)nv);
      }
    }
    size_t n = mxGetNumberOfElements(a);
    if (mxGetScalar(prhs[3]) != 0 && n > 0) {
      if (is_struct) mxSetFieldByNumber(a, n - 1, 0, mxCreateString("z"));
      else mxSetCell(a, n - 1, mxCreateString("z"));
    }
    double found = 0;
    for (size_t i = 0; i < n; ++i) found += (is_struct ? mxGetFieldByNumber(a, i, 0) : mxGetCell(a, i)) != NULL;
    plhs[0] = pair(a, mxCreateDoubleScalar(found));
  } else if (!strcmp(cmd, "elements")) {
    /* {deep copies of the elements of the cell or struct X found at the places ORDER (1-based;
     * a struct's element i of field k at (i - 1) * NF + k), each left unset where the element
     * is unset; true for each place whose element, asked for again after all the others, is
     * the array first returned} */
    const mxArray *x = prhs[1];
    size_t n = mxGetNumberOfElements(prhs[2]);
    const double *order = mxGetPr(prhs[2]);
    bool is_struct = mxIsStruct(x);
    size_t nf = is_struct ? (size_t)mxGetNumberOfFields(x) : 1;
    mxArray **first = (mxArray **)mxCalloc(n, sizeof *first);
    mxArray *copies = mxCreateCellMatrix(1, n);
    mxArray *same = mxCreateLogicalMatrix(1, n);
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t j = 0; j < n; ++j) {
        size_t at = (size_t)order[j] - 1;
        mxArray *e = is_struct ? mxGetFieldByNumber(x, at / nf, (int)(at % nf)) : mxGetCell(x, at);
        if (pass == 0) {
          first[j] = e;
          if (e) mxSetCell(copies, j, mxDuplicateArray(e));
        } else {
          mxGetLogicals(same)[j] = first[j] == e;
        }
      }
    }
    plhs[0] = pair(copies, same);
  } else if (!strcmp(cmd, "scalar")) {
    /* {a 1-by-1 array of X's class holding X's first element, written through its data; the
     * same made 1-by-1 and then handed X's elements as mxMalloc data with the shape 1-by-N} */
    const mxArray *x = prhs[1];
    mxClassID cls = mxGetClassID(x);
    size_t size = mxGetElementSize(x), n = mxGetNumberOfElements(x);
    mxArray *one = cls == mxLOGICAL_CLASS ? mxCreateLogicalMatrix(1, 1) : mxCreateNumericMatrix(1, 1, cls, mxREAL);
    memcpy(mxGetData(one), mxGetData(x), size);
    mxArray *grown = cls == mxLOGICAL_CLASS ? mxCreateLogicalMatrix(1, 1) : mxCreateNumericMatrix(1, 1, cls, mxREAL);
    void *data = mxMalloc(n * size);
    memcpy(data, mxGetData(x), n * size);
    mxSetData(grown, data);
    mxSetN(grown, (mwSize)n);
    plhs[0] = pair(one, grown);
  } else if (!strcmp(cmd, "record")) {
    /* a 1-by-1 struct with the field names of the cell NAMES, field k set to a deep copy of
     * VALUES{k} where that is not [] */
    size_t nf = mxGetNumberOfElements(prhs[1]);
    const char **names = (const char **)mxCalloc(nf ? nf : 1, sizeof *names);
    for (size_t k = 0; k < nf; ++k) names[k] = mxArrayToString(mxGetCell(prhs[1], k));
    mxArray *s = mxCreateStructMatrix(1, 1, (int)nf, names);
    for (size_t k = 0; k < nf; ++k) {
      const mxArray *v = mxGetCell(prhs[2], k);
      if (v) mxSetFieldByNumber(s, 0, (int)k, mxDuplicateArray(v));
    }
    plhs[0] = s;
  } else if (!strcmp(cmd, "spread")) {
    /* each of the NLHS outputs a deep copy of the input after the command at its place, or its
     * place as a double where there is no input there */
    for (int i = 0; i < (nlhs < 1 ? 1 : nlhs); ++i)
      plhs[i] = i + 1 < nrhs ? mxDuplicateArray(prhs[i + 1]) : mxCreateDoubleScalar(i + 1);
  } else if (!strcmp(cmd, "nooutput")) {
    /* assigns nothing */
  } else {
    mexErrMsgIdAndTxt("Probe:Usage", "unknown command %s", cmd);
  }
}

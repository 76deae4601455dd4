// The "create" command that the host's own probes share (the embedded host's host_probe and
// the Octave layers' varnok_compat_probe), so that every layer is tested by the same calls.
#ifndef VARNOK_PROBE_CREATE_H
#define VARNOK_PROBE_CREATE_H

#include "varnok_host.h"

/* The number of elements of an M-by-N array made by class number prhs[1]: numeric classes of the
 * complexity prhs[3], a cell, or a struct with prhs[4] fields f0, f1, ...; M and N are read from
 * the uint64 pair [M N] in prhs[2]. */
static mxArray *probe_create(const mxArray *prhs[]) {
  mxClassID cls = (mxClassID)(int)mxGetScalar(prhs[1]);
  const unsigned long long *mn = (const unsigned long long *)mxGetData(prhs[2]);
  mwSize m = (mwSize)mn[0], n = (mwSize)mn[1];
  mxComplexity c = mxGetScalar(prhs[3]) != 0 ? mxCOMPLEX : mxREAL;
  mxArray *a;
  if (cls == mxCELL_CLASS) {
    a = mxCreateCellMatrix(m, n);
  } else if (cls == mxSTRUCT_CLASS) {
    int nf = (int)mxGetScalar(prhs[4]);
    const char **names = (const char **)mxMalloc((size_t)nf * sizeof(char *));
    char *text = (char *)mxMalloc((size_t)nf * 8);
    for (int k = 0; k < nf; ++k) {
      char *p = text + 8 * k;
      int v = k, len = 1;
      while (v /= 10) ++len;
      p[0] = 'f';
      p[len + 1] = 0;
      for (v = k; len > 0; v /= 10) p[len--] = (char)('0' + v % 10);
      names[k] = p;
    }
    a = mxCreateStructMatrix(m, n, nf, names);
    mxFree(names);
    mxFree(text);
  } else {
    a = mxCreateNumericMatrix(m, n, cls, c);
  }
  mxArray *count = mxCreateDoubleScalar((double)mxGetNumberOfElements(a));
  mxDestroyArray(a);
  return count;
}

#endif

/* Fallbacks for operations that a real host's mex.h lacks or does differently; included by
 * varnok_host.h after the host's own mex.h. MATLAB needs none.
 *
 * GNU Octave (its mex.h defines HAVE_OCTAVE) differs from MATLAB where the deliverables rely on
 * MATLAB's behaviour; each difference is mended here, so that the same source gives MATLAB's
 * results in both hosts (the portable ones; the Windows tools are not built for Octave):
 *   - no mxOPAQUE_CLASS / mxOBJECT_CLASS enumerators, no mxIsOpaque, no mxCreateSharedDataCopy;
 *   - mxGetString of a text longer than the buffer writes nothing; MATLAB cuts the text;
 *   - no mxArrayToUTF8String (Octave's mxArrayToString gives UTF-8);
 *   - a cell element that was never assigned is an empty double, not null;
 *   - mxDuplicateArray of a cell or struct is shallow.
 * What needs no mending: mxChar is 8-bit in Octave (text is UTF-8 bytes); the deliverables read
 * char data through mxChar and mxGetElementSize, so they see the width Octave uses.
 */
#ifndef VARNOK_REAL_HOST_COMPAT_H
#define VARNOK_REAL_HOST_COMPAT_H

#if defined(HAVE_OCTAVE)

#include <string.h>

/* Octave has neither class; its objects report mxUNKNOWN_CLASS. The numbers are MATLAB's. */
#define mxOPAQUE_CLASS ((mxClassID)17)
#define mxOBJECT_CLASS ((mxClassID)18)

/* Every Octave value is a numeric, char, logical, cell, struct, function handle or object array;
 * none is opaque in MATLAB's sense. */
static inline bool varnok_mxIsOpaque(const mxArray *a) {
  (void)a;
  return false;
}
#define mxIsOpaque varnok_mxIsOpaque

/* Octave offers no way to share an array's data; a deep copy has the same contents, which is all
 * a caller of a shared-data copy may rely on. */
static inline mxArray *varnok_mxCreateSharedDataCopy(const mxArray *a) {
  return mxDuplicateArray(a);
}
#define mxCreateSharedDataCopy varnok_mxCreateSharedDataCopy

/* MATLAB's cut: a text that does not fit is copied up to n - 1 bytes and terminated, and 1 is
 * returned. The bytes are UTF-8, so the cut steps back to the start of a character that would be
 * split. A text that fits, a non-char array and n < 1 go to Octave's own mxGetString. */
static inline int varnok_mxGetString(const mxArray *a, char *buf, mwSize n) {
  if (n < 1 || !mxIsChar(a) || (mwSize)mxGetNumberOfElements(a) < n) return mxGetString(a, buf, n);
  const unsigned char *text = (const unsigned char *)mxGetChars(a);
  mwSize k = n - 1;
  while (k > 0 && (text[k] & 0xC0) == 0x80) k--;
  memcpy(buf, text, (size_t)k);
  buf[k] = '\0';
  return 1;
}
#define mxGetString varnok_mxGetString

/* Octave's text is UTF-8 already, so its mxArrayToString is what MATLAB's mxArrayToUTF8String
 * gives. */
#define mxArrayToUTF8String mxArrayToString

/* Octave fills never-assigned cell elements with a 0x0 real double and cannot tell them from an
 * assigned []. Both are reported as unset (null), MATLAB's answer for the never-assigned element;
 * the portable deliverables treat an unset element as they treat [], so an assigned [] gives the
 * same results as in MATLAB too. The element count is asked first: it is the cheapest query, and
 * it settles the test for every element that holds data. */
static inline mxArray *varnok_mxGetCell(const mxArray *a, mwIndex i) {
  mxArray *e = mxGetCell(a, i);
  if (e != NULL && mxGetNumberOfElements(e) == 0 && mxGetNumberOfDimensions(e) == 2 &&
      mxGetM(e) == 0 && mxGetN(e) == 0 && mxIsDouble(e) && !mxIsComplex(e) && !mxIsSparse(e))
    return NULL;
  return e;
}
#define mxGetCell varnok_mxGetCell

/* Octave's mxDuplicateArray of a cell or struct leaves its elements Octave's values, so that what
 * a caller writes into an element of the copy is lost. MATLAB's copy is deep: here a cell or
 * struct is made anew from copies of its elements (unset ones stay unset). */
static inline mxArray *varnok_mxDuplicateArray(const mxArray *a) {
  size_t n = mxGetNumberOfElements(a);
  if (mxIsCell(a)) {
    mxArray *b = mxCreateCellArray(mxGetNumberOfDimensions(a), mxGetDimensions(a));
    for (size_t i = 0; i < n; ++i) {
      mxArray *e = mxGetCell(a, (mwIndex)i);
      if (e != NULL) mxSetCell(b, (mwIndex)i, varnok_mxDuplicateArray(e));
    }
    return b;
  }
  if (mxIsStruct(a)) {
    int nf = mxGetNumberOfFields(a);
    const char **names = (const char **)mxMalloc((size_t)(nf > 0 ? nf : 1) * sizeof(const char *));
    for (int k = 0; k < nf; ++k) names[k] = mxGetFieldNameByNumber(a, k);
    mxArray *b = mxCreateStructArray(mxGetNumberOfDimensions(a), mxGetDimensions(a), nf, names);
    mxFree(names);
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < nf; ++k) {
        mxArray *e = mxGetFieldByNumber(a, (mwIndex)i, k);
        if (e != NULL) mxSetFieldByNumber(b, (mwIndex)i, k, varnok_mxDuplicateArray(e));
      }
    return b;
  }
  return mxDuplicateArray(a);
}
#define mxDuplicateArray varnok_mxDuplicateArray

#endif /* HAVE_OCTAVE */

#endif

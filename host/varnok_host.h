/* The one header every varnok deliverable includes.
 *
 * Built by a real host's compiler wrapper (MATLAB's mex, Octave's mkoctfile --mex) it maps onto
 * that host's own mex.h, plus the few fallbacks a host lacks. Built by our own CMake it declares
 * the embedded host: the same operations, with MATLAB's documented semantics, implemented in
 * host/embedded/ so that every behaviour can be tested in-process. Built as an Octave .oct file
 * (VARNOK_OCTAVE_NATIVE) it declares the same operations, implemented in host/octave_native/
 * directly over Octave's values, with Octave's own types for sizes, characters and logicals.
 *
 * Deliverables use only what is declared here.
 */
#ifndef VARNOK_HOST_H
#define VARNOK_HOST_H

#if !defined(VARNOK_EMBEDDED_HOST) && !defined(VARNOK_OCTAVE_NATIVE)

#include <mex.h>
#include "real_host_compat.h"

#else /* the embedded host, or the native Octave layer */

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#if defined(VARNOK_OCTAVE_NATIVE) && defined(_WIN32)
/* A DLL binds its own definitions first; nothing is exported. */
#  define VARNOK_HOST_API
#  define VARNOK_MEX_EXPORT
#elif defined(VARNOK_OCTAVE_NATIVE)
/* Every operation binds inside the .oct file: Octave's own library exports functions of the same
 * names, which must not be the ones called. */
#  define VARNOK_HOST_API __attribute__((visibility("hidden")))
#  define VARNOK_MEX_EXPORT __attribute__((visibility("hidden")))
#elif defined(_WIN32)
#  if defined(VARNOK_BUILDING_HOST)
#    define VARNOK_HOST_API __declspec(dllexport)
#  else
#    define VARNOK_HOST_API __declspec(dllimport)
#  endif
#  define VARNOK_MEX_EXPORT __declspec(dllexport)
#else
#  define VARNOK_HOST_API __attribute__((visibility("default")))
#  define VARNOK_MEX_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#  define VARNOK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#  define VARNOK_PRINTF(f, a)
#endif

#if defined(VARNOK_OCTAVE_NATIVE)

/* Octave's own definitions of the classes, complexity, mxChar (8-bit: Octave's text is UTF-8
 * bytes), mxLogical and the size types, as its MEX layer uses them. It has neither of the last two
 * classes; its objects report mxUNKNOWN_CLASS. The numbers are MATLAB's. */
#include <mxtypes.h>
#define mxOPAQUE_CLASS ((mxClassID)17)
#define mxOBJECT_CLASS ((mxClassID)18)
#ifdef __cplusplus
class mxArray;
#else
typedef struct mxArray mxArray;
#endif

#ifdef __cplusplus
extern "C" {
#endif

#else

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes and indices are the platform's size_t: 32-bit on 32-bit targets, as on the original
 * platform, 64-bit elsewhere, as in MATLAB's large-array API. */
typedef size_t mwSize;
typedef size_t mwIndex;
typedef ptrdiff_t mwSignedIndex;

/* Character data are 16-bit code units; logical data one byte per element. */
#ifdef __cplusplus
typedef char16_t mxChar;
typedef bool mxLogical;
#else
typedef uint16_t mxChar;
typedef bool mxLogical;
#endif

typedef struct mxArray_tag mxArray;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS = 1,
  mxSTRUCT_CLASS = 2,
  mxLOGICAL_CLASS = 3,
  mxCHAR_CLASS = 4,
  mxVOID_CLASS = 5,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxINT8_CLASS = 8,
  mxUINT8_CLASS = 9,
  mxINT16_CLASS = 10,
  mxUINT16_CLASS = 11,
  mxINT32_CLASS = 12,
  mxUINT32_CLASS = 13,
  mxINT64_CLASS = 14,
  mxUINT64_CLASS = 15,
  mxFUNCTION_CLASS = 16,
  mxOPAQUE_CLASS = 17,
  mxOBJECT_CLASS = 18
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

#endif /* VARNOK_OCTAVE_NATIVE */

/* The entry point every deliverable defines. */
VARNOK_MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Failure, warnings, printing. */
VARNOK_HOST_API void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...) VARNOK_PRINTF(2, 3)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;
VARNOK_HOST_API void mexErrMsgTxt(const char *msg)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;
VARNOK_HOST_API void mexWarnMsgIdAndTxt(const char *id, const char *fmt, ...) VARNOK_PRINTF(2, 3);
VARNOK_HOST_API void mexWarnMsgTxt(const char *msg);
VARNOK_HOST_API int mexPrintf(const char *fmt, ...) VARNOK_PRINTF(1, 2);
VARNOK_HOST_API const char *mexFunctionName(void);

/* Queries. */
VARNOK_HOST_API mxClassID mxGetClassID(const mxArray *a);
VARNOK_HOST_API const char *mxGetClassName(const mxArray *a);
VARNOK_HOST_API bool mxIsDouble(const mxArray *a);
VARNOK_HOST_API bool mxIsSingle(const mxArray *a);
VARNOK_HOST_API bool mxIsChar(const mxArray *a);
VARNOK_HOST_API bool mxIsNumeric(const mxArray *a);
VARNOK_HOST_API bool mxIsLogical(const mxArray *a);
VARNOK_HOST_API bool mxIsCell(const mxArray *a);
VARNOK_HOST_API bool mxIsStruct(const mxArray *a);
VARNOK_HOST_API bool mxIsComplex(const mxArray *a);
VARNOK_HOST_API bool mxIsSparse(const mxArray *a);
VARNOK_HOST_API bool mxIsEmpty(const mxArray *a);
VARNOK_HOST_API bool mxIsInt8(const mxArray *a);
VARNOK_HOST_API bool mxIsUint8(const mxArray *a);
VARNOK_HOST_API bool mxIsInt16(const mxArray *a);
VARNOK_HOST_API bool mxIsUint16(const mxArray *a);
VARNOK_HOST_API bool mxIsInt32(const mxArray *a);
VARNOK_HOST_API bool mxIsUint32(const mxArray *a);
VARNOK_HOST_API bool mxIsInt64(const mxArray *a);
VARNOK_HOST_API bool mxIsUint64(const mxArray *a);
VARNOK_HOST_API bool mxIsFunctionHandle(const mxArray *a);
VARNOK_HOST_API bool mxIsClass(const mxArray *a, const char *name);
VARNOK_HOST_API bool mxIsOpaque(const mxArray *a);
VARNOK_HOST_API size_t mxGetNumberOfElements(const mxArray *a);
VARNOK_HOST_API size_t mxGetM(const mxArray *a);
VARNOK_HOST_API size_t mxGetN(const mxArray *a);
VARNOK_HOST_API mwSize mxGetNumberOfDimensions(const mxArray *a);
VARNOK_HOST_API const mwSize *mxGetDimensions(const mxArray *a);
VARNOK_HOST_API size_t mxGetElementSize(const mxArray *a);
VARNOK_HOST_API double *mxGetPr(const mxArray *a);
VARNOK_HOST_API double *mxGetPi(const mxArray *a);
VARNOK_HOST_API void *mxGetData(const mxArray *a);
VARNOK_HOST_API void *mxGetImagData(const mxArray *a);
VARNOK_HOST_API mxLogical *mxGetLogicals(const mxArray *a);
VARNOK_HOST_API mxChar *mxGetChars(const mxArray *a);
VARNOK_HOST_API double mxGetScalar(const mxArray *a);
/* Narrows char data to UTF-8 into buf (size n); a longer text is cut to whole characters that
 * fit in n - 1 bytes. Returns 0 when the whole text fitted, 1 when it was cut or a is no char. */
VARNOK_HOST_API int mxGetString(const mxArray *a, char *buf, mwSize n);
/* The whole char data as a new mxMalloc'd UTF-8 string; NULL if a is no char array. MATLAB gives
 * the local code page here before R2022a; mxArrayToUTF8String is UTF-8 in every release. */
VARNOK_HOST_API char *mxArrayToString(const mxArray *a);
VARNOK_HOST_API char *mxArrayToUTF8String(const mxArray *a);
VARNOK_HOST_API mxArray *mxGetCell(const mxArray *a, mwIndex i);
VARNOK_HOST_API int mxGetNumberOfFields(const mxArray *a);
VARNOK_HOST_API const char *mxGetFieldNameByNumber(const mxArray *a, int k);
VARNOK_HOST_API int mxGetFieldNumber(const mxArray *a, const char *name);
VARNOK_HOST_API mxArray *mxGetFieldByNumber(const mxArray *a, mwIndex i, int k);
VARNOK_HOST_API mxArray *mxGetField(const mxArray *a, mwIndex i, const char *name);
VARNOK_HOST_API mwIndex *mxGetIr(const mxArray *a);
VARNOK_HOST_API mwIndex *mxGetJc(const mxArray *a);
VARNOK_HOST_API mwSize mxGetNzmax(const mxArray *a);
VARNOK_HOST_API double mxGetNaN(void);
VARNOK_HOST_API double mxGetInf(void);
VARNOK_HOST_API double mxGetEps(void);
VARNOK_HOST_API bool mxIsNaN(double x);
VARNOK_HOST_API bool mxIsInf(double x);
VARNOK_HOST_API bool mxIsFinite(double x);

/* Creation; numeric data are zero-filled. */
VARNOK_HOST_API mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c);
VARNOK_HOST_API mxArray *mxCreateDoubleScalar(double x);
VARNOK_HOST_API mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c);
VARNOK_HOST_API mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls,
                                              mxComplexity c);
VARNOK_HOST_API mxArray *mxCreateLogicalScalar(bool x);
VARNOK_HOST_API mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n);
VARNOK_HOST_API mxArray *mxCreateLogicalArray(mwSize ndim, const mwSize *dims);
VARNOK_HOST_API mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims);
/* A 1-by-n char row from a UTF-8 string. */
VARNOK_HOST_API mxArray *mxCreateString(const char *s);
VARNOK_HOST_API mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
VARNOK_HOST_API mxArray *mxCreateCellArray(mwSize ndim, const mwSize *dims);
VARNOK_HOST_API mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names);
VARNOK_HOST_API mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields,
                                             const char **names);
VARNOK_HOST_API mxArray *mxDuplicateArray(const mxArray *a);
VARNOK_HOST_API mxArray *mxCreateSharedDataCopy(const mxArray *a);
VARNOK_HOST_API void mxSetCell(mxArray *a, mwIndex i, mxArray *value);
VARNOK_HOST_API void mxSetFieldByNumber(mxArray *a, mwIndex i, int k, mxArray *value);

/* Change. */
VARNOK_HOST_API void mxSetPr(mxArray *a, double *data);
VARNOK_HOST_API void mxSetPi(mxArray *a, double *data);
VARNOK_HOST_API void mxSetData(mxArray *a, void *data);
VARNOK_HOST_API void mxSetImagData(mxArray *a, void *data);
VARNOK_HOST_API void mxSetM(mxArray *a, mwSize m);
VARNOK_HOST_API void mxSetN(mxArray *a, mwSize n);
VARNOK_HOST_API int mxSetDimensions(mxArray *a, const mwSize *dims, mwSize ndim);
VARNOK_HOST_API void mxDestroyArray(mxArray *a);

/* Memory that lives for the call unless handed to an array. */
VARNOK_HOST_API void *mxMalloc(size_t n);
VARNOK_HOST_API void *mxCalloc(size_t n, size_t size);
VARNOK_HOST_API void *mxRealloc(void *p, size_t n);
VARNOK_HOST_API void mxFree(void *p);

/* Into the host. */
/* A failing callee ends the calling MEX function with the callee's error; the trapped form
 * returns null on success and an MException object when the callee failed. */
VARNOK_HOST_API int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                                  const char *name);
VARNOK_HOST_API mxArray *mexCallMATLABWithTrap(int nlhs, mxArray *plhs[], int nrhs,
                                               mxArray *prhs[], const char *name);
VARNOK_HOST_API const mxArray *mexGet(double handle, const char *property);
VARNOK_HOST_API int mexSet(double handle, const char *property, mxArray *value);

/* Lifetime of the module. */
VARNOK_HOST_API void mexLock(void);
VARNOK_HOST_API void mexUnlock(void);
VARNOK_HOST_API bool mexIsLocked(void);
VARNOK_HOST_API int mexAtExit(void (*fn)(void));

#ifdef __cplusplus
}
#endif

#endif /* VARNOK_EMBEDDED_HOST || VARNOK_OCTAVE_NATIVE */

#endif /* VARNOK_HOST_H */

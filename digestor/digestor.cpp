/* Digestor: the MD5 digest of an array's bytes, of a string narrowed to 8 bits, of a whole
 * array serialised with class, dimensions and nested contents, or of a file's contents.
 *
 *   H = Digestor(Data, Method, OutputType)
 *
 * The gateway checks its inputs in a fixed order, picks the mode from the first character of
 * Method and the encoding from the first character of OutputType. Array mode walks nested cells
 * and structs with a stack of its own in mxMalloc memory, so that the depth of nesting is bounded
 * by memory, not by the call stack; classes it cannot serialise itself go to the MATLAB function
 * Digestor_helper. */

#include "digestor_md5.h"

#include <stdlib.h>
#include <string.h>

/* Calls of Digestor_helper within the running array-mode digest. */
static int helper_calls;
static const int helper_call_limit = 500;

enum Mode { ASCII_MODE, BINARY_MODE, ARRAY_MODE, FILE_MODE };

static void no_memory(const char *what) {
  mexErrMsgIdAndTxt("Varnok:Digestor:NoMemory", "*** Digestor[mex]: Cannot get memory for %s.",
                    what);
}

/* ---- array serialisation ------------------------------------------------------------------- */

/* One container being walked: the next cell element, or the next (field, element) pair of a
 * struct in sorted field order. A helper's result is owned by the walk and destroyed once it
 * has been fed. */
struct Frame {
  const mxArray *array;
  mxArray *owned;
  size_t count;  /* elements of the array */
  size_t next;   /* next element (cell) or element of the current field (struct) */
  int *order;    /* struct: field numbers in sorted name order; null for a cell */
  int nfields;
  int field;     /* struct: position in order of the current field */
  bool name_fed; /* struct: the current field's name has been fed */
};

struct Walk {
  Md5 *ctx;
  Frame *frames;
  size_t depth;
  size_t capacity;
};

static void feed_le64(Md5 *ctx, int64_t v) {
  unsigned char b[8];
  for (int i = 0; i < 8; i++) b[i] = (unsigned char)((uint64_t)v >> (8 * i));
  md5_feed(ctx, b, 8);
}

/* The form of an unset element: the header of a 0x0 double and no data. */
static void feed_unset(Md5 *ctx) {
  md5_feed(ctx, "double", 6);
  feed_le64(ctx, 2);
  feed_le64(ctx, 0);
  feed_le64(ctx, 0);
}

/* Class name, dimension count and lengths, as signed 64-bit little-endian integers. The
 * integers go through a small local block, eight at a time, so that no array costs an
 * allocation. */
static void feed_header(Md5 *ctx, const mxArray *a) {
  const char *name = mxGetClassName(a);
  md5_feed(ctx, name, strlen(name));
  size_t k = (size_t)mxGetNumberOfDimensions(a);
  const mwSize *dims = mxGetDimensions(a);
  unsigned char block[64];
  size_t used = 0;
  for (size_t i = 0; i <= k; i++) {
    uint64_t v = (uint64_t)(i == 0 ? (int64_t)k : (int64_t)dims[i - 1]);
    for (int j = 0; j < 8; j++) block[used++] = (unsigned char)(v >> (8 * j));
    if (used == sizeof block || i == k) {
      md5_feed(ctx, block, used);
      used = 0;
    }
  }
}

/* Real data as stored, then imaginary data; char as 16-bit little-endian units. */
static void feed_data(Md5 *ctx, const mxArray *a) {
  if (mxIsChar(a)) {
    md5_feed_chars16(ctx, a);
    return;
  }
  size_t bytes = mxGetNumberOfElements(a) * mxGetElementSize(a);
  md5_feed(ctx, mxGetData(a), bytes);
  if (mxIsComplex(a)) md5_feed(ctx, mxGetImagData(a), bytes);
}

/* Field names compared as unsigned bytes; a prefix sorts first. */
static const mxArray *sort_struct;
static int compare_fields(const void *x, const void *y) {
  return strcmp(mxGetFieldNameByNumber(sort_struct, *(const int *)x),
                mxGetFieldNameByNumber(sort_struct, *(const int *)y));
}

static void push(Walk *w, const mxArray *a, mxArray *owned, int *order, int nfields) {
  if (w->depth == w->capacity) {
    size_t capacity = w->capacity == 0 ? 16 : 2 * w->capacity;
    Frame *frames = (Frame *)mxRealloc(w->frames, capacity * sizeof(Frame));
    if (frames == NULL) no_memory("nesting");
    w->frames = frames;
    w->capacity = capacity;
  }
  Frame *f = &w->frames[w->depth++];
  f->array = a;
  f->owned = owned;
  f->count = mxGetNumberOfElements(a);
  f->next = 0;
  f->order = order;
  f->nfields = nfields;
  f->field = 0;
  f->name_fed = false;
}

/* Digestor_helper's conversion of a; fails once the digest has made its 500 calls. */
static mxArray *convert(const mxArray *a) {
  if (++helper_calls > helper_call_limit)
    mexErrMsgIdAndTxt("Varnok:Digestor:DeepRecursion",
                      "*** Digestor[mex]: Cannot serialize recursive data type.\n"
                      "Try:  Digestor(getByteStreamFromArray(Data))");
  /* A helper that digests in array mode itself starts a count of its own; this digest's count
   * goes on afterwards from where it was. */
  int calls = helper_calls;
  mxArray *in[1] = {const_cast<mxArray *>(a)};
  mxArray *out[1] = {NULL};
  /* Trapped, so that a failing helper (or a missing one) ends in HelperFailed in every host
   * instead of in the helper's own error. */
  mxArray *failure = mexCallMATLABWithTrap(1, out, 1, in, "Digestor_helper");
  helper_calls = calls;
  if (failure != NULL) mxDestroyArray(failure);
  if (failure != NULL || out[0] == NULL)
    mexErrMsgIdAndTxt("Varnok:Digestor:HelperFailed",
                      "*** Digestor[mex]: Calling Digestor_helper failed.");
  return out[0];
}

/* Feeds the header of a and what needs no walking; pushes a frame for a cell with elements or a
 * struct with fields. owned tells that a is a helper result the walk must destroy. */
static void visit(Walk *w, const mxArray *a, bool owned) {
  for (;;) {
    if (a == NULL) {
      feed_unset(w->ctx);
      return;
    }
    if (!mxIsOpaque(a)) feed_header(w->ctx, a);
    mxClassID cls = mxIsSparse(a) ? mxUNKNOWN_CLASS : mxGetClassID(a);
    mxArray *mine = owned ? const_cast<mxArray *>(a) : NULL;
    switch (cls) {
    case mxCELL_CLASS:
      if (mxGetNumberOfElements(a) != 0) {
        push(w, a, mine, NULL, 0);
        return;
      }
      break;
    case mxSTRUCT_CLASS: {
      int nfields = mxGetNumberOfFields(a);
      if (nfields != 0) {
        int *order = (int *)mxMalloc((size_t)nfields * sizeof(int));
        if (order == NULL) no_memory("field names");
        for (int k = 0; k < nfields; k++) order[k] = k;
        sort_struct = a;
        qsort(order, (size_t)nfields, sizeof(int), compare_fields);
        push(w, a, mine, order, nfields);
        return;
      }
      break;
    }
    case mxLOGICAL_CLASS:
    case mxCHAR_CLASS:
    case mxDOUBLE_CLASS:
    case mxSINGLE_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      feed_data(w->ctx, a);
      break;
    default: {
      mxArray *out = convert(a);
      if (mine != NULL) mxDestroyArray(mine);
      if (mxIsUint8(out)) {
        md5_feed(w->ctx, mxGetData(out), mxGetNumberOfElements(out));
        mxDestroyArray(out);
        return;
      }
      a = out;
      owned = true;
      continue;
    }
    }
    if (mine != NULL) mxDestroyArray(mine);
    return;
  }
}

/* The next array that the top frame holds; false when the frame is done. */
static bool next_child(Md5 *ctx, Frame *f, const mxArray **child) {
  if (f->order == NULL) {
    if (f->next == f->count) return false;
    *child = mxGetCell(f->array, f->next++);
    return true;
  }
  while (f->field < f->nfields) {
    int k = f->order[f->field];
    if (!f->name_fed) {
      const char *name = mxGetFieldNameByNumber(f->array, k);
      size_t len = strlen(name);
      md5_feed(ctx, name, len < 63 ? len : 63);
      f->name_fed = true;
    }
    if (f->next < f->count) {
      *child = mxGetFieldByNumber(f->array, f->next++, k);
      return true;
    }
    f->field++;
    f->next = 0;
    f->name_fed = false;
  }
  return false;
}

static void digest_array(const mxArray *data, unsigned char digest[16]) {
  Md5 ctx;
  md5_start(&ctx);
  helper_calls = 0;
  Walk w = {&ctx, NULL, 0, 0};
  visit(&w, data, false);
  while (w.depth != 0) {
    Frame *f = &w.frames[w.depth - 1];
    const mxArray *child;
    if (next_child(&ctx, f, &child)) {
      visit(&w, child, false);
      continue;
    }
    if (f->order != NULL) mxFree(f->order);
    if (f->owned != NULL) mxDestroyArray(f->owned);
    w.depth--;
  }
  if (w.frames != NULL) mxFree(w.frames);
  md5_finish(&ctx, digest);
}

/* ---- gateway ------------------------------------------------------------------------------- */

/* The low 8 bits of the first character of a non-empty char array. */
static char first_char(const mxArray *a) {
  const void *data = mxGetData(a);
  if (mxGetElementSize(a) == 1) return (char)*(const unsigned char *)data;
  return (char)(*(const uint16_t *)data & 0xFF);
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 1 || nrhs > 3)
    mexErrMsgIdAndTxt("Varnok:Digestor:BadNInput", "*** Digestor[mex]: 1 to 3 inputs required.");
  if (nlhs > 1)
    mexErrMsgIdAndTxt("Varnok:Digestor:BadNOutput",
                      "*** Digestor[mex]: Too many output arguments.");

  const mxArray *data = prhs[0];
  Mode mode = mxIsChar(data) ? ASCII_MODE : BINARY_MODE;
  if (nrhs >= 2 && mxGetNumberOfElements(prhs[1]) != 0) {
    if (!mxIsChar(prhs[1]))
      mexErrMsgIdAndTxt("Varnok:Digestor:BadTypeInput2",
                        "*** Digestor[mex]: 2nd input [Method] must be a string.");
    switch (first_char(prhs[1])) {
    case '8':
      if (!mxIsChar(data))
        mexWarnMsgIdAndTxt("Varnok:Digestor:NoASCII",
                           "### Digestor[mex]: ASCII Mode ignored: Data is no CHAR.");
      break;
    case 'A':
    case 'a':
      mode = ARRAY_MODE;
      break;
    case 'B':
    case 'b':
      mode = BINARY_MODE;
      break;
    case 'F':
    case 'f':
      mode = FILE_MODE;
      break;
    default:
      mexErrMsgIdAndTxt("Varnok:Digestor:BadInput2", "*** Digestor[mex]: Mode not recognized.");
    }
  }

  char type = 'h';
  if (nrhs == 3 && mxGetNumberOfElements(prhs[2]) != 0) {
    if (!mxIsChar(prhs[2]))
      mexErrMsgIdAndTxt("Varnok:Digestor:BadTypeInput3",
                        "*** Digestor[mex]: 3rd input must be a string.");
    type = first_char(prhs[2]);
  }

  unsigned char digest[16];
  switch (mode) {
  case ASCII_MODE: {
    Md5 ctx;
    md5_start(&ctx);
    md5_feed_narrowed(&ctx, data);
    md5_finish(&ctx, digest);
    break;
  }
  case BINARY_MODE: {
    if (!(mxIsNumeric(data) || mxIsChar(data) || mxIsLogical(data)) || mxIsComplex(data) ||
        mxIsSparse(data))
      mexErrMsgIdAndTxt("Varnok:Digestor:BadDataType",
                        "*** Digestor[mex]: Binary mode requires: non-sparse, real, numeric or "
                        "CHAR data.");
    Md5 ctx;
    md5_start(&ctx);
    if (mxIsChar(data))
      md5_feed_chars16(&ctx, data);
    else
      md5_feed(&ctx, mxGetData(data), mxGetNumberOfElements(data) * mxGetElementSize(data));
    md5_finish(&ctx, digest);
    break;
  }
  case ARRAY_MODE:
    digest_array(data, digest);
    break;
  case FILE_MODE: {
    /* UTF-8, which the file system takes on Linux and macOS in every release; the local code
     * page that mxArrayToString gives in older releases could not name most files beyond ASCII.
     * Windows opens the file by its UTF-16 name. */
    char *name = mxIsChar(data) ? mxArrayToUTF8String(data) : NULL;
    if (name == NULL)
      mexErrMsgIdAndTxt("Varnok:Digestor:StringFail",
                        "*** Digestor[mex]: Cannot get file name as string.");
    md5_file(data, name, digest);
    mxFree(name);
    break;
  }
  }

  if (!md5_known_output(type))
    mexErrMsgIdAndTxt("Varnok:Digestor:BadOutputType", "*** Digestor[mex]: Unknown output type.");
  plhs[0] = md5_encode(digest, type);
}

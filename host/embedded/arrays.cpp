// Host arrays: creation, queries and changes with MATLAB's semantics (column-major, at least two
// dimensions, trailing singleton dimensions dropped, separate real and imaginary data, 16-bit
// characters, null for unset cell elements and struct fields).
#include "internal.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

using namespace vhost::detail;

namespace {

// Cells, structs and objects count as one pointer per element, which is what create and copy need
// for sizing; a class not listed gives 0, and byte counts made from it come to 0.
size_t element_size(mxClassID c) {
  switch (c) {
  case mxLOGICAL_CLASS: case mxINT8_CLASS: case mxUINT8_CLASS: return 1;
  case mxCHAR_CLASS: case mxINT16_CLASS: case mxUINT16_CLASS: return 2;
  case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
  case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
  case mxCELL_CLASS: case mxSTRUCT_CLASS: case mxFUNCTION_CLASS: case mxOPAQUE_CLASS:
  case mxOBJECT_CLASS: return sizeof(mxArray *);
  default: return 0;
  }
}

// The range test relies on mxClassID numbering the numeric classes consecutively from double to
// uint64, the order class_names shows.
bool has_data(mxClassID c) {
  return c == mxLOGICAL_CLASS || c == mxCHAR_CLASS || (c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS);
}

// Brings dimensions to the form the other functions rely on: {3} becomes 3x1, {2,3,1,1} becomes
// 2x3, {4,1,1} becomes 4x1. A singleton before a larger dimension stays, so {5,1,7} is unchanged.
std::vector<mwSize> normalise(mwSize ndim, const mwSize *dims) {
  std::vector<mwSize> d(dims, dims + ndim);
  // Without this, padding with ones would turn an empty list into a 1x1 array instead of an empty
  // one.
  if (ndim == 0) d = {0, 0};
  while (d.size() < 2) d.push_back(1);
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  return d;
}

// A size no machine holds: MATLAB's out-of-memory error in a call, misuse outside one.
[[noreturn]] void too_large() {
  // With no frame there is no running call to end with an error, so the size is reported as misuse
  // of the host.
  if (state().frames.empty()) misuse("array too large");
  mexErrMsgIdAndTxt("MATLAB:nomem", "Out of memory.");
}

// The product is tested by division before each multiplication, so it cannot wrap round to a small
// count. A zero dimension skips the division and makes the result 0.
size_t count(const std::vector<mwSize> &d) {
  size_t n = 1;
  for (mwSize x : d) {
    if (x && n > std::numeric_limits<size_t>::max() / x) too_large();
    n *= x;
  }
  return n;
}

size_t numel(const mxArray *a) { return count(a->dims); }

const mxArray *checked(const mxArray *a, const char *op) {
  if (!a) misuse("%s of a null array", op);
  return a;
}

// Declared ahead because with_data names the class in its message.
const char *class_name_of(const mxArray *a);

// Function handles, objects, cells and structs have no data of their own to read: Octave aborts
// on their data pointers, so a deliverable must know the class before it asks.
const mxArray *with_data(const mxArray *a, const char *op) {
  checked(a, op);
  if (!has_data(a->cls)) misuse("%s of a %s array, which has no data", op, class_name_of(a));
  return a;
}

// The bytes of n elements of the given size, at most half of what a size holds, so that the
// real and imaginary parts together fit too.
size_t data_bytes(size_t n, size_t size) {
  // With 64-bit sizes and 8-byte elements the limit is 2^60-1 elements: 2^63-8 bytes, which still
  // fits when doubled. A size of 0 is tested first to avoid dividing by it.
  if (size && n > std::numeric_limits<size_t>::max() / size / 2) too_large();
  return n * size;
}

// Room for n element arrays of a cell or struct.
void make_elements(mxArray *a, size_t n) {
  // Called for its limit check alone; the byte count is not used.
  data_bytes(n, sizeof(mxArray *));
  try {
    a->elements.assign(n, nullptr);
  } catch (const std::bad_alloc &) {
    // A failed allocation ends the same way as a size that cannot be represented, so callers have
    // one kind of failure to expect.
    too_large();
  }
}

// Common path of the full-array creators: check the size, pass creation_point, build the array,
// then hand it over with adopt. A struct leaves here without element slots, because the number of
// fields is not known here; mxCreateStructArray adds them.
mxArray *create(mxClassID cls, const std::vector<mwSize> &dims, mxComplexity c) {
  size_t n = count(dims);
  // The byte count covers both parts: a 2x3 complex double array reports 6 * 8 * 2 = 96. This
  // comes before the array exists, so nothing has to be undone if the creation stops here.
  creation_point(data_bytes(n, element_size(cls)) * (c == mxCOMPLEX ? 2 : 1));
  mxArray *a = new_array(cls, dims);
  if (has_data(cls)) {
    size_t bytes = n * element_size(cls);
    a->complex = c == mxCOMPLEX;
    // An empty array keeps null data pointers, so its readers must go by the element count. The
    // complex flag is set even then, with no imaginary block behind it.
    if (bytes != 0) {
      a->pr = host_block(bytes);
      if (c == mxCOMPLEX) a->pi = host_block(bytes);
    }
  } else if (c == mxCOMPLEX) {
    misuse("a complex array of class %d", int(cls));
  }
  adopt(a);
  return a;
}

// Copies an array without giving it an owner; the caller must adopt it or mark it as contained.
// Sharing applies to the data blocks of this array alone, not to the elements of a cell or struct.
mxArray *copy(const mxArray *a, bool share) {
  mxArray *b = new_array(a->cls, a->dims);
  b->sparse = a->sparse;
  b->complex = a->complex;
  b->nzmax = a->nzmax;
  b->fields = a->fields;
  b->class_name = a->class_name;
  // A null block stays null, which keeps real, empty and full arrays without the parts they lack.
  auto dup = [](const std::shared_ptr<void> &p, size_t bytes) {
    if (!p) return std::shared_ptr<void>();
    std::shared_ptr<void> q = host_block(bytes);
    std::memcpy(q.get(), p.get(), bytes);
    return q;
  };
  // Sparse data is sized by its allocated entries, not by rows times columns.
  size_t n = a->sparse ? a->nzmax : numel(a);
  size_t bytes = data_bytes(n, element_size(a->cls));
  if (share) {
    // The shared pointers keep each block alive until the last array using it goes, and a write
    // through one array shows in the other.
    b->pr = a->pr, b->pi = a->pi, b->ir = a->ir, b->jc = a->jc;
  } else {
    b->pr = dup(a->pr, bytes);
    b->pi = dup(a->pi, bytes);
    b->ir = dup(a->ir, a->nzmax * sizeof(mwIndex));
    // The column index has one entry more than there are columns: 3 columns need 4.
    b->jc = dup(a->jc, (a->sparse ? a->dims[1] + 1 : 0) * sizeof(mwIndex));
  }
  // new_array has already made the slots of a cell but not those of a struct, so this covers both.
  b->elements.resize(a->elements.size(), nullptr);
  for (size_t i = 0; i < a->elements.size(); ++i) {
    if (!a->elements[i]) continue;
    // Elements are copied in full even when the outer data is shared, since an element can belong
    // to one container only. Unset elements stay null.
    b->elements[i] = copy(a->elements[i], false);
    b->elements[i]->owner = Owner::Contained;
  }
  return b;
}

// Moves ownership of value into a slot of container. The checks come before any change, so a
// refused value leaves the slot as it was. Putting an element back into the slot it already
// occupies is refused too, because its owner is Contained. A null value clears the slot.
void place(mxArray *container, mxArray *&slot, mxArray *value) {
  if (value) {
    if (value == container) misuse("an array placed inside itself");
    if (value->owner == Owner::Contained) misuse("an array placed in two containers");
    if (top() && value->owner != Owner::Call) misuse("an array the call does not own placed in a container");
    // The frame must forget the array, or release_frame would destroy it once as a temporary and
    // again through its container.
    if (top()) untrack(value);
    value->owner = Owner::Contained;
  }
  // MATLAB does not free a replaced element: it goes back to the call, which frees it at the end.
  if (slot) {
    // Outside a call no frame can hold the old element, so it is destroyed at once and pointers to
    // it become invalid.
    slot->owner = Owner::Call;
    if (Frame *f = top()) f->temps.insert(slot);
    else destroy(slot);
  }
  slot = value;
}

// Indexed by the value of mxClassID, so the order must match the enumeration.
const char *const class_names[] = {"unknown", "cell",   "struct", "logical", "char",   "void",
                                   "double",  "single", "int8",   "uint8",   "int16",  "uint16",
                                   "int32",   "uint32", "int64",  "uint64",  "function_handle"};

// Classes from mxOPAQUE_CLASS up have no entry in the table and use the name stored in the array;
// that pointer is valid only as long as the array and its name are unchanged.
const char *class_name_of(const mxArray *a) {
  return a->cls >= mxOPAQUE_CLASS ? a->class_name.c_str() : class_names[a->cls];
}

// 64-bit integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
template <class T> double first_as_double(const void *p) { return double(*static_cast<const T *>(p)); }

// An empty array may have a null data pointer; its count of 0 keeps it from being read.
std::string to_utf8(const mxArray *a) {
  return utf8_of(static_cast<const char16_t *>(a->pr.get()), numel(a));
}

// One character (a surrogate pair or a single unit) in the user's default encoding: the ANSI
// code page on Windows, where a character the code page lacks becomes what WideCharToMultiByte
// makes of it (a best fit or '?'), as MATLAB's conversion does there; UTF-8 elsewhere.
std::string default_encoding_of(const char16_t *u, size_t n) {
#if defined(_WIN32)
  char out[16];
  // Passing the length means no terminator is written. A failed conversion returns 0, which gives
  // an empty string.
  int len = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(u), int(n), out, int(sizeof out), nullptr,
                                nullptr);
  return std::string(out, size_t(len > 0 ? len : 0));
#else
  return utf8_of(u, n);
#endif
}

// The char data of a in the user's default encoding, whole characters only, at most limit bytes;
// *complete tells whether every character fitted.
std::string in_default_encoding(const mxArray *a, size_t limit, bool *complete) {
  const char16_t *u = static_cast<const char16_t *>(a->pr.get());
  const size_t n = numel(a);
  std::string out;
  for (size_t i = 0; i < n;) {
    // Only a high unit directly followed by a low one is a pair; a lone surrogate is converted by
    // itself as a single unit.
    const bool pair = u[i] >= 0xD800 && u[i] < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000;
    const size_t units = pair ? 2 : 1;
    const std::string c = default_encoding_of(u + i, units);
    // Stops at the first character that does not fit and does not look for a shorter one later. In
    // UTF-8, the letter a followed by the euro sign needs 1 + 3 bytes: a limit of 4 takes both, a
    // limit of 3 returns just the a.
    if (out.size() + c.size() > limit) {
      *complete = false;
      return out;
    }
    out += c;
    i += units;
  }
  *complete = true;
  return out;
}

// Decodes up to the terminating zero byte, and never fails: a byte that does not start a complete
// sequence is taken as the character with that value.
std::u16string from_utf8(const char *s) {
  std::u16string out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  while (*p) {
    uint32_t c = *p;
    // The lead byte tells how many bytes follow. Bytes 0x80 to 0xBF and those from 0xF8 up cannot
    // lead, which the test on the next line catches.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    bool ok = c < 0x80 || (c >= 0xC0 && c < 0xF8);
    if (extra) {
      // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 following bytes.
      // For E2 82 AC, c goes from 2 to 0x82 to 0x20AC.
      c &= 0x3Fu >> extra;
      for (int k = 1; k <= extra && ok; ++k) {
        // The terminating zero is not a continuation byte, so a sequence cut short by the end of
        // the string stops here before reading past it.
        if ((p[k] & 0xC0) != 0x80) ok = false;
        else c = (c << 6) | (p[k] & 0x3F);
      }
    }
    if (!ok) { // a stray byte stands for itself
      // Reads the byte again because c may already hold partly decoded bits. Only this byte is
      // consumed: E9 41 gives U+00E9, and then 41 is decoded afresh as A.
      out += char16_t(*p++);
      continue;
    }
    p += 1 + extra;
    if (c >= 0x10000) {
      // Code points above 16 bits become a surrogate pair: for U+1F600 the remainder 0xF600 splits
      // into 0x3D and 0x200, giving D83D DE00.
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

} // namespace

namespace vhost::detail {

// Joins surrogate pairs before encoding; a lone surrogate passes through as an ordinary 16-bit
// value and takes three bytes.
std::string utf8_of(const char16_t *u, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      // Reverses the split in from_utf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // low unit is then skipped so that it is not encoded a second time.
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(u[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Makes the bare array with normalised dimensions but no data blocks and no tracking; the caller
// fills it in and then adopts, places or wraps it. Cells get their null slots here, structs do
// not.
mxArray *new_array(mxClassID cls, const std::vector<mwSize> &dims) {
  mxArray *a = new mxArray_tag;
  a->cls = cls;
  a->dims = normalise(dims.size(), dims.data());
  if (cls == mxCELL_CLASS) {
    // Frees the array if make_elements leaves by an exception; release hands it back once the
    // slots exist.
    std::unique_ptr<mxArray> unmade(a);
    make_elements(a, numel(a));
    unmade.release();
  }
  return a;
}

// Inside a call the array joins the top frame's temporaries, which release_frame destroys unless
// it is untracked first. Outside one, whoever asked for it must destroy it.
void adopt(mxArray *a) {
  if (Frame *f = top()) {
    a->owner = Owner::Call;
    f->temps.insert(a);
  } else {
    a->owner = Owner::Outside;
  }
}

// Searches the frames of outer calls as well as the current one. A false result means that no
// frame holds the array, which mxDestroyArray uses to detect one that is no longer live. The owner
// field is left for the caller to update.
bool untrack(mxArray *a) {
  bool found = false;
  for (Frame *f : state().frames)
    if (f->temps.erase(a)) found = true;
  return found;
}

// Destroys contained arrays first, since a container owns its elements. It does not touch any
// frame, so a tracked array must be untracked beforehand or the frame would destroy it again. Data
// shared with another array survives until that one goes too.
void destroy(mxArray *a) {
  for (mxArray *e : a->elements)
    if (e) destroy(e);
  delete a;
}

// Frees what a call still holds. The counts must be taken before the lists are cleared, and either
// pointer may be null. Arrays inside a cell or struct are not in temps, because place untracked
// them, so they go once, with their container.
void release_frame(Frame &f, size_t *leaked_blocks, size_t *leaked_arrays) {
  if (leaked_blocks) *leaked_blocks = f.blocks.size();
  if (leaked_arrays) *leaked_arrays = f.temps.size();
  for (auto &b : f.blocks) std::free(b.first);
  f.blocks.clear();
  for (mxArray *a : f.temps) destroy(a);
  f.temps.clear();
}

} // namespace vhost::detail

// Does not untrack the array, which is why make refuses arrays owned by a call or container.
void vhost::ArrayDeleter::operator()(mxArray *a) const {
  if (a) destroy(a);
}

vhost::Arr vhost::make(mxArray *a) {
  // A null pointer passes and gives an empty Arr.
  if (a && a->owner != Owner::Outside) misuse("vhost::make of an array owned by a call or container");
  return Arr(a);
}

vhost::Arr vhost::make_object(const std::string &class_name, mxClassID cls) {
  if (cls != mxFUNCTION_CLASS && cls != mxOPAQUE_CLASS && cls != mxOBJECT_CLASS)
    misuse("make_object of class %d", int(cls));
  // Built without adopt, so the object does not join a running call's temporaries and the returned
  // Arr is its only owner.
  mxArray *a = new_array(cls, {1, 1});
  a->class_name = cls == mxFUNCTION_CLASS ? "function_handle" : class_name;
  return make(a);
}

namespace {
// Kept in variables so that set_nan_inf can change what mxGetNaN and mxGetInf return. The change
// lasts across calls until restore_nan_inf; mxIsNaN and mxIsInf do not consult them.
double host_nan = std::numeric_limits<double>::quiet_NaN();
double host_inf = std::numeric_limits<double>::infinity();
} // namespace

void vhost::set_nan_inf(double nan, double inf) {
  host_nan = nan;
  host_inf = inf;
}
void vhost::restore_nan_inf() {
  set_nan_inf(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
}

extern "C" {

// ---- queries -------------------------------------------------------------------------------

mxClassID mxGetClassID(const mxArray *a) { return checked(a, "mxGetClassID")->cls; }

const char *mxGetClassName(const mxArray *a) {
  return class_name_of(checked(a, "mxGetClassName"));
}

bool mxIsDouble(const mxArray *a) { return mxGetClassID(a) == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray *a) { return mxGetClassID(a) == mxSINGLE_CLASS; }
bool mxIsChar(const mxArray *a) { return mxGetClassID(a) == mxCHAR_CLASS; }
bool mxIsLogical(const mxArray *a) { return mxGetClassID(a) == mxLOGICAL_CLASS; }
bool mxIsCell(const mxArray *a) { return mxGetClassID(a) == mxCELL_CLASS; }
bool mxIsStruct(const mxArray *a) { return mxGetClassID(a) == mxSTRUCT_CLASS; }
bool mxIsInt8(const mxArray *a) { return mxGetClassID(a) == mxINT8_CLASS; }
bool mxIsUint8(const mxArray *a) { return mxGetClassID(a) == mxUINT8_CLASS; }
bool mxIsInt16(const mxArray *a) { return mxGetClassID(a) == mxINT16_CLASS; }
bool mxIsUint16(const mxArray *a) { return mxGetClassID(a) == mxUINT16_CLASS; }
bool mxIsInt32(const mxArray *a) { return mxGetClassID(a) == mxINT32_CLASS; }
bool mxIsUint32(const mxArray *a) { return mxGetClassID(a) == mxUINT32_CLASS; }
bool mxIsInt64(const mxArray *a) { return mxGetClassID(a) == mxINT64_CLASS; }
bool mxIsUint64(const mxArray *a) { return mxGetClassID(a) == mxUINT64_CLASS; }
bool mxIsFunctionHandle(const mxArray *a) { return mxGetClassID(a) == mxFUNCTION_CLASS; }
bool mxIsOpaque(const mxArray *a) { return mxGetClassID(a) == mxOPAQUE_CLASS; }
// Logical and char arrays have data but are not numeric, so this is narrower than has_data.
bool mxIsNumeric(const mxArray *a) {
  mxClassID c = mxGetClassID(a);
  return c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS;
}
bool mxIsComplex(const mxArray *a) { return checked(a, "mxIsComplex")->complex; }
bool mxIsSparse(const mxArray *a) { return checked(a, "mxIsSparse")->sparse; }
bool mxIsEmpty(const mxArray *a) { return numel(checked(a, "mxIsEmpty")) == 0; }
bool mxIsClass(const mxArray *a, const char *name) { return std::strcmp(mxGetClassName(a), name) == 0; }

size_t mxGetNumberOfElements(const mxArray *a) { return numel(checked(a, "mxGetNumberOfElements")); }
size_t mxGetM(const mxArray *a) { return checked(a, "mxGetM")->dims[0]; }
// The product of the dimensions after the first: a 2x3x4 array has 12 columns.
size_t mxGetN(const mxArray *a) {
  checked(a, "mxGetN");
  return count(std::vector<mwSize>(a->dims.begin() + 1, a->dims.end()));
}
mwSize mxGetNumberOfDimensions(const mxArray *a) { return checked(a, "mxGetNumberOfDimensions")->dims.size(); }
// Points into the array's own dimensions, so it must not be kept across mxSetN, mxSetDimensions or
// the array's destruction.
const mwSize *mxGetDimensions(const mxArray *a) { return checked(a, "mxGetDimensions")->dims.data(); }
size_t mxGetElementSize(const mxArray *a) { return element_size(with_data(a, "mxGetElementSize")->cls); }

// Does not check for double: any class with data gets its pointer cast, so the caller must know
// the class first. Null for an empty full array made by create.
double *mxGetPr(const mxArray *a) { return static_cast<double *>(with_data(a, "mxGetPr")->pr.get()); }
double *mxGetPi(const mxArray *a) { return static_cast<double *>(with_data(a, "mxGetPi")->pi.get()); }
void *mxGetData(const mxArray *a) { return with_data(a, "mxGetData")->pr.get(); }
void *mxGetImagData(const mxArray *a) { return with_data(a, "mxGetImagData")->pi.get(); }
// Another class with data gives null, while a cell, struct or object is misuse in with_data.
mxLogical *mxGetLogicals(const mxArray *a) {
  return mxIsLogical(with_data(a, "mxGetLogicals")) ? static_cast<mxLogical *>(a->pr.get()) : nullptr;
}
mxChar *mxGetChars(const mxArray *a) {
  return mxIsChar(with_data(a, "mxGetChars")) ? static_cast<mxChar *>(a->pr.get()) : nullptr;
}

// The first element; Octave raises an error of its own for an empty full array (MATLAB's value is
// undefined there), so a deliverable must check the count first.
double mxGetScalar(const mxArray *a) {
  with_data(a, "mxGetScalar");
  if (!a->sparse && numel(a) == 0) misuse("mxGetScalar of an empty %s array", class_name_of(a));
  // The last column index is the number of stored entries; 0 means that every element is zero and
  // there is nothing to read. Otherwise the value read below is the first stored entry, wherever
  // it lies in the matrix.
  if (a->sparse && static_cast<const mwIndex *>(a->jc.get())[a->dims[1]] == 0) return 0.0;
  const void *p = a->pr.get();
  switch (a->cls) {
  case mxLOGICAL_CLASS: return *static_cast<const mxLogical *>(p) ? 1.0 : 0.0;
  case mxCHAR_CLASS: return first_as_double<char16_t>(p);
  case mxDOUBLE_CLASS: return first_as_double<double>(p);
  case mxSINGLE_CLASS: return first_as_double<float>(p);
  case mxINT8_CLASS: return first_as_double<int8_t>(p);
  case mxUINT8_CLASS: return first_as_double<uint8_t>(p);
  case mxINT16_CLASS: return first_as_double<int16_t>(p);
  case mxUINT16_CLASS: return first_as_double<uint16_t>(p);
  case mxINT32_CLASS: return first_as_double<int32_t>(p);
  case mxUINT32_CLASS: return first_as_double<uint32_t>(p);
  case mxINT64_CLASS: return first_as_double<int64_t>(p);
  case mxUINT64_CLASS: return first_as_double<uint64_t>(p);
  default: return 0.0;
  }
}

int mxGetString(const mxArray *a, char *buf, mwSize n) {
  checked(a, "mxGetString");
  if (!mxIsChar(a)) {
    // The buffer is made an empty string before reporting failure, provided it has room for the
    // terminator.
    if (n) buf[0] = '\0';
    return 1;
  }
  if (n == 0) return 1;
  bool complete;
  // One byte is reserved for the terminator. With n = 4, hello gives hel and a result of 1: a cut
  // string is still terminated, and the return value alone tells that it is incomplete.
  std::string s = in_default_encoding(a, n - 1, &complete);
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = '\0';
  return complete ? 0 : 1;
}

// Copies the full length, so zero characters inside the text are kept even though C string
// functions stop at the first one.
static char *c_string(const std::string &s) {
  char *p = static_cast<char *>(mxMalloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

char *mxArrayToString(const mxArray *a) {
  checked(a, "mxArrayToString");
  if (!mxIsChar(a)) return nullptr;
  bool complete;
  // With the largest possible limit nothing is cut, so complete need not be looked at.
  return c_string(in_default_encoding(a, std::numeric_limits<size_t>::max(), &complete));
}

char *mxArrayToUTF8String(const mxArray *a) {
  checked(a, "mxArrayToUTF8String");
  if (!mxIsChar(a)) return nullptr;
  // UTF-8 on every platform, unlike mxArrayToString, which follows the Windows code page.
  return c_string(to_utf8(a));
}

mxArray *mxGetCell(const mxArray *a, mwIndex i) {
  if (!mxIsCell(a)) misuse("mxGetCell of a %s array", mxGetClassName(a));
  if (i >= a->elements.size()) misuse("mxGetCell index %zu of %zu elements", size_t(i), a->elements.size());
  // Null for an element that was not set. The cell still owns the result, so the caller must not
  // destroy it.
  return a->elements[i];
}

// Octave raises an error for the field count of any other class and aborts on the field names of
// an object, so both are misuse on anything but a struct.
int mxGetNumberOfFields(const mxArray *a) {
  if (!mxIsStruct(a)) misuse("mxGetNumberOfFields of a %s array", mxGetClassName(a));
  return int(a->fields.size());
}

const char *mxGetFieldNameByNumber(const mxArray *a, int k) {
  if (!mxIsStruct(a)) misuse("mxGetFieldNameByNumber of a %s array", mxGetClassName(a));
  // A field number out of range is an ordinary null answer, unlike a wrong class.
  if (k < 0 || size_t(k) >= a->fields.size()) return nullptr;
  return a->fields[size_t(k)].c_str();
}

int mxGetFieldNumber(const mxArray *a, const char *name) {
  // Not misuse here, so mxGetField on another class gives null instead of stopping.
  if (!mxIsStruct(a)) return -1;
  for (size_t k = 0; k < a->fields.size(); ++k)
    if (a->fields[k] == name) return int(k);
  return -1;
}

mxArray *mxGetFieldByNumber(const mxArray *a, mwIndex i, int k) {
  if (!mxIsStruct(a)) misuse("mxGetFieldByNumber of a %s array", mxGetClassName(a));
  size_t nf = a->fields.size();
  if (k < 0 || size_t(k) >= nf || i >= numel(a))
    misuse("mxGetFieldByNumber element %zu field %d of %zu by %zu", size_t(i), k, numel(a), nf);
  // Fields of one element lie together: with 3 fields, field 1 of element 2 is at 2 * 3 + 1 = 7.
  // mxSetFieldByNumber uses the same layout.
  return a->elements[i * nf + size_t(k)];
}

// Null can mean an unknown name or a field not yet set; mxGetFieldNumber tells them apart.
mxArray *mxGetField(const mxArray *a, mwIndex i, const char *name) {
  int k = mxGetFieldNumber(a, name);
  return k < 0 ? nullptr : mxGetFieldByNumber(a, i, k);
}

mwIndex *mxGetIr(const mxArray *a) { return static_cast<mwIndex *>(checked(a, "mxGetIr")->ir.get()); }
mwIndex *mxGetJc(const mxArray *a) { return static_cast<mwIndex *>(checked(a, "mxGetJc")->jc.get()); }
mwSize mxGetNzmax(const mxArray *a) { return checked(a, "mxGetNzmax")->nzmax; }

double mxGetNaN(void) { return host_nan; }
double mxGetInf(void) { return host_inf; }
double mxGetEps(void) { return std::numeric_limits<double>::epsilon(); }
bool mxIsNaN(double x) { return std::isnan(x); }
bool mxIsInf(double x) { return std::isinf(x); }
bool mxIsFinite(double x) { return std::isfinite(x); }

// ---- creation ------------------------------------------------------------------------------

mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls, mxComplexity c) {
  if (!has_data(cls)) misuse("mxCreateNumericArray of class %d", int(cls));
  return create(cls, normalise(ndim, dims), c);
}

mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c) {
  mwSize d[2] = {m, n};
  return mxCreateNumericArray(2, d, cls, c);
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c) {
  return mxCreateNumericMatrix(m, n, mxDOUBLE_CLASS, c);
}

mxArray *mxCreateDoubleScalar(double x) {
  mxArray *a = mxCreateDoubleMatrix(1, 1, mxREAL);
  *mxGetPr(a) = x;
  return a;
}

mxArray *mxCreateLogicalArray(mwSize ndim, const mwSize *dims) {
  return create(mxLOGICAL_CLASS, normalise(ndim, dims), mxREAL);
}

mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n) {
  mwSize d[2] = {m, n};
  return mxCreateLogicalArray(2, d);
}

mxArray *mxCreateLogicalScalar(bool x) {
  mxArray *a = mxCreateLogicalMatrix(1, 1);
  *mxGetLogicals(a) = x;
  return a;
}

mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims) {
  return create(mxCHAR_CLASS, normalise(ndim, dims), mxREAL);
}

mxArray *mxCreateString(const char *s) {
  // A null pointer is taken as an empty string, and both give a 1x0 array.
  std::u16string u = from_utf8(s ? s : "");
  mwSize d[2] = {1, u.size()};
  mxArray *a = mxCreateCharArray(2, d);
  // An empty char array has no data block to copy into.
  if (!u.empty()) std::memcpy(a->pr.get(), u.data(), u.size() * sizeof(char16_t));
  return a;
}

mxArray *mxCreateCellArray(mwSize ndim, const mwSize *dims) {
  return create(mxCELL_CLASS, normalise(ndim, dims), mxREAL);
}

mxArray *mxCreateCellMatrix(mwSize m, mwSize n) {
  mwSize d[2] = {m, n};
  return mxCreateCellArray(2, d);
}

mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields, const char **names) {
  if (nfields < 0) misuse("mxCreateStructArray with %d fields", nfields);
  // Each name is compared with those before it, since mxGetFieldNumber finds just the first match
  // and a duplicate could not be reached by name.
  for (int k = 0; k < nfields; ++k)
    for (int j = 0; j < k; ++j)
      if (std::strcmp(names[j], names[k]) == 0) misuse("duplicate struct field name %s", names[k]);
  std::vector<mwSize> d = normalise(ndim, dims);
  size_t n = count(d);
  // Checked before the array is made, because the product below would otherwise wrap and leave too
  // few slots.
  if (nfields && n > std::numeric_limits<size_t>::max() / size_t(nfields)) too_large();
  mxArray *a = create(mxSTRUCT_CLASS, d, mxREAL);
  a->fields.assign(names, names + nfields);
  // One null slot per element and field: 2x2 with 3 fields makes 12.
  make_elements(a, n * size_t(nfields));
  return a;
}

mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names) {
  mwSize d[2] = {m, n};
  return mxCreateStructArray(2, d, nfields, names);
}

static mxArray *create_sparse(mxClassID cls, mwSize m, mwSize n, mwSize nzmax, mxComplexity c) {
  creation_point(data_bytes(nzmax, element_size(cls) + sizeof(mwIndex)) + data_bytes(n, sizeof(mwIndex)));
  // At least one entry is allocated, so even a sparse array created for no entries has data and
  // row index blocks.
  if (nzmax == 0) nzmax = 1;
  mxArray *a = new_array(cls, {m, n});
  a->sparse = true;
  a->complex = c == mxCOMPLEX;
  a->nzmax = nzmax;
  a->pr = host_block(nzmax * element_size(cls));
  if (c == mxCOMPLEX) a->pi = host_block(nzmax * element_size(cls));
  a->ir = host_block(nzmax * sizeof(mwIndex));
  // One index per column plus a final one holding the number of stored entries, which mxGetScalar
  // reads.
  a->jc = host_block((n + 1) * sizeof(mwIndex));
  adopt(a);
  return a;
}

mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c) {
  return create_sparse(mxDOUBLE_CLASS, m, n, nzmax, c);
}

mxArray *mxCreateSparseLogicalMatrix(mwSize m, mwSize n, mwSize nzmax) {
  return create_sparse(mxLOGICAL_CLASS, m, n, nzmax, mxREAL);
}

mxArray *mxDuplicateArray(const mxArray *a) {
  checked(a, "mxDuplicateArray");
  creation_point(a->sparse ? a->nzmax * element_size(a->cls) : numel(a) * element_size(a->cls));
  mxArray *b = copy(a, false);
  adopt(b);
  return b;
}

mxArray *mxCreateSharedDataCopy(const mxArray *a) {
  checked(a, "mxCreateSharedDataCopy");
  creation_point();
  // Only the outer array's data is shared; the elements of a cell or struct are still copied.
  mxArray *b = copy(a, true);
  adopt(b);
  return b;
}

void mxSetCell(mxArray *a, mwIndex i, mxArray *value) {
  if (!mxIsCell(a)) misuse("mxSetCell of a %s array", mxGetClassName(a));
  if (i >= a->elements.size()) misuse("mxSetCell index %zu of %zu elements", size_t(i), a->elements.size());
  place(a, a->elements[i], value);
}

void mxSetFieldByNumber(mxArray *a, mwIndex i, int k, mxArray *value) {
  if (!mxIsStruct(a)) misuse("mxSetFieldByNumber of a %s array", mxGetClassName(a));
  size_t nf = a->fields.size();
  if (k < 0 || size_t(k) >= nf || i >= numel(a))
    misuse("mxSetFieldByNumber element %zu field %d of %zu by %zu", size_t(i), k, numel(a), nf);
  place(a, a->elements[i * nf + size_t(k)], value);
}

// ---- change --------------------------------------------------------------------------------

void mxSetData(mxArray *a, void *data) {
  checked(a, "mxSetData");
  if (!has_data(a->cls)) misuse("mxSetData of a %s array", mxGetClassName(a));
  // The old block is taken out before the new one goes in, then passed to give_back rather than
  // dropped here. The size of data is not checked: it must hold as many elements as the dimensions
  // say, since copy reads that many.
  std::shared_ptr<void> old = std::move(a->pr);
  a->pr = take_block(data);
  give_back(std::move(old));
}

void mxSetImagData(mxArray *a, void *data) {
  checked(a, "mxSetImagData");
  if (!has_data(a->cls)) misuse("mxSetImagData of a %s array", mxGetClassName(a));
  std::shared_ptr<void> old = std::move(a->pi);
  a->pi = take_block(data);
  give_back(std::move(old));
  // Null data makes a non-empty array real. An empty one keeps its flag, because a complex empty
  // array has no imaginary block anyway.
  if (data) a->complex = true;
  else if (numel(a) != 0) a->complex = false;
}

void mxSetPr(mxArray *a, double *data) { mxSetData(a, data); }
void mxSetPi(mxArray *a, double *data) { mxSetImagData(a, data); }

// The other dimensions of an N-d array stay.
void mxSetM(mxArray *a, mwSize m) {
  // Changes the dimension alone; the data block keeps its size, so the caller must supply one that
  // fits the new count.
  checked(a, "mxSetM");
  a->dims[0] = m;
}

void mxSetN(mxArray *a, mwSize n) {
  checked(a, "mxSetN");
  // Everything after the first dimension is replaced: a 2x3x4 array with n = 5 becomes 2x5. The
  // data is not resized.
  a->dims = {a->dims[0], n};
}

int mxSetDimensions(mxArray *a, const mwSize *dims, mwSize ndim) {
  checked(a, "mxSetDimensions");
  // Neither the data nor the element slots follow the new dimensions, so the element count should
  // stay the same unless matching data is set as well.
  a->dims = normalise(ndim, dims);
  return 0;
}

void mxDestroyArray(mxArray *a) {
  if (!a) return;
  if (a->owner == Owner::Contained) misuse("mxDestroyArray of an array inside a cell or struct");
  Frame *f = top();
  if (f && f->inputs.count(a)) misuse("mxDestroyArray of an input");
  // untrack does two jobs here: it detects an array the frames no longer hold, and it removes a
  // live one so that release_frame does not destroy it again.
  if (f && a->owner == Owner::Call && !untrack(a)) misuse("mxDestroyArray of an array that is no longer live");
  if (f && a->owner == Owner::Outside) misuse("mxDestroyArray of an array the call does not own");
  destroy(a);
}

} // extern "C"

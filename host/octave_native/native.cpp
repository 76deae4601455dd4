// The host operations of the deliverables, implemented directly over Octave's values for .oct
// files, with MATLAB's semantics where the deliverables rely on them.
//
// An input is read in place: an mxArray over it points at the caller's octave_value, and its data
// pointer is the one Octave's array holds. An output is made as an Octave array at once (numeric,
// char and logical data are written into the array's own block), and an mxMalloc block handed to
// an array with mxSetData becomes the Octave array's block. The copies left are those MATLAB's
// layout forces: complex data (Octave keeps real and imaginary parts interleaved, the deliverables
// read them apart) and arrays whose shape or data were replaced to a size that does not match.
//
// Every array and block of a call is listed in the call, so that the call's end, normal or by an
// error, frees what was not handed to Octave. Errors and warnings carry the deliverable's own
// identifier and text, without the "Name: " prefix of Octave's MEX layer.
#include <octave/oct.h>
#include <octave/Cell.h>
#include <octave/interpreter.h>
#include <octave/oct-map.h>
#include <octave/parse.h>

#include "varnok_host.h"
#include "varnok_threads.h"
#include "native.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum Kind : unsigned char {
  VALUE,  // reads an Octave value: an input, an element of one, a callee's output, a shared copy
  DATA,   // a numeric, char or logical array made in the call
  CELL,   // a cell array made in the call
  STRUCT  // a struct array made in the call
};

}  // namespace

// One host array. Value arrays find their value at *pv; made arrays build theirs from their parts
// when the call hands them to Octave. What an element of an input cell or struct needs when it is
// only read (class, value, data) is in the array itself, so that a cell of a million elements
// costs a million small records; the rest is in an extension, made when first needed.
struct Extension;

// Dimensions: up to four in the record itself, more in a vector of their own, so that making an
// array of a few dimensions costs no allocation for them.
class Shape {
public:
  mwSize *data() { return n_ <= kInPlace ? in_place_ : more_.data(); }
  const mwSize *data() const { return n_ <= kInPlace ? in_place_ : more_.data(); }
  size_t size() const { return n_; }
  mwSize &operator[](size_t k) { return data()[k]; }
  mwSize operator[](size_t k) const { return data()[k]; }
  // New dimensions are 0.
  void resize(size_t n) {
    if (n > kInPlace) {
      if (n_ <= kInPlace) more_.assign(in_place_, in_place_ + n_);
      more_.resize(n, 0);
    } else {
      if (n_ > kInPlace) std::copy(more_.begin(), more_.begin() + static_cast<std::ptrdiff_t>(n), in_place_);
      for (size_t k = n_; k < n; ++k) in_place_[k] = 0;
      more_.clear();
    }
    n_ = n;
  }

private:
  static const size_t kInPlace = 4;
  mwSize in_place_[kInPlace] = {};
  std::vector<mwSize> more_;
  size_t n_ = 0;
};

class mxArray {
public:
  Kind kind;
  bool complex;
  bool sparse;
  bool reshaped;          // data arrays: dimensions changed or data replaced after creation
  bool element;           // lives in its parent's storage of element arrays, and dies with it
  bool two;               // value arrays: d2 holds the two dimensions
  mxClassID cls;
  const octave_value *pv; // the value (value arrays; data arrays while their value is current)
  void *re;               // real data (value arrays: found on first request)
  Extension *x;
  mwSize d2[2];
};

struct Extension {
  octave_value own;             // the value the array keeps alive itself, if any
  Shape dims;
  bool dims_known = false;
  void *im = nullptr;
  size_t re_bytes = 0, im_bytes = 0;
  bool re_owned = false, im_owned = false; // re / im are blocks the array frees
  mxArray **elems = nullptr;    // made cells and structs: element arrays, field-major per element
  size_t nelems = 0;
  mxArray **children = nullptr; // value cells and structs: blocks of their element arrays, as read
  Cell *cell = nullptr;         // value cells: the Cell their elements are read from
  octave_map *map = nullptr;    // value structs: the map their fields are read from
  std::vector<std::string> *names = nullptr; // structs: field names; others: the class name
  mxArray *prev = nullptr, *next = nullptr;  // the call's list of arrays
  bool listed = false;                        // on that list: not handed to a container
};

namespace {

// A listed array with its extension in the same allocation. Its storage is not an mxMalloc
// block of the deliverable's.
struct Whole {
  mxArray a;
  Extension x;
};

// What one call of the deliverable owns. Calls of the same module may nest through
// mexCallMATLAB; each has its own. No array outlives its call, so the records of the call's
// arrays come from chunks that the call frees at its end; a destroyed array's record is used
// again. A call that makes many small arrays thus costs few allocations beyond Octave's own.
// The first records lie in the call itself, so that a call of a few arrays (its inputs and a
// small result) allocates none: a first chunk from the heap would be large enough to make
// malloc sweep its bins of small freed blocks at every call.
const size_t kFirstRecords = 8;

struct Call {
  Call *outer;
  mxArray *arrays = nullptr;                 // list of arrays made in the call
  std::unordered_map<void *, size_t> blocks; // mxMalloc blocks and their sizes
  alignas(Whole) unsigned char first[kFirstRecords * sizeof(Whole)]; // the first chunk
  std::vector<Whole *> chunks;               // the chunks after the first, from the heap
  Whole *last = reinterpret_cast<Whole *>(first); // the last chunk
  size_t room = kFirstRecords;               // records not yet used in the last chunk
  size_t chunk_size = kFirstRecords;         // records in the last chunk
  Whole *spare = nullptr;                    // records of destroyed arrays, each pointing to
                                             // the next through its first bytes
  bool element_extensions = false;           // an element of a value cell or struct has an
                                             // extension of its own (in this call or one
                                             // nested in it)
  explicit Call(Call *o) : outer(o) {}
};

Call *current = nullptr;
const char *module_name = "";
void (*exit_function)(void) = nullptr;

// Blocks come from the allocator that Octave's arrays use by default, so that an Octave array
// given one of them frees it the way it frees its own blocks, with no help from this file (which
// may have been unloaded by then).
template <class A> struct allocator_of;
template <class T, class A> struct allocator_of<Array<T, A>> {
  using type = typename std::allocator_traits<A>::template rebind_alloc<char>;
};
using ByteAllocator = allocator_of<Array<double>>::type;

[[noreturn]] void out_of_memory() { error_with_id("MATLAB:nomem", "Out of memory."); }

void *raw_block(size_t n) {
  try {
    return ByteAllocator().allocate(n ? n : 1);
  } catch (const std::bad_alloc &) {
    out_of_memory();
  } catch (const std::length_error &) {
    out_of_memory();
  }
}

void raw_free(void *p, size_t n) { ByteAllocator().deallocate(static_cast<char *>(p), n ? n : 1); }

void *call_block(size_t n) {
  void *p = raw_block(n);
  try {
    current->blocks.emplace(p, n);
  } catch (const std::bad_alloc &) {
    raw_free(p, n);
    out_of_memory();
  }
  return p;
}

size_t element_size(mxClassID c) {
  switch (c) {
  case mxLOGICAL_CLASS: case mxCHAR_CLASS: case mxINT8_CLASS: case mxUINT8_CLASS: return 1;
  case mxINT16_CLASS: case mxUINT16_CLASS: return 2;
  case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
  case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
  default: return 0;
  }
}

bool has_data(mxClassID c) { return element_size(c) != 0; }

// The bytes of n elements of the given size; a product no size holds asks for more memory than
// there is (on 32-bit Windows, for one, long before the dimensions overflow).
size_t bytes_of(size_t n, size_t size) {
  if (size && n > std::numeric_limits<size_t>::max() / size) out_of_memory();
  return n * size;
}

// Objects, old-style and classdef, have no built-in type and report mxUNKNOWN_CLASS, as in
// Octave's MEX layer.
mxClassID class_of(const octave_value &v) {
  switch (v.builtin_type()) {
  case btyp_cell: return mxCELL_CLASS;
  case btyp_struct: return mxSTRUCT_CLASS;
  case btyp_func_handle: return mxFUNCTION_CLASS;
  case btyp_double: case btyp_complex: return mxDOUBLE_CLASS;
  case btyp_float: case btyp_float_complex: return mxSINGLE_CLASS;
  case btyp_int8: return mxINT8_CLASS;
  case btyp_int16: return mxINT16_CLASS;
  case btyp_int32: return mxINT32_CLASS;
  case btyp_int64: return mxINT64_CLASS;
  case btyp_uint8: return mxUINT8_CLASS;
  case btyp_uint16: return mxUINT16_CLASS;
  case btyp_uint32: return mxUINT32_CLASS;
  case btyp_uint64: return mxUINT64_CLASS;
  case btyp_bool: return mxLOGICAL_CLASS;
  case btyp_char: return mxCHAR_CLASS;
  default: return mxUNKNOWN_CLASS;
  }
}

// An array's extension, made on first need; a made array has one from the start.
Extension *ext(const mxArray *a) {
  mxArray *m = const_cast<mxArray *>(a);
  if (!m->x) {
    m->x = new (std::nothrow) Extension();
    if (!m->x) out_of_memory();
    if (m->element)
      for (Call *c = current; c; c = c->outer) c->element_extensions = true;
  }
  return m->x;
}

void link(mxArray *a) {
  Extension *x = ext(a);
  x->listed = true;
  x->prev = nullptr;
  x->next = current->arrays;
  if (x->next) ext(x->next)->prev = a;
  current->arrays = a;
}

// An array a container holds is on no list: its container frees it.
void unlink(mxArray *a) {
  Extension *x = ext(a);
  if (!x->listed) return;
  x->listed = false;
  if (x->prev) ext(x->prev)->next = x->next;
  else current->arrays = x->next;
  if (x->next) ext(x->next)->prev = x->prev;
  x->prev = x->next = nullptr;
}

void init(mxArray *a, Kind kind, mxClassID cls) {
  a->kind = kind;
  a->complex = a->sparse = a->reshaped = a->element = a->two = false;
  a->cls = cls;
  a->pv = nullptr;
  a->re = nullptr;
  a->x = nullptr;
}

// Room for one record, from the call's spare records or its chunks; chunks grow from the call's
// own 8 records to 4096, so that a call of few arrays stays small.
void *record_room() {
  Call &c = *current;
  if (c.spare) {
    Whole *w = c.spare;
    c.spare = *reinterpret_cast<Whole **>(w);
    return w;
  }
  if (!c.room) {
    size_t n = std::min<size_t>(c.chunk_size * 2, 4096);
    c.chunks.reserve(c.chunks.size() + 1);
    Whole *chunk = static_cast<Whole *>(std::malloc(n * sizeof(Whole)));
    if (!chunk) out_of_memory();
    c.chunks.push_back(chunk);
    c.last = chunk;
    c.chunk_size = c.room = n;
  }
  return c.last + (c.chunk_size - c.room--);
}

// A new array on the call's list, with its extension in the same record.
mxArray *new_array(Kind kind, mxClassID cls) {
  Whole *w;
  try {
    w = new (record_room()) Whole();
  } catch (const std::bad_alloc &) {
    out_of_memory();
  }
  init(&w->a, kind, cls);
  w->a.x = &w->x;
  link(&w->a);
  return &w->a;
}

// A value array over v, in the element storage of its parent (no list entry of its own). Octave
// holds complex values only as double or single arrays and sparse ones only as double or logical
// arrays; only those classes, and objects, are asked.
void init_value(mxArray *a, const octave_value *v) {
  init(a, VALUE, class_of(*v));
  a->pv = v;
  a->element = true;
  switch (a->cls) {
  case mxDOUBLE_CLASS: case mxSINGLE_CLASS: case mxUNKNOWN_CLASS:
    a->complex = v->iscomplex();
    a->sparse = v->issparse();
    break;
  case mxLOGICAL_CLASS: a->sparse = v->issparse(); break;
  default: break;
  }
}

mxArray *value_array(const octave_value &v) {
  mxArray *a = new_array(VALUE, mxUNKNOWN_CLASS);
  a->x->own = v;
  a->pv = &a->x->own;
  a->cls = class_of(v);
  a->complex = v.iscomplex();
  a->sparse = v.issparse();
  return a;
}

// The element arrays of a value cell or struct live in blocks of kBlock records.
const size_t kBlockShift = 9;
const size_t kBlock = size_t(1) << kBlockShift;

size_t blocks_of(size_t n) { return (n + kBlock - 1) >> kBlockShift; }

// The records in block b of n elements: kBlock, fewer in the last.
size_t block_length(size_t n, size_t b) { return std::min(kBlock, n - (b << kBlockShift)); }

void destroy(mxArray *a);

// Frees what an array holds, not the array itself.
void release(mxArray *a) {
  Extension *x = a->x;
  if (!x) return;
  if (x->re_owned) raw_free(a->re, x->re_bytes);
  if (x->im_owned) raw_free(x->im, x->im_bytes);
  if (a->kind == VALUE) {
    if (x->children) {
      // Elements hold nothing to free unless one of the call's has an extension.
      for (size_t b = 0, nb = blocks_of(x->nelems); b < nb; ++b) {
        mxArray *block = x->children[b];
        if (!block) continue;
        if (current->element_extensions)
          for (size_t i = 0, len = block_length(x->nelems, b); i < len; ++i)
            if (block[i].x) release(&block[i]);
        std::free(block);
      }
      std::free(x->children);
    }
  } else {
    for (size_t i = 0; i < x->nelems; ++i)
      if (x->elems[i]) destroy(x->elems[i]);
  }
  std::free(x->elems);
  delete x->cell;
  delete x->map;
  delete x->names;
  // An element's extension is its own allocation; a listed array's is part of its Whole.
  if (a->element) delete x;
}

void destroy(mxArray *a) {
  if (a->element) return;  // lives and dies with its parent
  unlink(a);
  release(a);
  Whole *w = reinterpret_cast<Whole *>(a);
  w->~Whole();
  *reinterpret_cast<Whole **>(w) = current->spare;
  current->spare = w;
}

// Ends the call's ownership of everything: arrays and blocks alike.
void free_call(Call &c) {
  while (c.arrays) destroy(c.arrays);
  for (auto &b : c.blocks) raw_free(b.first, b.second);
  c.blocks.clear();
  for (Whole *chunk : c.chunks) std::free(chunk);
  c.chunks.clear();
  c.room = 0;
  c.spare = nullptr;
}

// At least two dimensions (none given is 0-by-1, one is a column), trailing ones beyond the
// second dropped.
dim_vector dim_vector_of(mwSize ndim, const mwSize *dims) {
  if (ndim < 2) return dim_vector(ndim < 1 ? 0 : dims[0], 1);
  mwSize n = ndim;
  while (n > 2 && dims[n - 1] == 1) --n;
  if (n == 2) return dim_vector(dims[0], dims[1]);
  dim_vector dv;
  dv.resize(static_cast<int>(n));
  for (mwSize k = 0; k < n; ++k) dv(static_cast<int>(k)) = dims[k];
  return dv;
}

void set_dims(mxArray *a, const dim_vector &dv) {
  ext(a)->dims.resize(static_cast<size_t>(dv.ndims()));
  for (int k = 0; k < dv.ndims(); ++k) ext(a)->dims[static_cast<size_t>(k)] = dv(k);
  ext(a)->dims_known = true;
}

struct Dims {
  const mwSize *p;
  size_t n;
};

// The dimensions; a value array keeps two of them in itself, more in its extension.
Dims dims_of(const mxArray *a) {
  mxArray *m = const_cast<mxArray *>(a);
  if (m->x && m->x->dims_known) return {m->x->dims.data(), m->x->dims.size()};
  if (m->two) return {m->d2, 2};
  dim_vector dv = m->pv->dims();
  if (dv.ndims() == 2) {
    m->d2[0] = dv(0);
    m->d2[1] = dv(1);
    m->two = true;
    return {m->d2, 2};
  }
  set_dims(m, dv);
  return {m->x->dims.data(), m->x->dims.size()};
}

// The number of elements; dimensions whose product no size holds (or a negative one, which
// MATLAB's unsigned sizes would read as huge) ask for more memory than there is.
size_t count(Dims d) {
  size_t n = 1;
  for (size_t k = 0; k < d.n; ++k) {
    if (d.p[k] < 0) out_of_memory();
    size_t x = static_cast<size_t>(d.p[k]);
    if (x && n > std::numeric_limits<size_t>::max() / x) out_of_memory();
    n *= x;
  }
  if (n > static_cast<size_t>(std::numeric_limits<octave_idx_type>::max())) out_of_memory();
  return n;
}

size_t count(const Shape &d) { return count(Dims{d.data(), d.size()}); }

size_t count(const dim_vector &dv) {
  Shape d;
  d.resize(static_cast<size_t>(dv.ndims()));
  for (int k = 0; k < dv.ndims(); ++k) d[static_cast<size_t>(k)] = dv(k);
  return count(d);
}

// The value as a full array of its class: ranges, diagonal and permutation matrices and lazy
// indices have no data block of their own.
octave_value full_array(const octave_value &v) {
  octave_value f = v.full_value();
  if (f.internal_rep()->mex_get_data() || f.isempty()) return f;
  switch (class_of(v)) {
  case mxDOUBLE_CLASS: return v.iscomplex() ? octave_value(v.complex_array_value()) : octave_value(v.array_value());
  case mxSINGLE_CLASS: return v.iscomplex() ? octave_value(v.float_complex_array_value()) : octave_value(v.float_array_value());
  case mxLOGICAL_CLASS: return octave_value(v.bool_array_value());
  case mxCHAR_CLASS: return octave_value(v.char_array_value(), '\'');
  case mxINT8_CLASS: return octave_value(v.int8_array_value());
  case mxINT16_CLASS: return octave_value(v.int16_array_value());
  case mxINT32_CLASS: return octave_value(v.int32_array_value());
  case mxINT64_CLASS: return octave_value(v.int64_array_value());
  case mxUINT8_CLASS: return octave_value(v.uint8_array_value());
  case mxUINT16_CLASS: return octave_value(v.uint16_array_value());
  case mxUINT32_CLASS: return octave_value(v.uint32_array_value());
  case mxUINT64_CLASS: return octave_value(v.uint64_array_value());
  default: return f;
  }
}

// Number of stored values: the nonzeros' room of a sparse array, every element otherwise.
size_t stored(const mxArray *a) {
  return a->sparse ? static_cast<size_t>(a->pv->nzmax()) : count(dims_of(a));
}

// Splits interleaved complex data into separate real and imaginary blocks.
template <class T> void split(mxArray *a, const void *data) {
  size_t n = stored(a);
  const std::complex<T> *z = static_cast<const std::complex<T> *>(data);
  size_t bytes = bytes_of(n, sizeof(T));
  T *re = static_cast<T *>(raw_block(bytes));
  T *im;
  try {
    im = static_cast<T *>(raw_block(bytes));
  } catch (...) {
    raw_free(re, bytes);
    throw;
  }
  for (size_t i = 0; i < n; ++i) {
    re[i] = z[i].real();
    im[i] = z[i].imag();
  }
  a->re = re;
  ext(a)->im = im;
  ext(a)->re_bytes = ext(a)->im_bytes = bytes;
  ext(a)->re_owned = ext(a)->im_owned = true;
}

// Finds the data of a value array: in place, unless it must be made full or split first.
void find_data(mxArray *a) {
  if (a->re || !has_data(a->cls)) return;
  const void *p = a->pv->internal_rep()->mex_get_data();
  if (!p && stored(a) > 0) {
    ext(a)->own = full_array(*a->pv);
    a->pv = &ext(a)->own;
    p = a->pv->internal_rep()->mex_get_data();
  }
  if (!p) return;
  if (a->complex) {
    if (a->cls == mxSINGLE_CLASS) split<float>(a, p);
    else split<double>(a, p);
  } else {
    a->re = const_cast<void *>(p);
  }
}

// An Octave array of class T over the block p of n elements, which it frees when done.
template <class A, class T> octave_value adopt(void *p, const dim_vector &dv) {
  Array<T> arr(static_cast<T *>(p), dv);
  return octave_value(A(arr));
}

template <class A, class T> octave_value copy_into(const void *p, size_t bytes, const dim_vector &dv) {
  A arr(dv, T());
  size_t want = bytes_of(count(dv), sizeof(T));
  if (p) std::memcpy(arr.fortran_vec(), p, bytes < want ? bytes : want);
  return octave_value(arr);
}

template <class A, class T> octave_value real_value(mxArray *a, const dim_vector &dv) {
  size_t want = bytes_of(count(dv), sizeof(T));
  if (ext(a)->re_owned && ext(a)->re_bytes == want && want > 0) {
    ext(a)->re_owned = false;
    return adopt<A, T>(a->re, dv);
  }
  return copy_into<A, T>(a->re, ext(a)->re_bytes, dv);
}

template <class A, class T> octave_value complex_value(const mxArray *a, const dim_vector &dv) {
  size_t n = static_cast<size_t>(dv.numel());
  A arr(dv);
  std::complex<T> *z = arr.fortran_vec();
  const T *re = static_cast<const T *>(a->re), *im = static_cast<const T *>(ext(a)->im);
  size_t nre = re ? ext(a)->re_bytes / sizeof(T) : 0, nim = im ? ext(a)->im_bytes / sizeof(T) : 0;
  for (size_t i = 0; i < n; ++i) z[i] = std::complex<T>(i < nre ? re[i] : T(0), i < nim ? im[i] : T(0));
  return octave_value(arr);
}

octave_value value_of(mxArray *a);

// A new Octave array of a real data array's class from its data and dimensions.
octave_value real_from_parts(mxArray *a, const dim_vector &dv) {
  switch (a->cls) {
  case mxDOUBLE_CLASS: return real_value<NDArray, double>(a, dv);
  case mxSINGLE_CLASS: return real_value<FloatNDArray, float>(a, dv);
  case mxLOGICAL_CLASS: return real_value<boolNDArray, bool>(a, dv);
  case mxCHAR_CLASS: {
    octave_value v = real_value<charNDArray, char>(a, dv);
    return octave_value(v.char_array_value(), '\'');
  }
  case mxINT8_CLASS: return real_value<int8NDArray, octave_int8>(a, dv);
  case mxINT16_CLASS: return real_value<int16NDArray, octave_int16>(a, dv);
  case mxINT32_CLASS: return real_value<int32NDArray, octave_int32>(a, dv);
  case mxINT64_CLASS: return real_value<int64NDArray, octave_int64>(a, dv);
  case mxUINT8_CLASS: return real_value<uint8NDArray, octave_uint8>(a, dv);
  case mxUINT16_CLASS: return real_value<uint16NDArray, octave_uint16>(a, dv);
  case mxUINT32_CLASS: return real_value<uint32NDArray, octave_uint32>(a, dv);
  case mxUINT64_CLASS: return real_value<uint64NDArray, octave_uint64>(a, dv);
  default: return octave_value(Matrix());
  }
}

// The value a data array stands for, from its current data and dimensions. Real data become the
// array's value from then on, its data the value's own, so that the value stays valid when the
// array is used again (a block the value did not take waits for the call's end, should the
// caller still use it); complex parts are interleaved anew each time.
octave_value data_value(mxArray *a) {
  if (!a->reshaped && !a->complex) return *a->pv;
  Extension *x = ext(a);
  dim_vector dv = dim_vector_of(static_cast<mwSize>(x->dims.size()), x->dims.data());
  if (a->complex) {
    if (a->cls == mxSINGLE_CLASS) return complex_value<FloatComplexNDArray, float>(a, dv);
    return complex_value<ComplexNDArray, double>(a, dv);
  }
  octave_value v = real_from_parts(a, dv);
  if (x->re_owned) {
    current->blocks.emplace(a->re, x->re_bytes);
    x->re_owned = false;
  }
  x->own = v;
  a->pv = &x->own;
  a->re = const_cast<void *>(x->own.internal_rep()->mex_get_data());
  x->re_bytes = bytes_of(count(x->dims), element_size(a->cls));
  a->reshaped = false;
  return v;
}

// A complex sparse array whose parts were read apart: its values come from those parts, which
// the caller may have changed (a deep copy's are its own); the structure is the value's.
octave_value sparse_from_parts(const mxArray *a) {
  SparseComplexMatrix m = a->pv->sparse_complex_matrix_value();
  Complex *z = m.data();  // the non-const access unshares
  const double *re = static_cast<const double *>(a->re), *im = static_cast<const double *>(a->x->im);
  for (octave_idx_type i = 0, n = m.nzmax(); i < n; ++i) z[i] = Complex(re[i], im[i]);
  return octave_value(m);
}

octave_value element_value(mxArray *e) { return e ? value_of(e) : octave_value(Matrix()); }

// A made cell's or struct's element at a place of its store. mxSetM, mxSetN and
// mxSetDimensions change the shape and leave the store as it is, as MATLAB leaves the data: a
// place the shape holds beyond the store is unset until an element is set there, and elements
// beyond the shape stay in the store (a shape that grows back shows them) until the array is
// destroyed.
mxArray *stored_element(const mxArray *a, size_t at) { return at < a->x->nelems ? a->x->elems[at] : nullptr; }

// A made 1x1 struct as Octave's scalar struct, the value Octave makes of a 1x1 struct array,
// filled field by field. A name given twice is one field, holding the value set last.
octave_value scalar_struct_value(mxArray *a) {
  const std::vector<std::string> &names = *a->x->names;
  octave_fields fields;
  for (const std::string &name : names) fields.getfield(name);
  octave_scalar_map m(fields);
  const octave_fields &known = fields;
  for (size_t k = 0; k < names.size(); ++k)
    m.contents(known.getfield(names[k])) = element_value(stored_element(a, k));
  return octave_value(m);
}

// The Octave value an array stands for. Never-set elements become [], as Octave fills them.
octave_value value_of(mxArray *a) {
  switch (a->kind) {
  case VALUE: return a->sparse && a->complex && a->x && a->x->im_owned ? sparse_from_parts(a) : *a->pv;
  case DATA: return data_value(a);
  case CELL: {
    dim_vector dv = dim_vector_of(static_cast<mwSize>(ext(a)->dims.size()), ext(a)->dims.data());
    Cell c(dv);
    size_t n = std::min(ext(a)->nelems, count(ext(a)->dims));
    for (size_t i = 0; i < n; ++i) c(static_cast<octave_idx_type>(i)) = element_value(ext(a)->elems[i]);
    return octave_value(c);
  }
  case STRUCT: {
    dim_vector dv = dim_vector_of(static_cast<mwSize>(ext(a)->dims.size()), ext(a)->dims.data());
    if (dv.ndims() == 2 && dv(0) == 1 && dv(1) == 1) return scalar_struct_value(a);
    octave_map m(dv);
    size_t nf = ext(a)->names->size(), n = count(ext(a)->dims);
    for (size_t k = 0; k < nf; ++k) {
      Cell c(dv);
      for (size_t i = 0; i < n; ++i) c(static_cast<octave_idx_type>(i)) = element_value(stored_element(a, i * nf + k));
      m.setfield((*ext(a)->names)[k], c);
    }
    return octave_value(m);
  }
  }
  return octave_value();
}

// A data array of the class and dimensions, zero-filled, as an Octave array from the start.
template <class A> mxArray *made(mxClassID cls, const dim_vector &dv, const A &arr) {
  mxArray *a = new_array(DATA, cls);
  set_dims(a, dv);
  ext(a)->own = octave_value(arr);
  a->pv = &ext(a)->own;
  a->re = const_cast<void *>(ext(a)->own.internal_rep()->mex_get_data());
  ext(a)->re_bytes = bytes_of(count(ext(a)->dims), element_size(cls));
  return a;
}

// A large block is zeroed in slices by several threads, which spreads the cost of faulting in
// its fresh pages over the cores.
const size_t kZeroSlice = size_t(1) << 16;      // bytes zeroed as one unit
const size_t kZeroPerThread = size_t(1) << 21;  // bytes per thread at least

void zero_fill(char *p, size_t bytes) {
  varnok::parallel_for((bytes + kZeroSlice - 1) / kZeroSlice, kZeroPerThread / kZeroSlice,
                       [&](size_t begin, size_t end) {
                         const size_t stop = end * kZeroSlice < bytes ? end * kZeroSlice : bytes;
                         std::memset(p + begin * kZeroSlice, 0, stop - begin * kZeroSlice);
                       });
}

// A zero-filled Octave array of element type T, made from raw memory zeroed in one pass (Octave's
// constructors with a fill value write every element twice). All-zero bytes are zero in every
// element type.
template <class A, class T> A zeros_of(const dim_vector &dv) {
  // safe_numel fails as Octave's own constructors do when the count overflows.
  const size_t n = static_cast<size_t>(dv.safe_numel());
  if (n == 0) return A(dv, T());
  const size_t bytes = bytes_of(n, sizeof(T));
  char *p = static_cast<char *>(raw_block(bytes));
  zero_fill(p, bytes);
  try {
    return A(Array<T>(reinterpret_cast<T *>(p), dv));
  } catch (...) {
    raw_free(p, bytes);
    throw;
  }
}

// A real 1x1 array of a numeric or logical class: Octave's scalar value of that class, made at
// once. Octave turns a 1x1 array into that same value anyway, after making the array and its
// block first; a char array stays an array in Octave, and gets null here.
mxArray *made_scalar(mxClassID cls, const dim_vector &dv) {
  switch (cls) {
  case mxDOUBLE_CLASS: return made(cls, dv, octave_value(0.0));
  case mxSINGLE_CLASS: return made(cls, dv, octave_value(0.0f));
  case mxLOGICAL_CLASS: return made(cls, dv, octave_value(false));
  case mxINT8_CLASS: return made(cls, dv, octave_value(octave_int8(0)));
  case mxINT16_CLASS: return made(cls, dv, octave_value(octave_int16(0)));
  case mxINT32_CLASS: return made(cls, dv, octave_value(octave_int32(0)));
  case mxINT64_CLASS: return made(cls, dv, octave_value(octave_int64(0)));
  case mxUINT8_CLASS: return made(cls, dv, octave_value(octave_uint8(0)));
  case mxUINT16_CLASS: return made(cls, dv, octave_value(octave_uint16(0)));
  case mxUINT32_CLASS: return made(cls, dv, octave_value(octave_uint32(0)));
  case mxUINT64_CLASS: return made(cls, dv, octave_value(octave_uint64(0)));
  default: return nullptr;
  }
}

mxArray *make_data(mxClassID cls, const dim_vector &dv, mxComplexity c) {
  if (!has_data(cls)) return nullptr;
  bytes_of(count(dv), element_size(cls));
  try {
    if (c == mxREAL && dv.ndims() == 2 && dv(0) == 1 && dv(1) == 1)
      if (mxArray *a = made_scalar(cls, dv)) return a;
    if (c == mxCOMPLEX) {
      mxArray *a = new_array(DATA, cls);
      set_dims(a, dv);
      a->complex = true;
      size_t bytes = bytes_of(count(ext(a)->dims), element_size(cls));
      a->re = raw_block(bytes);
      ext(a)->re_bytes = bytes;
      ext(a)->re_owned = true;
      ext(a)->im = raw_block(bytes);
      ext(a)->im_bytes = bytes;
      ext(a)->im_owned = true;
      zero_fill(static_cast<char *>(a->re), bytes);
      zero_fill(static_cast<char *>(ext(a)->im), bytes);
      return a;
    }
    switch (cls) {
    case mxDOUBLE_CLASS: return made(cls, dv, zeros_of<NDArray, double>(dv));
    case mxSINGLE_CLASS: return made(cls, dv, zeros_of<FloatNDArray, float>(dv));
    case mxLOGICAL_CLASS: return made(cls, dv, zeros_of<boolNDArray, bool>(dv));
    case mxCHAR_CLASS: {
      mxArray *a = made(cls, dv, octave_value(zeros_of<charNDArray, char>(dv), '\''));
      return a;
    }
    case mxINT8_CLASS: return made(cls, dv, zeros_of<int8NDArray, octave_int8>(dv));
    case mxINT16_CLASS: return made(cls, dv, zeros_of<int16NDArray, octave_int16>(dv));
    case mxINT32_CLASS: return made(cls, dv, zeros_of<int32NDArray, octave_int32>(dv));
    case mxINT64_CLASS: return made(cls, dv, zeros_of<int64NDArray, octave_int64>(dv));
    case mxUINT8_CLASS: return made(cls, dv, zeros_of<uint8NDArray, octave_uint8>(dv));
    case mxUINT16_CLASS: return made(cls, dv, zeros_of<uint16NDArray, octave_uint16>(dv));
    case mxUINT32_CLASS: return made(cls, dv, zeros_of<uint32NDArray, octave_uint32>(dv));
    case mxUINT64_CLASS: return made(cls, dv, zeros_of<uint64NDArray, octave_uint64>(dv));
    default: return nullptr;
    }
  } catch (const std::bad_alloc &) {
    out_of_memory();
  }
}

// A data array holding its own copy of the real array arr, made without filling it first.
template <class A> mxArray *copied(mxClassID cls, const dim_vector &dv, A arr) {
  arr.make_unique();
  return made(cls, dv, arr);
}

mxArray *copy_real(mxClassID cls, const dim_vector &dv, const octave_value &v) {
  try {
    switch (cls) {
    case mxDOUBLE_CLASS: return copied(cls, dv, v.array_value());
    case mxSINGLE_CLASS: return copied(cls, dv, v.float_array_value());
    case mxLOGICAL_CLASS: return copied(cls, dv, v.bool_array_value());
    case mxCHAR_CLASS: {
      charNDArray c = v.char_array_value();
      c.make_unique();
      return made(cls, dv, octave_value(c, '\''));
    }
    case mxINT8_CLASS: return copied(cls, dv, v.int8_array_value());
    case mxINT16_CLASS: return copied(cls, dv, v.int16_array_value());
    case mxINT32_CLASS: return copied(cls, dv, v.int32_array_value());
    case mxINT64_CLASS: return copied(cls, dv, v.int64_array_value());
    case mxUINT8_CLASS: return copied(cls, dv, v.uint8_array_value());
    case mxUINT16_CLASS: return copied(cls, dv, v.uint16_array_value());
    case mxUINT32_CLASS: return copied(cls, dv, v.uint32_array_value());
    case mxUINT64_CLASS: return copied(cls, dv, v.uint64_array_value());
    default: return nullptr;
    }
  } catch (const std::bad_alloc &) {
    out_of_memory();
  }
}

mxArray *make_container(Kind kind, const dim_vector &dv, size_t per_element) {
  mxArray *a = new_array(kind, kind == CELL ? mxCELL_CLASS : mxSTRUCT_CLASS);
  set_dims(a, dv);
  size_t n = count(ext(a)->dims);
  if (per_element && n > std::numeric_limits<size_t>::max() / sizeof(mxArray *) / per_element) out_of_memory();
  ext(a)->nelems = n * per_element;
  if (ext(a)->nelems) {
    ext(a)->elems = static_cast<mxArray **>(std::calloc(ext(a)->nelems, sizeof(mxArray *)));
    if (!ext(a)->elems) out_of_memory();
  }
  return a;
}

// Value cells and structs: room for the element arrays in blocks, each block's elements made
// when one of them is first asked for, so that reading a few elements of a large cell costs
// little and reading them all makes each block in one pass while it is in the cache.
void prepare_children(mxArray *a, size_t n) {
  Extension *x = ext(a);
  if (x->children || n == 0) return;
  x->children = static_cast<mxArray **>(std::calloc(blocks_of(n), sizeof(mxArray *)));
  if (!x->children) out_of_memory();
  x->nelems = n;
}

// The value at a place of a value cell's or struct's store (a struct's: field-major per element).
const octave_value *value_at(const Extension *x, size_t at) {
  if (x->cell) return &x->cell->xelem(static_cast<octave_idx_type>(at));
  size_t nf = x->names->size();
  return &x->map->contents(static_cast<octave_idx_type>(at % nf)).xelem(static_cast<octave_idx_type>(at / nf));
}

// Makes the element arrays of block b. Each element's value is first read here, and the values
// of a block lie apart in memory, so the value some places ahead is fetched meanwhile (both
// cache lines its first 64 bytes may span). The data of real arrays are found at once, as
// find_data would find them.
mxArray *make_block(Extension *x, size_t b) {
  const size_t distance = 16;
  size_t base = b << kBlockShift, len = block_length(x->nelems, b);
  mxArray *block = static_cast<mxArray *>(std::malloc(len * sizeof(mxArray)));
  if (!block) out_of_memory();
  for (size_t j = 0; j < len; ++j) {
    if (j + distance < len) {
      uintptr_t rep = reinterpret_cast<uintptr_t>(value_at(x, base + j + distance)->internal_rep());
      __builtin_prefetch(reinterpret_cast<const void *>(rep));
      __builtin_prefetch(reinterpret_cast<const void *>(rep + 63));
    }
    mxArray *e = &block[j];
    const octave_value *v = value_at(x, base + j);
    init_value(e, v);
    if (has_data(e->cls) && !e->complex) e->re = const_cast<void *>(v->internal_rep()->mex_get_data());
  }
  x->children[b] = block;
  return block;
}

inline mxArray *child(mxArray *a, size_t at) {
  mxArray *block = a->x->children[at >> kBlockShift];
  if (!block) block = make_block(a->x, at >> kBlockShift);
  return &block[at & (kBlock - 1)];
}

// A value cell's elements are read in place from a Cell that the array keeps alive.
void prepare_cell(mxArray *a) {
  Extension *x = ext(a);
  if (!x->cell) x->cell = new (std::nothrow) Cell(a->pv->cell_value());
  if (!x->cell) out_of_memory();
  prepare_children(a, mxGetNumberOfElements(a));
}

const octave_map &map_of(mxArray *a) {
  if (!ext(a)->map) {
    ext(a)->map = new (std::nothrow) octave_map(a->pv->map_value());
    if (!ext(a)->map) out_of_memory();
  }
  return *ext(a)->map;
}

const std::vector<std::string> &names_of(const mxArray *a) {
  mxArray *m = const_cast<mxArray *>(a);
  if (!ext(m)->names) {
    ext(m)->names = new (std::nothrow) std::vector<std::string>();
    if (!ext(m)->names) out_of_memory();
    string_vector keys = map_of(m).fieldnames();
    for (octave_idx_type k = 0; k < keys.numel(); ++k) ext(m)->names->push_back(keys(k));
  }
  return *ext(m)->names;
}

// Octave fills never-assigned cell elements with a 0x0 real double and cannot tell them from an
// assigned []; both are unset (null), as MATLAB reports the never-assigned element.
bool unset_like(const mxArray *e) {
  if (!e || e->cls != mxDOUBLE_CLASS || e->complex || e->sparse) return e == nullptr;
  if (e->kind == VALUE) {
    const octave_value &v = *e->pv;
    return v.numel() == 0 && v.ndims() == 2 && v.rows() == 0 && v.columns() == 0;
  }
  return e->kind == DATA && ext(e)->dims.size() == 2 && ext(e)->dims[0] == 0 && ext(e)->dims[1] == 0;
}

// The container takes the array off the call's list; an element it replaces goes back on the
// list, to be freed with the call, as MATLAB leaves a replaced element to the caller. An array
// that already belongs to a container (an element of an input, or one placed before) is placed
// as a copy, so that no array has two owners.
void place(mxArray *a, size_t at, mxArray *value) {
  Extension *x = ext(a);
  if (at >= x->nelems) {
    // A place of the shape beyond the store: the store grows to the shape, new places unset.
    size_t n = bytes_of(count(x->dims), a->kind == STRUCT ? x->names->size() : 1);
    mxArray **grown = static_cast<mxArray **>(std::realloc(x->elems, bytes_of(n, sizeof(mxArray *))));
    if (!grown) out_of_memory();
    std::fill(grown + x->nelems, grown + n, nullptr);
    x->elems = grown;
    x->nelems = n;
  }
  if (value && (value->element || !ext(value)->listed)) value = mxDuplicateArray(value);
  if (value) unlink(value);
  if (ext(a)->elems[at]) link(ext(a)->elems[at]);
  ext(a)->elems[at] = value;
}

// A sparse array with data of its own, which Octave shares with no other value.
template <class S> octave_value unique_sparse(S m) {
  m.data();  // the non-const access unshares
  return octave_value(m);
}

// A cell or struct whose every element is a deep copy; unset elements stay unset.
mxArray *duplicate_container(mxArray *src) {
  Dims d = dims_of(src);
  dim_vector dv = dim_vector_of(static_cast<mwSize>(d.n), d.p);
  size_t n = count(d);
  if (src->cls == mxCELL_CLASS) {
    mxArray *b = make_container(CELL, dv, 1);
    for (size_t i = 0; i < n; ++i)
      if (mxArray *e = mxGetCell(src, static_cast<mwIndex>(i))) place(b, i, mxDuplicateArray(e));
    return b;
  }
  const std::vector<std::string> &names = names_of(src);
  size_t nf = names.size();
  mxArray *b = make_container(STRUCT, dv, nf);
  ext(b)->names = new (std::nothrow) std::vector<std::string>(names);
  if (!ext(b)->names) out_of_memory();
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < nf; ++k)
      if (mxArray *e = mxGetFieldByNumber(src, static_cast<mwIndex>(i), static_cast<int>(k)))
        place(b, i * nf + k, mxDuplicateArray(e));
  return b;
}

std::string format(const char *fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  std::string s;
  if (n < 0) {
    s = fmt;
  } else if (static_cast<size_t>(n) < sizeof small) {
    s.assign(small, static_cast<size_t>(n));
  } else {
    s.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&s[0], s.size(), fmt, again);
    s.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return s;
}

// Runs the module's exit function when Octave unloads the .oct file (a clear, or Octave's end).
struct ExitHook {
  ~ExitHook() {
    if (exit_function) exit_function();
  }
} exit_hook;

}  // namespace

octave_value_list varnok_native_call(const char *name, void (*gateway)(int, mxArray **, int, const mxArray **),
                                     const octave_value_list &args, int nargout) {
  module_name = name;
  Call call(current);
  current = &call;
  octave_value_list out;
  try {
    // The slots of the inputs and outputs, on the stack for the usual few.
    const size_t kSlots = 8;
    mxArray *in_slots[kSlots], *out_slots[kSlots];
    std::vector<mxArray *> more_in, more_out;
    int nrhs = args.length();
    mxArray **prhs = in_slots;
    if (static_cast<size_t>(nrhs) > kSlots) {
      more_in.resize(static_cast<size_t>(nrhs));
      prhs = more_in.data();
    }
    for (int i = 0; i < nrhs; ++i) {
      mxArray *a = new_array(VALUE, mxUNKNOWN_CLASS);
      a->pv = &args(i);
      a->cls = class_of(*a->pv);
      a->complex = a->pv->iscomplex();
      a->sparse = a->pv->issparse();
      prhs[i] = a;
    }
    int nlhs = nargout < 0 ? 0 : nargout;
    int n = nlhs < 1 ? 1 : nlhs;
    mxArray **plhs = out_slots;
    if (static_cast<size_t>(n) > kSlots) {
      more_out.resize(static_cast<size_t>(n));
      plhs = more_out.data();
    }
    std::fill(plhs, plhs + n, nullptr);
    gateway(nlhs, plhs, nrhs, const_cast<const mxArray **>(prhs));
    for (int i = 0; i < n; ++i) {
      if (plhs[i]) continue;
      if (i < nlhs)
        error_with_id("MATLAB:unassignedOutputs",
                      "One or more output arguments not assigned during call to \"%s\".", name);
      n = i;
    }
    out.resize(n);
    for (int i = 0; i < n; ++i) out(i) = value_of(plhs[i]);
  } catch (...) {
    free_call(call);
    current = call.outer;
    throw;
  }
  free_call(call);
  current = call.outer;
  return out;
}

extern "C" {

// Failure, warnings, printing.

void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  error_with_id(id ? id : "", "%s", text.c_str());
}

void mexErrMsgTxt(const char *msg) { error("%s", msg ? msg : ""); }

void mexWarnMsgIdAndTxt(const char *id, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  warning_with_id(id ? id : "", "%s", text.c_str());
}

void mexWarnMsgTxt(const char *msg) { warning("%s", msg ? msg : ""); }

int mexPrintf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  octave_stdout << text;
  return static_cast<int>(text.size());
}

const char *mexFunctionName(void) { return module_name; }

// Queries.

mxClassID mxGetClassID(const mxArray *a) { return a->cls; }

const char *mxGetClassName(const mxArray *a) {
  switch (a->cls) {
  case mxCELL_CLASS: return "cell";
  case mxSTRUCT_CLASS: return "struct";
  case mxLOGICAL_CLASS: return "logical";
  case mxCHAR_CLASS: return "char";
  case mxDOUBLE_CLASS: return "double";
  case mxSINGLE_CLASS: return "single";
  case mxINT8_CLASS: return "int8";
  case mxUINT8_CLASS: return "uint8";
  case mxINT16_CLASS: return "int16";
  case mxUINT16_CLASS: return "uint16";
  case mxINT32_CLASS: return "int32";
  case mxUINT32_CLASS: return "uint32";
  case mxINT64_CLASS: return "int64";
  case mxUINT64_CLASS: return "uint64";
  case mxFUNCTION_CLASS: return "function_handle";
  default: break;
  }
  if (a->kind == VALUE) {
    mxArray *m = const_cast<mxArray *>(a);
    if (!ext(m)->names) {
      ext(m)->names = new (std::nothrow) std::vector<std::string>();
      if (!ext(m)->names) out_of_memory();
      ext(m)->names->push_back(a->pv->class_name());
    }
    return (*ext(m)->names)[0].c_str();
  }
  return "unknown";
}

bool mxIsDouble(const mxArray *a) { return a->cls == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray *a) { return a->cls == mxSINGLE_CLASS; }
bool mxIsChar(const mxArray *a) { return a->cls == mxCHAR_CLASS; }
bool mxIsNumeric(const mxArray *a) { return a->cls >= mxDOUBLE_CLASS && a->cls <= mxUINT64_CLASS; }
bool mxIsLogical(const mxArray *a) { return a->cls == mxLOGICAL_CLASS; }
bool mxIsCell(const mxArray *a) { return a->cls == mxCELL_CLASS; }
bool mxIsStruct(const mxArray *a) { return a->cls == mxSTRUCT_CLASS; }
bool mxIsComplex(const mxArray *a) { return a->complex; }
bool mxIsSparse(const mxArray *a) { return a->sparse; }
bool mxIsEmpty(const mxArray *a) { return mxGetNumberOfElements(a) == 0; }
bool mxIsInt8(const mxArray *a) { return a->cls == mxINT8_CLASS; }
bool mxIsUint8(const mxArray *a) { return a->cls == mxUINT8_CLASS; }
bool mxIsInt16(const mxArray *a) { return a->cls == mxINT16_CLASS; }
bool mxIsUint16(const mxArray *a) { return a->cls == mxUINT16_CLASS; }
bool mxIsInt32(const mxArray *a) { return a->cls == mxINT32_CLASS; }
bool mxIsUint32(const mxArray *a) { return a->cls == mxUINT32_CLASS; }
bool mxIsInt64(const mxArray *a) { return a->cls == mxINT64_CLASS; }
bool mxIsUint64(const mxArray *a) { return a->cls == mxUINT64_CLASS; }
bool mxIsFunctionHandle(const mxArray *a) { return a->cls == mxFUNCTION_CLASS; }
bool mxIsClass(const mxArray *a, const char *name) { return std::strcmp(mxGetClassName(a), name) == 0; }

// Every Octave value is a numeric, char, logical, cell, struct, function handle or object array;
// none is opaque in MATLAB's sense.
bool mxIsOpaque(const mxArray *a) {
  (void)a;
  return false;
}

size_t mxGetNumberOfElements(const mxArray *a) {
  if (a->kind == VALUE) return static_cast<size_t>(a->pv->numel());
  return count(ext(a)->dims);
}

size_t mxGetM(const mxArray *a) { return static_cast<size_t>(dims_of(a).p[0]); }

size_t mxGetN(const mxArray *a) {
  Dims d = dims_of(a);
  return count(Dims{d.p + 1, d.n - 1});
}

mwSize mxGetNumberOfDimensions(const mxArray *a) { return static_cast<mwSize>(dims_of(a).n); }
const mwSize *mxGetDimensions(const mxArray *a) { return dims_of(a).p; }
// Cells and structs hold pointers to their elements, as MATLAB reports.
size_t mxGetElementSize(const mxArray *a) {
  if (a->cls == mxCELL_CLASS || a->cls == mxSTRUCT_CLASS) return sizeof(mxArray *);
  return element_size(a->cls);
}

void *mxGetData(const mxArray *a) {
  mxArray *m = const_cast<mxArray *>(a);
  if (m->kind == VALUE && !m->re) find_data(m);
  return m->re;
}

double *mxGetPr(const mxArray *a) { return static_cast<double *>(mxGetData(a)); }

void *mxGetImagData(const mxArray *a) {
  mxArray *m = const_cast<mxArray *>(a);
  if (m->kind == VALUE) find_data(m);
  return ext(m)->im;
}

double *mxGetPi(const mxArray *a) { return static_cast<double *>(mxGetImagData(a)); }
mxLogical *mxGetLogicals(const mxArray *a) { return a->cls == mxLOGICAL_CLASS ? static_cast<mxLogical *>(mxGetData(a)) : nullptr; }
mxChar *mxGetChars(const mxArray *a) { return a->cls == mxCHAR_CLASS ? static_cast<mxChar *>(mxGetData(a)) : nullptr; }

mwIndex *mxGetIr(const mxArray *a) {
  if (!a->sparse || a->kind != VALUE) return nullptr;
  return const_cast<mwIndex *>(reinterpret_cast<const mwIndex *>(a->pv->mex_get_ir()));
}

mwIndex *mxGetJc(const mxArray *a) {
  if (!a->sparse || a->kind != VALUE) return nullptr;
  return const_cast<mwIndex *>(reinterpret_cast<const mwIndex *>(a->pv->mex_get_jc()));
}

mwSize mxGetNzmax(const mxArray *a) { return a->sparse && a->kind == VALUE ? a->pv->nzmax() : 0; }

// The first stored element as a double; 0 for an array without one.
double mxGetScalar(const mxArray *a) {
  if (!has_data(a->cls)) return 0.0;
  if (a->sparse && mxGetJc(a)[mxGetN(a)] == 0) return 0.0;
  if (mxGetNumberOfElements(a) == 0) return 0.0;
  const void *p = mxGetData(a);
  if (!p) return 0.0;
  switch (a->cls) {
  case mxDOUBLE_CLASS: return *static_cast<const double *>(p);
  case mxSINGLE_CLASS: return *static_cast<const float *>(p);
  case mxLOGICAL_CLASS: return *static_cast<const unsigned char *>(p) ? 1.0 : 0.0;
  case mxCHAR_CLASS: return *static_cast<const unsigned char *>(p);
  case mxINT8_CLASS: return *static_cast<const int8_t *>(p);
  case mxUINT8_CLASS: return *static_cast<const uint8_t *>(p);
  case mxINT16_CLASS: return *static_cast<const int16_t *>(p);
  case mxUINT16_CLASS: return *static_cast<const uint16_t *>(p);
  case mxINT32_CLASS: return *static_cast<const int32_t *>(p);
  case mxUINT32_CLASS: return *static_cast<const uint32_t *>(p);
  case mxINT64_CLASS: return static_cast<double>(*static_cast<const int64_t *>(p));
  case mxUINT64_CLASS: return static_cast<double>(*static_cast<const uint64_t *>(p));
  default: return 0.0;
  }
}

// MATLAB's cut: a text that does not fit is copied up to n - 1 bytes and terminated, and 1 is
// returned. The bytes are UTF-8, so the cut steps back to the start of a character that would be
// split. The char data are read in column-major order, as they are stored.
int mxGetString(const mxArray *a, char *buf, mwSize n) {
  if (n < 1) return 1;
  if (a->cls != mxCHAR_CLASS) {
    buf[0] = '\0';
    return 1;
  }
  size_t len = mxGetNumberOfElements(a);
  const unsigned char *text = static_cast<const unsigned char *>(mxGetData(a));
  size_t k = len;
  if (k > static_cast<size_t>(n) - 1) {
    k = static_cast<size_t>(n) - 1;
    while (k > 0 && (text[k] & 0xC0) == 0x80) k--;
  }
  if (k) std::memcpy(buf, text, k);
  buf[k] = '\0';
  return k == len ? 0 : 1;
}

char *mxArrayToString(const mxArray *a) {
  if (a->cls != mxCHAR_CLASS) return nullptr;
  size_t len = mxGetNumberOfElements(a);
  char *p = static_cast<char *>(mxMalloc(len + 1));
  if (!p) return nullptr;
  if (len) std::memcpy(p, mxGetData(a), len);
  p[len] = '\0';
  return p;
}

// Octave's char data are UTF-8 already.
char *mxArrayToUTF8String(const mxArray *a) { return mxArrayToString(a); }

mxArray *mxGetCell(const mxArray *a, mwIndex i) {
  mxArray *m = const_cast<mxArray *>(a);
  if (m->cls != mxCELL_CLASS || i < 0) return nullptr;
  mxArray *e;
  if (m->kind == CELL) {
    if (static_cast<size_t>(i) >= mxGetNumberOfElements(a)) return nullptr;
    e = stored_element(m, static_cast<size_t>(i));
  } else {
    // The elements are read in place from a Cell that this array keeps alive; once it is there,
    // its number of elements is the array's.
    Extension *x = m->x;
    if (!x || !x->children) {
      if (static_cast<size_t>(i) >= mxGetNumberOfElements(a)) return nullptr;
      prepare_cell(m);
    } else if (static_cast<size_t>(i) >= x->nelems) {
      return nullptr;
    }
    e = child(m, static_cast<size_t>(i));
  }
  return unset_like(e) ? nullptr : e;
}

int mxGetNumberOfFields(const mxArray *a) {
  if (a->cls != mxSTRUCT_CLASS) return 0;
  return static_cast<int>(names_of(a).size());
}

const char *mxGetFieldNameByNumber(const mxArray *a, int k) {
  if (a->cls != mxSTRUCT_CLASS || k < 0 || static_cast<size_t>(k) >= names_of(a).size()) return nullptr;
  return names_of(a)[static_cast<size_t>(k)].c_str();
}

int mxGetFieldNumber(const mxArray *a, const char *name) {
  if (a->cls != mxSTRUCT_CLASS) return -1;
  const std::vector<std::string> &n = names_of(a);
  for (size_t k = 0; k < n.size(); ++k)
    if (n[k] == name) return static_cast<int>(k);
  return -1;
}

mxArray *mxGetFieldByNumber(const mxArray *a, mwIndex i, int k) {
  mxArray *m = const_cast<mxArray *>(a);
  if (m->cls != mxSTRUCT_CLASS || k < 0) return nullptr;
  size_t nf = names_of(a).size(), n = mxGetNumberOfElements(a);
  if (static_cast<size_t>(k) >= nf || i < 0 || static_cast<size_t>(i) >= n) return nullptr;
  size_t at = static_cast<size_t>(i) * nf + static_cast<size_t>(k);
  if (m->kind == STRUCT) return stored_element(m, at);
  map_of(m);  // the fields the elements are read from
  prepare_children(m, n * nf);
  return child(m, at);
}

mxArray *mxGetField(const mxArray *a, mwIndex i, const char *name) {
  int k = mxGetFieldNumber(a, name);
  return k < 0 ? nullptr : mxGetFieldByNumber(a, i, k);
}

double mxGetNaN(void) { return std::numeric_limits<double>::quiet_NaN(); }
double mxGetInf(void) { return std::numeric_limits<double>::infinity(); }
double mxGetEps(void) { return std::numeric_limits<double>::epsilon(); }
bool mxIsNaN(double x) { return std::isnan(x); }
bool mxIsInf(double x) { return std::isinf(x); }
bool mxIsFinite(double x) { return std::isfinite(x); }

// Creation.

mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls, mxComplexity c) {
  if (cls == mxCHAR_CLASS || cls == mxLOGICAL_CLASS) return nullptr;
  return make_data(cls, dim_vector_of(ndim, dims), c);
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
  *static_cast<double *>(a->re) = x;
  return a;
}

mxArray *mxCreateLogicalArray(mwSize ndim, const mwSize *dims) {
  return make_data(mxLOGICAL_CLASS, dim_vector_of(ndim, dims), mxREAL);
}

mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n) {
  mwSize d[2] = {m, n};
  return mxCreateLogicalArray(2, d);
}

mxArray *mxCreateLogicalScalar(bool x) {
  mxArray *a = mxCreateLogicalMatrix(1, 1);
  *static_cast<bool *>(a->re) = x;
  return a;
}

mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims) {
  return make_data(mxCHAR_CLASS, dim_vector_of(ndim, dims), mxREAL);
}

mxArray *mxCreateString(const char *s) {
  // An empty text is 0x0, as MATLAB makes it.
  size_t len = s ? std::strlen(s) : 0;
  mwSize d[2] = {len ? 1 : 0, static_cast<mwSize>(len)};
  mxArray *a = mxCreateCharArray(2, d);
  if (len) std::memcpy(a->re, s, len);
  return a;
}

mxArray *mxCreateCellArray(mwSize ndim, const mwSize *dims) {
  return make_container(CELL, dim_vector_of(ndim, dims), 1);
}

mxArray *mxCreateCellMatrix(mwSize m, mwSize n) {
  mwSize d[2] = {m, n};
  return mxCreateCellArray(2, d);
}

mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields, const char **names) {
  if (nfields < 0) return nullptr;
  mxArray *a = make_container(STRUCT, dim_vector_of(ndim, dims), static_cast<size_t>(nfields));
  ext(a)->names = new (std::nothrow) std::vector<std::string>();
  if (!ext(a)->names) out_of_memory();
  ext(a)->names->reserve(static_cast<size_t>(nfields));
  for (int k = 0; k < nfields; ++k) ext(a)->names->push_back(names[k]);
  return a;
}

mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names) {
  mwSize d[2] = {m, n};
  return mxCreateStructArray(2, d, nfields, names);
}

// A deep copy, which the caller may change without touching the original: numeric, char and
// logical data are copied into a new Octave array, sparse ones into a sparse value of their own,
// and a cell or struct is made anew from copies of its elements.
mxArray *mxDuplicateArray(const mxArray *a) {
  mxArray *src = const_cast<mxArray *>(a);
  if (src->cls == mxCELL_CLASS || src->cls == mxSTRUCT_CLASS) return duplicate_container(src);
  if (src->sparse) {
    octave_value v = src->kind == VALUE ? *src->pv : value_of(src);
    if (v.islogical()) return value_array(unique_sparse(v.sparse_bool_matrix_value()));
    if (v.iscomplex()) return value_array(unique_sparse(v.sparse_complex_matrix_value()));
    return value_array(unique_sparse(v.sparse_matrix_value()));
  }
  if (!has_data(src->cls)) {
    if (src->kind == VALUE) return value_array(*src->pv);
    return value_array(value_of(src));
  }
  Dims d = dims_of(src);
  dim_vector dv = dim_vector_of(static_cast<mwSize>(d.n), d.p);
  if (src->kind == VALUE && !src->complex) return copy_real(src->cls, dv, *src->pv);
  mxArray *b = make_data(src->cls, dv, src->complex ? mxCOMPLEX : mxREAL);
  size_t bytes = bytes_of(count(ext(b)->dims), element_size(b->cls));
  if (bytes) {
    const void *re = mxGetData(src), *im = mxGetImagData(src);
    if (re) std::memcpy(b->re, re, src->kind == VALUE ? bytes : std::min(bytes, ext(src)->re_bytes));
    if (im && ext(b)->im) std::memcpy(ext(b)->im, im, src->kind == VALUE ? bytes : std::min(bytes, ext(src)->im_bytes));
  }
  return b;
}

// The same Octave value, whose data Octave shares until one side changes it.
mxArray *mxCreateSharedDataCopy(const mxArray *a) {
  mxArray *src = const_cast<mxArray *>(a);
  return value_array(src->kind == VALUE ? *src->pv : value_of(src));
}

void mxSetCell(mxArray *a, mwIndex i, mxArray *value) {
  if (a->kind != CELL || i < 0 || static_cast<size_t>(i) >= count(ext(a)->dims)) return;
  place(a, static_cast<size_t>(i), value);
}

void mxSetFieldByNumber(mxArray *a, mwIndex i, int k, mxArray *value) {
  if (a->kind != STRUCT || k < 0) return;
  size_t nf = ext(a)->names->size();
  if (static_cast<size_t>(k) >= nf || i < 0 || static_cast<size_t>(i) >= count(ext(a)->dims)) return;
  place(a, static_cast<size_t>(i) * nf + static_cast<size_t>(k), value);
}

// Change.

// Hands data to a made array. An mxMalloc block leaves the call's ownership for the array's.
static void set_block(mxArray *a, void *data, bool imag) {
  if (a->kind != DATA) return;
  void *&slot = imag ? ext(a)->im : a->re;
  size_t &bytes = imag ? ext(a)->im_bytes : ext(a)->re_bytes;
  bool &owned = imag ? ext(a)->im_owned : ext(a)->re_owned;
  if (owned) raw_free(slot, bytes);
  slot = data;
  owned = false;
  // Data from elsewhere than mxMalloc are taken to hold what the dimensions say; they are copied
  // when the array is handed to Octave and never freed here.
  bytes = std::numeric_limits<size_t>::max();
  auto it = data ? current->blocks.find(data) : current->blocks.end();
  if (it != current->blocks.end()) {
    bytes = it->second;
    owned = true;
    current->blocks.erase(it);
  }
  if (imag) a->complex = true;
  a->reshaped = true;
}

void mxSetData(mxArray *a, void *data) { set_block(a, data, false); }
void mxSetPr(mxArray *a, double *data) { set_block(a, data, false); }
void mxSetImagData(mxArray *a, void *data) { set_block(a, data, true); }
void mxSetPi(mxArray *a, double *data) { set_block(a, data, true); }

void mxSetM(mxArray *a, mwSize m) {
  if (a->kind == VALUE) return;
  ext(a)->dims[0] = m;
  a->reshaped = true;
}

void mxSetN(mxArray *a, mwSize n) {
  if (a->kind == VALUE) return;
  ext(a)->dims.resize(2);
  ext(a)->dims[1] = n;
  a->reshaped = true;
}

int mxSetDimensions(mxArray *a, const mwSize *dims, mwSize ndim) {
  if (a->kind == VALUE) return 1;
  set_dims(a, dim_vector_of(ndim, dims));
  a->reshaped = true;
  return 0;
}

void mxDestroyArray(mxArray *a) {
  if (a) destroy(a);
}

// Memory.

void *mxMalloc(size_t n) { return call_block(n); }

void *mxCalloc(size_t n, size_t size) {
  const size_t bytes = bytes_of(n, size);
  void *p = call_block(bytes);
  std::memset(p, 0, bytes);
  return p;
}

void *mxRealloc(void *p, size_t n) {
  if (!p) return mxMalloc(n);
  auto it = current->blocks.find(p);
  if (it == current->blocks.end()) return nullptr;
  size_t old = it->second;
  void *q = call_block(n);
  std::memcpy(q, p, old < n ? old : n);
  current->blocks.erase(p);
  raw_free(p, old);
  return q;
}

void mxFree(void *p) {
  if (!p) return;
  auto it = current->blocks.find(p);
  if (it == current->blocks.end()) return;
  raw_free(p, it->second);
  current->blocks.erase(it);
}

// Into the host. Untrapped, a failing callee ends the call with its own error, as in MATLAB, so
// the status is 0 whenever mexCallMATLAB returns.
int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name) {
  for (int i = 0; i < nlhs; ++i) plhs[i] = nullptr;
  octave_value_list in(nrhs);
  for (int i = 0; i < nrhs; ++i) in(i) = value_of(prhs[i]);
  octave_value_list out = octave::feval(name, in, nlhs);
  for (int i = 0; i < nlhs; ++i) {
    if (i >= out.length() || out(i).is_undefined())
      error_with_id("MATLAB:unassignedOutputs", "One or more output arguments not assigned during call to \"%s\".",
                    name);
  }
  for (int i = 0; i < nlhs; ++i) plhs[i] = value_array(out(i));
  return 0;
}

// Trapped, a failing callee hands back a record of its error (fields identifier and message, as
// MATLAB's MException has them), owned by the call, and the caller goes on; null on success.
mxArray *mexCallMATLABWithTrap(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name) {
  std::string id, message;
  try {
    mexCallMATLAB(nlhs, plhs, nrhs, prhs, name);
    return nullptr;
  } catch (const octave::execution_exception &e) {
    id = e.identifier();
    message = e.message();
    octave::interpreter::the_interpreter()->recover_from_exception();
  }
  octave_map record;
  record.assign("identifier", octave_value(id));
  record.assign("message", octave_value(message));
  return value_array(octave_value(record));
}

const mxArray *mexGet(double handle, const char *property) {
  octave_value_list in(2);
  in(0) = handle;
  in(1) = std::string(property);
  try {
    octave_value_list out = octave::feval("get", in, 1);
    if (out.length() < 1) return nullptr;
    return value_array(out(0));
  } catch (const octave::execution_exception &) {
    octave::interpreter::the_interpreter()->recover_from_exception();
    return nullptr;
  }
}

int mexSet(double handle, const char *property, mxArray *value) {
  octave_value_list in(3);
  in(0) = handle;
  in(1) = std::string(property);
  in(2) = value_of(value);
  try {
    octave::feval("set", in, 0);
    return 0;
  } catch (const octave::execution_exception &) {
    octave::interpreter::the_interpreter()->recover_from_exception();
    return 1;
  }
}

// Lifetime of the module.

// The lock is the flag of the module's function, which Octave's clear honours.
static octave_function *module_function() {
  octave_value f = octave::interpreter::the_interpreter()->get_symbol_table().find_function(module_name);
  return f.is_defined() ? f.function_value() : nullptr;
}

void mexLock(void) {
  if (octave_function *f = module_function()) f->lock();
}

void mexUnlock(void) {
  if (octave_function *f = module_function()) f->unlock();
}

bool mexIsLocked(void) {
  octave_function *f = module_function();
  return f && f->islocked();
}

int mexAtExit(void (*fn)(void)) {
  exit_function = fn;
  return 0;
}

}  // extern "C"

/*
 * Builds MATLAB arrays from plain C++ values, runs a named function on them through the embedded
 * host and turns the outcome into GoogleTest assertion results. A builder given dimensions and
 * values creates the array first, checks the value count against its element count and then fills
 * it in column-major order; on a mismatch it records a test failure and returns the array
 * unfilled. call copies the inputs before running and compares them afterwards, so a Result also
 * tells whether they were written to. Checks on outputs pass through clean first and then same_at,
 * the recursive bit comparison that call uses too. Thread limits and forced allocation failures
 * are state of the host, not of a Result, so they are undone after use.
 */
#include "varnok_testing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace vt {

namespace {

// Points the embedded host at the deliverables of this build before any test runs.
struct ModuleDir {
  // Runs during static initialization, through the namespace-scope object module_dir, so no test
  // or fixture has to set the directory itself.
  ModuleDir() { vhost::set_module_dir(VARNOK_MEX_DIR); }
} module_dir;

// Plain C++ casts: 2.7 stored as an integer becomes 2, and a value has to fit the target type
// after truncation. The destination needs room for v.size() elements, which the callers check
// beforehand.
template <class T> void store(void *dst, const std::vector<double> &v) {
  T *p = static_cast<T *>(dst);
  for (size_t i = 0; i < v.size(); ++i) p[i] = static_cast<T>(v[i]);
}

// Picks the element type from the class at run time. Every value comes from a double, so 64-bit
// integers are exact only up to 2^53; typed is the way to store larger ones.
void store_as(mxClassID cls, void *dst, const std::vector<double> &v) {
  switch (cls) {
  case mxDOUBLE_CLASS: store<double>(dst, v); break;
  case mxSINGLE_CLASS: store<float>(dst, v); break;
  case mxINT8_CLASS: store<int8_t>(dst, v); break;
  case mxUINT8_CLASS: store<uint8_t>(dst, v); break;
  case mxINT16_CLASS: store<int16_t>(dst, v); break;
  case mxUINT16_CLASS: store<uint16_t>(dst, v); break;
  case mxINT32_CLASS: store<int32_t>(dst, v); break;
  case mxUINT32_CLASS: store<uint32_t>(dst, v); break;
  case mxINT64_CLASS: store<int64_t>(dst, v); break;
  case mxUINT64_CLASS: store<uint64_t>(dst, v); break;
  case mxLOGICAL_CLASS: {
    mxLogical *p = static_cast<mxLogical *>(dst);
    // Any nonzero value counts as true, so 0.5 and NaN both store true.
    for (size_t i = 0; i < v.size(); ++i) p[i] = v[i] != 0;
    break;
  }
  case mxCHAR_CLASS: store<char16_t>(dst, v); break;
  default: ADD_FAILURE() << "vt::num of a class without numeric data";
  }
}

// The reverse of store, with the same limit: an int64 of 9007199254740993 reads back as
// 9007199254740992. Same compares the raw bytes instead and still tells the two apart.
template <class T> std::vector<double> load(const void *src, size_t n) {
  const T *p = static_cast<const T *>(src);
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(p[i]);
  return v;
}

std::vector<double> load_as(const mxArray *a, const void *src) {
  // A sparse array holds data only for its stored entries, and the last column offset is their
  // number: a 3-by-3 array with two entries has jc[3] == 2, so 2 values are read and not 9.
  size_t n = mxIsSparse(a) ? mxGetJc(a)[mxGetN(a)] : mxGetNumberOfElements(a);
  // A real array has no imaginary part to point at, so imag_values gives an empty vector for it.
  if (!src) return {};
  switch (mxGetClassID(a)) {
  case mxDOUBLE_CLASS: return load<double>(src, n);
  case mxSINGLE_CLASS: return load<float>(src, n);
  case mxINT8_CLASS: return load<int8_t>(src, n);
  case mxUINT8_CLASS: return load<uint8_t>(src, n);
  case mxINT16_CLASS: return load<int16_t>(src, n);
  case mxUINT16_CLASS: return load<uint16_t>(src, n);
  case mxINT32_CLASS: return load<int32_t>(src, n);
  case mxUINT32_CLASS: return load<uint32_t>(src, n);
  case mxINT64_CLASS: return load<int64_t>(src, n);
  case mxUINT64_CLASS: return load<uint64_t>(src, n);
  case mxLOGICAL_CLASS: return load<mxLogical>(src, n);
  case mxCHAR_CLASS: return load<char16_t>(src, n);
  default: return {};
  }
}

// Relies on the class numbering: double (6) to uint64 (15) is an unbroken range of numeric
// classes, while logical (3) and char (4) lie outside it, next to cell (1), struct (2) and void
// (5), which hold no plain data.
bool is_data_class(mxClassID c) {
  return c == mxLOGICAL_CLASS || c == mxCHAR_CLASS || (c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS);
}

std::string dims_text(const mxArray *a) {
  std::ostringstream o;
  Dims d = dims(a);
  for (size_t k = 0; k < d.size(); ++k) o << (k ? "x" : "") << d[k];
  return o.str();
}

::testing::AssertionResult same_at(const mxArray *a, const mxArray *e, const std::string &where) {
  // Every mismatch message carries the path to the differing element, such as "output
  // 1{2}(1).name", and a description of both arrays at that level.
  auto fail = [&](const std::string &what) {
    return ::testing::AssertionFailure() << where << ": " << what << " (actual " << describe(a)
                                         << ", expected " << describe(e) << ")";
  };
  // Two nulls match: an unset cell element or field equals another unset one, but not an empty
  // array.
  if (!a || !e) return (a == e) ? ::testing::AssertionSuccess() : fail("null array");
  // Objects can share a class number and differ only in name, so both are compared. Arrays that
  // are neither data, cell nor struct get no check of their contents; for them class, dimensions
  // and flags decide.
  if (mxGetClassID(a) != mxGetClassID(e) || std::string(mxGetClassName(a)) != mxGetClassName(e))
    return fail("class differs");
  // Has to come before any data is read: from here on the element and column counts taken from a
  // also bound the reads from e.
  if (dims(a) != dims(e)) return fail("dimensions differ");
  if (mxIsComplex(a) != mxIsComplex(e)) return fail("complexity differs");
  if (mxIsSparse(a) != mxIsSparse(e)) return fail("sparsity differs");
  size_t n = mxGetNumberOfElements(a);
  mxClassID c = mxGetClassID(a);
  if (mxIsSparse(a)) {
    size_t cols = mxGetN(a);
    // There is one offset more than there are columns. Equal offsets also prove equal entry
    // counts, which makes it valid to read nnz rows and values from e below.
    if (!std::equal(mxGetJc(a), mxGetJc(a) + cols + 1, mxGetJc(e))) return fail("sparse columns differ");
    size_t nnz = mxGetJc(a)[cols];
    if (!std::equal(mxGetIr(a), mxGetIr(a) + nnz, mxGetIr(e))) return fail("sparse rows differ");
    n = nnz;
  }
  if (is_data_class(c)) {
    size_t bytes = n * mxGetElementSize(a);
    // Bytes are compared, not values: a NaN matches a NaN with the same bits, while 0.0 and -0.0
    // differ. Empty arrays skip the call, as their data pointers may be null.
    if (bytes && std::memcmp(mxGetData(a), mxGetData(e), bytes) != 0) return fail("real data differ");
    if (mxIsComplex(a) && bytes && std::memcmp(mxGetImagData(a), mxGetImagData(e), bytes) != 0)
      return fail("imaginary data differ");
  } else if (c == mxCELL_CLASS) {
    for (size_t i = 0; i < n; ++i) {
      // Indices in the path are 1-based, as in MATLAB, while the access functions count from 0.
      auto r = same_at(mxGetCell(a, i), mxGetCell(e, i), where + "{" + std::to_string(i + 1) + "}");
      if (!r) return r;
    }
  } else if (c == mxSTRUCT_CLASS) {
    int nf = mxGetNumberOfFields(a);
    if (nf != mxGetNumberOfFields(e)) return fail("field counts differ");
    // Names are compared position by position, so the same fields in another order count as
    // different. This also lets the loop below pair fields by number.
    for (int k = 0; k < nf; ++k)
      if (std::string(mxGetFieldNameByNumber(a, k)) != mxGetFieldNameByNumber(e, k))
        return fail("field names differ");
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < nf; ++k) {
        auto r = same_at(mxGetFieldByNumber(a, i, k), mxGetFieldByNumber(e, i, k),
                         where + "(" + std::to_string(i + 1) + ")." + mxGetFieldNameByNumber(a, k));
        if (!r) return r;
      }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult clean(const Result &r) {
  // Looked at first because the leak counts below are meant for a normal return only.
  if (!r.ok)
    return ::testing::AssertionFailure() << "call failed with " << r.error_id << ": " << r.error_message;
  if (r.leaked_blocks || r.leaked_arrays)
    return ::testing::AssertionFailure() << "normal return left " << r.leaked_blocks << " mxMalloc blocks and "
                                         << r.leaked_arrays << " arrays unfreed";
  if (r.inputs_modified) return ::testing::AssertionFailure() << "the call wrote into an input";
  return ::testing::AssertionSuccess();
}

// A zero-filled array of a class with data; a test failure when the value counts do not fit.
Arr blank(const char *who, mxClassID cls, const Dims &d, size_t real, size_t imag) {
  // Logical and char arrays have their own creation functions and take no complexity. Elsewhere a
  // nonzero imag count is what makes the array complex.
  mxArray *a = cls == mxLOGICAL_CLASS ? mxCreateLogicalArray(d.size(), d.data())
               : cls == mxCHAR_CLASS  ? mxCreateCharArray(d.size(), d.data())
                                      : mxCreateNumericArray(d.size(), d.data(), cls, imag ? mxCOMPLEX : mxREAL);
  size_t n = mxGetNumberOfElements(a);
  // The failure does not stop the test, so the array is still returned and callers repeat the
  // count check before they copy anything into it.
  if (real != n || (imag && imag != n)) ADD_FAILURE() << who << ": " << real << " values for " << n << " elements";
  return vhost::make(a);
}

} // namespace

// An empty list gives 1, the empty product; any zero dimension gives 0.
size_t numel(const Dims &dims) {
  size_t n = 1;
  for (mwSize l : dims) n *= l;
  return n;
}

// Copies the bytes without conversion, so NaN payloads, negative zeros and 64-bit integers beyond
// 2^53 arrive exactly as given, unlike with num.
template <class T> Arr typed(const Dims &d, const std::vector<T> &real, const std::vector<T> &imag) {
  Arr out = blank("vt::typed", class_of<T>(), d, real.size(), imag.size());
  size_t n = mxGetNumberOfElements(out.get());
  if (real.size() != n || (!imag.empty() && imag.size() != n)) return out;
  if (n) std::memcpy(mxGetData(out.get()), real.data(), n * sizeof(T));
  if (n && !imag.empty()) std::memcpy(mxGetImagData(out.get()), imag.data(), n * sizeof(T));
  return out;
}

// std::vector<bool> packs its elements and has no data() to copy from, so the general template
// cannot serve bool; logical copies element by element.
template <> Arr typed<bool>(const Dims &d, const std::vector<bool> &real, const std::vector<bool> &) {
  return logical(d, real);
}

// The header only declares typed, so an element type can be linked from a test only if it is
// instantiated here.
template Arr typed<double>(const Dims &, const std::vector<double> &, const std::vector<double> &);
template Arr typed<float>(const Dims &, const std::vector<float> &, const std::vector<float> &);
template Arr typed<int8_t>(const Dims &, const std::vector<int8_t> &, const std::vector<int8_t> &);
template Arr typed<uint8_t>(const Dims &, const std::vector<uint8_t> &, const std::vector<uint8_t> &);
template Arr typed<int16_t>(const Dims &, const std::vector<int16_t> &, const std::vector<int16_t> &);
template Arr typed<uint16_t>(const Dims &, const std::vector<uint16_t> &, const std::vector<uint16_t> &);
template Arr typed<int32_t>(const Dims &, const std::vector<int32_t> &, const std::vector<int32_t> &);
template Arr typed<uint32_t>(const Dims &, const std::vector<uint32_t> &, const std::vector<uint32_t> &);
template Arr typed<int64_t>(const Dims &, const std::vector<int64_t> &, const std::vector<int64_t> &);
template Arr typed<uint64_t>(const Dims &, const std::vector<uint64_t> &, const std::vector<uint64_t> &);
template Arr typed<char16_t>(const Dims &, const std::vector<char16_t> &, const std::vector<char16_t> &);

Arr num(mxClassID cls, const Dims &d, const std::vector<double> &real, const std::vector<double> &imag) {
  Arr out = blank("vt::num", cls, d, real.size(), imag.size());
  size_t n = mxGetNumberOfElements(out.get());
  if (real.size() != n || (!imag.empty() && imag.size() != n)) return out;
  store_as(cls, mxGetData(out.get()), real);
  if (!imag.empty()) store_as(cls, mxGetImagData(out.get()), imag);
  return out;
}

Arr dbl(double x) { return vhost::make(mxCreateDoubleScalar(x)); }
// An empty vector gives 1-by-0 here and 0-by-1 in col, not 0-by-0.
Arr row(const std::vector<double> &v) { return num(mxDOUBLE_CLASS, {1, v.size()}, v); }
Arr col(const std::vector<double> &v) { return num(mxDOUBLE_CLASS, {v.size(), 1}, v); }
Arr mat(const Dims &d, const std::vector<double> &v) { return num(mxDOUBLE_CLASS, d, v); }
Arr cplx(const Dims &d, const std::vector<double> &re, const std::vector<double> &im) {
  return num(mxDOUBLE_CLASS, d, re, im);
}

Arr cplx_zeros(const Dims &d) {
  return vhost::make(mxCreateNumericArray(d.size(), d.data(), mxDOUBLE_CLASS, mxCOMPLEX));
}

Arr empty(mxClassID cls, const Dims &d) {
  switch (cls) {
  case mxCELL_CLASS: return vhost::make(mxCreateCellArray(d.size(), d.data()));
  // The struct has no fields at all; use strct with a zero dimension for an empty struct that has
  // some.
  case mxSTRUCT_CLASS: return vhost::make(mxCreateStructArray(d.size(), d.data(), 0, nullptr));
  default: return zeros(cls, d);
  }
}

Arr zeros(mxClassID cls, const Dims &d) {
  if (cls == mxLOGICAL_CLASS) return vhost::make(mxCreateLogicalArray(d.size(), d.data()));
  if (cls == mxCHAR_CLASS) return vhost::make(mxCreateCharArray(d.size(), d.data()));
  return vhost::make(mxCreateNumericArray(d.size(), d.data(), cls, mxREAL));
}

Arr logical(const Dims &d, const std::vector<bool> &v) {
  Arr a = vhost::make(mxCreateLogicalArray(d.size(), d.data()));
  size_t n = mxGetNumberOfElements(a.get());
  if (v.size() != n) {
    ADD_FAILURE() << "vt::logical: " << v.size() << " values for " << n << " elements";
    return a;
  }
  for (size_t i = 0; i < n; ++i) mxGetLogicals(a.get())[i] = v[i];
  return a;
}

// Takes a C string, so the text ends at the first NUL; str16 and chars go by length and keep NUL
// units.
Arr str(const std::string &utf8) { return vhost::make(mxCreateString(utf8.c_str())); }
Arr str16(const std::u16string &u) { return chars({1, u.size()}, u); }

Arr chars(const Dims &d, const std::u16string &u) {
  Arr a = vhost::make(mxCreateCharArray(d.size(), d.data()));
  size_t n = mxGetNumberOfElements(a.get());
  if (u.size() != n) {
    ADD_FAILURE() << "vt::chars: " << u.size() << " units for " << n << " elements";
    return a;
  }
  if (n) std::memcpy(mxGetData(a.get()), u.data(), n * sizeof(char16_t));
  return a;
}

Arr cell(const Dims &d, std::vector<Arr> elements) {
  Arr a = vhost::make(mxCreateCellArray(d.size(), d.data()));
  size_t n = mxGetNumberOfElements(a.get());
  if (elements.size() != n) {
    ADD_FAILURE() << "vt::cell: " << elements.size() << " elements for " << n;
    return a;
  }
  // release passes ownership to the cell, which from then on destroys the element with itself. A
  // null element sets null and so stays unset.
  for (size_t i = 0; i < n; ++i) mxSetCell(a.get(), i, elements[i].release());
  return a;
}

Arr cell_row(std::vector<Arr> elements) {
  // The size is read before the move: arguments of one call have no fixed order of evaluation, and
  // a moved-from vector would give 0.
  size_t n = elements.size();
  return cell({1, n}, std::move(elements));
}

Arr strct(const Dims &d, const std::vector<std::string> &fields, std::vector<Arr> values) {
  // The pointers borrow from the strings in fields, which outlive the creation call.
  std::vector<const char *> names;
  for (auto &f : fields) names.push_back(f.c_str());
  Arr a = vhost::make(mxCreateStructArray(d.size(), d.data(), int(names.size()), names.data()));
  size_t n = mxGetNumberOfElements(a.get()), nf = fields.size();
  if (values.size() != n * nf) {
    ADD_FAILURE() << "vt::strct: " << values.size() << " values for " << n << " elements of " << nf << " fields";
    return a;
  }
  // With two elements and fields a and b, values runs a0, b0, a1, b1, so element 1's b is values[1
  // * 2 + 1], the fourth.
  for (size_t j = 0; j < n; ++j)
    for (size_t f = 0; f < nf; ++f) mxSetFieldByNumber(a.get(), j, int(f), values[j * nf + f].release());
  return a;
}

// Builds compressed columns: rows in ir, grouped by column, and in jc the offset at which each
// column starts. Each row index has to be below m and each column index below n, and imag, when
// given, needs one value per entry. A triplet with value 0 is stored as an entry, not dropped.
Arr sparse(mwSize m, mwSize n, const std::vector<Triplet> &entries, mxClassID cls, const std::vector<double> &imag) {
  std::vector<size_t> order(entries.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorts positions instead of the entries, so that imag, which follows the caller's order, can be
  // read through the same permutation. Rows have to ascend within each column.
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return entries[x].j != entries[y].j ? entries[x].j < entries[y].j : entries[x].i < entries[y].i;
  });
  mxArray *a = cls == mxLOGICAL_CLASS ? mxCreateSparseLogicalMatrix(m, n, entries.size())
                                      : mxCreateSparse(m, n, entries.size(), imag.empty() ? mxREAL : mxCOMPLEX);
  Arr out = vhost::make(a);
  mwIndex *ir = mxGetIr(a), *jc = mxGetJc(a);
  std::vector<double> re, im;
  for (size_t k = 0; k < order.size(); ++k) {
    const Triplet &t = entries[order[k]];
    ir[k] = t.i;
    // Counts the entries of column j one slot further on; this starts from the zeros the new array
    // holds.
    ++jc[t.j + 1];
    re.push_back(t.v);
    if (!imag.empty()) im.push_back(imag[order[k]]);
  }
  // Running sums turn counts into offsets: entries in columns 0, 0 and 2 of three give counts 0 2
  // 0 1 and then offsets 0 2 2 3, where the empty column 1 starts and ends at 2.
  for (mwSize j = 0; j < n; ++j) jc[j + 1] += jc[j];
  store_as(cls, mxGetData(a), re);
  if (!imag.empty()) store_as(cls, mxGetImagData(a), im);
  return out;
}

Arr copy(const mxArray *a) { return vhost::make(mxDuplicateArray(a)); }

// The pointers are borrowed, so the vector of arrays has to outlive their use.
std::vector<const mxArray *> refs(const std::vector<Arr> &arrays) {
  std::vector<const mxArray *> r;
  for (auto &a : arrays) r.push_back(a.get());
  return r;
}

Result call(const std::string &name, int nlhs, const std::vector<const mxArray *> &inputs) {
  std::vector<Arr> before;
  // A null input keeps an empty placeholder, so that before and inputs stay aligned by index.
  for (const mxArray *a : inputs) before.push_back(a ? copy(a) : Arr());
  Result r = vhost::call(name, nlhs, inputs);
  for (size_t k = 0; k < inputs.size(); ++k)
    if (inputs[k] && !Same(inputs[k], before[k].get())) r.inputs_modified = true;
  // The flag is only ever raised here; clean turns it into a failure.
  return r;
}

Result call(const std::string &name, int nlhs, std::initializer_list<const mxArray *> inputs) {
  // The explicit vector selects the other overload; passing the list on as it is would call this
  // function again.
  return call(name, nlhs, std::vector<const mxArray *>(inputs));
}

Dims dims(const mxArray *a) {
  const mwSize *d = mxGetDimensions(a);
  return Dims(d, d + mxGetNumberOfDimensions(a));
}

// For a sparse array these are the stored entries in column order, not the full matrix.
std::vector<double> values(const mxArray *a) { return load_as(a, mxGetData(a)); }
std::vector<double> imag_values(const mxArray *a) { return load_as(a, mxGetImagData(a)); }

// An array that is not char gives an empty string, just as an empty char array does, so check the
// class where that matters.
std::string text(const mxArray *a) {
  char *s = mxArrayToUTF8String(a);
  std::string out = s ? s : "";
  mxFree(s);
  return out;
}

std::u16string text16(const mxArray *a) {
  if (!mxIsChar(a)) return {};
  const char16_t *p = static_cast<const char16_t *>(mxGetData(a));
  return std::u16string(p, p + mxGetNumberOfElements(a));
}

// Cells and structs show only dimensions and class. Numbers print with the stream's default six
// digits, so two arrays that differ in their last bits can look alike in a failure message.
std::string describe(const mxArray *a) {
  if (!a) return "null";
  std::ostringstream o;
  o << dims_text(a) << " " << (mxIsSparse(a) ? "sparse " : "") << (mxIsComplex(a) ? "complex " : "")
    << mxGetClassName(a);
  mxClassID c = mxGetClassID(a);
  if (c == mxCHAR_CLASS) {
    o << " '" << text(a) << "'";
  } else if (is_data_class(c)) {
    std::vector<double> v = values(a);
    o << " [";
    // Shows at most eight values: ten elements print as eight followed by " ...".
    for (size_t i = 0; i < v.size() && i < 8; ++i) o << (i ? " " : "") << v[i];
    if (v.size() > 8) o << " ...";
    o << "]";
  }
  return o.str();
}

uint64_t bits(double x) {
  uint64_t u;
  // Copying the bytes is the defined way to reinterpret them; a pointer cast would break the
  // aliasing rules. 1.0 gives 0x3FF0000000000000.
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double from_bits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

Arr object(const std::string &class_name, mxClassID cls) { return vhost::make_object(class_name, cls); }

::testing::AssertionResult Same(const mxArray *actual, const mxArray *expected) {
  return same_at(actual, expected, "array");
}

::testing::AssertionResult Returns(const Result &r, std::initializer_list<const mxArray *> expected) {
  // A failed or leaking call is reported as such, before its outputs are looked at.
  auto c = clean(r);
  if (!c) return c;
  size_t k = 0;
  for (const mxArray *e : expected) {
    if (k >= r.outputs.size()) return ::testing::AssertionFailure() << "output " << k + 1 << " missing";
    auto s = same_at(r.outputs[k].get(), e, "output " + std::to_string(k + 1));
    if (!s) return s;
    ++k;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Returns(const Result &r, const mxArray *expected) { return Returns(r, {expected}); }

::testing::AssertionResult Succeeds(const Result &r) { return clean(r); }

::testing::AssertionResult Fails(const Result &r, const std::string &id, const std::string &message) {
  if (r.ok) return ::testing::AssertionFailure() << "call returned normally; expected error " << id;
  if (r.error_id != id || r.error_message != message)
    return ::testing::AssertionFailure() << "error differs:\n  actual   " << r.error_id << ": \"" << r.error_message
                                         << "\"\n  expected " << id << ": \"" << message << "\"";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Warns(const Result &r, const std::vector<vhost::Warning> &expected) {
  auto show = [](const std::vector<vhost::Warning> &w) {
    std::ostringstream o;
    for (auto &x : w) o << "\n    " << x.id << ": \"" << x.message << "\"";
    return w.empty() ? std::string(" none") : o.str();
  };
  // The sizes are compared first and the loop stops once same is false, so neither list is indexed
  // past its end.
  bool same = r.warnings.size() == expected.size();
  for (size_t k = 0; same && k < expected.size(); ++k)
    same = r.warnings[k].id == expected[k].id && r.warnings[k].message == expected[k].message;
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "warnings differ:\n  actual" << show(r.warnings) << "\n  expected"
                                       << show(expected);
}

::testing::AssertionResult Prints(const Result &r, const std::string &expected) {
  if (r.printed == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed text differs:\n  actual   \"" << r.printed
                                       << "\"\n  expected \"" << expected << "\"";
}

size_t sweep_allocations(const std::function<Result()> &make_call,
                         const std::function<bool(const std::string &id)> &id_ok) {
  // An undisturbed run counts the allocations. A count of 3 then means six more calls, each of the
  // three points failing once in each of the two ways, so make_call has to repeat the same work
  // every time.
  Result first = make_call();
  size_t points = first.allocations;
  for (bool null : {false, true})
    for (size_t k = 1; k <= points; ++k) {
      const char *how = null ? " failing with null" : " failing";
      if (null) vhost::fail_allocation_null(k);
      else vhost::fail_allocation(k);
      Result r = make_call();
      // Returning normally despite the failed allocation is accepted, for instance after a
      // fallback, but then nothing may be left unfreed and no input changed.
      if (r.ok) {
        EXPECT_TRUE(clean(r)) << "with allocation " << k << " of " << points << how;
      } else {
        EXPECT_TRUE(id_ok(r.error_id)) << "allocation " << k << " of " << points << how << " ended in "
                                       << r.error_id << ": " << r.error_message;
      }
    }
  // Points count from 1, so 0 selects none; this keeps a failure request from outlasting the
  // sweep.
  vhost::fail_allocation(0);
  return points;
}

ThreadLimit::ThreadLimit(unsigned n) {
  // n is captured by value because the callback runs after the constructor has returned. The
  // scalar it creates goes to the caller through plhs.
  vhost::register_function("maxNumCompThreads", [n](int, mxArray *plhs[], int, const mxArray *[]) {
    plhs[0] = mxCreateDoubleScalar(n);
  });
}

ThreadLimit::~ThreadLimit() { vhost::unregister_function("maxNumCompThreads"); }

::testing::AssertionResult SameOnAnyThreads(const std::string &name, int nlhs,
                                            const std::vector<const mxArray *> &inputs) {
  Result one;
  for (unsigned n : {1u, 2u, 3u}) {
    // Destroyed at the end of each pass, also through continue, so one limit is withdrawn before
    // the next is registered.
    ThreadLimit limit(n);
    Result r = call(name, nlhs, inputs);
    auto c = clean(r);
    if (!c) return c << " (" << n << " threads)";
    if (n == 1) {
      // The one-thread result becomes the reference for the later runs. As the comparison is
      // bitwise, a floating-point sum whose rounding depends on how the work was split is reported
      // as a difference.
      one = std::move(r);
      continue;
    }
    for (size_t k = 0; k < one.outputs.size(); ++k) {
      auto s = same_at(r.outputs[k].get(), one.outputs[k].get(),
                       "output " + std::to_string(k + 1) + " on " + std::to_string(n) + " threads");
      if (!s) return s;
    }
  }
  return ::testing::AssertionSuccess();
}

} // namespace vt

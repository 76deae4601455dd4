// The golden table: fixed calls and their exact results, checked by every target (Linux, win32,
// win64 here; Octave by golden_check.m), so that any difference between targets fails a test.
//
// golden.txt holds one call per line, fields separated by tabs:
//   Name nlhs <TAB> input <TAB> ... <TAB> -> <TAB> output <TAB> ...
// Inputs are MATLAB expressions of a small subset (numbers, Inf, NaN, true, false, [..] matrices
// of one class, '..' strings, {..} cells, class casts, reshape, complex, zeros, ones, typecast for
// exact bits such as int64 extremes and NaN payloads, struct with MATLAB's rules for cell values,
// and golden_file('name'), the full name of a fixture file beside this table).
// Outputs are class:dims:hex, the hex being each element's bits, most significant digit first,
// then :hex of the imaginary part; a call that fails gives error:<identifier>.
// VARNOK_GOLDEN_PRINT=1 prints each call's actual results in that form instead of checking.
#include "varnok_testing.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using vt::Arr;

struct Value {
  mxClassID cls = mxDOUBLE_CLASS;
  std::vector<mwSize> dims{1, 1};
  std::vector<double> re, im;
  std::vector<Value> cells;  // cell arrays; struct arrays: element-major field values
  std::vector<std::string> fields;  // struct arrays only
  std::u16string text;       // char arrays only
  std::string raw;           // numeric arrays made by typecast: their exact bytes, in place of re
  bool complex = false;
};

// MATLAB's conversion of a double to an integer class: round half away from zero, saturate,
// NaN to 0.
template <class T> T to_int(double x) {
  if (std::isnan(x)) return 0;
  double r = std::round(x);
  if (r <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(r);
}

template <class T> void store(void *p, const std::vector<double> &v) {
  for (size_t k = 0; k < v.size(); ++k) {
    T x;
    if constexpr (std::is_floating_point_v<T>) x = T(v[k]);
    else x = to_int<T>(v[k]);
    std::memcpy(static_cast<char *>(p) + k * sizeof(T), &x, sizeof(T));
  }
}

void store(mxClassID c, void *p, const std::vector<double> &v) {
  switch (c) {
  case mxDOUBLE_CLASS: store<double>(p, v); break;
  case mxSINGLE_CLASS: store<float>(p, v); break;
  case mxINT8_CLASS: store<int8_t>(p, v); break;
  case mxUINT8_CLASS: store<uint8_t>(p, v); break;
  case mxINT16_CLASS: store<int16_t>(p, v); break;
  case mxUINT16_CLASS: store<uint16_t>(p, v); break;
  case mxINT32_CLASS: store<int32_t>(p, v); break;
  case mxUINT32_CLASS: store<uint32_t>(p, v); break;
  case mxINT64_CLASS: store<int64_t>(p, v); break;
  case mxUINT64_CLASS: store<uint64_t>(p, v); break;
  case mxLOGICAL_CLASS:
    for (size_t k = 0; k < v.size(); ++k) static_cast<mxLogical *>(p)[k] = v[k] != 0;
    break;
  default: break;
  }
}

class Parser {
public:
  explicit Parser(const std::string &s) : s_(s) {}

  Value parse() {
    Value v = expr();
    skip();
    if (i_ != s_.size()) fail("trailing text");
    return v;
  }

private:
  const std::string &s_;
  size_t i_ = 0;

  [[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error(what + " at " + std::to_string(i_) + " in: " + s_);
  }
  void skip() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool eat(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) fail(std::string("expected ") + c);
  }
  std::string word() {
    skip();
    size_t b = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
    return s_.substr(b, i_ - b);
  }

  static Value scalar(double x) {
    Value v;
    v.re = {x};
    return v;
  }

  Value expr() {
    skip();
    if (i_ >= s_.size()) fail("expected a value");
    char c = s_[i_];
    if (c == '[') return matrix();
    if (c == '{') return cell();
    if (c == '\'') return string();
    if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) return number();
    std::string w = word();
    if (w == "Inf") return scalar(INFINITY);
    if (w == "NaN") return scalar(NAN);
    if (w == "true" || w == "false") {
      Value v = scalar(w == "true");
      v.cls = mxLOGICAL_CLASS;
      return v;
    }
    expect('(');
    Value v;
    if (w == "reshape") {
      v = expr();
      std::vector<mwSize> d;
      while (eat(',')) d.push_back(mwSize(number().re[0]));
      if (vt::numel(d) != count(v)) fail("reshape to another element count");
      while (d.size() > 2 && d.back() == 1) d.pop_back();
      v.dims = d;
    } else if (w == "complex") {
      v = expr();
      expect(',');
      Value im = expr();
      if (!v.raw.empty() || !im.raw.empty() || count(v) != count(im))
        fail("complex of unlike parts");
      v.im = im.re;
      v.complex = true;
    } else if (w == "golden_file") {
      v = golden_file();
    } else if (w == "typecast") {
      v = typecast();
    } else if (w == "struct") {
      v = strct();
    } else if (w == "zeros" || w == "ones") {
      std::vector<mwSize> d;
      do d.push_back(mwSize(number().re[0]));
      while (eat(','));
      if (d.size() == 1) d.push_back(d[0]);
      v.dims = d;
      v.re.assign(count(v), w == "ones" ? 1.0 : 0.0);
    } else {
      v = expr();
      cast(v, w);
    }
    expect(')');
    return v;
  }

  static size_t count(const Value &v) { return vt::numel(v.dims); }

  static size_t element_size(mxClassID c) {
    switch (c) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
    default: return 1;
    }
  }

  static mxClassID class_named(const std::string &w) {
    static const std::pair<const char *, mxClassID> classes[] = {
        {"double", mxDOUBLE_CLASS}, {"single", mxSINGLE_CLASS}, {"int8", mxINT8_CLASS},
        {"uint8", mxUINT8_CLASS},   {"int16", mxINT16_CLASS},   {"uint16", mxUINT16_CLASS},
        {"int32", mxINT32_CLASS},   {"uint32", mxUINT32_CLASS}, {"int64", mxINT64_CLASS},
        {"uint64", mxUINT64_CLASS}, {"logical", mxLOGICAL_CLASS}, {"char", mxCHAR_CLASS}};
    for (auto &c : classes)
      if (w == c.first) return c.second;
    return mxUNKNOWN_CLASS;
  }

  // golden_file('name'): the full name of a file beside the table, for Digestor's file mode.
  Value golden_file() {
    Value name = string();
    std::string table = VARNOK_GOLDEN_FILE;
    std::string path = table.substr(0, table.find_last_of('/') + 1);
    for (char16_t c : name.text) path += char(c);
    Value v;
    v.cls = mxCHAR_CLASS;
    for (unsigned char c : path) v.text += char16_t(c);
    v.dims = {1, path.size()};
    return v;
  }

  // typecast(X, 'class'): the bytes of a numeric vector X read as another numeric class; a
  // column stays a column, anything else becomes a row.
  Value typecast() {
    Value v = expr();
    expect(',');
    Value name = string();
    std::string w(name.text.begin(), name.text.end());
    mxClassID to = class_named(w);
    if (v.cls == mxCHAR_CLASS || v.cls == mxLOGICAL_CLASS || v.cls == mxCELL_CLASS ||
        v.cls == mxSTRUCT_CLASS || v.complex || to == mxUNKNOWN_CLASS || to == mxCHAR_CLASS ||
        to == mxLOGICAL_CLASS)
      fail("typecast takes and gives real numeric arrays");
    if (v.dims.size() != 2 || (v.dims[0] != 1 && v.dims[1] != 1)) fail("typecast of a non-vector");
    if (v.raw.empty()) {
      v.raw.resize(count(v) * element_size(v.cls));
      store(v.cls, v.raw.data(), v.re);
    }
    size_t size = element_size(to);
    if (v.raw.size() % size) fail("typecast to a size that does not divide the bytes");
    size_t n = v.raw.size() / size;
    bool column = v.dims[1] == 1 && v.dims[0] != 1;
    v.dims = column ? std::vector<mwSize>{n, 1} : std::vector<mwSize>{1, n};
    v.cls = to;
    v.re.clear();
    return v;
  }

  // struct('f1', v1, 'f2', v2, ...): a cell value gives one field value per element and sets the
  // struct array's size, a 1x1 cell or any other value is the same in every element.
  Value strct() {
    Value v;
    v.cls = mxSTRUCT_CLASS;
    std::vector<Value> values;
    do {
      Value name = string();
      v.fields.emplace_back(name.text.begin(), name.text.end());
      expect(',');
      values.push_back(expr());
    } while (eat(','));
    for (auto &x : values)
      if (x.cls == mxCELL_CLASS && count(x) != 1) {
        if (count(v) != 1 && x.dims != v.dims) fail("struct with cell values of different sizes");
        v.dims = x.dims;
      }
    size_t n = count(v);
    for (size_t j = 0; j < n; ++j)
      for (auto &x : values)
        v.cells.push_back(x.cls != mxCELL_CLASS ? x : x.cells[count(x) == 1 ? 0 : j]);
    return v;
  }

  void cast(Value &v, const std::string &w) {
    mxClassID to = class_named(w);
    if (to == mxUNKNOWN_CLASS) fail("unknown function " + w);
    if (!v.raw.empty() || v.cls == mxCELL_CLASS || v.cls == mxSTRUCT_CLASS)
      fail("cast of " + w + " not supported");
    if (v.cls == mxCHAR_CLASS) {
      v.re.assign(v.text.begin(), v.text.end());
      v.text.clear();
    }
    v.cls = to;
    if (v.cls == mxCHAR_CLASS) {
      for (double x : v.re) v.text += char16_t(x);
      v.re.clear();
    }
  }

  Value number() {
    skip();
    const char *b = s_.c_str() + i_;
    char *e = nullptr;
    double x;
    if (!std::strncmp(b, "-Inf", 4)) x = -INFINITY, e = const_cast<char *>(b) + 4;
    else x = std::strtod(b, &e);
    if (e == b) fail("expected a number");
    i_ += size_t(e - b);
    return scalar(x);
  }

  Value string() {
    expect('\'');
    Value v;
    v.cls = mxCHAR_CLASS;
    std::string bytes;
    for (;;) {
      if (i_ >= s_.size()) fail("unterminated string");
      if (s_[i_] == '\'') {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
          bytes += '\'';
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      bytes += s_[i_++];
    }
    for (unsigned char c : bytes) v.text += char16_t(c);
    v.dims = {bytes.empty() ? 0u : 1u, bytes.size()};
    return v;
  }

  // Rows of scalars (or strings, concatenated as MATLAB does for a row of char).
  Value matrix() {
    expect('[');
    std::vector<std::vector<Value>> rows(1);
    while (!eat(']')) {
      if (eat(';')) {
        rows.emplace_back();
        continue;
      }
      eat(',');
      skip();
      if (s_[i_] == ']' || s_[i_] == ';') continue;
      rows.back().push_back(expr());
    }
    if (rows.back().empty()) rows.pop_back();
    Value v;
    v.re.clear();
    if (rows.empty()) {
      v.dims = {0, 0};
      return v;
    }
    size_t m = rows.size(), n = rows[0].size();
    for (auto &r : rows)
      if (r.size() != n) fail("ragged matrix");
    v.dims = {m, n};
    v.cls = rows[0][0].cls;
    v.re.resize(m * n);
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < n; ++j) {
        if (rows[i][j].re.size() != 1 || !rows[i][j].raw.empty())
          fail("matrix elements must be scalars");
        if (rows[i][j].cls != v.cls) fail("matrix elements of different classes");
        v.re[j * m + i] = rows[i][j].re[0];
      }
    return v;
  }

  Value cell() {
    expect('{');
    Value v;
    v.cls = mxCELL_CLASS;
    while (!eat('}')) {
      eat(',');
      skip();
      if (s_[i_] == '}') continue;
      v.cells.push_back(expr());
    }
    v.dims = {v.cells.empty() ? 0u : 1u, v.cells.size()};
    return v;
  }
};

Arr build(const Value &v) {
  if (v.cls == mxCELL_CLASS) {
    std::vector<Arr> e;
    for (auto &c : v.cells) e.push_back(build(c));
    return vt::cell(v.dims, std::move(e));
  }
  if (v.cls == mxSTRUCT_CLASS) {
    std::vector<Arr> e;
    for (auto &c : v.cells) e.push_back(build(c));
    return vt::strct(v.dims, v.fields, std::move(e));
  }
  if (v.cls == mxCHAR_CLASS) return vt::chars(v.dims, v.text);
  Arr a = vt::zeros(v.cls, v.dims);
  if (v.complex) a = vhost::make(mxCreateNumericArray(v.dims.size(), v.dims.data(), v.cls, mxCOMPLEX));
  if (!v.raw.empty()) {
    std::memcpy(mxGetData(a.get()), v.raw.data(), v.raw.size());
    return a;
  }
  store(v.cls, mxGetData(a.get()), v.re);
  if (v.complex) store(v.cls, mxGetImagData(a.get()), v.im);
  return a;
}

std::string hex(const void *data, size_t n, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t k = 0; k < n; ++k)
    for (size_t b = size; b-- > 0;) {
      unsigned char c = static_cast<const unsigned char *>(data)[k * size + b];
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  return out;
}

std::string show(const mxArray *a) {
  if (!a) return "null";
  std::ostringstream o;
  o << mxGetClassName(a) << ":";
  vt::Dims d = vt::dims(a);
  for (size_t k = 0; k < d.size(); ++k) o << (k ? "x" : "") << d[k];
  size_t n = mxGetNumberOfElements(a), size = mxGetElementSize(a);
  o << ":" << hex(mxGetData(a), n, size);
  if (mxIsComplex(a)) o << ":" << hex(mxGetImagData(a), n, size);
  return o.str();
}

std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string x;
  while (std::getline(ss, x, '\t')) f.push_back(x);
  return f;
}

TEST(Golden, EveryTargetGivesTheSameBits) {
  std::ifstream in(VARNOK_GOLDEN_FILE);
  ASSERT_TRUE(in) << "cannot read " << VARNOK_GOLDEN_FILE;
  bool print = std::getenv("VARNOK_GOLDEN_PRINT") != nullptr;
  std::string line;
  size_t checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line);
    std::istringstream head(f[0]);
    std::string name;
    int nlhs = 0;
    head >> name >> nlhs;
    size_t arrow = 1;
    while (arrow < f.size() && f[arrow] != "->") ++arrow;
    std::vector<Arr> inputs;
    try {
      for (size_t k = 1; k < arrow; ++k) inputs.push_back(build(Parser(f[k]).parse()));
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    vt::Result r = vt::call(name, nlhs, vt::refs(inputs));
    // A failed call gives its identifier alone, a call that returns its requested outputs.
    std::vector<std::string> actual;
    if (!r.ok) actual.push_back("error:" + r.error_id);
    else
      for (size_t k = 0; k < r.outputs.size() && k < size_t(nlhs); ++k)
        actual.push_back(show(r.outputs[k].get()));
    if (print) {
      std::string out = f[0];
      for (size_t k = 1; k < arrow; ++k) out += "\t" + f[k];
      out += "\t->";
      for (auto &a : actual) out += "\t" + a;
      std::printf("%s\n", out.c_str());
      continue;
    }
    std::vector<std::string> expected(f.begin() + long(std::min(arrow + 1, f.size())), f.end());
    EXPECT_EQ(actual, expected) << line;
    ++checked;
  }
  if (!print) {
    EXPECT_GT(checked, 0u) << "no golden case was read";
  }
}

} // namespace

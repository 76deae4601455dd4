// The golden table: fixed calls and their exact results, checked by every target (Linux, win32,
// win64 here; Octave by golden_check.m), so that any difference between targets fails a test.
//
// golden.txt holds one call per line, fields separated by tabs:
//   Name nlhs <TAB> input <TAB> ... <TAB> -> <TAB> output <TAB> ...
// Inputs are MATLAB expressions of a small subset (numbers, Inf, NaN, true, false, [..] matrices,
// '..' strings, {..} cells, class casts, reshape, complex). Outputs are class:dims:hex, the hex
// being each element's bits, most significant digit first, then :hex of the imaginary part.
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
  std::vector<Value> cells;  // cell arrays only
  std::u16string text;       // char arrays only
  bool complex = false;
};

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
      size_t n = 1;
      for (mwSize x : d) n *= x;
      if (n != count(v)) fail("reshape to another element count");
      while (d.size() > 2 && d.back() == 1) d.pop_back();
      v.dims = d;
    } else if (w == "complex") {
      v = expr();
      expect(',');
      Value im = expr();
      v.im = im.re;
      v.complex = true;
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

  static size_t count(const Value &v) {
    size_t n = 1;
    for (mwSize x : v.dims) n *= x;
    return n;
  }

  void cast(Value &v, const std::string &w) {
    static const std::pair<const char *, mxClassID> classes[] = {
        {"double", mxDOUBLE_CLASS}, {"single", mxSINGLE_CLASS}, {"int8", mxINT8_CLASS},
        {"uint8", mxUINT8_CLASS},   {"int16", mxINT16_CLASS},   {"uint16", mxUINT16_CLASS},
        {"int32", mxINT32_CLASS},   {"uint32", mxUINT32_CLASS}, {"int64", mxINT64_CLASS},
        {"uint64", mxUINT64_CLASS}, {"logical", mxLOGICAL_CLASS}, {"char", mxCHAR_CLASS}};
    for (auto &c : classes) {
      if (w != c.first) continue;
      if (v.cls == mxCHAR_CLASS) {
        v.re.assign(v.text.begin(), v.text.end());
        v.text.clear();
      }
      v.cls = c.second;
      if (v.cls == mxCHAR_CLASS) {
        for (double x : v.re) v.text += char16_t(x);
        v.re.clear();
      }
      return;
    }
    fail("unknown function " + w);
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
        if (rows[i][j].re.size() != 1) fail("matrix elements must be scalars");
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

Arr build(const Value &v) {
  if (v.cls == mxCELL_CLASS) {
    std::vector<Arr> e;
    for (auto &c : v.cells) e.push_back(build(c));
    return vt::cell(v.dims, std::move(e));
  }
  if (v.cls == mxCHAR_CLASS) return vt::chars(v.dims, v.text);
  Arr a = vt::zeros(v.cls, v.dims);
  if (v.complex) a = vhost::make(mxCreateNumericArray(v.dims.size(), v.dims.data(), v.cls, mxCOMPLEX));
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
    std::vector<std::string> actual;
    if (!r.ok) actual.push_back("error:" + r.error_id);
    for (auto &o : r.outputs) actual.push_back(show(o.get()));
    if (print) {
      std::string out = f[0];
      for (size_t k = 1; k < arrow; ++k) out += "\t" + f[k];
      out += "\t->";
      for (auto &a : actual) out += "\t" + a;
      std::printf("%s\n", out.c_str());
      continue;
    }
    std::vector<std::string> expected(f.begin() + long(std::min(arrow + 1, f.size())), f.end());
    if (expected.size() < actual.size()) actual.resize(expected.size());
    EXPECT_EQ(actual, expected) << line;
    ++checked;
  }
  if (!print) {
    EXPECT_GT(checked, 0u) << "no golden case was read";
  }
}

} // namespace

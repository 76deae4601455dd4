// libFuzzer target: turns its input bytes into one call of one deliverable in the embedded host,
// with 0 to 5 inputs of any class and shape. Every call must end with outputs or with one of the
// function's own errors, and a normal return must leave nothing unfreed; anything else (a crash,
// a sanitizer report, a host misuse, a foreign error, a leak) stops the run.
//
// VARNOK_FUZZ_FUNCTION=<Name> fuzzes one function; otherwise the first byte picks one.
#include "vhost.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char *const all_functions[] = {"Accumex", "Shuffle",  "Digestor", "Repcode",   "Flatcat",
                                     "Limitscan", "Seekval", "Kalendo", "Slopewise", "Warpframe"};

// Words that reach the functions' option and command paths.
const char *const words[] = {
    "index", "derange", "seed", "lock", "unlock", "Kahan", "KAHAN", "Knuth", "Knuth2", "KnuthLong",
    "KnuthLongest", "Double", "Long", "8", "a", "A", "b", "B", "f", "F", "h", "H", "U", "u", "D", "d",
    "x", "", "<", ">", "<=", ">=", "=", "finite", "inf", "nan", "first", "last", "abs", "Abs", "1st",
    "2nd", "order", "central", "forward", "backward", "yyyy-mm-dd", "dd-mmm-yyyy", "HH:MM:SS",
    "2026-12-22", "22-Dec-2026 12:34:56", "20261222T123456", "2026/12/22 23:59:59.999", "Jan", "feb",
    "MAR", "2nd", "uniform", "linear", "spline", "copy", "frames", "3", "1", "0", "-1"};

const double special_doubles[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 1.7, 2.0, 3.0, 10.0, 0.1,
                                  -2.5, 1e16, -1e16, 1e100, -1e100, 1e308, -1e308, 5e-324, 2.2250738585072014e-308,
                                  9007199254740992.0, 9007199254740993.0, 2147483647.0, 2147483648.0,
                                  4294967295.0, 4294967301.0, 18446744073709551616.0, -9223372036854775808.0,
                                  INFINITY, -INFINITY, NAN, -NAN, 1e-300, 255.0, 256.0, 65535.0, 500.0, 501.0,
                                  7e5, 730486.0};

struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint64_t bytes(size_t k) {
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) v |= uint64_t(byte()) << (8 * i);
    return v;
  }
};

constexpr size_t max_elements = 600;

std::vector<mwSize> shape(Reader &r) {
  uint8_t form = r.byte();
  size_t nd = 2 + form % 3;
  std::vector<mwSize> d(nd);
  size_t total = 1;
  for (size_t k = 0; k < nd; ++k) {
    uint8_t b = r.byte();
    d[k] = b < 200 ? b % 5 : b < 250 ? b % 41 : 1 + b % 3;
    if (form & 0x80 && k < 2) d[k] = k == 0 ? 1 : d[k]; // favour rows
    total *= d[k] ? d[k] : 1;
    if (total > max_elements) d[k] = 1;
  }
  return d;
}

double pick_double(Reader &r) {
  uint8_t sel = r.byte();
  if (sel < 100) return special_doubles[sel % (sizeof special_doubles / sizeof *special_doubles)];
  if (sel < 200) return double(int(sel) - 150);
  uint64_t u = r.bytes(8);
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

void fill(Reader &r, mxArray *a, void *data) {
  if (!data) return;
  size_t n = mxGetNumberOfElements(a), size = mxGetElementSize(a);
  mxClassID c = mxGetClassID(a);
  for (size_t i = 0; i < n; ++i) {
    unsigned char *e = static_cast<unsigned char *>(data) + i * size;
    if (c == mxDOUBLE_CLASS) {
      double x = pick_double(r);
      std::memcpy(e, &x, 8);
    } else if (c == mxSINGLE_CLASS) {
      float x = float(pick_double(r));
      std::memcpy(e, &x, 4);
    } else if (c == mxLOGICAL_CLASS) {
      *e = r.byte() & 1;
    } else {
      uint8_t sel = r.byte();
      uint64_t v = sel < 64 ? uint64_t(int64_t(sel % 8) - 4) : sel < 128 ? (sel & 1 ? ~uint64_t(0) >> 1 : uint64_t(1) << 63) : r.bytes(size);
      std::memcpy(e, &v, size);
    }
  }
}

mxArray *text(Reader &r) {
  uint8_t sel = r.byte();
  if (sel < 160) return mxCreateString(words[sel % (sizeof words / sizeof *words)]);
  std::vector<mwSize> d = shape(r);
  mxArray *a = mxCreateCharArray(d.size(), d.data());
  mxChar *u = static_cast<mxChar *>(mxGetData(a));
  for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
    uint8_t b = r.byte();
    u[i] = static_cast<mxChar>(b < 128 ? 32 + b % 95 : b < 200 ? '0' + b % 10 : r.bytes(2));
  }
  return a;
}

mxArray *sparse(Reader &r, mxClassID cls) {
  mwSize m = r.byte() % 6, n = r.byte() % 6;
  mwSize nz = 0;
  std::vector<bool> on(m * n);
  for (size_t k = 0; k < m * n; ++k)
    if ((on[k] = r.byte() & 1)) ++nz;
  bool complex = cls == mxDOUBLE_CLASS && (r.byte() & 1);
  mxArray *a = cls == mxLOGICAL_CLASS ? mxCreateSparseLogicalMatrix(m, n, nz)
                                      : mxCreateSparse(m, n, nz, complex ? mxCOMPLEX : mxREAL);
  mwIndex *ir = mxGetIr(a), *jc = mxGetJc(a);
  size_t k = 0;
  for (mwSize j = 0; j < n; ++j) {
    jc[j] = k;
    for (mwSize i = 0; i < m; ++i)
      if (on[j * m + i]) ir[k++] = i;
  }
  jc[n] = k;
  for (size_t e = 0; e < k; ++e) {
    if (cls == mxLOGICAL_CLASS) static_cast<mxLogical *>(mxGetData(a))[e] = true;
    else mxGetPr(a)[e] = pick_double(r);
    if (complex) mxGetPi(a)[e] = pick_double(r);
  }
  return a;
}

mxArray *make(Reader &r, int depth) {
  static const mxClassID numeric[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                                      mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                                      mxINT64_CLASS,  mxUINT64_CLASS};
  uint8_t kind = r.byte() % 24;
  if (depth > 3 && (kind == 12 || kind == 13)) kind = 0;
  if (kind >= 19) return mxCreateDoubleScalar(pick_double(r)); // scalars are the common case
  if (kind < 10) {
    std::vector<mwSize> d = shape(r);
    bool complex = r.byte() < 40;
    mxArray *a = mxCreateNumericArray(d.size(), d.data(), numeric[kind], complex ? mxCOMPLEX : mxREAL);
    fill(r, a, mxGetData(a));
    if (complex) fill(r, a, mxGetImagData(a));
    return a;
  }
  switch (kind) {
  case 10: {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateLogicalArray(d.size(), d.data());
    fill(r, a, mxGetData(a));
    return a;
  }
  case 11: return text(r);
  case 12: {
    std::vector<mwSize> d = shape(r);
    mxArray *a = mxCreateCellArray(d.size(), d.data());
    for (size_t i = 0; i < mxGetNumberOfElements(a) && i < 12; ++i)
      if (r.byte() & 3) mxSetCell(a, i, make(r, depth + 1));
    return a;
  }
  case 13: {
    static const char *names[] = {"b", "a", "B", "value", "x"};
    int nf = r.byte() % 4;
    size_t start = r.byte();
    std::vector<const char *> f;
    for (int k = 0; k < nf; ++k) f.push_back(names[(start + size_t(k)) % 5]);
    mwSize m = r.byte() % 3, n = 1 + r.byte() % 2;
    mxArray *a = mxCreateStructMatrix(m, n, nf, f.data());
    for (size_t i = 0; i < m * n; ++i)
      for (int k = 0; k < nf; ++k)
        if (r.byte() & 3) mxSetFieldByNumber(a, i, k, make(r, depth + 1));
    return a;
  }
  case 14: return sparse(r, mxDOUBLE_CLASS);
  case 15: return sparse(r, mxLOGICAL_CLASS);
  case 16: return vhost::make_object("", mxFUNCTION_CLASS).release();
  case 17: return vhost::make_object("containers.Map", mxOBJECT_CLASS).release();
  default: return vhost::make_object("handle", mxOPAQUE_CLASS).release();
  }
}

std::vector<std::string> functions;

bool own_error(const std::string &fn, const std::string &id) {
  // Besides its own errors: out of memory past the request limit, and MATLAB's error for more
  // outputs than a function that does not check the count sets.
  return id.rfind("Varnok:" + fn + ":", 0) == 0 || id == "Varnok:MachineDep:NaNFailed" || id == "MATLAB:nomem" ||
         id == "MATLAB:unassignedOutputs";
}

void setup() {
  const char *dir = std::getenv("VARNOK_MEX_DIR");
  vhost::set_module_dir(dir ? dir : VARNOK_MEX_DIR);
  // Big requests fail as on a machine with little free memory, instead of taking minutes.
  vhost::set_request_limit(size_t(64) << 20);
  const char *only = std::getenv("VARNOK_FUZZ_FUNCTION");
  for (const char *f : all_functions) {
    if (only && std::strcmp(only, f) != 0) continue;
    std::ifstream probe(vhost::module_dir() + "/" + f + ".mexa64");
    if (probe) functions.push_back(f);
  }
  if (functions.empty()) {
    std::fprintf(stderr, "varnok_fuzz: no deliverable to fuzz in %s\n", vhost::module_dir().c_str());
    std::exit(2);
  }
  // The array serialiser's converter: a byte form of the class name, as the real one gives bytes.
  vhost::register_function("Digestor_helper", [](int, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const char *name = nrhs ? mxGetClassName(prhs[0]) : "";
    size_t n = std::strlen(name);
    plhs[0] = mxCreateNumericMatrix(1, n, mxUINT8_CLASS, mxREAL);
    if (n) std::memcpy(mxGetData(plhs[0]), name, n);
  });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (functions.empty()) setup();
  Reader r{data, size};
  const std::string &fn = functions.size() == 1 ? functions[0] : functions[r.byte() % functions.size()];
  uint8_t head = r.byte();
  int nlhs = head % 4;
  int nrhs = (head >> 2) % 6;
  std::vector<vhost::Arr> inputs;
  for (int k = 0; k < nrhs; ++k) inputs.push_back(vhost::make(make(r, 0)));
  std::vector<const mxArray *> prhs;
  for (auto &a : inputs) prhs.push_back(a.get());

  vhost::Result res = vhost::call(fn, nlhs, prhs);
  if (!res.ok && !own_error(fn, res.error_id)) {
    std::fprintf(stderr, "varnok_fuzz: %s ended with a foreign error %s: %s\n", fn.c_str(), res.error_id.c_str(),
                 res.error_message.c_str());
    std::abort();
  }
  if (res.ok && (res.leaked_blocks || res.leaked_arrays)) {
    std::fprintf(stderr, "varnok_fuzz: %s returned leaving %zu blocks and %zu arrays unfreed\n", fn.c_str(),
                 res.leaked_blocks, res.leaked_arrays);
    std::abort();
  }
  return 0;
}

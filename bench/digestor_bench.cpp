// Digestor's MD5 core beside OpenSSL's MD5 on the same buffer, and array mode over a cell of
// many small arrays beside binary mode over the same data bytes, through the embedded host.
// OpenSSL's libcrypto is loaded at run time, so the benchmark needs no OpenSSL headers; its
// rows are skipped when the library is absent.
#include "digestor/digestor_md5.cpp"

#include "host/embedded/vhost.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const size_t big = 100000000; // 1e8 bytes

const std::vector<unsigned char> &buffer() {
  static std::vector<unsigned char> b = [] {
    std::vector<unsigned char> v(big);
    std::mt19937 gen(7);
    for (auto &c : v) c = (unsigned char)gen();
    return v;
  }();
  return b;
}

using OpenSslMd5 = unsigned char *(*)(const unsigned char *, size_t, unsigned char *);

OpenSslMd5 openssl_md5() {
  static OpenSslMd5 fn = [] {
    void *lib = dlopen("libcrypto.so.3", RTLD_NOW);
    return lib ? (OpenSslMd5)dlsym(lib, "MD5") : nullptr;
  }();
  return fn;
}

void BM_Md5Ours(benchmark::State &state) {
  const auto &b = buffer();
  size_t n = (size_t)state.range(0);
  unsigned char d[16];
  for (auto _ : state) {
    Md5 ctx;
    md5_start(&ctx);
    md5_feed(&ctx, b.data(), n);
    md5_finish(&ctx, d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * n));
}

void BM_Md5OpenSsl(benchmark::State &state) {
  OpenSslMd5 md5 = openssl_md5();
  if (md5 == nullptr) {
    state.SkipWithError("libcrypto.so.3 not found");
    return;
  }
  const auto &b = buffer();
  size_t n = (size_t)state.range(0);
  unsigned char d[16];
  for (auto _ : state) {
    md5(b.data(), n, d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * n));
}

// The same results as the two functions above, checked once.
bool same_as_openssl() {
  OpenSslMd5 md5 = openssl_md5();
  if (md5 == nullptr) return true;
  unsigned char a[16], o[16];
  for (size_t n : {(size_t)0, (size_t)1, (size_t)1000, (size_t)123457}) {
    Md5 ctx;
    md5_start(&ctx);
    md5_feed(&ctx, buffer().data(), n);
    md5_finish(&ctx, a);
    md5(buffer().data(), n, o);
    if (memcmp(a, o, 16) != 0) return false;
  }
  return true;
}

// A cell of 1e5 1x4 double arrays, and one double array holding the same data bytes.
struct CellCase {
  vhost::Arr cell, flat, array_mode, binary_mode;
};

const size_t cell_elements = 100000;

CellCase &cell_case() {
  static CellCase c = [] {
    const size_t n = cell_elements;
    mxArray *cell = mxCreateCellMatrix(1, n);
    mxArray *flat = mxCreateDoubleMatrix(4, n, mxREAL);
    double *f = mxGetPr(flat);
    for (size_t i = 0; i < n; i++) {
      mxArray *e = mxCreateDoubleMatrix(1, 4, mxREAL);
      for (size_t k = 0; k < 4; k++) mxGetPr(e)[k] = f[4 * i + k] = (double)(i * 4 + k);
      mxSetCell(cell, i, e);
    }
    return CellCase{vhost::make(cell), vhost::make(flat), vhost::make(mxCreateString("a")),
                    vhost::make(mxCreateString("b"))};
  }();
  return c;
}

void BM_ArrayModeCell(benchmark::State &state) {
  CellCase &c = cell_case();
  for (auto _ : state) {
    vhost::Result r = vhost::call("Digestor", 1, {c.cell.get(), c.array_mode.get()});
    if (!r.ok) state.SkipWithError(r.error_message.c_str());
  }
  state.SetItemsProcessed((int64_t)(state.iterations() * cell_elements));
}

void BM_BinaryModeSameBytes(benchmark::State &state) {
  CellCase &c = cell_case();
  for (auto _ : state) {
    vhost::Result r = vhost::call("Digestor", 1, {c.flat.get(), c.binary_mode.get()});
    if (!r.ok) state.SkipWithError(r.error_message.c_str());
  }
  state.SetItemsProcessed((int64_t)(state.iterations() * cell_elements));
}

} // namespace

BENCHMARK(BM_Md5Ours)->Arg(1000)->Arg(100000)->Arg(100000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5OpenSsl)->Arg(1000)->Arg(100000)->Arg(100000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayModeCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryModeSameBytes)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  vhost::set_module_dir(VARNOK_MEX_DIR);
  if (!same_as_openssl()) {
    fprintf(stderr, "our MD5 differs from OpenSSL's\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

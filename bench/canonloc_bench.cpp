// Canonloc's path for short names beside the copy of the name it starts with, in ns per name:
// the copy alone (UTF-16 to the platform's UTF-8 and back, as the gateway copies a name in and
// its result out), the copy with the full-path function in between, for absolute and relative
// names, and whole calls on a cell of 1e5 names through the embedded host.
#include "filetools/canonloc_posix.cpp"
#include "filetools/common_name.cpp"

#include "host/embedded/vhost.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const size_t kNames = 100000;

// 1e5 names of about 30 characters as 16-bit units, absolute or relative.
const std::vector<std::u16string> &names(bool relative) {
  static std::vector<std::u16string> v[2];
  std::vector<std::u16string> &n = v[relative];
  if (n.empty()) {
    for (size_t i = 0; i < kNames; ++i) {
      std::string s = (relative ? "data/../results/run" : "/home/user/data/results/run") + std::to_string(i) + ".mat";
      n.emplace_back(s.begin(), s.end());
    }
  }
  return n;
}

// The units of a name to UTF-8 and the same bytes back to units: the two conversions a short name
// goes through.
void BM_CopyOnly(benchmark::State &state) {
  const auto &n = names(state.range(0) != 0);
  char in[1024];
  uint16_t out[1024];
  for (auto _ : state) {
    for (const auto &s : n) {
      size_t len = ft_utf16_to_utf8(reinterpret_cast<const uint16_t *>(s.data()), s.size(), in);
      in[len] = 0;
      benchmark::DoNotOptimize(ft_utf8_to_utf16(reinterpret_cast<const unsigned char *>(in), len, out));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n.size()));
}

// The same, with the full-path function into the module-sized buffer in between; as in one call,
// the current folder is read once for all names.
void BM_CopyAndFullPath(benchmark::State &state) {
  const auto &n = names(state.range(0) != 0);
  char in[1024], buf[261];
  uint16_t out[1024];
  for (auto _ : state) {
    canonloc_new_call();
    for (const auto &s : n) {
      size_t len = ft_utf16_to_utf8(reinterpret_cast<const uint16_t *>(s.data()), s.size(), in);
      in[len] = 0;
      size_t count = canonloc_full_path(in, sizeof buf, buf);
      benchmark::DoNotOptimize(ft_utf8_to_utf16(reinterpret_cast<const unsigned char *>(buf), count, out));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n.size()));
}

// Canonloc(C) on a cell of 1e5 names through the host: array reads and creation included.
void BM_CanonlocCell(benchmark::State &state) {
  const auto &n = names(state.range(0) != 0);
  vhost::Arr cell = vhost::make(mxCreateCellMatrix(1, n.size()));
  for (size_t i = 0; i < n.size(); ++i) {
    mwSize d[2] = {1, n[i].size()};
    mxArray *e = mxCreateCharArray(2, d);
    std::copy(n[i].begin(), n[i].end(), mxGetChars(e));
    mxSetCell(cell.get(), i, e);
  }
  for (auto _ : state) {
    vhost::Result r = vhost::call("Canonloc", 1, {cell.get()});
    if (!r.ok) state.SkipWithError(r.error_message.c_str());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n.size()));
}

} // namespace

// Argument: 0 absolute names, 1 relative names.
BENCHMARK(BM_CopyOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndFullPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonlocCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  vhost::set_module_dir(VARNOK_MEX_DIR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

// Seekval's two ways of searching side by side, per element width, for an S of 1 to 64 values that
// L (1e7 elements) does not hold, so that each reads all of L: the size of S up to which the
// direct search wins is the switch point in predicates/seekval_kernels.h. The set search also runs
// for S of 1000 to 100,000 values, whose tables outgrow the caches. A plain read of L (a sum of
// its bit patterns) is the limit.
#include "predicates/seekval_kernels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const size_t n = 10000000;

// L holds odd numbers (as the type's values), S even ones among them: no element of L is in S, but
// every one is inside the range of S's values, so that no screening by range spares a lookup.
template <class T> size_t span() { return sizeof(T) == 1 ? 100 : sizeof(T) == 2 ? 30000 : 1000000; }

template <class T> const std::vector<T> &long_array() {
  static std::vector<T> l = [] {
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = T(2 * (i % span<T>()) + 1);
    return v;
  }();
  return l;
}

template <class T> std::vector<T> absent(size_t ns) {
  std::vector<T> s(ns);
  for (size_t j = 0; j < ns; ++j) s[j] = T(2 * (j % span<T>()) + 2);
  s.back() = T(2 * span<T>() - 2);
  return s;
}

template <class T> void direct(benchmark::State &state) {
  const auto &l = long_array<T>();
  const auto s = absent<T>((size_t)state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(seekval::direct_search(s.data(), s.size(), l.data(), n));
  state.SetBytesProcessed((int64_t)(state.iterations() * n * sizeof(T)));
}

template <class T> void set(benchmark::State &state) {
  const auto &l = long_array<T>();
  const auto s = absent<T>((size_t)state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(seekval::set_search(s.data(), s.size(), l.data(), n));
  state.SetBytesProcessed((int64_t)(state.iterations() * n * sizeof(T)));
}

template <class T> void plain_read(benchmark::State &state) {
  const auto &l = long_array<T>();
  using W = seekval::word_t<T>;
  for (auto _ : state) {
    W sum = 0;
    for (size_t i = 0; i < n; ++i) {
      W w;
      std::memcpy(&w, &l[i], sizeof w);
      sum += w;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * n * sizeof(T)));
}

template <class T> void add(const std::string &type) {
  benchmark::RegisterBenchmark(("PlainRead/" + type).c_str(), plain_read<T>);
  for (int ns : {1, 2, 4, 8, 12, 16, 32, 64}) {
    benchmark::RegisterBenchmark(("Direct/" + type).c_str(), direct<T>)->Arg(ns);
    benchmark::RegisterBenchmark(("Set/" + type).c_str(), set<T>)->Arg(ns);
  }
  // Long S, whose table outgrows the first-level cache.
  for (int ns : {1000, 10000, 100000}) benchmark::RegisterBenchmark(("Set/" + type).c_str(), set<T>)->Arg(ns);
}

} // namespace

int main(int argc, char **argv) {
  add<uint8_t>("bits8");
  add<uint16_t>("bits16");
  add<uint32_t>("bits32");
  add<uint64_t>("bits64");
  add<float>("single");
  add<double>("double");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

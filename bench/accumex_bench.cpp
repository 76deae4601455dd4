// Accumex kernels against plain double loops over the same data: time per element for each method
// and walk at 1e3, 1e5 and 1e7 elements.
//
// Shapes: a vector (one column, contiguous walk); a near-square matrix summed along dimension 1
// (many short columns, contiguous walk) and along dimension 2 (many columns, strided walk).
// Limits: one dependent double addition per element for a single column (the plain loop), and a
// plain double sum along the same dimension for the matrix shapes: row by row onto the result
// (vectorised by the compiler), and for dimension 2 also column by column. Where the processor
// has AVX2 the kernels run their four-lane walks; the *_2lane rows time the two-lane walks that
// other processors run, on the same data. Those rows run on one thread; the call/* rows time
// whole calls of the deliverable through the embedded host on every CPU, against the plain loop.
#include "accumex/accumex_sum.cpp"
#include "host/embedded/vhost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<double> data(size_t n) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> x(n);
  for (double &v : x) v = unit(rng);
  return x;
}

void per_element(benchmark::State &state, size_t n) {
  state.counters["per_elem"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

// The near-square matrix of about n elements.
void square(size_t n, size_t &rows, size_t &cols) {
  rows = size_t(std::sqrt(double(n)));
  cols = n / rows;
}

// The kernels called directly run outside any host call, where no thread limit can be asked of
// the host: they run on the calling thread alone.
struct OneThread {
  OneThread() { setenv("OMP_NUM_THREADS", "1", 1); }
  ~OneThread() { unsetenv("OMP_NUM_THREADS"); }
};

void kernel(benchmark::State &state, SumMethod method, int shape) {
  OneThread one;
  const size_t n = size_t(state.range(0));
  size_t rows = n, cols = 1;
  if (shape) square(n, rows, cols);
  const std::vector<double> x = data(rows * cols);
  const mwSize d[2] = {rows, cols};
  std::vector<double> y(shape == 2 ? rows : cols);
  for (auto _ : state) {
    if (shape == 2) {
      SumStrided(method, x.data(), d, rows * cols, 1, y.data());
    } else {
      SumContiguous(method, x.data(), rows * cols, rows, y.data());
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_element(state, rows * cols);
}

// The two-lane walks, which processors without AVX2 run.
void two_lane(benchmark::State &state, SumMethod method, int shape) {
  OneThread one;
  const size_t n = size_t(state.range(0));
  size_t rows = n, cols = 1;
  if (shape) square(n, rows, cols);
  const std::vector<double> x = data(rows * cols);
  const mwSize d[2] = {rows, cols};
  std::vector<double> y(shape == 2 ? rows : cols);
  for (auto _ : state) {
    if (shape == 2) {
      SumStridedIn(TwoLanes, method, x.data(), d, rows * cols, 1, y.data());
    } else {
      SumContiguousIn(TwoLanes, method, x.data(), rows * cols, rows, y.data());
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_element(state, rows * cols);
}

// Accumex(X, dim, method) through the embedded host, the output's creation included, on every CPU.
void whole_call(benchmark::State &state, const char *method, int shape) {
  const size_t n = size_t(state.range(0));
  size_t rows, cols;
  square(n, rows, cols);
  const std::vector<double> x = data(rows * cols);
  vhost::Arr X = vhost::make(mxCreateDoubleMatrix(rows, cols, mxREAL));
  std::copy(x.begin(), x.end(), mxGetPr(X.get()));
  vhost::Arr dim = vhost::make(mxCreateDoubleScalar(shape));
  vhost::Arr name = vhost::make(mxCreateString(method));
  for (auto _ : state) {
    vhost::Result r = vhost::call("Accumex", 1, {X.get(), dim.get(), name.get()});
    if (!r.ok) state.SkipWithError(r.error_message.c_str());
  }
  per_element(state, rows * cols);
}

// Plain double summation, the way one writes it for each shape.
void plain(benchmark::State &state, int shape) {
  const size_t n = size_t(state.range(0));
  size_t rows = n, cols = 1;
  if (shape) square(n, rows, cols);
  const std::vector<double> x = data(rows * cols);
  std::vector<double> y(shape == 2 ? rows : cols);
  for (auto _ : state) {
    const double *p = x.data();
    if (shape == 2) { // along dimension 2: each row of X added onto y
      for (size_t i = 0; i < rows; ++i) y[i] = p[i];
      for (size_t j = 1; j < cols; ++j)
        for (size_t i = 0; i < rows; ++i) y[i] += p[j * rows + i];
    } else {
      for (size_t k = 0; k < cols; ++k, p += rows) {
        double s = 0;
        for (size_t j = 0; j < rows; ++j) s += p[j];
        y[k] = s;
      }
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_element(state, rows * cols);
}

// Plain double summation along dimension 2 one column at a time, stepping through memory.
void plain_by_column(benchmark::State &state) {
  const size_t n = size_t(state.range(0));
  size_t rows, cols;
  square(n, rows, cols);
  const std::vector<double> x = data(rows * cols);
  std::vector<double> y(rows);
  for (auto _ : state) {
    for (size_t i = 0; i < rows; ++i) {
      double s = 0;
      for (size_t j = 0; j < cols; ++j) s += x[j * rows + i];
      y[i] = s;
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_element(state, rows * cols);
}

// The software 64-bit accumulator of targets without x87 extended precision, on one column.
void software_extended(benchmark::State &state) {
  const size_t n = size_t(state.range(0));
  const std::vector<double> x = data(n);
  for (auto _ : state) {
    ExtSum s;
    ext_zero(s);
    for (double v : x) ext_add(s, v);
    benchmark::DoNotOptimize(ext_double(s));
  }
  per_element(state, n);
}

const char *const shapes[] = {"vector", "matrix_dim1", "matrix_dim2"};

int register_all() {
  struct Named {
    const char *name;
    SumMethod method;
  };
  const Named methods[] = {{"Double", Double}, {"Kahan", Kahan}, {"Knuth", Knuth}, {"Knuth2", Knuth2}};
  for (int shape = 0; shape < 3; ++shape) {
    const std::string where = std::string("/") + shapes[shape];
    benchmark::RegisterBenchmark(("plain_double" + where).c_str(), plain, shape)
        ->Arg(1000)->Arg(100000)->Arg(10000000);
    for (const Named &m : methods) {
      benchmark::RegisterBenchmark((std::string(m.name) + where).c_str(), kernel, m.method, shape)
          ->Arg(1000)->Arg(100000)->Arg(10000000);
    }
    for (const Named &m : methods) {
      if (m.method == Double) continue;
      benchmark::RegisterBenchmark((std::string(m.name) + "_2lane" + where).c_str(), two_lane, m.method,
                                   shape)
          ->Arg(1000)->Arg(100000)->Arg(10000000);
    }
  }
  for (int dim = 1; dim <= 2; ++dim) {
    for (const char *m : {"Double", "Kahan", "Knuth", "Knuth2"}) {
      benchmark::RegisterBenchmark(("call/" + std::string(m) + "/matrix_dim" + std::to_string(dim)).c_str(),
                                   whole_call, m, dim)
          ->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(10000000);
    }
  }
  benchmark::RegisterBenchmark("plain_double_by_column/matrix_dim2", plain_by_column)
      ->Arg(1000)->Arg(100000)->Arg(10000000);
  benchmark::RegisterBenchmark("software_extended/vector", software_extended)
      ->Arg(1000)->Arg(100000)->Arg(10000000);
  return 0;
}

const int registered = register_all();

} // namespace

int main(int argc, char **argv) {
  vhost::set_module_dir(VARNOK_MEX_DIR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

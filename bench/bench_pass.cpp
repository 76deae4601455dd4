// bench_pass: the limit of the benchmark table, one pass over the data on all cores.
//
//   s = bench_pass(X)         reads every byte of X (a numeric, char or logical array, or a cell
//                             of them) and returns a checksum, so the reads cannot be left out
//   s = bench_pass(X, bytes)  reads X as above and writes a fresh block of that many bytes,
//                             the cost of a new output of that size (its page faults included);
//                             the block is freed again, as no host array is made of it (a MEX
//                             file's output array may be copied by the host, which is no part of
//                             the pass)
//
// The work is split into equal parts over as many threads as the process may run on (its CPU
// affinity), one thread per 4 MiB of bytes read and written at most, so that a small pass is not
// slowed by starting threads. OMP_NUM_THREADS is ignored: the limit is always that of all
// cores. Built by run_bench.m for the Octave table only; it is no deliverable.
#include "mex.h"

#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

namespace {

struct Span {
  const unsigned char *p;
  size_t n;
};

unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// The sum of the 64-bit words of the bytes [from, to) of the spans laid end to end, tail bytes
// added one by one.
uint64_t read_part(const std::vector<Span> &spans, size_t from, size_t to) {
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  size_t at = 0;
  for (const Span &sp : spans) {
    const size_t lo = from > at ? from - at : 0;
    const size_t hi = to - at < sp.n ? to - at : sp.n;
    at += sp.n;
    if (lo >= hi) {
      if (at >= to) break;
      continue;
    }
    const unsigned char *p = sp.p + lo;
    size_t n = hi - lo;
    for (; n >= 32; n -= 32, p += 32) {
      uint64_t w[4];
      memcpy(w, p, 32);
      s0 += w[0];
      s1 += w[1];
      s2 += w[2];
      s3 += w[3];
    }
    for (; n > 0; --n, ++p) s0 += *p;
    if (at >= to) break;
  }
  return s0 + s1 + s2 + s3;
}

void collect(const mxArray *a, std::vector<Span> &spans) {
  if (a == NULL) return;
  if (mxIsCell(a)) {
    const size_t n = mxGetNumberOfElements(a);
    for (size_t i = 0; i < n; ++i) collect(mxGetCell(a, i), spans);
    return;
  }
  if (!mxIsNumeric(a) && !mxIsChar(a) && !mxIsLogical(a)) {
    mexErrMsgIdAndTxt("Varnok:bench_pass:BadInput", "bench_pass: X must be numeric, char, logical or a cell of them.");
  }
  const size_t bytes = mxGetNumberOfElements(a) * mxGetElementSize(a);
  if (bytes > 0) spans.push_back(Span{static_cast<const unsigned char *>(mxGetData(a)), bytes});
  if (mxIsComplex(a) && bytes > 0) spans.push_back(Span{static_cast<const unsigned char *>(mxGetImagData(a)), bytes});
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  if (nrhs < 1 || nrhs > 2) {
    mexErrMsgIdAndTxt("Varnok:bench_pass:BadNInput", "bench_pass: 1 or 2 inputs.");
  }
  std::vector<Span> spans;
  collect(prhs[0], spans);
  size_t total = 0;
  for (const Span &s : spans) total += s.n;
  size_t out_bytes = 0;
  unsigned char *out = NULL;
  if (nrhs == 2) {
    out_bytes = static_cast<size_t>(mxGetScalar(prhs[1]));
    out = static_cast<unsigned char *>(malloc(out_bytes > 0 ? out_bytes : 1));
    if (out == NULL) {
      mexErrMsgIdAndTxt("Varnok:bench_pass:NoMemory", "bench_pass: no memory for %zu bytes.", out_bytes);
    }
  }

  const size_t per_thread = size_t(4) << 20;
  const size_t wanted = (total + out_bytes) / per_thread;
  const unsigned threads = wanted < 1 ? 1 : wanted < cores() ? static_cast<unsigned>(wanted) : cores();
  std::vector<uint64_t> sums(threads, 0);
  std::vector<std::thread> workers;
  const auto work = [&](unsigned t) {
    sums[t] = read_part(spans, total / threads * t, t + 1 == threads ? total : total / threads * (t + 1));
    if (out != NULL) {
      const size_t lo = out_bytes / threads * t;
      const size_t hi = t + 1 == threads ? out_bytes : out_bytes / threads * (t + 1);
      memset(out + lo, static_cast<int>(sums[t] & 0xFF) | 1, hi - lo);
    }
  };
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, t);
  work(0);
  for (std::thread &w : workers) w.join();
  uint64_t s = 0;
  for (uint64_t v : sums) s += v;
  if (out != NULL) {
    if (out_bytes > 0) s += out[out_bytes / 2];
    free(out);
  }
  plhs[0] = mxCreateDoubleScalar(static_cast<double>(s));
}

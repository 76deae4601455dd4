// The first hit of a scan that stops early, with a long scan split over worker threads.
//
// scan(begin, end) searches elements [begin, end) in storage order and returns the position of
// its first hit there, or end when there is none; it touches only raw buffers, so it may run on
// any thread. first_hit runs it over [0, n) and returns the position of the first hit in storage
// order, n when there is none: the same answer whatever the number of threads.
//
// The head of the scan (a quarter of min_units) runs on the calling thread alone, so that a hit
// near the start costs no thread at all. The rest is split into contiguous ranges, one per
// thread, each searched in steps; before each step a range looks at the lowest hit found so far,
// and stops once a range before it has found one, since nothing it could find would come first.
// A range that finds a hit records it and stops. So the hit reported is the first one, exactly as
// one thread finds it.
//
// With any_hit set, a range stops as soon as any range has found a hit, and the position returned
// is that of some hit (n when there is none): for a caller that only asks whether there is one.
#ifndef VARNOK_FIRST_HIT_H
#define VARNOK_FIRST_HIT_H

#include "varnok_threads.h"

#include <atomic>
#include <cstddef>

// A split size in bytes as the scans use it. The thread tests build a copy of each scan module
// with every split size divided by VARNOK_SCAN_SPLIT_DIVISOR, which reaches the same range
// boundaries on arrays that many times shorter.
#ifndef VARNOK_SCAN_SPLIT_DIVISOR
#define VARNOK_SCAN_SPLIT_DIVISOR 1
#endif
constexpr size_t scan_split_bytes(size_t bytes) { return bytes / VARNOK_SCAN_SPLIT_DIVISOR; }

template <class Scan>
size_t first_hit(size_t n, size_t min_units, size_t step, bool any_hit, const Scan &scan) {
  const size_t head = n < min_units / 4 ? n : min_units / 4;
  const size_t at = scan(0, head);
  if (at < head || head == n) return at;

  std::atomic<size_t> first(n);
  varnok::parallel_for(n - head, min_units, [&](size_t begin, size_t end) {
    begin += head;
    end += head;
    for (size_t k = begin; k < end; k += step) {
      const size_t seen = first.load(std::memory_order_relaxed);
      if (seen < begin || (any_hit && seen < n)) return;
      const size_t stop = end - k < step ? end : k + step;
      const size_t p = scan(k, stop);
      if (p < stop) {
        size_t cur = first.load(std::memory_order_relaxed);
        while (p < cur && !first.compare_exchange_weak(cur, p, std::memory_order_relaxed)) {
        }
        return;
      }
    }
  });
  return first.load(std::memory_order_relaxed);
}

#endif

// Where a long scan of first_hit.h splits its array, for the scans' tests: the calling thread's
// first stretch and the range boundaries of a split over 2 and 3 threads, in the deliverables
// and in the copies of them whose splits are finer.
#ifndef VARNOK_SPLIT_EDGES_H
#define VARNOK_SPLIT_EDGES_H

#include <algorithm>
#include <cstddef>
#include <vector>

// Elements each thread scans at least, as a scan module built with the given split divisor splits
// a call: 4 MiB of data over the divisor. The first quarter of that runs on the calling thread
// alone, the rest is split into equal ranges.
template <class T> constexpr size_t thread_elems(size_t divisor) { return (size_t(4) << 20) / divisor / sizeof(T); }

// The split divisor of the thread tests' copies of the scan modules (FineSplit).
constexpr size_t fine_split = VARNOK_FINE_SPLIT;

// Where ranges begin when the part after the first stretch of head elements is split into
// `parts` ranges.
inline std::vector<size_t> range_starts(size_t head, size_t n, size_t parts) {
  std::vector<size_t> starts;
  const size_t units = n - head, share = units / parts, extra = units % parts;
  for (size_t k = 0, at = head; k < parts; at += share + (k < extra ? 1 : 0), ++k) starts.push_back(at);
  return starts;
}

// The positions, in order, where a hit tests the split of an array of n elements: both ends, the
// edges of the calling thread's stretch, every range boundary of a split over 2 and 3 threads
// (on both sides) and one inside a middle range.
inline std::vector<size_t> split_edges(size_t head, size_t n) {
  std::vector<size_t> at = {0, head - 1, head, head + 1, head + (n - head) / 6, n - 2, n - 1};
  for (size_t parts : {2, 3})
    for (size_t b : range_starts(head, n, parts)) at.insert(at.end(), {b - 1, b});
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// Hits that test a scan module's own split, at full size: none, one at the last element, and one
// at the start of each range after the first of a split over 2 and 3 threads.
inline std::vector<std::vector<size_t>> range_plantings(size_t head, size_t n) {
  std::vector<std::vector<size_t>> plants = {{}, {n - 1}};
  for (size_t parts : {2, 3})
    for (size_t b : range_starts(head, n, parts))
      if (b > head) plants.push_back({b});
  return plants;
}

#endif

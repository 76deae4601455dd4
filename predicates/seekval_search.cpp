// Seekval's searches, one per element width: the direct search for a short S, the set search for
// a longer one, and the logical scans. A long L is searched by the direct search and the logical
// scans on several threads at once, each over its own range of L; the set search, which builds
// its set from the C runtime's memory, runs on the calling thread alone.
#include "seekval.h"
#include "seekval_kernels.h"
#include "first_hit.h"

#include <cstdint>

namespace {

// At least this many bytes of L for each thread (about 250 us of the direct search on this kind
// of machine, well above what starting the threads one after another costs), so a call below
// twice as much stays on the calling thread; threads look every 64 KiB (a whole number of the
// direct search's cache chunks) whether another has found a match.
constexpr size_t kThreadBytes = scan_split_bytes(size_t(4) << 20);
constexpr size_t kStepBytes = scan_split_bytes(size_t(64) << 10);

// Whether part(begin, end) finds a match in some part of [0, n), n elements of `size` bytes.
// Every thread stops once any thread has found one.
template <class Part> bool any_part(size_t n, size_t size, const Part &part) {
  return first_hit(n, kThreadBytes / size, kStepBytes / size, true,
                   [&part](size_t begin, size_t end) { return part(begin, end) ? begin : end; }) < n;
}

// A set search where S is long enough to gain by it; the direct search otherwise, or when the
// set's memory is not to be had.
template <class T> bool search(const void *sv, size_t ns, const void *lv, size_t nl) {
  const T *s = static_cast<const T *>(sv), *l = static_cast<const T *>(lv);
  if (ns > seekval::direct_max<T>()) {
    const int found = seekval::set_search(s, ns, l, nl);
    if (found >= 0) return found != 0;
  }
  return any_part(nl, sizeof(T), [=](size_t begin, size_t end) {
    return seekval::direct_search(s, ns, l + begin, end - begin);
  });
}

bool any_true_on_threads(const unsigned char *p, size_t n) {
  return any_part(n, 1, [=](size_t begin, size_t end) { return seekval_any_true(p + begin, end - begin); });
}

bool any_false_on_threads(const unsigned char *p, size_t n) {
  return any_part(n, 1, [=](size_t begin, size_t end) { return seekval_any_false(p + begin, end - begin); });
}

inline bool at_block(const unsigned char *p) { return (reinterpret_cast<uintptr_t>(p) & 7u) == 0; }

} // namespace

bool seekval_bits8(const void *s, size_t ns, const void *l, size_t nl) { return search<uint8_t>(s, ns, l, nl); }
bool seekval_bits16(const void *s, size_t ns, const void *l, size_t nl) { return search<uint16_t>(s, ns, l, nl); }
bool seekval_bits32(const void *s, size_t ns, const void *l, size_t nl) { return search<uint32_t>(s, ns, l, nl); }
bool seekval_bits64(const void *s, size_t ns, const void *l, size_t nl) { return search<uint64_t>(s, ns, l, nl); }

bool seekval_double(const double *s, size_t ns, const double *l, size_t nl) { return search<double>(s, ns, l, nl); }
bool seekval_single(const float *s, size_t ns, const float *l, size_t nl) { return search<float>(s, ns, l, nl); }

// Single bytes up to an address divisible by 8, then blocks of eight bytes, a match when the OR
// of their two words is nonzero, then the bytes left over.
bool seekval_any_true(const unsigned char *p, size_t n) {
  size_t i = 0;
  for (; i < n && !at_block(p + i); ++i)
    if (p[i]) return true;
  for (; n - i >= 8; i += 8) {
    uint32_t w0, w1;
    seekval::words(p + i, w0, w1);
    if ((w0 | w1) != 0) return true;
  }
  for (; i < n; ++i)
    if (p[i]) return true;
  return false;
}

// The same walk for a zero byte: a block matches unless both its words have all four bytes 1,
// which for bytes that are 0 or 1 is the same as holding a zero.
bool seekval_any_false(const unsigned char *p, size_t n) {
  const uint32_t all_true = 0x01010101u;
  size_t i = 0;
  for (; i < n && !at_block(p + i); ++i)
    if (!p[i]) return true;
  for (; n - i >= 8; i += 8) {
    uint32_t w0, w1;
    seekval::words(p + i, w0, w1);
    if (w0 != all_true || w1 != all_true) return true;
  }
  for (; i < n; ++i)
    if (!p[i]) return true;
  return false;
}

// S is read for the truth values it holds, then L is scanned for the one that S holds. When S
// holds both, every element of a nonempty L matches, so the answer needs no scan of L at all.
bool seekval_logical(const unsigned char *s, size_t ns, const unsigned char *l, size_t nl) {
  const bool has_true = any_true_on_threads(s, ns), has_false = any_false_on_threads(s, ns);
  if (has_true && has_false) return nl > 0;
  if (has_true) return any_true_on_threads(l, nl);
  if (has_false) return any_false_on_threads(l, nl);
  return false;
}

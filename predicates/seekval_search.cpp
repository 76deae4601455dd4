// Seekval's search loops, one per element width: for each element of S, a scan of L, taken a
// cache-sized chunk of L at a time. A scan is screened in blocks of 256 bytes whose equality tests
// are ORed without a branch, which the compiler turns into vector compares; the scan ends at the
// first block holding a match.
#include "seekval.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

template <class T> constexpr size_t block_len = 256 / sizeof(T);

template <class T>
using acc_t = std::conditional_t<sizeof(T) == 8, uint64_t,
                                 std::conditional_t<sizeof(T) == 4, uint32_t,
                                                    std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;

// Whether some element l of L[0..n) satisfies match(l).
template <class T, class Match> bool any_of(const T *l, size_t n, Match match) {
  constexpr size_t B = block_len<T>;
  using Acc = acc_t<T>;
  size_t k = 0;
  for (; n - k >= B; k += B) {
    Acc hit = 0;
    for (size_t i = 0; i < B; ++i) hit |= static_cast<Acc>(match(l[k + i]));
    if (hit) return true;
  }
  for (; k < n; ++k)
    if (match(l[k])) return true;
  return false;
}

// Two 32-bit words of an eight-byte block.
inline void words(const unsigned char *p, uint32_t &w0, uint32_t &w1) {
  std::memcpy(&w0, p, 4);
  std::memcpy(&w1, p + 4, 4);
}

// Whether p[0..n) holds an element with the bit pattern of v, compared as its two 32-bit words:
// both must be equal. The compiler has no vector compare of 8-byte lanes here but turns this
// form into 4-byte vector compares.
template <class T> bool any_pattern64(const T *p, size_t n, T v) {
  static_assert(sizeof(T) == 8, "8-byte elements only");
  const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
  uint32_t v0, v1;
  words(reinterpret_cast<const unsigned char *>(&v), v0, v1);
  auto same = [v0, v1](const unsigned char *e) {
    uint32_t w0, w1;
    words(e, w0, w1);
    return (w0 == v0) & (w1 == v1);
  };
  constexpr size_t B = block_len<T>;
  size_t k = 0;
  for (; n - k >= B; k += B) {
    uint32_t hit = 0;
    for (size_t i = 0; i < B; ++i) hit |= static_cast<uint32_t>(same(b + 8 * (k + i)));
    if (hit) return true;
  }
  for (; k < n; ++k)
    if (same(b + 8 * k)) return true;
  return false;
}

// L is taken in chunks of 16 KiB, which stay in the first-level cache while every element of S is
// sought in them, so that L is read from memory once however many elements S has. The answer is
// that of whole scans of L for each element of S: whether some element of S matches some of L.
template <class T, class Seek> bool search(const T *s, size_t ns, const T *l, size_t nl, Seek seek) {
  constexpr size_t C = 16384 / sizeof(T);
  for (size_t k = 0; k < nl; k += C) {
    const size_t m = nl - k < C ? nl - k : C;
    for (size_t j = 0; j < ns; ++j)
      if (seek(s[j], l + k, m)) return true;
  }
  return false;
}

template <class U> bool search_bits(const void *s, size_t ns, const void *l, size_t nl) {
  return search(static_cast<const U *>(s), ns, static_cast<const U *>(l), nl, [](U v, const U *p, size_t m) {
    if constexpr (sizeof(U) == 8) return any_pattern64(p, m, v);
    else return any_of(p, m, [v](U x) { return x == v; });
  });
}

// A value is NaN when it compares unordered with itself. A double that is neither NaN nor zero
// compares equal to exactly one bit pattern, its own (only the two zeros are equal with different
// bits), so it is sought as that pattern, which vectorises.
template <class F> bool search_float(const F *s, size_t ns, const F *l, size_t nl) {
  return search(s, ns, l, nl, [](F v, const F *p, size_t m) {
    if (v != v) return any_of(p, m, [](F x) { return x != x; });
    if constexpr (sizeof(F) == 8) {
      if (v != 0) return any_pattern64(p, m, v);
    }
    return any_of(p, m, [v](F x) { return x == v; });
  });
}

inline bool at_block(const unsigned char *p) { return (reinterpret_cast<uintptr_t>(p) & 7u) == 0; }

} // namespace

bool seekval_bits8(const void *s, size_t ns, const void *l, size_t nl) { return search_bits<uint8_t>(s, ns, l, nl); }
bool seekval_bits16(const void *s, size_t ns, const void *l, size_t nl) { return search_bits<uint16_t>(s, ns, l, nl); }
bool seekval_bits32(const void *s, size_t ns, const void *l, size_t nl) { return search_bits<uint32_t>(s, ns, l, nl); }
bool seekval_bits64(const void *s, size_t ns, const void *l, size_t nl) { return search_bits<uint64_t>(s, ns, l, nl); }

bool seekval_double(const double *s, size_t ns, const double *l, size_t nl) { return search_float(s, ns, l, nl); }
bool seekval_single(const float *s, size_t ns, const float *l, size_t nl) { return search_float(s, ns, l, nl); }

// Single bytes up to an address divisible by 8, then blocks of eight bytes, a match when the OR
// of their two words is nonzero, then the bytes left over.
bool seekval_any_true(const unsigned char *p, size_t n) {
  size_t i = 0;
  for (; i < n && !at_block(p + i); ++i)
    if (p[i]) return true;
  for (; n - i >= 8; i += 8) {
    uint32_t w0, w1;
    words(p + i, w0, w1);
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
    words(p + i, w0, w1);
    if (w0 != all_true || w1 != all_true) return true;
  }
  for (; i < n; ++i)
    if (!p[i]) return true;
  return false;
}

// Each truth value of S is sought in L at most once: a second scan for the same value would fail
// as the first did.
bool seekval_logical(const unsigned char *s, size_t ns, const unsigned char *l, size_t nl) {
  bool true_sought = false, false_sought = false;
  for (size_t j = 0; j < ns && !(true_sought && false_sought); ++j) {
    if (s[j]) {
      if (true_sought) continue;
      if (seekval_any_true(l, nl)) return true;
      true_sought = true;
    } else {
      if (false_sought) continue;
      if (seekval_any_false(l, nl)) return true;
      false_sought = true;
    }
  }
  return false;
}

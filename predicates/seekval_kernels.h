// Seekval's two ways of searching, as templates over the element type, and the sizes of S up to
// which the first is used.
//
// Direct search: one pass over L, each block of 256 bytes compared against every value of S at
// once, the equality tests ORed without a branch, which the compiler turns into vector compares;
// the pass ends after the first block holding a match. An S longer than one group of values is
// sought a group at a time in chunks of L small enough to stay in the first-level cache, so that
// the search still ends in the chunk of the first match.
//
// Set search: the values of S are put into a set (a bitmap of every value for 8- and 16-bit
// elements, an open-addressing hash table for wider ones), and the elements of L are looked up
// in storage order until the first is found. Its cost grows with |S| + |L| whatever the size of S;
// the hash table is the only memory Seekval asks for, and when it is not to be had the direct
// search answers instead.
//
// Element types: uint8_t, uint16_t, uint32_t and uint64_t compare bit patterns (integers and
// char); float and double compare by value, so +0 equals -0, and a NaN equals every NaN and
// nothing else.
#ifndef VARNOK_SEEKVAL_KERNELS_H
#define VARNOK_SEEKVAL_KERNELS_H

#include "varnok_host.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace seekval {

// The direct search is used for an S of up to this many values, by element width; a longer S is
// put into a set. Chosen by measurement (bench/seekval_bench.cpp): each is the largest S for
// which one direct pass over a long L is faster than the set search.
template <class T> constexpr size_t direct_max() {
  if constexpr (sizeof(T) == 1) return 16;
  else if constexpr (sizeof(T) == 2) return 8;
  else if constexpr (sizeof(T) == 4) return 8;
  else return 8;
}

// The most values one direct pass compares against.
constexpr size_t group_max = 16;

template <class T> constexpr size_t block_len = 256 / sizeof(T);

template <class T>
using word_t = std::conditional_t<sizeof(T) == 8, uint64_t,
                                  std::conditional_t<sizeof(T) == 4, uint32_t,
                                                     std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;

template <class T> inline bool is_nan(T x) {
  if constexpr (std::is_floating_point_v<T>) return x != x;
  else return false;
}

// Two 32-bit words of an eight-byte element.
inline void words(const void *p, uint32_t &w0, uint32_t &w1) {
  std::memcpy(&w0, p, 4);
  std::memcpy(&w1, static_cast<const unsigned char *>(p) + 4, 4);
}

// ---- direct search -------------------------------------------------------------------------------

// The M values of one direct pass. 64-bit patterns are compared as their two 32-bit words, both
// equal: without SSE4.1 there is no vector compare of 8-byte integer lanes, but the compiler turns
// the word form into 4-byte vector compares.
template <class T, size_t M> struct Sought {
  T v[M];
  uint32_t w0[M], w1[M];
};

// s[0..ns) with 0 < ns <= M, the first value repeated into the places left over: a value sought
// twice changes no answer.
template <class T, size_t M> Sought<T, M> sought(const T *s, size_t ns) {
  Sought<T, M> q;
  for (size_t j = 0; j < M; ++j) {
    q.v[j] = s[j < ns ? j : 0];
    if constexpr (sizeof(T) == 8) words(&q.v[j], q.w0[j], q.w1[j]);
    else q.w0[j] = q.w1[j] = 0;
  }
  return q;
}

// Nonzero when the element at p equals one of q's values, or is NaN and Nan is set. A NaN among
// q's values compares unequal to everything, so it needs the separate NaN test.
template <class T, size_t M, bool Nan> inline word_t<T> hits(const Sought<T, M> &q, const T *p) {
  using W = word_t<T>;
  if constexpr (std::is_same_v<T, uint64_t>) {
    uint32_t w0, w1, h = 0;
    words(p, w0, w1);
    for (size_t j = 0; j < M; ++j) h |= static_cast<uint32_t>((w0 == q.w0[j]) & (w1 == q.w1[j]));
    return h;
  } else {
    const T x = *p;
    W h = 0;
    for (size_t j = 0; j < M; ++j) h |= static_cast<W>(x == q.v[j]);
    if constexpr (Nan) h |= static_cast<W>(x != x);
    return h;
  }
}

// Whether an element of L[0..n) matches one of q's values.
template <class T, size_t M, bool Nan> bool direct_pass(const Sought<T, M> &q, const T *l, size_t n) {
  constexpr size_t B = block_len<T>;
  size_t k = 0;
  for (; n - k >= B; k += B) {
    word_t<T> hit = 0;
    for (size_t i = 0; i < B; ++i) hit |= hits<T, M, Nan>(q, l + k + i);
    if (hit) return true;
  }
  for (; k < n; ++k)
    if (hits<T, M, Nan>(q, l + k)) return true;
  return false;
}

// One pass for 0 < ns <= M values, with M the smallest power of two that holds them.
template <class T, bool Nan> bool direct_group(const T *s, size_t ns, const T *l, size_t nl) {
  if (ns == 1) return direct_pass<T, 1, Nan>(sought<T, 1>(s, ns), l, nl);
  if (ns == 2) return direct_pass<T, 2, Nan>(sought<T, 2>(s, ns), l, nl);
  if (ns <= 4) return direct_pass<T, 4, Nan>(sought<T, 4>(s, ns), l, nl);
  if (ns <= 8) return direct_pass<T, 8, Nan>(sought<T, 8>(s, ns), l, nl);
  return direct_pass<T, group_max, Nan>(sought<T, group_max>(s, ns), l, nl);
}

template <class T, bool Nan> bool direct_all(const T *s, size_t ns, const T *l, size_t nl) {
  if (ns == 0) return false;
  if (ns <= group_max) return direct_group<T, Nan>(s, ns, l, nl);
  constexpr size_t C = 16384 / sizeof(T);
  for (size_t k = 0; k < nl; k += C) {
    const size_t m = nl - k < C ? nl - k : C;
    for (size_t g = 0; g < ns; g += group_max)
      if (direct_group<T, Nan>(s + g, ns - g < group_max ? ns - g : group_max, l + k, m)) return true;
  }
  return false;
}

// Whether some element of S[0..ns) equals some element of L[0..nl), by direct search.
template <class T> bool direct_search(const T *s, size_t ns, const T *l, size_t nl) {
  bool nan = false;
  for (size_t j = 0; j < ns && !nan; ++j) nan = is_nan(s[j]);
  return nan ? direct_all<T, true>(s, ns, l, nl) : direct_all<T, false>(s, ns, l, nl);
}

// ---- set search ----------------------------------------------------------------------------------

// 8- and 16-bit patterns: a bitmap of every value (32 bytes or 8 KiB), L looked up in blocks of 64
// elements whose bits are ORed without a branch.
template <class T> bool bitmap_search(const T *s, size_t ns, const T *l, size_t nl) {
  static_assert(sizeof(T) <= 2 && std::is_unsigned_v<T>, "8- and 16-bit patterns only");
  uint32_t set[(size_t(1) << (8 * sizeof(T))) / 32] = {};
  for (size_t j = 0; j < ns; ++j) set[s[j] >> 5] |= uint32_t(1) << (s[j] & 31);
  auto bit = [&set](T x) { return (set[x >> 5] >> (x & 31)) & 1; };
  constexpr size_t B = 64;
  size_t k = 0;
  for (; nl - k >= B; k += B) {
    uint32_t hit = 0;
    for (size_t i = 0; i < B; ++i) hit |= bit(l[k + i]);
    if (hit) return true;
  }
  for (; k < nl; ++k)
    if (bit(l[k])) return true;
  return false;
}

// Hash of a 32- or 64-bit pattern: a finaliser that spreads every input bit over the low bits,
// which select the slot.
inline uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
inline uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

template <class T> inline size_t slot_of(T x, size_t mask) {
  word_t<T> w;
  std::memcpy(&w, &x, sizeof w);
  return static_cast<size_t>(mix(w)) & mask;
}

// A float key with -0 made +0, so that the two zeros, equal by comparison, hash alike.
template <class T> inline T key(T x) {
  if constexpr (std::is_floating_point_v<T>) return x == 0 ? T(0) : x;
  else return x;
}

// 32- and 64-bit elements: a hash table with linear probing, at most half full, of S's values
// (NaNs left out, as keys). An empty slot holds `e`, the first key of S, which is not stored in a
// slot of its own: a probe ends at the first slot equal to the key sought, and a probe for e ends
// at once at an empty slot, so that e is found too. Returns 1 or 0, or -1 when the table's memory
// is not to be had.
template <class T> int hash_search(const T *s, size_t ns, const T *l, size_t nl) {
  size_t first = 0;
  while (first < ns && is_nan(s[first])) ++first;
  const bool nan = first > 0;
  if (first == ns) return nan ? direct_pass<T, 1, true>(sought<T, 1>(s, 1), l, nl) : 0;

  size_t cap = 16;
  while (cap / 2 < ns) {
    if (cap > SIZE_MAX / 2 / sizeof(T)) return -1;
    cap *= 2;
  }
  T *table = static_cast<T *>(mxMalloc(cap * sizeof(T)));
  if (!table) return -1;
  const size_t mask = cap - 1;
  const T e = key(s[first]);
  for (size_t h = 0; h < cap; ++h) table[h] = e;
  bool nan_in_s = nan;
  for (size_t j = first + 1; j < ns; ++j) {
    if (is_nan(s[j])) {
      nan_in_s = true;
      continue;
    }
    const T x = key(s[j]);
    size_t h = slot_of(x, mask);
    while (!(table[h] == e) && !(table[h] == x)) h = (h + 1) & mask;
    table[h] = x;
  }

  int found = 0;
  for (size_t i = 0; i < nl && !found; ++i) {
    if (is_nan(l[i])) {
      found = nan_in_s;
      continue;
    }
    const T x = key(l[i]);
    for (size_t h = slot_of(x, mask);; h = (h + 1) & mask) {
      const T v = table[h];
      if (v == x) {
        found = 1;
        break;
      }
      if (v == e) break;
    }
  }
  mxFree(table);
  return found;
}

// Whether some element of S equals some element of L, by set search; -1 when the set's memory
// is not to be had.
template <class T> int set_search(const T *s, size_t ns, const T *l, size_t nl) {
  if constexpr (sizeof(T) <= 2) return bitmap_search(s, ns, l, nl);
  else return hash_search(s, ns, l, nl);
}

} // namespace seekval

#endif

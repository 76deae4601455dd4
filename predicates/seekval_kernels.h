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
// in storage order, a block at a time, until a block holds one that is found. Its cost grows with
// |S| + |L| whatever the size of S;
// the hash table is the only memory Seekval asks for, and when it is not to be had the direct
// search answers instead.
//
// Element types: uint8_t, uint16_t, uint32_t and uint64_t compare bit patterns (integers and
// char); float and double compare by value, so +0 equals -0, and a NaN equals every NaN and
// nothing else.
#ifndef VARNOK_SEEKVAL_KERNELS_H
#define VARNOK_SEEKVAL_KERNELS_H


#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace seekval {

// The direct search is used for an S of up to this many values, by element type; a longer S is
// put into a set. Chosen by measurement (bench/seekval_bench.cpp): about the largest S for which
// the direct search over a long L is faster than the set search when no element of L is spared
// a lookup by the screening.
template <class T> constexpr size_t direct_max() {
  if constexpr (sizeof(T) == 1) return 32;
  else if constexpr (std::is_same_v<T, uint64_t>) return 8;
  else return 16;
}

// The most patterns one direct pass compares against, and the most values of S they come from: a
// float zero takes two patterns.
constexpr size_t patterns_max = 16;
template <class T> constexpr size_t group_max() { return std::is_floating_point_v<T> ? patterns_max / 2 : patterns_max; }

// Elements are compared as bit patterns of their width.
template <class T>
using word_t = std::conditional_t<sizeof(T) == 8, uint64_t,
                                  std::conditional_t<sizeof(T) == 4, uint32_t,
                                                     std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;

template <class T> inline word_t<T> pattern(const T *p) {
  word_t<T> w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Floating-point patterns: a value is NaN when its exponent bits are all ones and its fraction is
// not zero; the two zeros, equal by comparison, differ in the sign bit alone. Every other value
// compares equal to exactly one pattern, its own.
template <class W> constexpr W sign_bit = W(1) << (8 * sizeof(W) - 1);
template <class W> constexpr W exp_bits = sizeof(W) == 8 ? W(0x7ff0000000000000ull) : W(0x7f800000u);

template <class T> inline bool is_nan_pattern(word_t<T> w) {
  if constexpr (std::is_floating_point_v<T>) return (w & ~sign_bit<word_t<T>>) > exp_bits<word_t<T>>;
  else return false;
}
template <class T> inline bool is_zero_pattern(word_t<T> w) { return (w & ~sign_bit<word_t<T>>) == 0; }

// Two 32-bit words of an eight-byte element.
inline void words(const void *p, uint32_t &w0, uint32_t &w1) {
  std::memcpy(&w0, p, 4);
  std::memcpy(&w1, static_cast<const unsigned char *>(p) + 4, 4);
}

// ---- direct search -------------------------------------------------------------------------------

// The M patterns of one direct pass. 64-bit patterns are compared as their two 32-bit words, both
// equal: without SSE4.1 there is no vector compare of 8-byte integer lanes, but the compiler turns
// the word form into 4-byte vector compares.
template <class W, size_t M> struct Sought {
  W v[M];
  uint32_t w0[M], w1[M];
};

// p[0..np) with 0 < np <= M, the first pattern repeated into the places left over: a pattern sought
// twice changes no answer.
template <class W, size_t M> Sought<W, M> sought(const W *p, size_t np) {
  Sought<W, M> q;
  for (size_t j = 0; j < M; ++j) {
    q.v[j] = p[j < np ? j : 0];
    if constexpr (sizeof(W) == 8) words(&q.v[j], q.w0[j], q.w1[j]);
    else q.w0[j] = q.w1[j] = 0;
  }
  return q;
}

// Nonzero when the element at p has one of q's patterns, or is a NaN and Nan is set. The NaN test
// of 8-byte elements is on the words too: the high word without its sign above that of infinity,
// or equal to it with a nonzero low word (positive 32-bit values, so a signed compare serves).
template <class T, size_t M, bool Nan> inline uint32_t hits(const Sought<word_t<T>, M> &q, const T *p) {
  if constexpr (sizeof(T) == 8) {
    uint32_t w0, w1, h = 0;
    words(p, w0, w1);
    for (size_t j = 0; j < M; ++j) h |= static_cast<uint32_t>((w0 == q.w0[j]) & (w1 == q.w1[j]));
    if constexpr (Nan) {
      const int32_t hi = static_cast<int32_t>(w1 & 0x7fffffffu);
      h |= static_cast<uint32_t>((hi > 0x7ff00000) | ((hi == 0x7ff00000) & (w0 != 0)));
    }
    return h;
  } else {
    using W = word_t<T>;
    const W x = pattern(p);
    W h = 0;
    for (size_t j = 0; j < M; ++j) h |= static_cast<W>(x == q.v[j]);
    if constexpr (Nan) h |= static_cast<W>(static_cast<int32_t>(x & 0x7fffffffu) > 0x7f800000);
    return h;
  }
}

// Whether an element of L[0..n) matches q, in blocks of 256 bytes and then singly.
template <class T, size_t M, bool Nan> bool direct_pass(const Sought<word_t<T>, M> &q, const T *l, size_t n) {
  constexpr size_t B = 256 / sizeof(T);
  size_t k = 0;
  for (; n - k >= B; k += B) {
    word_t<T> hit = 0;
    for (size_t i = 0; i < B; ++i) hit |= static_cast<word_t<T>>(hits<T, M, Nan>(q, l + k + i));
    if (hit) return true;
  }
  for (; k < n; ++k)
    if (hits<T, M, Nan>(q, l + k)) return true;
  return false;
}

template <class T, bool Nan> bool direct_patterns(const word_t<T> *p, size_t np, const T *l, size_t nl) {
  if (np == 1) return direct_pass<T, 1, Nan>(sought<word_t<T>, 1>(p, np), l, nl);
  if (np == 2) return direct_pass<T, 2, Nan>(sought<word_t<T>, 2>(p, np), l, nl);
  if (np <= 4) return direct_pass<T, 4, Nan>(sought<word_t<T>, 4>(p, np), l, nl);
  if (np <= 8) return direct_pass<T, 8, Nan>(sought<word_t<T>, 8>(p, np), l, nl);
  return direct_pass<T, 16, Nan>(sought<word_t<T>, 16>(p, np), l, nl);
}

// One pass over L for 0 < ns <= group_max values of S: each value its pattern, a zero both zeros'
// patterns, a NaN the NaN test. An S of NaNs alone is sought as the pattern of its first NaN,
// which only a NaN matches, and the NaN test.
template <class T> bool direct_group(const T *s, size_t ns, const T *l, size_t nl) {
  using W = word_t<T>;
  W p[patterns_max];
  size_t np = 0;
  bool nan = false;
  for (size_t j = 0; j < ns; ++j) {
    const W w = pattern(s + j);
    if (is_nan_pattern<T>(w)) {
      nan = true;
    } else if (std::is_floating_point_v<T> && is_zero_pattern<T>(w)) {
      p[np++] = 0;
      p[np++] = sign_bit<W>;
    } else {
      p[np++] = w;
    }
  }
  if (np == 0) p[np++] = pattern(s);
  return nan ? direct_patterns<T, true>(p, np, l, nl) : direct_patterns<T, false>(p, np, l, nl);
}

// Whether some element of S[0..ns) equals some element of L[0..nl), by direct search.
template <class T> bool direct_search(const T *s, size_t ns, const T *l, size_t nl) {
  constexpr size_t G = group_max<T>();
  if (ns <= G) return ns > 0 && direct_group(s, ns, l, nl);
  constexpr size_t C = 16384 / sizeof(T);
  for (size_t k = 0; k < nl; k += C) {
    const size_t m = nl - k < C ? nl - k : C;
    for (size_t g = 0; g < ns; g += G)
      if (direct_group(s + g, ns - g < G ? ns - g : G, l + k, m)) return true;
  }
  return false;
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

// Hash of a 32- or 64-bit pattern: its product with an odd constant near 2^64 / phi
// (multiplicative hashing), whose high bits depend on every bit of the pattern. The top `bits` bits
// select the pattern's bucket among 2^bits; the top bits + filter_shift its bit of the filter.
inline uint64_t hash_of(uint64_t x) { return x * 0x9e3779b97f4a7c15ull; }
inline size_t bucket_of(uint64_t x, unsigned bits) { return static_cast<size_t>(hash_of(x) >> (64 - bits)); }

// The filter has 2^filter_shift bits per bucket, at least 8 per pattern of S, so that about one
// absent element in ten passes it and goes on to its bucket.
constexpr unsigned filter_shift = 4;

// Slots per bucket of the hash table. A key goes into the first free slot of its bucket, or of the
// buckets after it when that is full; the slots of a bucket fill in order, so a bucket is full
// when its last slot is.
constexpr size_t bucket_len = 4;

// Whether bucket b holds w, all its slots compared without a branch.
template <class W> inline bool in_bucket(const W *b, W w) {
  return ((b[0] == w) | (b[1] == w) | (b[2] == w) | (b[3] == w)) != 0;
}

// Whether x is in the table, looked up from bucket h of mask + 1 buckets whose free slots hold e.
template <class W> inline bool in_table(const W *table, size_t mask, W e, size_t h, W x) {
  const W *b = table + h * bucket_len;
  if (in_bucket(b, x)) return true;
  // A full bucket: the key may lie in the buckets after it, up to the first that is not full.
  while (b[bucket_len - 1] != e) {
    h = (h + 1) & mask;
    b = table + h * bucket_len;
    if (in_bucket(b, x)) return true;
  }
  return false;
}

// Elements are screened against the range of S's values in blocks of this many, the tests ORed
// without a branch, and only a block holding an element inside the range (or a NaN where S has
// one) is looked up in the table.
constexpr size_t screen_len = 64;

// Blocks looked up without screening after one that passed it.
constexpr size_t unscreened_after_pass = 7;

// The key that screening compares: one that never decreases along the class's order, so that an
// element whose key lies outside the keys of S is not in S. Singles by value; 32-bit patterns as
// unsigned; 8-byte elements by their high word alone, because the compiler makes vector compares
// of 4-byte lanes only: a uint64 pattern's high word as unsigned, and a double's high word as a
// signed number that grows with the value (negative values with their other bits flipped). The
// two zeros of a double have different keys, so a zero of S counts with both.
template <class T>
using screen_t = std::conditional_t<
    std::is_same_v<T, float>, float,
    std::conditional_t<std::is_same_v<T, double>, int32_t, std::conditional_t<sizeof(T) == 8, uint32_t, word_t<T>>>>;

template <class T> inline screen_t<T> screen_key(const T *p) {
  if constexpr (std::is_same_v<T, float>) {
    return *p;
  } else if constexpr (sizeof(T) == 8) {
    uint32_t w0, w1;
    words(p, w0, w1);
    if constexpr (std::is_same_v<T, double>) {
      const int32_t h = static_cast<int32_t>(w1);
      return h ^ ((h >> 31) & 0x7fffffff);
    } else {
      return w1;
    }
  } else {
    return pattern(p);
  }
}

// Whether the 8-byte element at p is a NaN, tested on its words as in the direct pass.
inline bool nan_words(const void *p) {
  uint32_t w0, w1;
  words(p, w0, w1);
  const int32_t hi = static_cast<int32_t>(w1 & 0x7fffffffu);
  return (hi > 0x7ff00000) | ((hi == 0x7ff00000) & (w0 != 0));
}

// Screening of L[0..m): bit 0 set when an element's key lies within [lo, hi], bit 1 when an
// element is a NaN.
template <class T> inline uint32_t screen(const T *p, size_t m, screen_t<T> lo, screen_t<T> hi) {
  uint32_t in = 0, nan = 0;
  for (size_t i = 0; i < m; ++i) {
    const screen_t<T> r = screen_key(p + i);
    in |= static_cast<uint32_t>((r >= lo) & (r <= hi));
    if constexpr (std::is_same_v<T, float>) nan |= static_cast<uint32_t>(r != r);
    if constexpr (std::is_same_v<T, double>) nan |= static_cast<uint32_t>(nan_words(p + i));
  }
  return in | (nan << 1);
}

// 32- and 64-bit elements: a hash table of the patterns of S's values (NaNs left out, and a zero
// of a float class as both zeros), with at least twice as many slots as patterns, and a bitmap
// filter that most absent elements of L fail without touching the table. A free slot
// holds `e`, the first pattern, which takes no slot of its own: a lookup that meets a free slot
// in the bucket where its pattern would be has found it if it is e, and knows it absent otherwise.
// A NaN of L is no pattern of the table, so it is never found there; whether S holds a NaN is
// kept apart. Returns 1 or 0, or -1 when the table's memory is not to be had.
//
// The table comes from the C runtime, not from the host: a host refuses memory by ending the call
// with its own error, and Seekval raises none; a refused table leaves the answer to the direct
// search. Nothing between the allocation and the free can end the call. Tests give `obtain` a
// function that refuses.
template <class T, void *(*obtain)(size_t) = std::malloc>
int hash_search(const T *s, size_t ns, const T *l, size_t nl) {
  using W = word_t<T>;
  using R = screen_t<T>;
  size_t first = 0;
  while (first < ns && is_nan_pattern<T>(pattern(s + first))) ++first;
  bool nan = first > 0;
  if (first == ns) return nan ? direct_group(s, 1, l, nl) : 0;

  // At most ns + 1 patterns: a zero adds the other zero's.
  unsigned bits = 2;
  while ((size_t(1) << bits) * bucket_len / 2 <= ns) {
    if (bits + filter_shift >= 8 * sizeof(size_t) - 1 || (size_t(1) << bits) > SIZE_MAX / 4 / bucket_len / sizeof(W))
      return -1;
    ++bits;
  }
  const size_t buckets = size_t(1) << bits;
  const size_t slots = buckets * bucket_len, mask = buckets - 1, filter_words = (buckets << filter_shift) / 32;
  // The table and, after it, the filter: one bit per hash value of its width, set for S's patterns.
  W *table = static_cast<W *>(obtain(slots * sizeof(W) + filter_words * sizeof(uint32_t)));
  if (!table) return -1;
  uint32_t *filter = reinterpret_cast<uint32_t *>(table + slots);
  const unsigned filter_bits = bits + filter_shift;
  const W e = pattern(s + first);
  for (size_t h = 0; h < slots; ++h) table[h] = e;
  for (size_t f = 0; f < filter_words; ++f) filter[f] = 0;
  auto insert = [table, filter, bits, filter_bits, mask, e](W x) {
    const size_t f = static_cast<size_t>(hash_of(x) >> (64 - filter_bits));
    filter[f >> 5] |= uint32_t(1) << (f & 31);
    for (size_t h = bucket_of(x, bits);; h = (h + 1) & mask) {
      W *b = table + h * bucket_len;
      size_t i = 0;
      while (i < bucket_len && b[i] != e && b[i] != x) ++i;
      if (i < bucket_len) {
        b[i] = x;
        return;
      }
    }
  };
  R lo = screen_key(s + first), hi = lo;
  auto widen = [&lo, &hi](R r) {
    if (r < lo) lo = r;
    if (r > hi) hi = r;
  };
  for (size_t j = first; j < ns; ++j) {
    const W w = pattern(s + j);
    if (is_nan_pattern<T>(w)) {
      nan = true;
      continue;
    }
    insert(w);
    widen(screen_key(s + j));
    if (std::is_floating_point_v<T> && is_zero_pattern<T>(w)) {
      insert(w ^ sign_bit<W>);
      // The screening keys of a double's two zeros differ: that of +0 is 0, that of -0 is -1.
      if (std::is_same_v<T, double>) widen(R(0)), widen(R(-1));
    }
  }

  // A block that passes the screening hints that L runs inside S's range, where screening spares
  // no lookup: the blocks after it are looked up unscreened, unless S holds a NaN, which only the
  // screening notices.
  int found = 0;
  size_t unscreened = 0;
  for (size_t k = 0; k < nl && !found; k += screen_len) {
    const size_t m = nl - k < screen_len ? nl - k : screen_len;
    if (unscreened) {
      --unscreened;
    } else {
      const uint32_t seen = screen(l + k, m, lo, hi);
      if (nan && (seen & 2)) {
        found = 1;
        break;
      }
      if (!(seen & 1)) continue;
      if (!nan) unscreened = unscreened_after_pass;
    }
    for (size_t i = k; i < k + m && !found; ++i) {
      const W x = pattern(l + i);
      const uint64_t h = hash_of(x);
      const size_t f = static_cast<size_t>(h >> (64 - filter_bits));
      if ((filter[f >> 5] >> (f & 31)) & 1) found = in_table(table, mask, e, static_cast<size_t>(h >> (64 - bits)), x);
    }
  }
  std::free(table);
  return found;
}

// Whether some element of S equals some element of L, by set search; -1 when the set's memory
// is not to be had.
template <class T, void *(*obtain)(size_t) = std::malloc>
int set_search(const T *s, size_t ns, const T *l, size_t nl) {
  if constexpr (sizeof(T) <= 2) return bitmap_search(s, ns, l, nl);
  else return hash_search<T, obtain>(s, ns, l, nl);
}

} // namespace seekval

#endif

// Shuffle's random generator: Marsaglia's KISS with a 32-bit multiply-with-carry part, and the
// exact bounded draw that every permutation of Shuffle takes its random integers from.
//
// The state is one set of four words for the whole module. It takes its load values when the
// host loads Shuffle and changes only by stepping or by seeding, so a seed and the same sequence
// of calls always give the same results. Step and draw are inline because the permutation loops
// call them once per element.
#ifndef SHUFFLE_KISS_H
#define SHUFFLE_KISS_H

#include "varnok_host.h"

#include <stdint.h>

struct ShuffleKiss {
  uint32_t x; // congruential word
  uint32_t y; // xorshift word
  uint32_t z; // multiply-with-carry word
  uint32_t c; // carry word
};

extern ShuffleKiss shuffle_kiss;

// One step of all four words; the output is formed from their new values.
inline uint32_t shuffle_step() {
  ShuffleKiss &s = shuffle_kiss;
  s.x = 69069u * s.x + 12345u;
  s.y ^= s.y << 13;
  s.y ^= s.y >> 17;
  s.y ^= s.y << 5;
  const uint64_t t = 698769069ull * s.z + s.c;
  s.z = static_cast<uint32_t>(t);
  s.c = static_cast<uint32_t>(t >> 32);
  return s.x + s.y + s.z;
}

// Uniform integer in [0, n). Outputs at or above L = n * floor((2^32 - 1) / n) are thrown away
// so that every result is equally likely; n < 2 gives 0 without a step.
// With m = r mod n, r < L holds exactly when r - m <= 2^32 - 1 - n: r - m is n * floor(r / n),
// and floor(r / n) < floor((2^32 - 1) / n) means one more multiple of n still fits below 2^32.
// So the one division that the result needs also decides the rejection.
inline uint32_t shuffle_draw(uint32_t n) {
  if (n < 2) {
    return 0;
  }
  const uint32_t top = 0xFFFFFFFFu - n;
  for (;;) {
    const uint32_t r = shuffle_step();
    const uint32_t m = r % n;
    if (r - m <= top) {
      return m;
    }
  }
}

// Shuffle(Seed, 'seed'): resets the state to its load values and mixes in 0, 1 or 4 doubles.
void shuffle_seed(const mxArray *seed);
// Shuffle(Any, 'lock') and Shuffle(Any, 'unlock'), through the host's lock state.
void shuffle_lock();
void shuffle_unlock();
// Shuffle without inputs or outputs: six lines about the build and the lock state.
void shuffle_banner();

#endif

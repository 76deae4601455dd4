// Shuffle's generator state, its seeding, the lock commands and the banner.
#include "shuffle_kiss.h"

// The load values are also the state that every seeding starts from.
static const ShuffleKiss kiss_default = {123456789u, 362436000u, 521288629u, 7654321u};

ShuffleKiss shuffle_kiss = kiss_default;

// The carry word is kept below the multiplier so that the multiply-with-carry part stays on its
// long cycle.
static const uint32_t carry_modulus = 698769069u;

static void bad_seed() {
  mexErrMsgIdAndTxt("Varnok:Shuffle:BadSeed",
                    "*** Shuffle[mex]: Input [Seed] must be a DOUBLE with 0, 1 or 4 elements.");
}

// A seed value as a 32-bit word: truncated toward zero to a signed 64-bit integer, of which the
// low 32 bits of the two's complement count (so -1 is 4294967295 and 2^32 + 5 is 5). NaN,
// infinities and magnitudes of 2^63 or more have no such integer and give 0.
static uint32_t seed_word(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) {
    return 0;
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// The four values of a four-element seed in storage order. A sparse seed stores only its
// nonzeros, so its full values are rebuilt from the row and column indices.
static void seed_values(const mxArray *seed, double v[4]) {
  const double *pr = mxGetPr(seed);
  if (!mxIsSparse(seed)) {
    for (int i = 0; i < 4; ++i) {
      v[i] = pr[i];
    }
    return;
  }
  for (int i = 0; i < 4; ++i) {
    v[i] = 0.0;
  }
  const mwIndex *ir = mxGetIr(seed);
  const mwIndex *jc = mxGetJc(seed);
  const size_t m = mxGetM(seed);
  const size_t n = mxGetN(seed);
  for (size_t j = 0; j < n; ++j) {
    for (mwIndex k = jc[j]; k < jc[j + 1]; ++k) {
      v[ir[k] + j * m] = pr[k];
    }
  }
}

void shuffle_seed(const mxArray *seed) {
  if (!mxIsDouble(seed)) {
    bad_seed();
  }
  ShuffleKiss &s = shuffle_kiss;
  s = kiss_default;
  const size_t count = mxGetNumberOfElements(seed);
  if (count == 0) {
    return;
  }
  if (count == 1) {
    const uint32_t w = seed_word(mxGetScalar(seed));
    s.x ^= w;
    uint32_t r = shuffle_step();
    s.y = r ^ s.y ^ w;
    r = shuffle_step();
    s.z = r ^ s.z ^ w;
    r = shuffle_step();
    s.c = (r ^ s.c ^ w) % carry_modulus;
  } else if (count == 4) {
    double v[4];
    seed_values(seed, v);
    s.x ^= seed_word(v[0]);
    s.y ^= seed_word(v[1]);
    s.z ^= seed_word(v[2]);
    s.c = (s.c ^ seed_word(v[3])) % carry_modulus;
  } else {
    bad_seed();
  }
  // Warm-up: 67 to 129 discarded steps, so that nearby seeds part ways before the first draw.
  const uint32_t m = shuffle_step() % 63u + 67u;
  for (uint32_t i = 0; i < m; ++i) {
    shuffle_step();
  }
}

void shuffle_lock() {
  if (!mexIsLocked()) {
    mexLock();
    mexPrintf("::: Shuffle[mex]: locked\n");
  }
}

void shuffle_unlock() {
  if (mexIsLocked()) {
    mexUnlock();
    mexPrintf("::: Shuffle[mex]: unlocked\n");
  }
}

void shuffle_banner() {
  mexPrintf("Shuffle\n");
  mexPrintf("Compiled:          %s %s\n", __DATE__, __TIME__);
  mexPrintf("Integer mode:      exact\n");
  mexPrintf("Cell/struct input: rejected\n");
  mexPrintf("Locked mex:        %s\n", mexIsLocked() ? "on" : "off");
  mexPrintf("Auto lock:         off\n");
}

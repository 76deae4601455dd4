// The precision field of the x87 unit: the only platform-dependent code of Accumex.
//
// fpu_precision_get() reads the control setting unchanged; fpu_precision_set(bits) sets the field
// to a 64- or 53-bit significand; fpu_precision_put(saved) writes back only the field of a setting
// read before. 32-bit Windows does it through the run-time library; elsewhere on x86 the control
// word is read and loaded directly, since 64-bit Windows' run-time ignores the field. Targets
// without an x87 unit have nothing to set.
#ifndef ACCUMEX_FPU_H
#define ACCUMEX_FPU_H

#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))

#include <float.h>

typedef unsigned int fpu_setting;

static inline fpu_setting fpu_precision_get(void) { return _control87(0, 0); }
static inline void fpu_precision_set(int bits) {
  _control87(bits == 64 ? _PC_64 : _PC_53, _MCW_PC);
}
static inline void fpu_precision_put(fpu_setting saved) { _control87(saved, _MCW_PC); }

#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))

typedef unsigned short fpu_setting;

// Bits 8 and 9 of the control word: 10 for a 53-bit significand, 11 for a 64-bit one. The memory
// clobbers keep the compiler from moving the walk's loads and stores across the change.
enum { FPU_PC_MASK = 0x300, FPU_PC_53 = 0x200, FPU_PC_64 = 0x300 };

static inline fpu_setting fpu_precision_get(void) {
  fpu_setting w;
  __asm__ __volatile__("fnstcw %0" : "=m"(w) : : "memory");
  return w;
}
static inline void fpu_load(fpu_setting w) { __asm__ __volatile__("fldcw %0" : : "m"(w) : "memory"); }
static inline void fpu_precision_set(int bits) {
  const fpu_setting w = fpu_precision_get();
  fpu_load((fpu_setting)((w & ~FPU_PC_MASK) | (bits == 64 ? FPU_PC_64 : FPU_PC_53)));
}
static inline void fpu_precision_put(fpu_setting saved) {
  const fpu_setting w = fpu_precision_get();
  fpu_load((fpu_setting)((w & ~FPU_PC_MASK) | (saved & FPU_PC_MASK)));
}

#else

typedef unsigned int fpu_setting;

static inline fpu_setting fpu_precision_get(void) { return 0; }
static inline void fpu_precision_set(int bits) { (void)bits; }
static inline void fpu_precision_put(fpu_setting saved) { (void)saved; }

#endif

#endif

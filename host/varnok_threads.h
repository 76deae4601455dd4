/* Worker threads for large calls.
 *
 * A deliverable whose output elements (or columns) are independent splits a large call into
 * contiguous ranges of work units and runs each range on its own thread:
 *
 *   varnok::parallel_for(units, min_units_per_thread, [&](size_t begin, size_t end) { ... });
 *
 * Rules the callers keep, so that a result never depends on the number of threads:
 *   - every unit is computed by the same operations whichever range it falls in;
 *   - the body touches only raw buffers: no host operation (mx*, mex*) runs on a worker, and the
 *     body neither throws nor raises an error;
 *   - every worker has ended when parallel_for returns, so nothing runs when the module is
 *     cleared or unloaded.
 * The first range runs on the calling thread. A call with fewer than two ranges' worth of units
 * runs there alone without asking anything of the system, so small calls cost nothing extra.
 * Workers start with the calling thread's floating-point control settings (x87 precision and
 * rounding, SSE rounding and flush modes), so they compute exactly as the calling thread would.
 *
 * How many threads: the CPUs the process may run on (its affinity mask), at most the number in
 * the environment variable OMP_NUM_THREADS when that is set to a positive number (Octave users'
 * usual switch; OMP_NUM_THREADS=1 turns threads off), and, in MATLAB and the embedded host, at
 * most what maxNumCompThreads answers. A thread the system refuses to start leaves its range to
 * the calling thread.
 *
 * Threads come from the platform itself (Win32 CreateThread, POSIX pthread_create), so Windows
 * builds need no extra run-time library.
 */
#ifndef VARNOK_THREADS_H
#define VARNOK_THREADS_H

#include "varnok_host.h"

#include <stddef.h>
#include <stdlib.h>

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <pthread.h>
#  include <sched.h>
#  include <unistd.h>
#endif

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#  include <xmmintrin.h>
#  define VARNOK_THREADS_MXCSR 1
#endif
#if defined(_MSC_VER) && defined(_M_IX86)
#  include <float.h>
#endif

namespace varnok {

/* The most threads any call starts; far above the cores of a desktop, it only bounds the
 * bookkeeping on the stack. */
const unsigned kMaxThreads = 256;

/* CPUs this process may run on. */
inline unsigned affinity_cpus() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n;
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? (unsigned)n : 1u;
#else
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (unsigned)n : 1u;
#endif
}

/* The leading positive number of OMP_NUM_THREADS ("4" or "4,2"); 0 when unset or not a number. */
inline unsigned env_thread_limit() {
  const char *s = getenv("OMP_NUM_THREADS");
  if (s == NULL) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  unsigned long n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    n = n * 10 + (unsigned long)(*s - '0');
    if (n > kMaxThreads) n = kMaxThreads;
  }
  return (unsigned)n;
}

/* maxNumCompThreads of a host that has it (MATLAB, and the embedded host that plays MATLAB when
 * a test defines it); 0 when the host gives no positive answer. Octave has no such function. */
inline unsigned host_thread_limit() {
#if defined(HAVE_OCTAVE) || defined(VARNOK_OCTAVE_NATIVE)
  return 0;
#else
  mxArray *out = NULL;
  mxArray *err = mexCallMATLABWithTrap(1, &out, 0, NULL, "maxNumCompThreads");
  if (err != NULL) {
    mxDestroyArray(err);
    return 0;
  }
  if (out == NULL) return 0;
  const double v = mxIsNumeric(out) && !mxIsEmpty(out) ? mxGetScalar(out) : 0.0;
  mxDestroyArray(out);
  if (!(v >= 1.0)) return 0;
  return v >= (double)kMaxThreads ? kMaxThreads : (unsigned)v;
#endif
}

/* Threads a large call may use now. Calls into the host, so only on the calling thread. */
inline unsigned thread_limit() {
  unsigned n = affinity_cpus();
  const unsigned env = env_thread_limit();
  if (env != 0 && env < n) n = env;
  if (n > 1) {
    const unsigned host = host_thread_limit();
    if (host != 0 && host < n) n = host;
  }
  if (n > kMaxThreads) n = kMaxThreads;
  return n;
}

/* The calling thread's floating-point control settings, which each worker adopts. */
struct FpControl {
  unsigned short x87;
  unsigned int mxcsr;
};

inline FpControl fp_control_get() {
  FpControl c = {0, 0};
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
  __asm__ __volatile__("fnstcw %0" : "=m"(c.x87));
#elif defined(_MSC_VER) && defined(_M_IX86)
  c.x87 = (unsigned short)_control87(0, 0);
#endif
#if defined(VARNOK_THREADS_MXCSR)
  c.mxcsr = _mm_getcsr();
#endif
  return c;
}

inline void fp_control_set(const FpControl &c) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
  __asm__ __volatile__("fldcw %0" : : "m"(c.x87));
#elif defined(_MSC_VER) && defined(_M_IX86)
  _control87(c.x87, _MCW_PC | _MCW_RC | _MCW_DN | _MCW_EM);
#endif
#if defined(VARNOK_THREADS_MXCSR)
  _mm_setcsr(c.mxcsr);
#endif
  (void)c;
}

template <class Body>
struct ThreadRange {
  const Body *body;
  size_t begin;
  size_t end;
  FpControl fp;
};

template <class Body>
#if defined(_WIN32)
DWORD WINAPI run_range(LPVOID p)
#else
void *run_range(void *p)
#endif
{
  const ThreadRange<Body> *r = static_cast<const ThreadRange<Body> *>(p);
  fp_control_set(r->fp);
  (*r->body)(r->begin, r->end);
  return 0;
}

/* Runs body(begin, end) over [0, units) in contiguous ranges, one per thread, each range at
 * least min_units long (so that below 2 * min_units the call stays on the calling thread). The
 * ranges are as equal as whole units allow; which range a unit falls in never changes what is
 * computed for it. */
template <class Body>
void parallel_for(size_t units, size_t min_units, const Body &body) {
  if (min_units == 0) min_units = 1;
  if (units / 2 < min_units) {
    if (units > 0) body(0, units);
    return;
  }
  size_t parts = units / min_units;
  const unsigned limit = thread_limit();
  if (parts > limit) parts = limit;
  if (parts < 2) {
    body(0, units);
    return;
  }

  ThreadRange<Body> ranges[kMaxThreads];
#if defined(_WIN32)
  HANDLE threads[kMaxThreads];
#else
  pthread_t threads[kMaxThreads];
#endif
  bool started[kMaxThreads];
  const FpControl fp = fp_control_get();
  const size_t share = units / parts, extra = units % parts;
  size_t at = 0;
  for (size_t k = 0; k < parts; ++k) {
    const size_t len = share + (k < extra ? 1 : 0);
    ranges[k].body = &body;
    ranges[k].begin = at;
    ranges[k].end = at + len;
    ranges[k].fp = fp;
    at += len;
  }
#if !defined(_WIN32)
  // Workers get the stack a Windows thread gets by default (1 MiB) rather than glibc's 8 MiB:
  // stacks that small stay in the C library's cache of freed stacks from one call to the next,
  // where fifteen 8 MiB stacks would be mapped and unmapped anew on every call.
  pthread_attr_t attr;
  const bool attr_ok = pthread_attr_init(&attr) == 0;
  if (attr_ok) pthread_attr_setstacksize(&attr, (size_t)1 << 20);
#endif
  for (size_t k = 1; k < parts; ++k) {
#if defined(_WIN32)
    threads[k] = CreateThread(NULL, 0, run_range<Body>, &ranges[k], 0, NULL);
    started[k] = threads[k] != NULL;
#else
    started[k] = pthread_create(&threads[k], attr_ok ? &attr : NULL, run_range<Body>, &ranges[k]) == 0;
#endif
  }
#if !defined(_WIN32)
  if (attr_ok) pthread_attr_destroy(&attr);
#endif
  body(ranges[0].begin, ranges[0].end);
  for (size_t k = 1; k < parts; ++k) {
    if (!started[k]) {
      body(ranges[k].begin, ranges[k].end);
      continue;
    }
#if defined(_WIN32)
    WaitForSingleObject(threads[k], INFINITE);
    CloseHandle(threads[k]);
#else
    pthread_join(threads[k], NULL);
#endif
  }
}

/* Marks a function that must stay one copy of machine code (see LineParts). */
#if defined(_MSC_VER)
#  define VARNOK_OUT_OF_LINE __declspec(noinline)
#else
#  define VARNOK_OUT_OF_LINE __attribute__((noinline))
#endif

/* An array of N elements made of lines of `line` elements each (N a whole number of lines), cut
 * into parts in a way that depends on the shape alone: a line shorter than part_len goes whole
 * into a part with the lines that follow it, a longer line is cut at multiples of part_len. A
 * kernel that computes each part with one out-of-line function (VARNOK_OUT_OF_LINE) gives the
 * same bits whichever thread runs a part, even where two inlined copies of a loop could differ
 * (which of two NaNs an operation keeps). */
struct LineParts {
  size_t N, line, part_len, lines_each, cuts, count;
};

inline LineParts line_parts(size_t N, size_t line, size_t part_len) {
  LineParts p = {N, line, part_len, 1, 1, 0};
  if (line <= part_len) {
    p.lines_each = part_len / line;
    p.count = (N / line + p.lines_each - 1) / p.lines_each;
  } else {
    p.cuts = (line + part_len - 1) / part_len;
    p.count = N / line * p.cuts;
  }
  return p;
}

/* The elements [*begin, *end) of part k. */
inline void line_part_range(const LineParts &p, size_t k, size_t *begin, size_t *end) {
  if (p.cuts == 1) {
    *begin = k * p.lines_each * p.line;
    *end = p.N - *begin < p.lines_each * p.line ? p.N : *begin + p.lines_each * p.line;
    return;
  }
  const size_t at = k / p.cuts * p.line, cut = k % p.cuts * p.part_len;
  *begin = at + cut;
  *end = at + (p.line - cut < p.part_len ? p.line : cut + p.part_len);
}

/* Calls part(begin, end) for every part of p, the parts split over threads when they hold at
 * least twice min_elements elements. */
template <class Part>
void parallel_parts(const LineParts &p, size_t min_elements, const Part &part) {
  const size_t len = p.cuts == 1 ? p.lines_each * p.line : p.part_len;
  parallel_for(p.count, (min_elements + len - 1) / len, [&](size_t first, size_t last) {
    for (size_t k = first; k < last; ++k) {
      size_t begin, end;
      line_part_range(p, k, &begin, &end);
      part(begin, end);
    }
  });
}

} /* namespace varnok */

#endif /* VARNOK_THREADS_H */

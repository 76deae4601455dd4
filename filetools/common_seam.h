// The test seam of the file tools' platform calls.
//
// Every platform call whose failure a test cannot provoke with a real file system (a time
// conversion, the full-path function asking for another size between two calls) is made through
// ft_seam:
//
//   BOOL ok = ft_seam<BOOL>("FileTimeToSystemTime", [&] { return FileTimeToSystemTime(&ft, &st); });
//
// Built for our tests (VARNOK_FILETOOLS_SEAMS, set by filetools/CMakeLists.txt when the suites
// are built), each pass asks the seam library (seam_control.h) whether a test armed this call;
// if so the call is not made and the armed value is returned in its place. Built any other way
// (MATLAB's mex, Octave's mkoctfile, the package) the lambda is called directly and nothing else
// is compiled in.
#ifndef VARNOK_FILETOOLS_COMMON_SEAM_H
#define VARNOK_FILETOOLS_COMMON_SEAM_H

#if defined(VARNOK_FILETOOLS_SEAMS)

#if defined(_WIN32)
#define VARNOK_SEAM_API __declspec(dllimport)
#else
#define VARNOK_SEAM_API __attribute__((visibility("default")))
#endif

// True when the pass of the call named op is armed; *value then holds what it returns.
extern "C" VARNOK_SEAM_API int varnok_seam_take(const char *op, long long *value);

template <class R, class F> inline R ft_seam(const char *op, F call) {
  long long value;
  if (varnok_seam_take(op, &value)) return static_cast<R>(value);
  return call();
}

#else

template <class R, class F> inline R ft_seam(const char *, F call) { return call(); }

#endif

#endif

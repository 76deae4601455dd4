// Control side of the file tools' test seam (common_seam.h): a test arms a named platform call,
// and the next passes of that call in any deliverable return the armed value instead of being
// made. The state lives in the seam library, which the test builds of the deliverables and their
// suites share, so it survives a deliverable's load and clear.
//
//   ftseam::arm("SystemTimeToTzSpecificLocalTime", 1, 0);  // its next pass returns 0 (failure)
//   auto r = vt::call("Stampread", 1, {name.get()});
//   ftseam::reset();
#ifndef VARNOK_FILETOOLS_SEAM_CONTROL_H
#define VARNOK_FILETOOLS_SEAM_CONTROL_H

#if defined(_WIN32)
#if defined(VARNOK_BUILDING_SEAMS)
#define VARNOK_SEAM_CONTROL_API __declspec(dllexport)
#else
#define VARNOK_SEAM_CONTROL_API __declspec(dllimport)
#endif
#else
#define VARNOK_SEAM_CONTROL_API __attribute__((visibility("default")))
#endif

extern "C" {
// The pass of op that comes nth from now (1 = the next) returns value; other passes make the
// call. Arming op again replaces what was armed for it.
VARNOK_SEAM_CONTROL_API void varnok_seam_arm(const char *op, unsigned nth, long long value);
// Disarms every call and forgets the passes counted.
VARNOK_SEAM_CONTROL_API void varnok_seam_reset(void);
// Passes of op since the last reset, made or replaced.
VARNOK_SEAM_CONTROL_API unsigned varnok_seam_passes(const char *op);
}

namespace ftseam {
inline void arm(const char *op, unsigned nth, long long value) { varnok_seam_arm(op, nth, value); }
inline void reset() { varnok_seam_reset(); }
inline unsigned passes(const char *op) { return varnok_seam_passes(op); }
} // namespace ftseam

#endif

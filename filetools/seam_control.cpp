// The seam library: which platform calls of the file tools a test armed, and how often each was
// passed (see seam_control.h and common_seam.h). Built for the test suites only.
#include "seam_control.h"

#include <map>
#include <string>

namespace {

struct Seam {
  unsigned passes = 0;
  unsigned armed_at = 0; // the pass that returns value; 0 when nothing is armed
  long long value = 0;
};

std::map<std::string, Seam> &seams() {
  static std::map<std::string, Seam> table;
  return table;
}

} // namespace

extern "C" VARNOK_SEAM_CONTROL_API int varnok_seam_take(const char *op, long long *value) {
  Seam &s = seams()[op];
  ++s.passes;
  if (s.armed_at == 0 || s.passes != s.armed_at) return 0;
  s.armed_at = 0;
  *value = s.value;
  return 1;
}

void varnok_seam_arm(const char *op, unsigned nth, long long value) {
  Seam &s = seams()[op];
  s.armed_at = nth ? s.passes + nth : 0;
  s.value = value;
}

void varnok_seam_reset(void) { seams().clear(); }

unsigned varnok_seam_passes(const char *op) {
  auto it = seams().find(op);
  return it == seams().end() ? 0 : it->second.passes;
}

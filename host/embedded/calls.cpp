// Running a call: the gateway's inputs and outputs, errors that end the call at once, warnings and
// printed text, mexCallMATLAB into registered functions or other deliverables, figure properties
// and the x87 precision field a call starts with.
#include "internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

using namespace vhost::detail;

namespace {

// Measures with a copy of ap first, since a va_list that vsnprintf has walked can't be walked
// again. A negative (failed) or zero length gives an empty string.
std::string vformat(const char *fmt, va_list ap) {
  va_list aq;
  va_copy(aq, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, aq);
  va_end(aq);
  std::string s(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&s[0], size_t(n) + 1, fmt, ap);
  return s;
}

// Built on first use, so a function can be registered during static initialization.
std::map<std::string, vhost::Callback> &registry() {
  static std::map<std::string, vhost::Callback> r;
  return r;
}

// Values set on handles that have no window, by handle and then property name. The map owns the
// arrays.
std::map<double, std::map<std::string, mxArray *>> &figures() {
  static std::map<double, std::map<std::string, mxArray *>> f;
  return f;
}

#if defined(_WIN32)
// Bits of x87 precision set before a top-level call; 0 leaves the control word as the host has it.
int call_precision = 53;
#else
int call_precision = 0;
#endif

// Slots past the requested outputs that a gateway must leave alone.
constexpr int guard_slots = 8;

} // namespace

namespace vhost::detail {

#if defined(__i386__) || defined(__x86_64__)
unsigned short control_word() {
  unsigned short cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void set_control_word(unsigned short cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
// Bits 8 and 9 of the control word hold the precision field. The value 1 is reserved and gives 0.
int precision_bits() {
  switch ((control_word() >> 8) & 3) {
  case 0: return 24;
  case 2: return 53;
  case 3: return 64;
  default: return 0;
  }
}
// A width other than 24 or 53 selects 64. With control word 0x037F and bits 53, the field is
// cleared to give 0x007F, then 2 << 8 makes it 0x027F.
void set_precision_bits(int bits) {
  unsigned short pc = bits == 24 ? 0 : bits == 53 ? 2 : 3;
  set_control_word(static_cast<unsigned short>((control_word() & ~0x300u) | (pc << 8)));
}
#else
unsigned short control_word() { return 0; }
void set_control_word(unsigned short) {}
int precision_bits() { return 0; }
void set_precision_bits(int) {}
#endif

// Used by vhost::call with nested false and by dispatch with nested true. A nested run adds to the
// outer call's allocation count, printed text and warnings, and keeps its precision, so the resets
// and the final copies are left to the outermost run.
Result run(const std::string &name, int nlhs, const std::vector<const mxArray *> &inputs, bool nested) {
  Result r;
  State &s = state();
  Module *m = find_module(name);
  if (!m) {
    r.error_id = "MATLAB:UndefinedFunction";
    r.error_message = "Undefined function '" + name + "' for input arguments.";
    return r;
  }
  MexFn fn = entry(m);
  Frame frame;
  frame.module = m;
  frame.name = name;
  frame.inputs.insert(inputs.begin(), inputs.end());
  // Slot 0 exists even when nlhs is 0, because a gateway may still return one value then.
  int slots = nlhs > 1 ? nlhs : 1;
  std::vector<mxArray *> plhs(size_t(slots + guard_slots), nullptr);
  std::vector<const mxArray *> prhs(inputs);
  // The extra null keeps prhs.data() pointing at a real element when there are no inputs; the
  // count passed to the gateway leaves it out.
  prhs.push_back(nullptr);

  unsigned short saved_cw = control_word();
  if (!nested) {
    s.allocations = 0;
    s.printed.clear();
    s.warnings.clear();
    if (call_precision) set_precision_bits(call_precision);
  }
  // The stack holds the address of a local, so the frame must be popped before this function
  // returns.
  s.frames.push_back(&frame);
  try {
    fn(nlhs, plhs.data(), int(inputs.size()), prhs.data());
    r.ok = true;
  } catch (const CallError &e) {
    r.error_id = e.id;
    r.error_message = e.message;
  }
  s.frames.pop_back();
  if (!nested) {
    // Read before the control word is restored, so the result shows the precision the gateway left
    // behind.
    r.x87_precision_bits = precision_bits();
    set_control_word(saved_cw);
  }

  // With nlhs 2, indexes 2 to 9 must still be null. This is checked after an error too.
  for (int k = slots; k < slots + guard_slots; ++k)
    if (plhs[size_t(k)]) misuse("%s set output slot %d of %d", name.c_str(), k + 1, slots);
  if (r.ok) {
    r.outputs.resize(size_t(slots));
    for (int k = 0; k < slots; ++k) {
      mxArray *a = plhs[size_t(k)];
      if (!a) continue;
      // Rejects an input passed straight back, and also one array in two slots: the first slot has
      // already moved it to Outside.
      if (a->owner != Owner::Call || !frame.temps.count(a))
        misuse("%s returned in slot %d an array it did not create", name.c_str(), k + 1);
      // An output must leave temps before release_frame runs, or it would be released with the
      // call's leftovers.
      frame.temps.erase(a);
      a->owner = Owner::Outside;
      r.outputs[size_t(k)].reset(a);
    }
    // Requested outputs must be set, but an empty slot 0 with nlhs 0 is accepted. Clearing r.ok
    // ends the loop before the emptied outputs are read again.
    for (int k = 0; k < nlhs && r.ok; ++k) {
      if (r.outputs[size_t(k)]) continue;
      r.ok = false;
      r.error_id = "MATLAB:unassignedOutputs";
      r.error_message = "One or more output arguments not assigned during call to \"" + name + "\".";
      r.outputs.clear();
    }
  }
  // A normal return must have freed its memory and arrays; after an error the host frees them.
  release_frame(frame, r.ok ? &r.leaked_blocks : nullptr, r.ok ? &r.leaked_arrays : nullptr);
  if (!nested) {
    r.allocations = s.allocations;
    r.printed = s.printed;
    r.warnings = s.warnings;
    // An armed allocation failure lasts for one top-level call.
    s.fail_at = 0;
    s.fail_null = false;
  }
  return r;
}

} // namespace vhost::detail

vhost::Result vhost::call(const std::string &name, int nlhs, const std::vector<const mxArray *> &inputs) {
  if (!state().frames.empty()) misuse("vhost::call from inside a call; use mexCallMATLAB");
  return run(name, nlhs, inputs, false);
}

// Arms the failure for the next top-level call; 0 disarms it.
void vhost::fail_allocation(size_t k) {
  state().fail_at = k;
  state().fail_null = false;
}
void vhost::fail_allocation_null(size_t k) {
  state().fail_at = k;
  state().fail_null = k != 0;
}

void vhost::register_function(const std::string &name, Callback fn) { registry()[name] = std::move(fn); }
void vhost::unregister_function(const std::string &name) { registry().erase(name); }

// Takes ownership of value and destroys the one it replaces. The stored array is untracked, so the
// end of a running call doesn't release it. An empty Arr leaves a null entry, which get_property
// reports like a missing property.
void vhost::set_property(double handle, const std::string &property, Arr value) {
  if (!std::isfinite(handle)) misuse("set_property on the handle %g, which names nothing", handle);
  mxArray *&slot = figures()[handle][property];
  if (slot) destroy(slot);
  slot = value.release();
  if (slot) {
    untrack(slot);
    slot->owner = Owner::Contained;
  }
}

// A handle that is not finite names nothing (NaN would compare equal to every key of the map).
const mxArray *vhost::get_property(double handle, const std::string &property) {
  if (!std::isfinite(handle)) return nullptr;
  auto f = figures().find(handle);
  if (f == figures().end()) return nullptr;
  auto p = f->second.find(property);
  return p == f->second.end() ? nullptr : p->second;
}

// The map holds raw pointers, so the arrays are destroyed before their entry is erased.
void vhost::remove_handle(double handle) {
  if (!std::isfinite(handle)) return;
  auto f = figures().find(handle);
  if (f == figures().end()) return;
  for (auto &p : f->second)
    if (p.second) destroy(p.second);
  figures().erase(f);
}

// Takes effect at the next top-level call, since nested ones keep the precision already in force.
void vhost::set_call_precision(int bits) { call_precision = bits; }

extern "C" {

void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...) {
  if (state().frames.empty()) misuse("mexErrMsgIdAndTxt outside a call");
  va_list ap;
  va_start(ap, fmt);
  // The text is formatted into the exception before the throw, as the variable arguments end with
  // this function. The catch in run or dispatch turns it into a failed result.
  CallError e{id ? id : "", vformat(fmt, ap)};
  va_end(ap);
  throw e;
}

void mexErrMsgTxt(const char *msg) {
  if (state().frames.empty()) misuse("mexErrMsgTxt outside a call");
  throw CallError{"", msg ? msg : ""};
}

void mexWarnMsgIdAndTxt(const char *id, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  state().warnings.push_back({id ? id : "", vformat(fmt, ap)});
  va_end(ap);
}

void mexWarnMsgTxt(const char *msg) { state().warnings.push_back({"", msg ? msg : ""}); }

int mexPrintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  state().printed += s;
  return int(s.size());
}

// The pointer refers to the frame's own string, so it is good while that call runs.
const char *mexFunctionName(void) {
  Frame *f = top();
  return f ? f->name.c_str() : "";
}

// Runs name for mexCallMATLAB: a registered function or a deliverable. Fills plhs and returns
// true, or leaves plhs unset and describes the error that ended the callee.
static bool dispatch(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name, CallError &failure) {
  Frame *caller = top();
  if (!caller) misuse("mexCallMATLAB outside a call");
  // Cleared first, so a failing callee leaves nulls rather than stale pointers.
  for (int k = 0; k < nlhs; ++k) plhs[k] = nullptr;
  std::string fname = name ? name : "";
  auto reg = registry().find(fname);
  // Registered functions come first, so registering "drawnow" or "double" replaces the built-in
  // one.
  const vhost::Callback *fn = reg != registry().end() ? &reg->second : builtin(fname);
  if (fn) {
    std::vector<mxArray *> out(size_t(nlhs > 1 ? nlhs : 1) + guard_slots, nullptr);
    // The function runs without a frame of its own, so mexFunctionName inside it still gives the
    // caller's name.
    try {
      (*fn)(nlhs, out.data(), nrhs, const_cast<const mxArray **>(prhs));
    } catch (const CallError &e) {
      failure = e;
      return false;
    }
    for (int k = 0; k < nlhs; ++k)
      if (!out[size_t(k)]) {
        failure = {"MATLAB:unassignedOutputs",
                   "One or more output arguments not assigned during call to \"" + fname + "\"."};
        return false;
      }
    for (int k = 0; k < nlhs; ++k) plhs[k] = out[size_t(k)];
    return true;
  }
  vhost::Result r = run(fname, nlhs, std::vector<const mxArray *>(prhs, prhs + nrhs), true);
  if (!r.ok) {
    failure = {r.error_id, r.error_message};
    return false;
  }
  // The nested run handed its outputs to the host; here they become temporaries of the caller,
  // which frees or returns them like arrays it created.
  for (int k = 0; k < nlhs; ++k) {
    mxArray *a = r.outputs[size_t(k)].release();
    a->owner = Owner::Call;
    caller->temps.insert(a);
    plhs[k] = a;
  }
  return true;
}

// Untrapped, a failing callee ends the caller with the callee's error, as in MATLAB: the status
// is 0 whenever mexCallMATLAB returns.
int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name) {
  CallError failure;
  if (!dispatch(nlhs, plhs, nrhs, prhs, name, failure)) throw failure;
  return 0;
}

// Trapped, a failing callee gives an MException object (owned by the call) and the caller goes on.
mxArray *mexCallMATLABWithTrap(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name) {
  CallError failure;
  if (dispatch(nlhs, plhs, nrhs, prhs, name, failure)) return nullptr;
  creation_point();
  mxArray *e = new_array(mxOBJECT_CLASS, {1, 1});
  e->class_name = "MException";
  adopt(e);
  return e;
}

const mxArray *mexGet(double handle, const char *property) {
  const mxArray *v;
  // A figure answers for its handle even when it lacks the property: v is then null and the
  // property map isn't consulted.
  if (figure_get(handle, property, &v)) return v;
  return vhost::get_property(handle, property);
}

int mexSet(double handle, const char *property, mxArray *value) {
  int status;
  if (figure_set(handle, property, value, &status)) return status;
  // Returns status 1 here because set_property treats such a handle as misuse.
  if (!std::isfinite(handle)) return 1;
  // Unlike set_property, this doesn't create a handle; one without earlier properties is refused.
  auto f = figures().find(handle);
  if (f == figures().end() || !value) return 1;
  // Stores a copy, so the caller's value stays its own.
  vhost::set_property(handle, property, vhost::Arr(mxDuplicateArray(value)));
  return 0;
}

} // extern "C"

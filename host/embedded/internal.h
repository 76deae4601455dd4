// Inner workings of the embedded host, shared by its sources only.
#ifndef VARNOK_HOST_INTERNAL_H
#define VARNOK_HOST_INTERNAL_H

#include "vhost.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Who owns an array: the host's caller (tests), the running call (a temporary until it is
// returned, placed in a container or destroyed), or a cell/struct.
enum class Owner { Outside, Call, Contained };

struct mxArray_tag {
  mxClassID cls = mxUNKNOWN_CLASS;
  std::vector<mwSize> dims;              // at least two
  bool sparse = false;
  std::shared_ptr<void> pr, pi;          // real and imaginary data (shared by shared-data copies);
                                         // null for an empty array, as MATLAB may hand it out
  bool complex = false;                  // has imaginary data (which an empty array holds none of)
  std::shared_ptr<void> ir, jc;          // sparse row indices (nzmax) and column starts (n + 1)
  mwSize nzmax = 0;
  std::vector<mxArray *> elements;       // cell elements, or struct values element-major
  std::vector<std::string> fields;       // struct field names
  std::string class_name;                // objects, opaque arrays, function handles
  Owner owner = Owner::Outside;
};

namespace vhost::detail {

struct Module;

// One running deliverable call. Nested calls (mexCallMATLAB into a deliverable) push a frame of
// their own, so each deliverable's memory is checked on its own return.
struct Frame {
  Module *module = nullptr;
  std::string name;
  std::unordered_map<void *, size_t> blocks;  // live mxMalloc memory
  std::unordered_set<mxArray *> temps;        // arrays the call owns
  std::unordered_set<const mxArray *> inputs; // arrays the call must not destroy
};

struct State {
  std::vector<Frame *> frames;
  size_t allocations = 0;  // allocation points passed in the current top-level call
  size_t fail_at = 0;      // 1-based allocation point to fail, 0 for none
  bool fail_null = false;  // failing memory calls return null instead of raising MATLAB's error
  size_t request_limit = 0; // largest single allocation granted, 0 for no limit
  std::string printed;
  std::vector<Warning> warnings;
  std::string exit_printed; // what the exit function of the last clear printed
};
State &state();
Frame *top(); // null outside any call

// The error that ends a call; thrown by mexErrMsgIdAndTxt, caught where the call began.
struct CallError {
  std::string id;
  std::string message;
};

// Stops the process for a misuse that MATLAB would punish with a crash or memory corruption,
// so that the fault shows in the test that caused it.
[[noreturn]] void misuse(const char *fmt, ...);

// True when the next allocation point, of this many bytes, must fail (counts the point).
bool allocation_fails(size_t bytes = 0);
// Ends the call with MATLAB's out-of-memory error.
[[noreturn]] void out_of_memory();
// Raises MATLAB's out-of-memory error when the next array creation, of this many data bytes,
// must fail.
void creation_point(size_t bytes = 0);

// Arrays.
// UTF-8 of n UTF-16 units; a pair of surrogates is one character.
std::string utf8_of(const char16_t *u, size_t n);
mxArray *new_array(mxClassID cls, const std::vector<mwSize> &dims);
void adopt(mxArray *a);            // registers a new array with the running call, if any
void destroy(mxArray *a);          // frees a and its contents, whoever owns it
bool untrack(mxArray *a);          // takes a from the running calls' arrays; false if it was none
void release_frame(Frame &f, size_t *leaked_blocks, size_t *leaked_arrays);
std::shared_ptr<void> host_block(size_t bytes); // zero-filled data memory; out of memory raises
std::shared_ptr<void> take_block(void *p);      // hands mxMalloc memory of the call to an array
// Data that an array no longer holds (mxSetData replaced it) goes back to the running call as
// mxMalloc memory, which the deliverable must free, as in MATLAB; outside a call it is freed.
void give_back(std::shared_ptr<void> data);

// Calls.
Result run(const std::string &name, int nlhs, const std::vector<const mxArray *> &inputs, bool nested);

// Figures and the built-in functions mexCallMATLAB reaches after the registered ones.
const Callback *builtin(const std::string &name); // null for none
// For a figure handle: true, and the value (null for an unknown property) or the status.
bool figure_get(double handle, const char *property, const mxArray **value);
bool figure_set(double handle, const char *property, const mxArray *value, int *status);

// Modules.
Module *find_module(const std::string &name); // loads on first use; null if there is none
using MexFn = void (*)(int, mxArray *[], int, const mxArray *[]);
MexFn entry(Module *m);

// x87 precision field.
int precision_bits();
void set_precision_bits(int bits);
unsigned short control_word();
void set_control_word(unsigned short cw);

} // namespace vhost::detail

#endif

// Control side of the embedded host: what a test (or the fuzzer) uses to load deliverables, call
// them as MATLAB would, and look at what a call did. Deliverables never include this.
#ifndef VARNOK_VHOST_H
#define VARNOK_VHOST_H

#include "varnok_host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sparse arrays, which no deliverable makes, for tests that hand them to a deliverable and for
// the host's own "double".
extern "C" {
VARNOK_HOST_API mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c);
VARNOK_HOST_API mxArray *mxCreateSparseLogicalMatrix(mwSize m, mwSize n, mwSize nzmax);
}

namespace vhost {

// An array owned by the caller of the host (a test), destroyed with it.
struct ArrayDeleter {
  void operator()(mxArray *a) const;
};
using Arr = std::unique_ptr<mxArray, ArrayDeleter>;

struct Warning {
  std::string id;
  std::string message;
};

// Everything one call did.
struct Result {
  bool ok = false;               // returned normally
  std::string error_id;          // identifier and formatted message of the error that ended it
  std::string error_message;
  std::vector<Arr> outputs;      // max(nlhs, 1) slots; a slot left unset by the call is null
  std::string printed;           // all mexPrintf text
  std::vector<Warning> warnings; // in the order issued
  size_t leaked_blocks = 0;      // mxMalloc blocks a normal return left unfreed
  size_t leaked_arrays = 0;      // arrays a normal return left neither returned, contained nor destroyed
  size_t allocations = 0;        // allocation points the call passed (mxMalloc/mxCalloc/mxRealloc and
                                 // every array creation), for fail_allocation sweeps
  int x87_precision_bits = 0;    // precision field in force when the call returned (x86 only)
  bool inputs_modified = false;  // set by the test harness when the call wrote into an input
};

// Folder that holds the deliverables (<Name>.mexa64, .mexw32, .mexw64). Set once by the harness.
void set_module_dir(const std::string &dir);
const std::string &module_dir();

// Calls Name as MATLAB would: loads the deliverable on first use, runs mexFunction with nlhs
// requested outputs and the given inputs (which stay the caller's), and reports the call.
// A call made from inside another call (mexCallMATLAB) shares the outer call's memory.
Result call(const std::string &name, int nlhs, const std::vector<const mxArray *> &inputs);

// `clear Name`: unloads the deliverable unless it is locked, running its mexAtExit function.
// Returns true when the module is no longer loaded afterwards.
bool clear(const std::string &name);
// `clear functions`: clears every loaded deliverable that is not locked.
void clear_all();
// The text that the mexAtExit function of the last module unloaded printed (empty when it had
// none or printed nothing).
const std::string &exit_printed();
bool is_loaded(const std::string &name);
// True when the module folder holds the deliverable Name (loaded or not).
bool is_built(const std::string &name);
bool is_locked(const std::string &name);

// Makes the k-th allocation point (1-based) of the next top-level call fail as it fails in
// MATLAB: a failing mxMalloc, mxCalloc or mxRealloc, like a failing array creation, ends the call
// with "MATLAB:nomem" (a MATLAB MEX file never sees null from them). 0 turns injection off.
void fail_allocation(size_t k);
// The same for tests of a deliverable's own out-of-memory handling: the k-th allocation point
// fails, and a failing mxMalloc, mxCalloc or mxRealloc returns null to the deliverable (as
// Octave's mxRealloc does); requests past the request limit return null too during that call.
void fail_allocation_null(size_t k);

// Largest single request (bytes) that memory and array creation grant, as a machine with that
// much free memory would: larger requests end the call with "MATLAB:nomem" (or return null from
// the memory calls during a fail_allocation_null call). 0 (the default) sets no limit beyond the
// machine's.
void set_request_limit(size_t bytes);

// Functions that mexCallMATLAB reaches by name. A callback may raise errors with
// mexErrMsgIdAndTxt; as in MATLAB, that error then ends the calling deliverable too, unless the
// deliverable called through mexCallMATLABWithTrap, which returns an MException object instead.
// Names that are neither registered nor deliverables fail as undefined functions. Arrays a
// callback creates belong to the running call.
using Callback = std::function<void(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])>;
void register_function(const std::string &name, Callback fn);
void unregister_function(const std::string &name);

// Properties for mexGet/mexSet of handles that are no figures (figures.h): a handle exists once
// a property is set on it. A handle that is not finite names nothing: setting a property on it
// stops the test as a misuse.
void set_property(double handle, const std::string &property, Arr value);
const mxArray *get_property(double handle, const std::string &property); // null if absent
void remove_handle(double handle);

// Precision field (bits of significand: 24, 53 or 64) that the host sets at the start of each
// top-level call on x86. Defaults to the process's own on Linux and 53 on Windows, as real
// processes on those platforms start. 0 leaves the field as it is.
void set_call_precision(int bits);

// What mxGetNaN and mxGetInf return from now on, so a test can play a machine whose NaN or
// infinity is not what IEEE arithmetic makes it; restore_nan_inf() brings back the true values.
void set_nan_inf(double nan, double inf);
void restore_nan_inf();

// Arrays made outside any call (by tests) are owned by their Arr; these build them.
Arr make(mxArray *a);
// A 1-by-1 function handle, object or opaque array of the given class name, without data.
Arr make_object(const std::string &class_name, mxClassID cls);

} // namespace vhost

#include "figures.h"

#endif

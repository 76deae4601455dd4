// The bridge between an .oct file's Octave entry point and the deliverable's mexFunction.
#ifndef VARNOK_OCTAVE_NATIVE_H
#define VARNOK_OCTAVE_NATIVE_H

#include <octave/ovl.h>

#include "varnok_host.h"

// Calls the gateway with the inputs as host arrays read in place and returns its outputs as
// Octave values; an error of the gateway ends the call after everything the call made is freed.
VARNOK_HOST_API octave_value_list
varnok_native_call(const char *name, void (*gateway)(int, mxArray **, int, const mxArray **),
                   const octave_value_list &args, int nargout);

#endif

// The Octave entry point of one deliverable built as an .oct file: the function VARNOK_OCT_NAME
// (given on the compiler's command line), which runs the deliverable's mexFunction.
#include <octave/oct.h>

#include "varnok_host.h"
#include "native.h"

#define VARNOK_STR2(x) #x
#define VARNOK_STR(x) VARNOK_STR2(x)
#define VARNOK_CAT2(a, b) a##b
#define VARNOK_CAT(a, b) VARNOK_CAT2(a, b)

DEFUNX_DLD(VARNOK_STR(VARNOK_OCT_NAME), VARNOK_CAT(F, VARNOK_OCT_NAME),
           VARNOK_CAT(G, VARNOK_OCT_NAME), args, nargout, "")
{
  return varnok_native_call(VARNOK_STR(VARNOK_OCT_NAME), mexFunction, args, nargout);
}

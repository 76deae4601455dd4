// Truncex: sets the length of an existing file.
//
//   [Status, Text] = Truncex(FileName, Bytes, Mode)
//
// Mode 'set' (the default; also '' and absent) makes Bytes the new length, 'move' moves the end
// of the file by Bytes; the first character counts, as its whole code. With an output the call
// reports the outcome as a status and a text and raises nothing; without one a failure raises
// "Varnok:Truncex:Failed" with the text and the file name.
//
// The gateway checks the inputs in a fixed order before the file is touched, copies the name and
// leaves the resize to the platform (truncex.h).
#include "varnok_host.h"

#include "common_name.h"
#include "truncex.h"

#include <cmath>
#include <cstdint>

namespace {

void no_memory() {
  mexErrMsgIdAndTxt("Varnok:Truncex:NoMemory", "*** Truncex[mex]: Cannot get memory for unicode string.");
}

// The text of each status, by -status.
const char *const texts[] = {
    "",
    "Given path is a directory, or file is read-only.",
    "File not found.",
    "No space on device.",
    "File length must be positive.",
    "File is write protected or in use.",
};

// A double truncated toward zero to 64 bits. Values beyond the range saturate; NaN, which is no
// length, becomes the most negative count, which every resize refuses (-4) without touching
// the file.
int64_t to_bytes(double x) {
  if (std::isnan(x)) return INT64_MIN;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 2 || nrhs > 3) mexErrMsgIdAndTxt("Varnok:Truncex:BadNInput", "*** Truncex[mex]: 2 or 3 inputs required.");
  if (nlhs > 2) mexErrMsgIdAndTxt("Varnok:Truncex:BadNOutput", "*** Truncex[mex]: 2 outputs allowed.");
  if (!mxIsChar(prhs[0]) || mxIsEmpty(prhs[0]))
    mexErrMsgIdAndTxt("Varnok:Truncex:BadTypeInput1", "*** Truncex[mex]: File name must be a non-empty string.");
  if (!mxIsNumeric(prhs[1]) || mxGetNumberOfElements(prhs[1]) != 1)
    mexErrMsgIdAndTxt("Varnok:Truncex:BadTypeInput2", "*** Truncex[mex]: [Bytes] must be a numerical scalar.");

  bool move = false;
  if (nrhs == 3) {
    if (!mxIsChar(prhs[2]))
      mexErrMsgIdAndTxt("Varnok:Truncex:BadTypeInput3", "*** Truncex[mex]: 3rd input [Mode] must be a string.");
    if (!mxIsEmpty(prhs[2])) {
      unsigned c = ft_first_char(prhs[2]);
      if (c == 'M' || c == 'm') move = true;
      else if (c != 'S' && c != 's')
        mexErrMsgIdAndTxt("Varnok:Truncex:UnknownStringInput3", "*** Truncex[mex]: Input [Mode] must be 'set' or 'move'.");
    }
  }
  const int64_t bytes = to_bytes(mxGetScalar(prhs[1]));

  ft_char *name = ft_name_copy(prhs[0]);
  if (!name) no_memory();
  const int status = ft_name_has_nul(prhs[0]) ? -2 : tx_resize(name, bytes, move);
  const char *text = texts[-status];

  if (nlhs == 0 && status != 0) {
    char *shown = ft_name_text(prhs[0]);
    if (!shown) no_memory();
    mexErrMsgIdAndTxt("Varnok:Truncex:Failed", "*** Truncex[mex]: Cannot resize file: %s\n    File: %s", text, shown);
  }
  mxFree(name);
  if (nlhs >= 1) plhs[0] = mxCreateDoubleScalar(status);
  if (nlhs == 2) plhs[1] = mxCreateString(text);
}

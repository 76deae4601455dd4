// Canonloc: absolute path names, with or without the long-path prefix.
//
//   P = Canonloc(FileName, Style)
//
// FileName is a char array or a cell array of them (an unset element counts as ''); an empty
// name stands for the current folder. Style is judged by its first character: 'A' (default)
// prefixes "\\?\" (or "\\?\UNC\" for a network path) only to results of 260 characters or
// more, 'F' always, 'L' never. A prefix on the input is stripped before the name is resolved.
// The platform's full-path function (canonloc.h) does the resolving; where names carry no
// prefixes (POSIX) the style is checked but changes nothing.
//
// Names under 261 units after the input prefix resolve into a buffer of the module, so a short
// name costs its copy and the one call of the full-path function.
#include "canonloc.h"
#include "common_seam.h"

#include <cstddef>

namespace {

const size_t kMaxName = 8191;
const size_t kFixed = 261;
ft_char fixed_buffer[kFixed];

// "\\?\UNC\": its first four units are the drive prefix.
const ft_char kUnc[] = {'\\', '\\', '?', '\\', 'U', 'N', 'C', '\\', 0};
const ft_char kDot[] = {'.', 0};

enum class Style { Auto, Full, Long };

[[noreturn]] void no_memory(const char *what) {
  mexErrMsgIdAndTxt("Varnok:Canonloc:NoMemory", "*** Canonloc[mex]: No memory for %s.", what);
}

size_t length(const ft_char *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

bool starts_with(const ft_char *s, size_t n, const ft_char *prefix, size_t np) {
  if (n < np) return false;
  for (size_t i = 0; i < np; ++i)
    if (s[i] != prefix[i]) return false;
  return true;
}

size_t full_path(const ft_char *name, size_t size, ft_char *buf) {
  return ft_seam<size_t>("FullPath", [&] { return canonloc_full_path(name, size, buf); });
}

// The absolute form of one name (char data of any shape) as a 1-by-L char row.
mxArray *convert(const mxArray *in, Style style) {
  const size_t n0 = in ? mxGetNumberOfElements(in) : 0;
  if (n0 > kMaxName)
    mexErrMsgIdAndTxt("Varnok:Canonloc:BadInputSize", "*** Canonloc[mex]: FileName is too long: %d characters",
                      static_cast<int>(kMaxName));
  // The system's functions would take the name only up to a zero unit and resolve another name.
  if (n0 > 0 && ft_name_has_nul(in)) {
    char *shown = ft_name_text(in);
    if (!shown) no_memory("FileName");
    mexErrMsgIdAndTxt("Varnok:Canonloc:BadFileName", "*** Canonloc[mex]: FileName holds a NUL character: %s", shown);
  }
  ft_char *copy = nullptr;
  const ft_char *name = kDot;
  size_t n = 1;
  if (n0 > 0) {
    copy = ft_name_copy(in);
    if (!copy) no_memory("FileName");
    name = copy;
    n = length(copy);
  }

  // A long-path prefix on the input is stripped; a network one leaves "\\server\share...".
  size_t skip = 0;
  if (canonloc_long_prefixes && copy && starts_with(copy, n, kUnc, 4)) {
    skip = 4;
    if (starts_with(copy, n, kUnc, 8)) {
      copy[6] = '\\';
      skip = 6;
    }
  }
  const ft_char *stripped = name + skip;

  ft_char *buf = fixed_buffer;
  size_t size = kFixed;
  ft_char *own = nullptr;
  if (n - skip >= kFixed) {
    own = static_cast<ft_char *>(mxMalloc((n + 8) * sizeof(ft_char)));
    if (!own) no_memory("Buffer");
    buf = own;
    size = n + 8;
  }
  size_t count = full_path(stripped, size, buf);
  if (count == 0)
    mexErrMsgIdAndTxt("Varnok:Canonloc:API_failed_static", "*** Canonloc[mex]: WindowsAPI:CanonlocName failed.");
  // Too small: a buffer of the size asked for, again until the result fits, as the current
  // folder may change between two calls.
  while (count >= size) {
    mxFree(own);
    size = count + 1;
    own = static_cast<ft_char *>(mxCalloc(size, sizeof(ft_char)));
    if (!own) no_memory("dynamic buffer");
    buf = own;
    count = full_path(stripped, size, buf);
    if (count == 0)
      mexErrMsgIdAndTxt("Varnok:Canonloc:API_failed_dynamic",
                        "*** Canonloc[mex]: Win:CanonlocName failed (long name).");
  }

  // A device name ("\\.\COM1", and what "nul" resolves to) or a literal one ("\\?\...") is no
  // network path and takes no prefix: it is left as it is.
  const bool literal = count >= 4 && buf[0] == '\\' && buf[1] == '\\' && (buf[2] == '.' || buf[2] == '?') &&
                       buf[3] == '\\';
  bool prefix = canonloc_long_prefixes && !literal &&
                (style == Style::Full || (style == Style::Auto && count >= 260));
  mxArray *out;
  if (!prefix) out = ft_name_array(nullptr, 0, buf, count);
  else if (count >= 2 && buf[0] == '\\' && buf[1] == '\\') out = ft_name_array(kUnc, 7, buf + 1, count - 1);
  else out = ft_name_array(kUnc, 4, buf, count);
  if (!out)
    mexErrMsgIdAndTxt("Varnok:Canonloc:BadEncoding",
                      "*** Canonloc[mex]: The full name is no valid UTF-8 and cannot be returned as a string.");
  mxFree(copy);
  mxFree(own);
  return out;
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 1 || nrhs > 2 || nlhs > 1)
    mexErrMsgIdAndTxt("Varnok:Canonloc:BadNInput", "*** Canonloc[mex]: 2 inputs allowed, 1 output allowed.");

  Style style = Style::Auto;
  if (nrhs == 2 && !mxIsEmpty(prhs[1])) {
    if (!mxIsChar(prhs[1]))
      mexErrMsgIdAndTxt("Varnok:Canonloc:BadType", "*** Canonloc[mex]: 2nd input [Style] must be a string.");
    switch (ft_first_char(prhs[1]) & 0xFFu) {
    case 'A': case 'a': style = Style::Auto; break;
    case 'F': case 'f': style = Style::Full; break;
    case 'L': case 'l': style = Style::Long; break;
    default: mexErrMsgIdAndTxt("Varnok:Canonloc:BadStyle", "*** Canonloc[mex]: Unknown Style.");
    }
  }

  canonloc_new_call();
  const mxArray *in = prhs[0];
  if (mxIsChar(in)) {
    plhs[0] = convert(in, style);
    return;
  }
  if (!mxIsCell(in))
    mexErrMsgIdAndTxt("Varnok:Canonloc:BadInputType", "*** Canonloc[mex]: [FileName] must be a string or cell string.");
  const size_t count = mxGetNumberOfElements(in);
  plhs[0] = mxCreateCellArray(mxGetNumberOfDimensions(in), mxGetDimensions(in));
  for (size_t i = count; i-- > 0;) {
    const mxArray *e = mxGetCell(in, i);
    if (e && !mxIsChar(e))
      mexErrMsgIdAndTxt("Varnok:Canonloc:BadInputType", "*** Canonloc[mex]: [FileName] must be a string or cell string.");
    mxSetCell(plhs[0], i, convert(e, style));
  }
}

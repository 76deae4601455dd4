// Relabel: rename or move a file, optionally replacing an existing destination.
//
//   [Status, Text] = Relabel(Source, Dest, Mode)
//
// Mode is judged by its first character: 'F' or 'f' replaces an existing destination; anything
// else, and no mode, keeps it. With an output the outcome comes back as a status and a text;
// without one a failure raises "Varnok:Relabel:Failed" with the text and both names.
//
// The replace is one atomic step of the platform (relabel.h): the destination is never deleted
// first, so a replace that fails leaves the old destination and the source as they were.
#include "relabel.h"

namespace {

const char *const kTexts[] = {"", "Source is not existing.", "Destination is existing already.",
                              "Destination is write protected or a folder.", "Unknown problem."};

[[noreturn]] void no_memory() {
  mexErrMsgIdAndTxt("Varnok:Relabel:NoMemory", "*** Relabel[mex]: Cannot get memory for wchar string.");
}

ft_char *name_copy(const mxArray *a) {
  ft_char *name = ft_name_copy(a);
  if (!name) no_memory();
  return name;
}

// A forced move onto another name of the same file (a hard link), which a rename may leave as it
// is while it reports success. Windows replaces the destination as any other, leaving the file
// under the destination's name alone; so does this. The source goes to a name of its own first:
// when the destination has gone with it, the two names were one entry (the same name twice, or
// spelt in two ways) and the file goes back under the destination's spelling; otherwise the
// source's name is dropped. On any failure the source's name comes back.
bool replace_link(const ft_char *source, const ft_char *dest) {
  static const char kAside[] = ".relabel-aside";
  size_t n = 0;
  while (source[n]) ++n;
  ft_char *aside = static_cast<ft_char *>(mxMalloc((n + sizeof kAside) * sizeof(ft_char)));
  if (!aside) no_memory();
  for (size_t i = 0; i < n; ++i) aside[i] = source[i];
  for (size_t i = 0; i < sizeof kAside; ++i) aside[n + i] = ft_char(kAside[i]);
  bool done = false;
  if (relabel_move(source, aside)) {
    if (!relabel_exists(dest)) done = relabel_move(aside, dest);
    else done = relabel_linked(aside, dest) && relabel_remove(aside);
    if (!done) relabel_move(aside, source);
  }
  mxFree(aside);
  return done;
}

// 1 on success, otherwise the negated index of the failure's text. A destination that is a folder
// or write-protected is refused before the replace, also where the system would let the replace
// through (POSIX replaces a read-only file, as the permission belongs to its folder).
int relabel(const ft_char *source, const ft_char *dest, bool force) {
  if (relabel_linked(source, dest)) {
    if (!force) return -2;
    if (relabel_protected(dest)) return -3;
    return replace_link(source, dest) ? 1 : -4;
  }
  if (relabel_move(source, dest)) return 1;
  if (!relabel_exists(source)) return -1;
  if (!relabel_exists(dest)) return -4;
  if (!force) return -2;
  if (relabel_protected(dest)) return -3;
  return relabel_replace(source, dest) ? 1 : -4;
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 2 || nrhs > 3)
    mexErrMsgIdAndTxt("Varnok:Relabel:BadNInput", "*** Relabel[mex]: 2 or 3 inputs required.");
  if (nlhs > 2) mexErrMsgIdAndTxt("Varnok:Relabel:BadNOutput", "*** Relabel[mex]: 2 outputs allowed.");
  if (!mxIsChar(prhs[0]) || !mxIsChar(prhs[1]))
    mexErrMsgIdAndTxt("Varnok:Relabel:BadInputType", "*** Relabel[mex]: Inputs must be strings.");
  bool force = false;
  if (nrhs == 3) {
    if (!mxIsChar(prhs[2]))
      mexErrMsgIdAndTxt("Varnok:Relabel:BadTypeInput3", "*** Relabel[mex]: 3rd input [Mode] must be a string.");
    if (!mxIsEmpty(prhs[2])) {
      unsigned c = ft_first_char(prhs[2]);
      force = c == 'F' || c == 'f';
    }
  }

  ft_char *source = name_copy(prhs[0]);
  ft_char *dest = name_copy(prhs[1]);
  // A name with a zero unit names no file: the source is missing, or the destination cannot be made.
  const int status = ft_name_has_nul(prhs[0])   ? -1
                     : ft_name_has_nul(prhs[1]) ? (relabel_exists(source) ? -4 : -1)
                                                : relabel(source, dest, force);
  const char *text = kTexts[status == 1 ? 0 : -status];

  if (nlhs >= 1) {
    plhs[0] = mxCreateDoubleScalar(status);
    if (nlhs == 2) plhs[1] = mxCreateString(text);
  } else if (status != 1) {
    char *s = ft_name_text(prhs[0]);
    char *d = ft_name_text(prhs[1]);
    if (!s || !d) no_memory();
    mexErrMsgIdAndTxt("Varnok:Relabel:Failed", "*** Relabel[mex]: Cannot rename file: %s\n    Source: %s\n    Dest:   %s",
                      text, s, d);
  }
  mxFree(source);
  mxFree(dest);
}

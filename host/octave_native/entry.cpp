// The Octave entry point of one deliverable built as an .oct file: the function VARNOK_OCT_NAME
// (given on the compiler's command line), which runs the deliverable's mexFunction.
//
// Octave finds the function through its installer, G<name>. The installer written here, rather
// than Octave's DEFUN_DLD, gives the function the help text of the .m file beside the .oct file,
// which holds the deliverable's help and tests, so that "help Name" shows it as for a MEX file.
#include <octave/oct.h>
#include <octave/help.h>
#include <octave/interpreter.h>
#include <octave/oct-shlib.h>
#include <octave/ov-dld-fcn.h>

#include "varnok_host.h"
#include "native.h"

#include <fstream>

#define VARNOK_STR2(x) #x
#define VARNOK_STR(x) VARNOK_STR2(x)
#define VARNOK_CAT2(a, b) a##b
#define VARNOK_CAT(a, b) VARNOK_CAT2(a, b)

static const char *const name = VARNOK_STR(VARNOK_OCT_NAME);

static octave_value_list run(const octave_value_list &args, int nargout) {
  return varnok_native_call(name, mexFunction, args, nargout);
}

// The help text of <file without its extension>.m, or none.
static std::string help_beside(const std::string &file) {
  std::string m = file.substr(0, file.find_last_of('.')) + ".m";
  if (!std::ifstream(m)) return "";
  std::string text, format;
  try {
    octave::interpreter::the_interpreter()->get_help_system().get_help_text_from_file(m, text, format);
  } catch (const octave::execution_exception &) {
    octave::interpreter::the_interpreter()->recover_from_exception();
    return "";
  }
  return text;
}

extern "C" OCTAVE_EXPORT octave_function *VARNOK_CAT(G, VARNOK_OCT_NAME)(const octave::dynamic_library &shl,
                                                                         bool relative) {
  check_version(OCTAVE_API_VERSION, name);
  octave_dld_function *fcn = octave_dld_function::create(run, shl, name, help_beside(shl.file_name()));
  if (relative) fcn->mark_relative();
  return fcn;
}

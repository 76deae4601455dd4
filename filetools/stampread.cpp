// Stampread: the creation, last-access and last-write times of a file or folder.
//
//   T = Stampread(FileName, TimeType, OutputType)
//
// TimeType ('Local', 'Windows', 'UTC', 'Native') and OutputType ('struct', 'creation', 'access',
// 'write') count by their first character, the low 8 bits of its code, letters in either case;
// empty or absent, they are Local and struct. A time is a 1x6 date vector [year month day hour
// minute second+milliseconds/1000], or with Native a uint64 scalar holding the Windows file time
// (100 ns units since 1601 UTC) on every platform.
//
// The gateway checks the inputs in a fixed order before the file is touched, copies the name and
// leaves reading and converting the times to the platform (stampread.h).
#include "varnok_host.h"

#include "common_name.h"
#include "stampread.h"

#include <cstdint>
#include <cstring>

namespace {

void no_memory() {
  mexErrMsgIdAndTxt("Varnok:Stampread:NoMemory", "*** Stampread[mex]: Cannot get memory for FileName.");
}

// The option character of a non-empty char array: the low 8 bits of its first character's code,
// A to Z folded to lower case.
char option_char(const mxArray *a) {
  unsigned c = ft_first_char(a) & 0xFFu;
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return static_cast<char>(c);
}

// The conversion error of each time type's first and second step.
struct ConversionError {
  char type;
  const char *id[2];
  const char *message[2];
};

const ConversionError conversion_errors[] = {
    {'l',
     {"Varnok:Stampread:BadToSystemTimeLOCAL", "Varnok:Stampread:BadToTzSystemTime"},
     {"*** Stampread[mex]: FILETIME to SYTEMTIME failed!", "*** Stampread[mex]: FILETIME to specific SYTEMTIME failed!"}},
    {'w',
     {"Varnok:Stampread:BadUTC2Local", "Varnok:Stampread:BadToSystemTimeWIN"},
     {"*** Stampread[mex]: UTC to local FILETIME failed!", "*** Stampread[mex]: FILETIME to SYTEMTIME failed!"}},
    {'u',
     {"Varnok:Stampread:BadToSystemTimeUTC", nullptr},
     {"*** Stampread[mex]: FILETIME to SYTEMTIME failed!", nullptr}},
};

// One time as the output wants it: a uint64 file time for Native, else a date vector.
mxArray *time_value(uint64_t file_time, char type) {
  if (type == 'n') {
    mxArray *a = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    std::memcpy(mxGetData(a), &file_time, sizeof file_time);
    return a;
  }
  sr_date d;
  int failed = sr_to_date(file_time, type, &d);
  if (failed)
    for (const ConversionError &e : conversion_errors)
      if (e.type == type) mexErrMsgIdAndTxt(e.id[failed - 1], "%s", e.message[failed - 1]);
  mxArray *a = mxCreateDoubleMatrix(1, 6, mxREAL);
  double *v = mxGetPr(a);
  v[0] = d.year;
  v[1] = d.month;
  v[2] = d.day;
  v[3] = d.hour;
  v[4] = d.minute;
  v[5] = d.second + d.millis / 1000.0;
  return a;
}

// The creation time where the file system keeps none: an empty array of the output's class.
mxArray *no_time(char type) {
  return type == 'n' ? mxCreateNumericMatrix(0, 0, mxUINT64_CLASS, mxREAL) : mxCreateDoubleMatrix(0, 0, mxREAL);
}

} // namespace

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 1 || nrhs > 3)
    mexErrMsgIdAndTxt("Varnok:Stampread:BadNInput", "*** Stampread[mex]: 1 to 3 inputs required.");

  char type = 'l';
  if (nrhs >= 2 && !mxIsEmpty(prhs[1])) {
    if (!mxIsChar(prhs[1]))
      mexErrMsgIdAndTxt("Varnok:Stampread:BadTimeType", "*** Stampread[mex]: 2nd input [TimeType] must be a string.");
    type = option_char(prhs[1]);
    if (type != 'l' && type != 'n' && type != 'u' && type != 'w')
      mexErrMsgIdAndTxt("Varnok:Stampread:BadTimeType", "*** Stampread[mex]: [TimeType] string not recognized.");
  }

  char output = 's';
  if (nrhs >= 3 && !mxIsEmpty(prhs[2])) {
    if (!mxIsChar(prhs[2]))
      mexErrMsgIdAndTxt("Varnok:Stampread:BadFieldType",
                        "*** Stampread[mex]: 3rd input [OutputType] must be a string.");
    output = option_char(prhs[2]);
    if (output != 'a' && output != 'c' && output != 's' && output != 'w')
      mexErrMsgIdAndTxt("Varnok:Stampread:BadOutputType", "*** Stampread[mex]: [OutputType] string not recognized.");
  }

  if (nlhs > 1) mexErrMsgIdAndTxt("Varnok:Stampread:BadNOutput", "*** Stampread[mex]: 1 output allowed.");
  if (!mxIsChar(prhs[0]))
    mexErrMsgIdAndTxt("Varnok:Stampread:BadFileName", "*** Stampread[mex]: 1st input must be the file name.");

  ft_char *name = ft_name_copy(prhs[0]);
  if (!name) no_memory();
  sr_times t;
  sr_status status = ft_name_has_nul(prhs[0]) ? SR_NOT_OPENED : sr_read_times(name, type, &t);
  if (status == SR_NOT_OPENED) {
    char *text = ft_name_text(prhs[0]);
    if (!text) no_memory();
    mexErrMsgIdAndTxt("Varnok:Stampread:MissFile", "*** Stampread[mex]: File or folder is not existing: %s", text);
  }
  if (status == SR_QUERY_FAILED) mexErrMsgIdAndTxt("Varnok:Stampread:CreateFileFailed", "*** Stampread[mex]: Stampread[win] failed!");
  if (output == 'c' && !t.has_creation) {
    char *text = ft_name_text(prhs[0]);
    if (!text) no_memory();
    mexErrMsgIdAndTxt("Varnok:Stampread:NoCreationTime",
                      "*** Stampread[mex]: The file system keeps no creation time of: %s", text);
  }
  mxFree(name);

  switch (output) {
  case 'c': plhs[0] = time_value(t.creation, type); break;
  case 'a': plhs[0] = time_value(t.access, type); break;
  case 'w': plhs[0] = time_value(t.write, type); break;
  default: {
    static const char *fields[] = {"Creation", "Access", "Write"};
    mxArray *s = mxCreateStructMatrix(1, 1, 3, fields);
    plhs[0] = s;
    mxSetFieldByNumber(s, 0, 0, t.has_creation ? time_value(t.creation, type) : no_time(type));
    mxSetFieldByNumber(s, 0, 1, time_value(t.access, type));
    mxSetFieldByNumber(s, 0, 2, time_value(t.write, type));
  }
  }
}

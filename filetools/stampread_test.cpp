// Stampread against real files and folders, natively (POSIX backend) and under Wine (Win32
// backend): argument checks and their order, times written with the platform's own calls and
// read back in every time type, local time on both sides of a daylight-saving change, awkward
// names, and the failures of the conversions through the test seam.
//
// The suite runs in the zone Europe/Berlin (UTC+1, UTC+2 from the last Sunday of March to the
// last Sunday of October): set here for the POSIX backend, and by CMake for the Wine process.
#include "varnok_testing.h"

#include "files_fixture.h"
#include "seam_control.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using vt::Arr;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct Zone {
  Zone() {
#if !defined(_WIN32)
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
#endif
  }
} zone;

Arr u64(uint64_t v) { return vt::typed<uint64_t>({1, 1}, {v}); }

Arr datevec(double y, double mo, double d, double h, double mi, double s) { return vt::row({y, mo, d, h, mi, s}); }

vt::Result stampread(std::vector<Arr> in, int nlhs = 1) { return vt::call("Stampread", nlhs, vt::refs(in)); }

// Times used throughout: a summer and a winter date of 2020 at 12:00:00.250 UTC, and a creation
// time in spring.
const uint64_t kSummer = ftfix::file_time(2020, 7, 15, 12, 0, 0, 250);
const uint64_t kWinter = ftfix::file_time(2020, 1, 15, 12, 0, 0, 250);
const uint64_t kSpring = ftfix::file_time(2019, 3, 1, 8, 30, 15, 5);

class Stampread : public ::testing::Test {
protected:
  ftfix::Scratch scratch;
  void TearDown() override { ftseam::reset(); }
};

// ---- argument checks -----------------------------------------------------------------------------

TEST_F(Stampread, ArgumentErrorsInTheirOrder) {
  const std::string file = scratch.write("f.txt", "x");
  // The existing file's name, then a zero unit: it names no file.
  std::u16string with_nul(file.begin(), file.end());
  with_nul += u'\0';
  with_nul += u"x";
  const std::string missing = scratch.path("missing.txt");
  const std::string bad_time = "*** Stampread[mex]: [TimeType] string not recognized.";
  const std::string bad_output = "*** Stampread[mex]: [OutputType] string not recognized.";
  const vt::ErrorCase cases[] = {
      {"no input", 1, {}, "Varnok:Stampread:BadNInput", "*** Stampread[mex]: 1 to 3 inputs required."},
      {"four inputs", 1, vt::arrays(vt::str(file), vt::str("u"), vt::str("s"), vt::str("s")),
       "Varnok:Stampread:BadNInput", "*** Stampread[mex]: 1 to 3 inputs required."},
      {"four inputs and two outputs", 2, vt::arrays(vt::str(file), vt::str("u"), vt::str("s"), vt::str("s")),
       "Varnok:Stampread:BadNInput", "*** Stampread[mex]: 1 to 3 inputs required."},
      {"time type 5", 1, vt::arrays(vt::str(file), vt::dbl(5)), "Varnok:Stampread:BadTimeType",
       "*** Stampread[mex]: 2nd input [TimeType] must be a string."},
      {"time type a cell", 1, vt::arrays(vt::str(file), vt::cell_row(vt::arrays(vt::str("u")))),
       "Varnok:Stampread:BadTimeType", "*** Stampread[mex]: 2nd input [TimeType] must be a string."},
      {"time type 'x'", 1, vt::arrays(vt::str(file), vt::str("x")), "Varnok:Stampread:BadTimeType", bad_time},
      {"time type ' u' (a blank first)", 1, vt::arrays(vt::str(file), vt::str(" u")), "Varnok:Stampread:BadTimeType",
       bad_time},
      {"time type U+0176, low byte 'v'", 1, vt::arrays(vt::str(file), vt::str16(u"\u0176")),
       "Varnok:Stampread:BadTimeType", bad_time},
      {"time type U+1F475, whose first unit is the high surrogate U+D83D", 1,
       vt::arrays(vt::str(file), vt::str16(u"\U0001F475")), "Varnok:Stampread:BadTimeType", bad_time},
      {"time type checked before the output type", 1, vt::arrays(vt::str(file), vt::str("x"), vt::str("q")),
       "Varnok:Stampread:BadTimeType", bad_time},
      {"time type checked before the output count", 2, vt::arrays(vt::str(missing), vt::str("x")),
       "Varnok:Stampread:BadTimeType", bad_time},
      {"output type 7", 1, vt::arrays(vt::str(file), vt::str("u"), vt::dbl(7)), "Varnok:Stampread:BadFieldType",
       "*** Stampread[mex]: 3rd input [OutputType] must be a string."},
      {"output type 'q'", 1, vt::arrays(vt::str(file), vt::str("u"), vt::str("q")), "Varnok:Stampread:BadOutputType",
       bad_output},
      {"output type U+1F477, whose first unit is the high surrogate U+D83D", 1,
       vt::arrays(vt::str(file), vt::str("u"), vt::str16(u"\U0001F477")), "Varnok:Stampread:BadOutputType", bad_output},
      {"output type checked before the output count", 2, vt::arrays(vt::str(file), vt::str(""), vt::str("q")),
       "Varnok:Stampread:BadOutputType", bad_output},
      {"two outputs, before the file is opened", 2, vt::arrays(vt::str(missing)), "Varnok:Stampread:BadNOutput",
       "*** Stampread[mex]: 1 output allowed."},
      {"two outputs before a numeric name", 2, vt::arrays(vt::dbl(1)), "Varnok:Stampread:BadNOutput",
       "*** Stampread[mex]: 1 output allowed."},
      {"numeric name", 1, vt::arrays(vt::dbl(1)), "Varnok:Stampread:BadFileName",
       "*** Stampread[mex]: 1st input must be the file name."},
      {"cell name", 1, vt::arrays(vt::cell_row(vt::arrays(vt::str(file)))), "Varnok:Stampread:BadFileName",
       "*** Stampread[mex]: 1st input must be the file name."},
      {"missing file, its name shown", 1, vt::arrays(vt::str(missing)), "Varnok:Stampread:MissFile",
       "*** Stampread[mex]: File or folder is not existing: " + missing},
      {"an existing file's name and a NUL, shown as given", 1, vt::arrays(vt::str16(with_nul)), "Varnok:Stampread:MissFile",
       "*** Stampread[mex]: File or folder is not existing: " + file + "\\0x"},
      {"empty name", 1, vt::arrays(vt::str("")), "Varnok:Stampread:MissFile",
       "*** Stampread[mex]: File or folder is not existing: "},
      {"a network name that leads nowhere, prefix kept", 1,
       vt::arrays(vt::str("\\\\?\\UNC\\varnok-no-server\\share\\f.txt")), "Varnok:Stampread:MissFile",
       "*** Stampread[mex]: File or folder is not existing: \\\\?\\UNC\\varnok-no-server\\share\\f.txt"},
  };
  vt::expect_errors("Stampread", cases);
}

// The option words count by their first character alone, letters in either case, by the low 8
// bits of its code; empty options keep their defaults, whatever their class.
TEST_F(Stampread, OptionWordsCountByTheirFirstCharacter) {
  const std::string file = scratch.write("f.txt", "x");
  ASSERT_TRUE(ftfix::set_times(file, kSpring, kWinter, kSummer));
  Arr utc = datevec(2020, 7, 15, 12, 0, 0.25);
  const struct {
    const char *what;
    std::vector<Arr> options;
  } same_as_utc_write[] = {
      {"'UTC', 'write'", vt::arrays(vt::str("UTC"), vt::str("write"))},
      {"'u', 'w'", vt::arrays(vt::str("u"), vt::str("w"))},
      {"'universal', 'Wx'", vt::arrays(vt::str("universal"), vt::str("Wx"))},
      {"U+0155 and U+0177 (low bytes 'U' and 'w')", vt::arrays(vt::str16(u"\u0155"), vt::str16(u"\u0177"))},
      {"a 2x2 char array starting with 'u'", vt::arrays(vt::chars({2, 2}, u"uxxx"), vt::str("w"))},
  };
  for (const auto &c : same_as_utc_write) {
    SCOPED_TRACE(c.what);
    std::vector<Arr> in = vt::arrays(vt::str(file));
    for (const Arr &o : c.options) in.push_back(vt::copy(o.get()));
    EXPECT_TRUE(vt::Returns(stampread(std::move(in)), utc.get()));
  }
  // Empty options of any class are the defaults, Local and struct.
  vt::Result local_struct = stampread(vt::arrays(vt::str(file), vt::str("local"), vt::str("struct")));
  ASSERT_TRUE(vt::Succeeds(local_struct));
  const struct {
    const char *what;
    std::vector<Arr> in;
  } defaults[] = {
      {"name alone", vt::arrays(vt::str(file))},
      {"[] and []", vt::arrays(vt::str(file), vt::empty(), vt::empty())},
      {"'' and ''", vt::arrays(vt::str(file), vt::str(""), vt::str(""))},
      {"an empty cell and an empty uint8", vt::arrays(vt::str(file), vt::empty(mxCELL_CLASS), vt::empty(mxUINT8_CLASS))},
      {"'L' and 'S'", vt::arrays(vt::str(file), vt::str("L"), vt::str("S"))},
  };
  for (const auto &c : defaults) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(vt::Returns(vt::call("Stampread", 1, vt::refs(c.in)), local_struct.outputs[0].get()));
  }
}

// ---- times -----------------------------------------------------------------------------------------

// Times set with the platform's own call come back exactly: as file times with Native and as UTC
// date vectors, milliseconds included, through each output type.
TEST_F(Stampread, TimesReadBackInUtcAndNative) {
  const std::string file = scratch.write("f.txt", "data");
  ASSERT_TRUE(ftfix::set_times(file, kSpring, kWinter, kSummer));
  EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("Native"), vt::str("access"))), u64(kWinter).get()));
  EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("w"))), u64(kSummer).get()));
  EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("UTC"), vt::str("a"))),
                          datevec(2020, 1, 15, 12, 0, 0.25).get()));
  Arr access = datevec(2020, 1, 15, 12, 0, 0.25), write = datevec(2020, 7, 15, 12, 0, 0.25);
  if (kWindows) {
    // Windows keeps the creation time SetFileTime wrote. Wine on Linux cannot store one and
    // reports the write time instead; what the platform's own query reports is what counts.
    const uint64_t creation = ftfix::creation_time(file);
    EXPECT_TRUE(creation == kSpring || creation == kSummer) << creation;
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("c"))), u64(creation).get()));
    Arr born = creation == kSpring ? datevec(2019, 3, 1, 8, 30, 15.005) : datevec(2020, 7, 15, 12, 0, 0.25);
    Arr expected = vt::strct({1, 1}, {"Creation", "Access", "Write"},
                             vt::arrays(std::move(born), vt::copy(access.get()), vt::copy(write.get())));
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("u"))), expected.get()));
  } else {
    vt::Result r = stampread(vt::arrays(vt::str(file), vt::str("u")));
    ASSERT_TRUE(vt::Succeeds(r));
    const mxArray *s = r.outputs[0].get();
    ASSERT_TRUE(mxIsStruct(s));
    ASSERT_EQ(mxGetNumberOfFields(s), 3);
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 0), "Creation");
    EXPECT_TRUE(vt::Same(mxGetFieldByNumber(s, 0, 1), access.get()));
    EXPECT_TRUE(vt::Same(mxGetFieldByNumber(s, 0, 2), write.get()));
  }
}

// The creation time: on Windows what SetFileTime wrote (above); on POSIX the birth time, which
// lies between the moments before and after the file was made, where the file system keeps one,
// and otherwise an empty Creation field and an error for the creation time alone.
TEST_F(Stampread, CreationTimeIsTheBirthOfTheFile) {
  const uint64_t before = ftfix::file_time(1970, 1, 1, 0, 0, 0, 0) + uint64_t(std::time(nullptr) - 1) * 10000000u;
  const std::string file = scratch.write("born.txt", "x");
  const uint64_t after = ftfix::file_time(1970, 1, 1, 0, 0, 0, 0) + uint64_t(std::time(nullptr) + 1) * 10000000u;
  vt::Result r = stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("c")));
  if (!kWindows && !r.ok) {
    EXPECT_TRUE(vt::Fails(r, "Varnok:Stampread:NoCreationTime",
                          "*** Stampread[mex]: The file system keeps no creation time of: " + file));
    vt::Result s = stampread(vt::arrays(vt::str(file), vt::str("n")));
    ASSERT_TRUE(vt::Succeeds(s));
    EXPECT_TRUE(vt::Same(mxGetFieldByNumber(s.outputs[0].get(), 0, 0), vt::zeros(mxUINT64_CLASS, {0, 0}).get()));
    GTEST_SKIP() << "this file system keeps no birth time";
  }
  ASSERT_TRUE(vt::Succeeds(r));
  const uint64_t born = uint64_t(vt::values(r.outputs[0].get())[0]);
  EXPECT_GE(born, before);
  EXPECT_LE(born, after);
}

#if defined(__linux__)
// /proc keeps no birth times: the struct holds an empty Creation of the output's class beside the
// other two times, and the creation time alone is an error naming the file.
TEST_F(Stampread, NoBirthTimeOnProc) {
  for (const char *type : {"n", "u"}) {
    SCOPED_TRACE(type);
    vt::Result r = stampread(vt::arrays(vt::str("/proc"), vt::str(type)));
    ASSERT_TRUE(vt::Succeeds(r));
    const mxArray *s = r.outputs[0].get();
    const bool native = type[0] == 'n';
    EXPECT_TRUE(vt::Same(mxGetFieldByNumber(s, 0, 0), vt::zeros(native ? mxUINT64_CLASS : mxDOUBLE_CLASS, {0, 0}).get()));
    EXPECT_EQ(vt::dims(mxGetFieldByNumber(s, 0, 1)), (vt::Dims{1, native ? 1u : 6u}));
    EXPECT_EQ(vt::dims(mxGetFieldByNumber(s, 0, 2)), (vt::Dims{1, native ? 1u : 6u}));
  }
  EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str("/proc/self/stat"), vt::str("u"), vt::str("creation"))),
                        "Varnok:Stampread:NoCreationTime",
                        "*** Stampread[mex]: The file system keeps no creation time of: /proc/self/stat"));
  EXPECT_TRUE(vt::Succeeds(stampread(vt::arrays(vt::str("/proc/self/stat"), vt::str("u"), vt::str("write")))));
}

// tmpfs keeps times that no Windows file time holds: before 1601 and after the year 30828 they
// read as the file time 2^63 and convert to no date, as Windows refuses file times from 2^63 on;
// the year 30000 still converts. The whole time counts, its nanoseconds too: in the last second
// below 2^63, 0.4 s is a file time and 0.9 s is past it.
TEST_F(Stampread, TimesBeyondTheFileTimeRange) {
  if (!ftfix::is_folder("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const std::string file = "/dev/shm/varnok_stampread." + std::to_string(::getpid());
  struct Remove {
    std::string f;
    ~Remove() { std::remove(f.c_str()); }
  } remove{file};
  { std::ofstream(file) << "x"; }
  const uint64_t invalid = uint64_t(1) << 63;
  const std::string sys = "*** Stampread[mex]: FILETIME to SYTEMTIME failed!";
  const struct {
    const char *what;
    int64_t unix_seconds;
    long nanoseconds;
    bool valid;
    Arr utc;
  } cases[] = {
      {"1500-01-01", -14831769600, 0, false, Arr()},
      {"40000-01-01", 1200110860800, 0, false, Arr()},
      {"30000-01-01", 884541340800, 0, true, datevec(30000, 1, 1, 0, 0, 0)},
      {"30828-09-14 02:48:05.4", 910692730085, 400000000, true, datevec(30828, 9, 14, 2, 48, 5.4)},
      {"30828-09-14 02:48:05.9", 910692730085, 900000000, false, Arr()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    struct timespec times[2] = {{time_t(c.unix_seconds), c.nanoseconds}, {time_t(c.unix_seconds), c.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    if (!c.valid) {
      EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("w"))), u64(invalid).get()));
      EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str(file), vt::str("u"), vt::str("w"))),
                            "Varnok:Stampread:BadToSystemTimeUTC", sys));
      EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str(file), vt::str("l"), vt::str("a"))),
                            "Varnok:Stampread:BadToSystemTimeLOCAL", sys));
      EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str(file), vt::str("w"), vt::str("w"))),
                            "Varnok:Stampread:BadToSystemTimeWIN", sys));
    } else {
      EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("u"), vt::str("w"))), c.utc.get()));
      EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("w"))),
                              u64(uint64_t(c.unix_seconds + 11644473600) * 10000000u + uint64_t(c.nanoseconds / 100)).get()));
    }
  }
}
#endif

// Local applies the zone's rule of the file time's own date: 14:00 in summer (UTC+2), 13:00 in
// winter (UTC+1). Windows applies the offset in force now to both dates alike.
TEST_F(Stampread, LocalFollowsTheDateWhileWindowsFollowsToday) {
  const std::string file = scratch.write("f.txt", "x");
  ASSERT_TRUE(ftfix::set_times(file, kSpring, kWinter, kSummer));
  const Arr name = vt::str(file), local = vt::str("l"), windows = vt::str("w"), a = vt::str("a"), w = vt::str("w");
  EXPECT_TRUE(vt::Returns(vt::call("Stampread", 1, {name.get(), local.get(), w.get()}), datevec(2020, 7, 15, 14, 0, 0.25).get()));
  EXPECT_TRUE(vt::Returns(vt::call("Stampread", 1, {name.get(), local.get(), a.get()}), datevec(2020, 1, 15, 13, 0, 0.25).get()));
  const int now = ftfix::local_offset_now();
  ASSERT_TRUE(now == 60 || now == 120) << "the suite must run in Europe/Berlin, runs at UTC" << now / 60.0;
  const double hour = 12 + now / 60;
  EXPECT_TRUE(vt::Returns(vt::call("Stampread", 1, {name.get(), windows.get(), w.get()}), datevec(2020, 7, 15, hour, 0, 0.25).get()));
  EXPECT_TRUE(vt::Returns(vt::call("Stampread", 1, {name.get(), windows.get(), a.get()}), datevec(2020, 1, 15, hour, 0, 0.25).get()));
}

// Around the change itself: 01:59:59 UTC on 25 October 2020 is 03:59:59 summer time, one second
// later it is 02:00:00 winter time; the night of 29 March turns the other way.
TEST_F(Stampread, LocalAtTheMomentsOfChange) {
  const std::string file = scratch.write("f.txt", "x");
  const struct {
    uint64_t utc;
    Arr local;
  } cases[] = {
      {ftfix::file_time(2020, 10, 25, 0, 59, 59, 999), datevec(2020, 10, 25, 2, 59, 59.999)},
      {ftfix::file_time(2020, 10, 25, 1, 0, 0, 0), datevec(2020, 10, 25, 2, 0, 0)},
      {ftfix::file_time(2020, 3, 29, 0, 59, 59, 0), datevec(2020, 3, 29, 1, 59, 59)},
      {ftfix::file_time(2020, 3, 29, 1, 0, 0, 0), datevec(2020, 3, 29, 3, 0, 0)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(vt::describe(c.local.get()));
    ASSERT_TRUE(ftfix::set_times(file, kSpring, c.utc, c.utc));
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("l"), vt::str("w"))), c.local.get()));
  }
}

// Dates far from today convert by the calendar: leap days, the end of a century, 1601 itself.
TEST_F(Stampread, CalendarEdges) {
  const std::string file = scratch.write("f.txt", "x");
  const struct {
    uint64_t t;
    Arr utc;
  } cases[] = {
      {ftfix::file_time(2000, 2, 29, 23, 59, 59, 999), datevec(2000, 2, 29, 23, 59, 59.999)},
      {ftfix::file_time(2100, 3, 1, 0, 0, 0, 0), datevec(2100, 3, 1, 0, 0, 0)},
      {ftfix::file_time(1999, 12, 31, 23, 59, 59, 0), datevec(1999, 12, 31, 23, 59, 59)},
      {ftfix::file_time(1970, 1, 1, 0, 0, 0, 1), datevec(1970, 1, 1, 0, 0, 0.001)},
      {ftfix::file_time(1960, 6, 30, 6, 7, 8, 0), datevec(1960, 6, 30, 6, 7, 8)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(vt::describe(c.utc.get()));
    if (!ftfix::set_times(file, kSpring, c.t, c.t)) {
      ADD_FAILURE() << "could not set the time";
      continue;
    }
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("u"), vt::str("a"))), c.utc.get()));
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("w"))), u64(c.t).get()));
  }
}

// ---- names and kinds of files ------------------------------------------------------------------------

// Folders open like files; the write time of a folder is what was set on it.
TEST_F(Stampread, FoldersOpenToo) {
  const std::string dir = scratch.folder("sub");
  ASSERT_TRUE(ftfix::set_times(dir, kSpring, kWinter, kSummer));
  EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(dir), vt::str("n"), vt::str("w"))), u64(kSummer).get()));
  EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(dir + ftfix::kSep + "."), vt::str("n"), vt::str("w"))),
                          u64(kSummer).get()));
  EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(dir + ftfix::kSep), vt::str("n"), vt::str("w"))), u64(kSummer).get()));
}

// Names beyond ASCII reach the file, and a missing one shows in the message as UTF-8.
TEST_F(Stampread, NamesBeyondAscii) {
  const std::string names[] = {"d\xC3\xA4t\xC3\xA9 \xE2\x82\xAC.txt", "\xCE\xB1\xCE\xB2\xCE\xB3",
                               "\xF0\x9F\x98\x80 smile", "\xE6\x97\xA5\xE6\x9C\xAC"};
  for (const std::string &n : names) {
    SCOPED_TRACE(n);
    std::string file = scratch.write(n, "x");
    ASSERT_TRUE(ftfix::set_times(file, kSpring, kWinter, kSummer));
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("w"))), u64(kSummer).get()));
    std::string missing = scratch.path("no " + n);
    EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str(missing))), "Varnok:Stampread:MissFile",
                          "*** Stampread[mex]: File or folder is not existing: " + missing));
  }
}

// Relative names against a changed current folder, '.' and '..' segments, repeated and forward
// slashes all lead to the same file.
TEST_F(Stampread, RelativeAndUnusualSpellings) {
  scratch.folder("sub");
  const std::string file = scratch.write(std::string("sub") + ftfix::kSep + "f.txt", "x");
  ASSERT_TRUE(ftfix::set_times(file, kSpring, kWinter, kSummer));
  const std::string here = ftfix::current_folder();
  ASSERT_TRUE(ftfix::change_folder(scratch.path("sub")));
  const std::string spellings[] = {
      "f.txt", "./f.txt", "../sub/f.txt", "./../sub/./f.txt", ".//f.txt", scratch.dir() + "/sub/f.txt",
      scratch.dir() + "/sub/../sub/f.txt",
  };
  for (const std::string &s : spellings) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(s), vt::str("n"), vt::str("w"))), u64(kSummer).get()));
  }
  EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str("../f.txt"))), "Varnok:Stampread:MissFile",
                        "*** Stampread[mex]: File or folder is not existing: ../f.txt"));
  ASSERT_TRUE(ftfix::change_folder(here));
}

// Full names of 259, 260 and 261 characters, and of 8191 and 8192; on Windows with and without
// the long-path prefix.
TEST_F(Stampread, LongNames) {
  for (size_t length : {259u, 260u, 261u, 8191u, 8192u}) {
    SCOPED_TRACE(length);
    std::string file = ftfix::long_name(scratch, length);
    ASSERT_EQ(file.size(), length);
    bool made = ftfix::make_long(file, "x");
    if (!made) {
      // Linux refuses names beyond its path limit of 4096 bytes, and so does Wine on Linux: such
      // a name is simply not found.
      EXPECT_GT(length, 4096u);
      EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str(file))), "Varnok:Stampread:MissFile",
                            "*** Stampread[mex]: File or folder is not existing: " + file));
      continue;
    }
    ASSERT_TRUE(ftfix::set_times(ftfix::long_prefixed(file), kSpring, kWinter, kSummer));
    EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(ftfix::long_prefixed(file)), vt::str("n"), vt::str("w"))),
                            u64(kSummer).get()));
    vt::Result plain = stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("w")));
    if (plain.ok) {
      EXPECT_TRUE(vt::Returns(plain, u64(kSummer).get()));
    } else {
      EXPECT_TRUE(kWindows && length >= 260) << plain.error_message;
      EXPECT_TRUE(vt::Fails(plain, "Varnok:Stampread:MissFile", "*** Stampread[mex]: File or folder is not existing: " + file));
    }
  }
}

// A file held open by another handle that shares nothing: Stampread opens it for attributes only,
// which asks for no data access, so no share mode stands in its way.
TEST_F(Stampread, FileHeldOpenWithoutSharing) {
  const std::string file = scratch.write("held.txt", "x");
  ASSERT_TRUE(ftfix::set_times(file, kSpring, kWinter, kSummer));
  ftfix::Holder holder(file);
  ASSERT_TRUE(holder.ok());
  EXPECT_TRUE(vt::Returns(stampread(vt::arrays(vt::str(file), vt::str("n"), vt::str("w"))), u64(kSummer).get()));
}

// ---- failures of the platform calls ------------------------------------------------------------------

// Each conversion step of each time type failing in turn, and the query of the times: each gives
// its own error, and the next call works again.
TEST_F(Stampread, FailingPlatformCallsRaiseTheirErrors) {
  const std::string file = scratch.write("f.txt", "x");
  ASSERT_TRUE(ftfix::set_times(file, kSpring, kWinter, kSummer));
  const std::string sys = "*** Stampread[mex]: FILETIME to SYTEMTIME failed!";
  const struct {
    const char *type;
    const char *op;
    unsigned nth;
    const char *id;
    std::string message;
  } cases[] = {
      {"l", "FileTimeToSystemTime", 1, "Varnok:Stampread:BadToSystemTimeLOCAL", sys},
      {"l", kWindows ? "SystemTimeToTzSpecificLocalTime" : "localtime_r", 1, "Varnok:Stampread:BadToTzSystemTime",
       "*** Stampread[mex]: FILETIME to specific SYTEMTIME failed!"},
      {"w", kWindows ? "FileTimeToLocalFileTime" : "localtime_r", 1, "Varnok:Stampread:BadUTC2Local",
       "*** Stampread[mex]: UTC to local FILETIME failed!"},
      {"w", "FileTimeToSystemTime", 1, "Varnok:Stampread:BadToSystemTimeWIN", sys},
      {"u", "FileTimeToSystemTime", 1, "Varnok:Stampread:BadToSystemTimeUTC", sys},
      {"u", "FileTimeToSystemTime", 3, "Varnok:Stampread:BadToSystemTimeUTC", sys},
#if defined(_WIN32)
      {"u", "GetFileTime", 1, "Varnok:Stampread:CreateFileFailed", "*** Stampread[mex]: Stampread[win] failed!"},
#else
      // POSIX reads the times in the one call that finds the file.
      {"u", "statx", 1, "Varnok:Stampread:MissFile", "*** Stampread[mex]: File or folder is not existing: " + file},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.op + " pass " + std::to_string(c.nth));
    ftseam::reset();
    // Each call's failure: FALSE from the Windows calls and the stand-ins for them, -1 from statx.
    ftseam::arm(c.op, c.nth, std::string(c.op) == "statx" ? -1 : 0);
    EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str(file), vt::str(c.type))), c.id, c.message));
    EXPECT_TRUE(vt::Succeeds(stampread(vt::arrays(vt::str(file), vt::str(c.type)))));
  }
}

// Without memory for the name copy, or for the name in the message, the call ends with the
// function's own memory error.
TEST_F(Stampread, NoMemoryForTheName) {
  const std::string missing = scratch.path("missing");
  for (size_t k : {1u, 2u}) {
    SCOPED_TRACE(k);
    vhost::fail_allocation_null(k);
    EXPECT_TRUE(vt::Fails(stampread(vt::arrays(vt::str(missing))), "Varnok:Stampread:NoMemory",
                          "*** Stampread[mex]: Cannot get memory for FileName."));
  }
  vhost::fail_allocation_null(0);
}

TEST_F(Stampread, EveryAllocationFailsCleanly) {
  const std::string file = scratch.write("f.txt", "x");
  for (const char *type : {"l", "n"}) {
    SCOPED_TRACE(type);
    size_t points = vt::sweep_allocations(
        [&] { return stampread(vt::arrays(vt::str(file), vt::str(type))); },
        [](const std::string &id) { return id == "Varnok:Stampread:NoMemory" || id == "MATLAB:nomem"; });
    EXPECT_GE(points, 5u);
  }
}

} // namespace

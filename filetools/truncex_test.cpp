// Truncex against real files, natively (POSIX backend) and under Wine (Win32 backend): argument
// checks and their order, lengths set and moved with the contents kept, the statuses of folders,
// missing, protected and held files, the Failed error without outputs, and the failures of the
// resize calls through the test seam, each leaving the file as it was.
#include "varnok_testing.h"

#include "files_fixture.h"
#include "seam_control.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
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

// The first n bytes of every test file: not all alike, so that a shifted or rewritten byte shows.
std::string content(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('A' + i % 23);
  return s;
}

const std::string kDone = "";
const std::string kFolder = "Given path is a directory, or file is read-only.";
const std::string kMissing = "File not found.";
const std::string kNoSpace = "No space on device.";
const std::string kNegative = "File length must be positive.";
const std::string kProtected = "File is write protected or in use.";

vt::Result truncex(std::vector<Arr> in, int nlhs = 2) { return vt::call("Truncex", nlhs, vt::refs(in)); }

// The call returned this status and text, and nothing else happened.
::testing::AssertionResult Status(const vt::Result &r, double status, const std::string &text) {
  Arr s = vt::dbl(status), t = vt::str(text);
  return vt::Returns(r, {s.get(), t.get()});
}

class Truncex : public ::testing::Test {
protected:
  ftfix::Scratch scratch;
  void TearDown() override { ftseam::reset(); }
};

// ---- argument checks -----------------------------------------------------------------------------

TEST_F(Truncex, ArgumentErrorsInTheirOrder) {
  const std::string file = scratch.write("f.bin", content(100));
  const std::string bad_name = "*** Truncex[mex]: File name must be a non-empty string.";
  const std::string bad_bytes = "*** Truncex[mex]: [Bytes] must be a numerical scalar.";
  const std::string bad_mode = "*** Truncex[mex]: Input [Mode] must be 'set' or 'move'.";
  const vt::ErrorCase cases[] = {
      {"one input", 2, vt::arrays(vt::str(file)), "Varnok:Truncex:BadNInput", "*** Truncex[mex]: 2 or 3 inputs required."},
      {"four inputs", 0, vt::arrays(vt::str(file), vt::dbl(1), vt::str("s"), vt::str("s")), "Varnok:Truncex:BadNInput",
       "*** Truncex[mex]: 2 or 3 inputs required."},
      {"input count before output count", 3, vt::arrays(vt::str(file)), "Varnok:Truncex:BadNInput",
       "*** Truncex[mex]: 2 or 3 inputs required."},
      {"three outputs", 3, vt::arrays(vt::str(file), vt::dbl(1)), "Varnok:Truncex:BadNOutput",
       "*** Truncex[mex]: 2 outputs allowed."},
      {"output count before the name", 3, vt::arrays(vt::dbl(1), vt::dbl(1)), "Varnok:Truncex:BadNOutput",
       "*** Truncex[mex]: 2 outputs allowed."},
      {"empty name", 2, vt::arrays(vt::str(""), vt::dbl(1)), "Varnok:Truncex:BadTypeInput1", bad_name},
      {"numeric name", 2, vt::arrays(vt::dbl(3), vt::dbl(1)), "Varnok:Truncex:BadTypeInput1", bad_name},
      {"name before bytes", 2, vt::arrays(vt::dbl(3), vt::str("a")), "Varnok:Truncex:BadTypeInput1", bad_name},
      {"bytes [1 2]", 2, vt::arrays(vt::str(file), vt::row({1, 2})), "Varnok:Truncex:BadTypeInput2", bad_bytes},
      {"bytes 'a'", 2, vt::arrays(vt::str(file), vt::str("a")), "Varnok:Truncex:BadTypeInput2", bad_bytes},
      {"bytes []", 2, vt::arrays(vt::str(file), vt::empty()), "Varnok:Truncex:BadTypeInput2", bad_bytes},
      {"bytes true", 2, vt::arrays(vt::str(file), vt::logical({1, 1}, {true})), "Varnok:Truncex:BadTypeInput2", bad_bytes},
      {"bytes a cell", 2, vt::arrays(vt::str(file), vt::cell_row(vt::arrays(vt::dbl(1)))), "Varnok:Truncex:BadTypeInput2",
       bad_bytes},
      {"bytes before mode", 2, vt::arrays(vt::str(file), vt::row({1, 2}), vt::dbl(5)), "Varnok:Truncex:BadTypeInput2",
       bad_bytes},
      {"mode 5", 2, vt::arrays(vt::str(file), vt::dbl(1), vt::dbl(5)), "Varnok:Truncex:BadTypeInput3",
       "*** Truncex[mex]: 3rd input [Mode] must be a string."},
      {"mode []", 2, vt::arrays(vt::str(file), vt::dbl(1), vt::empty()), "Varnok:Truncex:BadTypeInput3",
       "*** Truncex[mex]: 3rd input [Mode] must be a string."},
      {"mode 'x'", 2, vt::arrays(vt::str(file), vt::dbl(1), vt::str("x")), "Varnok:Truncex:UnknownStringInput3", bad_mode},
      {"mode ' set'", 2, vt::arrays(vt::str(file), vt::dbl(1), vt::str(" set")), "Varnok:Truncex:UnknownStringInput3",
       bad_mode},
      {"mode U+0153, whose low byte is 'S'", 2, vt::arrays(vt::str(file), vt::dbl(1), vt::str16(u"\u0153")),
       "Varnok:Truncex:UnknownStringInput3", bad_mode},
      {"mode U+1004D, whose first unit is the high surrogate U+D800", 2,
       vt::arrays(vt::str(file), vt::dbl(1), vt::str16(u"\U0001004D")), "Varnok:Truncex:UnknownStringInput3", bad_mode},
  };
  vt::expect_errors("Truncex", cases);
  EXPECT_EQ(ftfix::read(file), content(100));
}

// ---- lengths -----------------------------------------------------------------------------------------

// Each case starts from a 100-byte file: the new length, and the bytes it then holds (the first
// ones kept, zeros where it grew).
TEST_F(Truncex, SetsAndMovesTheLength) {
  const struct {
    const char *what;
    std::vector<Arr> args;
    size_t length;
  } cases[] = {
      {"set to 10", vt::arrays(vt::dbl(10)), 10},
      {"set to 200", vt::arrays(vt::dbl(200)), 200},
      {"set to 0", vt::arrays(vt::dbl(0)), 0},
      {"set to 100", vt::arrays(vt::dbl(100)), 100},
      {"10.9 is 10", vt::arrays(vt::dbl(10.9)), 10},
      {"-0.5 is 0", vt::arrays(vt::dbl(-0.5)), 0},
      {"'set'", vt::arrays(vt::dbl(10), vt::str("set")), 10},
      {"'S'", vt::arrays(vt::dbl(10), vt::str("S")), 10},
      {"''", vt::arrays(vt::dbl(10), vt::str("")), 10},
      {"'move' -10", vt::arrays(vt::dbl(-10), vt::str("move")), 90},
      {"'MOVE' -10", vt::arrays(vt::dbl(-10), vt::str("MOVE")), 90},
      {"'m' -10", vt::arrays(vt::dbl(-10), vt::str("m")), 90},
      {"'Mx' -10", vt::arrays(vt::dbl(-10), vt::str("Mx")), 90},
      {"move +28", vt::arrays(vt::dbl(28), vt::str("m")), 128},
      {"move -100", vt::arrays(vt::dbl(-100), vt::str("m")), 0},
      {"move 0", vt::arrays(vt::dbl(0), vt::str("m")), 100},
      {"int8 bytes", vt::arrays(vt::num(mxINT8_CLASS, {1, 1}, {-20}), vt::str("m")), 80},
      {"uint64 bytes", vt::arrays(vt::num(mxUINT64_CLASS, {1, 1}, {3})), 3},
      {"single bytes", vt::arrays(vt::num(mxSINGLE_CLASS, {1, 1}, {7.5})), 7},
      {"complex bytes: the real part", vt::arrays(vt::cplx({1, 1}, {12}, {99})), 12},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = scratch.write("f.bin", content(100));
    std::vector<Arr> in = vt::arrays(vt::str(file));
    for (const Arr &a : c.args) in.push_back(vt::copy(a.get()));
    EXPECT_TRUE(Status(truncex(std::move(in)), 0, kDone));
    std::string expected = content(std::min<size_t>(100, c.length));
    expected.resize(c.length, '\0');
    EXPECT_EQ(ftfix::read(file), expected);
  }
}

// Lengths that cannot be: below zero (-4), NaN (no length, -4), beyond what a file can hold (-3
// or -4). The file keeps its bytes in every case.
TEST_F(Truncex, ImpossibleLengthsLeaveTheFile) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char *what;
    std::vector<Arr> args;
    std::vector<double> statuses; // what the platforms may answer
  } cases[] = {
      {"set to -1", vt::arrays(vt::dbl(-1)), {-4}},
      {"set to -1e300", vt::arrays(vt::dbl(-1e300)), {-4}},
      {"move by -101", vt::arrays(vt::dbl(-101), vt::str("move")), {-4}},
      {"move by -Inf", vt::arrays(vt::dbl(-inf), vt::str("m")), {-4}},
      {"set to NaN", vt::arrays(vt::dbl(std::nan(""))), {-4}},
      {"move by NaN", vt::arrays(vt::dbl(std::nan("")), vt::str("m")), {-4}},
      // Windows may refuse the position (-4, so Wine) or the end of file there (-3).
      {"set to 2^63 - 1 bytes", vt::arrays(vt::num(mxINT64_CLASS, {1, 1}, {9.2233720368547748e18})), {-3, -4}},
      {"set to +Inf", vt::arrays(vt::dbl(inf)), {-3, -4}},
      {"move by +Inf", vt::arrays(vt::dbl(inf), vt::str("m")), {-3, -4}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = scratch.write("f.bin", content(100));
    std::vector<Arr> in = vt::arrays(vt::str(file));
    for (const Arr &a : c.args) in.push_back(vt::copy(a.get()));
    vt::Result r = truncex(std::move(in));
    ASSERT_TRUE(vt::Succeeds(r));
    const double status = vt::values(r.outputs[0].get())[0];
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end()) << status;
    EXPECT_EQ(vt::text(r.outputs[1].get()), status == -4 ? kNegative : kNoSpace);
    EXPECT_EQ(ftfix::read(file), content(100));
  }
}

// ---- statuses of what is not a writable file -----------------------------------------------------------

TEST_F(Truncex, FoldersAndMissingFiles) {
  const std::string dir = scratch.folder("sub");
  const struct {
    const char *what;
    std::string name;
    double status;
    const std::string &text;
  } cases[] = {
      {"a folder", dir, -1, kFolder},
      {"a folder with a trailing separator", dir + ftfix::kSep, -1, kFolder},
      {"a missing file", scratch.path("missing.bin"), -2, kMissing},
      {"a file in a missing folder", scratch.path("none") + ftfix::kSep + "f.bin", -2, kMissing},
      {"a name beyond ASCII, missing", scratch.path("\xC3\xA4\xF0\x9F\x98\x80"), -2, kMissing},
      {"a long-path name in a missing folder", ftfix::long_prefixed(scratch.path("none") + ftfix::kSep + "f.bin"), -2,
       kMissing},
      {"a network name that leads nowhere", "\\\\?\\UNC\\varnok-no-server\\share\\f.bin", -2, kMissing},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(c.name), vt::dbl(0))), c.status, c.text));
    vt::Result one = truncex(vt::arrays(vt::str(c.name), vt::dbl(0)), 1);
    EXPECT_TRUE(vt::Returns(one, vt::dbl(c.status).get()));
  }
  EXPECT_TRUE(ftfix::is_folder(dir));
}

// A name with a zero unit after an existing file's name names no file: the file before the zero is
// left alone, with and without an output.
TEST_F(Truncex, NameWithNulTouchesNoFile) {
  const std::string file = scratch.write("f.bin", content(100));
  std::u16string name(file.begin(), file.end());
  name += u'\0';
  name += u"x";
  EXPECT_TRUE(Status(truncex(vt::arrays(vt::str16(name), vt::dbl(10))), -2, kMissing));
  EXPECT_TRUE(vt::Fails(truncex(vt::arrays(vt::str16(name), vt::dbl(10)), 0), "Varnok:Truncex:Failed",
                        "*** Truncex[mex]: Cannot resize file: " + kMissing + "\n    File: " + file + "\\0x"));
  EXPECT_EQ(ftfix::read(file), content(100));
}

// A read-only file is not written (-5).
TEST_F(Truncex, ReadOnlyFile) {
  const std::string file = scratch.write("ro.bin", content(100));
  ftfix::set_read_only(file, true);
  {
    ftfix::Unprivileged user;
    if (!ftfix::read_only_enforced()) GTEST_SKIP() << "read-only files are writable here";
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(file), vt::dbl(10))), -5, kProtected));
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(file), vt::dbl(-10), vt::str("m"))), -5, kProtected));
  }
  ftfix::set_read_only(file, false);
  EXPECT_EQ(ftfix::read(file), content(100));
}

// A file that another handle holds open without sharing: Windows refuses the exclusive open
// (-5); POSIX has no exclusive open and resizes it.
TEST_F(Truncex, FileHeldOpenByAnotherHandle) {
  const std::string file = scratch.write("held.bin", content(100));
  {
    ftfix::Holder holder(file);
    ASSERT_TRUE(holder.ok());
    vt::Result r = truncex(vt::arrays(vt::str(file), vt::dbl(10)));
    if (kWindows) {
      EXPECT_TRUE(Status(r, -5, kProtected));
    } else {
      EXPECT_TRUE(Status(r, 0, kDone));
    }
  }
  EXPECT_EQ(ftfix::size(file), kWindows ? 100 : 10);
}

#if !defined(_WIN32)
// A name that is no regular file is refused (-5) before it is opened for writing: a FIFO's reader,
// waiting without blocking here, sees no writer come and go. A file whose length the system
// does not set although it reports success (/proc/self/comm) gives -3.
TEST_F(Truncex, OnlyRegularFilesAreOpened) {
  const std::string fifo = scratch.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string link = scratch.path("to-fifo");
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  for (const std::string &name : {fifo, link}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(name), vt::dbl(0))), -5, kProtected));
    // A writer that came and went would leave the reader a hang-up.
    pollfd p = {reader, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "revents " << p.revents;
  }
  ::close(reader);
  EXPECT_TRUE(Status(truncex(vt::arrays(vt::str("/dev/null"), vt::dbl(0))), -5, kProtected));

  const std::string to_file = scratch.path("to-file");
  const std::string file = scratch.write("f.bin", content(100));
  ASSERT_EQ(::symlink(file.c_str(), to_file.c_str()), 0);
  EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(to_file), vt::dbl(10))), 0, kDone));
  EXPECT_EQ(ftfix::read(file), content(10));

  if (ftfix::exists("/proc/self/comm")) {
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str("/proc/self/comm"), vt::dbl(100))), -3, kNoSpace));
  }
}
#endif

// Names beyond ASCII, relative names and long names reach the file.
TEST_F(Truncex, NamesThatReachTheFile) {
  const std::string here = ftfix::current_folder();
  scratch.folder("sub");
  ASSERT_TRUE(ftfix::change_folder(scratch.path("sub")));
  const struct {
    const char *what;
    std::string made, called;
  } cases[] = {
      {"letters beyond ASCII", scratch.path("d\xC3\xA4t\xC3\xA9 \xE2\x82\xAC.bin"), scratch.path("d\xC3\xA4t\xC3\xA9 \xE2\x82\xAC.bin")},
      {"beyond the BMP", scratch.path("\xF0\x9F\x98\x80"), scratch.path("\xF0\x9F\x98\x80")},
      {"relative to the current folder", scratch.path("sub") + ftfix::kSep + "r.bin", "r.bin"},
      {"with '..' and forward slashes", scratch.path("up.bin"), "../sub/./../up.bin"},
      {"261 characters, long-path prefix", ftfix::long_name(scratch, 261), ftfix::long_prefixed(ftfix::long_name(scratch, 261))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ftfix::make_long(c.made, content(100)));
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(c.called), vt::dbl(-1), vt::str("m"))), 0, kDone));
    EXPECT_EQ(ftfix::read(ftfix::long_prefixed(c.made)), content(99));
  }
  ASSERT_TRUE(ftfix::change_folder(here));
}

// ---- without outputs ------------------------------------------------------------------------------

TEST_F(Truncex, WithoutOutputsAFailureRaisesFailed) {
  const std::string missing = scratch.path("m\xC3\xAFssing \xE2\x82\xAC.bin");
  EXPECT_TRUE(vt::Fails(truncex(vt::arrays(vt::str(missing), vt::dbl(1)), 0), "Varnok:Truncex:Failed",
                        "*** Truncex[mex]: Cannot resize file: File not found.\n    File: " + missing));
  const std::string dir = scratch.folder("sub");
  EXPECT_TRUE(vt::Fails(truncex(vt::arrays(vt::str(dir), vt::dbl(1)), 0), "Varnok:Truncex:Failed",
                        "*** Truncex[mex]: Cannot resize file: " + kFolder + "\n    File: " + dir));
  const std::string file = scratch.write("f.bin", content(100));
  EXPECT_TRUE(vt::Fails(truncex(vt::arrays(vt::str(file), vt::dbl(-5)), 0), "Varnok:Truncex:Failed",
                        "*** Truncex[mex]: Cannot resize file: " + kNegative + "\n    File: " + file));
  vt::Result ok = truncex(vt::arrays(vt::str(file), vt::dbl(5)), 0);
  ASSERT_TRUE(vt::Succeeds(ok));
  EXPECT_FALSE(ok.outputs[0]) << "nothing is placed in the output slot";
  EXPECT_EQ(ftfix::read(file), content(5));
}

// ---- failures of the platform calls ------------------------------------------------------------------

TEST_F(Truncex, FailingResizeCallsGiveTheirStatus) {
  const struct {
    const char *op;
    long long failure; // what the call returns when it fails
    double status;
    const std::string &text;
  } cases[] = {
#if defined(_WIN32)
      {"SetFilePointerEx", 0, -4, kNegative},
      {"SetEndOfFile", 0, -3, kNoSpace},
#else
      {"ftruncate", -1, -3, kNoSpace},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.op);
    const std::string file = scratch.write("f.bin", content(100));
    ftseam::reset();
    ftseam::arm(c.op, 1, c.failure);
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(file), vt::dbl(10))), c.status, c.text));
    EXPECT_EQ(ftfix::read(file), content(100));
    EXPECT_TRUE(Status(truncex(vt::arrays(vt::str(file), vt::dbl(10))), 0, kDone));
    EXPECT_EQ(ftfix::read(file), content(10));
  }
}

// ---- memory --------------------------------------------------------------------------------------------

// Without memory for the name copy, or for the name in the Failed message, the call ends with the
// function's own memory error, and the file is untouched.
TEST_F(Truncex, NoMemoryForTheName) {
  const std::string file = scratch.write("f.bin", content(100));
  const std::string missing = scratch.path("missing");
  const struct {
    const char *what;
    std::string name;
    size_t k;
    int nlhs;
  } cases[] = {
      {"the name copy", file, 1, 2},
      {"the name copy, no output", file, 1, 0},
      {"the name in the message", missing, 2, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vhost::fail_allocation_null(c.k);
    EXPECT_TRUE(vt::Fails(truncex(vt::arrays(vt::str(c.name), vt::dbl(1)), c.nlhs), "Varnok:Truncex:NoMemory",
                          "*** Truncex[mex]: Cannot get memory for unicode string."));
    vhost::fail_allocation_null(0);
  }
  EXPECT_EQ(ftfix::read(file), content(100));
}

TEST_F(Truncex, EveryAllocationFailsCleanly) {
  const std::string file = scratch.write("f.bin", content(100));
  size_t points = vt::sweep_allocations(
      [&] { return truncex(vt::arrays(vt::str(file), vt::dbl(50))); },
      [](const std::string &id) { return id == "Varnok:Truncex:NoMemory" || id == "MATLAB:nomem"; });
  EXPECT_GE(points, 3u);
  EXPECT_EQ(ftfix::size(file), 50);
}

} // namespace

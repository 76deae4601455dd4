// Canonloc against real folders: the same cases on Linux and on Windows under Wine, with the
// answers each platform's rules give. Failures of the full-path function that no real folder
// produces on demand come through the test seam, and failed allocations through the host.
#include "files_fixture.h"
#include "seam_control.h"
#include "varnok_testing.h"

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using vt::Arr;

#if defined(_WIN32)
const bool kWindows = true;
#else
const bool kWindows = false;
#endif
const std::string kSep(1, ftfix::kSep);

vhost::Result canonloc(const std::vector<Arr> &in, int nlhs = 1) { return vt::call("Canonloc", nlhs, vt::refs(in)); }

// The result for one name and style, or the error text when the call failed.
std::string resolve(const std::string &name, const std::string &style = "") {
  auto r = style.empty() ? canonloc(vt::arrays(vt::str(name))) : canonloc(vt::arrays(vt::str(name), vt::str(style)));
  if (!r.ok) return "error " + r.error_id + ": " + r.error_message;
  EXPECT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(vt::dims(r.outputs[0].get()), (vt::Dims{1, vt::text16(r.outputs[0].get()).size()}));
  return vt::text(r.outputs[0].get());
}

// What style A makes of a full path of a local drive: the drive prefix from 260 characters on,
// where names carry prefixes.
std::string styled(const std::string &full) {
  return kWindows && vt::text16(vt::str(full).get()).size() >= 260 ? "\\\\?\\" + full : full;
}

// Works in a scratch folder that is the current folder, and goes back afterwards.
class Canonloc : public ::testing::Test {
protected:
  ftfix::Scratch scratch;
  std::string before;

  void SetUp() override {
    if (!vhost::is_built("Canonloc")) GTEST_SKIP() << "Canonloc is not built";
    before = ftfix::current_folder();
    ASSERT_TRUE(ftfix::change_folder(scratch.dir()));
    here = ftfix::current_folder();
    ftseam::reset();
  }
  void TearDown() override {
    ftseam::reset();
    vhost::fail_allocation_null(0);
    ftfix::change_folder(before);
  }

  std::string here; // the current folder as the platform spells it
};

// ---- the argument checks, in their order -------------------------------------------------------

TEST_F(Canonloc, ArgumentErrors) {
  const std::string count = "*** Canonloc[mex]: 2 inputs allowed, 1 output allowed.";
  const std::string type = "*** Canonloc[mex]: [FileName] must be a string or cell string.";
  vt::ErrorCase cases[] = {
      {"no input", 1, {}, "Varnok:Canonloc:BadNInput", count},
      {"three inputs", 1, vt::arrays(vt::str("a"), vt::str("a"), vt::str("a")), "Varnok:Canonloc:BadNInput", count},
      {"two outputs", 2, vt::arrays(vt::str("a")), "Varnok:Canonloc:BadNInput", count},
      {"numeric style", 1, vt::arrays(vt::str("a"), vt::dbl(7)), "Varnok:Canonloc:BadType",
       "*** Canonloc[mex]: 2nd input [Style] must be a string."},
      {"unknown style", 1, vt::arrays(vt::str("a"), vt::str("x")), "Varnok:Canonloc:BadStyle",
       "*** Canonloc[mex]: Unknown Style."},
      {"a style beyond 16 bits, its low byte 'F' (the first unit is U+D83D)", 1,
       vt::arrays(vt::str("a"), vt::str16(u"\U0001F446")), "Varnok:Canonloc:BadStyle", "*** Canonloc[mex]: Unknown Style."},
      {"a style whose low byte is no style letter", 1, vt::arrays(vt::str("a"), vt::str16(u"\u0158")),
       "Varnok:Canonloc:BadStyle", "*** Canonloc[mex]: Unknown Style."},
      {"the style is checked before the name", 1, vt::arrays(vt::dbl(1), vt::str("x")), "Varnok:Canonloc:BadStyle",
       "*** Canonloc[mex]: Unknown Style."},
      {"numeric name", 1, vt::arrays(vt::dbl(1)), "Varnok:Canonloc:BadInputType", type},
      {"struct name", 1, vt::arrays(vt::strct({1, 1}, {"a"}, vt::arrays(vt::str("x")))), "Varnok:Canonloc:BadInputType",
       type},
      {"a cell holding a number", 1, vt::arrays(vt::cell_row(vt::arrays(vt::str("a"), vt::dbl(1)))),
       "Varnok:Canonloc:BadInputType", type},
      {"a nested cell", 1, vt::arrays(vt::cell_row(vt::arrays(vt::cell_row(vt::arrays(vt::str("a")))))),
       "Varnok:Canonloc:BadInputType", type},
      {"a NUL inside a name, shown as \\0", 1, vt::arrays(vt::str16(std::u16string(u"a\0b", 3))), "Varnok:Canonloc:BadFileName",
       "*** Canonloc[mex]: FileName holds a NUL character: a\\0b"},
      {"a NUL alone", 1, vt::arrays(vt::str16(std::u16string(1, u'\0'))), "Varnok:Canonloc:BadFileName",
       "*** Canonloc[mex]: FileName holds a NUL character: \\0"},
      {"a NUL in a cell element", 1, vt::arrays(vt::cell_row(vt::arrays(vt::str("a"), vt::str16(std::u16string(u"b\0", 2))))),
       "Varnok:Canonloc:BadFileName", "*** Canonloc[mex]: FileName holds a NUL character: b\\0"},
      {"8192 characters", 1, vt::arrays(vt::str(std::string(8192, 'a'))), "Varnok:Canonloc:BadInputSize",
       "*** Canonloc[mex]: FileName is too long: 8191 characters"},
      {"8192 characters in a cell", 1, vt::arrays(vt::cell_row(vt::arrays(vt::str(std::string(8192, 'a'))))),
       "Varnok:Canonloc:BadInputSize", "*** Canonloc[mex]: FileName is too long: 8191 characters"},
  };
  vt::expect_errors("Canonloc", cases);
}

// The elements are converted from the last to the first, so a bad element is reported even when
// an earlier one would also fail.
TEST_F(Canonloc, CellElementsFromTheLast) {
  auto r = canonloc(vt::arrays(vt::cell_row(vt::arrays(vt::str(std::string(9000, 'a')), vt::dbl(1)))));
  EXPECT_TRUE(vt::Fails(r, "Varnok:Canonloc:BadInputType", "*** Canonloc[mex]: [FileName] must be a string or cell string."));
}

// ---- names resolved by each platform's rules ----------------------------------------------------

struct Case {
  const char *what;
  std::string name, style, want;
};

TEST_F(Canonloc, RelativeNamesUseTheCurrentFolder) {
  std::vector<Case> cases = {
      {"an empty name", "", "", here},
      {"a dot", ".", "", here},
      {"a plain name", "x.txt", "", here + kSep + "x.txt"},
      {"dot segments", "./a/./b", "", here + kSep + "a" + kSep + "b"},
      {"a dot-dot segment", "a/../b.txt", "", here + kSep + "b.txt"},
      {"dot-dot to the parent", "..", "", here.substr(0, here.rfind(ftfix::kSep))},
      {"repeated slashes", "a//b", "", here + kSep + "a" + kSep + "b"},
      {"a trailing slash stays", "a/", "", here + kSep + "a" + kSep},
      {"names that begin with dots are names", ".hidden/..b/x", "", here + kSep + ".hidden" + kSep + "..b" + kSep + "x"},
      {"letters beyond ASCII", "d\xC3\xA4t\xC3\xA9.txt", "", here + kSep + "d\xC3\xA4t\xC3\xA9.txt"},
      {"a character beyond the BMP", "\xF0\x9F\x98\x80/\xE2\x82\xAC", "",
       here + kSep + "\xF0\x9F\x98\x80" + kSep + "\xE2\x82\xAC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(resolve(c.name, c.style), c.want);
  }
  // A change of the current folder is seen by the next call.
  std::string sub = scratch.folder("sub");
  ASSERT_TRUE(ftfix::change_folder(sub));
  EXPECT_EQ(resolve("x"), ftfix::current_folder() + kSep + "x");
  EXPECT_EQ(resolve(".."), here);
}

#if defined(_WIN32)

TEST_F(Canonloc, WindowsRulesAndPrefixes) {
  std::vector<Case> cases = {
      {"dot-dot, style A", "C:\\Temp\\..\\Data\\x.txt", "", "C:\\Data\\x.txt"},
      {"dot-dot, style L", "C:\\Temp\\..\\Data\\x.txt", "L", "C:\\Data\\x.txt"},
      {"dot-dot, style F", "C:\\Temp\\..\\Data\\x.txt", "F", "\\\\?\\C:\\Data\\x.txt"},
      {"forward slashes", "C:/Temp/./x", "", "C:\\Temp\\x"},
      {"a style word counts by its first letter", "C:\\x", "Fx", "\\\\?\\C:\\x"},
      {"lower-case style letters", "C:\\x", "f", "\\\\?\\C:\\x"},
      {"a style counts by the low byte of its first character", "C:\\x", "\xC5\x86", "\\\\?\\C:\\x"},
      {"an empty style means A", "C:\\x", "", "C:\\x"},
      {"a drive prefix is stripped under A", "\\\\?\\C:\\x\\y", "A", "C:\\x\\y"},
      {"a drive prefix is stripped under L", "\\\\?\\C:\\x\\y", "l", "C:\\x\\y"},
      {"a drive prefix stays under F", "\\\\?\\C:\\x\\y", "F", "\\\\?\\C:\\x\\y"},
      {"a network prefix is stripped under A", "\\\\?\\UNC\\srv\\share\\f", "A", "\\\\srv\\share\\f"},
      {"a network prefix is stripped under L", "\\\\?\\UNC\\srv\\share\\f", "L", "\\\\srv\\share\\f"},
      {"a network prefix stays under F", "\\\\?\\UNC\\srv\\share\\f", "F", "\\\\?\\UNC\\srv\\share\\f"},
      {"a network path gets the network prefix", "\\\\srv\\share\\f", "F", "\\\\?\\UNC\\srv\\share\\f"},
      {"lower-case unc is stripped as a drive prefix", "\\\\?\\unc\\srv\\f", "A", here + "\\unc\\srv\\f"},
      {"a drive without a root uses that drive's folder", here.substr(0, 2) + "x", "", here + "\\x"},
      {"trailing dots and spaces of the last element go", "C:\\x\\name. .", "", "C:\\x\\name"},
      {"the input prefix is stripped before, so they go there too", "\\\\?\\C:\\x\\name.", "F", "\\\\?\\C:\\x\\name"},
      {"a device name stays as it is under F", "\\\\.\\COM1", "F", "\\\\.\\COM1"},
      {"a device name stays as it is under A", "\\\\.\\COM1", "A", "\\\\.\\COM1"},
      {"a reserved name is its device, under F", "nul", "F", "\\\\.\\nul"},
      {"a long device name stays as it is under A", "\\\\.\\" + std::string(300, 'a'), "A",
       "\\\\.\\" + std::string(300, 'a')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(resolve(c.name, c.style), c.want);
  }
}

// Under style A the prefix comes with a full path of 260 characters; names of 261 and more
// characters resolve in a buffer of their own.
TEST_F(Canonloc, PrefixFromTwoHundredSixtyCharacters) {
  const std::string root = "C:\\";
  for (size_t len : {259u, 260u, 261u, 8191u}) {
    SCOPED_TRACE(len);
    std::string name = root + std::string(len - root.size(), 'a');
    std::string want = len >= 260 ? "\\\\?\\" + name : name;
    EXPECT_EQ(resolve(name), want);
    EXPECT_EQ(resolve(name, "L"), name);
    if (len < 8191) {
      EXPECT_EQ(resolve("\\\\?\\" + name, "L"), name);
    }
  }
}

#else

TEST_F(Canonloc, PosixRulesIgnoreTheStyle) {
  std::vector<Case> cases = {
      {"dot-dot", "/tmp/../data/x.txt", "", "/data/x.txt"},
      {"style F adds no prefix", "/tmp/../data/x.txt", "F", "/data/x.txt"},
      {"style L", "/tmp/x", "l", "/tmp/x"},
      {"style word", "/tmp/x", "Fx", "/tmp/x"},
      {"the root", "/", "", "/"},
      {"above the root", "/../..", "", "/"},
      {"two leading slashes", "//tmp//x/", "", "/tmp/x/"},
      {"a backslash is a letter", "/tmp/a\\b", "", "/tmp/a\\b"},
      {"a Windows prefix is a plain name", "/\\\\?\\C:", "A", "/\\\\?\\C:"},
      {"links are not resolved, names need not exist", "/no/such/../link", "", "/no/link"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(resolve(c.name, c.style), c.want);
  }
  for (size_t len : {259u, 260u, 261u, 8191u}) {
    SCOPED_TRACE(len);
    std::string name = "/" + std::string(len - 1, 'a');
    EXPECT_EQ(resolve(name), name);
    EXPECT_EQ(resolve(name, "F"), name);
  }
}

// A current folder that was removed has no name: the full-path function fails.
TEST_F(Canonloc, RemovedCurrentFolderFails) {
  std::string gone = scratch.folder("gone");
  ASSERT_TRUE(ftfix::change_folder(gone));
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_TRUE(vt::Fails(canonloc(vt::arrays(vt::str("x"))), "Varnok:Canonloc:API_failed_static",
                        "*** Canonloc[mex]: WindowsAPI:CanonlocName failed."));
  EXPECT_EQ(resolve("/a/./b"), "/a/b");
}

// A current folder whose bytes are no UTF-8 (Latin-1 here) has no name in 16-bit char data: it is
// refused, never handed back as another name. Names of their own are still resolved.
TEST_F(Canonloc, CurrentFolderThatIsNoUtf8) {
  const std::string latin = scratch.path("K\xE4se");
  ASSERT_EQ(::mkdir(latin.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(latin.c_str()), 0);
  const std::string refused = "*** Canonloc[mex]: The full name is no valid UTF-8 and cannot be returned as a string.";
  EXPECT_TRUE(vt::Fails(canonloc(vt::arrays(vt::str("x"))), "Varnok:Canonloc:BadEncoding", refused));
  EXPECT_TRUE(vt::Fails(canonloc(vt::arrays(vt::cell_row(vt::arrays(vt::str("/a"), vt::str(""))))),
                        "Varnok:Canonloc:BadEncoding", refused));
  EXPECT_EQ(resolve("/a/./b"), "/a/b");
  EXPECT_EQ(resolve("..", "F"), here);
}

#endif

// ---- cells -----------------------------------------------------------------------------------

TEST_F(Canonloc, CellsKeepTheirShape) {
  std::vector<Arr> names = vt::arrays(vt::str("a"), vt::str(""), vt::unset(), vt::str("b/../c"),
                                      vt::chars({2, 2}, u"xzy/"), vt::str(std::string(300, 'q')));
  auto r = canonloc(vt::arrays(vt::cell({2, 3}, std::move(names))));
  ASSERT_TRUE(vt::Succeeds(r));
  const mxArray *out = r.outputs[0].get();
  ASSERT_EQ(vt::dims(out), (vt::Dims{2, 3}));
  // a 2x2 char array (rows "xy" and "z/") is read in storage order
  const std::string want[] = {here + kSep + "a", here, here, here + kSep + "c", here + kSep + "xzy" + kSep,
                              styled(here + kSep + std::string(300, 'q'))};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const mxArray *e = mxGetCell(out, i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(vt::text(e), want[i]);
    EXPECT_EQ(vt::dims(e)[0], 1u);
  }
  auto empty = canonloc(vt::arrays(vt::cell({0, 3}, {})));
  ASSERT_TRUE(vt::Succeeds(empty));
  EXPECT_EQ(vt::dims(empty.outputs[0].get()), (vt::Dims{0, 3}));
  // The result slot is filled when no output is requested.
  auto ans = canonloc(vt::arrays(vt::str("a")), 0);
  ASSERT_TRUE(vt::Succeeds(ans));
  EXPECT_EQ(vt::text(ans.outputs[0].get()), here + kSep + "a");
}

// A short result after a long one: the module's buffer holds nothing of the earlier result.
TEST_F(Canonloc, ShortAfterLong) {
  std::string longer = resolve(std::string(250, 'w'));
  EXPECT_EQ(longer, styled(here + kSep + std::string(250, 'w')));
  EXPECT_EQ(resolve("v"), here + kSep + "v");
}

// ---- the buffer steps ----------------------------------------------------------------------------

// A short name takes one call of the full-path function; a result longer than its buffer a second
// call, with a buffer of the size asked for.
TEST_F(Canonloc, SecondCallOnlyWhenTheBufferIsTooSmall) {
  EXPECT_EQ(resolve("short"), here + kSep + "short");
  EXPECT_EQ(ftseam::passes("FullPath"), 1u);
  // A deep current folder makes the result of a short name longer than the module's buffer.
  std::string path = here;
  for (int i = 0; i < 7; ++i) path = path + kSep + std::string(30, char('a' + i));
  std::string rel = path.substr(here.size() + 1);
  scratch.folder(rel);
  ASSERT_TRUE(ftfix::change_folder(path));
  std::string cwd = ftfix::current_folder();
  ftseam::reset();
  std::string name(60, 'n');
  EXPECT_EQ(resolve(name), styled(cwd + kSep + name));
  EXPECT_EQ(ftseam::passes("FullPath"), 2u);
}

TEST_F(Canonloc, FullPathFailuresAndGrowth) {
  const std::string name(300, 'g');
  const std::string want = styled(here + kSep + name);
  ftseam::arm("FullPath", 1, 0);
  EXPECT_TRUE(vt::Fails(canonloc(vt::arrays(vt::str("x"))), "Varnok:Canonloc:API_failed_static",
                        "*** Canonloc[mex]: WindowsAPI:CanonlocName failed."));
  ftseam::reset();
  // the first call asks for more room, the second fails
  ftseam::arm("FullPath", 1, 400);
  ftseam::arm("FullPath", 2, 0);
  EXPECT_TRUE(vt::Fails(canonloc(vt::arrays(vt::str(name))), "Varnok:Canonloc:API_failed_dynamic",
                        "*** Canonloc[mex]: Win:CanonlocName failed (long name)."));
  ftseam::reset();
  // the second call asks for still more room, as when the current folder changed in between:
  // a third call with that room gives the whole name
  ftseam::arm("FullPath", 1, 400);
  ftseam::arm("FullPath", 2, 900);
  EXPECT_EQ(resolve(name), want);
  EXPECT_EQ(ftseam::passes("FullPath"), 3u);
  ftseam::reset();
  // a short name whose first call asks for more room than the module's buffer
  ftseam::arm("FullPath", 1, 1000);
  EXPECT_EQ(resolve("s"), here + kSep + "s");
  EXPECT_EQ(ftseam::passes("FullPath"), 2u);
}

// ---- memory -------------------------------------------------------------------------------------

TEST_F(Canonloc, OwnMemoryErrors) {
  struct Mem {
    const char *what;
    std::string name;
    size_t fail;
    std::string message;
  } cases[] = {
      {"the name copy", "abc", 1, "*** Canonloc[mex]: No memory for FileName."},
      {"the buffer of a long name", std::string(400, 'b'), 2, "*** Canonloc[mex]: No memory for Buffer."},
      {"the buffer of the second call", std::string(400, 'b'), 3, "*** Canonloc[mex]: No memory for dynamic buffer."},
  };
  for (const Mem &m : cases) {
    SCOPED_TRACE(m.what);
    vhost::fail_allocation_null(m.fail);
    EXPECT_TRUE(vt::Fails(canonloc(vt::arrays(vt::str(m.name))), "Varnok:Canonloc:NoMemory", m.message));
    vhost::fail_allocation_null(0);
    EXPECT_EQ(resolve(m.name), styled(here + kSep + m.name));
  }
}

TEST_F(Canonloc, AllocationSweeps) {
  auto ok = [](const std::string &id) { return id == "Varnok:Canonloc:NoMemory" || id == "MATLAB:nomem"; };
  auto cell = [] {
    return canonloc(vt::arrays(vt::cell_row(vt::arrays(vt::str("a"), vt::unset(), vt::str(std::string(400, 'c'))))));
  };
  EXPECT_GT(vt::sweep_allocations(cell, ok), 4u);
  EXPECT_GT(vt::sweep_allocations([] { return canonloc(vt::arrays(vt::str("x"), vt::str("F"))); }, ok), 1u);
}

} // namespace

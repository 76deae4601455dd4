// Relabel against real files: the same cases on Linux and on Windows under Wine. Every case
// checks the status, the text and what both names hold afterwards, so that a rename that
// fails is seen to leave the source and the destination as they were.
#include "files_fixture.h"
#include "varnok_testing.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using vt::Arr;

const char *const kTexts[] = {"", "Source is not existing.", "Destination is existing already.",
                              "Destination is write protected or a folder.", "Unknown problem."};

#if defined(_WIN32)
const bool kWindows = true;
#else
const bool kWindows = false;
#endif

vhost::Result relabel(const std::vector<Arr> &in, int nlhs = 2) { return vt::call("Relabel", nlhs, vt::refs(in)); }

// What a name holds: the bytes of a file, "<folder>" or "<missing>".
std::string holds(const std::string &path) {
  if (ftfix::is_folder(path)) return "<folder>";
  if (!ftfix::exists(path)) return "<missing>";
  return ftfix::read(path);
}

class Relabel : public ::testing::Test {
protected:
  ftfix::Scratch scratch;
  void SetUp() override {
    if (!vhost::is_built("Relabel")) GTEST_SKIP() << "Relabel is not built";
  }
  void TearDown() override { vhost::fail_allocation_null(0); }
};

// ---- argument checks ----------------------------------------------------------------------------

TEST_F(Relabel, ArgumentErrorsComeBeforeAnyFileOperation) {
  std::string a = scratch.write("a", "A");
  std::string b = scratch.path("b");
  const std::string count = "*** Relabel[mex]: 2 or 3 inputs required.";
  const std::string type = "*** Relabel[mex]: Inputs must be strings.";
  vt::ErrorCase cases[] = {
      {"one input", 1, vt::arrays(vt::str(a)), "Varnok:Relabel:BadNInput", count},
      {"four inputs", 1, vt::arrays(vt::str(a), vt::str(b), vt::str("f"), vt::str("f")), "Varnok:Relabel:BadNInput", count},
      {"the input count before the output count", 3, vt::arrays(vt::str(a)), "Varnok:Relabel:BadNInput", count},
      {"three outputs", 3, vt::arrays(vt::str(a), vt::str(b)), "Varnok:Relabel:BadNOutput",
       "*** Relabel[mex]: 2 outputs allowed."},
      {"the output count before the types", 3, vt::arrays(vt::dbl(1), vt::str(b)), "Varnok:Relabel:BadNOutput",
       "*** Relabel[mex]: 2 outputs allowed."},
      {"numeric source", 2, vt::arrays(vt::dbl(1), vt::str(b)), "Varnok:Relabel:BadInputType", type},
      {"numeric destination", 2, vt::arrays(vt::str(a), vt::dbl(1)), "Varnok:Relabel:BadInputType", type},
      {"cell source", 0, vt::arrays(vt::cell_row(vt::arrays(vt::str(a))), vt::str(b)), "Varnok:Relabel:BadInputType", type},
      {"the names before the mode", 2, vt::arrays(vt::dbl(1), vt::str(b), vt::dbl(1)), "Varnok:Relabel:BadInputType", type},
      {"numeric mode", 2, vt::arrays(vt::str(a), vt::str(b), vt::dbl(1)), "Varnok:Relabel:BadTypeInput3",
       "*** Relabel[mex]: 3rd input [Mode] must be a string."},
  };
  vt::expect_errors("Relabel", cases);
  EXPECT_EQ(holds(a), "A");
  EXPECT_EQ(holds(b), "<missing>");
}

// ---- outcomes on real files -----------------------------------------------------------------------

struct Outcome {
  const char *what;
  // Makes the files of the case in s and returns {source, destination}.
  std::function<std::pair<std::string, std::string>(const ftfix::Scratch &s)> make;
  std::vector<Arr> mode; // empty: no third input
  int status;
  std::string source_after, dest_after;
};

TEST_F(Relabel, Outcomes) {
  using Names = std::pair<std::string, std::string>;
  auto two = [](const ftfix::Scratch &s) { return Names{s.write("a.txt", "old a"), s.write("b.txt", "old b")}; };
  auto one = [](const ftfix::Scratch &s) { return Names{s.write("a.txt", "old a"), s.path("b.txt")}; };
  auto linked = [](const ftfix::Scratch &s) {
    std::string a = s.write("a.txt", "old a");
    EXPECT_TRUE(ftfix::hard_link(a, s.path("b.txt")));
    return Names{a, s.path("b.txt")};
  };
  Outcome cases[] = {
      {"a new name", one, {}, 1, "<missing>", "old a"},
      {"a new name, forced", one, vt::arrays(vt::str("force")), 1, "<missing>", "old a"},
      {"into another folder", [](const ftfix::Scratch &s) { s.folder("d"); return Names{s.write("a", "x"), s.path("d/a")}; },
       {}, 1, "<missing>", "x"},
      {"a folder to a new name",
       [](const ftfix::Scratch &s) { s.folder("d/e"); return Names{s.path("d"), s.path("f")}; }, {}, 1, "<missing>", "<folder>"},
      {"names beyond ASCII",
       [](const ftfix::Scratch &s) { return Names{s.write("d\xC3\xA4t\xC3\xA4\xF0\x9F\x98\x80", "u"), s.path("\xE2\x82\xAC")}; },
       {}, 1, "<missing>", "u"},
      {"an existing destination, no mode", two, {}, -2, "old a", "old b"},
      {"an existing destination, empty mode", two, vt::arrays(vt::str("")), -2, "old a", "old b"},
      {"an existing destination, mode keep", two, vt::arrays(vt::str("keep")), -2, "old a", "old b"},
      {"an existing destination, a mode whose low byte is F", two, vt::arrays(vt::str16(u"\u0146orce")), -2, "old a", "old b"},
      {"an existing destination, a mode beyond 16 bits whose low unit is F", two, vt::arrays(vt::str16(u"\U00010046")), -2,
       "old a", "old b"},
      {"an existing destination, mode force", two, vt::arrays(vt::str("force")), 1, "<missing>", "old a"},
      {"an existing destination, mode F", two, vt::arrays(vt::str("F")), 1, "<missing>", "old a"},
      {"an existing destination, mode f of a 2x1 char", two, vt::arrays(vt::chars({2, 1}, u"fx")), 1, "<missing>", "old a"},
      // Two links to one file: the destination is replaced as any other, the file keeps one name.
      {"a second link of the source as destination, forced", linked, vt::arrays(vt::str("f")), 1, "<missing>", "old a"},
      {"a second link of the source as destination", linked, {}, -2, "old a", "old a"},
      {"a linked file onto its own name, forced",
       [](const ftfix::Scratch &s) {
         std::string a = s.write("a.txt", "old a");
         EXPECT_TRUE(ftfix::hard_link(a, s.path("c.txt")));
         return Names{a, a};
       },
       vt::arrays(vt::str("f")), 1, "old a", "old a"},
      {"a missing source", [](const ftfix::Scratch &s) { return Names{s.path("none"), s.path("b")}; }, {}, -1, "<missing>",
       "<missing>"},
      {"a missing source, existing destination, forced",
       [](const ftfix::Scratch &s) { return Names{s.path("none"), s.write("b", "old b")}; }, vt::arrays(vt::str("f")), -1,
       "<missing>", "old b"},
      {"empty names", [](const ftfix::Scratch &) { return Names{"", ""}; }, {}, -1, "<missing>", "<missing>"},
      {"a destination in a missing folder", [](const ftfix::Scratch &s) { return Names{s.write("a", "x"), s.path("no/b")}; },
       {}, -4, "x", "<missing>"},
      {"a folder as destination, forced",
       [](const ftfix::Scratch &s) { return Names{s.write("a", "x"), s.folder("d")}; }, vt::arrays(vt::str("f")), -3, "x",
       "<folder>"},
      {"a folder as destination, not forced",
       [](const ftfix::Scratch &s) { return Names{s.write("a", "x"), s.folder("d")}; }, {}, -2, "x", "<folder>"},
  };
  for (const Outcome &c : cases) {
    SCOPED_TRACE(c.what);
    ftfix::Scratch s;
    auto names = c.make(s);
    std::vector<Arr> in = vt::arrays(vt::str(names.first), vt::str(names.second));
    for (const Arr &m : c.mode) in.push_back(vt::copy(m.get()));
    auto r = relabel(in);
    ASSERT_TRUE(vt::Returns(r, {vt::dbl(c.status).get(), vt::str(kTexts[c.status == 1 ? 0 : -c.status]).get()}));
    if (!names.first.empty()) {
      EXPECT_EQ(holds(names.first), c.source_after);
    }
    if (!names.second.empty()) {
      EXPECT_EQ(holds(names.second), c.dest_after);
    }
  }
}

// A destination that is write-protected is not replaced. Root on Linux may write any file, so
// there the call is made as another user, for whom the protection holds.
TEST_F(Relabel, WriteProtectedDestination) {
  std::string a = scratch.write("a", "new");
  std::string b = scratch.write("b", "old");
  ftfix::set_read_only(b, true);
#if !defined(_WIN32)
  const bool as_nobody = !ftfix::read_only_enforced() && ::geteuid() == 0;
  if (as_nobody) {
    ASSERT_EQ(::chmod(scratch.dir().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(a.c_str(), 0666), 0);
    ASSERT_EQ(::seteuid(65534), 0);
  }
#endif
  auto r = relabel(vt::arrays(vt::str(a), vt::str(b), vt::str("force")));
#if !defined(_WIN32)
  if (as_nobody) {
    ASSERT_EQ(::seteuid(0), 0);
  }
#endif
  EXPECT_TRUE(vt::Returns(r, {vt::dbl(-3).get(), vt::str(kTexts[3]).get()}));
  EXPECT_EQ(holds(a), "new");
  EXPECT_EQ(holds(b), "old");
}

// A forced replace that the system refuses after the destination was found replaceable: the
// source and the old destination both keep their files. (Deleting the destination before the
// rename, as a replace in two steps does, would lose it here.)
TEST_F(Relabel, FailingReplaceLosesNeitherFile) {
  struct Both {
    std::string source, dest;
  };
  auto expect_intact = [](const Both &n, const std::string &source, const std::string &dest) {
    EXPECT_EQ(holds(n.source), source);
    EXPECT_EQ(holds(n.dest), dest);
  };
  auto force = [](const Both &n) { return relabel(vt::arrays(vt::str(n.source), vt::str(n.dest), vt::str("f"))); };
  const auto unknown = vt::arrays(vt::dbl(-4), vt::str(kTexts[4]));

  // A folder onto an existing file: POSIX refuses; Windows may replace the file by the folder,
  // but never fails with the file gone.
  Both folder{scratch.folder("d"), scratch.write("b", "old b")};
  auto r = force(folder);
  ASSERT_TRUE(vt::Succeeds(r));
  if (vt::values(r.outputs[0].get()) == std::vector<double>{1}) {
    EXPECT_TRUE(ftfix::is_folder(folder.dest));
    EXPECT_FALSE(ftfix::exists(folder.source));
    EXPECT_TRUE(kWindows) << "a file was replaced by a folder";
  } else {
    EXPECT_TRUE(vt::Returns(r, {unknown[0].get(), unknown[1].get()}));
    expect_intact(folder, "<folder>", "old b");
  }

#if defined(_WIN32)
  // The source held open by a handle that shares no deletion: the rename fails, and so does the
  // replace.
  Both held{scratch.write("held", "new"), scratch.write("kept", "old")};
  {
    ftfix::Holder hold(held.source);
    ASSERT_TRUE(hold.ok());
    EXPECT_TRUE(vt::Returns(force(held), {unknown[0].get(), unknown[1].get()}));
  }
  expect_intact(held, "new", "old");
  // The destination held open in the same way: it cannot be replaced, and it is not removed.
  Both busy{scratch.write("src", "new"), scratch.write("busy", "old")};
  {
    ftfix::Holder hold(busy.dest);
    ASSERT_TRUE(hold.ok());
    EXPECT_TRUE(vt::Returns(force(busy), {unknown[0].get(), unknown[1].get()}));
  }
  expect_intact(busy, "new", "old");
#else
  // A move across file systems, which rename cannot make.
  struct stat here, shm;
  if (::stat(scratch.dir().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    std::string other = "/dev/shm/varnok_relabel." + std::to_string(::getpid());
    { std::ofstream(other) << "old"; }
    Both across{scratch.write("across", "new"), other};
    EXPECT_TRUE(vt::Returns(force(across), {unknown[0].get(), unknown[1].get()}));
    expect_intact(across, "new", "old");
    ::unlink(other.c_str());
  }
#endif
}

// A name with a zero unit names no file, however the part before the zero stands: neither the
// file before the zero nor any other is renamed, replaced or made.
TEST_F(Relabel, NamesWithNulTouchNoFile) {
  auto nul = [](const std::string &ascii) {
    std::u16string u(ascii.begin(), ascii.end());
    u += u'\0';
    u += u"x";
    return vt::str16(u);
  };
  const std::string a = scratch.write("a", "old a"), b = scratch.write("b", "old b"), c = scratch.path("c");
  const struct {
    const char *what;
    std::vector<Arr> in;
    double status;
  } cases[] = {
      {"source", vt::arrays(nul(a), vt::str(c)), -1},
      {"source, forced onto a file", vt::arrays(nul(a), vt::str(b), vt::str("f")), -1},
      {"destination", vt::arrays(vt::str(a), nul(c)), -4},
      {"destination, forced onto a file", vt::arrays(vt::str(a), nul(b), vt::str("f")), -4},
      {"destination, the source missing", vt::arrays(vt::str(c), nul(b), vt::str("f")), -1},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_TRUE(vt::Returns(relabel(k.in), {vt::dbl(k.status).get(), vt::str(kTexts[int(-k.status)]).get()}));
    EXPECT_EQ(holds(a), "old a");
    EXPECT_EQ(holds(b), "old b");
    EXPECT_EQ(holds(c), "<missing>");
  }
  // Without an output the message shows both names as given, the zero unit as \0.
  EXPECT_TRUE(vt::Fails(relabel(vt::arrays(vt::str(a), nul(b), vt::str("f")), 0), "Varnok:Relabel:Failed",
                        "*** Relabel[mex]: Cannot rename file: Unknown problem.\n    Source: " + a + "\n    Dest:   " + b +
                            "\\0x"));
}

// ---- outputs ---------------------------------------------------------------------------------------

TEST_F(Relabel, WithoutOutputAFailureRaisesWithBothNames) {
  std::string a = scratch.path("n\xC3\xA4me \xF0\x9F\x98\x80");
  std::string b = scratch.path("b");
  auto r = relabel(vt::arrays(vt::str(a), vt::str(b)), 0);
  EXPECT_TRUE(vt::Fails(r, "Varnok:Relabel:Failed",
                        "*** Relabel[mex]: Cannot rename file: Source is not existing.\n    Source: " + a +
                            "\n    Dest:   " + b));
  // one output: the status alone, and no error
  auto one = relabel(vt::arrays(vt::str(a), vt::str(b)), 1);
  EXPECT_TRUE(vt::Returns(one, vt::dbl(-1).get()));
  // success without output returns nothing and raises nothing
  std::string c = scratch.write("c", "x");
  auto ok = relabel(vt::arrays(vt::str(c), vt::str(b)), 0);
  ASSERT_TRUE(vt::Succeeds(ok));
  EXPECT_EQ(ok.outputs[0], nullptr);
  EXPECT_EQ(holds(b), "x");
}

// ---- memory -----------------------------------------------------------------------------------------

TEST_F(Relabel, OwnMemoryErrorsTouchNoFile) {
  std::string a = scratch.write("a", "A");
  std::string b = scratch.path("b");
  for (size_t k : {1u, 2u}) {
    SCOPED_TRACE(k);
    vhost::fail_allocation_null(k);
    EXPECT_TRUE(vt::Fails(relabel(vt::arrays(vt::str(a), vt::str(b))), "Varnok:Relabel:NoMemory",
                          "*** Relabel[mex]: Cannot get memory for wchar string."));
    vhost::fail_allocation_null(0);
    EXPECT_EQ(holds(a), "A");
    EXPECT_EQ(holds(b), "<missing>");
  }
  // the message's copies of the names
  for (size_t k : {3u, 4u}) {
    SCOPED_TRACE(k);
    vhost::fail_allocation_null(k);
    EXPECT_TRUE(vt::Fails(relabel(vt::arrays(vt::str(b), vt::str(a)), 0), "Varnok:Relabel:NoMemory",
                          "*** Relabel[mex]: Cannot get memory for wchar string."));
    vhost::fail_allocation_null(0);
  }
}

TEST_F(Relabel, AllocationSweep) {
  auto ok = [](const std::string &id) { return id == "Varnok:Relabel:NoMemory" || id == "MATLAB:nomem"; };
  std::string a = scratch.path("a"), b = scratch.path("b");
  auto call = [&] {
    scratch.write("a", "A");
    auto r = relabel(vt::arrays(vt::str(a), vt::str(b), vt::str("f")));
    if (ftfix::exists(b)) {
      EXPECT_EQ(holds(b), "A");
    }
    return r;
  };
  EXPECT_GT(vt::sweep_allocations(call, ok), 2u);
  EXPECT_GT(vt::sweep_allocations([&] { return relabel(vt::arrays(vt::str(a), vt::str(b)), 0); }, ok), 2u);
}

} // namespace

// Relabel against real files: the same cases on Linux and on Windows under Wine. Every case
// checks the status, the text and what both names hold afterwards, so that a rename that
// fails is seen to leave the source and the destination as they were.
#include "files_fixture.h"
#include "varnok_testing.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using vt::Arr;

const char *const kTexts[] = {"", "Source is not existing.", "Destination is existing already.",
                              "Destination is write protected or a folder.", "Unknown problem."};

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
      {"an existing destination, mode force", two, vt::arrays(vt::str("force")), 1, "<missing>", "old a"},
      {"an existing destination, mode F", two, vt::arrays(vt::str("F")), 1, "<missing>", "old a"},
      {"an existing destination, mode f of a 2x1 char", two, vt::arrays(vt::chars({2, 1}, u"fx")), 1, "<missing>", "old a"},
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
      // The replace fails after the destination was found replaceable: neither name loses its file.
      {"a folder onto an existing file, forced",
       [](const ftfix::Scratch &s) { s.folder("d"); return Names{s.path("d"), s.write("b", "old b")}; },
       vt::arrays(vt::str("f")), -4, "<folder>", "old b"},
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

// A destination that is write-protected is not replaced, where write protection holds for this
// user (root on Linux may write any file, and so the caller may replace it there).
TEST_F(Relabel, WriteProtectedDestination) {
  std::string a = scratch.write("a", "new");
  std::string b = scratch.write("b", "old");
  ftfix::set_read_only(b, true);
#if !defined(_WIN32)
  if (!ftfix::read_only_enforced()) GTEST_SKIP() << "write protection does not hold for this user";
#endif
  EXPECT_TRUE(vt::Returns(relabel(vt::arrays(vt::str(a), vt::str(b), vt::str("force"))),
                          {vt::dbl(-3).get(), vt::str(kTexts[3]).get()}));
  EXPECT_EQ(holds(a), "new");
  EXPECT_EQ(holds(b), "old");
}

#if defined(_WIN32)
// The source held open by another handle that does not share deletion: the rename fails, and so
// does the forced replace. The destination keeps its data.
TEST_F(Relabel, HeldSourceLosesNothing) {
  std::string a = scratch.write("a", "new");
  std::string b = scratch.write("b", "old");
  ftfix::Holder hold(a);
  ASSERT_TRUE(hold.ok());
  EXPECT_TRUE(vt::Returns(relabel(vt::arrays(vt::str(a), vt::str(b), vt::str("force"))),
                          {vt::dbl(-4).get(), vt::str(kTexts[4]).get()}));
  EXPECT_EQ(holds(b), "old");
  EXPECT_TRUE(ftfix::exists(a));
}
#endif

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

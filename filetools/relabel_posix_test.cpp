// Relabel's POSIX move by hard link, which stands in where a file system has no no-replace rename
// (none of those the suites run on): it moves a file, and refuses what it cannot do atomically
// without touching either name.
#include "files_fixture.h"

#include <gtest/gtest.h>

#include <string>

bool relabel_move_by_link(const char *source, const char *dest);

namespace {

std::string holds(const std::string &path) {
  if (ftfix::is_folder(path)) return "<folder>";
  if (!ftfix::exists(path)) return "<missing>";
  return ftfix::read(path);
}

TEST(RelabelByLink, MovesOnlyWhatItCanMoveAtomically) {
  ftfix::Scratch s;
  struct Case {
    const char *what;
    std::string source, dest;
    bool moved;
    std::string source_after, dest_after;
  } cases[] = {
      {"a file to a new name", s.write("a", "A"), s.path("b"), true, "<missing>", "A"},
      {"onto an existing file", s.write("c", "C"), s.write("d", "D"), false, "C", "D"},
      {"onto an existing folder", s.write("e", "E"), s.folder("f"), false, "E", "<folder>"},
      {"a missing source", s.path("none"), s.path("g"), false, "<missing>", "<missing>"},
      {"a folder", s.folder("h"), s.path("i"), false, "<folder>", "<missing>"},
      {"into a missing folder", s.write("j", "J"), s.path("no/k"), false, "J", "<missing>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(relabel_move_by_link(c.source.c_str(), c.dest.c_str()), c.moved);
    EXPECT_EQ(holds(c.source), c.source_after);
    EXPECT_EQ(holds(c.dest), c.dest_after);
  }
}

} // namespace

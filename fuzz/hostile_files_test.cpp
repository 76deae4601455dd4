// Hostile files and names for the functions that read files (Digestor's file mode): files that
// exist under awkward names are read in full, and names that lead nowhere readable end in a clear
// error that names the file. Nothing in the folder changes, and the next call works.
//
// Functions that are not built yet are skipped.
#include "varnok_testing.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Wine maps the Unix root to drive Z:.
const std::string kRoot = "Z:";
#else
const std::string kRoot = "";
#endif

std::string bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
  return s;
}

// Names, sizes, times and contents of everything in a folder, to see that nothing changed.
std::string listing(const std::string &dir) {
  std::string out;
  for (const auto &e : fs::recursive_directory_iterator(fs::u8path(dir))) {
    std::error_code ec;
    out += e.path().u8string() + (e.is_directory() ? "/" : "") + " ";
    if (e.is_regular_file()) {
      out += std::to_string(e.file_size()) + " ";
      out += std::to_string(fs::last_write_time(e.path(), ec).time_since_epoch().count()) + " ";
      std::ifstream f(e.path(), std::ios::binary);
      out += std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    out += "\n";
  }
  return out;
}

class HostileFiles : public ::testing::Test {
protected:
  std::string dir;

  void SetUp() override {
    if (!vhost::is_built("Digestor")) GTEST_SKIP() << "Digestor is not built";
    dir = kRoot + "/tmp/varnok_hostile." + std::to_string(std::random_device()());
    fs::create_directories(fs::u8path(dir + "/folder"));
  }
  void TearDown() override {
    if (dir.empty()) return;
    std::error_code ignored;
#ifndef _WIN32
    ::chmod((dir + "/locked").c_str(), 0600);
#endif
    fs::remove_all(fs::u8path(dir), ignored);
  }

  std::string put(const std::string &name, const std::string &content) {
    std::string path = dir + "/" + name;
    std::ofstream(fs::u8path(path), std::ios::binary).write(content.data(), std::streamsize(content.size()));
    return path;
  }

  // Digestor of a file name (UTF-8, made into 16-bit char data), hexadecimal output.
  static vt::Result digest_file(const std::string &name) {
    vt::Arr n = vt::str(name), f = vt::str("f");
    return vt::call("Digestor", 1, {n.get(), f.get()});
  }

  // The digest of these bytes handed over as a uint8 array: what the file's digest must be.
  static vt::Result digest_bytes(const std::string &content) {
    std::vector<uint8_t> u(content.begin(), content.end());
    vt::Arr a = vt::typed<uint8_t>({1, u.size()}, u), b = vt::str("b");
    return vt::call("Digestor", 1, {a.get(), b.get()});
  }
};

// Files with awkward names are found and read to their end: more than one 1024-byte chunk,
// letters beyond ASCII, a name of 200 characters, a name with blanks and brackets.
TEST_F(HostileFiles, AwkwardNamesAreRead) {
  const struct {
    const char *label;
    std::string name;
    size_t size;
  } cases[] = {
      {"plain", "plain.bin", 2500},
      {"empty", "empty", 0},
      {"letters beyond ASCII", "d\xc3\xa4t\xc3\xa9 \xe2\x82\xac \xce\xb1\xce\xb2.txt", 1025},
      {"200 characters", std::string(200, 'n'), 1024},
      {"blanks, brackets, percent", " [a] %s %d (b) ", 77},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::string content = bytes(c.size, unsigned(c.size));
    std::string path = put(c.name, content);
    std::string before = listing(dir);
    vt::Result expected = digest_bytes(content);
    ASSERT_TRUE(vt::Succeeds(expected));
    EXPECT_TRUE(vt::Returns(digest_file(path), expected.outputs[0].get()));
    EXPECT_EQ(listing(dir), before);
  }
}

// Names that lead to no readable file end in Digestor's error naming the file, leave the folder
// as it was, and the next call works.
TEST_F(HostileFiles, UnreadableNamesFailClearly) {
  put("present.bin", bytes(300, 1));
  const std::string missing_long = dir + "/" + std::string(5000, 'x');
  const std::string open_fail = "Varnok:Digestor:MissFile";
  const struct {
    const char *label;
    std::string name;
    std::string id;
  } cases[] = {
      {"missing", dir + "/missing.bin", open_fail},
      {"missing, letters beyond ASCII", dir + "/n\xc3\xa4" "d\xc3\xa4.bin", open_fail},
      {"a name longer than the system allows", missing_long, open_fail},
      {"a file taken for a folder", dir + "/present.bin/inner", open_fail},
      {"empty name", "", open_fail},
#ifdef _WIN32
      {"folder", dir + "/folder", open_fail},
#else
      // Windows drops blanks at the end of a name, so there it names the file present.bin.
      {"a blank after the name", dir + "/present.bin ", open_fail},
      // A folder opens on Linux; its reading fails.
      {"folder", dir + "/folder", "Varnok:Digestor:ReadFail"},
#endif
  };
  std::string before = listing(dir);
  vt::Result good = digest_bytes(bytes(300, 1));
  ASSERT_TRUE(vt::Succeeds(good));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::string what = c.id == open_fail ? "open" : "read";
    EXPECT_TRUE(vt::Fails(digest_file(c.name), c.id, "*** Digestor[mex]: Cannot " + what + " file: [" + c.name + "]"));
    EXPECT_EQ(listing(dir), before);
    EXPECT_TRUE(vt::Returns(digest_file(dir + "/present.bin"), good.outputs[0].get()));
  }
}

// A name with a NUL character in it names no file: the system would open the file named by the
// part before the NUL, here one that exists, and digest another file than the one named.
TEST_F(HostileFiles, NameWithNulIsRefused) {
  const std::string path = put("present.bin", bytes(300, 1));
  const std::u16string name(path.begin(), path.end());
  const std::u16string nul(1, u'\0');
  std::string before = listing(dir);
  for (const std::u16string &tail : {nul, nul + u"x", nul + u"/../present.bin"}) {
    SCOPED_TRACE(tail.size());
    vt::Arr n = vt::str16(name + tail), f = vt::str("f");
    EXPECT_TRUE(vt::Fails(vt::call("Digestor", 1, {n.get(), f.get()}), "Varnok:Digestor:MissFile",
                          "*** Digestor[mex]: Cannot open file: [" + path + "]"));
  }
  EXPECT_EQ(listing(dir), before);
}

// A file without read permission cannot be opened. Root reads every file whatever its mode, so
// as root the call is made with the effective user id of nobody, for whom the mode holds.
TEST_F(HostileFiles, FileWithoutReadPermission) {
#ifdef _WIN32
  GTEST_SKIP() << "no POSIX file modes";
#else
  std::string path = put("locked", bytes(100, 2));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  std::string before = listing(dir);
  EXPECT_FALSE(digest_file(dir + "/folder").ok); // loads the module while its file is readable
  const bool root = ::geteuid() == 0;
  if (root && ::seteuid(65534) != 0) GTEST_SKIP() << "running as root and cannot take another user id";
  vt::Result r = digest_file(path);
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  EXPECT_TRUE(vt::Fails(r, "Varnok:Digestor:MissFile", "*** Digestor[mex]: Cannot open file: [" + path + "]"));
  EXPECT_EQ(listing(dir), before);
#endif
}

} // namespace

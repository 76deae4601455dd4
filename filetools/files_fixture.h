// Real files for the file tools' suites, the same on Linux and on Windows under Wine: a scratch
// folder per test, made fresh and removed with everything in it; names are UTF-8 everywhere and
// become UTF-16 for the Windows calls.
//
//   ftfix::Scratch s;
//   std::string f = s.write("a.txt", std::string(100, 'x'));
//   auto r = vt::call("Truncex", 2, {vt::str(f).get(), vt::dbl(10).get()});
//   EXPECT_EQ(ftfix::read(f), std::string(10, 'x'));
#ifndef VARNOK_FILETOOLS_FILES_FIXTURE_H
#define VARNOK_FILETOOLS_FILES_FIXTURE_H

#include <cstdint>
#include <string>

namespace ftfix {

// The platform's path separator as the tests join names.
#if defined(_WIN32)
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

class Scratch {
public:
  Scratch();  // a new empty folder below the system's temporary folder
  ~Scratch(); // removes it and everything in it, read-only files too
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  const std::string &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_ + kSep + name; }
  // Writes a file of that name with these bytes and returns its path.
  std::string write(const std::string &name, const std::string &content) const;
  // Makes a folder of that name and returns its path.
  std::string folder(const std::string &name) const;

private:
  std::string dir_;
};

std::string read(const std::string &path); // the file's bytes; empty when it cannot be read
// Gives the file from a second name, a hard link; false where the file system refuses.
bool hard_link(const std::string &from, const std::string &to);
bool exists(const std::string &path);
bool is_folder(const std::string &path);
int64_t size(const std::string &path); // -1 when the file is missing

// Sets or lifts the read-only attribute (Windows) or the write permissions (POSIX).
void set_read_only(const std::string &path, bool on);
// Whether a read-only file refuses a writer here. Root on Linux writes any file (see
// Unprivileged), and so may Wine run as root; tests of write protection skip themselves where it
// is not enforced.
bool read_only_enforced();

// For its lifetime the test runs as a user without privileges where it runs as root on POSIX
// (the effective user becomes nobody), so that write protection holds; elsewhere it does nothing.
class Unprivileged {
public:
  Unprivileged();
  ~Unprivileged();
  Unprivileged(const Unprivileged &) = delete;
  Unprivileged &operator=(const Unprivileged &) = delete;

private:
  bool switched_;
};

// The current folder, and a change of it (returns false when it failed).
std::string current_folder();
bool change_folder(const std::string &path);

// Sets a file's times, each a Windows file time (100 ns units since 1601 UTC); a creation time
// is set only where the platform can (Windows).
bool set_times(const std::string &path, uint64_t creation, uint64_t access, uint64_t write);
// The creation time as the platform's own query reports it (GetFileTime; statx's birth time on
// Linux, 0 where there is none).
uint64_t creation_time(const std::string &path);
// A Windows file time from a UTC calendar date and time.
uint64_t file_time(int year, int month, int day, int hour, int minute, int second, int millis);

// The offset of local time from UTC in force now, in minutes.
int local_offset_now();

// A full name of exactly length characters for a file in the scratch folder, made of folders of
// at most 100 characters; make_long makes its folders and writes the file (false when the
// platform refuses a name that long). On Windows both go through the long-path prefix, which
// long_prefixed adds (POSIX has none: the name comes back as it is).
std::string long_name(const Scratch &s, size_t length);
bool make_long(const std::string &name, const std::string &content);
std::string long_prefixed(const std::string &name);

// A file held open by another handle: on Windows with no sharing at all (share mode 0), so that
// other opens of the file for data access fail; on POSIX an open descriptor, which locks
// nothing. Closed by the destructor.
class Holder {
public:
  explicit Holder(const std::string &path);
  ~Holder();
  Holder(const Holder &) = delete;
  Holder &operator=(const Holder &) = delete;
  bool ok() const { return ok_; }

private:
  intptr_t handle_;
  bool ok_;
};

} // namespace ftfix

#endif

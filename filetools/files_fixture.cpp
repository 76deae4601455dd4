// Real files for the file tools' suites (see files_fixture.h).
#include "files_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ftfix {

namespace fs = std::filesystem;

namespace {

// A path built straight from a std::string would be read in the active code page on Windows;
// u8path takes the bytes as UTF-8 on both platforms.
fs::path native(const std::string &utf8) { return fs::u8path(utf8); }

// Days from 1 January 1601 to the given date of the proleptic Gregorian calendar, counted from
// whole 400-year cycles, centuries, four-year spans and years, then months.
int64_t days_since_1601(int year, int month, int day) {
  // Days before each month of a common year, indexed by month - 1, so month must be 1 to 12.
  static const int before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t y = year - 1601;
  // Counts the leap days of completed years only; the leap day of the year itself comes in below,
  // from March on. For 1 January 1970, y is 369: 134685 + 92 - 3 + 0 = 134774 days.
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  days += before_month[month - 1] + (leap && month > 2 ? 1 : 0);
  return days + day - 1;
}

} // namespace

Scratch::Scratch() {
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path p = base / ("varnok_files." + std::to_string(rd()));
    std::error_code ec;
    // False also when the folder exists already, so a name in use leads to another draw and the
    // scratch folder is never shared.
    if (fs::create_directory(p, ec)) {
      // Open to every user, for the tests that run part of their work as another one.
      fs::permissions(p, fs::perms::all, ec);
      dir_ = p.u8string();
      return;
    }
  }
}

Scratch::~Scratch() {
  std::error_code ec;
  // Through the long-path prefix on Windows, so that names of any length go too.
  const fs::path root = native(long_prefixed(dir_));
  // Write permission comes back before the removal, because Windows deletes no read-only file and
  // POSIX empties no write-protected folder. The error_code forms keep exceptions out of the
  // destructor.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    set_read_only(it->path().u8string(), false);
  fs::remove_all(root, ec);
}

std::string Scratch::write(const std::string &name, const std::string &content) const {
  std::string p = path(name);
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned. Binary mode keeps newlines as given.
  std::ofstream(native(p), std::ios::binary).write(content.data(), std::streamsize(content.size()));
  return p;
}

std::string Scratch::folder(const std::string &name) const {
  std::string p = path(name);
  std::error_code ec;
  fs::create_directories(native(p), ec);
  return p;
}

std::string read(const std::string &path) {
  std::ifstream f(native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool hard_link(const std::string &from, const std::string &to) {
  std::error_code ec;
  fs::create_hard_link(native(from), native(to), ec);
  return !ec;
}

bool exists(const std::string &path) {
  std::error_code ec;
  return fs::exists(native(path), ec);
}

bool is_folder(const std::string &path) {
  std::error_code ec;
  return fs::is_directory(native(path), ec);
}

int64_t size(const std::string &path) {
  std::error_code ec;
  auto n = fs::file_size(native(path), ec);
  return ec ? -1 : int64_t(n);
}

void set_read_only(const std::string &path, bool on) {
  std::error_code ec;
  fs::permissions(native(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  on ? fs::perm_options::remove : fs::perm_options::add, ec);
}

bool read_only_enforced() {
  Scratch s;
  std::string p = s.write("probe", "x");
  set_read_only(p, true);
  // Append mode asks for write access without truncating. The stream is declared after the scratch
  // folder, hence closed before that is removed.
  std::ofstream f(native(p), std::ios::binary | std::ios::app);
  return !f.is_open();
}

std::string current_folder() {
  std::error_code ec;
  return fs::current_path(ec).u8string();
}

bool change_folder(const std::string &path) {
  std::error_code ec;
  fs::current_path(native(path), ec);
  return !ec;
}

std::string long_name(const Scratch &s, size_t length) {
  std::string name = s.dir();
  while (name.size() + 1 < length) {
    // With a folder of 20 bytes and length 260, the parts are 100, 100 and 37 characters, each
    // after a separator: 20, 121, 222, 260.
    size_t part = std::min<size_t>(100, length - name.size() - 1);
    // A part of one character at the end would be a name such as "a"; never a lone "." or "..".
    name += kSep + std::string(part, 'a' + char(name.size() % 26));
  }
  return name;
}

bool make_long(const std::string &name, const std::string &content) {
  std::error_code ec;
  fs::path p = native(long_prefixed(name));
  fs::create_directories(p.parent_path(), ec);
  if (ec) return false;
  std::ofstream f(p, std::ios::binary);
  if (!f) return false;
  f.write(content.data(), std::streamsize(content.size()));
  return bool(f);
}

std::string long_prefixed(const std::string &name) {
#if defined(_WIN32)
  // Windows takes a prefixed name literally, so it must be a full path with backslashes and
  // without "." or ".." parts.
  return "\\\\?\\" + name;
#else
  return name;
#endif
}

uint64_t file_time(int year, int month, int day, int hour, int minute, int second, int millis) {
  int64_t s = ((days_since_1601(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
  // 10,000,000 units a second and 10,000 a millisecond: the start of 1970 gives 11644473600 s, or
  // 116444736000000000 units.
  return uint64_t(s) * 10000000u + uint64_t(millis) * 10000u;
}

#if defined(_WIN32)

bool set_times(const std::string &path, uint64_t creation, uint64_t access, uint64_t write) {
  // Backup semantics let the call open folders too; the right to write attributes is all
  // SetFileTime needs.
  HANDLE h = CreateFileW(native(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  auto ft = [](uint64_t t) {
    FILETIME f;
    f.dwLowDateTime = DWORD(t & 0xFFFFFFFFu);
    f.dwHighDateTime = DWORD(t >> 32);
    return f;
  };
  FILETIME c = ft(creation), a = ft(access), w = ft(write);
  BOOL ok = SetFileTime(h, &c, &a, &w);
  CloseHandle(h);
  return ok != 0;
}

uint64_t creation_time(const std::string &path) {
  // Access 0 is enough to query times and does not conflict with a Holder that shares nothing.
  HANDLE h = CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FILETIME c;
  BOOL ok = GetFileTime(h, &c, nullptr, nullptr);
  CloseHandle(h);
  return ok ? (uint64_t(c.dwHighDateTime) << 32) | c.dwLowDateTime : 0;
}

int local_offset_now() {
  TIME_ZONE_INFORMATION tz;
  DWORD id = GetTimeZoneInformation(&tz);
  // Windows defines UTC as local time plus bias, hence the sign change below: Bias -60 with
  // DaylightBias -60 gives an offset of 120.
  LONG bias = tz.Bias + (id == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : id == TIME_ZONE_ID_STANDARD ? tz.StandardBias : 0);
  return int(-bias);
}

Unprivileged::Unprivileged() : switched_(false) {}
Unprivileged::~Unprivileged() {}

Holder::Holder(const std::string &path) {
  HANDLE h = CreateFileW(native(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ok_ = h != INVALID_HANDLE_VALUE;
  // Kept as an integer so that the header needs no windows.h; ok_ decides whether there is a
  // handle to close.
  handle_ = reinterpret_cast<intptr_t>(h);
}

Holder::~Holder() {
  if (ok_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

#else

bool set_times(const std::string &path, uint64_t, uint64_t access, uint64_t write) {
  auto ts = [](uint64_t t) {
    timespec s;
    int64_t unix100 = int64_t(t) - int64_t(116444736000000000);
    s.tv_sec = time_t(unix100 / 10000000);
    s.tv_nsec = long(unix100 % 10000000) * 100;
    // Division truncates towards zero, but tv_nsec must not be negative. One unit before 1970
    // gives 0 s and -100 ns, which becomes -1 s and 999999900 ns.
    if (s.tv_nsec < 0) s.tv_nsec += 1000000000, s.tv_sec -= 1;
    return s;
  };
  timespec times[2] = {ts(access), ts(write)};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

uint64_t creation_time(const std::string &path) {
#if defined(__linux__)
  struct statx sx;
  // statx can succeed on a file system that records no birth time; only the returned mask tells.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return 0;
  return uint64_t(int64_t(sx.stx_btime.tv_sec) + 11644473600) * 10000000u + sx.stx_btime.tv_nsec / 100;
#else
  (void)path;
  return 0;
#endif
}

int local_offset_now() {
  ::tzset();
  time_t now = std::time(nullptr);
  struct tm t;
  ::localtime_r(&now, &t);
  // tm_gmtoff is in seconds east of UTC with daylight saving included: 7200 gives 120.
  return int(t.tm_gmtoff / 60);
}

// Only the effective user changes; the real user stays root, which lets the destructor switch
// back.
Unprivileged::Unprivileged() : switched_(::geteuid() == 0 && ::seteuid(65534) == 0) {}

Unprivileged::~Unprivileged() {
  // A destructor cannot report failure, and later tests would run as the wrong user, so the
  // process ends.
  if (switched_ && ::seteuid(0) != 0) std::abort();
}

Holder::Holder(const std::string &path) {
  // Without O_CREAT a missing file is not made: ok() is then false.
  int fd = ::open(path.c_str(), O_RDWR);
  ok_ = fd >= 0;
  handle_ = fd;
}

Holder::~Holder() {
  if (ok_) ::close(int(handle_));
}

#endif

} // namespace ftfix

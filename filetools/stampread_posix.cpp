// Stampread on POSIX: the times from statx (Linux with glibc 2.28 or later; the creation time is
// its birth time where the file system records one) or stat (the birth time where the system has
// st_birthtimespec, as macOS; none elsewhere), as Windows file times, so that Native numbers agree across platforms; the calendar
// fields by the Windows rules: UTC as is, Local with the zone's rule on the time's own date
// (localtime_r), Windows with the zone's offset in force now.
//
// A file time of 2^63 or more (a time before 1601 or after the year 30828) converts to no date,
// as on Windows, whose conversion refuses those values too.
#include "stampread.h"

#include "common_seam.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t ticks_per_second = 10000000;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t seconds_1601_to_1970 = 11644473600;
constexpr uint64_t first_invalid = uint64_t(1) << 63;

// The file time of a POSIX time; first_invalid for a time outside what a file time can hold.
// The whole time counts: in the last second below 2^63, the ticks of its fraction may pass it.
uint64_t from_unix(int64_t sec, long nsec) {
  if (sec < -seconds_1601_to_1970 || sec > INT64_MAX / ticks_per_second - seconds_1601_to_1970) return first_invalid;
  const int64_t whole = (sec + seconds_1601_to_1970) * ticks_per_second;
  const int64_t fraction = nsec / 100;
  return whole > INT64_MAX - fraction ? first_invalid : uint64_t(whole + fraction);
}

// Calendar date of a count of days since 1 January 1970 (proleptic Gregorian), by eras of
// 400 years counted from 1 March 0000.
void civil_from_days(int64_t z, sr_date *d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  d->year = unsigned(yoe + era * 400 + (month <= 2));
  d->month = unsigned(month);
  d->day = unsigned(day);
}

// The UTC fields of a file time, as FileTimeToSystemTime gives them; false from 2^63 on.
bool utc_fields(uint64_t t, sr_date *d) {
  if (!ft_seam<bool>("FileTimeToSystemTime", [&] { return t < first_invalid; })) return false;
  const int64_t sec = int64_t(t / ticks_per_second) - seconds_1601_to_1970;
  int64_t days = sec / 86400, rest = sec % 86400;
  if (rest < 0) rest += 86400, --days;
  civil_from_days(days, d);
  d->hour = unsigned(rest / 3600);
  d->minute = unsigned(rest / 60 % 60);
  d->second = unsigned(rest % 60);
  d->millis = unsigned(t % ticks_per_second / 10000);
  return true;
}

bool local_tm(time_t when, struct tm *out) {
  return ft_seam<bool>("localtime_r", [&] { return ::localtime_r(&when, out) != nullptr; });
}

} // namespace

sr_status sr_read_times(const ft_char *name, char type, sr_times *times) {
  // Once per call of a local type: a zone changed since the last call counts for this one. UTC and
  // Native need no zone and skip the look at it, a system call of its own (glibc reads the zone
  // file's status each time).
  if (type == 'l' || type == 'w') ::tzset();
#if defined(__linux__) && defined(STATX_BTIME)
  // One statx of the name: like the Windows open for attributes alone it needs no read
  // permission, and folders answer too.
  struct statx sx;
  const unsigned wanted = STATX_ATIME | STATX_MTIME | STATX_BTIME;
  if (ft_seam<int>("statx", [&] { return ::statx(AT_FDCWD, name, AT_STATX_SYNC_AS_STAT, wanted, &sx); }) != 0)
    return SR_NOT_OPENED;
  if ((sx.stx_mask & (STATX_ATIME | STATX_MTIME)) != (STATX_ATIME | STATX_MTIME)) return SR_QUERY_FAILED;
  times->access = from_unix(sx.stx_atime.tv_sec, long(sx.stx_atime.tv_nsec));
  times->write = from_unix(sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec));
  times->has_creation = (sx.stx_mask & STATX_BTIME) != 0;
  times->creation = times->has_creation ? from_unix(sx.stx_btime.tv_sec, long(sx.stx_btime.tv_nsec)) : 0;
#else
  struct stat st;
  if (::stat(name, &st) != 0) return SR_NOT_OPENED;
#if defined(__APPLE__)
  times->access = from_unix(st.st_atimespec.tv_sec, st.st_atimespec.tv_nsec);
  times->write = from_unix(st.st_mtimespec.tv_sec, st.st_mtimespec.tv_nsec);
  times->creation = from_unix(st.st_birthtimespec.tv_sec, st.st_birthtimespec.tv_nsec);
  times->has_creation = true;
#else
  times->access = from_unix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  times->write = from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  times->creation = 0;
  times->has_creation = false;
#endif
#endif
  return SR_OK;
}

int sr_to_date(uint64_t file_time, char type, sr_date *date) {
  switch (type) {
  case 'l': {
    if (!utc_fields(file_time, date)) return 1;
    struct tm lt;
    if (!local_tm(time_t(int64_t(file_time / ticks_per_second) - seconds_1601_to_1970), &lt)) return 2;
    date->year = unsigned(lt.tm_year + 1900);
    date->month = unsigned(lt.tm_mon + 1);
    date->day = unsigned(lt.tm_mday);
    date->hour = unsigned(lt.tm_hour);
    date->minute = unsigned(lt.tm_min);
    date->second = unsigned(lt.tm_sec);
    return 0;
  }
  case 'w': {
    struct tm now;
    if (!local_tm(std::time(nullptr), &now)) return 1;
    const int64_t shift = int64_t(now.tm_gmtoff) * ticks_per_second;
    if (shift < 0 ? uint64_t(-shift) > file_time : file_time > UINT64_MAX - uint64_t(shift)) return 1;
    return utc_fields(file_time + uint64_t(shift), date) ? 0 : 2;
  }
  default: return utc_fields(file_time, date) ? 0 : 1;
  }
}

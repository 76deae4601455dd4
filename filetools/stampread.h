// What Stampread's gateway needs of the platform: a file's three times as Windows file times, and
// their conversion to calendar fields. One implementation per platform: stampread_win32.cpp over
// kernel32, stampread_posix.cpp over statx/stat and localtime_r.
#ifndef VARNOK_FILETOOLS_STAMPREAD_H
#define VARNOK_FILETOOLS_STAMPREAD_H

#include "common_name.h"

#include <cstdint>

// Windows file times: 100-nanosecond intervals since 1 January 1601 UTC.
struct sr_times {
  uint64_t creation, access, write;
  bool has_creation; // false where the file system keeps no creation time (some POSIX ones)
};

enum sr_status {
  SR_OK,
  SR_NOT_OPENED,    // the file or folder could not be opened (missing, no access, in use)
  SR_QUERY_FAILED,  // it was opened, but its times could not be read
};

// Reads the times of the file or folder name; called once per call, before any conversion, with
// the call's time type ('l', 'w', 'u' or 'n'), so that the platform can prepare what the
// conversions of that type need.
sr_status sr_read_times(const ft_char *name, char type, sr_times *times);

// Calendar fields of a file time; the day of the week is not kept.
struct sr_date {
  unsigned year, month, day, hour, minute, second, millis;
};

// Converts file_time in the time type 'l' (Local: the zone's rule on the file time's own date),
// 'w' (Windows: the zone's offset in force now) or 'u' (UTC). Returns 0, or 1 or 2 when the
// type's first or second step failed.
int sr_to_date(uint64_t file_time, char type, sr_date *date);

#endif

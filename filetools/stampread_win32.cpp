// Stampread on Windows: the times from kernel32's file-time query of a handle opened for
// attributes only, converted by kernel32's time functions.
#include "stampread.h"

#include "common_seam.h"

#include <windows.h>

namespace {

// The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
// High 1 and low 2 give 4294967298.
uint64_t to_u64(const FILETIME &f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

FILETIME to_filetime(uint64_t t) {
  FILETIME f;
  f.dwLowDateTime = DWORD(t & 0xFFFFFFFFu);
  f.dwHighDateTime = DWORD(t >> 32);
  return f;
}

void fields(const SYSTEMTIME &st, sr_date *d) {
  d->year = st.wYear;
  d->month = st.wMonth;
  d->day = st.wDay;
  d->hour = st.wHour;
  d->minute = st.wMinute;
  d->second = st.wSecond;
  d->millis = st.wMilliseconds;
}

BOOL to_system_time(const FILETIME *f, SYSTEMTIME *st) {
  return ft_seam<BOOL>("FileTimeToSystemTime", [&] { return FileTimeToSystemTime(f, st); });
}

} // namespace

// The unnamed char is ignored here, and times is written only when SR_OK is returned.
sr_status sr_read_times(const ft_char *name, char, sr_times *times) {
  // Access 0 reads attributes only; backup semantics let folders open too.
  HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SR_NOT_OPENED;
  FILETIME c, a, w;
  BOOL ok = ft_seam<BOOL>("GetFileTime", [&] { return GetFileTime(h, &c, &a, &w); });
  // Closed before ok is tested, so a failed query releases the handle too.
  CloseHandle(h);
  if (!ok) return SR_QUERY_FAILED;
  times->creation = to_u64(c);
  times->access = to_u64(a);
  times->write = to_u64(w);
  times->has_creation = true;
  return SR_OK;
}

// Returns 0 when done, 1 when the first conversion fails and 2 when the second does; date is
// written only on 0.
int sr_to_date(uint64_t file_time, char type, sr_date *date) {
  FILETIME f = to_filetime(file_time);
  SYSTEMTIME st;
  switch (type) {
  // Goes through UTC so that the offset is the one in force on the date itself: with UTC+1 in
  // winter and UTC+2 in summer, noon UTC in July is always 14:00.
  case 'l': {
    SYSTEMTIME utc;
    if (!to_system_time(&f, &utc)) return 1;
    if (!ft_seam<BOOL>("SystemTimeToTzSpecificLocalTime",
                       [&] { return SystemTimeToTzSpecificLocalTime(nullptr, &utc, &st); }))
      return 2;
    break;
  }
  // Applies today's offset whatever the date, so the same July time read in January gives 13:00.
  case 'w': {
    FILETIME local;
    if (!ft_seam<BOOL>("FileTimeToLocalFileTime", [&] { return FileTimeToLocalFileTime(&f, &local); })) return 1;
    if (!to_system_time(&local, &st)) return 2;
    break;
  }
  // Every other type leaves the time in UTC.
  default:
    if (!to_system_time(&f, &st)) return 1;
  }
  fields(st, date);
  return 0;
}

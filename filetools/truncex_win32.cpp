// Truncex on Windows: the file opened exclusively for writing, its pointer set to the new end
// and the end of file put there.
#include "truncex.h"

#include "common_seam.h"

#include <windows.h>

int tx_resize(const ft_char *name, int64_t bytes, bool move) {
  HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return -2;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return -5;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = bytes;
  int status = 0;
  if (!ft_seam<BOOL>("SetFilePointerEx", [&] { return SetFilePointerEx(h, distance, nullptr, move ? FILE_END : FILE_BEGIN); }))
    status = -4;
  else if (!ft_seam<BOOL>("SetEndOfFile", [&] { return SetEndOfFile(h); }))
    status = -3;
  CloseHandle(h);
  return status;
}

// Relabel on Windows: the C runtime's rename and existence test, and the system's replacing move.
#include "relabel.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

bool relabel_move(const ft_char *source, const ft_char *dest) { return _wrename(source, dest) == 0; }

bool relabel_replace(const ft_char *source, const ft_char *dest) {
  return MoveFileExW(source, dest, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool relabel_exists(const ft_char *name) { return _waccess(name, 0) == 0; }

namespace {

// The identity of the file a name leads to, without following a link at its end; false when the
// name opens not even for its attributes.
bool identify(const ft_char *name, BY_HANDLE_FILE_INFORMATION *info) {
  HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BOOL ok = GetFileInformationByHandle(h, info);
  CloseHandle(h);
  return ok != 0;
}

} // namespace

bool relabel_linked(const ft_char *a, const ft_char *b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identify(a, &ia) && identify(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow && ia.nNumberOfLinks > 1;
}

bool relabel_remove(const ft_char *name) { return _wremove(name) == 0; }

bool relabel_protected(const ft_char *name) {
  DWORD a = GetFileAttributesW(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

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

bool relabel_protected(const ft_char *name) {
  DWORD a = GetFileAttributesW(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

// What Truncex's gateway needs of the platform: setting a file's length. One implementation per
// platform: truncex_win32.cpp over kernel32, truncex_posix.cpp over open and ftruncate.
#ifndef VARNOK_FILETOOLS_TRUNCEX_H
#define VARNOK_FILETOOLS_TRUNCEX_H

#include "common_name.h"

#include <cstdint>

// Sets the length of the existing file name to bytes, or with move to its length plus bytes.
// Returns the status: 0 done; -1 the name is a folder; -2 nothing of that name exists; -3 the
// length could not be set (no space, longer than the file system allows); -4 the length would
// be negative or is out of reach; -5 the file could not be opened for writing otherwise (write
// protected, in use, no permission). The file is left as it was on every failure.
int tx_resize(const ft_char *name, int64_t bytes, bool move);

#endif

// Canonloc's platform part: the full-path function behind the portable gateway (canonloc.cpp).
#ifndef VARNOK_FILETOOLS_CANONLOC_H
#define VARNOK_FILETOOLS_CANONLOC_H

#include "common_name.h"

#include <cstddef>

// Writes the absolute form of name (zero-terminated, in the platform's encoding) into buf, which
// holds size units, and returns its length without the terminating zero. When buf is too small
// nothing is promised of its contents and the size it needs, terminating zero included, is
// returned instead (a size greater than the one given); 0 on failure.
size_t canonloc_full_path(const ft_char *name, size_t size, ft_char *buf);

// Called once at the start of each call, before its first name: the full-path function may keep
// what no name of one call changes (POSIX: the current folder) until the next call.
void canonloc_new_call();

// Whether names carry long-path prefixes here (Windows): only then are prefixes stripped from the
// input and added by the style.
extern const bool canonloc_long_prefixes;

#endif

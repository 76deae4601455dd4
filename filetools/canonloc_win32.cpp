// Canonloc on Windows: the system's own full-path function.
#include "canonloc.h"

#include <windows.h>

const bool canonloc_long_prefixes = true;

// The system keeps the current folder at hand; there is nothing to read ahead.
void canonloc_new_call() {}

size_t canonloc_full_path(const ft_char *name, size_t size, ft_char *buf) {
  return GetFullPathNameW(name, static_cast<DWORD>(size), buf, nullptr);
}

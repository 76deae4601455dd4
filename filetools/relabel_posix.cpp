// Relabel on POSIX. A rename that must not replace uses the kernel's no-replace rename where the
// system and the file system have it; elsewhere a hard link to the new name, which fails when
// the name exists, and the removal of the old one. Both are atomic tests of the destination, so
// no file that appears meanwhile is overwritten.
#include "relabel.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The move without the kernel's help: the new name made as a hard link, which fails when the name
// exists, then the old name removed; when that removal fails, the new name goes again. Files
// only: a folder takes no hard link.
bool relabel_move_by_link(const char *source, const char *dest) {
  if (::link(source, dest) != 0) return false;
  if (::unlink(source) != 0) {
    ::unlink(dest);
    return false;
  }
  return true;
}

bool relabel_move(const ft_char *source, const ft_char *dest) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, source, AT_FDCWD, dest, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  return relabel_move_by_link(source, dest);
}

bool relabel_replace(const ft_char *source, const ft_char *dest) { return std::rename(source, dest) == 0; }

bool relabel_linked(const ft_char *a, const ft_char *b) {
  struct stat sa, sb;
  return ::lstat(a, &sa) == 0 && ::lstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
         sa.st_nlink > 1;
}

bool relabel_remove(const ft_char *name) { return ::unlink(name) == 0; }

bool relabel_exists(const ft_char *name) {
  struct stat st;
  return ::lstat(name, &st) == 0;
}

// A folder, or a file the caller may not write (a read-only file system included), judged by the
// effective user as the file operations are. A link is replaced itself, whatever its target, so
// it is never protected.
bool relabel_protected(const ft_char *name) {
  struct stat st;
  if (::lstat(name, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  if (S_ISLNK(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
}

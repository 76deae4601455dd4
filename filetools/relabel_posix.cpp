// Relabel on POSIX. A rename that must not replace uses the kernel's no-replace rename where the
// system and the file system have it; elsewhere a hard link to the new name, which fails when
// the name exists, and the removal of the old one. Both are atomic tests of the destination, so
// no file that appears meanwhile is overwritten.
#include "relabel.h"

#include <cerrno>
#include <cstdio>
#include <string>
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

// rename does nothing, and succeeds, when both names are links to one file. Windows then replaces
// the destination like any other, leaving the file under the destination's name alone; so does
// this. The source goes to a new name of its own first: when the destination has gone with it,
// the two names were one entry (the same name twice, or spelt in two ways), and the file goes
// back, under the destination's spelling; otherwise the source's link is dropped.
bool replace_link(const char *source, const char *dest, const struct stat &file) {
  std::string aside = std::string(source) + ".relabel-" + std::to_string(::getpid());
  if (!relabel_move(source, aside.c_str())) return false;
  struct stat d;
  if (::lstat(dest, &d) != 0) {
    if (std::rename(aside.c_str(), dest) == 0) return true;
  } else if (d.st_dev == file.st_dev && d.st_ino == file.st_ino && ::unlink(aside.c_str()) == 0) {
    return true;
  }
  std::rename(aside.c_str(), source);
  return false;
}

bool relabel_replace(const ft_char *source, const ft_char *dest) {
  struct stat s, d;
  if (::lstat(source, &s) == 0 && ::lstat(dest, &d) == 0 && s.st_dev == d.st_dev && s.st_ino == d.st_ino &&
      s.st_nlink > 1)
    return replace_link(source, dest, s);
  return std::rename(source, dest) == 0;
}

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

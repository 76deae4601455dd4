// Truncex on POSIX: the file opened for writing (never created, never emptied on opening) and
// cut or grown with ftruncate. The statuses follow the Windows causes: a name that cannot be
// opened is a folder (-1), missing (-2) or else not writable (-5), and so is a name that is no
// regular file, which is never opened (-5); a new length below zero or beyond a 64-bit count is
// -4; ftruncate refused for lack of permission, an immutable or append-only file or a read-only
// file system is -5, and for any other cause (no space, longer than the file system allows), or
// a length that differs from the one set afterwards, -3. POSIX has no exclusive open, so a file
// that another program holds open is resized all the same.
#include "truncex.h"

#include "common_seam.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int tx_resize(const ft_char *name, int64_t bytes, bool move) {
  // Only a regular file (or a link to one) is opened: opening a FIFO, a device or a socket for
  // writing may wake or disturb another program, whatever the length does afterwards.
  struct stat st;
  if (::stat(name, &st) != 0) return -2;
  if (S_ISDIR(st.st_mode)) return -1;
  if (!S_ISREG(st.st_mode)) return -5;
  // O_NONBLOCK: should the name have become a FIFO meanwhile, the open fails at once or leaves it
  // unwritten (the type is checked again below) instead of blocking the call.
  int fd = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (::stat(name, &st) != 0) return -2;
    if (S_ISDIR(st.st_mode)) return -1;
    return -5;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -5;
  }
  int64_t length = bytes;
  bool reachable = true;
  if (move) {
    const int64_t now = int64_t(st.st_size);
    reachable = bytes >= 0 ? now <= INT64_MAX - bytes : true;
    if (reachable) length = now + bytes;
  }
  int status = 0;
  if (!reachable || length < 0) {
    status = -4;
  } else if (uint64_t(length) > uint64_t(std::numeric_limits<off_t>::max())) {
    status = -3;
  } else {
    errno = 0;
    if (ft_seam<int>("ftruncate", [&] { return ::ftruncate(fd, off_t(length)); }) != 0)
      status = errno == EPERM || errno == EACCES || errno == EROFS || errno == ETXTBSY ? -5 : -3;
    // Some files (in /proc, for one) take the call and keep their length: that is no success.
    else if (::fstat(fd, &st) != 0 || st.st_size != off_t(length))
      status = -3;
  }
  ::close(fd);
  return status;
}

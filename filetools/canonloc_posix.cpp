// Canonloc on POSIX: the absolute name made by text alone, as the Windows function makes it. A
// relative name gets the current folder in front; then empty and "." segments are dropped, ".."
// removes the segment before it (never the root) and repeated slashes become one. Nothing is
// looked up: links stay unresolved and the name need not exist. A trailing slash is kept.
#include "canonloc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

const bool canonloc_long_prefixes = false;

namespace {

// The current folder, read at the first relative name of a call and kept for the call's other
// names, as nothing changes it during a call; a folder name longer than the buffer is read for
// each name into memory of its own.
char cwd_buffer[PATH_MAX];
size_t cwd_length;
bool cwd_known;

// Normalises the absolute path buf[0..n) (which begins with '/') in place and returns its new
// length. Each segment moves to the front or is dropped, so the write position never passes the
// read position.
size_t normalise(char *buf, size_t n) {
  size_t w = 1, r = 1;
  while (r < n) {
    while (r < n && buf[r] == '/') ++r;
    size_t start = r;
    while (r < n && buf[r] != '/') ++r;
    size_t len = r - start;
    if (len == 0 || (len == 1 && buf[start] == '.')) continue;
    if (len == 2 && buf[start] == '.' && buf[start + 1] == '.') {
      while (w > 1 && buf[w - 1] != '/') --w;
      if (w > 1) --w;
      continue;
    }
    if (w > 1) buf[w++] = '/';
    std::memmove(buf + w, buf + start, len);
    w += len;
  }
  if (n > 1 && buf[n - 1] == '/' && w > 1) buf[w++] = '/';
  return w;
}

// Whether the path buf[0..n) is normal already: no empty, "." or ".." segment, which every start of
// a segment with '/' or '.' may begin. Most names are, and are left as they are.
bool normal(const char *buf, size_t n) {
  const char *end = buf + n;
  for (const char *p = buf; (p = static_cast<const char *>(std::memchr(p, '/', size_t(end - p)))) && ++p < end;)
    if (*p == '/' || *p == '.') return false;
  return true;
}

} // namespace

void canonloc_new_call() { cwd_known = false; }

size_t canonloc_full_path(const ft_char *name, size_t size, ft_char *buf) {
  const size_t nn = std::strlen(name);
  const char *base = "";
  size_t nb = 0;
  char *own = nullptr;
  if (name[0] != '/') {
    if (!cwd_known) {
      if (::getcwd(cwd_buffer, sizeof cwd_buffer)) {
        cwd_length = std::strlen(cwd_buffer);
        cwd_known = true;
      } else if (errno == ERANGE) {
        own = ::getcwd(nullptr, 0);
      }
    }
    base = cwd_known ? cwd_buffer : own;
    // Linux reports a current folder that lies outside the process's root as "(unreachable)...".
    if (!base || base[0] != '/') {
      cwd_known = false;
      std::free(own);
      return 0;
    }
    nb = cwd_known ? cwd_length : std::strlen(base);
  }
  // The joined text and its zero; normalising never makes it longer.
  const size_t sep = name[0] == '/' ? 0 : 1;
  const size_t need = nb + sep + nn + 1;
  if (need > size) {
    std::free(own);
    return need;
  }
  std::memcpy(buf, base, nb);
  if (sep) buf[nb] = '/';
  std::memcpy(buf + nb + sep, name, nn);
  std::free(own);
  size_t len = nb + sep + nn;
  if (!normal(buf, len)) len = normalise(buf, len);
  buf[len] = '\0';
  return len;
}

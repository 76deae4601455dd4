// File names and texts shared by the file tools' gateways (see common_name.h).
#include "common_name.h"

#include <algorithm>
#include <cstring>

namespace {

// Decodes one UTF-8 character of in[0..n) (n >= 1): its code, and in *len the bytes it took; an
// invalid start gives U+FFFD and takes one byte.
uint32_t decode_utf8(const unsigned char *in, size_t n, size_t *len) {
  const unsigned char b = in[0];
  *len = 1;
  if (b < 0x80) return b;
  size_t k;
  uint32_t code, least;
  if (b >= 0xC2 && b <= 0xDF) k = 2, code = b & 0x1Fu, least = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) k = 3, code = b & 0x0Fu, least = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) k = 4, code = b & 0x07u, least = 0x10000;
  else return 0xFFFD;
  if (n < k) return 0xFFFD;
  for (size_t i = 1; i < k; ++i) {
    if ((in[i] & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (in[i] & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF) return 0xFFFD;
  *len = k;
  return code;
}

#if !defined(_WIN32)
// Whether in[0..n) is UTF-8 throughout, every byte part of a character that decode_utf8 accepts.
bool utf8_valid(const unsigned char *in, size_t n) {
  for (size_t i = 0, len; i < n; i += len)
    if (decode_utf8(in + i, n - i, &len) == 0xFFFD && len == 1) return false;
  return true;
}
#endif

// Units of 16-bit char data as uint16_t, wherever the host keeps them.
const uint16_t *units16(const mxArray *a) { return static_cast<const uint16_t *>(mxGetData(a)); }
const unsigned char *bytes8(const mxArray *a) { return static_cast<const unsigned char *>(mxGetData(a)); }

} // namespace

size_t ft_utf16_to_utf8(const uint16_t *in, size_t n, char *out) {
  unsigned char *o = reinterpret_cast<unsigned char *>(out);
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
      ++i;
    }
    if (c < 0x80) {
      o[w++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      o[w++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[w++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      o[w++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      o[w++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[w++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      o[w++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      o[w++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      o[w++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[w++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  return w;
}

size_t ft_utf8_to_utf16(const unsigned char *in, size_t n, uint16_t *out) {
  size_t w = 0;
  for (size_t i = 0; i < n;) {
    size_t len;
    uint32_t c = decode_utf8(in + i, n - i, &len);
    i += len;
    if (c >= 0x10000) {
      out[w++] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[w++] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[w++] = static_cast<uint16_t>(c);
    }
  }
  return w;
}

ft_char *ft_name_copy(const mxArray *a) {
  const size_t n = mxGetNumberOfElements(a);
  const bool wide = mxGetElementSize(a) == 2;
#if defined(_WIN32)
  static_assert(sizeof(wchar_t) == sizeof(uint16_t), "Windows names are UTF-16");
  ft_char *name = static_cast<ft_char *>(mxMalloc((n + 1) * sizeof(ft_char)));
  if (!name) return nullptr;
  size_t len = 0;
  if (n && wide) {
    std::memcpy(name, units16(a), n * sizeof(uint16_t));
    len = n;
  } else if (n) {
    len = ft_utf8_to_utf16(bytes8(a), n, reinterpret_cast<uint16_t *>(name));
  }
#else
  ft_char *name = static_cast<ft_char *>(mxMalloc((wide ? ft_utf8_capacity(n) : n) + 1));
  if (!name) return nullptr;
  size_t len = 0;
  if (n && wide) {
    len = ft_utf16_to_utf8(units16(a), n, name);
  } else if (n) {
    std::memcpy(name, bytes8(a), n);
    len = n;
  }
#endif
  name[len] = 0;
  return name;
}

bool ft_name_has_nul(const mxArray *a) {
  const size_t n = mxGetNumberOfElements(a);
  if (n == 0) return false;
  if (mxGetElementSize(a) == 1) return std::memchr(bytes8(a), 0, n) != nullptr;
  const uint16_t *u = units16(a);
  return std::find(u, u + n, uint16_t(0)) != u + n;
}

char *ft_name_text(const mxArray *a) {
  const size_t n = mxGetNumberOfElements(a);
  const bool wide = mxGetElementSize(a) == 2;
  // A unit takes at most three bytes of UTF-8, a zero unit two ("\0").
  char *text = static_cast<char *>(mxMalloc((wide ? ft_utf8_capacity(n) : 2 * n) + 1));
  if (!text) return nullptr;
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    // The run of units up to the next zero unit, then the zero unit shown.
    size_t j = i;
    if (wide) {
      const uint16_t *u = units16(a);
      while (j < n && u[j]) ++j;
      len += ft_utf16_to_utf8(u + i, j - i, text + len);
    } else {
      const unsigned char *b = bytes8(a);
      while (j < n && b[j]) ++j;
      std::memcpy(text + len, b + i, j - i);
      len += j - i;
    }
    if (j < n) {
      text[len++] = '\\';
      text[len++] = '0';
    }
    i = j;
  }
  text[len] = '\0';
  return text;
}

mxArray *ft_name_array(const ft_char *head, size_t nh, const ft_char *tail, size_t nt) {
  const size_t n = nh + nt;
  mwSize dims[2] = {1, n};
  mxArray *a = mxCreateCharArray(2, dims);
  if (n == 0) return a;
  if (mxGetElementSize(a) == sizeof(ft_char)) {
    ft_char *out = static_cast<ft_char *>(mxGetData(a));
    if (nh) std::memcpy(out, head, nh * sizeof(ft_char));
    if (nt) std::memcpy(out + nh, tail, nt * sizeof(ft_char));
    return a;
  }
  // The widths differ: the row is made as long as the conversion may need and then cut to the
  // units written.
#if defined(_WIN32)
  mxDestroyArray(a);
  dims[1] = ft_utf8_capacity(n);
  a = mxCreateCharArray(2, dims);
  char *out = static_cast<char *>(mxGetData(a));
  size_t len = ft_utf16_to_utf8(reinterpret_cast<const uint16_t *>(head), nh, out);
  len += ft_utf16_to_utf8(reinterpret_cast<const uint16_t *>(tail), nt, out + len);
#else
  const unsigned char *h = reinterpret_cast<const unsigned char *>(head), *t = reinterpret_cast<const unsigned char *>(tail);
  if (!utf8_valid(h, nh) || !utf8_valid(t, nt)) {
    mxDestroyArray(a);
    return nullptr;
  }
  uint16_t *out = static_cast<uint16_t *>(mxGetData(a));
  size_t len = ft_utf8_to_utf16(h, nh, out);
  len += ft_utf8_to_utf16(t, nt, out + len);
#endif
  mxSetN(a, len);
  return a;
}

unsigned ft_first_char(const mxArray *a) {
  if (mxGetElementSize(a) == 2) return units16(a)[0];
  size_t len;
  const uint32_t c = decode_utf8(bytes8(a), mxGetNumberOfElements(a), &len);
  // A character beyond 16 bits is two units in UTF-16, and the first is its high surrogate.
  return c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c;
}

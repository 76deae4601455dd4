// The name layer's conversions between UTF-16 and UTF-8, against hand-written encodings. How the
// file tools copy names out of host arrays and show them in messages is tested through each
// tool's own suite, with real files.
#include "common_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string to_utf8(const std::u16string &s) {
  std::string out(ft_utf8_capacity(s.size()), '\0');
  out.resize(ft_utf16_to_utf8(reinterpret_cast<const uint16_t *>(s.data()), s.size(), &out[0]));
  return out;
}

std::u16string to_utf16(const std::string &s) {
  std::u16string out(s.size(), u'\0');
  out.resize(ft_utf8_to_utf16(reinterpret_cast<const unsigned char *>(s.data()), s.size(),
                              reinterpret_cast<uint16_t *>(&out[0])));
  return out;
}

struct Pair {
  const char *what;
  std::u16string utf16;
  std::string utf8;
};

// Pairs that convert both ways: ASCII, two-, three- and four-byte characters at the edges of
// their ranges, and lone surrogates, which keep a three-byte form of their own.
const std::vector<Pair> &both_ways() {
  static const std::vector<Pair> table = {
      {"empty", u"", ""},
      {"ASCII with a slash and a colon", u"C:/tmp/a b.txt", "C:/tmp/a b.txt"},
      {"U+007F and U+0080", u"\u007F\u0080", "\x7F\xC2\x80"},
      {"two-byte letters", u"d\u00E4t\u00E9", "d\xC3\xA4t\xC3\xA9"},
      {"U+07FF and U+0800", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {"euro sign and U+FFFF", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"a pair for U+1F600", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a pair for U+10FFFF", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"a pair for U+10000 between letters", u"a\U00010000b", "a\xF0\x90\x80\x80" "b"},
      {"a lone high surrogate", std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
      {"a lone low surrogate before a letter", std::u16string({char16_t(0xDFFF), u'x'}), "\xED\xBF\xBFx"},
      {"two high surrogates", std::u16string({char16_t(0xD83D), char16_t(0xD83D)}), "\xED\xA0\xBD\xED\xA0\xBD"},
  };
  return table;
}

TEST(NameLayer, ConvertsBothWays) {
  for (const Pair &p : both_ways()) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(to_utf8(p.utf16), p.utf8);
    EXPECT_EQ(to_utf16(p.utf8), p.utf16);
  }
}

// A low surrogate before a high one is no pair: each keeps its own form.
TEST(NameLayer, SurrogatesInTheWrongOrderStayApart) {
  EXPECT_EQ(to_utf8(std::u16string({char16_t(0xDC00), char16_t(0xD800)})), "\xED\xB0\x80\xED\xA0\x80");
}

// Bytes that are no valid UTF-8 become U+FFFD, one per byte that starts nothing, and decoding
// goes on with the byte after it.
TEST(NameLayer, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    const char *what;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"a cut two-byte form at the end", "a\xC3", u"a\uFFFD"},
      {"a cut three-byte form before ASCII", "\xE2\x82x", u"\uFFFD\uFFFDx"},
      {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a five-byte start", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"0xFF", "\xFF", u"\uFFFD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_utf16(c.utf8), c.utf16);
  }
}

// The capacities the callers allocate by are enough for the worst case of each direction.
TEST(NameLayer, WorstCasesFitTheirBuffers) {
  std::u16string three(1000, u'\uFFFF');
  EXPECT_EQ(to_utf8(three).size(), ft_utf8_capacity(three.size()));
  std::string ascii(1000, 'a');
  EXPECT_EQ(to_utf16(ascii).size(), ascii.size());
}

} // namespace

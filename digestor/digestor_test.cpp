// Digestor in the embedded host. Every expected digest comes from an independent source: the
// RFC 1321 test suite, or coreutils md5sum run by the test over bytes the test writes itself
// (for array mode, bytes laid out here field by field, so that the format cannot drift).
#include "varnok_testing.h"

#include "digestor_md5.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

// ---- the independent oracle --------------------------------------------------------------------

// A folder of this test's own under /tmp, removed at exit. The Windows builds run under Wine,
// where the drive Z: is the Unix root, so the same files are reachable from md5sum.
#ifdef _WIN32
const std::string unix_root = "Z:";
#else
const std::string unix_root = "";
#endif

// The constructor makes the folder and the destructor deletes it with all it holds, so a file
// written by a test needs no cleanup of its own. The random number in the name keeps test programs
// that run at the same time out of each other's files.
struct TempDir {
  std::string path;
  TempDir() {
    path = unix_root + "/tmp/digestor_test." + std::to_string(std::random_device()());
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal without throwing. An exception
    // leaving a destructor would end the program, here after the tests have already given their
    // results.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The folder is created on the first call, because a local static is constructed when control
// first reaches it, and is destroyed at normal program exit. Later calls return the same path.
std::string temp_dir() {
  static TempDir dir;
  return dir.path;
}

std::string write_file(const std::string &name, const std::string &bytes) {
  std::string path = temp_dir() + "/" + name;
  // Binary mode keeps Windows from writing "\r\n" for each "\n", which would change the digest.
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to anything that reads the file.
  std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
  return path;
}

// coreutils md5sum's hexadecimal digest of a file in the test's folder. Under Wine it is started
// as the Unix program it is; Wine cannot wait for a Unix process, so its output is renamed into
// place when complete and waited for here.
std::string md5sum_file(const std::string &path) {
  // Cuts off the drive prefix that the Unix shell does not know. The path therefore has to begin
  // with unix_root, as the paths built on temp_dir() do. It also goes between single quotes in the
  // command, so it may not contain one.
  std::string unix_path = path.substr(unix_root.size());
  // Room for 32 digits and a terminator. At most 32 bytes are read into it, so the last byte stays
  // zero and hex can be used as a C string.
  char hex[33] = {0};
  size_t got = 0;
#ifdef _WIN32
  std::string out = path + ".md5";
  // The loop below takes the mere existence of this file as the sign that the answer is ready.
  // md5sum() uses the name "oracle" for every call, so an answer left by the previous call would
  // be read as the new one.
  std::remove(out.c_str());
  std::string cmd = "start /unix /bin/sh -c \"md5sum '" + unix_path + "' > '" + unix_path +
                    ".part' && mv '" + unix_path + ".part' '" + unix_path + ".md5'\"";
  if (system(cmd.c_str()) != 0) return "md5sum failed to start";
  FILE *p = nullptr;
  // Tries every 10 ms and gives up after 12000 tries, that is after 120 seconds of sleeping, so a
  // command that never delivers cannot hang the test run.
  for (int waited = 0; p == nullptr && waited < 120000; waited += 10) {
    p = fopen(out.c_str(), "rb");
    if (p == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (p == nullptr) return "md5sum gave no answer";
  got = fread(hex, 1, 32, p);
  fclose(p);
#else
  std::string cmd = "md5sum '" + unix_path + "'";
  FILE *p = popen(cmd.c_str(), "r");
  // Failures are returned as text that no digest can equal, so the comparison in the calling test
  // fails and prints the reason.
  if (p == nullptr) return "popen failed";
  got = fread(hex, 1, 32, p);
  pclose(p);
#endif
  // popen starts a shell and succeeds even when md5sum is missing or cannot read the file. Fewer
  // than 32 characters of output is what reveals those cases.
  return got == 32 ? std::string(hex) : "md5sum failed";
}

// Overwrites the same file on each call, so the returned digest belongs to the bytes of this call
// only as long as calls do not overlap.
std::string md5sum(const std::string &bytes) { return md5sum_file(write_file("oracle", bytes)); }

// The C++ standard fixes the sequence of mt19937 for a given seed, so the same n and seed give the
// same bytes in every run and on every platform, and a failure can be repeated. Each byte is the
// low byte of one draw.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto &c : s) c = (char)(gen() & 0xFF);
  return s;
}

// ---- the array-mode byte layout, written independently of the deliverable ----------------------

struct Layout {
  // The bytes collected so far. The methods append to it and return the object itself, so a layout
  // is written as one chain in the order in which the bytes are to be digested.
  std::string b;
  Layout &raw(const void *p, size_t n) {
    b.append((const char *)p, n);
    return *this;
  }
  Layout &text(const std::string &s) { return raw(s.data(), s.size()); }
  // Eight bytes, lowest first, whatever the byte order of the host: 258 gives 02 01 and six zeros.
  // The cast to unsigned makes the shift of a negative value well defined, and -1 becomes eight FF
  // bytes.
  Layout &i64(int64_t v) {
    for (int i = 0; i < 8; i++) b.push_back((char)(((uint64_t)v >> (8 * i)) & 0xFF));
    return *this;
  }
  // Class name without length or terminator, then the number of dimensions, then each dimension,
  // all numbers in eight bytes. For a 1x1 double that is 6 + 8 + 16 = 30 bytes.
  Layout &header(const std::string &cls, const vt::Dims &dims) {
    text(cls).i64((int64_t)dims.size());
    for (auto d : dims) i64((int64_t)d);
    return *this;
  }
  // Copies the elements as they lie in memory, so the numbers come out in the byte order of the
  // machine that runs the test. A complex array takes two calls, first all real parts and then all
  // imaginary parts.
  template <class T> Layout &data(const std::vector<T> &v) {
    for (const T &x : v) raw(&x, sizeof x);
    return *this;
  }
  // Two bytes per unit, low byte first and without a terminator: U+20AC becomes AC 20.
  Layout &chars(const std::u16string &s) {
    for (char16_t c : s) {
      b.push_back((char)(c & 0xFF));
      b.push_back((char)(c >> 8));
    }
    return *this;
  }
  // What an unset cell element or struct field is expected to contribute: the header of a 0x0
  // double, 30 bytes, with no data after it.
  Layout &unset() { return header("double", {0, 0}); }
};

// A null or non-char result becomes a text that cannot equal a digest, so the test fails on the
// comparison and vt::text is not called on it.
std::string hex_of(const mxArray *a) { return a && mxIsChar(a) ? vt::text(a) : "(not char)"; }

// Arguments left out are not passed at all, so the gateway sees one, two or three inputs. A type
// needs a method with it, since otherwise it would land in the second slot. The list holds plain
// pointers, hence m and t are kept as locals until the call has returned.
vt::Result digest(const mxArray *data, const char *method = nullptr, const char *type = nullptr) {
  vt::Arr m = method ? vt::str(method) : nullptr, t = type ? vt::str(type) : nullptr;
  std::vector<const mxArray *> in = {data};
  if (method) in.push_back(m.get());
  if (type) in.push_back(t.get());
  return vt::call("Digestor", 1, in);
}

// Turns each kind of failure into a text, so one EXPECT_EQ against a digest also checks that the
// call succeeded, left no memory or arrays behind and returned a char array. The ok test has to
// come first, because the output is read only after a successful call.
std::string digest_hex(const mxArray *data, const char *method = nullptr) {
  vt::Result r = digest(data, method);
  if (!r.ok) return "error " + r.error_id + ": " + r.error_message;
  if (r.leaked_blocks != 0 || r.leaked_arrays != 0) return "leaked memory or arrays";
  return hex_of(r.outputs[0].get());
}

vt::Arr bytes_array(const std::string &s) {
  return vt::typed<uint8_t>({1, s.size()}, std::vector<uint8_t>(s.begin(), s.end()));
}

vt::Arr wrap_cell(vt::Arr inner) {
  std::vector<vt::Arr> v;
  // An initializer list would copy its element, whereas push_back can take over the array that was
  // moved in.
  v.push_back(std::move(inner));
  return vt::cell({1, 1}, std::move(v));
}

// ---- MD5 itself --------------------------------------------------------------------------------

TEST(DigestorMd5, Rfc1321Suite) {
  // The digests stand here as literals, so this test checks the MD5 core without relying on
  // md5sum. The last two messages reach beyond the simple case: 62 bytes leave no room for the
  // length, so padding spills into a second block, and 80 bytes are one whole block and 16 bytes
  // of the next.
  const struct {
    const char *message, *digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : suite) {
    // Each message is passed once as a char array, whose units are reduced to bytes, and once as
    // uint8 data, whose bytes are taken as they are. Both have to give the same digest.
    vt::Arr s = vt::str(c.message);
    EXPECT_EQ(digest_hex(s.get()), c.digest) << '"' << c.message << '"';
    vt::Arr b = bytes_array(c.message);
    EXPECT_EQ(digest_hex(b.get()), c.digest) << "bytes of \"" << c.message << '"';
  }
}

// Feeding in pieces of any size, empty ones included, gives the digest of the whole message,
// and the context is all zeros after the final step.
TEST(DigestorMd5, IncrementalFeedingAndWipe) {
  const std::string message = random_bytes(5000, 99);
  std::string want = md5sum(message);
  std::mt19937 gen(3);
  for (int round = 0; round < 50; round++) {
    Md5 ctx;
    md5_start(&ctx);
    size_t at = 0;
    while (at < message.size()) {
      // The first 25 rounds draw pieces of 0 to 69 bytes, which mostly fill up a partial block;
      // the others draw up to 299 bytes, which also take whole blocks straight from the message.
      // With 40 bytes pending, a piece of 69 gives 24 to complete the block and leaves 45. A piece
      // of 0 does not advance, but the next draw differs, so the loop ends.
      size_t piece = std::min<size_t>(gen() % (round < 25 ? 70 : 300), message.size() - at);
      md5_feed(&ctx, message.data() + at, piece);
      at += piece;
    }
    // 5000 bytes are 78 blocks and 8 bytes, so a partial block is pending here. An empty feed has
    // to leave it and the length as they are.
    md5_feed(&ctx, message.data(), 0);
    unsigned char d[16];
    md5_finish(&ctx, d);
    char hex[33];
    // The size 3 covers two digits and a terminator. Each call overwrites the terminator of the
    // one before, and the last one falls on hex[32].
    for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    ASSERT_EQ(std::string(hex), want) << "round " << round;
    // Looks at the context as plain bytes and counts the zeros, so chaining words, length and
    // partial block are all covered by one comparison.
    const unsigned char *raw = reinterpret_cast<const unsigned char *>(&ctx);
    ASSERT_EQ(std::count(raw, raw + sizeof ctx, 0), (std::ptrdiff_t)sizeof ctx) << "context not wiped";
  }
}

// Block and padding boundaries, the staging buffer's chunk size and a few megabytes, as uint8
// data, as narrowed strings and as files.
TEST(DigestorMd5, RandomDataAgreesWithMd5sum) {
  // 55 bytes plus the 0x80 byte just leave room for the 8-byte length in the same block, while 56
  // need another block; 119 and 120 repeat this one block later. 1023 to 1025 lie around one chunk
  // of the staging buffer, and 2049 is two chunks and one byte. 3000017 bytes take 2929 full
  // chunks and a last one of 721.
  const size_t sizes[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 1023, 1024, 1025, 2049, 3000017};
  unsigned seed = 1;
  for (size_t n : sizes) {
    std::string bytes = random_bytes(n, seed++);
    std::string want = md5sum(bytes);
    vt::Arr b = bytes_array(bytes);
    EXPECT_EQ(digest_hex(b.get()), want) << "binary, " << n << " bytes";

    std::u16string units(n, u'\0');
    // Every unit gets 0x12 as its high byte, which narrowing has to drop: 0x41 becomes 0x1241 and
    // must be digested as 0x41. The cast to unsigned char prevents sign extension, which would
    // turn the high byte of values from 0x80 up into 0xFF.
    for (size_t i = 0; i < n; i++) units[i] = (char16_t)((unsigned char)bytes[i] | 0x1200);
    vt::Arr s = vt::str16(units);
    EXPECT_EQ(digest_hex(s.get()), want) << "narrowed string, " << n << " chars";

    vt::Arr name = vt::str(write_file("random_" + std::to_string(n), bytes));
    EXPECT_EQ(digest_hex(name.get(), "f"), want) << "file, " << n << " bytes";
  }
}

// A sparse file just over 4 GiB, with data at the start, across the 4 GiB mark and at the end:
// the message length must be counted in 64 bits. It reads 4 GiB, some seconds in a release build.
TEST(DigestorMd5, FileBeyondFourGiB) {
  std::string path = temp_dir() + "/beyond4g";
  // 4294971395 bytes. A length kept in 32 bits would wrap to 4099, and the length in the padding,
  // and with it the digest, would be wrong.
  const int64_t size = ((int64_t)1 << 32) + 4099;
  // resize_file needs an existing file, so an empty one is made first. The part added by resizing
  // reads as zeros and takes up no disk space where the file system supports holes.
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, (uintmax_t)size);
  const std::string mark = random_bytes(777, 42);
  {
    // Opening for both input and output keeps the contents; output alone would cut the file to
    // zero length. The enclosing block closes the stream, so everything is written out before the
    // size is checked and the file is digested.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    // The second mark has 300 bytes before the 4 GiB point and 477 after it. The third begins 3322
    // bytes after that point, so the two do not overlap.
    for (int64_t at : {(int64_t)0, ((int64_t)1 << 32) - 300, size - (int64_t)mark.size()}) {
      f.seekp((std::streamoff)at);
      f.write(mark.data(), (std::streamsize)mark.size());
    }
    ASSERT_TRUE(f.good());
  }
  ASSERT_EQ(std::filesystem::file_size(path), (uintmax_t)size);
  vt::Arr name = vt::str(path);
  // The oracle works on the file itself, since md5sum() would need all of its contents in memory.
  // The capital F also shows that the mode letter is accepted in either case.
  EXPECT_EQ(digest_hex(name.get(), "F"), md5sum_file(path));
  // Removed at once, not at exit, because where holes are not supported it occupies more than 4
  // GiB.
  std::filesystem::remove(path);
}

// ---- encodings ---------------------------------------------------------------------------------

TEST(DigestorEncode, EveryOutputType) {
  // MD5 of "abc"; base64 from coreutils base64 with its "==" padding dropped.
  const std::vector<double> bytes = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                     0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  vt::Arr abc = vt::str("abc");
  // Single letters and whole words are both accepted as types, and the case of the letter matters
  // only between h and H. The base64 text can be followed by hand: the bytes 90 01 50 split into
  // the six-bit values 36, 0, 5 and 16, which are k, A, F and Q. Sixteen bytes give 5 * 4 + 2 = 22
  // characters.
  const struct {
    const char *type;
    vt::Arr want;
  } cases[] = {
      {"h", vt::str("900150983cd24fb0d6963f7d28e17f72")},
      {"hex", vt::str("900150983cd24fb0d6963f7d28e17f72")},
      {"H", vt::str("900150983CD24FB0D6963F7D28E17F72")},
      {"B", vt::str("kAFQmDzST7DWlj99KOF/cg")},
      {"base64", vt::str("kAFQmDzST7DWlj99KOF/cg")},
      {"U", vt::num(mxUINT8_CLASS, {1, 16}, bytes)},
      {"uint8", vt::num(mxUINT8_CLASS, {1, 16}, bytes)},
      {"D", vt::row(bytes)},
      {"double", vt::row(bytes)},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(vt::Returns(digest(abc.get(), "8", c.type), c.want.get())) << c.type;

  // The missing and the empty output type are the default.
  vt::Arr empty_char = vt::str(""), empty_dbl = vt::empty();
  // The method is given as an empty string here too, so that the type stands in the third slot.
  // The expected value is cases[0], so the lower-case hex entry has to stay first in the table.
  for (const mxArray *t : {empty_char.get(), empty_dbl.get()})
    EXPECT_TRUE(vt::Returns(vt::call("Digestor", 1, {abc.get(), empty_char.get(), t}),
                            cases[0].want.get()));
}

// A base64 alphabet that is off anywhere shows in some digest: cover all 64 characters and
// both values of the last character's two bits over many digests.
TEST(DigestorEncode, Base64AgreesWithHex) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The dash is not in the alphabet, so a character that never turns up leaves a dash behind and
  // makes the final comparison fail.
  std::string seen(64, '-');
  for (int i = 0; i < 200; i++) {
    // Binary mode digests the eight bytes of the double, so the loop yields 200 different messages
    // and 4400 base64 characters.
    vt::Arr d = vt::dbl(i);
    vt::Result h = digest(d.get(), "b", "h"), b = digest(d.get(), "b", "B");
    ASSERT_TRUE(vt::Succeeds(h));
    ASSERT_TRUE(vt::Succeeds(b));
    std::string hex = vt::text(h.outputs[0].get()), b64 = vt::text(b.outputs[0].get());
    ASSERT_EQ(b64.size(), 22u);
    // Decode the 22 characters back to 16 bytes and compare with the hex form.
    std::string bits;
    for (char c : b64) {
      // The position in the alphabet is the six-bit value. A character outside it stops the test
      // here, before the value is used as an index into seen.
      size_t v = alphabet.find(c);
      ASSERT_NE(v, std::string::npos) << b64;
      seen[v] = c;
      // Highest bit first, as base64 packs them: k has the value 36 and adds 100100.
      for (int k = 5; k >= 0; k--) bits.push_back((char)('0' + ((v >> k) & 1)));
    }
    // 22 characters carry 132 bits, four more than the digest. Those four come from the last
    // character and have to be zero, so it can only be A, Q, g or w.
    ASSERT_EQ(bits.substr(128), "0000") << "the last character carries two bits";
    char back[33];
    for (int k = 0; k < 16; k++)
      snprintf(back + 2 * k, 3, "%02x", (unsigned)std::stoul(bits.substr(8 * k, 8), nullptr, 2));
    EXPECT_EQ(std::string(back), hex);
  }
  EXPECT_EQ(seen, alphabet);
}

// ---- gateway -----------------------------------------------------------------------------------

TEST(DigestorGateway, Modes) {
  // The same three letters in the two readings of char data: text mode digests one byte per char,
  // 61 62 63, while binary mode digests two, 61 00 62 00 63 00. The six-byte string below is built
  // with an explicit length because it contains zeros.
  const std::string abc8 = "900150983cd24fb0d6963f7d28e17f72";
  const std::string abc16 = md5sum(std::string("a\0b\0c\0", 6));
  vt::Arr abc = vt::str("abc");
  struct Case {
    const char *label;
    vt::Arr method;
    std::string want;
  };
  // The first character decides the mode, so 'Binary' acts like 'b', and the x after U+0162 has no
  // effect. The methods are arrays because the empty double and the empty cell could not be passed
  // through digest(), which takes C strings.
  Case cases[] = {
      {"'8'", vt::str("8"), abc8},
      {"'b'", vt::str("b"), abc16},
      {"'Binary'", vt::str("Binary"), abc16},
      {"'' is the default", vt::str(""), abc8},
      {"[] is the default", vt::empty(), abc8},
      {"empty cell is the default", vt::cell({0, 0}, {}), abc8},
      {"'array'", vt::str("array"), md5sum(Layout().header("char", {1, 3}).chars(u"abc").b)},
      // Only the low 8 bits of the first character count: U+0141 reads as 'A'.
      {"U+0141 is 'A'", vt::str16(u"\u0141"), md5sum(Layout().header("char", {1, 3}).chars(u"abc").b)},
      {"U+0162 is 'b'", vt::str16(u"\u0162x"), abc16},
  };
  for (const auto &c : cases) {
    vt::Result r = vt::call("Digestor", 1, {abc.get(), c.method.get()});
    ASSERT_TRUE(vt::Succeeds(r)) << c.label;
    EXPECT_EQ(hex_of(r.outputs[0].get()), c.want) << c.label;
    // An empty list stands for no expected warnings: char data suits all of these modes.
    EXPECT_TRUE(vt::Warns(r, {})) << c.label;
  }

  // The result goes to the first slot also when no output is requested.
  vt::Result r0 = vt::call("Digestor", 0, {abc.get()});
  ASSERT_TRUE(vt::Succeeds(r0));
  EXPECT_EQ(hex_of(r0.outputs[0].get()), abc8);
}

// The two digests are compared with each other and then with md5sum, since equality alone would
// also hold if both were wrong in the same way.
TEST(DigestorGateway, NarrowingKeepsTheLowByte) {
  vt::Arr a = vt::str16(u"A"), l = vt::str16(u"\u0141");
  EXPECT_EQ(digest_hex(a.get()), digest_hex(l.get()));
  EXPECT_EQ(digest_hex(l.get()), md5sum("A"));
  // Column-major order of a char matrix: ['ab'; 'cd'] is read a, c, b, d.
  vt::Arr m = vt::chars({2, 2}, u"acbd");
  EXPECT_EQ(digest_hex(m.get()), md5sum("acbd"));
}

// Asking for text mode with numeric data is not an error: the call warns and goes on in binary
// mode, here over the 24 bytes of three doubles. The last check confirms that this is the same
// digest as with an explicit 'b'.
TEST(DigestorGateway, NoAsciiWarningThenBinary) {
  vt::Arr x = vt::row({1, 2, 3});
  vt::Result r = digest(x.get(), "8");
  EXPECT_TRUE(vt::Warns(r, {{"Varnok:Digestor:NoASCII",
                             "### Digestor[mex]: ASCII Mode ignored: Data is no CHAR."}}));
  std::vector<double> v = {1, 2, 3};
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(hex_of(r.outputs[0].get()), md5sum(Layout().data(v).b));
  EXPECT_EQ(hex_of(r.outputs[0].get()), digest_hex(x.get(), "b"));
}

// Binary mode digests the data bytes alone, without class or dimensions, so both empty arrays have
// the digest of the empty message although their classes and sizes differ.
TEST(DigestorGateway, BinaryModeClasses) {
  struct Case {
    const char *label;
    vt::Arr data;
    std::string bytes;
  };
  // Negative values and values above one byte show whether the memory contents are used: -2 is FE
  // FF and 300 is 2C 01. Below, -0.f differs from 0.f only in its sign bit, which a comparison by
  // value would miss.
  std::vector<int16_t> i16 = {-2, 300, 7, 0, 1, -32768};
  std::vector<float> f = {1.5f, -0.f};
  Case ok[] = {
      {"logical", vt::logical({1, 3}, {true, false, true}), std::string("\1\0\1", 3)},
      {"char", vt::str16(u"a\u20ac"), std::string("a\0\xac\x20", 4)},
      {"int16 2x3", vt::typed<int16_t>({2, 3}, i16), Layout().data(i16).b},
      {"single", vt::typed<float>({1, 2}, f), Layout().data(f).b},
      {"empty double", vt::empty(), ""},
      {"empty 0x3 uint32", vt::empty(mxUINT32_CLASS, {0, 3}), ""},
  };
  for (const auto &c : ok) EXPECT_EQ(digest_hex(c.data.get(), "b"), md5sum(c.bytes)) << c.label;
}

// Besides the messages, this test fixes the order of the checks. Rows with two faults at once
// expect the one found first: the number of inputs before the number of outputs, the method before
// the output type, the data type before the output type, and opening the file before the output
// type.
TEST(DigestorGateway, Errors) {
  const std::string p = "*** Digestor[mex]: ";
  vt::Arr x = vt::row({1, 2}), b = vt::str("b"), five = vt::dbl(5), seven = vt::dbl(7);
  vt::Arr bad_mode = vt::str("x"), z = vt::str("z"), a = vt::str("a"), f = vt::str("f");
  vt::Arr cell = vt::cell_row(vt::arrays(vt::dbl(1)));
  vt::Arr st = vt::strct({1, 1}, {"q"}, vt::arrays(vt::dbl(1)));
  // The imaginary part is zero but present, and that is enough for binary mode to refuse the
  // array.
  vt::Arr cpx = vt::cplx({1, 1}, {1}, {0});
  vt::Arr sp = vt::sparse(2, 2, {{0, 0, 1}});
  vt::Arr missing = vt::str(temp_dir() + "/no such file");
  // A sparse array inside a cell needs Digestor_helper. No Helper object exists in this test, so
  // the function is not registered and calling it fails.
  vt::Arr sparse_in_cell = vt::cell_row(vt::arrays(vt::sparse(1, 1, {})));
  vt::Arr folder = vt::str(temp_dir());
  // The rows hold plain pointers, so the arrays declared above have to live until the loop has
  // finished. The id and message are given without the common prefixes, which the loop adds.
  const struct {
    const char *label;
    int nlhs;
    std::vector<const mxArray *> in;
    std::string id, message;
  } cases[] = {
      {"no input", 1, {}, "BadNInput", "1 to 3 inputs required."},
      {"4 inputs, 2 outputs", 2, {x.get(), b.get(), b.get(), b.get()}, "BadNInput",
       "1 to 3 inputs required."},
      {"2 outputs", 2, {x.get()}, "BadNOutput", "Too many output arguments."},
      {"numeric method", 1, {x.get(), five.get()}, "BadTypeInput2",
       "2nd input [Method] must be a string."},
      {"numeric method before bad type", 1, {x.get(), five.get(), seven.get()}, "BadTypeInput2",
       "2nd input [Method] must be a string."},
      {"unknown method", 1, {x.get(), bad_mode.get()}, "BadInput2", "Mode not recognized."},
      {"unknown method before bad type", 1, {x.get(), bad_mode.get(), seven.get()}, "BadInput2",
       "Mode not recognized."},
      {"numeric output type", 1, {x.get(), b.get(), seven.get()}, "BadTypeInput3",
       "3rd input must be a string."},
      {"cell in binary mode", 1, {cell.get(), b.get()}, "BadDataType",
       "Binary mode requires: non-sparse, real, numeric or CHAR data."},
      {"struct by default", 1, {st.get()}, "BadDataType",
       "Binary mode requires: non-sparse, real, numeric or CHAR data."},
      {"complex", 1, {cpx.get(), b.get()}, "BadDataType",
       "Binary mode requires: non-sparse, real, numeric or CHAR data."},
      {"sparse", 1, {sp.get(), b.get()}, "BadDataType",
       "Binary mode requires: non-sparse, real, numeric or CHAR data."},
      {"data type before output type", 1, {sp.get(), b.get(), z.get()}, "BadDataType",
       "Binary mode requires: non-sparse, real, numeric or CHAR data."},
      {"file name not a string", 1, {x.get(), f.get()}, "StringFail",
       "Cannot get file name as string."},
      {"missing file", 1, {missing.get(), f.get()}, "MissFile",
       "Cannot open file: [" + temp_dir() + "/no such file]"},
#ifdef _WIN32
      {"folder as file name", 1, {folder.get(), f.get()}, "MissFile",
       "Cannot open file: [" + temp_dir() + "]"},
#else
      // A folder opens on Linux, but its reading fails.
      {"folder as file name", 1, {folder.get(), f.get()}, "ReadFail",
       "Cannot read file: [" + temp_dir() + "]"},
#endif
      {"file is opened before the output type is checked", 1, {missing.get(), f.get(), z.get()},
       "MissFile", "Cannot open file: [" + temp_dir() + "/no such file]"},
      {"unknown output type", 1, {x.get(), b.get(), z.get()}, "BadOutputType",
       "Unknown output type."},
      {"unknown output type in array mode", 1, {x.get(), a.get(), z.get()}, "BadOutputType",
       "Unknown output type."},
      {"no helper", 1, {sparse_in_cell.get(), a.get()}, "HelperFailed",
       "Calling Digestor_helper failed."},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(vt::Fails(vt::call("Digestor", c.nlhs, c.in), "Varnok:Digestor:" + c.id,
                          p + c.message))
        << c.label;
}

// ---- array mode --------------------------------------------------------------------------------

TEST(DigestorArray, WorkedExamples) {
  // The 38 bytes for the scalar 1, written by hand: six letters, the number of dimensions 2, the
  // dimensions 1 and 1, and the double 1, whose only nonzero bytes are F0 3F at the end.
  const unsigned char one[] = {'d', 'o', 'u', 'b', 'l', 'e', 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                               0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  std::string want_one((const char *)one, sizeof one);
  // Checks Layout itself against the handwritten bytes. The other array tests take their expected
  // bytes from Layout, so an error in it has to show here.
  ASSERT_EQ(Layout().header("double", {1, 1}).data(std::vector<double>{1}).b, want_one);
  vt::Arr d1 = vt::dbl(1);
  EXPECT_EQ(digest_hex(d1.get(), "a"), md5sum(want_one));

  // A 1x2 cell: its own header, then each element in full with its own header and nothing in
  // between. The 88 bytes are 28 for the cell, 30 for the empty double and 30 for the char. The
  // pieces have explicit lengths because a C string would end at the first zero.
  std::string want_cell = std::string("cell") + std::string("\2\0\0\0\0\0\0\0", 8) +
                          std::string("\1\0\0\0\0\0\0\0", 8) + std::string("\2\0\0\0\0\0\0\0", 8) +
                          "double" + std::string("\2\0\0\0\0\0\0\0", 8) + std::string(16, '\0') +
                          "char" + std::string("\2\0\0\0\0\0\0\0", 8) +
                          std::string("\1\0\0\0\0\0\0\0", 8) + std::string("\1\0\0\0\0\0\0\0", 8) +
                          std::string("a\0", 2);
  vt::Arr c = vt::cell_row(vt::arrays(vt::empty(), vt::str("a")));
  EXPECT_EQ(digest_hex(c.get(), "a"), md5sum(want_cell));
}

TEST(DigestorArray, GoldenLayouts) {
  std::vector<double> d6 = {1, -2, 3.5, 0, 1e300, -0.0};
  std::vector<int8_t> i8 = {-1, 2, -128};
  // The largest uint64 has no exact double, so passing the values through double on the way would
  // change the bytes.
  std::vector<uint64_t> u64 = {0, 0xFFFFFFFFFFFFFFFFull, 42};
  std::vector<int64_t> i64 = {-5};
  std::vector<uint16_t> u16 = {97};
  std::vector<int32_t> i32n(24);
  // 24 different values from -7 to 22993, so elements fed in a wrong order change the digest.
  for (int i = 0; i < 24; i++) i32n[i] = i * 1000 - 7;
  // The expected order for the complex case is 1, 2, -3, 0: both real parts and then both
  // imaginary parts, not pairs.
  std::vector<double> re = {1, 2}, im = {-3, 0};
  std::vector<float> fre = {1.f}, fim = {0.f};
  std::vector<int16_t> i16re = {1, 2}, i16im = {3, 4};
  struct Case {
    const char *label;
    vt::Arr data;
    std::string bytes;
  };
  // Fields come in byte order of their names, so B (0x42) precedes a (0x61), and a precedes ab. In
  // a struct array each name appears once, followed by that field's values for all elements: x
  // with 1 and 2, then y with 'p' and the unset value. The number of fields is not written. A
  // struct without elements still contributes its field names, and one without fields only its
  // header.
  Case cases[] = {
      {"double 2x3", vt::mat({2, 3}, d6), Layout().header("double", {2, 3}).data(d6).b},
      {"single", vt::typed<float>({1, 1}, fre), Layout().header("single", {1, 1}).data(fre).b},
      {"int8", vt::typed<int8_t>({3, 1}, i8), Layout().header("int8", {3, 1}).data(i8).b},
      {"uint8", vt::num(mxUINT8_CLASS, {1, 1}, {1}), Layout().header("uint8", {1, 1}).text("\1").b},
      {"int16", vt::typed<int16_t>({1, 2}, i16re), Layout().header("int16", {1, 2}).data(i16re).b},
      {"uint16 97", vt::typed<uint16_t>({1, 1}, u16), Layout().header("uint16", {1, 1}).data(u16).b},
      {"int32 2x3x4", vt::typed<int32_t>({2, 3, 4}, i32n),
       Layout().header("int32", {2, 3, 4}).data(i32n).b},
      {"uint32 empty 0x5", vt::empty(mxUINT32_CLASS, {0, 5}), Layout().header("uint32", {0, 5}).b},
      {"int64", vt::typed<int64_t>({1, 1}, i64), Layout().header("int64", {1, 1}).data(i64).b},
      {"uint64", vt::typed<uint64_t>({1, 3}, u64), Layout().header("uint64", {1, 3}).data(u64).b},
      {"logical", vt::logical({2, 1}, {true, false}),
       Layout().header("logical", {2, 1}).text(std::string("\1\0", 2)).b},
      {"char 'a'", vt::str("a"), Layout().header("char", {1, 1}).chars(u"a").b},
      {"char 2x1x2", vt::chars({2, 1, 2}, u"ab\u0141d"),
       Layout().header("char", {2, 1, 2}).chars(u"ab\u0141d").b},
      {"empty 1x0x0 char", vt::chars({1, 0, 0}, u""), Layout().header("char", {1, 0, 0}).b},
      {"complex double", vt::cplx({1, 2}, re, im),
       Layout().header("double", {1, 2}).data(re).data(im).b},
      {"complex(1, 0) keeps its imaginary part", vt::cplx({1, 1}, {1}, {0}),
       Layout().header("double", {1, 1}).data(std::vector<double>{1}).data(std::vector<double>{0}).b},
      {"complex single", vt::typed<float>({1, 1}, fre, fim),
       Layout().header("single", {1, 1}).data(fre).data(fim).b},
      {"complex int16", vt::typed<int16_t>({1, 2}, i16re, i16im),
       Layout().header("int16", {1, 2}).data(i16re).data(i16im).b},
      {"empty cell", vt::cell({0, 0}, {}), Layout().header("cell", {0, 0}).b},
      {"nested cells", vt::cell({2, 1}, vt::arrays(vt::cell_row(vt::arrays(vt::dbl(1))), vt::str(""))),
       Layout()
           .header("cell", {2, 1})
           .header("cell", {1, 1})
           .header("double", {1, 1})
           .data(std::vector<double>{1})
           .header("char", {1, 0})
           .b},
      {"unset cell elements", vt::cell({1, 3}, vt::arrays(vt::unset(), vt::dbl(2), vt::unset())),
       Layout().header("cell", {1, 3}).unset().header("double", {1, 1}).data(std::vector<double>{2}).unset().b},
      {"struct fields in byte order", vt::strct({1, 1}, {"b", "a", "B", "ab"},
                                                  vt::arrays(vt::dbl(1), vt::dbl(2), vt::dbl(3), vt::dbl(4))),
       Layout()
           .header("struct", {1, 1})
           .text("B").header("double", {1, 1}).data(std::vector<double>{3})
           .text("a").header("double", {1, 1}).data(std::vector<double>{2})
           .text("ab").header("double", {1, 1}).data(std::vector<double>{4})
           .text("b").header("double", {1, 1}).data(std::vector<double>{1})
           .b},
      {"struct array 1x2, one field unset",
       vt::strct({1, 2}, {"y", "x"}, vt::arrays(vt::str("p"), vt::dbl(1), vt::unset(), vt::dbl(2))),
       Layout()
           .header("struct", {1, 2})
           .text("x").header("double", {1, 1}).data(std::vector<double>{1})
           .header("double", {1, 1}).data(std::vector<double>{2})
           .text("y").header("char", {1, 1}).chars(u"p").unset()
           .b},
      {"struct without fields", vt::strct({2, 2}, {}, {}), Layout().header("struct", {2, 2}).b},
      {"struct without elements", vt::strct({0, 1}, {"z", "m"}, {}),
       Layout().header("struct", {0, 1}).text("m").text("z").b},
      {"struct in cell in struct",
       vt::strct({1, 1}, {"c"},
                 vt::arrays(vt::cell_row(vt::arrays(vt::strct({1, 1}, {"v"}, vt::arrays(vt::logical({1, 1}, {true}))))))),
       Layout()
           .header("struct", {1, 1})
           .text("c").header("cell", {1, 1})
           .header("struct", {1, 1})
           .text("v").header("logical", {1, 1}).text("\1")
           .b},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(digest_hex(c.data.get(), "a"), md5sum(c.bytes)) << c.label;
  }
}

// The first three pairs hold identical data bytes, for instance 61 00 for both 'a' and uint16 97,
// so only the header tells them apart. In the last pair the complex value adds eight bytes for its
// zero imaginary part.
TEST(DigestorArray, DistinguishesWhatBinaryModeCannot) {
  const struct {
    const char *label;
    vt::Arr x, y;
  } pairs[] = {
      {"dimensions", vt::zeros(mxDOUBLE_CLASS, {1, 2}), vt::zeros(mxDOUBLE_CLASS, {2, 1})},
      {"class name int8/uint8", vt::num(mxINT8_CLASS, {1, 1}, {1}), vt::num(mxUINT8_CLASS, {1, 1}, {1})},
      {"char/uint16", vt::str("a"), vt::num(mxUINT16_CLASS, {1, 1}, {97})},
      {"complex(1, 0)/1", vt::cplx({1, 1}, {1}, {0}), vt::dbl(1)},
  };
  for (const auto &p : pairs) {
    std::string dx = digest_hex(p.x.get(), "a"), dy = digest_hex(p.y.get(), "a");
    EXPECT_NE(dx, dy) << p.label;
  }
}

// Sorting the field names removes the order of creation, and an unset element or field counts as a
// 0x0 double. These pairs compare two digests with each other; the exact bytes are fixed in
// GoldenLayouts.
TEST(DigestorArray, SameDigestForEquivalentArrays) {
  const struct {
    const char *label;
    vt::Arr x, y;
  } pairs[] = {
      {"field creation order",
       vt::strct({1, 1}, {"b", "a"}, vt::arrays(vt::dbl(1), vt::str("s"))),
       vt::strct({1, 1}, {"a", "b"}, vt::arrays(vt::str("s"), vt::dbl(1)))},
      {"unset cell element and []", vt::cell_row(vt::arrays(vt::unset(), vt::dbl(1))),
       vt::cell_row(vt::arrays(vt::empty(), vt::dbl(1)))},
      {"unset field and []", vt::strct({1, 1}, {"f"}, vt::arrays(vt::unset())),
       vt::strct({1, 1}, {"f"}, vt::arrays(vt::empty()))},
  };
  for (const auto &p : pairs) EXPECT_EQ(digest_hex(p.x.get(), "a"), digest_hex(p.y.get(), "a")) << p.label;
}

// Only the first 63 bytes of a field name are fed.
TEST(DigestorArray, LongFieldNameIsCut) {
  // Seven of the 70 characters have to be dropped. The field holds an empty double, which has the
  // same bytes as an unset one, so the expected layout ends with unset().
  std::string name(70, 'k');
  vt::Arr s = vt::strct({1, 1}, {name}, vt::arrays(vt::empty()));
  EXPECT_EQ(digest_hex(s.get(), "a"),
            md5sum(Layout().header("struct", {1, 1}).text(name.substr(0, 63)).unset().b));
}

// Nesting far deeper than a recursive walk could go on a small call stack: the digest runs on a
// thread with 256 KiB of stack, where 20000 nested calls of even a lean recursive walk do not
// fit. (The call goes to vhost::call directly: the harness's checks of the inputs recurse.)
TEST(DigestorArray, DeepNestingOnASmallStack) {
  // 256 KiB divided by 20000 levels leaves about 13 bytes for each, less than the return address
  // and saved registers of one call usually take.
  const int depth = 20000;
  vt::Arr a = vt::empty();
  Layout want;
  want.header("struct", {1, 1}).text("deep");
  for (int i = 0; i < depth; i++) {
    // The array grows from the inside out while the expected bytes grow from the outside in. They
    // still agree, because all levels are the same 1x1 cell.
    a = wrap_cell(std::move(a));
    want.header("cell", {1, 1});
  }
  want.unset();
  vt::Arr s = vt::strct({1, 1}, {"deep"}, vt::arrays(std::move(a)));
  vt::Arr method = vt::str("a");

  // Carries the inputs into the thread and the result back. It lives on this function's stack, so
  // it may only go out of scope after the thread has been joined.
  struct Job {
    const mxArray *in[2];
    vt::Result r;
  } job = {{s.get(), method.get()}, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The small stack is the point of the test, so the test stops if the size is refused.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t t;
  // pthread_create takes a plain function pointer, and only a lambda without captures converts to
  // one. Everything it needs therefore comes through p.
  auto run = [](void *p) -> void * {
    Job *j = static_cast<Job *>(p);
    j->r = vhost::call("Digestor", 1, {j->in[0], j->in[1]});
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &job), 0);
  // The result may be read only after the join, which waits for the thread and makes its write to
  // job.r visible here.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(vt::Succeeds(job.r));
  EXPECT_EQ(hex_of(job.r.outputs[0].get()), md5sum(want.b));
}

// ---- Digestor_helper ---------------------------------------------------------------------------

// A stand-in for the MATLAB function: sparse arrays become three raw bytes, function handles a
// string, opaque arrays one raw byte, objects of class "chain" another such object, and
// "nested" objects a digest made by Digestor itself in array mode.
struct Helper {
  int calls = 0;
  std::vector<std::string> classes;
  Helper() {
    // The registered function captures this, so the object has to stay where it is while
    // registered, and the destructor has to unregister it before the members are gone.
    vhost::register_function("Digestor_helper", [this](int, mxArray *plhs[], int nrhs,
                                                        const mxArray *prhs[]) {
      // Counted before anything else, so calls that end in an error or without a result are
      // included.
      calls++;
      ASSERT_EQ(nrhs, 1);
      const mxArray *a = prhs[0];
      classes.push_back(mxGetClassName(a));
      if (mxIsSparse(a)) {
        plhs[0] = mxCreateNumericMatrix(1, 3, mxUINT8_CLASS, mxREAL);
        unsigned char *p = (unsigned char *)mxGetData(plhs[0]);
        p[0] = 1, p[1] = 2, p[2] = 3;
      } else if (mxGetClassID(a) == mxFUNCTION_CLASS) {
        plhs[0] = mxCreateString("@sin");
      } else if (mxIsOpaque(a)) {
        plhs[0] = mxCreateNumericMatrix(1, 1, mxUINT8_CLASS, mxREAL);
        *(unsigned char *)mxGetData(plhs[0]) = 9;
      } else if (mxIsClass(a, "silent")) {
        // returns without setting its output
      } else if (mxIsClass(a, "chain")) {
        // The result is again something only the helper can convert, so Digestor has to keep
        // calling until its own limit stops it.
        plhs[0] = mxDuplicateArray(a);
      } else if (mxIsClass(a, "nested")) {
        // Calls Digestor from within a running digest. Its 200 sparse elements lead to 200 further
        // calls of this same function, which also count in calls. The cell owns the elements set
        // into it, so destroying in[0] releases them too.
        mxArray *in[2] = {mxCreateCellMatrix(1, 200), mxCreateString("a")};
        for (mwIndex i = 0; i < 200; i++) mxSetCell(in[0], i, mxCreateSparse(1, 1, 1, mxREAL));
        ASSERT_EQ(mexCallMATLAB(1, plhs, 2, in, "Digestor"), 0);
        mxDestroyArray(in[0]);
        mxDestroyArray(in[1]);
      } else {
        mexErrMsgIdAndTxt("Test:helper:unknown", "no conversion for %s", mxGetClassName(a));
      }
    });
  }
  ~Helper() { vhost::unregister_function("Digestor_helper"); }
};

// A uint8 result is fed as raw bytes, while any other result is serialised with a header of its
// own. The function handle therefore gives 39 bytes of header, 28 bytes for the 1x4 char header
// and 8 bytes of text.
TEST(DigestorHelper, ConvertedClasses) {
  Helper helper;
  const std::string three("\1\2\3", 3);
  struct Case {
    const char *label;
    vt::Arr data;
    std::string bytes;
  };
  Case cases[] = {
      {"sparse double: header, then the raw uint8 result", vt::sparse(3, 2, {{0, 1, 5}}),
       Layout().header("double", {3, 2}).text(three).b},
      {"sparse logical", vt::sparse(1, 4, {{0, 3, 1}}, mxLOGICAL_CLASS),
       Layout().header("logical", {1, 4}).text(three).b},
      {"function handle: header, then the serialised result",
       vt::object("function_handle", mxFUNCTION_CLASS),
       Layout().header("function_handle", {1, 1}).header("char", {1, 4}).chars(u"@sin").b},
      {"opaque: no header", vt::object("opaqueish", mxOPAQUE_CLASS), std::string("\x09")},
      {"in a cell", vt::cell_row(vt::arrays(vt::sparse(1, 1, {}), vt::dbl(1))),
       Layout().header("cell", {1, 2}).header("double", {1, 1}).text(three)
           .header("double", {1, 1}).data(std::vector<double>{1}).b},
  };
  for (const auto &c : cases) EXPECT_EQ(digest_hex(c.data.get(), "a"), md5sum(c.bytes)) << c.label;
}

TEST(DigestorHelper, FiveHundredCallsAndNoMore) {
  const std::string deep = "*** Digestor[mex]: Cannot serialize recursive data type.\n"
                           "Try:  Digestor(getByteStreamFromArray(Data))";
  for (size_t n : {500u, 501u}) {
    // A new Helper for each round, so that calls starts from zero.
    Helper helper;
    std::vector<vt::Arr> v;
    for (size_t i = 0; i < n; i++) v.push_back(vt::sparse(1, 1, {{0, 0, 1}}));
    vt::Arr c = vt::cell({1, n}, std::move(v));
    vt::Result r = digest(c.get(), "a");
    if (n == 500) {
      EXPECT_TRUE(vt::Succeeds(r));
    } else {
      EXPECT_TRUE(vt::Fails(r, "Varnok:Digestor:DeepRecursion", deep));
    }
    // Holds for both sizes: with 501 elements the limit takes effect before the helper is called
    // once more. It has to be checked before the next digest, which adds two calls.
    EXPECT_EQ(helper.calls, 500);
    // The count starts afresh with every digest.
    vt::Arr few = vt::cell_row(vt::arrays(vt::sparse(1, 1, {}), vt::sparse(1, 1, {})));
    EXPECT_TRUE(vt::Succeeds(digest(few.get(), "a")));
  }
  // Calls are counted, not depth: a helper whose result needs the helper again.
  Helper helper;
  vt::Arr chain = vt::object("chain");
  EXPECT_TRUE(vt::Fails(digest(chain.get(), "a"), "Varnok:Digestor:DeepRecursion", deep));
  EXPECT_EQ(helper.calls, 500);
}

// A helper that digests in array mode itself counts its own calls; the outer digest's count
// goes on from its own value: 1 + 400 calls here, not 1 + 200 + 400.
TEST(DigestorHelper, NestedDigestKeepsTheOuterCount) {
  Helper helper;
  std::vector<vt::Arr> v;
  // The nested object comes first, so the inner digest has made its 200 calls before the outer one
  // reaches its 400 sparse elements. One count shared by both would arrive at 601 and exceed the
  // limit of 500.
  v.push_back(vt::object("nested"));
  for (int i = 0; i < 400; i++) v.push_back(vt::sparse(1, 1, {}));
  vt::Arr c = vt::cell({1, 401}, std::move(v));
  EXPECT_TRUE(vt::Succeeds(digest(c.get(), "a")));
  EXPECT_EQ(helper.calls, 601);
}

// A helper that raises an error, or returns without a result.
TEST(DigestorHelper, FailingHelper) {
  // "someclass" ends in the helper's last branch, which raises an error, and "silent" returns with
  // its output not set. The caller sees the same error for both.
  for (const char *cls : {"someclass", "silent"}) {
    Helper helper;
    vt::Arr unknown = vt::cell_row(vt::arrays(vt::dbl(1), vt::object(cls)));
    EXPECT_TRUE(vt::Fails(digest(unknown.get(), "a"), "Varnok:Digestor:HelperFailed",
                          "*** Digestor[mex]: Calling Digestor_helper failed."))
        << cls;
    // Exactly one entry: the double before the object does not go to the helper, and the failed
    // call is not tried again.
    EXPECT_EQ(helper.classes, std::vector<std::string>{cls});
  }
}

// ---- memory ------------------------------------------------------------------------------------

TEST(DigestorMemory, AllocationFailuresEndCleanly) {
  Helper helper;
  std::vector<vt::Arr> v;
  // The data reaches many paths that may allocate: a struct with fields to sort and an unset
  // value, two elements that need the helper, and 40 nested cells.
  v.push_back(vt::strct({1, 2}, {"b", "a"}, vt::arrays(vt::dbl(1), vt::str("x"), vt::unset(), vt::dbl(2))));
  v.push_back(vt::sparse(2, 2, {{1, 1, 1}}));
  v.push_back(vt::object("function_handle", mxFUNCTION_CLASS));
  vt::Arr deep = vt::empty();
  for (int i = 0; i < 40; i++) deep = wrap_cell(std::move(deep));
  v.push_back(std::move(deep));
  vt::Arr data = vt::cell({2, 2}, std::move(v));
  vt::Arr a = vt::str("a"), d = vt::str("d");
  // The second function names the errors accepted as an orderly end. HelperFailed is among them
  // because an error raised inside the helper reaches the caller under that id.
  size_t swept = vt::sweep_allocations(
      [&] { return vt::call("Digestor", 1, {data.get(), a.get(), d.get()}); },
      [](const std::string &id) {
        return id == "Varnok:Digestor:NoMemory" || id == "MATLAB:nomem" ||
               id == "Varnok:Digestor:HelperFailed";
      });
  // Guards against a sweep that met hardly any allocations and so proved nothing.
  EXPECT_GT(swept, 5u);
}

} // namespace

// The Windows system libraries that varnok_build.m names for each function are the ones the
// cross build links: the system DLLs in each deliverable's import table. kernel32 is left out
// of the comparison, since every Windows program imports it through its runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Names = std::set<std::string>;

const Names system_libraries = {"user32", "gdi32", "advapi32", "powrprof"};

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

std::vector<unsigned char> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t u32(const std::vector<unsigned char> &b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<unsigned char> &b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return uint16_t(b[at] | b[at + 1] << 8);
}

// The system libraries (of system_libraries) a PE file imports, without their ".dll".
Names imported_system_libraries(const std::string &path) {
  std::vector<unsigned char> b = read_file(path);
  Names found;
  size_t pe = u32(b, 0x3C);
  if (b.size() < 64 || u32(b, pe) != 0x4550) {
    ADD_FAILURE() << path << " is no PE file";
    return found;
  }
  size_t coff = pe + 4, optional = coff + 20;
  unsigned sections = u16(b, coff + 2);
  size_t section_table = optional + u16(b, coff + 16);
  uint16_t magic = u16(b, optional);
  size_t directories = optional + (magic == 0x20b ? 112 : 96);
  uint32_t import_rva = u32(b, directories + 8);
  auto offset = [&](uint32_t rva) -> size_t {
    for (unsigned s = 0; s < sections; ++s) {
      size_t h = section_table + 40 * s;
      uint32_t va = u32(b, h + 12), size = std::max(u32(b, h + 8), u32(b, h + 16));
      if (rva >= va && rva < va + size) return rva - va + u32(b, h + 20);
    }
    return b.size();
  };
  for (size_t d = offset(import_rva); d + 20 <= b.size() && u32(b, d + 12) != 0; d += 20) {
    std::string name;
    for (size_t p = offset(u32(b, d + 12)); p < b.size() && b[p]; ++p) name += char(b[p]);
    name = lower(name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
    if (system_libraries.count(name)) found.insert(name);
  }
  return found;
}

// varnok_build.m's table: one row per function, 'Name', {'lib', ...}.
std::map<std::string, Names> build_script_libraries() {
  std::ifstream f(VARNOK_BUILD_SCRIPT);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::map<std::string, Names> table;
  std::regex row(R"('([A-Za-z]+)',\s*\{([^}]*)\})"), item(R"('([a-z0-9]+)')");
  for (auto r = std::sregex_iterator(text.begin(), text.end(), row); r != std::sregex_iterator(); ++r) {
    std::string libs = (*r)[2];
    Names &names = table[(*r)[1]];
    for (auto i = std::sregex_iterator(libs.begin(), libs.end(), item); i != std::sregex_iterator(); ++i)
      if ((*i)[1] != "kernel32") names.insert((*i)[1]);
  }
  return table;
}

std::string module_path(const std::string &name) {
  return std::string(VARNOK_MEX_DIR) + "/" + name + (sizeof(void *) == 8 ? ".mexw64" : ".mexw32");
}

bool built(const std::string &name) { return std::ifstream(module_path(name)).good(); }

TEST(WindowsLibraries, ImportTablesAreRead) {
  // The probe calls user32 only, of the libraries compared.
  ASSERT_TRUE(built("figure_probe"));
  EXPECT_EQ(imported_system_libraries(module_path("figure_probe")), Names{"user32"});
}

TEST(WindowsLibraries, BuildScriptNamesWhatTheCrossBuildLinks) {
  std::map<std::string, Names> table = build_script_libraries();
  const std::map<std::string, Names> expected = {
      {"Vitrine", {"user32", "gdi32"}},
      {"Energate", {"user32", "advapi32", "powrprof"}},
      {"Stampread", {}},
      {"Canonloc", {}},
      {"Truncex", {}},
  };
  // The table as the Windows tools need it, so that a reformatted script is no empty check.
  EXPECT_EQ(table, expected);
  for (const auto &row : table) {
    SCOPED_TRACE(row.first);
    if (!built(row.first)) continue; // not part of this tree yet
    EXPECT_EQ(imported_system_libraries(module_path(row.first)), row.second);
  }
}

} // namespace

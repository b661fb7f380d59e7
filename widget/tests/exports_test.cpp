// The built module exports exactly the names of its definition file, and carries its name and
// description where the host reads them without loading it.
#include <gtest/gtest.h>

#include <os2x/dos.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lines are counted apart from the set so that a name listed twice is noticed: 22 lines with one
// repeat would give only 21 names. An unreadable file gives zero for both, which fails the test.
std::set<std::string> DefExports(int *pcLines)
{
  std::ifstream in(KESTRAM_DEF);
  std::set<std::string> names;
  std::string line;
  bool fExports = false;
  *pcLines = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, ordinal;
    if (!(words >> first)) continue;
    if (first == "EXPORTS") {
      fExports = true;
      continue;
    }
    // Only a name followed by an ordinal counts. The extraction succeeds before ordinal[0] is
    // read, so the string is not empty there.
    if (fExports && words >> ordinal && ordinal[0] == '@') {
      names.insert(first);
      ++*pcLines;
    }
  }
  return names;
}

std::set<std::string> ModuleExports()
{
  // This lists the dynamic symbols that the module defines itself; those it imports are left out.
  std::string cmd = std::string("nm -D --defined-only ") + KESTRAM_PATH;
  FILE *p = popen(cmd.c_str(), "r");
  std::set<std::string> names;
  if (!p) return names;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::istringstream words(buf);
    std::string addr, type, name;
    if (!(words >> addr >> type >> name)) continue;
    if (type == "A") continue;  // the version node's own name, not a symbol
    names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(Exports, ModuleExportsExactlyTheDefinitionFile)
{
  int cLines = 0;
  std::set<std::string> def = DefExports(&cLines);
  EXPECT_EQ(cLines, 22);
  EXPECT_EQ(def.size(), 22u);
  std::set<std::string> module = ModuleExports();
  // Comparing in both directions lets a failure name the symbol that is missing or extra.
  for (const std::string &n : def) EXPECT_TRUE(module.count(n)) << "missing export " << n;
  for (const std::string &n : module) EXPECT_TRUE(def.count(n)) << "extra export " << n;
}

TEST(Exports, NameAndDescriptionReadFromTheFile)
{
  auto info = os2x::dos::moduleInfo(KESTRAM_PATH);
  // The assertion stops the test before info[0] and info[1] are read from a shorter list.
  ASSERT_GE(info.size(), 2u) << "no module information in " << KESTRAM_PATH;
  EXPECT_EQ(info[0], std::make_pair(std::string("LIBRARY"), std::string("KESTRAM")));
  EXPECT_EQ(info[1], std::make_pair(std::string("DESCRIPTION"), std::string("Master Quendar")));
  size_t cExports = 0;
  // The comparison adds 1 for each EXPORT entry and 0 for other keys.
  for (const auto &[key, value] : info) cExports += key == "EXPORT";
  EXPECT_EQ(cExports, 22u);
}

}  // namespace

// The guide's table of what is not implemented against the sources: every os2x::unsupported
// call, under its library's trace area, with what it names, and no row that no call has.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string withoutBackticks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '`'), s.end());
  return s;
}

std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

struct Row {
  std::string area, what;
  bool called = false;
};

// The rows of the table under "### What is not implemented", by entry point.
std::map<std::string, Row> guideRows() {
  std::istringstream in(readFile(fs::path(MV_SOURCE_DIR) / "docs/architecture.md"));
  std::map<std::string, Row> rows;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0)
      inSection = line == "### What is not implemented";
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line.substr(1));
    for (std::string cell; std::getline(ss, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() < 4) continue;
    rows[withoutBackticks(cells[1])] = {withoutBackticks(cells[0]), withoutBackticks(cells[2])};
  }
  return rows;
}

struct Call {
  std::string file, area, api;
  std::vector<std::string> names;  // the string literals of what it says is missing
};

std::vector<std::string> literalsIn(const std::string &text) {
  static const std::regex literal("\"([^\"]*)\"");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
    out.push_back(trimmed((*it)[1]));
  return out;
}

// The calls of one source file. MDM refuses flags through a helper that passes each name of a
// FlagName table on: such a call counts as one call per name of its table.
void collectCalls(const fs::path &file, std::vector<Call> *calls) {
  const std::string text = readFile(file);
  static const std::regex direct(
      R"re(os2x::unsupported\(\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,([\s\S]*?)\);)re");
  static const std::regex viaTable(R"re(refused\(\s*\w+\s*,\s*(\w+)\s*,\s*"([^"]+)"\s*\))re");
  static const std::regex forwarding(R"re(os2x::unsupported\(\s*"([^"]*)"\s*,\s*[a-z]\w*\s*,)re");
  const std::string name = fs::relative(file, MV_SOURCE_DIR).string();
  for (std::sregex_iterator it(text.begin(), text.end(), direct), end; it != end; ++it)
    calls->push_back({name, (*it)[1], (*it)[2], literalsIn((*it)[3])});
  std::smatch fwd;
  if (!std::regex_search(text, fwd, forwarding)) return;
  for (std::sregex_iterator it(text.begin(), text.end(), viaTable), end; it != end; ++it) {
    // The table of that name that comes last before the call.
    const std::string before = text.substr(0, size_t(it->position()));
    const std::regex table("FlagName " + (*it)[1].str() + R"re(\[\]\s*=\s*\{([\s\S]*?)\};)re");
    std::string body;
    for (std::sregex_iterator t(before.begin(), before.end(), table), e; t != e; ++t)
      body = (*t)[1];
    EXPECT_FALSE(body.empty()) << name << ": no table " << (*it)[1] << " before its use";
    calls->push_back({name, fwd[1], (*it)[2], literalsIn(body)});
  }
}

TEST(NotImplemented, TheGuidesTableIsEveryUnsupportedCall) {
  std::map<std::string, Row> rows = guideRows();
  ASSERT_FALSE(rows.empty()) << "no table under \"### What is not implemented\"";
  std::vector<Call> calls;
  for (const char *root : {"os2", "LIB", "widget", "xcenter"}) {
    for (const auto &e : fs::recursive_directory_iterator(fs::path(MV_SOURCE_DIR) / root)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) collectCalls(e.path(), &calls);
    }
  }
  ASSERT_FALSE(calls.empty()) << "no os2x::unsupported call found: the pattern no longer fits";
  const std::set<std::string> areas = {"dos", "pm", "gpi", "mdm"};
  for (const Call &c : calls) {
    EXPECT_TRUE(areas.count(c.area)) << c.file << ": " << c.api << " says it under \"" << c.area
                                     << "\", which is no trace area (dos, pm, gpi, mdm)";
    auto row = rows.find(c.api);
    if (row == rows.end()) {
      ADD_FAILURE() << c.file << ": " << c.api << " has no row in docs/architecture.md";
      continue;
    }
    row->second.called = true;
    EXPECT_EQ(row->second.area, c.area) << c.api;
    for (const std::string &n : c.names)
      EXPECT_NE(row->second.what.find(n), std::string::npos)
          << c.file << ": " << c.api << " says \"" << n
          << "\", which its row lacks: " << row->second.what;
  }
  for (const auto &[api, row] : rows)
    EXPECT_TRUE(row.called) << api << " has a row but no os2x::unsupported call";
}

}  // namespace

// The widget store on real files: format tables, round trip, keeping aside, whole replace.
#include "store.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using xc::StoreEntry;
using xc::WidgetStore;

// Reads in binary so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole file but creates no folder, so the parent folder must exist. The temporary
// stream closes at the end of the statement, so the bytes are written before the caller goes on.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sorted, because readdir gives no fixed order and the tests compare whole lists. Names starting
// with a dot are left out, "." and ".." among them; a folder that cannot be opened gives an empty
// list.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Flattens entries in order, so one string comparison checks classes, setups, count and order: A
// with setup x, then B with none, give "[A|x][B|]". Ids do not show.
std::string describe(const std::vector<StoreEntry>& entries) {
  std::string s;
  for (const StoreEntry& e : entries) s += "[" + e.widgetClass + "|" + e.setup + "]";
  return s;
}

// Each test gets its own temporary folder. The store path lies in "sub", which SetUp does not
// create, so a first save has to make it.
class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/xcstore-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/sub/widgets";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_, path_;
};

using namespace std::string_literals;

struct ParseCase {
  std::string text;
  bool ok;
  const char* entries;  // describe() of the result, or a part of the error
};

// The last row needs its s suffix: as a plain literal the text would end at the embedded zero
// byte, and the row would parse as a good store.
const ParseCase kParseCases[] = {
    {"xcenter-widgets 1\n", true, ""},
    {"xcenter-widgets 1\nOZM_MASTER_QUENDAR\tBGNDCOL=CCCCCC;\n", true,
     "[OZM_MASTER_QUENDAR|BGNDCOL=CCCCCC;]"},
    {"# note\n\nxcenter-widgets 1\r\nA\tx\r\n\nB\n", true, "[A|x][B|]"},
    {"xcenter-widgets 1\nA\ta\\tb\\\\c\\nd\\re\n", true, "[A|a\tb\\c\nd\re]"},
    {"xcenter-widgets 1\nA\tlast line without end", true, "[A|last line without end]"},
    {"", false, "no \"xcenter-widgets 1\" line"},
    {"widgets\nA\tx\n", false, "line 1: the first line is not"},
    {"xcenter-widgets 2\n", false, "line 1"},
    {"xcenter-widgets 1\nA\tx\n\tno class\n", false, "line 3: not a widget class name"},
    {"xcenter-widgets 1\nA B\tx\n", false, "line 2: not a widget class name"},
    {"xcenter-widgets 1\nA\tbad \\q escape\n", false, "line 2: a backslash"},
    {"xcenter-widgets 1\nA\tends in \\\n", false, "line 2: a backslash"},
    {"xcenter-widgets 1\nA\tx\0y\n"s, false, "zero byte"},
};

TEST(StoreFormat, ParseTable) {
  for (const ParseCase& c : kParseCases) {
    const std::string& text = c.text;
    std::vector<StoreEntry> entries;
    std::string error;
    bool ok = WidgetStore::parse(text, &entries, &error);
    EXPECT_EQ(ok, c.ok) << "text: " << c.text << " error: " << error;
    if (ok) {
      EXPECT_EQ(describe(entries), c.entries) << c.text;
    } else {
      // For a failing row, entries holds only a fragment, so the rest of the error's wording may
      // change freely.
      EXPECT_NE(error.find(c.entries), std::string::npos)
          << "error \"" << error << "\" for " << c.text;
    }
  }
}

TEST_F(StoreFiles, RoundTripThroughTheFile) {
  WidgetStore a(path_);
  std::string message;
  EXPECT_EQ(a.load(&message), WidgetStore::LoadResult::Missing);
  EXPECT_EQ(describe(a.entries()), "[OZM_MASTER_QUENDAR|]");
  EXPECT_FALSE(xc::WidgetStore::defaultPath().empty());
  a.entries().front().setup =
      "BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=000000;";
  // Tab, backslash, newline and carriage return are the characters the format escapes; unescaped,
  // the newline would split the entry in two. The second entry repeats the class with an empty
  // setup, and both must survive.
  a.add("XCTEST_SWATCH", "COLOR=FF00FF;\ttab\\slash\nline\r");
  a.add("XCTEST_SWATCH", "");
  std::string error;
  ASSERT_TRUE(a.save(&error)) << error;

  WidgetStore b(path_);
  EXPECT_EQ(b.load(&message), WidgetStore::LoadResult::Loaded) << message;
  EXPECT_EQ(describe(b.entries()), describe(a.entries()));
  EXPECT_EQ(slurp(path_), WidgetStore::format(a.entries()));
  EXPECT_EQ(filesIn(dir_ + "/sub"), std::vector<std::string>{"widgets"});
}

TEST_F(StoreFiles, UnreadableStoreIsKeptAsideAndDefaultsUsed) {
  ASSERT_EQ(std::system(("mkdir -p " + dir_ + "/sub").c_str()), 0);
  const std::string garbage = "this is not a widget store\n\x01\x02";
  spit(path_, garbage);
  WidgetStore s(path_);
  std::string message;
  EXPECT_EQ(s.load(&message), WidgetStore::LoadResult::Corrupt);
  EXPECT_EQ(describe(s.entries()), "[OZM_MASTER_QUENDAR|]");
  EXPECT_NE(message.find("cannot be read"), std::string::npos) << message;
  EXPECT_NE(message.find(s.keptAside()), std::string::npos) << message;
  // rfind with position 0 tests for a prefix. It is an ASSERT because the lines below read the
  // file by this name.
  ASSERT_EQ(s.keptAside().rfind(path_ + ".corrupt-", 0), 0u) << s.keptAside();
  EXPECT_EQ(slurp(s.keptAside()), garbage);
  EXPECT_EQ(filesIn(dir_ + "/sub").size(), 1u);  // only the kept file: nothing written yet
  std::string error;
  ASSERT_TRUE(s.save(&error)) << error;
  EXPECT_EQ(slurp(path_), WidgetStore::format(WidgetStore::defaults()));
  EXPECT_EQ(slurp(s.keptAside()), garbage);
}

// A write that fails half way (the file size limit) leaves the old store whole and no
// temporary file behind.
TEST_F(StoreFiles, FailedReplaceLeavesTheOldFileWhole) {
  WidgetStore s(path_);
  std::string message, error;
  s.load(&message);
  ASSERT_TRUE(s.save(&error)) << error;
  const std::string before = slurp(path_);
  // The save runs in a child because the size limit and the ignored signal apply to the whole
  // process and would otherwise affect later tests.
  pid_t pid = fork();
  if (pid == 0) {
    // By default SIGXFSZ kills the process; ignored, it lets the write fail with an error that
    // save can report.
    signal(SIGXFSZ, SIG_IGN);
    // 16 bytes is less than the 18 of the header line alone, so no complete store fits.
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    s.entries().front().setup = std::string(4096, 'x');
    std::string childError;
    bool saved = s.save(&childError);
    // _exit skips the exit handlers and the stdio buffers copied from the parent, so test output
    // is not printed twice. Status 0 means that save failed with the expected message.
    _exit(!saved && childError.find("cannot write") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail as expected";
  EXPECT_EQ(slurp(path_), before);
  EXPECT_EQ(filesIn(dir_ + "/sub"), std::vector<std::string>{"widgets"});
}

TEST_F(StoreFiles, EntriesAddedAndRemovedById) {
  WidgetStore s(path_);
  std::string message;
  s.load(&message);
  unsigned a = s.add("A", "1");
  unsigned b = s.add("B", "2");
  EXPECT_NE(a, b);
  // ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(s.find(b));
  EXPECT_EQ(s.find(b)->setup, "2");
  EXPECT_TRUE(s.remove(a));
  EXPECT_FALSE(s.remove(a));
  EXPECT_EQ(describe(s.entries()), "[OZM_MASTER_QUENDAR|][B|2]");
}

}  // namespace

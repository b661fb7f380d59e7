// The widget store on real files: format tables, round trip, keeping aside, whole replace.
#include "store.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "temp_folder.h"

namespace {

using xc::StoreEntry;
using xc::WidgetStore;

// A path that cannot be opened gives an empty string, not a failure, so comparing with known text
// also proves that the file is there.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates what was there. The stream is a temporary that closes at the end of the statement, so
// the bytes are in the file before the next line runs. Folders are not created, and a link at the
// path is followed.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names with a leading dot are left out, and a folder that cannot be opened gives an empty list.
// Sorting makes the result comparable, since readdir promises no order.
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

// Flattens entries to one string so that a single comparison checks classes, setups, count and
// order: A with setup x, then B with none, gives "[A|x][B|]". Nothing is escaped, so a tab or
// newline in a setup appears raw.
std::string describe(const std::vector<StoreEntry>& entries) {
  std::string s;
  for (const StoreEntry& e : entries) s += "[" + e.widgetClass + "|" + e.setup + "]";
  return s;
}

class StoreFiles : public ::testing::Test {
 protected:
  // Must stay declared before dir_ and path_: members are initialised in declaration order, and
  // each is built from the one before. The folder "sub" is not made here, so a test that saves
  // without creating it also checks that save does.
  mvtest::TempFolder folder_{"xcstore"};
  std::string dir_ = folder_.str(), path_ = dir_ + "/sub/widgets";
};

using namespace std::string_literals;

struct ParseCase {
  // A std::string and not a C string, because one case holds a zero byte in the middle and would
  // otherwise be cut off there.
  std::string text;
  bool ok;
  const char* entries;  // describe() of the result, or a part of the error
};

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
      // On failure the entries field holds only a piece of the error, so a substring search is
      // enough and the rest of the wording stays free.
      EXPECT_NE(error.find(c.entries), std::string::npos)
          << "error \"" << error << "\" for " << c.text;
    }
  }
}

TEST_F(StoreFiles, RoundTripThroughTheFile) {
  WidgetStore a(path_);
  std::string message;
  EXPECT_EQ(a.load(&message), WidgetStore::LoadResult::Missing);
  // A missing file still leaves one default entry with an empty setup, which is what makes front()
  // valid below.
  EXPECT_EQ(describe(a.entries()), "[OZM_MASTER_QUENDAR|]");
  EXPECT_FALSE(xc::WidgetStore::defaultPath().empty());
  a.entries().front().setup =
      "BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=000000;";
  // Tab, backslash, newline and carriage return would each break a line-based format if written
  // raw. The second add repeats the class with an empty setup: both entries must survive, neither
  // merged nor dropped.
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
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(s.keptAside().rfind(path_ + ".corrupt-", 0), 0u) << s.keptAside();
  EXPECT_EQ(slurp(s.keptAside()), garbage);
  EXPECT_EQ(filesIn(dir_ + "/sub").size(), 1u);  // only the kept file: nothing written yet
  std::string error;
  ASSERT_TRUE(s.save(&error)) << error;
  EXPECT_EQ(slurp(path_), WidgetStore::format(WidgetStore::defaults()));
  // The kept copy must outlive the save, and keptAside() must still name it afterwards.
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
  // The limit is set in a child because it holds for the whole process, and a lowered hard limit
  // cannot be raised again without privilege. The child inherits s with its loaded entries.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal ends the process. Ignored, it lets the write return an error that
    // save can report.
    signal(SIGXFSZ, SIG_IGN);
    // The header line alone is 18 bytes, so 16 stops the write before even that is complete.
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    s.entries().front().setup = std::string(4096, 'x');
    std::string childError;
    bool saved = s.save(&childError);
    // Leaves without running destructors, so the child does not tear down the fixture's folder_
    // that the parent still uses. The exit code is 0 only if the save failed and also named the
    // write as the reason.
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
  ASSERT_TRUE(s.find(b));
  EXPECT_EQ(s.find(b)->setup, "2");
  // An id is good for one removal. The second call finds nothing and returns false, and the other
  // entries keep their order.
  EXPECT_TRUE(s.remove(a));
  EXPECT_FALSE(s.remove(a));
  EXPECT_EQ(describe(s.entries()), "[OZM_MASTER_QUENDAR|][B|2]");
}

// ---- what stands at the store's path ---------------------------------------------------------

struct RoleCase {
  const char* what;
  std::function<void(const std::string& path)> make;
  WidgetStore::LoadResult load;
  const char* says;  // part of the load message
  bool saves;        // the next save goes through
};

// Looks at the path itself with lstat: a link is reported as a link and not as its target, and a
// FIFO is not opened, which could block.
std::string kindAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "folder";
  return "file";
}

// Each role: the load gives the defaults and says why without blocking, what was there is
// still there (or kept aside whole), and a save either goes through or says why.
TEST_F(StoreFiles, NothingButARegularFileOfAtMostOneMebibyteIsRead) {
  // The 18-byte header plus kMaxBytes of '#' is over the limit by exactly 18 bytes. Cut to
  // kMaxBytes it is still a valid store, a header and one long comment, so size alone decides
  // between the last two cases.
  const std::string big = "xcenter-widgets 1\n" + std::string(WidgetStore::kMaxBytes, '#');
  const RoleCase cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       WidgetStore::LoadResult::Corrupt, "is a FIFO, not a regular file", false},
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p + "/x"); },
       WidgetStore::LoadResult::Corrupt, "is a folder, not a regular file", false},
      {"a link to /dev/zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       WidgetStore::LoadResult::Corrupt, "is a device, not a regular file", false},
      {"above 1 MiB", [&](const std::string& p) { spit(p, big); }, WidgetStore::LoadResult::Corrupt,
       "more than the 1048576 allowed", true},
      {"1 MiB exactly",
       [&](const std::string& p) { spit(p, big.substr(0, WidgetStore::kMaxBytes)); },
       WidgetStore::LoadResult::Loaded, "", true},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each role needs an empty folder, since mkfifo and create_symlink fail on a name that exists.
    std::filesystem::remove_all(dir_ + "/sub");
    std::filesystem::create_directories(dir_ + "/sub");
    c.make(path_);
    const std::string kindBefore = kindAt(path_);
    WidgetStore s(path_);
    std::string message, error;
    EXPECT_EQ(int(s.load(&message)), int(c.load)) << message;
    // An empty expected text is found at position 0 of any message, so the loaded case puts no
    // demand on it.
    EXPECT_NE(message.find(c.says), std::string::npos)
        << "expected \"" << c.says << "\" in: " << message;
    // The oversized regular file was moved aside by the load, which frees the path for the save.
    // The FIFO, folder and link stay in place, so there the save has to refuse.
    EXPECT_EQ(s.save(&error), c.saves) << error;
    if (!c.saves) {
      EXPECT_EQ(kindAt(path_), kindBefore) << "what stood there is left as it was";
      EXPECT_FALSE(error.empty());
    }
    if (c.load == WidgetStore::LoadResult::Corrupt && c.saves) {
      EXPECT_EQ(slurp(s.keptAside()), big);
    }
  }
}

// Saves never write through a planted name: the temporary file is new, made exclusively; what a
// killed save left (our own pattern only) goes at the next save, links without being followed.
TEST_F(StoreFiles, TemporaryFilesAreNewAndLeftoversOfOurPatternGo) {
  std::filesystem::create_directories(dir_ + "/sub");
  const std::string victim = dir_ + "/victim";
  spit(victim, "precious\n");
  // Both links lead to the victim: a save that wrote through one, or a cleanup that followed it,
  // would change the victim's text. The cleanup must remove the links themselves.
  for (const std::string& name :
       {"widgets.tmp-" + std::to_string(getpid() + 1), std::string("widgets.tmp-Ab12Cd")})
    std::filesystem::create_symlink(victim, dir_ + "/sub/" + name);
  spit(dir_ + "/sub/widgets.tmp-123", "left by a killed save");
  spit(dir_ + "/sub/widgets.tmp-notours.txt", "someone's");
  WidgetStore s(path_);
  std::string message, error;
  s.load(&message);
  ASSERT_TRUE(s.save(&error)) << error;
  EXPECT_EQ(slurp(victim), "precious\n");
  EXPECT_EQ(filesIn(dir_ + "/sub"),
            (std::vector<std::string>{"widgets", "widgets.tmp-notours.txt"}));
  EXPECT_EQ(slurp(path_), WidgetStore::format(WidgetStore::defaults()));
}

TEST_F(StoreFiles, NewFilesGet0644LessTheUmaskReplacedOnesKeepTheirMode) {
  // New files start from 0644 and lose the umask bits: 0644 without 027 is 0640, without 077 it is
  // 0600. In the last two cases the old mode wins, so a private 0600 is not widened to 0644 under
  // umask 022.
  struct Case {
    mode_t umask, before, after;  // before 0: no file yet
  } cases[] = {{022, 0, 0644}, {027, 0, 0640}, {077, 0, 0600}, {022, 0600, 0600}, {0, 0640, 0640}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ + "/sub");
    std::filesystem::create_directories(dir_ + "/sub");
    if (c.before) {
      spit(path_, "xcenter-widgets 1\n");
      chmod(path_.c_str(), c.before);
    }
    // The umask belongs to the whole process, so it is put back right after the save, before any
    // check, and later cases and tests do not inherit it.
    mode_t old = umask(c.umask);
    WidgetStore s(path_);
    std::string message, error;
    s.load(&message);
    bool saved = s.save(&error);
    umask(old);
    struct stat st {};
    stat(path_.c_str(), &st);
    EXPECT_TRUE(saved) << error;
    EXPECT_EQ(st.st_mode & 0777, c.after)
        << std::oct << "umask " << c.umask << ", before " << c.before << ": expected " << c.after
        << ", got " << (st.st_mode & 0777);
  }
}

// Another process wrote the store meanwhile: what it added stays; a file it left that is no
// store is kept aside, not overwritten.
TEST_F(StoreFiles, EntriesAnotherProcessAddedSurviveTheNextSave) {
  WidgetStore mine(path_);
  std::string message, error;
  mine.load(&message);
  ASSERT_TRUE(mine.save(&error)) << error;
  WidgetStore theirs(path_);
  ASSERT_EQ(theirs.load(&message), WidgetStore::LoadResult::Loaded) << message;
  theirs.add("THEIRS", "A=1;");
  ASSERT_TRUE(theirs.save(&error)) << error;
  // This object loaded before THEIRS was written and has never seen it, so a save of its own
  // entries alone would lose it.
  mine.add("MINE", "B=2;");
  ASSERT_TRUE(mine.save(&error)) << error;
  WidgetStore after(path_);
  after.load(&message);
  // Own entries come first and the other process's addition follows. The default entry, present on
  // both sides, appears once.
  EXPECT_EQ(describe(after.entries()), "[OZM_MASTER_QUENDAR|][MINE|B=2;][THEIRS|A=1;]");

  usleep(10000);  // a new modification time on coarse clocks
  spit(path_, "not a store at all");
  mine.add("MORE", "");
  ASSERT_TRUE(mine.save(&error)) << error;
  ASSERT_FALSE(mine.keptAside().empty());
  EXPECT_EQ(slurp(mine.keptAside()), "not a store at all");
}

// The lock of one bar per store: held by one process, named by its pid, and free again when
// that process is killed.
TEST_F(StoreFiles, LockHasOneHolderAndDiesWithIt) {
  const std::string lock = dir_ + "/widgets.lock";
  // The child sends one byte after its attempt, and the parent's read waits for it. Without this
  // the parent could take the lock first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    xc::files::Lock l;
    pid_t holder = 0;
    std::string error;
    char ok = l.acquire(lock, &holder, &error) == xc::files::Lock::Result::Held ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    // Keeps the process, and with it the lock object, alive until the parent kills it.
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  xc::files::Lock second;
  pid_t holder = 0;
  std::string error;
  EXPECT_EQ(int(second.acquire(lock, &holder, &error)), int(xc::files::Lock::Result::Busy))
      << error;
  EXPECT_EQ(holder, child);
  // SIGKILL cannot be caught, so the child's lock object is never destroyed and the release has to
  // come from the process ending.
  kill(child, SIGKILL);
  // Waits until the child is really gone; trying the lock earlier could still find it busy.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(int(second.acquire(lock, &holder, &error)), int(xc::files::Lock::Result::Held))
      << error;
  const std::string written = slurp(lock);  // the pid on the first line, at a fixed width
  EXPECT_EQ(std::atol(written.c_str()), long(getpid())) << written;
  // The only newline must be the last byte. Writing "987" and a newline over a longer "12345" line
  // without padding would leave a stray "5" line behind, putting the first newline at 3 and not at
  // the end.
  EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
  close(ready[0]);
  close(ready[1]);
}

}  // namespace

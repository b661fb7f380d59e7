// runpath_test.cpp - no program or library we build looks for libraries in the folder it is run
// from: every RUNPATH entry of the build tree is an absolute folder and of an installed tree an
// $ORIGIN-based one (an empty or relative entry is the current folder), and a libstdc++.so.6
// planted in the working folder is never even tried by the bar.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "process_support.h"
#include "temp_folder.h"

#include "shell.h"

namespace {

namespace fs = std::filesystem;

// The output of a shell command.
std::string capture(const std::string& command) { return mvtest::run(command); }

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A program or shared library (ELF, executable or shared object type), not an object file.
bool linkedElf(const fs::path& p) {
  int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char h[18] = {};
  const bool full = read(fd, h, sizeof h) == sizeof h;
  close(fd);
  const int type = h[16] | h[17] << 8;  // e_type, little-endian on the machines we build for
  return full &&
         std::memcmp(h,
                     "\x7f"
                     "ELF",
                     4) == 0 &&
         (type == 2 || type == 3);
}

// Each RUNPATH or RPATH entry of a file, as readelf shows it ("" for an empty one).
std::vector<std::string> searchEntries(const fs::path& file) {
  std::vector<std::string> entries;
  for (const std::string& l : gui::lines(capture("readelf -d " + quoted(file) + " 2>/dev/null"))) {
    if (l.find("(RUNPATH)") == std::string::npos && l.find("(RPATH)") == std::string::npos)
      continue;
    const size_t open = l.find('['), close = l.rfind(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string list = l.substr(open + 1, close - open - 1);
    for (size_t from = 0;;) {
      const size_t colon = list.find(':', from);
      entries.push_back(list.substr(from, colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
  }
  return entries;
}

// The files under root whose search path has an entry that ok() refuses, with that path; and
// how many linked files there were.
std::vector<std::string> badRunpaths(const fs::path& root, bool (*ok)(const std::string&),
                                     int* files) {
  std::vector<std::string> bad;
  *files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file() || it->is_symlink() || !linkedElf(it->path())) continue;
    ++*files;
    const std::vector<std::string> entries = searchEntries(it->path());
    for (const std::string& e : entries) {
      if (ok(e)) continue;
      std::string all;
      for (const std::string& x : entries) all += (all.empty() ? "[" : ":") + x;
      bad.push_back(it->path().string() + " " + all + "]");
      break;
    }
  }
  return bad;
}

bool absoluteFolder(const std::string& e) { return !e.empty() && e[0] == '/'; }
bool fromOrigin(const std::string& e) {
  return e == "$ORIGIN" || e.rfind("$ORIGIN/", 0) == 0 || e == "${ORIGIN}" ||
         e.rfind("${ORIGIN}/", 0) == 0;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "  " + x + "\n";
  return s;
}

TEST(Runpath, BuildTreeSearchesOnlyAbsoluteFolders) {
  int files = 0;
  const std::vector<std::string> bad = badRunpaths(MV_BINARY_DIR, absoluteFolder, &files);
  EXPECT_GT(files, 10) << "the build tree's programs and libraries were not found";
  EXPECT_TRUE(bad.empty()) << "empty or relative entries (the working folder) in:\n" << joined(bad);
}

TEST(Runpath, InstalledTreeSearchesOnlyBesideItself) {
  if (access(MV_BINARY_DIR, W_OK) != 0)
    GTEST_SKIP() << "cmake --install writes its manifest into the build tree, which this user "
                    "cannot write";
  mvtest::TempFolder top("xc-runpath");
  const fs::path prefix = top.path() / "usr";
  const std::string log = (top.path() / "install.log").string();
  ASSERT_EQ(std::system((quoted(CMAKE_COMMAND) + " --install " + quoted(MV_BINARY_DIR) +
                         " --prefix " + quoted(prefix) + " > " + quoted(log) + " 2>&1")
                            .c_str()),
            0)
      << gui::readFile(log);
  int files = 0;
  const std::vector<std::string> bad = badRunpaths(prefix, fromOrigin, &files);
  EXPECT_GE(files, 5) << "nothing installed";
  EXPECT_TRUE(bad.empty()) << "entries not relative to the file itself in:\n" << joined(bad);
}

// The bar run from a folder that holds a planted libstdc++.so.6: the loader never tries it. The
// same run with an empty LD_LIBRARY_PATH entry (the working folder) shows that the check sees it.
TEST(Runpath, LibraryPlantedInTheWorkingFolderNeverLoads) {
  mvtest::TempFolder dir("xc-planted");
  fs::copy_file(PLANTED_LIBRARY, dir.path() / "libstdc++.so.6");
  const fs::path mark = dir.path() / "mark";
  struct Case {
    const char* what;
    const char* libraryPath;  // nullptr: unset
    bool tried;
  } cases[] = {{"as run", nullptr, false}, {"with the working folder searched", ":", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(mark);
    std::string cmd = "cd " + quoted(dir.str()) + " && env -u LD_LIBRARY_PATH LD_DEBUG=libs" +
                      " CTORMARK=" + quoted(mark) +
                      (c.libraryPath ? std::string(" LD_LIBRARY_PATH=") + c.libraryPath : "") +
                      " " + quoted(XCENTER_BIN) + " --version 2>&1";
    const std::string out = capture(cmd);
    bool tried = false;
    for (const std::string& l : gui::lines(out)) {
      const size_t at = l.find("trying file=");
      if (at == std::string::npos) continue;
      const std::string file = l.substr(at + 12);
      if (file.empty() || file[0] != '/' || file.rfind(dir.str() + "/", 0) == 0) tried = true;
    }
    EXPECT_EQ(tried, c.tried) << out;
    if (!c.tried) {
      EXPECT_FALSE(fs::exists(mark)) << "the planted library's code ran";
      EXPECT_NE(out.find("xcenter"), std::string::npos) << out;
    }
  }
}

}  // namespace

// file_fixture.h - a temporary directory of real files for RecordMgr's tests.
#ifndef LIB_RECORDMGR_TESTS_FILE_FIXTURE_H
#define LIB_RECORDMGR_TESTS_FILE_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pool.h"
#include "shell.h"
#include "temp_folder.h"

#ifndef RECORDMGR_EDIT
#  error RECORDMGR_EDIT names the editor program
#endif

namespace recordmgr::testing {

namespace fs = std::filesystem;
using Content = std::optional<std::string>;  // nullopt: the file does not exist

inline std::string show(const Content& c) { return c ? "\"" + *c + "\"" : "(no file)"; }

// Runs body(0) .. body(n - 1), each in a process of its own, all let go at once; how many did
// not exit 0 (body's result is the exit status).
inline int runTogether(int n, const std::function<int(int)>& body) {
  int go[2];
  if (pipe(go) != 0) return n;
  std::vector<pid_t> kids;
  for (int k = 0; k < n; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      char b;
      close(go[1]);
      if (::read(go[0], &b, 1) != 0) _exit(3);  // waits for the start
      _exit(body(k));
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // all start now
  int failed = 0;
  for (pid_t kid : kids) {
    int status = 0;
    waitpid(kid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}

class FileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);  // a case may have taken them away
    EXPECT_EQ(memmgr::pageMgr.blockCount, 0u) << "pool blocks left behind";
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  void write(const std::string& name, const Content& c) {
    std::error_code ec;
    fs::remove(path(name), ec);
    if (!c) return;
    std::ofstream(path(name), std::ios::binary) << *c;
  }

  Content read(const std::string& name) const {
    if (!fs::exists(path(name))) return std::nullopt;
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Where nobody reaches it: cases run edits as another user (a private TMPDIR is out of reach).
  mvtest::TempFolder folder_{"recordmgr", mvtest::reachableTempRoot()};
  fs::path dir_ = folder_.path();
};

// Tests that run recordmgr_edit, as this user or as another through setpriv.
class EditorTest : public FileTest {
 protected:
  // The editor program, where the user given can run it: a copy in the test's folder with the
  // library it needs from the build tree (the build tree may lie where only root can go).
  std::string editor() {
    const fs::path bin = dir_ / "bin";
    if (!fs::exists(bin)) {
      fs::create_directories(bin);
      fs::copy_file(RECORDMGR_EDIT, bin / "recordmgr_edit");
      fs::copy_file(fs::path(MV_BINARY_DIR) / "lib/libdoscalls.so", bin / "libdoscalls.so");
      fs::permissions(bin, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    }
    return (bin / "recordmgr_edit").string();
  }

  // recordmgr_edit's modify as uid:gid (-1: as this process), with extra environment; its exit.
  int edit(const std::string& name, size_t off, size_t len, const char* rec, int uid = -1,
           int gid = -1, const char* env = nullptr) {
    std::string cmd = "env LD_LIBRARY_PATH=" + (dir_ / "bin").string() + " " + (env ? env : "");
    if (uid >= 0)
      cmd = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
            " --clear-groups " + cmd;
    cmd += " " + editor() + " " + path(name).string() + " " + std::to_string(off) + " " +
           std::to_string(len) + " " + rec + " 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // recordmgr_edit's modify run by the command prefix given (setpriv, strace, or both), its
  // output in *said; its exit.
  int editThrough(const std::string& prefix, const std::string& name, size_t off, size_t len,
                  const char* rec, std::string* said = nullptr) {
    const std::string cmd = prefix + " env LD_LIBRARY_PATH=" + (dir_ / "bin").string() + " " +
                            editor() + " " + path(name).string() + " " + std::to_string(off) + " " +
                            std::to_string(len) + " " + rec + " 2>&1";
    int status = 0;
    const std::string out = mvtest::run(cmd, &status);
    if (said) *said = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // Whether nobody can reach the test's folder (TMPDIR may lie in a folder only root enters).
  bool nobodyReaches() {
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const std::string cmd =
        "setpriv --reuid=65534 --regid=65534 --clear-groups test -x " + editor() + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }

  std::vector<std::string> dotFiles() const {
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string()[0] == '.') left.push_back(e.path().filename());
    return left;
  }
};

#define SKIP_UNLESS_NOBODY_CAN_RUN()                                                    \
  do {                                                                                  \
    if (geteuid() != 0) GTEST_SKIP() << "runs the edit as another user: needs root";    \
    if (!nobodyReaches())                                                               \
      GTEST_SKIP() << "the user nobody cannot enter " << dir_ << " (TMPDIR) to run it"; \
  } while (0)

}  // namespace recordmgr::testing

#endif

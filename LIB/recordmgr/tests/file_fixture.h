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
#include "temp_folder.h"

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

}  // namespace recordmgr::testing

#endif

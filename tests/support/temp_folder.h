// temp_folder.h - a test's own folder under TMPDIR (or where another user reaches it): removed
// when its test passes, kept and named when it fails or XCENTER_TEST_KEEP is set. Include it
// after gtest.
#ifndef MV_TESTS_SUPPORT_TEMP_FOLDER_H
#define MV_TESTS_SUPPORT_TEMP_FOLDER_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mvtest {

// Whether a test's folders stay for a look although it passed.
inline bool keepFolders() { return std::getenv("XCENTER_TEST_KEEP") != nullptr; }

// Whether every user can reach (search) dir: it and each folder above it let others pass.
inline bool reachableByAll(const std::filesystem::path& dir) {
  for (std::filesystem::path p = std::filesystem::absolute(dir);; p = p.parent_path()) {
    std::error_code ec;
    const auto perms = std::filesystem::status(p, ec).permissions();
    if (ec || (perms & std::filesystem::perms::others_exec) == std::filesystem::perms::none)
      return false;
    if (p == p.parent_path()) return true;
  }
}

// Where a folder for runs as another user goes: TMPDIR when every user can reach it, else the
// system's own /tmp (a private TMPDIR of mode 0700, as pam_tmpdir gives, is out of their reach).
inline std::filesystem::path reachableTempRoot() {
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  return reachableByAll(tmp) ? tmp : std::filesystem::path("/tmp");
}

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix,
                      const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
    std::string tmpl = (under / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder like " + tmpl);
    path_ = tmpl;
  }
  ~TempFolder() {
    if (keepFolders() || ::testing::Test::HasFailure()) {
      std::printf("kept for a look: %s\n", path_.c_str());
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace mvtest

#endif

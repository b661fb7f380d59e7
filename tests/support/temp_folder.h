// temp_folder.h - a test's own folder under TMPDIR: removed when its test passes, kept and named
// when it fails or XCENTER_TEST_KEEP is set. Include it after gtest.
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

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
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

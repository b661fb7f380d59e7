// file_fixture.h - a temporary directory of real files for RecordMgr's tests.
#ifndef LIB_RECORDMGR_TESTS_FILE_FIXTURE_H
#define LIB_RECORDMGR_TESTS_FILE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "pool.h"
#include "temp_folder.h"

namespace recordmgr::testing {

namespace fs = std::filesystem;
using Content = std::optional<std::string>;  // nullopt: the file does not exist

inline std::string show(const Content& c) { return c ? "\"" + *c + "\"" : "(no file)"; }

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

  mvtest::TempFolder folder_{"recordmgr"};
  fs::path dir_ = folder_.path();
};

}  // namespace recordmgr::testing

#endif

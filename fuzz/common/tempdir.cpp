// tempdir.cpp - the process's scratch directory and whole-file helpers.
#include "tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "check.h"

namespace fuzz {

namespace {

// Creates a directory on the first tempDir() call and deletes it with its contents at normal exit;
// an abort skips that destructor.
struct Scratch {
  std::string path;
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mvfuzz.XXXXXX").string();
    // mkdtemp rewrites the X's in place, so tmpl holds the real name only after this call.
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr, "mkdtemp " + tmpl);
    path = tmpl;
  }
  ~Scratch() {
    // With ec, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& tempDir() {
  static Scratch s;
  return s.path;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty string, not nullopt.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  FUZZ_CHECK(out.good(), "cannot write " + path);
}

void removeFile(const std::string& path) {
  // A missing file is no error; other failures are dropped in ec.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace fuzz

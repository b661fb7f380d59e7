// RecordMgr::readFile of a 1 KiB and a 1 MiB file, against the plain POSIX way of loading a
// file whole: open, fstat, calloc of its size, read, close (the buffer freed before the next
// load, as readFile frees the record it loaded before).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "recordmgr.h"

namespace {

namespace fs = std::filesystem;

// A folder under TMPDIR with one file of the given size, removed with the object.
struct BenchFile {
  fs::path dir, path;
  explicit BenchFile(size_t size) {
    std::string tmpl = (fs::temp_directory_path() / "readfile-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    path = dir / "data.txt";
    std::string content(size, 'a');
    for (size_t i = 0; i < size; ++i) content[i] = char('A' + i % 26);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, content.data(), size) != ssize_t(size)) std::abort();
    close(fd);
  }
  ~BenchFile() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void recordmgr(benchmark::State& state, size_t size) {
  BenchFile file(size);
  RecordMgr rm(file.path.c_str());
  for (auto _ : state)
    if (rm.readFile() != size) {
      state.SkipWithError("readFile did not load the whole file");
      break;
    }
}

void posix(benchmark::State& state, size_t size) {
  BenchFile file(size);
  char* loaded = nullptr;
  for (auto _ : state) {
    std::free(loaded);
    loaded = nullptr;
    const int fd = open(file.path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      state.SkipWithError("the file did not open");
      break;
    }
    loaded = static_cast<char*>(std::calloc(1, size_t(st.st_size)));
    const ssize_t got = loaded ? read(fd, loaded, size_t(st.st_size)) : -1;
    close(fd);
    benchmark::DoNotOptimize(loaded);
    if (got != st.st_size) {
      state.SkipWithError("the file was not read whole");
      break;
    }
  }
  std::free(loaded);
}

void registerReads() {
  for (size_t size : {size_t{1} << 10, size_t{1} << 20}) {
    const std::string group = "readFile/" + std::string(size < (1 << 20) ? "1KiB" : "1MiB");
    benchmark::RegisterBenchmark((group + "/RecordMgr").c_str(),
                                 [size](benchmark::State& s) { recordmgr(s, size); });
    benchmark::RegisterBenchmark((group + "/posix").c_str(),
                                 [size](benchmark::State& s) { posix(s, size); });
  }
}

const bool registered = (registerReads(), true);

}  // namespace

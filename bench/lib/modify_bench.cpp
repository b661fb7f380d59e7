// RecordMgr::modify of three bytes in files of 1 KiB, 1 MiB and 64 MiB, against the plain POSIX
// way of doing the same: read the file, copy it to the backup, write the new file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recordmgr.h"

namespace {

namespace fs = std::filesystem;

const fs::path& benchDir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "modify-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

std::string makeFile(size_t size, const char* name) {
  const std::string path = (benchDir() / name).string();
  std::string content(size, 'a');
  for (size_t i = 0; i < size; ++i) content[i] = char('A' + i % 26);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, content.data(), size) != ssize_t(size)) std::abort();
  close(fd);
  return path;
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n) {
    const ssize_t got = write(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool copyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY),
            out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(64 * 1024);
  bool ok = in >= 0 && out >= 0;
  for (ssize_t got; ok && (got = read(in, buf.data(), buf.size())) > 0;)
    ok = writeAll(out, buf.data(), size_t(got));
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

// The baseline: the same steps as modify, with POSIX calls and malloc.
bool posixModify(const std::string& path, size_t offset, const char* rec, size_t len) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  const size_t size = size_t(st.st_size);
  char* buf = static_cast<char*>(std::malloc(size));
  const bool readOk = read(fd, buf, size) == ssize_t(size);
  close(fd);
  std::memcpy(buf + offset, rec, len);
  bool ok = readOk && copyFile(path, path.substr(0, path.size() - 3) + "bak");
  const int out = ok ? open(path.c_str(), O_WRONLY | O_TRUNC) : -1;
  ok = out >= 0 && writeAll(out, buf, size);
  if (out >= 0) ok = close(out) == 0 && ok;
  std::free(buf);
  return ok;
}

void recordMgrModify(benchmark::State& state, size_t size) {
  const std::string path = makeFile(size, "RECMGR.DAT");
  char rec[] = "xyz";
  RecordMgr rm(path.c_str());
  rm.setRecordData(rec, 3);
  for (auto _ : state)
    if (rm.modify(size / 2, 3) != 1) state.SkipWithError("modify failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void baselineModify(benchmark::State& state, size_t size) {
  const std::string path = makeFile(size, "POSIX.DAT");
  for (auto _ : state)
    if (!posixModify(path, size / 2, "xyz", 3)) state.SkipWithError("POSIX modify failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void registerModify() {
  for (size_t size : {size_t{1} << 10, size_t{1} << 20, size_t{64} << 20}) {
    const std::string group = "modify/size:" + std::to_string(size >> 10) + "KiB";
    benchmark::RegisterBenchmark((group + "/RecordMgr").c_str(), [size](benchmark::State& s) {
      recordMgrModify(s, size);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((group + "/posix").c_str(), [size](benchmark::State& s) {
      baselineModify(s, size);
    })->Unit(benchmark::kMicrosecond);
  }
}

const bool registered = (registerModify(), true);

}  // namespace

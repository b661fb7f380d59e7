// RecordMgr::modify of three bytes in files of 1 KiB, 1 MiB and 64 MiB, against two POSIX ways
// of doing the same with malloc and plain calls:
//   posix:         read the file, copy it to the backup, rewrite the file in place;
//   posix_durable: the same as a crash leaves it whole: the backup and then the new content
//                  each written to a temporary file that reaches the disk (fsync) before its
//                  rename over the old one, and the folder synced after each rename.
// Compare RecordMgr with the baseline of its own durability. The 64 MiB files are measured in
// repetitions, and their ratio is that of the medians.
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

// Under TMPDIR, removed at exit.
struct BenchDir {
  fs::path path;
  BenchDir() {
    std::string tmpl = (fs::temp_directory_path() / "modify-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& benchDir() {
  static const BenchDir dir;
  return dir.path;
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

bool copyFile(const std::string& from, const std::string& to, bool durable = false) {
  const int in = open(from.c_str(), O_RDONLY),
            out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(64 * 1024);
  bool ok = in >= 0 && out >= 0;
  for (ssize_t got; ok && (got = read(in, buf.data(), buf.size())) > 0;)
    ok = writeAll(out, buf.data(), size_t(got));
  if (ok && durable) ok = fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

bool syncFolder(const std::string& path) {
  const int fd = open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// The baselines: the same steps as modify, with POSIX calls and malloc.
bool posixModify(const std::string& path, size_t offset, const char* rec, size_t len,
                 bool durable) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  const size_t size = size_t(st.st_size);
  char* buf = static_cast<char*>(std::malloc(size));
  const bool readOk = read(fd, buf, size) == ssize_t(size);
  close(fd);
  std::memcpy(buf + offset, rec, len);
  const std::string backup = path.substr(0, path.size() - 3) + "bak";
  bool ok = readOk && copyFile(path, durable ? backup + ".tmp" : backup, durable);
  if (durable && ok)
    ok = rename((backup + ".tmp").c_str(), backup.c_str()) == 0 && syncFolder(backup);
  const std::string target = durable ? path + ".tmp" : path;
  const int out = ok ? open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
  ok = out >= 0 && writeAll(out, buf, size);
  if (durable && ok) ok = fsync(out) == 0;
  if (out >= 0) ok = close(out) == 0 && ok;
  if (durable && ok) ok = rename(target.c_str(), path.c_str()) == 0 && syncFolder(path);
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

void baselineModify(benchmark::State& state, size_t size, bool durable) {
  const std::string path = makeFile(size, durable ? "DURABLE.DAT" : "POSIX.DAT");
  for (auto _ : state)
    if (!posixModify(path, size / 2, "xyz", 3, durable)) state.SkipWithError("POSIX modify failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Large files take long enough for the machine's other work to spread single runs widely.
benchmark::internal::Benchmark* shaped(benchmark::internal::Benchmark* b, size_t size) {
  b->Unit(benchmark::kMicrosecond);
  if (size >= (size_t{64} << 20)) b->Iterations(2)->Repetitions(11)->ReportAggregatesOnly(true);
  return b;
}

void registerModify() {
  for (size_t size : {size_t{1} << 10, size_t{1} << 20, size_t{64} << 20}) {
    const std::string group = "modify/size:" + std::to_string(size >> 10) + "KiB";
    shaped(benchmark::RegisterBenchmark((group + "/RecordMgr").c_str(),
                                        [size](benchmark::State& s) { recordMgrModify(s, size); }),
           size);
    for (bool durable : {false, true})
      shaped(benchmark::RegisterBenchmark(
                 (group + (durable ? "/posix_durable" : "/posix")).c_str(),
                 [size, durable](benchmark::State& s) { baselineModify(s, size, durable); }),
             size);
  }
}

const bool registered = (registerModify(), true);

}  // namespace

// DOSCALLS against its baselines, measured in the same run:
//   DosSubAllocMem/DosSubFreeMem pairs against malloc/free of the same sizes, with a few live
//   blocks and in a heap of 5,000 holes too small for the request (first fit passes them all);
//   DosCopy of a 64 MiB file against cp.
// After the runs the ratios (ours / baseline, real time) are printed.
#include <benchmark/benchmark.h>
#include <os2x/dos.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Times each DOSCALLS operation and its baseline as separate benchmarks of one process, then
// divides their real times. The heap benchmarks set up their blocks before the timed loop, so the
// loop holds one allocation and its release. The copy benchmarks share one source file and one
// target path. RatioReporter stores times by benchmark name as runs are reported, and main looks
// the pairs up by those names afterwards, so a renamed benchmark silently loses its ratio.
extern char** environ;

namespace {

constexpr ULONG kHeap = 1 << 20;

void BM_SubAllocFree(benchmark::State& state) {
  const ULONG cb = ULONG(state.range(0));
  void* base = nullptr;
  DosAllocMem(&base, kHeap, PAG_READ | PAG_WRITE);
  DosSubSetMem(base, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, kHeap);
  std::vector<void*> held(64);  // a few live blocks, as a pool has
  // At the largest size these take 64 * 4096 bytes = 256 KiB of the 1 MiB heap, which leaves room
  // for the loop's block. They are not freed singly but go with the heap.
  for (auto& p : held) DosSubAllocMem(base, &p, cb);
  for (auto _ : state) {
    void* p = nullptr;
    if (DosSubAllocMem(base, &p, cb) != 0) state.SkipWithError("DosSubAllocMem failed");
    benchmark::DoNotOptimize(p);
    DosSubFreeMem(base, p, cb);
  }
  DosSubUnsetMem(base);
  DosFreeMem(base);
}
BENCHMARK(BM_SubAllocFree)->Arg(16)->Arg(256)->Arg(4096);

void BM_MallocFree(benchmark::State& state) {
  const size_t cb = size_t(state.range(0));
  std::vector<void*> held(64);
  for (auto& p : held) p = std::malloc(cb);
  for (auto _ : state) {
    void* p = std::malloc(cb);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  for (auto p : held) std::free(p);
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4096);

// 10,000 blocks of 32 bytes with every other one freed again: 5,000 free ranges of 32 bytes in
// front of the space where a 64-byte block fits.
template <class Alloc, class Free>
std::vector<void*> fragment(Alloc alloc, Free release) {
  std::vector<void*> blocks(10000), kept;
  for (auto& p : blocks) p = alloc(32);
  // Even indices stay live: with blocks laid out in a row, freed block 1 lies between 0 and 2 and
  // cannot merge with block 3 into 64 bytes.
  for (size_t i = 0; i < blocks.size(); ++i)
    if (i % 2)
      release(blocks[i]);
    else
      kept.push_back(blocks[i]);
  return kept;
}

void BM_SubAllocFreeFragmented(benchmark::State& state) {
  void* base = nullptr;
  DosAllocMem(&base, kHeap, PAG_READ | PAG_WRITE);
  DosSubSetMem(base, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, kHeap);
  // The returned live blocks can be dropped here because freeing the whole heap releases them; the
  // malloc variant has to keep its list.
  fragment(
      [&](ULONG cb) {
        void* p = nullptr;
        DosSubAllocMem(base, &p, cb);
        return p;
      },
      [&](void* p) { DosSubFreeMem(base, p, 32); });
  for (auto _ : state) {
    void* p = nullptr;
    if (DosSubAllocMem(base, &p, 64) != 0) state.SkipWithError("DosSubAllocMem failed");
    benchmark::DoNotOptimize(p);
    DosSubFreeMem(base, p, 64);
  }
  DosSubUnsetMem(base);
  DosFreeMem(base);
}
BENCHMARK(BM_SubAllocFreeFragmented);

void BM_MallocFreeFragmented(benchmark::State& state) {
  std::vector<void*> kept = fragment([](size_t cb) { return std::malloc(cb); }, std::free);
  for (auto _ : state) {
    void* p = std::malloc(64);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  for (void* p : kept) std::free(p);
}
BENCHMARK(BM_MallocFreeFragmented);

struct CopyFiles {
  std::string dir, src, dst;
  CopyFiles() {  // under TMPDIR
    std::string tmpl = (std::filesystem::temp_directory_path() / "doscalls-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    src = dir + "/source.bin";
    dst = dir + "/target.bin";
    std::ofstream out(src, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    // The pattern repeats every 256 bytes: 7, 138, then 269 cut to 13.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 131 + 7);
    for (int i = 0; i < 64; ++i) out.write(chunk.data(), std::streamsize(chunk.size()));
  }
  // rmdir removes only an empty directory, so both files go first.
  ~CopyFiles() {
    std::remove(src.c_str());
    std::remove(dst.c_str());
    rmdir(dir.c_str());
  }
};

// Built on the first call, before the caller's timed loop, and removed at program exit; a run that
// filters out both copy benchmarks never writes the 64 MiB.
CopyFiles& files() {
  static CopyFiles f;
  return f;
}

void BM_DosCopy64MiB(benchmark::State& state) {
  auto& f = files();
  for (auto _ : state)
    if (DosCopy(f.src.c_str(), f.dst.c_str(), DCPY_EXISTING) != 0)
      state.SkipWithError("DosCopy failed");
  // Widened before multiplying, since 32 iterations of 64 MiB already reach 2^31.
  state.SetBytesProcessed(int64_t(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_DosCopy64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp64MiB(benchmark::State& state) {
  auto& f = files();
  for (auto _ : state) {
    const char* argv[] = {"cp", "-f", f.src.c_str(), f.dst.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    // The order matters: pid is waited for only after a successful spawn. A nonzero status covers
    // both a failing exit code and death by signal.
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0)
      state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * (64 << 20));
}
// The copying happens in a child process, so this process's CPU time would miss it. UseRealTime
// also appends "/real_time" to the name, which main's lookup includes.
BENCHMARK(BM_Cp64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects the real time of each run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Failed runs are left out, so they yield no ratio. The base class call still prints the usual
  // table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Prints nothing when either name has no time, as after a filtered run. 30 ms against 20 ms gives
// 1.50, so above 1 means slower than the baseline.
void ratio(const RatioReporter& r, const std::string& ours, const std::string& base) {
  auto a = r.times.find(ours), b = r.times.find(base);
  if (a != r.times.end() && b != r.times.end() && b->second > 0)
    std::printf("ratio %-28s / %-28s = %.2f\n", ours.c_str(), base.c_str(), a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"16", "256", "4096"})
    ratio(reporter, std::string("BM_SubAllocFree/") + size, std::string("BM_MallocFree/") + size);
  ratio(reporter, "BM_SubAllocFreeFragmented", "BM_MallocFreeFragmented");
  ratio(reporter, "BM_DosCopy64MiB/real_time", "BM_Cp64MiB/real_time");
  benchmark::Shutdown();
  return 0;
}

// corpus_main.cpp - the fuzz targets without libFuzzer: every file of the given folders (or the
// files given) through LLVMFuzzerTestOneInput, then, with --mutations N, N inputs made from them
// by a fixed-seed mutator, so that a plain build still goes beyond the checked-in inputs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Reads the inputs into a pool, running each through the target as it is loaded, and then runs
// mutants drawn from that pool. The target's return value is ignored: a failing target has to end
// the process itself, so the closing printf is reached only when each call has returned. Mutants
// are not added to the pool, so each is at most four edits away from a file's content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target without this function still links; its address is then null, which main tests
// before the call.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Input = std::vector<uint8_t>;

Input readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), {});
}

void collect(const fs::path& arg, std::vector<fs::path>* files) {
  if (!fs::is_directory(arg)) {
    files->push_back(arg);
    return;
  }
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(arg))
    if (e.is_regular_file()) found.push_back(e.path());
  // directory_iterator gives no fixed order; sorting keeps the pool, and with it the seeded
  // mutants, the same from run to run.
  std::sort(found.begin(), found.end());
  files->insert(files->end(), found.begin(), found.end());
}

void run(const Input& in) { LLVMFuzzerTestOneInput(in.empty() ? nullptr : in.data(), in.size()); }

// Flips, inserts, deletes, overwrites with interesting bytes, or splices two inputs.
Input mutate(const std::vector<Input>& pool, std::mt19937& rng) {
  // The pool must not be empty, as % 0 is undefined; main returns before that can happen.
  Input in = pool[rng() % pool.size()];
  const int edits = 1 + int(rng() % 4);
  static const uint8_t kBytes[] = {0, 0xFF, 0x7F, 0x80, '\r', '\n', ';', '=', '0', '9'};
  for (int i = 0; i < edits; ++i) {
    // Taken anew for each edit because the size changes; on an empty input only the insert and the
    // splice have an effect.
    size_t at = in.empty() ? 0 : rng() % in.size();
    switch (rng() % 5) {
      case 0:
        if (!in.empty()) in[at] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        in.insert(in.begin() + long(at), uint8_t(rng()));
        break;
      case 2:
        if (!in.empty()) in.erase(in.begin() + long(at));
        break;
      case 3:
        if (!in.empty()) in[at] = kBytes[rng() % sizeof kBytes];
        break;
      default: {
        const Input& other = pool[rng() % pool.size()];
        if (other.empty()) break;
        // Keeps the slice inside other: with 10 bytes and from = 7, cb is 1 to 3.
        size_t from = rng() % other.size(), cb = 1 + rng() % (other.size() - from);
        in.insert(in.begin() + long(at), other.begin() + long(from),
                  other.begin() + long(from + cb));
      }
    }
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long mutations = 0;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
      mutations = std::atol(argv[++i]);
      continue;
    }
    collect(argv[i], &files);
  }
  std::vector<Input> pool;
  for (const fs::path& f : files) {
    pool.push_back(readAll(f));
    run(pool.back());
  }
  if (pool.empty()) {
    std::fprintf(stderr, "no corpus files given or found\n");
    return 1;
  }
  std::mt19937 rng(20240613);
  for (long i = 0; i < mutations; ++i) run(mutate(pool, rng));
  std::printf("%zu corpus inputs and %ld mutations ran\n", pool.size(), mutations);
  return 0;
}

// RecordMgr when things go wrong around it: backup names that would leave the folder, files too
// large, failures reported, two processes editing one file, and edits killed at any moment.
#define INCL_DOS
#include <os2.h>
#include <os2x/dos.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "recordmgr.h"

namespace recordmgr::testing {
namespace {

using Snapshot = std::map<std::string, std::string>;  // relative name -> content ("/" = folder)

class RecordMgrSafety : public FileTest {
 protected:
  void TearDown() override {
    os2x::dos::setFileReportSink(nullptr);
    os2x::dos::resetFaults();
    FileTest::TearDown();
  }

  Snapshot snapshot() const {
    Snapshot s;
    for (auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string rel = fs::relative(e.path(), dir_).string();
      s[rel] = e.is_directory() ? "/" : e.is_regular_file() ? *read(rel) : "(special)";
    }
    return s;
  }

  static std::string show(const Snapshot& s) {
    std::string out;
    for (auto& [name, content] : s)
      out += name + "=" +
             (content.size() > 40 ? std::to_string(content.size()) + " bytes" : content) + " ";
    return out;
  }
};

// When the three characters that "bak" replaces hold a separator or a drive colon, the backup
// would land in another folder: the edit fails before anything is written.
TEST_F(RecordMgrSafety, BackupNamesThatLeaveTheFolderAreRefused) {
  struct Case {
    const char* name;  // relative to the test folder
    long result;
  };
  const Case cases[] = {{"cfg/a", 0},   {"cfg/ab", 0},  {"cfg\\ab", 0},
                        {"cfg/a:b", 0}, {"cfg/abc", 1}, {"cfg/a.ini", 1}};
  for (const Case& c : cases) {
    fs::remove_all(path("cfg"));
    fs::create_directory(path("cfg"));
    std::string native = c.name;
    std::replace(native.begin(), native.end(), '\\', '/');
    if (native.find(':') == std::string::npos) write(native, "ABCDEFGH");
    write("cfbak", "unrelated");
    const Snapshot before = snapshot();
    char rec[] = "xyz";
    RecordMgr rm((dir_.string() + "/" + c.name).c_str());
    rm.setRecordData(rec, 3);
    const long got = rm.modify(4, 2);
    const Snapshot after = snapshot();
    std::printf("  %-10s expected %ld, got %ld\n", c.name, c.result, got);
    EXPECT_EQ(got, c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(show(after), show(before)) << c.name << ": something was written";
    } else {
      EXPECT_EQ(read(native), "ABCDxyzGH") << c.name;
    }
    EXPECT_EQ(read("cfbak"), "unrelated") << c.name;
  }
}

// Files of 4 GiB and more: their size does not fit, so nothing may act on a clamped one.
TEST_F(RecordMgrSafety, FilesOfFourGiBOrMoreAreLeftAlone) {
  struct Op {
    const char* name;
    std::function<long(RecordMgr&)> run;
    long failure;
  };
  const Op ops[] = {
      {"append", [](RecordMgr& rm) { return rm.append(); }, -1},
      {"prepend", [](RecordMgr& rm) { return long(rm.prepend()); }, 0},
      {"insert(2)", [](RecordMgr& rm) { return long(rm.insert(2)); }, 0},
      {"modify(2, 3)", [](RecordMgr& rm) { return long(rm.modify(2, 3)); }, 0},
      {"destroy(2, 3)", [](RecordMgr& rm) { return long(rm.destroy(2, 3)); }, 0},
      // A size clamped to 4 GiB - 1 would make this a small, valid edit that drops the rest.
      {"destroy(0, 4 GiB - 9)", [](RecordMgr& rm) { return long(rm.destroy(0, 0xFFFFFFF7ul)); }, 0},
      {"modify(8, 4 GiB - 9)", [](RecordMgr& rm) { return long(rm.modify(8, 0xFFFFFFF7ul)); }, 0},
      {"readFile", [](RecordMgr& rm) { return long(rm.readFile()); }, 0},
      {"queryFileSize",
       [](RecordMgr& rm) {
         unsigned long h = 7;
         return long(rm.queryFileSize(&h, 0)) + long(h);
       },
       0},
  };
  const off_t big = off_t(0x100001000);  // 4 GiB + 4 KiB, sparse
  for (const Op& o : ops) {
    write("BIG.INI", "ABCDEFGH");
    ASSERT_EQ(truncate(path("BIG.INI").c_str(), big), 0);
    char rec[] = "xyz";
    RecordMgr rm(path("BIG.INI").c_str());
    rm.setRecordData(rec, 3);
    const long got = o.run(rm);
    std::printf("  %-14s expected %ld, got %ld\n", o.name, o.failure, got);
    EXPECT_EQ(got, o.failure) << o.name;
    EXPECT_EQ(fs::file_size(path("BIG.INI")), uintmax_t(big)) << o.name;
    std::ifstream in(path("BIG.INI"), std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    EXPECT_EQ(std::string(head, 8), "ABCDEFGH") << o.name;
    EXPECT_FALSE(fs::exists(path("BIG.bak"))) << o.name;
  }
}

TEST_F(RecordMgrSafety, AFileAbove64MiBIsNotLoaded) {
  struct Case {
    off_t size;
    unsigned long result;
  };
  const Case cases[] = {{off_t(64) << 20, 64ul << 20}, {(off_t(64) << 20) + 1, 0}};
  for (const Case& c : cases) {
    write("A.INI", "x");
    ASSERT_EQ(truncate(path("A.INI").c_str(), c.size), 0);
    char rec[] = "keep";
    RecordMgr rm(path("A.INI").c_str());
    rm.setRecordData(rec, 4);
    EXPECT_EQ(rm.readFile(), c.result) << c.size;
    if (c.result == 0) {
      EXPECT_EQ(rm.recordData(), rec) << "a refused load changes nothing";
    }
  }
}

// Every failed save or load says so once, through the host's sink, with the file and the error.
struct Report {
  std::string path, what;
  APIRET rc;
};
std::vector<Report> g_reports;
void collect(const char* path, const char* what, const char*, APIRET rc) {
  g_reports.push_back({path, what, rc});
}

TEST_F(RecordMgrSafety, FailedSavesAreReportedOnceWithTheFileAndTheError) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* name;
    bool load;  // readFile instead of modify
    APIRET rc;  // 0: no report
  };
  using os2x::dos::FileOp;
  const Case cases[] = {
      {"saved", [] {}, "A.INI", false, 0},
      {"disk full", [] { os2x::dos::failNth(FileOp::Write, 1, ERROR_DISK_FULL); }, "A.INI", false,
       ERROR_DISK_FULL},
      {"read-only file", [&] { fs::permissions(path("A.INI"), fs::perms::owner_read); }, "A.INI",
       false, ERROR_ACCESS_DENIED},
      {"read-only backup of ours (replaced)",
       [&] {
         write("A.bak", "old");
         fs::permissions(path("A.bak"), fs::perms::owner_read);
       },
       "A.INI", false, 0},
      {"backup is a folder", [&] { fs::create_directory(path("A.bak")); }, "A.INI", false,
       ERROR_ACCESS_DENIED},
      {"no backup name", [] {}, "cfg/a", false, ERROR_INVALID_NAME},
      {"missing folder", [] {}, "no/A.INI", false, ERROR_PATH_NOT_FOUND},
      {"a FIFO", [&] { mkfifo(path("F.INI").c_str(), 0600); }, "F.INI", true, ERROR_ACCESS_DENIED},
      {"above 64 MiB",
       [&] { ASSERT_EQ(truncate(path("A.INI").c_str(), (off_t(64) << 20) + 1), 0); }, "A.INI", true,
       ERROR_BUFFER_OVERFLOW},
  };
  os2x::dos::setFileReportSink(collect);
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(path("cfg"));
    write("A.INI", "ABCDEFGH");
    write("cfg/a", "ABCDEFGH");
    c.arrange();
    g_reports.clear();
    char rec[] = "xyz";
    RecordMgr rm(path(c.name).c_str());
    rm.setRecordData(rec, 3);
    if (c.load)
      rm.readFile();
    else
      rm.modify(4, 2);
    os2x::dos::resetFaults();
    std::string got;
    for (auto& r : g_reports) got += r.path + " " + r.what + " " + std::to_string(r.rc) + "; ";
    const std::string want = c.rc
                                 ? path(c.name).string() + (c.load ? " not read " : " not saved ") +
                                       std::to_string(c.rc) + "; "
                                 : "";
    std::printf("  %-18s expected [%s] got [%s]\n", c.what, want.c_str(), got.c_str());
    EXPECT_EQ(got, want) << c.what;
    if (c.rc && !c.load && std::string(c.name) == "A.INI") {
      EXPECT_EQ(read("A.INI"), "ABCDEFGH") << c.what << ": the file must stay whole";
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  }
}

// Two processes editing one file, started together: with the hold, both edits land.
TEST_F(RecordMgrSafety, TwoProcessesEditingOneFileLoseNothing) {
  const std::string base(1 << 20, '.');
  const int kRuns = 100;
  int lost = 0, failed = 0;
  for (int run = 0; run < kRuns; ++run) {
    write("A.INI", base);
    failed += runTogether(2, [&](int k) {
      char rec[2] = {char('A' + k), 0};
      RecordMgr rm(path("A.INI").c_str());
      rm.setRecordData(rec, 1);
      return rm.append() >= 0 ? 0 : 1;
    });
    const Content after = read("A.INI");
    if (after != base + "AB" && after != base + "BA") ++lost;
  }
  std::printf("  two editors: %d runs, %d lost, %d edits failed\n", kRuns, lost, failed);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(failed, 0) << "a bounded wait of seconds covers a 1 MiB edit";
}

// Two processes that each read the file, find the value and modify it at the offsets found, as
// the widget's unload does: the read and the edit are one held step, so that neither edits at
// offsets that the other's edit has moved. Levels of different lengths make stale offsets show.
TEST_F(RecordMgrSafety, ReadThenModifyInTwoProcessesKeepsTheFileWellFormed) {
  const std::string head = "other=1\r\nmastervolume=", tail = "\r\nlast=2\r\n";
  const char* levels[2] = {"7", "100"};
  const int kRuns = 100;
  int bad = 0, failed = 0;
  std::string example;
  for (int run = 0; run < kRuns; ++run) {
    write("MMPM2.INI", head + "40" + tail);
    failed += runTogether(2, [&](int k) {
      RecordMgr rm(path("MMPM2.INI").c_str());
      const unsigned long cb = rm.readFile();
      const std::string text(rm.recordData() ? rm.recordData() : "", cb);
      const size_t at = text.find("mastervolume=");
      if (at == std::string::npos) return 4;
      const size_t value = at + 13, end = text.find('\r', value);
      std::this_thread::sleep_for(std::chrono::microseconds(200 * k));  // the other may edit
      rm.setRecordData(const_cast<char*>(levels[k]), std::strlen(levels[k]));
      return rm.modify(value, end - value) ? 0 : 1;
    });
    const Content after = read("MMPM2.INI");
    if (after != head + levels[0] + tail && after != head + levels[1] + tail) {
      ++bad;
      if (example.empty()) example = testing::show(after);
    }
  }
  std::printf("  read then modify in two processes: %d runs, %d bad files, %d failed\n", kRuns, bad,
              failed);
  EXPECT_EQ(bad, 0) << "e.g. " << example;
  EXPECT_EQ(failed, 0);
}

// A 64 MiB edit killed at many points, then a complete edit in a new process, as the next run
// of the bar would make it: the content before each edit survives in the file or the backup.
class KilledEdits : public RecordMgrSafety {
 protected:
  static std::string pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = char('a' + x % 26);
    }
    return s;
  }
  static std::string modified(std::string s, size_t off, size_t len, const std::string& rec) {
    return s.replace(off, len, rec);
  }
  // The edit in a process of its own. With trace, its DOSCALLS trace comes through *trace, one
  // line after each call, so that a kill can follow any call.
  pid_t edit(size_t off, size_t len, const char* rec, int* trace = nullptr) {
    int fds[2] = {-1, -1};
    if (trace && pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      if (trace) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        setenv("OS2_TRACE", "dos", 1);
      }
      std::string o = std::to_string(off), l = std::to_string(len);
      execl(RECORDMGR_EDIT, RECORDMGR_EDIT, path("MMPM2.INI").c_str(), o.c_str(), l.c_str(), rec,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (trace) {
      close(fds[1]);
      *trace = fds[0];
    }
    return pid;
  }
  // Reads the trace until n lines of file calls have come (or it ends); the count read.
  static int waitLines(int fd, int n) {
    static const char* const kFileCalls[] = {"DosOpen",          "DosRead",       "DosWrite",
                                             "DosClose",         "DosCopy",       "holdFile",
                                             "DosQueryFileInfo", "DosSetFilePtr", "releaseFile"};
    int seen = 0;
    std::string line;
    char c;
    while (seen < n && ::read(fd, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      for (const char* call : kFileCalls)
        if (line.rfind(std::string("dos: ") + call + "(", 0) == 0) ++seen;
      line.clear();
    }
    return seen;
  }
  static int finish(pid_t pid, int trace = -1) {
    if (trace >= 0) {
      waitLines(trace, 1 << 30);
      close(trace);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

// The sanitizer build checks the same kill points on a smaller file: there a 64 MiB edit and its
// comparisons take minutes each.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kKilledEditMiB = 8;
#else
constexpr size_t kKilledEditMiB = 64;
#endif

TEST_F(KilledEdits, TheOriginalSurvivesInTheFileOrTheBackup) {
  const size_t kSize = kKilledEditMiB << 20;
  const std::string original = pattern(kSize);
  const std::string first = modified(original, 1000, 2, "first");
  write("MMPM2.INI", original);
  int trace = -1;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = edit(1000, 2, "first", &trace);
  const int calls = waitLines(trace, 1 << 30);
  ASSERT_EQ(finish(pid, trace), 0) << "a complete edit fails";
  const auto full = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(read("MMPM2.INI"), first);
  ASSERT_GT(calls, 5) << "no trace of the edit's calls";
  // Kill points: right after each DOSCALLS call of the edit, then at times spread over it.
  const int kTimed = 9, kPoints = calls + kTimed;
  int kills = 0, losses = 0, landed = 0;
  for (int k = 0; k < kPoints; ++k) {
    write("MMPM2.INI", original);
    write("MMPM2.bak", "an older backup");
    pid = edit(1000, 2, "first", &trace);
    if (k < calls)
      waitLines(trace, k + 1);
    else
      std::this_thread::sleep_for(full * (k - calls + 1) / (kTimed + 1));
    kill(pid, SIGKILL);
    const int status = finish(pid, trace);
    if (WIFSIGNALED(status)) ++kills;
    const Content now = read("MMPM2.INI"), bak = read("MMPM2.bak");
    const bool done = now == first;
    if (done) ++landed;
    // Killed before the rename: the file is the original. After it: the edit, its backup whole.
    const bool whole = now == original || (done && bak == original);
    // The next run's edit: its backup is what the file held, the file that plus its change.
    const int next = finish(edit(0, 3, "next"));
    const Content after = read("MMPM2.INI"), bak2 = read("MMPM2.bak");
    const bool survived = next == 0 && now && bak2 == now && after == modified(*now, 0, 3, "next");
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string()[0] == '.') left.push_back(e.path().filename());
    if (!whole || !survived || !left.empty()) {
      ++losses;
      ADD_FAILURE() << "kill point " << k << " of " << kPoints << ": file "
                    << (now == original ? "original"
                        : done          ? "edited"
                                        : "broken")
                    << ", backup "
                    << (bak == original ? "original"
                        : bak           ? "other"
                                        : "missing")
                    << ", next edit " << (survived ? "whole" : "lost the content") << ", "
                    << left.size() << " temporaries left after it";
    }
  }
  std::printf(
      "  %zu MiB edit (%d calls) killed at %d points: %d killed, %d had landed, %d losses\n",
      kKilledEditMiB, calls, kPoints, kills, landed, losses);
  RecordProperty("kills", kills);
  RecordProperty("losses", losses);
  EXPECT_GT(kills, kPoints / 2) << "too few kill points landed inside the edit";
}

}  // namespace
}  // namespace recordmgr::testing

// Fault injection for tests: the Nth call of a file operation fails with a chosen OS/2 error.
//
// Armed from code with os2x::dos::failNth, or from the environment before the first call:
//   DOS_FAULT=op:n:rc[,op:n:rc...]   op = open|read|write|setfileptr|queryfileinfo|copy|close|lock
// e.g. DOS_FAULT=write:2:112 makes the second DosWrite of the process fail with ERROR_DISK_FULL.
#include "internal.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace doscalls {
namespace {

using os2x::dos::FileOp;
constexpr size_t kOps = size_t(FileOp::Count);
constexpr const char* kNames[kOps] = {"open",          "read", "write", "setfileptr",
                                      "queryfileinfo", "copy", "close", "lock"};

struct Fault {
  unsigned calls = 0;
  unsigned failAt = 0;  // call number that fails; 0 = none
  APIRET rc = 0;
};

struct Faults {
  std::mutex mutex;
  std::array<Fault, kOps> ops{};
  Faults() { parse(std::getenv("DOS_FAULT")); }

  void parse(const char* text) {
    if (!text || !*text) return;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ',')) {
      char name[32] = {};
      unsigned n = 0, rc = 0;
      if (std::sscanf(item.c_str(), "%31[a-z]:%u:%u", name, &n, &rc) != 3 || !arm(name, n, rc))
        std::fprintf(stderr, "doscalls: DOS_FAULT: bad entry \"%s\" (want op:n:rc)\n",
                     item.c_str());
    }
  }
  bool arm(const std::string& name, unsigned n, unsigned rc) {
    for (size_t i = 0; i < kOps; ++i)
      if (name == kNames[i]) {
        ops[i].failAt = n ? ops[i].calls + n : 0;
        ops[i].rc = rc;
        return true;
      }
    return false;
  }
};

Faults& faults() {
  static Faults f;
  return f;
}

}  // namespace

APIRET takeFault(FileOp op) {
  Faults& f = faults();
  std::lock_guard lock(f.mutex);
  Fault& fault = f.ops[size_t(op)];
  ++fault.calls;
  if (fault.failAt == 0 || fault.calls != fault.failAt) return NO_ERROR;
  fault.failAt = 0;
  OS2X_TRACE("dos", "fault: %s call %u fails with %u", kNames[size_t(op)], fault.calls, fault.rc);
  return fault.rc;
}

}  // namespace doscalls

namespace os2x::dos {

void failNth(FileOp op, unsigned n, APIRET rc) {
  auto& f = doscalls::faults();
  std::lock_guard lock(f.mutex);
  f.arm(doscalls::kNames[size_t(op)], n, rc);
}

void resetFaults() {
  auto& f = doscalls::faults();
  std::lock_guard lock(f.mutex);
  f.ops = {};
}

unsigned callCount(FileOp op) {
  auto& f = doscalls::faults();
  std::lock_guard lock(f.mutex);
  return f.ops[size_t(op)].calls;
}

}  // namespace os2x::dos

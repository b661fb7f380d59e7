// recordmgr_ops.cpp - RecordMgr operation sequences on a real file against an in-memory model of
// the file and its backup. Some steps run with one file operation armed to fail; then the step
// must either succeed with exactly the model's result, or report failure and leave the old
// content in the file, untouched.
//
// Input: initial content (one length byte, then the bytes), then steps: one byte of kind, then
// its operands.
#define INCL_DOS
#define INCL_DOSERRORS
#include <os2.h>

#include <optional>
#include <vector>

#include "check.h"
#include "os2x/dos.h"
#include "pool.h"
#include "recordmgr.h"
#include "tempdir.h"

namespace {

using Content = std::optional<std::string>;
using os2x::dos::FileOp;

std::string show(const Content& c) { return c ? fuzz::show(*c) : "(no file)"; }

struct Model {
  std::string file;  // the file always exists once the first step opened it
  Content backup;
  std::string record;  // the bytes that the object's record designates
};

struct Step {
  const char* name;
  long success;                     // the answer that reports success
  std::optional<std::string> next;  // the new content, or nothing when the step is refused
};

// What an edit gives on the model's file, per the operation's table.
Step plan(uint8_t kind, unsigned long a, unsigned long b, const Model& m) {
  const std::string& S = m.file;
  const std::string& R = m.record;
  switch (kind) {
    case 0:
      return {"append", long(S.size()), S + R};
    case 1:
      return {"prepend", 1, R + S};
    case 2:
      return {
          "insert", 1,
          S.substr(0, std::min<size_t>(a, S.size())) + R + S.substr(std::min<size_t>(a, S.size()))};
    case 3:
      if (b > S.size() || a > S.size() - b) return {"modify", 1, std::nullopt};
      return {"modify", 1, S.substr(0, a) + R + S.substr(a + b)};
    case 4:
      if (b > S.size() || a > S.size() - b) return {"destroy", 1, std::nullopt};
      return {"destroy", 1, S.substr(0, a) + S.substr(a + b)};
    default:
      return {"replaceFile", 1, R};
  }
}

long run(RecordMgr& rm, uint8_t kind, unsigned long a, unsigned long b) {
  switch (kind) {
    case 0:
      return rm.append();
    case 1:
      return rm.prepend();
    case 2:
      return rm.insert(a);
    case 3:
      return rm.modify(a, b);
    case 4:
      return rm.destroy(a, b);
    default:
      return rm.replaceFile(1);
  }
}

struct Files {
  std::string ini = fuzz::tempDir() + "/A.INI";
  std::string bak = fuzz::tempDir() + "/A.bak";
};

void checkDisk(const Files& f, const Model& m, const std::string& what) {
  const Content file = fuzz::readFile(f.ini), backup = fuzz::readFile(f.bak);
  FUZZ_CHECK(file == m.file, what + ": file " + show(file) + ", want " + fuzz::show(m.file));
  FUZZ_CHECK(backup == m.backup, what + ": backup " + show(backup) + ", want " + show(m.backup));
}

// A fault: the nth call of one file operation fails with one of three codes.
struct Fault {
  FileOp op;
  unsigned n;
  APIRET rc;
};
Fault faultOf(fuzz::Reader& in) {
  static const APIRET kCodes[] = {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND};
  const uint8_t v = in.u8();
  return {FileOp(v % unsigned(FileOp::Count)), 1u + (v >> 3) % 4, kCodes[in.u8() % 3]};
}

void edit(RecordMgr& rm, Model& m, const Files& f, uint8_t kind, unsigned long a, unsigned long b,
          const std::optional<Fault>& fault) {
  const Step s = plan(kind, a, b, m);
  std::string what = std::string(s.name) + "(" + std::to_string(a) + ", " + std::to_string(b) +
                     ") on " + fuzz::show(m.file) + " with record " + fuzz::show(m.record);
  if (fault) {
    what += ", fault on op " + std::to_string(int(fault->op)) + " call " + std::to_string(fault->n);
    os2x::dos::failNth(fault->op, fault->n, fault->rc);
  }
  const long got = run(rm, kind, a, b);
  os2x::dos::resetFaults();
  const long failure = kind == 0 ? -1 : 0;
  const Content file = fuzz::readFile(f.ini), backup = fuzz::readFile(f.bak);
  if (!fault || got != failure) {
    const bool fine = s.next ? got == s.success : got == failure;
    FUZZ_CHECK(fine, what + ": answered " + std::to_string(got));
  }
  if (got != failure) {
    // Success: exactly the new content, and the old one in the backup (a copy refused for a
    // missing path lets the write go ahead without one).
    const bool noCopy = fault && fault->op == FileOp::Copy && fault->rc == ERROR_PATH_NOT_FOUND;
    FUZZ_CHECK(file == s.next, what + ": file " + show(file) + " after success");
    FUZZ_CHECK(backup == Content(m.file) || (noCopy && backup == m.backup),
               what + ": backup " + show(backup) + " after success");
    m.backup = backup;
    m.file = *file;
    return;
  }
  // Failure: the file is untouched; the rewrite is atomic, so no step leaves it half written.
  FUZZ_CHECK(file == m.file,
             what + ": failed and changed the file: " + show(file) + ", backup " + show(backup));
  FUZZ_CHECK(backup == m.backup || backup == Content(m.file), what + ": backup " + show(backup));
  m.file = file.value_or("");
  m.backup = backup;
  if (!file) fuzz::writeFile(f.ini, "");  // a failed rewrite may leave no file; go on from empty
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Files f;
  fuzz::Reader in(data, size);
  Model m;
  m.file = in.take(in.u8());
  fuzz::writeFile(f.ini, m.file);
  fuzz::removeFile(f.bak);
  {
    RecordMgr rm(f.ini.c_str());
    std::vector<std::string> records;  // kept alive while the object borrows them
    records.reserve(64);
    for (int step = 0; step < 24 && !in.empty(); ++step) {
      const uint8_t kind = in.u8();
      if (kind % 8 == 6) {  // a new borrowed record
        records.push_back(in.take(in.u8() % 40));
        m.record = records.back();
        rm.setRecordData(records.back().data(), records.back().size());
        continue;
      }
      if (kind % 8 == 7) {  // load: the size and the bytes are the file's
        const unsigned long cb = rm.readFile();
        FUZZ_CHECK(cb == m.file.size(),
                   "readFile gave " + std::to_string(cb) + " for " + fuzz::show(m.file));
        FUZZ_CHECK(cb == 0 || std::string(rm.recordData(), cb) == m.file, "readFile bytes");
        // The loaded text is now the record; its length is whatever was set before, so go on
        // with a borrowed record again before the next edit.
        records.push_back(m.record);
        rm.setRecordData(records.back().data(), records.back().size());
        continue;
      }
      const unsigned long a = in.u8() % (m.file.size() + 4), b = in.u8() % 8;
      std::optional<Fault> fault;
      if (kind & 0x80) fault = faultOf(in);
      edit(rm, m, f, uint8_t((kind % 8) % 6), a, b, fault);
      checkDisk(f, m, "after step");
    }
  }
  FUZZ_CHECK(memmgr::pageMgr.blockCount == 0, "pool blocks left behind by RecordMgr");
  return 0;
}

// recordmgr.cpp - RecordMgr: whole-file rewrites with a backup copy, all memory from the pool.
#include "recordmgr.h"

#define INCL_DOS
#define INCL_DOSERRORS
#include <os2.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <os2x/dos.h>

#include "memmgr.h"
#include "pool.h"

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint32_t kRecordTooLarge = 0xFFFFFFFFu;
constexpr uint64_t kRefused = ~uint64_t{0};  // a new size that no buffer can have

constexpr ULONG kOpenForSize = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG kModeForSize = OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY;
constexpr ULONG kOpenForWrite = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG kModeForWrite = OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY;

// A file loaded whole into memory is at most this large; an ini is far smaller.
constexpr unsigned long kMaxLoaded = 64ul << 20;
// How long an edit waits for another process's edit of the same file.
constexpr ULONG kHoldWaitMs = 5000;

const char kNotSaved[] = "not saved";
const char kNotRead[] = "not read";
const char kNoBackupName[] = "no backup name can be formed from its name";

// The file held from the edit's first read to the end of its rewrite, released on every way out.
struct Held {
  ULONG hold = 0;
  APIRET rc = NO_ERROR;
  Held(const char* name, BOOL fCreate) {
    rc = os2x::dos::holdFile(name, kHoldWaitMs, fCreate, &hold);
  }
  ~Held() { os2x::dos::releaseFile(hold); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// A file that readFile loaded stays held until the edit that follows ends, the object takes
// another name or goes: the widget edits at offsets it found in what it read, and another
// process's edit in between would move them. Kept beside the object, whose layout is fixed,
// in a table of its own (no heap: all memory of the library is the pool's).
struct ReadHold {
  const RecordMgr* owner = nullptr;
  ULONG hold = 0;
};
constexpr size_t kReadHolds = 64;
ReadHold g_readHolds[kReadHolds];
std::mutex g_readHoldsMutex;

// Lets go of the file owner's last readFile held; nothing when it holds none.
void dropReadHold(const RecordMgr* owner) {
  ULONG hold = 0;
  {
    std::lock_guard lock(g_readHoldsMutex);
    for (ReadHold& h : g_readHolds)
      if (h.owner == owner) {
        hold = h.hold;
        h = {};
      }
  }
  os2x::dos::releaseFile(hold);
}

// Keeps hold for owner (in place of any it had). With the table full the hold is let go at
// once: the edit then holds the file only for itself, as without a read before it.
void keepReadHold(const RecordMgr* owner, ULONG hold) {
  dropReadHold(owner);
  std::lock_guard lock(g_readHoldsMutex);
  for (ReadHold& h : g_readHolds)
    if (!h.owner) {
      h = {owner, hold};
      return;
    }
  os2x::dos::releaseFile(hold);
}

// Names of CCHMAXPATH characters or more never reach the file system.
bool nameUsable(const char* name) { return name && std::strlen(name) < CCHMAXPATH; }

// A record the operations may copy. A loaded record is never read past its buffer: readFile
// keeps recordSize, which may be larger than the text it loaded.
bool recordUsable(const char* record, uint32_t cb, bool owned) {
  if (cb == kRecordTooLarge || (!record && cb != 0)) return false;
  return !owned || cb <= memmgr::areaSize(record);
}

// The pool's zero fill is the terminator.
char* copyName(const char* name) {
  if (!name) return nullptr;
  const size_t len = std::strlen(name);
  auto* copy = static_cast<char*>(qAlloc(len + 1));
  if (copy) std::memcpy(copy, name, len);
  return copy;
}

void put(char* dst, const char* src, uint64_t cb) {
  if (cb) std::memcpy(dst, src, cb);
}

// Reads cb bytes at the current position; the read's error, if any.
APIRET readInto(HFILE hf, char* dst, uint64_t cb, ULONG* got = nullptr) {
  ULONG actual = 0;
  const APIRET rc = DosRead(hf, dst, static_cast<ULONG>(cb), &actual);
  if (got) *got = actual;
  return rc;
}

// Moves the position forward; DosSetFilePtr takes a signed 32-bit distance.
APIRET skip(HFILE hf, uint64_t cb) {
  while (cb) {
    const LONG step = static_cast<LONG>(std::min<uint64_t>(cb, 0x7FFFFFFF));
    ULONG pos = 0;
    if (APIRET rc = DosSetFilePtr(hf, step, FILE_CURRENT, &pos)) return rc;
    cb -= static_cast<uint64_t>(step);
  }
  return NO_ERROR;
}

// The backup name keeps the length of the name: "bak" over its last three characters. When
// those include a separator or a drive colon the result would name another folder's file.
bool backupNameUsable(const char* name) {
  const size_t len = std::strlen(name);
  return len >= 3 && len <= CCHMAXPATH && !std::strpbrk(name + len - 3, "\\/:");
}

APIRET backUp(const char* name, const char** reason) {
  const size_t len = std::strlen(name);
  if (!backupNameUsable(name)) {
    *reason = kNoBackupName;
    return ERROR_INVALID_NAME;
  }
  char backup[CCHMAXPATH + 1] = {};
  std::memcpy(backup, name, len);
  std::memcpy(backup + len - 3, "bak", 3);
  const APIRET rc = DosCopy(name, backup, DCPY_EXISTING);
  if (rc != ERROR_PATH_NOT_FOUND && rc != NO_ERROR) *reason = "its backup could not be made";
  return rc == ERROR_PATH_NOT_FOUND ? APIRET(NO_ERROR) : rc;
}

// The whole-file replace; the first error, with what it means for the user in *reason.
APIRET replaceWhole(const char* name, void* pData, ULONG cb, bool fBackup, const char** reason) {
  if (fBackup)
    if (APIRET rc = backUp(name, reason)) return rc;
  HFILE hf = 0;
  ULONG action = 0;
  if (APIRET rc =
          DosOpen(name, &hf, &action, cb, FILE_NORMAL, kOpenForWrite, kModeForWrite, nullptr))
    return rc;
  ULONG written = 0;
  APIRET rc = DosWrite(hf, pData, cb, &written);
  const APIRET closed = DosClose(hf);
  return rc ? rc : closed;
}

// The backup's name: "bak" over the last three characters of the name.
void backupNameOf(const char* name, char (&backup)[CCHMAXPATH + 1]) {
  std::memset(backup, 0, sizeof backup);
  std::memcpy(backup, name, std::strlen(name));
  std::memcpy(backup + std::strlen(name) - 3, "bak", 3);
}

// A rewrite in place that did not finish (killed, or a write failed) may have left the file
// torn: DOSCALLS puts the backup back over a torn file, keeps a finished or untouched one, and
// drops a marker that belongs to another file or backup. What it did is said (quiet: the
// caller says more).
APIRET repairUnfinished(const char* name, const char** reason, bool quiet = false) {
  if (!name || !os2x::dos::rewriteUnfinished(name)) return NO_ERROR;
  *reason = "an earlier rewrite did not finish and its backup could not be put back";
  if (!backupNameUsable(name)) return ERROR_INVALID_NAME;
  char backup[CCHMAXPATH + 1];
  backupNameOf(name, backup);
  os2x::dos::Repair done = os2x::dos::Repair::None;
  if (APIRET rc = os2x::dos::repairRewrite(name, backup, &done)) return rc;
  using os2x::dos::Repair;
  if (done == Repair::NoBackup) {
    *reason =
        "an earlier rewrite in place was cut off and its backup is not the one made before it, so "
        "both are left as they are";
    return ERROR_ACCESS_DENIED;
  }
  if (quiet) return NO_ERROR;
  switch (done) {
    case Repair::PutBack:
      os2x::dos::reportFile(name, "put back from its backup", NO_ERROR,
                            "an earlier rewrite in place was cut off");
      break;
    case Repair::Finished:
      os2x::dos::reportFile(name, "kept as it is", NO_ERROR,
                            "an earlier rewrite in place had finished; its marker is removed");
      break;
    case Repair::NotBegun:
      os2x::dos::reportFile(name, "kept as it is", NO_ERROR,
                            "an earlier rewrite in place had not begun; its marker is removed");
      break;
    case Repair::Mismatch:
      os2x::dos::reportFile(name, "kept as it is", NO_ERROR,
                            "the marker of a rewrite in place was made for another file; it is "
                            "removed");
      break;
    case Repair::None:
    case Repair::NoBackup:
      break;
  }
  return NO_ERROR;
}

// The rewrite with a backup; a failed rewrite in place is undone from that backup at once.
APIRET replaceBackedUp(const char* name, void* pData, ULONG cb, bool fBackup, const char** reason) {
  const APIRET rc = replaceWhole(name, pData, cb, fBackup, reason);
  const char* ignored = nullptr;
  if (rc != NO_ERROR && fBackup) repairUnfinished(name, &ignored, true);
  return rc;
}

// queryFileSize's open: the file opened for reading (created when missing) and its size, or
// the error; no handle stays open on failure.
APIRET openSized(const char* name, HFILE* phf, ULONG* size) {
  FILESTATUS3 status;
  std::memset(&status, 0, sizeof status);
  ULONG action = 0;
  *phf = 0;
  if (!nameUsable(name)) return ERROR_FILENAME_EXCED_RANGE;
  if (APIRET rc = DosOpen(name, phf, &action, 0, FILE_NORMAL, kOpenForSize, kModeForSize, nullptr))
    return rc;
  // A size that cannot be learnt is no size of 0: that would let an edit drop the content.
  if (APIRET rc = DosQueryFileInfo(*phf, FIL_STANDARD, &status, sizeof status)) {
    DosClose(*phf);
    *phf = 0;
    return rc;
  }
  *size = status.cbFile;
  return NO_ERROR;
}

// Past the replaced range, the rest of the file.
APIRET readTail(HFILE hf, uint64_t skipped, char* dst, uint64_t tail) {
  if (tail == 0) return NO_ERROR;
  if (APIRET rc = skip(hf, skipped)) return rc;
  return readInto(hf, dst, tail);
}

// A range of the old content; it must end within the file.
uint64_t withoutRange(uint64_t S, uint64_t offset, uint64_t length, uint64_t extra) {
  return length > S || offset > S - length ? kRefused : S - length + extra;
}

// The frame shared by the edits: hold the file, open and size it, build the new content in a
// pool buffer, close, and rewrite the file with a backup. Any failing step before the rewrite
// leaves the file as it was; a failure is reported with the file's name. Returns replaceFile's
// result; *pS receives the old size.
template <class NewSize, class Fill>
int rewrite(RecordMgr& rm, NewSize newSize, Fill fill, unsigned long* pS = nullptr) {
  if (rm.filename() && !backupNameUsable(rm.filename())) {  // fails before anything is made
    os2x::dos::reportFile(rm.filename(), kNotSaved, ERROR_INVALID_NAME, kNoBackupName);
    return 0;
  }
  Held held(rm.filename(), TRUE);
  if (held.rc) {
    os2x::dos::reportFile(rm.filename(), kNotSaved, held.rc);
    return 0;
  }
  const char* restoreReason = nullptr;
  if (APIRET rc = repairUnfinished(rm.filename(), &restoreReason)) {
    os2x::dos::reportFile(rm.filename(), kNotSaved, rc, restoreReason);
    return 0;
  }
  HFILE hf = 0;
  ULONG S = 0;
  if (APIRET rc = openSized(rm.filename(), &hf, &S)) {
    os2x::dos::reportFile(rm.filename(), kNotSaved, rc);
    return 0;
  }
  const uint64_t cb = newSize(uint64_t{S});
  auto* buf = cb <= kMax32 ? static_cast<char*>(qAlloc(cb)) : nullptr;
  APIRET rc = cb == kRefused ? APIRET(ERROR_INVALID_PARAMETER)
              : buf          ? fill(hf, buf, uint64_t{S})
                             : APIRET(ERROR_NOT_ENOUGH_MEMORY);
  const APIRET closed = DosClose(hf);
  if (rc == NO_ERROR) rc = closed;
  const char* reason = cb == kRefused ? "the range lies beyond its end" : nullptr;
  if (rc == NO_ERROR) rc = replaceBackedUp(rm.filename(), buf, ULONG(cb), true, &reason);
  if (buf) qFree(buf);
  if (pS) *pS = S;
  if (rc) os2x::dos::reportFile(rm.filename(), kNotSaved, rc, reason);
  return rc == NO_ERROR ? 1 : 0;
}

// The edit's frame, and the end of what the read before it held.
template <class NewSize, class Fill>
int rewriteAfterRead(RecordMgr& rm, NewSize newSize, Fill fill, unsigned long* pS = nullptr) {
  const int done = rewrite(rm, newSize, fill, pS);
  dropReadHold(&rm);
  return done;
}

}  // namespace

RecordMgr::RecordMgr() : fileName(nullptr), record(nullptr), recordSize(0), ownsRecord(0) {}

RecordMgr::RecordMgr(const char* pcszFileName) : RecordMgr() { fileName = copyName(pcszFileName); }

RecordMgr::~RecordMgr() {
  dropReadHold(this);
  if (fileName) qFree(fileName);
  if (record && ownsRecord) qFree(record);
}

const char* RecordMgr::filename() const { return fileName; }

RecordMgr& RecordMgr::setFilename(const char* pcszFileName) {
  char* copy = copyName(pcszFileName);  // before the free: the name may be our own copy
  dropReadHold(this);
  if (fileName) qFree(fileName);
  fileName = copy;
  return *this;
}

char* RecordMgr::recordData() { return record; }

RecordMgr& RecordMgr::setRecordData(char* pData, const unsigned long cbData) {
  if (record && ownsRecord) qFree(record);
  record = pData;
  recordSize = cbData >= kRecordTooLarge ? kRecordTooLarge : static_cast<uint32_t>(cbData);
  ownsRecord = 0;
  return *this;
}

unsigned long RecordMgr::queryFileSize(unsigned long* phFile, const unsigned long fClose) {
  if (phFile) *phFile = 0;
  HFILE hf = 0;
  ULONG cb = 0;
  if (openSized(fileName, &hf, &cb) != NO_ERROR) return 0;
  if (fClose || !phFile)
    DosClose(hf);
  else
    *phFile = hf;
  return cb;
}

unsigned long RecordMgr::readFile() {
  dropReadHold(this);  // a new read meets the file as it is now
  ULONG hold = 0;
  if (nameUsable(fileName))
    if (APIRET rc = os2x::dos::holdFile(fileName, kHoldWaitMs, TRUE, &hold)) {
      os2x::dos::reportFile(fileName, kNotRead, rc);
      return 0;
    }
  const char* reason = nullptr;
  if (APIRET rc = repairUnfinished(nameUsable(fileName) ? fileName : nullptr, &reason)) {
    os2x::dos::releaseFile(hold);
    os2x::dos::reportFile(fileName, kNotRead, rc, reason);
    return 0;
  }
  HFILE hf = 0;
  ULONG S = 0;
  if (APIRET rc = openSized(fileName, &hf, &S)) {
    os2x::dos::releaseFile(hold);
    if (fileName) os2x::dos::reportFile(fileName, kNotRead, rc);
    return 0;
  }
  if (S > kMaxLoaded) {  // refused before a byte is read: the object stays as it was
    DosClose(hf);
    os2x::dos::releaseFile(hold);
    os2x::dos::reportFile(fileName, kNotRead, ERROR_BUFFER_OVERFLOW,
                          "it is above the 64 MiB a loaded file may have");
    return 0;
  }
  if (record && ownsRecord) qFree(record);
  record = static_cast<char*>(qAlloc(S));
  ownsRecord = record != nullptr;
  if (record) readInto(hf, record, S);  // not examined: what was not read stays zero
  DosClose(hf);
  if (!record && S > 0) os2x::dos::reportFile(fileName, kNotRead, ERROR_NOT_ENOUGH_MEMORY);
  if (record)
    keepReadHold(this, hold);
  else
    os2x::dos::releaseFile(hold);
  return record ? S : 0;
}

int RecordMgr::replaceFile(void* const pData, const unsigned long cbData,
                           const unsigned long fBackup) {
  if (!nameUsable(fileName) || cbData > kMax32 || (!pData && cbData)) return 0;
  Held held(fileName, FALSE);
  const char* reason = nullptr;
  APIRET rc = held.rc;
  if (rc == NO_ERROR) rc = repairUnfinished(fileName, &reason);
  if (rc == NO_ERROR)
    rc = replaceBackedUp(fileName, pData, static_cast<ULONG>(cbData), fBackup != 0, &reason);
  if (rc) os2x::dos::reportFile(fileName, kNotSaved, rc, reason);
  dropReadHold(this);
  return rc == NO_ERROR ? 1 : 0;
}

int RecordMgr::replaceFile(const unsigned long fBackup) {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return 0;
  return replaceFile(record, recordSize, fBackup);
}

long RecordMgr::append() {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return -1;
  const char* rec = record;
  const uint64_t R = recordSize;
  unsigned long S = 0;
  const int rc = rewriteAfterRead(
      *this, [&](uint64_t S) { return S + R; },
      [&](HFILE hf, char* buf, uint64_t S) {
        ULONG got = 0;
        if (S > 0)
          if (APIRET rc = readInto(hf, buf, S, &got)) return rc;
        put(buf + got, rec, R);
        return APIRET(NO_ERROR);
      },
      &S);
  return rc ? static_cast<long>(S) : -1;
}

int RecordMgr::prepend() {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return 0;
  const char* rec = record;
  const uint64_t R = recordSize;
  return rewriteAfterRead(
      *this, [&](uint64_t S) { return S + R; },
      [&](HFILE hf, char* buf, uint64_t S) {
        put(buf, rec, R);
        return S == 0 ? APIRET(NO_ERROR) : readInto(hf, buf + R, S);
      });
}

int RecordMgr::insert(const unsigned long ulOffset) {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return 0;
  const char* rec = record;
  const uint64_t R = recordSize;
  return rewriteAfterRead(
      *this, [&](uint64_t S) { return S + R; },
      [&](HFILE hf, char* buf, uint64_t S) {
        ULONG got = 0;  // an offset at or past the end reads S bytes: the record goes last
        if (APIRET rc = readInto(hf, buf, std::min<uint64_t>(ulOffset, S), &got)) return rc;
        put(buf + got, rec, R);
        return got >= S ? APIRET(NO_ERROR) : readInto(hf, buf + R + got, S - got);
      });
}

int RecordMgr::modify(const unsigned long ulOffset, const unsigned long cbLength) {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return 0;
  const char* rec = record;
  const uint64_t R = recordSize;
  return rewriteAfterRead(
      *this, [&](uint64_t S) { return withoutRange(S, ulOffset, cbLength, R); },
      [&](HFILE hf, char* buf, uint64_t S) {
        ULONG got = 0;
        if (APIRET rc = readInto(hf, buf, ulOffset, &got)) return rc;
        put(buf + got, rec, R);
        return readTail(hf, cbLength, buf + R + ulOffset, S - ulOffset - cbLength);
      });
}

int RecordMgr::destroy(const unsigned long ulOffset, const unsigned long cbLength) {
  return rewriteAfterRead(
      *this, [&](uint64_t S) { return withoutRange(S, ulOffset, cbLength, 0); },
      [&](HFILE hf, char* buf, uint64_t S) {
        if (APIRET rc = readInto(hf, buf, ulOffset)) return rc;
        return readTail(hf, cbLength, buf + ulOffset, S - ulOffset - cbLength);
      });
}

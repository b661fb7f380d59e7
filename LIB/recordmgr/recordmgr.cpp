// recordmgr.cpp - RecordMgr: whole-file rewrites with a backup copy, all memory from the pool.
#include "recordmgr.h"

#define INCL_DOS
#define INCL_DOSERRORS
#include <os2.h>

#include <algorithm>
#include <cstring>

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

// Reads cb bytes at the current position; false only when the read reports an error.
bool readInto(HFILE hf, char* dst, uint64_t cb, ULONG* got = nullptr) {
  ULONG actual = 0;
  const APIRET rc = DosRead(hf, dst, static_cast<ULONG>(cb), &actual);
  if (got) *got = actual;
  return rc == NO_ERROR;
}

// Moves the position forward; DosSetFilePtr takes a signed 32-bit distance.
bool skip(HFILE hf, uint64_t cb) {
  while (cb) {
    const LONG step = static_cast<LONG>(std::min<uint64_t>(cb, 0x7FFFFFFF));
    ULONG pos = 0;
    if (DosSetFilePtr(hf, step, FILE_CURRENT, &pos) != NO_ERROR) return false;
    cb -= static_cast<uint64_t>(step);
  }
  return true;
}

// The backup name keeps the length of the name: "bak" over its last three characters.
bool backUp(const char* name) {
  const size_t len = std::strlen(name);
  if (len < 3 || len > CCHMAXPATH) return false;
  char backup[CCHMAXPATH + 1] = {};
  std::memcpy(backup, name, len);
  std::memcpy(backup + len - 3, "bak", 3);
  const APIRET rc = DosCopy(name, backup, DCPY_EXISTING);
  return rc == NO_ERROR || rc == ERROR_PATH_NOT_FOUND;
}

// A range of the old content; it must end within the file.
uint64_t withoutRange(uint64_t S, uint64_t offset, uint64_t length, uint64_t extra) {
  return length > S || offset > S - length ? kRefused : S - length + extra;
}

// The frame shared by the edits: open and size the file, build the new content in a pool
// buffer, close, and rewrite the file with a backup. Any failing step before the rewrite
// leaves the file as it was. Returns replaceFile's result; *pS receives the old size.
template <class NewSize, class Fill>
int rewrite(RecordMgr& rm, NewSize newSize, Fill fill, unsigned long* pS = nullptr) {
  unsigned long handle = 0;
  const unsigned long S = rm.queryFileSize(&handle, 0);
  if (!handle) return 0;
  const auto hf = static_cast<HFILE>(handle);
  const uint64_t cb = newSize(uint64_t{S});
  auto* buf = cb <= kMax32 ? static_cast<char*>(qAlloc(cb)) : nullptr;
  bool ok = buf && fill(hf, buf, uint64_t{S});
  ok = DosClose(hf) == NO_ERROR && ok;
  const int rc = ok ? rm.replaceFile(buf, cb, 1) : 0;
  if (buf) qFree(buf);
  if (pS) *pS = S;
  return rc;
}

}  // namespace

RecordMgr::RecordMgr() : fileName(nullptr), record(nullptr), recordSize(0), ownsRecord(0) {}

RecordMgr::RecordMgr(const char* pcszFileName) : RecordMgr() { fileName = copyName(pcszFileName); }

RecordMgr::~RecordMgr() {
  if (fileName) qFree(fileName);
  if (record && ownsRecord) qFree(record);
}

const char* RecordMgr::filename() const { return fileName; }

RecordMgr& RecordMgr::setFilename(const char* pcszFileName) {
  char* copy = copyName(pcszFileName);  // before the free: the name may be our own copy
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
  FILESTATUS3 status;
  std::memset(&status, 0, sizeof status);
  if (phFile) *phFile = 0;
  HFILE hf = 0;
  ULONG action = 0;
  if (!nameUsable(fileName) || DosOpen(fileName, &hf, &action, 0, FILE_NORMAL, kOpenForSize,
                                       kModeForSize, nullptr) != NO_ERROR)
    return 0;
  // A size that cannot be learnt is no size of 0: that would let an edit drop the content.
  if (DosQueryFileInfo(hf, FIL_STANDARD, &status, sizeof status) != NO_ERROR) {
    DosClose(hf);
    return 0;
  }
  if (fClose || !phFile)
    DosClose(hf);
  else
    *phFile = hf;
  return status.cbFile;
}

unsigned long RecordMgr::readFile() {
  unsigned long handle = 0;
  const unsigned long S = queryFileSize(&handle, 0);
  if (!handle) return 0;
  const auto hf = static_cast<HFILE>(handle);
  if (record && ownsRecord) qFree(record);
  record = static_cast<char*>(qAlloc(S));
  ownsRecord = record != nullptr;
  if (record) readInto(hf, record, S);  // not examined: what was not read stays zero
  DosClose(hf);
  return record ? S : 0;
}

int RecordMgr::replaceFile(void* const pData, const unsigned long cbData,
                           const unsigned long fBackup) {
  if (!nameUsable(fileName) || cbData > kMax32 || (!pData && cbData)) return 0;
  if (fBackup && !backUp(fileName)) return 0;
  HFILE hf = 0;
  ULONG action = 0;
  const auto cb = static_cast<ULONG>(cbData);
  if (DosOpen(fileName, &hf, &action, cb, FILE_NORMAL, kOpenForWrite, kModeForWrite, nullptr) !=
      NO_ERROR)
    return 0;
  ULONG written = 0;
  if (DosWrite(hf, pData, cb, &written) != NO_ERROR) {
    DosClose(hf);
    return 0;
  }
  return DosClose(hf) == NO_ERROR ? 1 : 0;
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
  const int rc = rewrite(
      *this, [&](uint64_t S) { return S + R; },
      [&](HFILE hf, char* buf, uint64_t S) {
        ULONG got = 0;
        if (S > 0 && !readInto(hf, buf, S, &got)) return false;
        put(buf + got, rec, R);
        return true;
      },
      &S);
  return rc ? static_cast<long>(S) : -1;
}

int RecordMgr::prepend() {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return 0;
  const char* rec = record;
  const uint64_t R = recordSize;
  return rewrite(
      *this, [&](uint64_t S) { return S + R; },
      [&](HFILE hf, char* buf, uint64_t S) {
        put(buf, rec, R);
        return S == 0 || readInto(hf, buf + R, S);
      });
}

int RecordMgr::insert(const unsigned long ulOffset) {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return 0;
  const char* rec = record;
  const uint64_t R = recordSize;
  return rewrite(
      *this, [&](uint64_t S) { return S + R; },
      [&](HFILE hf, char* buf, uint64_t S) {
        ULONG got = 0;  // an offset at or past the end reads S bytes: the record goes last
        if (!readInto(hf, buf, std::min<uint64_t>(ulOffset, S), &got)) return false;
        put(buf + got, rec, R);
        return got >= S || readInto(hf, buf + R + got, S - got);
      });
}

int RecordMgr::modify(const unsigned long ulOffset, const unsigned long cbLength) {
  if (!recordUsable(record, recordSize, ownsRecord != 0)) return 0;
  const char* rec = record;
  const uint64_t R = recordSize;
  return rewrite(
      *this, [&](uint64_t S) { return withoutRange(S, ulOffset, cbLength, R); },
      [&](HFILE hf, char* buf, uint64_t S) {
        ULONG got = 0;
        if (!readInto(hf, buf, ulOffset, &got)) return false;
        put(buf + got, rec, R);
        const uint64_t tail = S - ulOffset - cbLength;
        return tail == 0 || (skip(hf, cbLength) && readInto(hf, buf + R + ulOffset, tail));
      });
}

int RecordMgr::destroy(const unsigned long ulOffset, const unsigned long cbLength) {
  return rewrite(
      *this, [&](uint64_t S) { return withoutRange(S, ulOffset, cbLength, 0); },
      [&](HFILE hf, char* buf, uint64_t S) {
        if (!readInto(hf, buf, ulOffset)) return false;
        const uint64_t tail = S - ulOffset - cbLength;
        return tail == 0 || (skip(hf, cbLength) && readInto(hf, buf + ulOffset, tail));
      });
}

// Rewrites in place and their repair. The marker ".NAME.dedit" beside a file rewritten where it
// is says which edit it guards: the file (device and inode), what the file held before (size and
// CRC-32: the backup made for the edit holds the same) and, written once every write is done and
// before the file is synced, what it holds after. As a hot journal is told from a stale one, a
// file is torn only when it holds neither: then, and only then, the backup is put back, and only
// when it is the backup made for that edit. A marker for another file or backup, or of an edit
// that finished or never touched the file, goes and the file is kept.
#include "internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace doscalls {
namespace {

using os2x::dos::Repair;

// The marker's two records, each a line of fixed length; the second only once written.
constexpr size_t kRecord = 96;

std::string markerName(const std::string& base) { return temporaryPrefix(base, ".dedit"); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Size and CRC-32 of what fd holds, read from its start.
bool sumOf(int fd, Sum* s) {
  std::vector<unsigned char> buf(1 << 20);
  uLong crc = crc32_z(0, nullptr, 0);
  uint64_t size = 0;
  for (;;) {
    ssize_t n = pread(fd, buf.data(), buf.size(), off_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    crc = crc32_z(crc, buf.data(), size_t(n));
    size += uint64_t(n);
  }
  *s = {size, uint32_t(crc), true};
  return true;
}

bool same(const Sum& a, const Sum& b) {
  return a.known && b.known && a.size == b.size && a.crc == b.crc;
}

uint32_t crcOf(const std::string& s) {
  return uint32_t(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// A record: its text, its own CRC (a record cut by a crash is no record), padded to kRecord.
std::string record(const std::string& text) {
  char line[kRecord + 1];
  std::snprintf(line, sizeof line, "%s check %08x", text.c_str(), crcOf(text));
  std::string r(line);
  r.resize(kRecord - 1, ' ');
  return r + "\n";
}

// The text of a whole record, or "" for a missing or cut one.
std::string recordText(const std::string& r) {
  const size_t at = r.rfind(" check ");
  unsigned crc = 0;
  if (r.size() != kRecord || at == std::string::npos ||
      std::sscanf(r.c_str() + at, " check %8x", &crc) != 1)
    return "";
  std::string text = r.substr(0, at);
  return crcOf(text) == crc ? text : "";
}

std::string firstRecord(const Mark& m) {
  char t[kRecord];
  std::snprintf(t, sizeof t, "dedit 1 %" PRIu64 " %" PRIu64 " %" PRIu64 " %08x %d", m.file.dev,
                m.file.ino, m.before.size, m.before.crc, int(m.before.known));
  return record(t);
}

std::string secondRecord(const Sum& after) {
  char t[kRecord];
  std::snprintf(t, sizeof t, "done %" PRIu64 " %08x", after.size, after.crc);
  return record(t);
}

// What a marker's content says; false when its first record is missing or cut (the file is
// touched only once that record is durable).
bool parseMarker(const std::string& content, Mark* m) {
  const std::string first = recordText(content.substr(0, kRecord));
  unsigned crc = 0;
  int known = 0;
  if (first.empty() ||
      std::sscanf(first.c_str(), "dedit 1 %" SCNu64 " %" SCNu64 " %" SCNu64 " %8x %d", &m->file.dev,
                  &m->file.ino, &m->before.size, &crc, &known) != 5)
    return false;
  m->before.crc = crc;
  m->before.known = known != 0;
  const std::string second =
      content.size() >= 2 * kRecord ? recordText(content.substr(kRecord, kRecord)) : std::string();
  m->after = {};
  if (!second.empty() &&
      std::sscanf(second.c_str(), "done %" SCNu64 " %8x", &m->after.size, &crc) == 2) {
    m->after.crc = crc;
    m->after.known = true;
  }
  return true;
}

// Writes the whole of s at off and makes it durable.
bool writeDurably(int fd, const std::string& s, off_t off) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = pwrite(fd, s.data() + done, s.size() - done, off + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return fdatasync(fd) == 0;
}

// Rewrites in place that this process left unfinished, also where no marker could be made,
// by the real path of the file.
struct Notes {
  std::mutex mutex;
  std::map<std::string, Mark> marks;
};
Notes& notes() {
  static auto* n = new Notes;  // lives as long as the process
  return *n;
}

std::string realFolder(const std::string& folder) {
  std::string real = folder;
  if (char* r = realpath(folder.c_str(), nullptr)) {
    real = r;
    std::free(r);
  }
  return real;
}

void setNote(const std::string& folder, const std::string& base, const Mark* m) {
  const std::string path = realFolder(folder) + "/" + base;
  std::lock_guard lock(notes().mutex);
  if (m)
    notes().marks[path] = *m;
  else
    notes().marks.erase(path);
}

bool findNote(const std::string& path, Mark* m) {
  std::lock_guard lock(notes().mutex);
  auto it = notes().marks.find(path);
  if (it == notes().marks.end()) return false;
  *m = it->second;
  return true;
}

// Opens the marker beside the file st, trusted or not; its content in *content.
int openMarker(int dir, const std::string& base, const struct stat* st, bool* trusted,
               std::string* content) {
  int fd = robustFd(
      openat(dir, markerName(base).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  *trusted = false;
  if (fd < 0) return -1;
  struct stat ms;
  if (fstat(fd, &ms) != 0 || !S_ISREG(ms.st_mode)) {
    close(fd);
    return -1;
  }
  *trusted = ms.st_nlink == 1 && (!st || madeByWriter(ms, *st));
  content->assign(2 * kRecord, '\0');
  ssize_t n = pread(fd, content->data(), content->size(), 0);
  content->resize(n > 0 ? size_t(n) : 0);
  return fd;
}

// Removes the marker beside base and makes that durable; true when none is left.
bool removeMarker(int dir, const std::string& base) {
  if (unlinkat(dir, markerName(base).c_str(), 0) != 0 && errno != ENOENT) return false;
  fsync(dir);
  return true;
}

}  // namespace

APIRET beginInPlace(InPlace& ip, int dir, const std::string& folder, const std::string& base,
                    const struct stat& st) {
  ip.dir = dir;
  ip.folder = folder;
  ip.base = base;
  ip.mark = {keyOf(st), {}, {}};
  // What the file holds before it is touched: the backup made for this edit holds the same.
  ip.reader = robustFd(openat(dir, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat rs;
  if (ip.reader >= 0 &&
      (fstat(ip.reader, &rs) != 0 || rs.st_dev != st.st_dev || rs.st_ino != st.st_ino)) {
    close(ip.reader);
    ip.reader = -1;
  }
  if (ip.reader >= 0 && !sumOf(ip.reader, &ip.mark.before)) ip.mark.before = {};
  if (!ip.mark.before.known) ip.mark.before.size = uint64_t(st.st_size);
  // A marker in the way: ours is used again; another one that we trust must go first, or its
  // edit's record would later undo this one.
  bool trusted = false;
  std::string old;
  int existing = openMarker(dir, base, &st, &trusted, &old);
  if (existing >= 0) {
    close(existing);
    if (unlinkat(dir, markerName(base).c_str(), 0) != 0 && errno != ENOENT && trusted)
      return ERROR_ACCESS_DENIED;
  }
  setNote(folder, base, &ip.mark);
  const std::string name = markerName(base);
  int fd = robustFd(openat(dir, name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd < 0) return NO_ERROR;  // a folder that takes no marker: this process's note alone
  // Readable and given the file's group, so that every user who may write the file can trust
  // it and repair what it guards.
  struct stat ms;
  bool ok = fstat(fd, &ms) == 0 && S_ISREG(ms.st_mode) && ms.st_nlink == 1;
  // A user outside the file's group keeps it in their own: the group's writers then leave it.
  if (ok && ms.st_gid != st.st_gid) giveGroup(fd, st.st_gid);
  if (ok) fchmod(fd, 0600 | (st.st_mode & 0444));
  ok = ok && writeDurably(fd, firstRecord(ip.mark), 0) && fsync(dir) == 0;
  if (!ok) {
    close(fd);
    unlinkat(dir, name.c_str(), 0);
    return NO_ERROR;
  }
  ip.marker = fd;
  return NO_ERROR;
}

APIRET finishInPlace(InPlace& ip, int fd, APIRET rc) {
  if (rc == NO_ERROR) {
    // What the file now holds, recorded before it is synced: from then on a file that holds it
    // is a finished edit, never rolled back.
    Sum after;
    if (ip.reader >= 0 && sumOf(ip.reader, &after)) {
      ip.mark.after = after;
      setNote(ip.folder, ip.base, &ip.mark);
      if (ip.marker >= 0 && !writeDurably(ip.marker, secondRecord(after), kRecord))
        ip.mark.after = {};
    }
    if (fsync(fd) != 0) {
      rc = fromErrno(errno, IoKind::Write);
      if (ip.marker >= 0 && ftruncate(ip.marker, kRecord) == 0) fdatasync(ip.marker);
      ip.mark.after = {};
      setNote(ip.folder, ip.base, &ip.mark);
    }
  }
  if (close(fd) != 0 && errno != EINTR && rc == NO_ERROR) rc = fromErrno(errno, IoKind::Write);
  if (rc != NO_ERROR) return rc;  // the marker stays: the next edit repairs the file
  if (ip.marker >= 0) {
    close(ip.marker);
    ip.marker = -1;
    if (unlinkat(ip.dir, markerName(ip.base).c_str(), 0) != 0) return fromErrno(errno);
    if (fsync(ip.dir) != 0) rc = fromErrno(errno, IoKind::Write);
  }
  setNote(ip.folder, ip.base, nullptr);
  return rc;
}

bool madeByWriter(const struct stat& made, const struct stat& st) {
  return made.st_uid == geteuid() || made.st_uid == 0 || made.st_uid == st.st_uid ||
         ((st.st_mode & S_IWGRP) && made.st_gid == st.st_gid) || (st.st_mode & S_IWOTH);
}

InPlace::~InPlace() {
  if (reader >= 0) close(reader);
  if (marker >= 0) close(marker);
}

namespace {

// Puts the content of the backup (open as from) into the file (open as to), from its start.
APIRET putBack(int from, int to, uint64_t size) {
  std::vector<char> buf(1 << 20);
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = pread(from, buf.data(), buf.size(), off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fromErrno(errno, IoKind::Read);
    if (n == 0) return ERROR_READ_FAULT;  // the backup shrank meanwhile
    for (ssize_t w = 0; w < n;) {
      ssize_t k = pwrite(to, buf.data() + w, size_t(n - w), off_t(done) + w);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return k == 0 ? ERROR_WRITE_FAULT : fromErrno(errno, IoKind::Write);
      w += k;
    }
    done += uint64_t(n);
  }
  if (ftruncate(to, off_t(size)) != 0 || fsync(to) != 0) return fromErrno(errno, IoKind::Write);
  return NO_ERROR;
}

APIRET repair(const char* name, const char* backupName, Repair* done) {
  *done = Repair::None;
  NativePath p;
  if (APIRET rc = mapPath(name, &p, Probe::Follow)) return rc == ERROR_FILE_NOT_FOUND ? 0 : rc;
  std::string path = p.path;
  if (char* real = realpath(p.path.c_str(), nullptr)) {  // the marker lies beside the file
    path = real;
    std::free(real);
  }
  const std::string folder = dirOf(path), base = baseOf(path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NO_ERROR;  // never opened
  Fd dir{robustFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  if (dir.fd < 0) return NO_ERROR;
  Mark m;
  const bool noted = findNote(path, &m);
  // The file, for writing: whoever may not write it leaves everything as it is.
  Fd file{robustFd(openat(dir.fd, base.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))};
  const bool present = file.fd >= 0 && fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!present && file.fd < 0 && errno != ENOENT) return NO_ERROR;
  bool trusted = false;
  std::string content;
  Fd marker{openMarker(dir.fd, base, present ? &st : nullptr, &trusted, &content)};
  if (!noted && (marker.fd < 0 || !trusted)) return NO_ERROR;
  if (!present && marker.fd >= 0 && !trusted) return NO_ERROR;
  auto settle = [&](Repair what) {
    *done = what;
    if (marker.fd >= 0 && !removeMarker(dir.fd, base)) return fromErrno(errno);
    setNote(folder, base, nullptr);
    return APIRET(NO_ERROR);
  };
  if (!noted && !parseMarker(content, &m)) return settle(Repair::NotBegun);
  if (!present || keyOf(st).dev != m.file.dev || keyOf(st).ino != m.file.ino)
    return settle(Repair::Mismatch);
  Sum now;
  if (!sumOf(file.fd, &now)) return fromErrno(errno, IoKind::Read);
  if (same(now, m.after)) return settle(Repair::Finished);
  if (same(now, m.before)) return settle(Repair::NotBegun);
  // Torn. The backup is put back only when it is the one made before this edit; without it the
  // file, the backup and the marker stay as they are (an edit on the torn file would replace
  // the backup with it).
  auto noBackup = [&] {
    *done = Repair::NoBackup;
    return APIRET(NO_ERROR);
  };
  NativePath b;
  if (!backupName || mapPath(backupName, &b, Probe::Follow) != NO_ERROR) return noBackup();
  Fd backup{robustFd(open(b.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
  struct stat bs;
  Sum held;
  if (backup.fd < 0 || fstat(backup.fd, &bs) != 0 || !S_ISREG(bs.st_mode) ||
      !sumOf(backup.fd, &held))
    return backup.fd < 0 && errno != ENOENT ? fromErrno(errno, IoKind::Read) : noBackup();
  const bool matches = m.before.known ? same(held, m.before) : held.size == m.before.size;
  if (!matches) return noBackup();
  if (APIRET rc = putBack(backup.fd, file.fd, held.size)) return rc;  // the marker stays
  return settle(Repair::PutBack);
}

}  // namespace

bool unfinishedRewrite(const char* name) {
  NativePath p;
  if (!name || mapPath(name, &p, Probe::Follow) != NO_ERROR) return false;
  std::string path = p.path;
  if (char* real = realpath(p.path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  Mark m;
  if (findNote(path, &m)) return true;
  // Two lookups, the second only beside a marker: every read and edit asks this.
  struct stat ms, st;
  const std::string marker = dirOf(path) + "/" + markerName(baseOf(path));
  if (lstat(marker.c_str(), &ms) != 0 || !S_ISREG(ms.st_mode) || ms.st_nlink != 1) return false;
  return stat(path.c_str(), &st) != 0 || madeByWriter(ms, st);
}

}  // namespace doscalls

APIRET os2x::dos::repairRewrite(PCSZ pszName, PCSZ pszBackup, Repair* pDone) {
  Repair done = Repair::None;
  APIRET rc = pszName ? doscalls::repair(pszName, pszBackup, &done) : ERROR_INVALID_PARAMETER;
  if (pDone) *pDone = done;
  OS2X_TRACE("dos", "repairRewrite(\"%s\", \"%s\") = %u, done=%d", pszName ? pszName : "(null)",
             pszBackup ? pszBackup : "(null)", rc, int(done));
  return rc;
}

bool os2x::dos::rewriteUnfinished(PCSZ pszName) {
  const bool unfinished = doscalls::unfinishedRewrite(pszName);
  OS2X_TRACE("dos", "rewriteUnfinished(\"%s\") = %d", pszName ? pszName : "(null)",
             int(unfinished));
  return unfinished;
}

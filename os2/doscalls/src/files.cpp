// Files: DosOpen, DosRead, DosWrite, DosSetFilePtr, DosQueryFileInfo, DosDelete, DosClose.
// HFILE values index this table; 0, 1 and 2 are standard input, output and error, so a file
// that DosOpen opens never gets handle 0.
//
// Only regular files are opened (a FIFO, a device or a folder is refused without waiting). A
// write-only open that replaces an existing file replaces it atomically when the new file can be
// what the old one was (owner, group, mode, extended attributes, one link, a folder that takes a
// temporary file): the bytes go to a temporary file beside it, and DosClose syncs it, exchanges
// it with the name, checks that what came out is the file it opened (else swaps back) and syncs
// the folder. A failed write or close leaves the file as it was. Otherwise the file is rewritten
// in place, under a marker that names the edit until it is durable (inplace.cpp). No file gets
// descriptor 0, 1 or 2, and a close waits for the calls in progress on its handle.
#include "internal.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace doscalls {
namespace {

using os2x::dos::FileOp;

struct OpenFile {
  int fd;
  ShareKey key;
  ULONG access;  // OPEN_ACCESS_*
  ULONG deny;    // OPEN_SHARE_*
  bool regular;
  bool standard;  // one of the three standard handles: never closed underneath
  std::shared_ptr<Replace> replace = nullptr;
  // Shared by each read, write, seek or query while it runs; DosClose takes it whole before the
  // descriptor goes, so that a close on another thread never pulls it away mid-call.
  std::shared_ptr<std::shared_mutex> inUse = std::make_shared<std::shared_mutex>();
};

struct Table {
  std::mutex mutex;
  std::vector<std::unique_ptr<OpenFile>> files;
  Table() {
    for (int fd = 0; fd < 3; ++fd)
      files.push_back(std::make_unique<OpenFile>(
          OpenFile{fd,
                   {0, 0},
                   ULONG(fd ? OPEN_ACCESS_WRITEONLY : OPEN_ACCESS_READONLY),
                   OPEN_SHARE_DENYNONE,
                   false,
                   true}));
  }
  HFILE add(OpenFile f) {
    for (size_t i = 3; i < files.size(); ++i)
      if (!files[i]) {
        files[i] = std::make_unique<OpenFile>(std::move(f));
        return HFILE(i);
      }
    files.push_back(std::make_unique<OpenFile>(std::move(f)));
    return HFILE(files.size() - 1);
  }
  OpenFile* find(HFILE h) { return h < files.size() ? files[h].get() : nullptr; }
};

Table& table() {
  static Table t;
  return t;
}

bool reads(ULONG access) {
  return access == OPEN_ACCESS_READONLY || access == OPEN_ACCESS_READWRITE;
}
bool writes(ULONG access) {
  return access == OPEN_ACCESS_WRITEONLY || access == OPEN_ACCESS_READWRITE;
}
bool deniesRead(ULONG deny) {
  return deny == OPEN_SHARE_DENYREAD || deny == OPEN_SHARE_DENYREADWRITE;
}
bool deniesWrite(ULONG deny) {
  return deny == OPEN_SHARE_DENYWRITE || deny == OPEN_SHARE_DENYREADWRITE;
}

bool conflicts(const OpenFile& f, ULONG access, ULONG deny) {
  return (deniesRead(f.deny) && reads(access)) || (deniesWrite(f.deny) && writes(access)) ||
         (deniesRead(deny) && reads(f.access)) || (deniesWrite(deny) && writes(f.access));
}

bool conflictLocked(ShareKey key, ULONG access, ULONG deny) {
  for (auto& f : table().files)
    if (f && !f->standard && f->key.dev == key.dev && f->key.ino == key.ino &&
        conflicts(*f, access, deny))
      return true;
  return false;
}

// ---- DosOpen ----

struct OpenRequest {
  ULONG cbFile, attr, flags, mode;
  ULONG access() const { return mode & 0x7; }
  ULONG deny() const { return mode & 0x70; }
  ULONG ifExists() const { return flags & 0x0F; }
  ULONG ifNew() const { return (flags >> 4) & 0x0F; }
};

APIRET checkRequest(const OpenRequest& r) {
  if (r.flags & ~0xFFu) return ERROR_INVALID_PARAMETER;
  if (r.ifExists() > OPEN_ACTION_REPLACE_IF_EXISTS || r.ifNew() > 1) return ERROR_INVALID_PARAMETER;
  if (r.ifExists() == 0 && r.ifNew() == 0) return ERROR_INVALID_PARAMETER;
  if (r.access() > OPEN_ACCESS_READWRITE || (r.mode & 0x8)) return ERROR_INVALID_ACCESS;
  if (r.deny() < OPEN_SHARE_DENYREADWRITE || r.deny() > OPEN_SHARE_DENYNONE)
    return ERROR_INVALID_ACCESS;
  if (r.mode & (OPEN_FLAGS_DASD | 0x0C00 | 0xFFFF0000u)) return ERROR_INVALID_PARAMETER;
  if (r.attr & ~ULONG(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED))
    return ERROR_INVALID_PARAMETER;
  return NO_ERROR;
}

int nativeFlags(const OpenRequest& r) {
  int f = r.access() == OPEN_ACCESS_READONLY    ? O_RDONLY
          : r.access() == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                : O_RDWR;
  if (r.mode & OPEN_FLAGS_NOINHERIT) f |= O_CLOEXEC;
  if (r.mode & OPEN_FLAGS_WRITE_THROUGH) f |= O_DSYNC;
  return f;
}

// Sets the size of a created or replaced file; a failure undoes nothing itself.
APIRET setSize(int fd, const std::string& path, ULONG cb) {
  if (ftruncate(fd, off_t(cb)) == 0) return NO_ERROR;
  if (errno != EBADF && errno != EINVAL) return fromErrno(errno, IoKind::Write);
  return truncate(path.c_str(), off_t(cb)) == 0 ? NO_ERROR : fromErrno(errno, IoKind::Write);
}

// Starts a rewrite in place of the open file fd: marker, room for cbFile bytes (a full disk is
// found before the file is touched), then the file cut to its new size as OS/2 does.
APIRET startInPlace(const std::string& path, int fd, const struct stat& st, ULONG cbFile,
                    Replace& r) {
  if (cbFile > st.st_size && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(cbFile)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT))
    return fromErrno(errno, IoKind::Write);
  if (APIRET rc = beginInPlace(r.edit, r.dir, r.folder, r.base, st)) return rc;
  APIRET rc = setSize(fd, path, 0);
  if (rc == NO_ERROR) rc = setSize(fd, path, cbFile);
  r.inPlace = true;
  return rc;
}

// Starts the replace of the open file fd: atomic when the new file can be what the old one is,
// else in place.
APIRET startReplace(const NativePath& p, int fd, const struct stat& st, ULONG cbFile,
                    std::shared_ptr<Replace>* out, int* io) {
  auto r = std::make_shared<Replace>();
  if (APIRET rc = replacedName(p.path, st, r.get())) return rc;
  r->id = keyOf(st);
  APIRET rc = st.st_nlink == 1 ? makeTemporary(*r, fd, st, cbFile, io) : kInPlace;
  if (rc == NO_ERROR) {
    r->target = fd;
  } else if (rc == kInPlace) {
    *io = fd;
    rc = startInPlace(p.path, fd, st, cbFile, *r);
  }
  if (rc == NO_ERROR) *out = std::move(r);
  return rc;
}

bool replacesAtomically(const OpenRequest& r) {
  return r.ifExists() == OPEN_ACTION_REPLACE_IF_EXISTS && r.access() == OPEN_ACCESS_WRITEONLY;
}

APIRET openExisting(const NativePath& p, const OpenRequest& r, int fd, int flags, ULONG* action,
                    HFILE* ph) {
  struct stat st;
  if (fstat(fd, &st) != 0) return fromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  ShareKey held{};
  if (heldFile(p.path, &held) && (held.dev != keyOf(st).dev || held.ino != keyOf(st).ino))
    return ERROR_ACCESS_DENIED;  // the name no longer means the file being edited
  if (r.ifExists() == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);  // of the status flags, it set only O_NONBLOCK
  std::lock_guard lock(table().mutex);
  if (conflictLocked(keyOf(st), r.access(), r.deny())) return ERROR_SHARING_VIOLATION;
  std::shared_ptr<Replace> replace;
  int io = fd;
  if (r.ifExists() == OPEN_ACTION_REPLACE_IF_EXISTS) {
    if (!(st.st_mode & 0222)) return ERROR_ACCESS_DENIED;
    if (replacesAtomically(r)) {
      if (APIRET rc = startReplace(p, fd, st, r.cbFile, &replace, &io)) return rc;
    } else {
      if (APIRET rc = setSize(fd, p.path, 0)) return rc;
      if (APIRET rc = setSize(fd, p.path, r.cbFile)) return rc;
    }
    *action = FILE_TRUNCATED;
  } else {
    *action = FILE_EXISTED;
  }
  *ph = table().add({io, keyOf(st), r.access(), r.deny(), true, false, std::move(replace)});
  return NO_ERROR;
}

APIRET openCreated(const NativePath& p, const OpenRequest& r, int fd, ULONG* action, HFILE* ph) {
  struct stat st;
  APIRET rc = setSize(fd, p.path, r.cbFile);
  if (rc == NO_ERROR && (r.attr & FILE_READONLY)) fchmod(fd, 0444);
  if (rc == NO_ERROR && fstat(fd, &st) != 0) rc = fromErrno(errno);
  if (rc != NO_ERROR) {
    unlink(p.path.c_str());  // a file that could not be made as asked is not left behind
    return rc;
  }
  std::lock_guard lock(table().mutex);
  *action = FILE_CREATED;
  *ph = table().add({fd, keyOf(st), r.access(), r.deny(), true, false, nullptr});
  return NO_ERROR;
}

// Anything but a regular file (or a missing name) is refused before it is opened, so that no
// open waits on a FIFO or wakes a device; O_NONBLOCK covers a swap in between.
APIRET refuseSpecial(const NativePath& p) {
  struct stat st = p.st;  // mapPath's probe followed the name already when it found it
  if ((p.probed || stat(p.path.c_str(), &st) == 0) && !S_ISREG(st.st_mode))
    return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

APIRET openNative(const NativePath& p, const OpenRequest& r, ULONG* action, HFILE* ph) {
  if (APIRET rc = refuseSpecial(p)) return rc;
  const int flags = nativeFlags(r) | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = robustFd(open(p.path.c_str(), flags));
    if (fd < 0 && (errno == EISDIR || errno == ENXIO)) return ERROR_ACCESS_DENIED;
    if (fd >= 0) {
      APIRET rc = openExisting(p, r, fd, flags, action, ph);
      if (rc) close(fd);
      return rc;
    }
    if (errno != ENOENT) return fromErrno(errno);
    if (r.ifNew() == 0) return p.parentExists ? ERROR_OPEN_FAILED : ERROR_PATH_NOT_FOUND;
    fd = robustFd(open(p.path.c_str(), (flags & ~O_NONBLOCK) | O_CREAT | O_EXCL, 0644));
    if (fd >= 0) return openCreated(p, r, fd, action, ph);
    if (errno == ENOENT) return missingError(p);
    if (errno != EEXIST) return fromErrno(errno);
    // Someone created it between the two opens: open it as an existing file.
  }
  return ERROR_OPEN_FAILED;
}

APIRET openFile(const char* name, const OpenRequest& r, ULONG* action, HFILE* ph) {
  if (APIRET rc = checkRequest(r)) return rc;
  NativePath p;
  if (APIRET rc = mapPath(name, &p, Probe::Follow)) return rc;
  return openNative(p, r, action, ph);
}

// ---- DosRead, DosWrite ----

// A handle's descriptor for the length of one call: DosClose waits for the call to end.
struct InUse {
  int fd = -1;
  bool regular = false;
  std::shared_ptr<std::shared_mutex> entry;
  std::shared_lock<std::shared_mutex> lock;
};

enum class Need { Any, Read, Write };

APIRET use(HFILE h, Need need, InUse* u) {
  std::lock_guard lock(table().mutex);
  OpenFile* f = table().find(h);
  if (!f) return ERROR_INVALID_HANDLE;
  if ((need == Need::Read && !reads(f->access)) || (need == Need::Write && !writes(f->access)))
    return ERROR_ACCESS_DENIED;
  u->fd = f->fd;
  u->regular = f->regular;
  u->entry = f->inUse;
  // Never waits: a handle still in the table is not being closed.
  u->lock = std::shared_lock<std::shared_mutex>(*u->entry);
  return NO_ERROR;
}

APIRET readFile(HFILE h, void* buf, ULONG cb, ULONG* actual) {
  InUse u;
  if (APIRET rc = use(h, Need::Read, &u)) return rc;
  const int fd = u.fd;
  const bool regular = u.regular;
  ULONG done = 0;
  while (done < cb) {
    ssize_t n = read(fd, static_cast<char*>(buf) + done, cb - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *actual = done;
      return fromErrno(errno, IoKind::Read);
    }
    done += ULONG(n);
    if (n == 0 || !regular) break;
  }
  *actual = done;
  return NO_ERROR;
}

// A replace whose write failed is not completed: DosClose keeps the old file.
void markFailed(HFILE h, APIRET rc) {
  std::lock_guard lock(table().mutex);
  OpenFile* f = table().find(h);
  if (f && f->replace && f->replace->failed == NO_ERROR) f->replace->failed = rc;
}

APIRET writeFile(HFILE h, const void* buf, ULONG cb, ULONG* actual) {
  InUse u;
  if (APIRET rc = use(h, Need::Write, &u)) return rc;
  const int fd = u.fd;
  ULONG done = 0;
  while (done < cb) {
    ssize_t n = write(fd, static_cast<const char*>(buf) + done, cb - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *actual = done;
      APIRET rc = n == 0 ? ERROR_WRITE_FAULT : fromErrno(errno, IoKind::Write);
      markFailed(h, rc);
      return rc;
    }
    done += ULONG(n);
  }
  *actual = done;
  return NO_ERROR;
}

// ---- DosSetFilePtr ----

APIRET seekFile(HFILE h, LONG ib, ULONG method, ULONG* actual) {
  InUse u;
  if (APIRET rc = use(h, Need::Any, &u)) return rc;
  const int fd = u.fd;
  if (method > FILE_END) return ERROR_INVALID_FUNCTION;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t base = method == FILE_BEGIN ? 0 : lseek(fd, 0, whence);
  if (base < 0) return fromErrno(errno);
  off_t target = base + off_t(ib);
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (target > off_t(0xFFFFFFFFu)) return ERROR_INVALID_PARAMETER;
  if (lseek(fd, target, SEEK_SET) < 0) return fromErrno(errno);
  if (actual) *actual = ULONG(target);
  return NO_ERROR;
}

// ---- DosQueryFileInfo ----

void toFDateTime(time_t t, FDATE* d, FTIME* tm) {
  struct tm local;
  localtime_r(&t, &local);
  int year = local.tm_year + 1900 - 1980;
  if (year < 0) {  // before what FDATE can hold: 1 January 1980
    *d = FDATE{1, 1, 0};
    *tm = FTIME{0, 0, 0};
    return;
  }
  *d = FDATE{USHORT(local.tm_mday), USHORT(local.tm_mon + 1), USHORT(year > 127 ? 127 : year)};
  *tm = FTIME{USHORT(local.tm_sec / 2), USHORT(local.tm_min), USHORT(local.tm_hour)};
}

ULONG clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(v); }

APIRET queryStandard(int fd, FILESTATUS3* out) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return fromErrno(errno);
  // FILESTATUS3 holds a 32-bit size; a larger one would be a wrong answer, not a clamped one.
  if (sx.stx_size > 0xFFFFFFFFu) return ERROR_BUFFER_OVERFLOW;
  FILESTATUS3 fs{};
  time_t born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  toFDateTime(born, &fs.fdateCreation, &fs.ftimeCreation);
  toFDateTime(sx.stx_atime.tv_sec, &fs.fdateLastAccess, &fs.ftimeLastAccess);
  toFDateTime(sx.stx_mtime.tv_sec, &fs.fdateLastWrite, &fs.ftimeLastWrite);
  fs.cbFile = clamp32(sx.stx_size);
  fs.cbFileAlloc = clamp32(uint64_t(sx.stx_blocks) * 512);
  fs.attrFile =
      (S_ISDIR(sx.stx_mode) ? FILE_DIRECTORY : 0) | ((sx.stx_mode & 0222) ? 0 : FILE_READONLY);
  *out = fs;
  return NO_ERROR;
}

APIRET queryInfo(HFILE h, ULONG level, void* buf, ULONG cb) {
  InUse u;
  if (APIRET rc = use(h, Need::Any, &u)) return rc;
  const int fd = u.fd;
  if (level != FIL_STANDARD) {
    if (level == FIL_QUERYEASIZE || level == FIL_QUERYEASFROMLIST)
      os2x::unsupported("dos", "DosQueryFileInfo", "extended attributes");
    return ERROR_INVALID_LEVEL;
  }
  if (!buf) return ERROR_INVALID_PARAMETER;
  if (cb < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  return queryStandard(fd, static_cast<FILESTATUS3*>(buf));
}

// ---- DosClose, DosDelete ----

// Completes a replace: the new content durable, then put in place of the file it replaces,
// then the folder durable. Any failure keeps the old file.
APIRET commitReplace(int fd, Replace& r, APIRET fault) {
  APIRET rc = r.failed ? r.failed : fault;
  if (r.inPlace) return finishInPlace(r.edit, fd, rc);  // a failure leaves the marker
  if (rc == NO_ERROR && fsync(fd) != 0) rc = fromErrno(errno, IoKind::Write);
  return commitAtomic(fd, r, rc);
}

APIRET closeFile(HFILE h, APIRET fault) {
  std::unique_ptr<OpenFile> f;
  {
    std::lock_guard lock(table().mutex);
    if (!table().find(h)) return ERROR_INVALID_HANDLE;
    f = std::move(table().files[h]);
  }
  if (f->standard) return fault;
  std::unique_lock wait(*f->inUse);  // calls on the handle in progress end first
  if (f->replace) return commitReplace(f->fd, *f->replace, fault);
  APIRET rc = close(f->fd) == 0 || errno == EINTR ? NO_ERROR : fromErrno(errno, IoKind::Write);
  return rc ? rc : fault;
}

APIRET deleteFile(const char* name) {
  NativePath p;
  if (APIRET rc = mapPath(name, &p)) return rc;
  struct stat st;
  if (lstat(p.path.c_str(), &st) != 0) return errno == ENOENT ? missingError(p) : fromErrno(errno);
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & 0222)))
    return ERROR_ACCESS_DENIED;
  if (isOpen(keyOf(st))) return ERROR_SHARING_VIOLATION;
  return unlink(p.path.c_str()) == 0 ? NO_ERROR : fromErrno(errno);
}

}  // namespace

APIRET openToReplace(const std::string& path, ULONG cbFile, HFILE* ph) {
  NativePath p;
  p.path = path;
  p.probed = stat(path.c_str(), &p.st) == 0;
  p.parentExists = true;  // a name gone meanwhile answers ERROR_OPEN_FAILED
  const OpenRequest r{cbFile, 0, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_WRITEONLY};
  ULONG action = 0;
  return openNative(p, r, &action, ph);
}

APIRET writeHandle(HFILE h, const void* buf, ULONG cb, ULONG* actual) {
  return writeFile(h, buf, cb, actual);
}

APIRET closeHandle(HFILE h) { return closeFile(h, NO_ERROR); }

int robustFd(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int flags = fcntl(fd, F_GETFD);
  const int moved = fcntl(fd, flags >= 0 && (flags & FD_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
  const int err = errno;
  close(fd);
  errno = err;
  return moved;
}

bool shareConflict(ShareKey key, ULONG access, ULONG deny) {
  std::lock_guard lock(table().mutex);
  return conflictLocked(key, access, deny);
}

bool isOpen(ShareKey key) {
  std::lock_guard lock(table().mutex);
  for (auto& f : table().files)
    if (f && !f->standard && f->key.dev == key.dev && f->key.ino == key.ino) return true;
  return false;
}

}  // namespace doscalls

using namespace doscalls;

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2) {
  APIRET rc = takeFault(FileOp::Open);
  ULONG action = 0;
  HFILE h = 0;
  if (rc == NO_ERROR && (!phf || !pulAction)) rc = ERROR_INVALID_PARAMETER;
  if (rc == NO_ERROR && peaop2) {
    os2x::unsupported("dos", "DosOpen", "extended attributes");
    rc = ERROR_INVALID_PARAMETER;
  }
  if (rc == NO_ERROR)
    rc = openFile(pszFileName, {cbFile, ulAttribute, fsOpenFlags, fsOpenMode}, &action, &h);
  if (phf) *phf = rc ? 0 : h;
  if (pulAction) *pulAction = rc ? 0 : action;
  OS2X_TRACE("dos",
             "DosOpen(\"%s\", cb=%u, attr=0x%x, flags=0x%x, mode=0x%x) = %u, hf=%u, action=%u",
             pszFileName ? pszFileName : "(null)", cbFile, ulAttribute, fsOpenFlags, fsOpenMode, rc,
             h, action);
  return rc;
}

namespace {

// DosRead and DosWrite: the fault switch, the argument checks and the count reported.
template <typename Buffer, typename Transfer>
APIRET transfer(const char* api, FileOp op, HFILE h, Buffer buf, ULONG cb, PULONG pcbActual,
                Transfer fn) {
  APIRET rc = takeFault(op);
  ULONG actual = 0;
  if (rc != NO_ERROR && op == FileOp::Write) markFailed(h, rc);  // as a real failure would
  if (rc == NO_ERROR)
    rc = (!buf && cb) || !pcbActual ? ERROR_INVALID_PARAMETER : fn(h, buf, cb, &actual);
  if (pcbActual) *pcbActual = actual;
  OS2X_TRACE("dos", "%s(%u, cb=%u) = %u, actual=%u", api, h, cb, rc, actual);
  return rc;
}

}  // namespace

APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  return transfer("DosRead", FileOp::Read, hFile, pBuffer, cbRead, pcbActual, readFile);
}

APIRET APIENTRY DosWrite(HFILE hFile, CPVOID pBuffer, ULONG cbWrite, PULONG pcbActual) {
  return transfer("DosWrite", FileOp::Write, hFile, pBuffer, cbWrite, pcbActual, writeFile);
}

APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
  APIRET rc = takeFault(FileOp::SetFilePtr);
  if (rc == NO_ERROR) rc = seekFile(hFile, ib, method, ibActual);
  OS2X_TRACE("dos", "DosSetFilePtr(%u, %d, method=%u) = %u, pos=%u", hFile, ib, method, rc,
             ibActual && rc == NO_ERROR ? *ibActual : 0);
  return rc;
}

APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
  APIRET rc = takeFault(FileOp::QueryFileInfo);
  if (rc == NO_ERROR) rc = queryInfo(hf, ulInfoLevel, pInfo, cbInfoBuf);
  OS2X_TRACE("dos", "DosQueryFileInfo(%u, level=%u, cb=%u) = %u, size=%u", hf, ulInfoLevel,
             cbInfoBuf, rc, rc == NO_ERROR ? static_cast<FILESTATUS3*>(pInfo)->cbFile : 0);
  return rc;
}

APIRET APIENTRY DosDelete(PCSZ pszFile) {
  APIRET rc = deleteFile(pszFile);
  OS2X_TRACE("dos", "DosDelete(\"%s\") = %u", pszFile ? pszFile : "(null)", rc);
  return rc;
}

APIRET APIENTRY DosClose(HFILE hFile) {
  APIRET fault = takeFault(FileOp::Close);
  APIRET rc = closeFile(hFile, fault);  // a failing close still closes the handle
  OS2X_TRACE("dos", "DosClose(%u) = %u", hFile, rc);
  return rc;
}

// The atomic replace of an existing file: a temporary file beside it that is given the file's
// owner, group, mode and extended attributes, synced, exchanged with the name, checked to have
// given up the file opened (else swapped back), and the folder synced. DosOpen and DosClose use
// it for a write-only replace.
#include "internal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace doscalls {

// Opens the folder of path and checks that base there is the file st (no symlink).
namespace {

bool nameIsFile(const std::string& path, const struct stat& st, Replace* r) {
  r->folder = dirOf(path);
  r->base = baseOf(path);
  r->dir = robustFd(open(r->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat now;
  return r->dir >= 0 && fstatat(r->dir, r->base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

}  // namespace

// The folder and name that a replace renames into: through symlinks, the file they lead to.
// A name that is the file itself needs no resolving.
APIRET replacedName(const std::string& path, const struct stat& st, Replace* r) {
  if (nameIsFile(path, st, r)) return NO_ERROR;
  if (r->dir >= 0) close(r->dir);
  r->dir = -1;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return fromErrno(errno);
  std::string resolved(real);
  std::free(real);
  if (nameIsFile(resolved, st, r)) return NO_ERROR;
  return r->dir < 0 ? fromErrno(errno) : ERROR_ACCESS_DENIED;  // moved while we looked
}

namespace {

// The extended attributes of from (ACLs among them) on to; false when any is not copied.
bool copyAttributes(int from, int to) {
  ssize_t n = flistxattr(from, nullptr, 0);
  if (n < 0) return errno == ENOTSUP || errno == ENOSYS;  // the file system keeps none
  std::vector<char> names(size_t(n) + 1);
  n = flistxattr(from, names.data(), names.size());
  if (n < 0) return false;
  std::vector<char> value;
  for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    ssize_t cb = fgetxattr(from, name, nullptr, 0);
    if (cb < 0) return false;
    value.resize(size_t(cb) + 1);
    cb = fgetxattr(from, name, value.data(), value.size());
    if (cb < 0 || fsetxattr(to, name, value.data(), size_t(cb), 0) != 0) return false;
  }
  return true;
}

}  // namespace

// A new file beside the target, exclusive create (a name that exists, also as a link, is never
// opened) with this mode less the umask, locked as live for the sweep of other replaces.
// kInPlace when the folder takes no new file.
APIRET createTemporary(Replace& r, mode_t mode, int* tmpFd) {
  const std::string prefix = temporaryPrefix(r.base, ".dnew");
  removeStaleTemporaries(r.dir, r.folder, prefix);
  std::string tmpl = prefix + "XXXXXX";
  *tmpFd = -1;
  for (int attempt = 0; attempt < 16 && *tmpFd < 0; ++attempt) {
    r.temporary = tmpl;
    unsigned char noise[6] = {};
    if (getrandom(noise, sizeof noise, 0) != ssize_t(sizeof noise)) noise[0] ^= uint8_t(attempt);
    for (size_t i = 0; i < sizeof noise; ++i)
      r.temporary[prefix.size() + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[noise[i] % 36];
    *tmpFd = robustFd(openat(r.dir, r.temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (*tmpFd < 0 && (errno == EACCES || errno == EPERM)) return kInPlace;
    if (*tmpFd < 0 && errno != EEXIST) return fromErrno(errno, IoKind::Write);
  }
  if (*tmpFd < 0) return ERROR_CANNOT_MAKE;
  lockWhole(*tmpFd);
  return NO_ERROR;
}

// Makes the temporary file of an atomic replace: exclusive create beside the file, its owner,
// group, mode and extended attributes, cbFile bytes. kInPlace when the folder takes no new file
// or the new one could not be made what the old one is.
APIRET makeTemporary(Replace& r, int target, const struct stat& st, ULONG cbFile, int* tmpFd) {
  if (APIRET rc = createTemporary(r, 0600, tmpFd)) return rc;
  struct stat made;
  APIRET rc = fstat(*tmpFd, &made) == 0 ? NO_ERROR : fromErrno(errno);
  if (rc == NO_ERROR && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
      fchown(*tmpFd, st.st_uid, st.st_gid) != 0)
    rc = kInPlace;  // not allowed to give it away: the file would change hands
  if (rc == NO_ERROR && fchmod(*tmpFd, st.st_mode & 07777) != 0) rc = fromErrno(errno);
  if (rc == NO_ERROR && !copyAttributes(target, *tmpFd)) rc = kInPlace;
  if (rc == NO_ERROR && ftruncate(*tmpFd, off_t(cbFile)) != 0) rc = fromErrno(errno, IoKind::Write);
  if (rc != NO_ERROR) {
    unlinkat(r.dir, r.temporary.c_str(), 0);
    close(*tmpFd);
    *tmpFd = -1;
  }
  return rc;
}

namespace {

// Whether the name in the folder is the file key.
bool nameMeans(int dir, const std::string& name, ShareKey key) {
  struct stat now;
  return fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && keyOf(now).dev == key.dev &&
         keyOf(now).ino == key.ino;
}

// Puts the temporary file (open as fd) in the file's place. The exchange leaves under the
// temporary name what the file's name held: the file opened, unless someone swapped the name
// meanwhile. Then what came out goes back, until the temporary name gives up the file replaced
// (the edit landed) or the new file (it did not): never is another file removed or replaced.
// Where the file system cannot exchange, the name is checked just before the rename.
APIRET putInPlace(int fd, Replace& r) {
  if (renameat2(r.dir, r.temporary.c_str(), r.dir, r.base.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return fromErrno(errno, IoKind::Write);
    if (!nameMeans(r.dir, r.base, r.id)) return ERROR_ACCESS_DENIED;
    return renameat(r.dir, r.temporary.c_str(), r.dir, r.base.c_str()) == 0
               ? NO_ERROR
               : fromErrno(errno, IoKind::Write);
  }
  struct stat mine;
  if (fstat(fd, &mine) != 0) return fromErrno(errno);
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (nameMeans(r.dir, r.temporary, r.id)) {
      unlinkat(r.dir, r.temporary.c_str(), 0);  // the old file
      return NO_ERROR;
    }
    if (nameMeans(r.dir, r.temporary, keyOf(mine))) {
      unlinkat(r.dir, r.temporary.c_str(), 0);  // the new content, back under its own name
      return ERROR_ACCESS_DENIED;
    }
    if (renameat2(r.dir, r.temporary.c_str(), r.dir, r.base.c_str(), RENAME_EXCHANGE) != 0) break;
  }
  return ERROR_ACCESS_DENIED;  // the name was pointed elsewhere meanwhile
}

}  // namespace

APIRET commitAtomic(int fd, Replace& r, APIRET rc) {
  if (rc == NO_ERROR) rc = putInPlace(fd, r);
  if (rc != NO_ERROR) {
    struct stat mine;  // only our own new file goes, never what a swap left there
    if (fstat(fd, &mine) == 0 && nameMeans(r.dir, r.temporary, keyOf(mine)))
      unlinkat(r.dir, r.temporary.c_str(), 0);
    close(fd);
    return rc;
  }
  rc = close(fd) == 0 || errno == EINTR ? NO_ERROR : fromErrno(errno, IoKind::Write);
  if (fsync(r.dir) != 0 && rc == NO_ERROR) rc = fromErrno(errno, IoKind::Write);
  return rc;
}

namespace {

APIRET writeAll(int fd, const void* data, ULONG cb) {
  ULONG done = 0;
  while (done < cb) {
    ssize_t n = write(fd, static_cast<const char*>(data) + done, cb - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? ERROR_WRITE_FAULT : fromErrno(errno, IoKind::Write);
    done += ULONG(n);
  }
  return NO_ERROR;
}

constexpr APIRET kThere = APIRET(-2);  // a file appeared under the name meanwhile

// Puts the synced temporary file under a name that nothing holds yet; kThere when something
// does by now.
APIRET publishNew(const Replace& r) {
  if (renameat2(r.dir, r.temporary.c_str(), r.dir, r.base.c_str(), RENAME_NOREPLACE) == 0)
    return NO_ERROR;
  if (errno == EEXIST) return kThere;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return fromErrno(errno, IoKind::Write);
  if (linkat(r.dir, r.temporary.c_str(), r.dir, r.base.c_str(), 0) != 0)
    return errno == EEXIST ? kThere : fromErrno(errno, IoKind::Write);
  unlinkat(r.dir, r.temporary.c_str(), 0);
  return NO_ERROR;
}

// A file that does not exist yet, made whole: a new temporary file (0644 less the umask),
// written, synced, given the name and the folder synced.
APIRET createWhole(const std::string& path, const void* data, ULONG cb) {
  Replace r;
  r.folder = dirOf(path);
  r.base = baseOf(path);
  r.dir = robustFd(open(r.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (r.dir < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : fromErrno(errno);
  int fd = -1;
  APIRET rc = createTemporary(r, 0644, &fd);
  if (rc == kInPlace) return ERROR_ACCESS_DENIED;  // the folder takes no new file
  if (rc != NO_ERROR) return rc;
  rc = writeAll(fd, data, cb);
  if (rc == NO_ERROR && fsync(fd) != 0) rc = fromErrno(errno, IoKind::Write);
  if (rc == NO_ERROR) rc = publishNew(r);
  if (rc != NO_ERROR) unlinkat(r.dir, r.temporary.c_str(), 0);
  if (close(fd) != 0 && errno != EINTR && rc == NO_ERROR) rc = fromErrno(errno, IoKind::Write);
  if (rc == NO_ERROR && fsync(r.dir) != 0) rc = fromErrno(errno, IoKind::Write);
  return rc;
}

// An existing file, replaced as DosOpen and DosClose replace it: atomically, or in place where a
// new file could not be what it is (another link to it, an owner that cannot be given, ...).
APIRET replaceExisting(const std::string& path, const void* data, ULONG cb) {
  HFILE h = 0;
  if (APIRET rc = openToReplace(path, cb, &h)) return rc == ERROR_OPEN_FAILED ? kThere : rc;
  ULONG actual = 0;
  APIRET rc = writeHandle(h, data, cb, &actual);  // a failed write makes the close discard it
  APIRET closed = closeHandle(h);
  return rc != NO_ERROR ? rc : closed;
}

// The name a write goes to: through symlinks at the end of path (one that dangles too) the name
// they lead to; the kernel follows those of the folders on the way.
APIRET followLinks(const std::string& path, std::string* out) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = p;
      return NO_ERROR;
    }
    std::vector<char> to(size_t(st.st_size > 0 ? st.st_size : 4095) + 2);
    ssize_t n = readlink(p.c_str(), to.data(), to.size());
    if (n < 0) return fromErrno(errno);
    if (size_t(n) >= to.size()) continue;  // it grew meanwhile: read it again
    const std::string target(to.data(), size_t(n));
    p = target[0] == '/' ? target : dirOf(p) + "/" + target;
  }
  return ERROR_PATH_NOT_FOUND;  // a loop of links
}

}  // namespace

APIRET replaceWhole(const char* path, const void* data, ULONG cb) {
  if (!path || !*path || (!data && cb)) return ERROR_INVALID_PARAMETER;
  std::string name;
  if (APIRET rc = followLinks(path, &name)) return rc;
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat st;
    const bool there = stat(name.c_str(), &st) == 0;
    if (!there && errno != ENOENT) return fromErrno(errno);
    if (there && !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    APIRET rc = there ? replaceExisting(name, data, cb) : createWhole(name, data, cb);
    if (rc != kThere) return rc;  // else it came or went meanwhile: look again
  }
  return ERROR_ACCESS_DENIED;
}

}  // namespace doscalls

APIRET os2x::dos::replaceWhole(const char* pszPath, const void* pData, ULONG cb) {
  const APIRET rc = doscalls::replaceWhole(pszPath, pData, cb);
  OS2X_TRACE("dos", "replaceWhole(\"%s\", cb=%u) = %u", pszPath ? pszPath : "(null)", cb, rc);
  return rc;
}

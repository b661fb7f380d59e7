// DosCopy: content, permissions and times, with the kernel's copy. The target appears whole or
// not at all, and durably: the bytes go to a temporary file beside it, which is synced, renamed
// over it, and the folder synced. Temporary files that a killed copy left are removed by the
// next copy of that name.
#include "internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace doscalls {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The kernel's copy (copy_file_range, else sendfile), plain read/write as a last resort.
APIRET copyBytes(int in, int out, off_t size) {
  off_t done = 0;
  bool kernel = true;
  std::vector<char> buf;
  while (done < size) {
    ssize_t n = -1;
    if (kernel) {
      n = copy_file_range(in, nullptr, out, nullptr, size_t(size - done), 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
        n = sendfile(out, in, nullptr, size_t(size - done));
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        kernel = false;
        continue;
      }
    } else {
      buf.resize(1 << 20);
      n = read(in, buf.data(), buf.size());
      if (n > 0 && write(out, buf.data(), size_t(n)) != n) n = -1;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fromErrno(errno, IoKind::Write);
    if (n == 0) break;  // the source shrank while we copied
    done += n;
  }
  return NO_ERROR;
}

}  // namespace

std::string dirOf(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

std::string baseOf(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string temporaryPrefix(const std::string& base, const char* tag) { return "." + base + tag; }

bool lockWhole(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

namespace {

bool isOurStale(int dirFd, const char* name) {
  Fd f;
  f.fd = robustFd(openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st, now;
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
    return false;
  if (!lockWhole(f.fd)) return false;  // a live copy holds it
  return fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
         now.st_ino == st.st_ino;
}

}  // namespace

namespace {

// A stale temporary file is what a copy or replace killed before this process looked left:
// this process removes its own on every failure. So one sweep per folder and name is enough.
// The folder is known by its path and its identity, so that a new folder under an old name (or
// an old inode under a new name) is swept again.
bool firstSweep(int dirFd, const std::string& dirPath, const std::string& prefix) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return true;
  static std::mutex mutex;
  static auto* swept = new std::set<std::string>;  // lives as long as the process
  std::string key =
      std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + dirPath + "/" + prefix;
  std::lock_guard lock(mutex);
  if (swept->size() >= 4096) swept->clear();  // sweeping again costs only time
  return swept->insert(std::move(key)).second;
}

}  // namespace

void removeStaleTemporaries(int dirFd, const std::string& dirPath, const std::string& prefix) {
  if (!firstSweep(dirFd, dirPath, prefix)) return;
  int scan = robustFd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* d = scan >= 0 ? fdopendir(scan) : nullptr;
  if (!d) {
    if (scan >= 0) close(scan);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        isOurStale(dirFd, name.c_str()))
      stale.push_back(name);
  }
  closedir(d);
  for (const std::string& name : stale) unlinkat(dirFd, name.c_str(), 0);
}

namespace {

// Checks the target: an existing one is replaced only with DCPY_EXISTING and when writable.
// An exact copy (of a held file) goes to that very name: a folder, a link to one, a FIFO or a
// device there is refused, never copied into.
APIRET checkTarget(NativePath& dst, const struct stat& src, ULONG option, bool exact) {
  struct stat st = dst.st;  // mapPath's probe made the lstat when it found the name
  const bool found = dst.probed || lstat(dst.path.c_str(), &st) == 0;
  const int lstatErr = found ? 0 : errno;
  // What the name leads to: through a symlink (unless it dangles) what it points to.
  struct stat to = st;
  const bool leads = found && (!S_ISLNK(st.st_mode) || stat(dst.path.c_str(), &to) == 0);
  if (leads && !S_ISREG(to.st_mode)) {
    if (exact || !S_ISDIR(to.st_mode)) return ERROR_ACCESS_DENIED;
    dst.path += "/";  // the caller appends the source's name
    dst.probed = false;
    return ERROR_ALREADY_EXISTS;
  }
  if (!found)
    return lstatErr == ENOENT ? (dst.parentExists ? NO_ERROR : ERROR_PATH_NOT_FOUND)
                              : fromErrno(lstatErr);
  // A read-only backup of ours from earlier is replaced: it would fail every later edit.
  const bool ours = exact && st.st_uid == geteuid();
  if (!(option & DCPY_EXISTING) || (!(st.st_mode & 0222) && !ours)) return ERROR_ACCESS_DENIED;
  if (st.st_dev == src.st_dev && st.st_ino == src.st_ino) return ERROR_ACCESS_DENIED;
  if (shareConflict({uint64_t(st.st_dev), uint64_t(st.st_ino)}, OPEN_ACCESS_WRITEONLY,
                    OPEN_SHARE_DENYNONE))
    return ERROR_SHARING_VIOLATION;
  return NO_ERROR;
}

APIRET publish(const std::string& tmp, const std::string& dst, ULONG option) {
  if (option & DCPY_EXISTING)
    return rename(tmp.c_str(), dst.c_str()) == 0 ? NO_ERROR : fromErrno(errno);
  if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
    return NO_ERROR;
  if (errno == EEXIST) return ERROR_ACCESS_DENIED;
  if (errno != EINVAL) return fromErrno(errno);
  if (link(tmp.c_str(), dst.c_str()) != 0)
    return errno == EEXIST ? ERROR_ACCESS_DENIED : fromErrno(errno);
  unlink(tmp.c_str());
  return NO_ERROR;
}

APIRET syncFolder(int dirFd) {
  return fsync(dirFd) == 0 ? NO_ERROR : fromErrno(errno, IoKind::Write);
}

// The copy of a held file (a backup) is writable by its owner whatever the file's mode: a
// read-only copy would make every later backup of the file fail.
mode_t copyMode(const struct stat& st, bool exact) {
  return (st.st_mode & 07777) | (exact ? S_IWUSR : 0);
}

APIRET fillTemporary(int in, int out, const struct stat& st, bool exact) {
  APIRET rc = copyBytes(in, out, st.st_size);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (rc == NO_ERROR && futimens(out, times) != 0) rc = fromErrno(errno);
  if (rc == NO_ERROR && fchmod(out, copyMode(st, exact)) != 0) rc = fromErrno(errno);
  if (rc == NO_ERROR && fsync(out) != 0) rc = fromErrno(errno, IoKind::Write);
  return rc;
}

// A folder that takes no new file: the backup that is there already is rewritten where it is
// (it is a regular file: checkTarget saw it; one of ours is made writable first).
APIRET copyOver(int in, const struct stat& st, const std::string& dst) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  Fd out;
  out.fd = robustFd(open(dst.c_str(), O_WRONLY | kFlags));
  if (out.fd < 0 && errno == EACCES) {
    Fd ro;
    ro.fd = robustFd(open(dst.c_str(), O_RDONLY | kFlags));
    struct stat was;
    if (ro.fd >= 0 && fstat(ro.fd, &was) == 0 && S_ISREG(was.st_mode) && was.st_uid == geteuid() &&
        fchmod(ro.fd, (was.st_mode & 07777) | S_IWUSR) == 0)
      out.fd = robustFd(open(dst.c_str(), O_WRONLY | kFlags));
    else
      errno = EACCES;
  }
  if (out.fd < 0) return fromErrno(errno, IoKind::Write);
  struct stat now;
  if (fstat(out.fd, &now) != 0 || !S_ISREG(now.st_mode)) return ERROR_ACCESS_DENIED;
  if (ftruncate(out.fd, 0) != 0) return fromErrno(errno, IoKind::Write);
  if (now.st_uid != geteuid()) {  // another's file keeps its mode and times
    APIRET rc = copyBytes(in, out.fd, st.st_size);
    return rc == NO_ERROR && fsync(out.fd) != 0 ? fromErrno(errno, IoKind::Write) : rc;
  }
  return fillTemporary(in, out.fd, st, true);
}

APIRET copyInto(int in, const struct stat& st, const std::string& dst, ULONG option, bool exact) {
  Fd dir;
  dir.fd = robustFd(open(dirOf(dst).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : fromErrno(errno);
  const std::string prefix = temporaryPrefix(baseOf(dst), ".dcpy");
  removeStaleTemporaries(dir.fd, dirOf(dst), prefix);
  std::string tmp = dirOf(dst) + "/" + prefix + "XXXXXX";
  Fd out;
  out.fd = robustFd(mkostemp(tmp.data(), O_CLOEXEC));
  const int made = out.fd < 0 ? errno : 0;  // the stat below sets errno of its own
  struct stat there;
  if ((made == EACCES || made == EPERM) && exact && (option & DCPY_EXISTING) &&
      stat(dst.c_str(), &there) == 0 && S_ISREG(there.st_mode))
    return copyOver(in, st, dst);
  if (out.fd < 0) return made == ENOENT ? ERROR_PATH_NOT_FOUND : fromErrno(made, IoKind::Write);
  lockWhole(out.fd);  // marks it live for the sweep of other copies
  APIRET rc = fillTemporary(in, out.fd, st, exact);
  if (rc == NO_ERROR) rc = publish(tmp, dst, option);
  if (rc != NO_ERROR) unlink(tmp.c_str());
  return rc == NO_ERROR ? syncFolder(dir.fd) : rc;
}

constexpr int kSourceFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The source's name: when it opens as given, the open answers what mapPath would look up.
APIRET mapSource(const char* from, NativePath* src, Fd* in) {
  if (APIRET rc = exactPath(from, &src->path)) return rc;
  struct stat st;  // a FIFO or device is never opened (openSource checks the descriptor too)
  if (stat(src->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) os2x::unsupported("dos", "DosCopy", "copying a directory tree");
    return ERROR_ACCESS_DENIED;
  }
  in->fd = robustFd(open(src->path.c_str(), kSourceFlags));
  src->parentExists = in->fd >= 0;
  return in->fd >= 0 ? NO_ERROR : mapPath(from, src);
}

// The source, opened without waiting (unless mapSource did): only a regular file is copied.
APIRET openSource(const NativePath& src, Fd* in, struct stat* st) {
  if (in->fd < 0 && stat(src.path.c_str(), st) == 0 && !S_ISREG(st->st_mode)) {
    if (S_ISDIR(st->st_mode)) os2x::unsupported("dos", "DosCopy", "copying a directory tree");
    return ERROR_ACCESS_DENIED;
  }
  if (in->fd < 0) in->fd = robustFd(open(src.path.c_str(), kSourceFlags));
  if (in->fd < 0) return errno == ENOENT ? missingError(src) : fromErrno(errno);
  if (fstat(in->fd, st) != 0) return fromErrno(errno);
  if (S_ISDIR(st->st_mode)) {
    os2x::unsupported("dos", "DosCopy", "copying a directory tree");
    return ERROR_ACCESS_DENIED;
  }
  if (!S_ISREG(st->st_mode)) return ERROR_ACCESS_DENIED;
  ShareKey key{uint64_t(st->st_dev), uint64_t(st->st_ino)}, held{};
  if (heldFile(src.path, &held) && (held.dev != key.dev || held.ino != key.ino))
    return ERROR_ACCESS_DENIED;  // the name no longer means the file being edited
  if (shareConflict(key, OPEN_ACCESS_READONLY, OPEN_SHARE_DENYNONE)) return ERROR_SHARING_VIOLATION;
  return NO_ERROR;
}

APIRET copyFile(const char* from, const char* to, ULONG option) {
  if (option & ~ULONG(DCPY_EXISTING | DCPY_APPEND | DCPY_FAILEAS)) return ERROR_INVALID_PARAMETER;
  if (option & DCPY_APPEND) {
    os2x::unsupported("dos", "DosCopy", "DCPY_APPEND");
    return ERROR_INVALID_PARAMETER;
  }
  NativePath src, dst;
  Fd in;
  if (APIRET rc = mapSource(from, &src, &in)) return rc;
  if (APIRET rc = mapPath(to, &dst)) return rc;
  struct stat st;
  if (APIRET rc = openSource(src, &in, &st)) return rc;
  ShareKey held{};
  const bool exact = heldFile(src.path, &held);
  APIRET rc = checkTarget(dst, st, option, exact);
  if (rc == ERROR_ALREADY_EXISTS) {  // into a directory, under the source's name
    dst.path += baseOf(src.path);
    dst.parentExists = true;
    dst.probed = false;
    rc = checkTarget(dst, st, option, true);
    if (rc == ERROR_ALREADY_EXISTS) rc = ERROR_ACCESS_DENIED;
  }
  return rc ? rc : copyInto(in.fd, st, dst.path, option, exact);
}

}  // namespace
}  // namespace doscalls

APIRET APIENTRY DosCopy(PCSZ pszOld, PCSZ pszNew, ULONG option) {
  APIRET rc = doscalls::takeFault(os2x::dos::FileOp::Copy);
  if (rc == NO_ERROR) rc = doscalls::copyFile(pszOld, pszNew, option);
  OS2X_TRACE("dos", "DosCopy(\"%s\", \"%s\", 0x%x) = %u", pszOld ? pszOld : "(null)",
             pszNew ? pszNew : "(null)", option, rc);
  return rc;
}

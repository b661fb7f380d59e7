// Holds: a file kept for one edit from its first read to the end of its rewrite. Between
// processes an open file description lock (F_OFD_SETLK) keeps two edits apart; share modes only
// work within a process. Anyone who can read a file can take a read lock on it, which keeps
// every write lock off: where only read locks stand in the way, the edit takes the write lock of
// a lock file beside the file (".NAME.dlock", open only to those who may write the file) and a
// read lock on the file. A read lock of a reader never stops it, and each edit still excludes the
// other: one that holds the file's write lock keeps the other's read lock off, and two that go
// by the lock file meet there. In this process the held name stays bound to the held file, so that a
// name swapped meanwhile is never read, copied or replaced in its place.
#include "internal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace doscalls {
namespace {

struct Hold {
  ULONG id;
  std::string path;  // native
  int fd;            // -1: nothing to lock (a missing file held without fCreate)
  ShareKey key;
  unsigned count;
  int beside = -1;  // the lock file, when readers kept the file's write lock off
  std::string besidePath;
};

// Lets go of the lock file: its name goes first, while we hold it (an edit that waited on it
// then finds the name gone or another file's, and tries again).
void dropBeside(int fd, const std::string& path) {
  if (fd < 0) return;
  struct stat mine, now;
  if (fstat(fd, &mine) == 0 && lstat(path.c_str(), &now) == 0 && now.st_dev == mine.st_dev &&
      now.st_ino == mine.st_ino)
    unlink(path.c_str());
  close(fd);
}

struct Holds {
  std::mutex mutex;
  std::vector<Hold> list;
  ULONG next = 1;
  Hold* byPath(const std::string& path) {
    for (Hold& h : list)
      if (h.path == path) return &h;
    return nullptr;
  }
};

Holds& holds();

// Holds belong to the process that took them: a forked child starts with none (closing its
// copies of the descriptors leaves the parent's locks in place).
void beforeFork() { holds().mutex.lock(); }
void afterForkInParent() { holds().mutex.unlock(); }
void afterForkInChild() {
  for (Hold& h : holds().list) {
    if (h.fd >= 0) close(h.fd);
    if (h.beside >= 0) close(h.beside);  // the parent's, named and locked still
  }
  holds().list.clear();
  holds().mutex.unlock();
}

Holds& holds() {
  static Holds* h = [] {
    auto* made = new Holds;  // lives as long as the process: forks may come at any time
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    return made;
  }();
  return *h;
}

using Clock = std::chrono::steady_clock;

constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Opens the file for its lock: read-write, creating it when asked, never blocking on a FIFO.
// *locks is false when this process may not write it (its rewrite will be refused anyway).
APIRET openForHold(const NativePath& p, bool create, int* fd, bool* locks) {
  const int base = kOpenFlags;
  *locks = true;
  struct stat st;
  if (stat(p.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  *fd = robustFd(open(p.path.c_str(), O_RDWR | base));
  if (*fd < 0 && errno == ENOENT && create && p.parentExists) {
    *fd = robustFd(open(p.path.c_str(), O_RDWR | O_CREAT | O_EXCL | base, 0644));
    if (*fd < 0 && errno == EEXIST) *fd = robustFd(open(p.path.c_str(), O_RDWR | base));
  }
  if (*fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    *locks = false;
    *fd = robustFd(open(p.path.c_str(), O_RDONLY | base));
  }
  if (*fd >= 0) return NO_ERROR;
  if (errno == ENOENT) return missingError(p);
  if (errno == EISDIR || errno == ENXIO) return ERROR_ACCESS_DENIED;
  return fromErrno(errno);
}

// A file system that keeps no locks (some network and FUSE mounts): the edit goes on without
// one, as it would without holds, and says once per file that processes are not kept apart.
bool lockUnsupported(int err) {
  return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

void sayUnlocked(const std::string& path) {
  static std::mutex mutex;
  static auto* said = new std::set<std::string>;  // lives as long as the process
  {
    std::lock_guard lock(mutex);
    if (said->size() >= 256 || !said->insert(path).second) return;
  }
  os2x::dos::reportFile(path.c_str(), "edited without a lock", ERROR_NOT_SUPPORTED,
                        "its file system refuses locks, so two processes are not kept apart there");
}

bool takeLock(int fd) {
  if (takeFault(os2x::dos::FileOp::Lock) != NO_ERROR) {
    errno = ENOLCK;
    return false;
  }
  return lockWhole(fd);
}

// Not an error: the name came to mean another file while the hold waited, so it opens again.
constexpr APIRET kMoved = 0x10000;

// Whether only read locks keep the write lock off the file (a reader's, or an edit that went
// by the lock file).
bool onlyReadLocks(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_RDLCK;
}

bool readLock(int fd) {
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Gives a new lock file to those who may write the file st: its group, and read and write for
// each class that may write the file (opening it for the lock needs both).
void shareWithWriters(int fd, const struct stat& st) {
  giveGroup(fd, st.st_gid);  // one outside the group: its writers go by the file's own lock
  mode_t mode = 0600;
  if (st.st_mode & S_IWGRP) mode |= 0060;
  if (st.st_mode & S_IWOTH) mode |= 0006;
  fchmod(fd, mode);
}

enum class Beside { Held, Busy, None };

// The edit's lock by the lock file beside the file fd (st): its write lock, the name still
// meaning it, then a read lock on the file. Busy: another edit has one of them; None: no lock
// file can be used here (a folder not ours, one planted by someone who may not write the file).
Beside lockBeside(const std::string& path, int fd, const struct stat& st, int* out,
                  std::string* lockPath) {
  std::string real = path;
  if (char* r = realpath(path.c_str(), nullptr)) {  // beside the file itself, not a link to it
    real = r;
    std::free(r);
  }
  *lockPath = dirOf(real) + "/" + temporaryPrefix(baseOf(real), ".dlock");
  const int flags = O_RDWR | O_NOFOLLOW | kOpenFlags;
  int lfd = robustFd(open(lockPath->c_str(), flags));
  if (lfd < 0 && errno == ENOENT) {
    lfd = robustFd(open(lockPath->c_str(), flags | O_CREAT | O_EXCL, 0600));
    if (lfd >= 0) shareWithWriters(lfd, st);
    if (lfd < 0 && errno == EEXIST) return Beside::Busy;  // made meanwhile: again
  }
  if (lfd < 0) return Beside::None;
  struct stat ls, now;
  if (fstat(lfd, &ls) != 0 || !S_ISREG(ls.st_mode) || ls.st_nlink != 1 || !madeByWriter(ls, st)) {
    close(lfd);
    return Beside::None;
  }
  if (!lockWhole(lfd)) {
    close(lfd);
    return Beside::Busy;
  }
  if (lstat(lockPath->c_str(), &now) != 0 || now.st_dev != ls.st_dev || now.st_ino != ls.st_ino) {
    close(lfd);  // removed by the edit that held it
    return Beside::Busy;
  }
  if (!readLock(fd)) {  // an edit holds the file's write lock now
    dropBeside(lfd, *lockPath);
    return Beside::Busy;
  }
  *out = lfd;
  return Beside::Held;
}

// The wait between two tries. A signal handled on this thread (a program asked to end) leaves
// the wait at most a second more: the end it asks for does not wait for another's edit.
void pause5ms(Clock::time_point* deadline) {
  struct timespec ts = {0, 5000000};
  if (nanosleep(&ts, nullptr) != 0 && errno == EINTR)
    *deadline = std::min(*deadline, Clock::now() + std::chrono::seconds(1));
}

// Locks fd's file once the lock is free and the name still means that file; *beside is the
// lock file when the edit goes by one.
// Returns NO_ERROR, ERROR_LOCK_VIOLATION (deadline passed) or kMoved.
APIRET lockOpened(const NativePath& p, int fd, bool locks, Clock::time_point deadline,
                  ShareKey* key, int* beside, std::string* besidePath) {
  struct stat st, now;
  if (fstat(fd, &st) != 0) return fromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  while (locks && !takeLock(fd)) {
    if (lockUnsupported(errno)) {
      sayUnlocked(p.path);
      break;
    }
    if (errno != EAGAIN && errno != EACCES) return fromErrno(errno);
    if (onlyReadLocks(fd) && lockBeside(p.path, fd, st, beside, besidePath) == Beside::Held) break;
    if (Clock::now() >= deadline) return ERROR_LOCK_VIOLATION;
    pause5ms(&deadline);
  }
  if (stat(p.path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    dropBeside(*beside, *besidePath);
    *beside = -1;
    return kMoved;  // replaced by the edit we waited for: hold the new file
  }
  *key = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return NO_ERROR;
}

// *fd may come open read-write already.
APIRET acquire(const NativePath& p, ULONG msWait, bool create, int* fd, ShareKey* key, int* beside,
               std::string* besidePath) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(msWait);
  for (;;) {
    bool locks = true;
    if (APIRET rc = *fd >= 0 ? NO_ERROR : openForHold(p, create, fd, &locks)) {
      *fd = -1;
      return rc == ERROR_FILE_NOT_FOUND && !create ? NO_ERROR : rc;
    }
    APIRET rc = lockOpened(p, *fd, locks, deadline, key, beside, besidePath);
    if (rc == NO_ERROR) return rc;
    close(*fd);
    *fd = -1;
    if (rc != kMoved) return rc;
  }
}

// A name that opens as given needs no mapping: the open answers what mapPath would look up.
APIRET openAsGiven(const char* name, NativePath* p, int* fd) {
  if (APIRET rc = exactPath(name, &p->path)) return rc;
  // Only a regular file is opened: opening a FIFO would release a writer blocked on it, and a
  // device may act on the open. The descriptor is checked again once open.
  struct stat st;
  if (stat(p->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  *fd = robustFd(open(p->path.c_str(), O_RDWR | kOpenFlags));
  p->parentExists = *fd >= 0;
  return *fd >= 0 ? NO_ERROR : mapPath(name, p);
}

APIRET holdPath(const char* name, ULONG msWait, bool create, ULONG* id) {
  NativePath p;
  int fd = -1;
  if (APIRET rc = openAsGiven(name, &p, &fd)) return rc;
  {
    std::lock_guard lock(holds().mutex);
    if (Hold* h = holds().byPath(p.path)) {
      if (fd >= 0) close(fd);  // the hold's own descriptor keeps its lock
      ++h->count;
      *id = h->id;
      return NO_ERROR;
    }
  }
  ShareKey key{0, 0};
  int beside = -1;
  std::string besidePath;
  if (APIRET rc = acquire(p, msWait, create, &fd, &key, &beside, &besidePath)) return rc;
  std::lock_guard lock(holds().mutex);
  *id = holds().next++;
  holds().list.push_back({*id, p.path, fd, key, 1, beside, besidePath});
  return NO_ERROR;
}

void release(ULONG id) {
  std::lock_guard lock(holds().mutex);
  auto& list = holds().list;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->id == id) {
      if (--it->count) return;
      dropBeside(it->beside, it->besidePath);
      if (it->fd >= 0) close(it->fd);  // drops the lock
      list.erase(it);
      return;
    }
}

}  // namespace

bool heldFile(const std::string& nativePath, ShareKey* key) {
  std::lock_guard lock(holds().mutex);
  Hold* h = holds().byPath(nativePath);
  if (!h || h->fd < 0) return false;
  *key = h->key;
  return true;
}

}  // namespace doscalls

namespace os2x::dos {

APIRET holdFile(PCSZ pszName, ULONG msWait, BOOL fCreate, ULONG* phold) {
  ULONG id = 0;
  APIRET rc = phold ? doscalls::holdPath(pszName, msWait, fCreate != FALSE, &id)
                    : APIRET(ERROR_INVALID_PARAMETER);
  if (phold) *phold = rc ? 0 : id;
  OS2X_TRACE("dos", "holdFile(\"%s\", %u ms, create=%d) = %u, hold=%u",
             pszName ? pszName : "(null)", msWait, int(fCreate), rc, id);
  return rc;
}

void releaseFile(ULONG hold) {
  OS2X_TRACE("dos", "releaseFile(%u)", hold);
  if (hold) doscalls::release(hold);
}

}  // namespace os2x::dos

// files.cpp - whole-file read and replace for the widget store and the multimedia folder, and
// the lock of the store. The replace is DOSCALLS' (os2x::dos::replaceWhole), the one write of
// every writer.
#include "files.h"
#include "paths.h"

#include <os2x/dos.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace xc::files {
namespace {

std::string why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// "<base>.tmp-" and mkostemp's six letters or digits, or the digits of a pid (older runs).
bool isOurTemporary(const std::string& name, const std::string& base) {
  const std::string prefix = base + ".tmp-";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string tail = name.substr(prefix.size());
  bool digits = true, alnum = true;
  for (unsigned char c : tail) {
    digits = digits && std::isdigit(c);
    alnum = alnum && std::isalnum(c);
  }
  return digits || (alnum && tail.size() == 6);
}

// What a save of an earlier version that was killed left behind ("<name>.tmp-..."); links are
// removed, never followed. The saves of now leave nothing of theirs (DOSCALLS sweeps its own).
void removeOldTemporaries(const std::string& path) {
  const std::string dir = dirName(path), base = baseName(path);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    struct stat st {};
    if (isOurTemporary(e->d_name, base) &&
        ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

std::string dirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string linkTarget(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    char to[PATH_MAX];
    const ssize_t n = ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                          ? ::readlink(p.c_str(), to, sizeof to)
                          : -1;
    if (n <= 0 || size_t(n) == sizeof to) return p;
    const std::string target(to, size_t(n));
    p = target[0] == '/' ? target : dirName(p) + "/" + target;
  }
  return p;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Stamp stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size,
          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

ReadResult readAll(const std::string& path, std::string* content, std::string* error,
                   uint64_t maxBytes) {
  struct stat st {};
  // Looked at before the open, so that no device is ever opened; checked again on the descriptor.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return ReadResult::Missing;
  } else if (!S_ISREG(st.st_mode)) {
    *error = path + " is " + kindOf(st.st_mode) + ", not a regular file";
    return ReadResult::NotRegular;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    *error = why("cannot open", path);
    return ReadResult::Failed;
  }
  ReadResult r = ReadResult::Ok;
  if (::fstat(fd, &st) != 0) {
    *error = why("cannot read", path);
    r = ReadResult::Failed;
  } else if (!S_ISREG(st.st_mode)) {
    *error = path + " is " + kindOf(st.st_mode) + ", not a regular file";
    r = ReadResult::NotRegular;
  } else if (uint64_t(st.st_size) > maxBytes) {
    *error = path + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
             std::to_string(maxBytes) + " allowed";
    r = ReadResult::TooLarge;
  }
  content->clear();
  char buf[8192];
  while (r == ReadResult::Ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = why("cannot read", path);
      r = ReadResult::Failed;
    } else if (n == 0) {
      break;
    } else if (content->size() + size_t(n) > maxBytes) {  // it grew while being read
      *error = path + " grew beyond the " + std::to_string(maxBytes) + " bytes allowed";
      r = ReadResult::TooLarge;
    } else {
      content->append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (r != ReadResult::Ok) content->clear();
  return r;
}

bool replaceAll(const std::string& path, const std::string& content, std::string* error) {
  removeOldTemporaries(path);
  const APIRET rc =
      content.size() > 0xFFFFFFFFu
          ? APIRET(ERROR_BUFFER_OVERFLOW)
          : os2x::dos::replaceWhole(path.c_str(), content.data(), ULONG(content.size()));
  if (rc == NO_ERROR) return true;
  *error = "cannot write " + path + ": " + os2x::dos::errorMeaning(rc) + " (OS/2 error " +
           std::to_string(rc) + ")";
  return false;
}

bool makeDirs(const std::string& dir, std::string* error) {
  if (dir.empty()) return true;
  if (std::string fault = paths::homeFault(dir); !fault.empty()) {
    *error = fault;
    return false;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = dir + " is not a directory";
    return false;
  }
  const std::string parent = dirName(dir);
  if (parent != dir && !makeDirs(parent, error)) return false;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = why("cannot create directory", dir);
    return false;
  }
  return true;
}

Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);  // the lock ends with the descriptor
}

namespace {

// The pid the holder wrote on the first line; it may be a moment late after taking the lock.
pid_t holderOf(int fd) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n > 0 && std::memchr(buf, '\n', size_t(n))) return static_cast<pid_t>(std::atol(buf));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Only our own lock file is used: a link planted in a shared folder (a hard link to someone's
// file, a symlink) would have the pid written into its target.
std::string refusedLock(const std::string& lockPath, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return lockPath + " is not a regular file";
  if (st.st_nlink != 1) return lockPath + " has other names (hard links)";
  if (st.st_uid != ::geteuid()) return lockPath + " belongs to another user";
  return {};
}

}  // namespace

Lock::Result Lock::acquire(const std::string& lockPath, pid_t* holder, std::string* error) {
  int fd = ::open(lockPath.c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  struct stat st {};
  std::string refused;
  if (fd >= 0 && ::fstat(fd, &st) != 0) refused = why("cannot look at", lockPath);
  if (fd >= 0 && refused.empty()) refused = refusedLock(lockPath, st);
  if (fd < 0 || !refused.empty()) {
    *error = fd < 0 ? why("cannot open", lockPath) : refused;
    if (fd >= 0) ::close(fd);
    return Result::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    if (busy)
      *holder = holderOf(fd);
    else
      *error = why("cannot lock", lockPath);
    ::close(fd);
    return busy ? Result::Busy : Result::Failed;
  }
  // The lock holds without the pid; a full disk only leaves the holder unnamed. Written over
  // the first line at a fixed width, never truncating.
  char pid[16] = {};
  const int cb = std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
  [[maybe_unused]] ssize_t n = ::pwrite(fd, pid, size_t(cb), 0);
  fd_ = fd;
  return Result::Held;
}

}  // namespace xc::files

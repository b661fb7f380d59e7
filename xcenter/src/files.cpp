// files.cpp - whole-file read and replace for the widget store and the multimedia folder.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xc::files {
namespace {

// Reads errno, so it must be called straight after the failing call, before another call can
// change it.
std::string why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// A write may take only part of the data: if 4096 of 10000 bytes go out, done becomes 4096 and the
// next turn offers the remaining 5904. Empty content returns true without a write.
bool writeFd(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Best effort: by now the rename has happened, so a failure here is not reported.
void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Examples: "a" gives ".", "/a" gives "/", "/a/b" gives "/a".
std::string dirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

ReadResult readAll(const std::string& path, std::string* content, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Missing leaves both *content and *error untouched.
    if (errno == ENOENT) return ReadResult::Missing;
    *error = why("cannot open", path);
    return ReadResult::Failed;
  }
  content->clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = why("cannot read", path);
      ::close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    content->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadResult::Ok;
}

bool replaceAll(const std::string& path, const std::string& content, std::string* error) {
  // In the same folder as path, since rename cannot cross file systems; the process number keeps
  // two running programs apart.
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = why("cannot create", tmp);
    return false;
  }
  bool ok = writeFd(fd, content);
  if (!ok) *error = why("cannot write", tmp);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    *error = why("cannot flush", tmp);
  }
  // Runs even after a failed write, to release fd; the test of ok keeps the first error message.
  if (::close(fd) != 0 && ok) {
    ok = false;
    *error = why("cannot close", tmp);
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    *error = why("cannot rename " + tmp + " to", path);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  syncDir(dirName(path));
  return true;
}

bool makeDirs(const std::string& dir, std::string* error) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = dir + " is not a directory";
    return false;
  }
  const std::string parent = dirName(dir);
  if (parent != dir && !makeDirs(parent, error)) return false;
  // For "/a/b/" the parent call makes "/a/b" first, and mkdir then answers EEXIST, which is
  // accepted, as it is when another process gets there first.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = why("cannot create directory", dir);
    return false;
  }
  return true;
}

}  // namespace xc::files

// files.h - small file helpers of the host: whole-file read, whole-file replace (DOSCALLS'),
// directory creation, and a lock that dies with its process.
#ifndef XCENTER_FILES_H
#define XCENTER_FILES_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace xc::files {

enum class ReadResult { Ok, Missing, NotRegular, TooLarge, Failed };
// The whole file into *content. The open never blocks and never follows into anything but a
// regular file: a FIFO, device or folder is NotRegular, a file above maxBytes TooLarge (both
// before anything is read), Missing when it does not exist; *error says why for all but Ok and
// Missing.
ReadResult readAll(const std::string& path, std::string* content, std::string* error,
                   uint64_t maxBytes = UINT64_MAX);

// Identity and state of a file, to tell whether someone else changed it.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtimeNs = -1;
  bool operator==(const Stamp&) const = default;
};
Stamp stampOf(const std::string& path);  // size -1 when it is not there

// Replaces path whole with DOSCALLS' write (os2x::dos::replaceWhole): through symlinks the file
// they lead to, atomically and keeping owner, group, mode, extended attributes and ACLs, or in
// place for a file of more than one link; durable when it answers. A new file gets 0644 less the
// umask. Temporary files "<name>.tmp-..." that a killed save of an earlier version left are
// removed first. On failure *error names the file and why.
bool replaceAll(const std::string& path, const std::string& content, std::string* error);

// Creates dir and its missing parents.
bool makeDirs(const std::string& dir, std::string* error);

std::string dirName(const std::string& path);
// The name that path leads to through the symlinks at its end (also one whose target does not
// exist yet): the file that a replace writes. path itself when it is no link.
std::string linkTarget(const std::string& path);
bool exists(const std::string& path);

// An exclusive lock on lockPath that ends with the process (flock), holding the owner's pid.
class Lock {
 public:
  enum class Result { Held, Busy, Failed };
  Lock() = default;
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // Busy with the holder's pid in *holder (0 when it wrote none yet); Failed with *error.
  Result acquire(const std::string& lockPath, pid_t* holder, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace xc::files

#endif

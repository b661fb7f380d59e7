// Pieces shared between the DOSCALLS source files. Not an interface of the library.
#ifndef DOSCALLS_INTERNAL_H
#define DOSCALLS_INTERNAL_H

#define INCL_DOS
#include <os2.h>
#include <os2x/dos.h>
#include <os2x/trace.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace doscalls {

// ---- memory arena (arena.cpp) ----
// The memory object that contains [p, p + cb), or false. Fills its base and size.
bool findObject(const void* p, size_t cb, uintptr_t* base, size_t* size);
// Makes the pages covering [p, p + cb) of an arena object accessible with the object's
// attributes. False when the range is not inside one object.
bool commitRange(const void* p, size_t cb);
// A memory object is about to go: sub-allocation state on it is dropped (suballoc.cpp).
void forgetHeapsIn(uintptr_t base, size_t size);

// ---- errors (errors.cpp) ----
enum class IoKind { Other, Read, Write };
APIRET fromErrno(int err, IoKind kind = IoKind::Other);

// ---- fault injection (faults.cpp) ----
// Counts the call of op; returns the OS/2 error that this call is armed to fail with, or 0.
APIRET takeFault(os2x::dos::FileOp op);

// ---- OS/2 path syntax (paths.cpp) ----
struct NativePath {
  std::string path;           // the native path, with existing components in their on-disk case
  bool parentExists = false;  // every directory before the last component exists
  bool probed = false;        // the path exists as given: st is what the probe's stat said
  struct stat st {};
};
// How mapPath looks at the path as given: lstat, or stat through a final symlink.
enum class Probe { Link, Follow };
// Maps an OS/2 or native path. Errors: ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_DRIVE,
// ERROR_INVALID_NAME, ERROR_FILE_NOT_FOUND (empty name).
APIRET mapPath(const char* os2Path, NativePath* out, Probe probe = Probe::Link);
// The native path as given, without looking at the disk; mapPath's errors.
APIRET exactPath(const char* os2Path, std::string* out);
// The error for a missing file: ERROR_FILE_NOT_FOUND or, when a directory on the way is
// missing, ERROR_PATH_NOT_FOUND.
APIRET missingError(const NativePath& p);
// The entry of dir whose name equals name without regard to case (first in name order).
bool findNoCase(const std::string& dir, const std::string& name, std::string* found);
bool equalNoCase(const std::string& a, const std::string& b);

// ---- share modes between this process's handles (files.cpp) ----
struct ShareKey {
  uint64_t dev, ino;
};
// Whether opening the file with this access (OPEN_ACCESS_*) and deny mode (OPEN_SHARE_*) would
// conflict with a handle that is open now.
bool shareConflict(ShareKey key, ULONG access, ULONG deny);
bool isOpen(ShareKey key);
// DosOpen's write-only replace of the existing file at a native path (no OS/2 name mapping),
// the handle denying writes to others; ERROR_OPEN_FAILED when the file is not there. And
// DosWrite and DosClose on a handle, without their fault switch or trace.
APIRET openToReplace(const std::string& path, ULONG cbFile, HFILE* ph);
APIRET writeHandle(HFILE h, const void* buf, ULONG cb, ULONG* actual);
APIRET closeHandle(HFILE h);
inline ShareKey keyOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }
// A descriptor of 3 or more for fd (which goes): 0, 1 and 2 are the standard streams, and a file
// opened as one of them while it is closed would receive what the program prints. -1 stays -1.
int robustFd(int fd);

// Gives fd's file the group gid, where this user may; false where not.
inline bool giveGroup(int fd, gid_t gid) { return fchown(fd, uid_t(-1), gid) == 0; }

// ---- rewrites in place (inplace.cpp) ----
// Whether the owner of a file made beside the file st (a marker, a lock file) could write st:
// only such a file is trusted; one planted by someone else is never acted on.
bool madeByWriter(const struct stat& made, const struct stat& st);
struct Sum {
  uint64_t size = 0;
  uint32_t crc = 0;  // CRC-32 of the content
  bool known = false;
};
// What a marker says of the edit it guards.
struct Mark {
  ShareKey file{0, 0};
  Sum before, after;  // after: known once every write is done, before the file is synced
};
struct InPlace {
  int dir = -1;  // the folder's, not owned
  std::string folder, base;
  int reader = -1;  // the file, for reading what it holds
  int marker = -1;  // the marker, while there is one
  Mark mark;
  InPlace() = default;
  InPlace(const InPlace&) = delete;
  InPlace& operator=(const InPlace&) = delete;
  ~InPlace();
};
// Before the file st (base in the folder dir) is touched: the marker made and durable, where
// the folder takes one, and this process's note of the edit. ERROR_ACCESS_DENIED when a trusted
// marker of another edit is in the way and cannot go.
APIRET beginInPlace(InPlace& ip, int dir, const std::string& folder, const std::string& base,
                    const struct stat& st);
// At DosClose (rc: a write or the close failed): what the file holds recorded, the file synced
// and closed, then the marker removed and the folder synced. On failure the marker stays.
APIRET finishInPlace(InPlace& ip, int fd, APIRET rc);
// Whether a rewrite in place of the file did not finish (os2x::dos::rewriteUnfinished).
bool unfinishedRewrite(const char* name);

// ---- the atomic replace of an existing file (replace.cpp) ----
// A replace in progress: fd of the open file is the temporary file, exchanged with base at
// DosClose; in place, fd is the file itself.
struct Replace {
  int target = -1;    // the file replaced, kept open so that its identity stays its own
  ShareKey id{0, 0};  // the target's device and inode: the rename is checked against them
  int dir = -1;       // its folder (through a symlink, the folder of the file it points to)
  std::string folder, base, temporary;
  bool inPlace = false;  // rewritten where it is, under the marker that edit keeps
  InPlace edit;
  APIRET failed = NO_ERROR;  // a write failed: DosClose discards the new content
  ~Replace() {
    if (target >= 0) close(target);
    if (dir >= 0) close(dir);
  }
};
// Not an error: the new file could not be what the old one is, so the file is rewritten in
// place. Above every OS/2 error, and never returned by DosOpen.
constexpr APIRET kInPlace = 0x10000;
// Fills r's folder (open), name and base for the file st at path: through symlinks, the file
// they lead to. ERROR_ACCESS_DENIED when the name moved while we looked.
APIRET replacedName(const std::string& path, const struct stat& st, Replace* r);
// Makes the temporary file of an atomic replace of target (st): exclusive create beside it, its
// owner, group, mode and extended attributes, cbFile bytes. kInPlace when the folder takes no
// new file or the new one could not be made what the old one is.
APIRET makeTemporary(Replace& r, int target, const struct stat& st, ULONG cbFile, int* tmpFd);
// os2x::dos::replaceWhole, without its trace.
APIRET replaceWhole(const char* path, const void* data, ULONG cb);
// Puts the synced temporary file fd in the file's place (rc: the error so far; any error
// discards it), closes fd and syncs the folder.
APIRET commitAtomic(int fd, Replace& r, APIRET rc);

// ---- edits held across calls (hold.cpp) ----
// The file that this process holds under this native path, if any.
bool heldFile(const std::string& nativePath, ShareKey* key);

// ---- temporary files beside a target (copy.cpp) ----
// "." + base + tag + six random characters: the temporary files of copies and replaces.
std::string temporaryPrefix(const std::string& base, const char* tag);
// Removes the temporary files with this prefix in dir (at dirPath) that are ours and that no
// process holds (each live one carries an open file description lock). Once per folder and
// prefix in a process: what another process killed later leaves goes at a later process's sweep.
void removeStaleTemporaries(int dirFd, const std::string& dirPath, const std::string& prefix);
// Takes the lock that marks a temporary file live; false when another holds it.
bool lockWhole(int fd);
// The folder and the last component of a native path.
std::string dirOf(const std::string& p);
std::string baseOf(const std::string& p);

// ---- modules (modules.cpp) ----
// The load address of a module: of a DosLoadModule handle (0 = the program itself).
bool moduleBase(HMODULE h, uintptr_t* base);
// The load address of the loaded object that contains p, or 0.
uintptr_t baseOfAddress(const void* p);

}  // namespace doscalls

#endif

// os2x/dos.h - what DOSCALLS offers beyond the OS/2 API: for hosts, the resource compiler's output,
// the pool allocator's 32-bit address form, and tests. Not part of the OS/2 API.
#ifndef OS2X_DOS_H
#define OS2X_DOS_H

#define INCL_DOS
#include <os2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace os2x::dos {

// ---- 32-bit address form ------------------------------------------------------------------
// Every memory object of DosAllocMem lies in one reserved range of address space, so that each
// address inside an object has a 32-bit form. 0 is the form of the null pointer; the range never
// starts at form 0. The conversions are inline: a pool allocator makes one per list step.
namespace detail {
struct ArenaRange {
  uintptr_t start;
  size_t size;  // 0 until the range is reserved
};
extern ArenaRange arenaRange;  // written once, when the range is reserved
inline constexpr ULONG kAddr32Bias = 0x10000;
}  // namespace detail

// p inside the range (or null); anything else gives 0
inline ULONG toAddr32(const void *p) {
  const uintptr_t off = reinterpret_cast<uintptr_t>(p) - detail::arenaRange.start;
  return off < detail::arenaRange.size ? ULONG(off + detail::kAddr32Bias) : 0;
}
// 0 gives null
inline void *fromAddr32(ULONG a) {
  const ULONG off = a - detail::kAddr32Bias;  // forms below the bias wrap past every range size
  return off < detail::arenaRange.size ? reinterpret_cast<void *>(detail::arenaRange.start + off)
                                       : nullptr;
}
bool inArena(const void *p);  // p lies inside the reserved range

// ---- sub-allocation -----------------------------------------------------------------------
// The largest block that DosSubAllocMem could give now from the heap at heapBase, in bytes; 0 for
// no heap there. A pool allocator with many heaps asks it so as to try only a heap that fits.
ULONG subLargestFree(const void *heapBase);

// ---- module resources ---------------------------------------------------------------------
// One resource of a module, as the resource compiler emits it.
struct ResourceEntry {
  ULONG idType;
  ULONG idName;
  const unsigned char *data;
  ULONG size;
};
// Called from a module's own constructor: registers its table under the module's load address
// (any address inside the module, e.g. of the table itself). The table must outlive the module.
void registerResources(const void *addressInModule, const ResourceEntry *table, size_t count);
void unregisterResources(const void *addressInModule);

// ---- module search ------------------------------------------------------------------------
// Directories searched for a bare module name after those of LIBPATH (the host's plug-in folders).
void addModuleSearchDir(const char *dir);

// ---- module trust -------------------------------------------------------------------------
// Whether code may be loaded from path: it (a regular file, or a folder when folder is true) and
// every folder up its real path are owned by root or by this process's user, and nobody else
// can write them (a sticky folder such as /tmp may be writable by all). DosLoadModule refuses
// any other file with ERROR_ACCESS_DENIED. False with *why naming the file or folder and why.
// *realPath (optional) receives the path with its links resolved.
bool trustedPath(const char *path, bool folder, std::string *why, std::string *realPath = nullptr);

// ---- module information ------------------------------------------------------------------
// The "KEY=value" lines (LIBRARY, DESCRIPTION, EXPORT ...) that the module tooling keeps in a
// module file, in their order, read from the file without loading it; empty when it has none.
std::vector<std::pair<std::string, std::string>> moduleInfo(const char *path);

// ---- fault injection (tests) --------------------------------------------------------------
// Lock: the hold's lock, refused as by a file system without locks, whatever rc is armed.
enum class FileOp { Open, Read, Write, SetFilePtr, QueryFileInfo, Copy, Close, Lock, Count };
// The nth call (1-based, counted from now) of op fails with rc; n = 0 turns it off.
// The failing call has no effect on the file system (a failed close still closes the handle).
void failNth(FileOp op, unsigned n, APIRET rc);
// Every armed fault off, counters reset.
void resetFaults();
// Calls of op since the last reset, counted whether they failed or not.
unsigned callCount(FileOp op);

// ---- edits held across calls --------------------------------------------------------------
// An edit that reads a file, closes it and then replaces it whole holds the file from its first
// read to the end of its rewrite. The hold is an exclusive lock between processes (an open file
// description lock): another process's hold waits for it at most msWait milliseconds, then fails
// with ERROR_LOCK_VIOLATION. Within this process, while a name is held, DosOpen and DosCopy of
// that name work only on the held file: when the name has come to mean another file they fail
// with ERROR_ACCESS_DENIED, and a copy of the held file goes only to a regular file or to a name
// that does not exist. Holds of one name nest. With fCreate a missing file is created empty
// (0644 minus the umask), as the edit's first open would; without it a missing file is held
// without a lock. A file this process may not write is held without a lock: it cannot be replaced.
// Errors: those of DosOpen, ERROR_LOCK_VIOLATION; *phold is 0 on failure.
APIRET holdFile(PCSZ pszName, ULONG msWait, BOOL fCreate, ULONG *phold);
void releaseFile(ULONG hold);

// ---- rewrites in place ----------------------------------------------------------------------
// A replace that cannot keep the file what it was (another link to it, an owner or extended
// attribute the new file could not get, a folder that takes no new file) rewrites it in place,
// under a marker beside it (".NAME.dedit") while the folder allows one. The marker names the
// file, what it held before (the backup made for the edit holds the same) and, once every write
// is done, what it holds after. True when such a marker (or this process's note of a rewrite
// that failed, also where no marker could be made) is there, made by a user who may write the
// file.
bool rewriteUnfinished(PCSZ pszName);
// What repairRewrite found, and did.
enum class Repair {
  None,      // nothing to repair (or a marker this process may not trust or act on)
  PutBack,   // the rewrite was cut: the file holds its backup again
  Finished,  // the rewrite had finished: the file is kept, its marker removed
  NotBegun,  // the rewrite had not touched the file: kept, marker removed
  Mismatch,  // the marker was made for another file: kept, marker removed
  NoBackup,  // the rewrite was cut and the backup is not the one made before it (or is gone):
             // file, backup and marker left as they are
};
// Sets right what an unfinished rewrite in place of the file left: a file that holds neither
// what it held before nor what the rewrite wrote is torn, and gets the content of pszBackup,
// written in place, when that is the content the file held before; a finished edit is never
// undone. A torn file without that backup is left as it is, marker and all (NoBackup). A file
// this process may not write is left alone. Errors: those of reading the file
// and the backup and of writing the file; the marker then stays.
APIRET repairRewrite(PCSZ pszName, PCSZ pszBackup, Repair *pDone);

// ---- whole-file writes for hosts ----------------------------------------------------------
// Makes cb bytes the whole content of the file at the native path pszPath (no OS/2 name
// mapping), durably, with the guarantees of DosOpen's write-only replace: through symlinks (also
// one whose target does not exist yet) the file they lead to is written and the links stay; an
// existing file is replaced atomically and keeps its owner, group, mode, extended attributes and
// ACLs, or, where a new file could not be what it is (more than one link, an owner that cannot
// be given, a folder that takes no new file), is rewritten in place and synced. A new file
// (0644 less the umask) appears whole or not at all. On failure the file is as it was (in place:
// as far as the rewrite came, under its marker, see rewriteUnfinished). Errors: those of DosOpen,
// DosWrite and DosClose; ERROR_ACCESS_DENIED for a name that is no regular file or a read-only one.
APIRET replaceWhole(const char *pszPath, const void *pData, ULONG cb);

// ---- reports of files left as they were ----------------------------------------------------
// A library that could not save (or load) a file for the user says so through the sink that the
// host installed; without one nothing is reported. The sink receives the native path, what did
// not happen ("not saved"), the reason in words and the OS/2 error.
using FileReportSink = void (*)(const char *path, const char *what, const char *reason, APIRET rc);
void setFileReportSink(FileReportSink sink);
// The reason given is the meaning of rc, after what failed when the caller names it.
void reportFile(PCSZ pszName, const char *what, APIRET rc, const char *reason = nullptr);
// The meaning of an OS/2 error in a few words ("the disk is full").
const char *errorMeaning(APIRET rc);

// ---- drive table --------------------------------------------------------------------------
// The native directory that an OS/2 drive letter maps to (OS2_DRIVES, e.g. "C=/,D=/mnt/d").
// C: defaults to "/". Returns false when the letter has no mapping.
bool driveRoot(char letter, char *out, size_t cb);
// The native path that DOSCALLS opens for an OS/2 (or native) path: separators of either kind,
// the drive table, existing components in their on-disk case. False for a name it refuses.
bool nativePath(PCSZ pszName, std::string *out);

}  // namespace os2x::dos

#endif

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
// starts at form 0.
ULONG toAddr32(const void *p);  // p inside the range (or null); anything else gives 0
void *fromAddr32(ULONG a);      // 0 gives null
bool inArena(const void *p);    // p lies inside the reserved range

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
enum class FileOp { Open, Read, Write, SetFilePtr, QueryFileInfo, Copy, Close, Count };
// The nth call (1-based, counted from now) of op fails with rc; n = 0 turns it off.
// The failing call has no effect on the file system (a failed close still closes the handle).
void failNth(FileOp op, unsigned n, APIRET rc);
// Every armed fault off, counters reset.
void resetFaults();
// Calls of op since the last reset, counted whether they failed or not.
unsigned callCount(FileOp op);

// ---- drive table --------------------------------------------------------------------------
// The native directory that an OS/2 drive letter maps to (OS2_DRIVES, e.g. "C=/,D=/mnt/d").
// C: defaults to "/". Returns false when the letter has no mapping.
bool driveRoot(char letter, char *out, size_t cb);

}  // namespace os2x::dos

#endif

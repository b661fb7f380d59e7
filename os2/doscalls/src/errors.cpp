// errno to OS/2 error codes, their meanings in words, and the sink for reports of failed saves.
#include "internal.h"

#include <algorithm>

#include <atomic>
#include <cerrno>

namespace doscalls {

// The kind matters only for EIO; every other errno maps the same way for reads, writes and the
// rest. Pass errno as the failing call left it: a later call may overwrite it, which is why
// copyInto saves it before its stat.
APIRET fromErrno(int err, IoKind kind) {
  switch (err) {
    case 0:
      return NO_ERROR;
    // ENOENT alone can't tell a missing file from a missing folder, so callers that care, such as
    // checkTarget and openNative, test for it before coming here.
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EOVERFLOW:
      return ERROR_BUFFER_OVERFLOW;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    // Where EINVAL means "not supported here", as in publish and setSize, the caller tries its
    // fallback first.
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case ENXIO:
    case ENODEV:
      return ERROR_NOT_READY;
    case EIO:
      return kind == IoKind::Read    ? ERROR_READ_FAULT
             : kind == IoKind::Write ? ERROR_WRITE_FAULT
                                     : ERROR_GEN_FAILURE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace doscalls

namespace os2x::dos {

// Returns string literals, never null, so the result needs no freeing and stays valid.
const char* errorMeaning(APIRET rc) {
  switch (rc) {
    case NO_ERROR:
      return "no error";
    case ERROR_FILE_NOT_FOUND:
      return "the file does not exist";
    case ERROR_PATH_NOT_FOUND:
      return "a folder on its path does not exist";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "too many files are open";
    case ERROR_ACCESS_DENIED:
      return "access is denied (read-only, not a regular file, or changed meanwhile)";
    case ERROR_INVALID_HANDLE:
      return "the handle is not valid";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "there is not enough memory";
    case ERROR_INVALID_DRIVE:
      return "the drive is not known";
    case ERROR_NOT_READY:
      return "the device is not ready";
    case ERROR_WRITE_FAULT:
      return "the device could not be written";
    case ERROR_READ_FAULT:
      return "the device could not be read";
    case ERROR_SHARING_VIOLATION:
      return "the file is in use";
    case ERROR_LOCK_VIOLATION:
      return "another process is editing the file";
    case ERROR_INVALID_PARAMETER:
      return "a parameter is not valid";
    case ERROR_BUFFER_OVERFLOW:
      return "the file is too large";
    case ERROR_DISK_FULL:
      return "the disk is full";
    case ERROR_INVALID_NAME:
      return "the name is not valid";
    case ERROR_FILENAME_EXCED_RANGE:
      return "the name is too long";
    default:
      return "the system reported a failure";
  }
}

namespace {

// Null means nobody listens. Atomic, so the sink can be set on one thread while another reports.
std::atomic<FileReportSink> g_sink{nullptr};

}  // namespace

// A report already past its load may still call the previous sink after this returns, so that
// function must remain callable.
void setFileReportSink(FileReportSink sink) { g_sink.store(sink); }

void reportFile(PCSZ pszName, const char* what, APIRET rc, const char* reason) {
  // Loaded once, so the null test and the call below use the same pointer.
  FileReportSink sink = g_sink.load();
  OS2X_TRACE("dos", "report: \"%s\" %s: %u", pszName ? pszName : "(null)", what, rc);
  if (!sink) return;
  doscalls::NativePath p;
  std::string path = pszName ? pszName : "(no name)";
  // A name that can't be mapped is still reported, as given but with slashes: A\B.TXT becomes
  // A/B.TXT.
  if (pszName && doscalls::mapPath(pszName, &p) == NO_ERROR)
    path = p.path;
  else
    std::replace(path.begin(), path.end(), '\\', '/');  // one kind of separator, as mapped
  // A report of what was done (rc 0) is its reason alone.
  const std::string text = reason && rc == NO_ERROR ? std::string(reason)
                           : reason                 ? std::string(reason) + ": " + errorMeaning(rc)
                                                    : errorMeaning(rc);
  // Both strings are locals, so the sink must copy what it keeps. With reason "backup" and
  // ERROR_DISK_FULL the text is "backup: the disk is full".
  sink(path.c_str(), what, text.c_str(), rc);
}

}  // namespace os2x::dos

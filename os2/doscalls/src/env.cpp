// DosScanEnv and DosSleep.
#include "internal.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <ctime>

// A name that is empty or contains '=' counts as not found without asking getenv. *ppszValue is
// written only on success and points into the process's own environment, so the caller must not
// free it.
APIRET APIENTRY DosScanEnv(PCSZ pszName, PCSZ* ppszValue) {
  APIRET rc = NO_ERROR;
  const char* value = nullptr;
  if (!pszName || !ppszValue)
    rc = ERROR_INVALID_PARAMETER;
  else if (!*pszName || std::strchr(pszName, '=') || !(value = std::getenv(pszName)))
    rc = ERROR_ENVVAR_NOT_FOUND;
  else
    *ppszValue = value;
  OS2X_TRACE("dos", "DosScanEnv(\"%s\") = %u%s%s", pszName ? pszName : "(null)", rc,
             value ? ", " : "", value ? value : "");
  return rc;
}

APIRET APIENTRY DosSleep(ULONG msec) {
  OS2X_TRACE("dos", "DosSleep(%u)", msec);
  if (msec == 0) {
    sched_yield();
    return NO_ERROR;
  }
  // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the unslept rest back into left, so a
  // signal doesn't lengthen the sleep.
  struct timespec left = {time_t(msec / 1000), long(msec % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return NO_ERROR;
}

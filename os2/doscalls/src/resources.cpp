// Module resources: the tables that the resource compiler's output registers from a module's
// constructor, keyed by the module's load address, and DosGetResource and friends over them.
#include "internal.h"

#include <map>
#include <mutex>

namespace doscalls {
namespace {

// Keeps one resource table per module load address and answers lookups by type and id from it.
// registerResources and unregisterResources derive that address from a pointer inside the module,
// while the Dos calls reach it from a handle through moduleBase, so both sides meet on the same
// key. One mutex guards the tables and the counts of pointers handed out. Neither tables nor data
// are copied, so the entries must stay mapped while they are registered or in use.
struct Table {
  const os2x::dos::ResourceEntry* entries;
  size_t count;
};

struct Registry {
  std::mutex mutex;
  std::map<uintptr_t, Table> tables;          // load address -> table
  std::map<const void*, unsigned> handedOut;  // resource data -> DosGetResource calls not yet freed
};

// Built on first use, so a constructor that registers a table during start-up finds it ready.
Registry& registry() {
  static Registry r;
  return r;
}

// The caller holds the registry mutex. moduleBase may take the module table's lock inside it, so
// code holding that lock must not call in here. The first matching entry wins, and a module
// without a table gives the same error as an unknown id.
APIRET findResource(HMODULE h, ULONG type, ULONG id, const os2x::dos::ResourceEntry** out) {
  uintptr_t base = 0;
  if (!moduleBase(h, &base)) return ERROR_INVALID_HANDLE;
  auto it = registry().tables.find(base);
  if (it != registry().tables.end())
    for (size_t i = 0; i < it->second.count; ++i) {
      const auto& e = it->second.entries[i];
      if (e.idType == type && e.idName == id) {
        *out = &e;
        return NO_ERROR;
      }
    }
  return ERROR_INVALID_RESOURCE_ID;
}

}  // namespace
}  // namespace doscalls

namespace os2x::dos {

void registerResources(const void* addressInModule, const ResourceEntry* table, size_t count) {
  uintptr_t base = doscalls::baseOfAddress(addressInModule);
  auto& r = doscalls::registry();
  std::lock_guard lock(r.mutex);
  // Registering again for the same load address replaces the earlier table.
  r.tables[base] = {table, count};
  OS2X_TRACE("dos", "registerResources(base=%p, %zu entries)", reinterpret_cast<void*>(base),
             count);
}

void unregisterResources(const void* addressInModule) {
  uintptr_t base = doscalls::baseOfAddress(addressInModule);
  auto& r = doscalls::registry();
  std::lock_guard lock(r.mutex);
  r.tables.erase(base);
}

}  // namespace os2x::dos

using namespace doscalls;

APIRET APIENTRY DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PPVOID ppb) {
  APIRET rc = ERROR_INVALID_PARAMETER;
  const os2x::dos::ResourceEntry* e = nullptr;
  if (ppb) {
    *ppb = nullptr;
    std::lock_guard lock(registry().mutex);
    rc = findResource(hmod, idType, idName, &e);
    if (rc == NO_ERROR) {
      *ppb = const_cast<unsigned char*>(e->data);
      // Counted by data address, so entries that share their data share one count.
      ++registry().handedOut[e->data];
    }
  }
  OS2X_TRACE("dos", "DosGetResource(%u, type=%u, id=%u) = %u, %p (%u bytes)", hmod, idType, idName,
             rc, e ? static_cast<const void*>(e->data) : nullptr, e ? e->size : 0);
  return rc;
}

APIRET APIENTRY DosQueryResourceSize(HMODULE hmod, ULONG idt, ULONG idn, PULONG pulsize) {
  APIRET rc = ERROR_INVALID_PARAMETER;
  if (pulsize) {
    *pulsize = 0;
    const os2x::dos::ResourceEntry* e = nullptr;
    std::lock_guard lock(registry().mutex);
    rc = findResource(hmod, idt, idn, &e);
    // The size stays 0 on a failed lookup.
    if (rc == NO_ERROR) *pulsize = e->size;
  }
  OS2X_TRACE("dos", "DosQueryResourceSize(%u, type=%u, id=%u) = %u, %u", hmod, idt, idn, rc,
             pulsize ? *pulsize : 0);
  return rc;
}

APIRET APIENTRY DosFreeResource(PVOID pb) {
  APIRET rc = ERROR_INVALID_PARAMETER;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().handedOut.find(pb);
    if (it != registry().handedOut.end()) {
      // No memory is released, only the count drops. After two DosGetResource calls the first free
      // leaves 1, the second removes the entry, and a third returns ERROR_INVALID_PARAMETER.
      if (--it->second == 0) registry().handedOut.erase(it);
      rc = NO_ERROR;
    }
  }
  OS2X_TRACE("dos", "DosFreeResource(%p) = %u", pb, rc);
  return rc;
}

// module_host.cpp - inside a backend module: the calls a backend makes of libmdm, passed on to
// the libmdm that loaded the module (its own names are not exported).
#include "backend.h"

namespace os2x::mdm {
namespace {
const ModuleHost* g_host = nullptr;
}

void setModuleHost(const ModuleHost* host) { g_host = host; }

void report(const std::string& line) { g_host->report(line); }

namespace notices {
void observed(ULONG level, bool muted) { g_host->observed(level, muted); }
void everyone(ULONG level, bool muted) { g_host->everyone(level, muted); }
bool lastLevel(ULONG* level) { return g_host->lastLevel(level); }
void output(bool works) { g_host->output(works); }
}  // namespace notices

}  // namespace os2x::mdm

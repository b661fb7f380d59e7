// backend.h - what MDM asks of an audio backend. The front end (mdm.cpp) checks arguments,
// serialises calls and traces; a backend only talks to its sound system.
#ifndef MDM_BACKEND_H
#define MDM_BACKEND_H

#define INCL_WIN
#define INCL_OS2MM
#include <os2.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "notices.h"
#include "os2x/mdm.h"
#include "wave.h"

namespace os2x::mdm {

// What one choice of backend shares between the backends it tries.
struct StartContext {
  std::chrono::steady_clock::time_point deadline;  // the whole choice settles by then
  bool pulseSilent = false;  // a PulseAudio server took the connection but never answered
};

// Results are MCIERR_ codes (0 = done). No call blocks for longer than about a second.
// A backend that sees the state change on its own (server events, mixer descriptors) reports
// it with notices::observed() from whatever thread it saw it on.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  // Connects to the sound system by ctx.deadline; false with the reason in *report.
  virtual bool start(StartContext& ctx, std::string* report) = 0;
  virtual ULONG query(ULONG* level) = 0;  // 0..100
  virtual ULONG set(ULONG level) = 0;     // 0..100, in effect on return
  // The output's own mute flag; a backend without one says so.
  virtual ULONG queryMute(BOOL* muted) {
    *muted = FALSE;
    return 0;
  }
  virtual ULONG setMute(BOOL) { return MCIERR_UNSUPPORTED_FUNCTION; }
  // The outputs it can use, the one in use current; and choosing one. Without a choice of its
  // own a backend has one output, itself.
  virtual ULONG outputs(std::vector<MasterOutput>* out) {
    out->push_back(MasterOutput{name(), name(), true});
    return 0;
  }
  virtual ULONG chooseOutput(const std::string& id) {
    return id == name() ? 0 : MCIERR_INVALID_DEVICE_ID;
  }
  // Starts the sound and returns; the backend copies what it keeps of the samples.
  virtual ULONG play(const Wave& wave) = 0;
  // Ends threads and connections; the object may be destroyed afterwards.
  virtual void stop() = 0;
};

// What a backend module gets from libmdm: the calls of its own that a backend makes. The
// module keeps the pointer for its life.
struct ModuleHost {
  void (*report)(const std::string& line);
  void (*observed)(ULONG level, bool muted);
  void (*everyone)(ULONG level, bool muted);
  bool (*lastLevel)(ULONG* level);
  void (*output)(bool works);
};

// Inside a module: where its calls of report() and notices:: go (module_host.cpp).
void setModuleHost(const ModuleHost* host);

// The one C entry of a backend module: a new backend, owned by the caller (delete).
using ModuleEntry = Backend* (*)(const ModuleHost* host);

// A backend of this build. The embedded one is built in (make); the others live in a module
// of their own beside libmdm, loaded only when they are tried and a cheap probe, made without
// their sound library, says that they could start.
struct BackendEntry {
  const char* name;
  bool (*available)(std::string* why);  // null: always worth a try
  const char* module;                   // the module's file, or null when built in
  const char* entry;                    // the module's ModuleEntry
  std::unique_ptr<Backend> (*make)();   // a built-in backend
};

// The backends of this build, in default order (backends.cpp).
const std::vector<BackendEntry>& backendTable();

// A new backend of that entry, its module loaded on first need; null with the reason in *why.
std::unique_ptr<Backend> makeBackend(const BackendEntry& e, std::string* why);
// Where the modules are looked for: the folder of libmdm's own file.
std::string moduleFolder();
// Only for tests that link the objects instead of libmdm: another folder ("" = libmdm's).
void setModuleFolder(const std::string& folder);

std::unique_ptr<Backend> makeEmbedded();

// The probes (probe.cpp): cheap, without libpulse or libasound.
bool pulseAnswers(std::string* why);
bool alsaRoutes(std::string* why);

// One line for the user (os2x::mdm::setReportSink), from any thread.
void report(const std::string& line);

// The backends' shared timing: how long a call waits for its sound system, and how long a
// choice of backend may take in all.
constexpr int kCallTimeoutMs = 1000;
constexpr int kChoiceTimeoutMs = 2000;

}  // namespace os2x::mdm

#endif

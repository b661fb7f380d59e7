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
  // Starts the sound and returns; the backend copies what it keeps of the samples.
  virtual ULONG play(const Wave& wave) = 0;
  // Ends threads and connections; the object may be destroyed afterwards.
  virtual void stop() = 0;
};

struct BackendEntry {
  const char* name;
  std::unique_ptr<Backend> (*make)();
};

// The backends of this build, in default order (backends.cpp).
const std::vector<BackendEntry>& backendTable();

std::unique_ptr<Backend> makeEmbedded();
std::unique_ptr<Backend> makePulse();
std::unique_ptr<Backend> makeAlsa();

// One line for the user (os2x::mdm::setReportSink), from any thread.
void report(const std::string& line);

// The backends' shared timing: how long a call waits for its sound system, and how long a
// choice of backend may take in all.
constexpr int kCallTimeoutMs = 1000;
constexpr int kChoiceTimeoutMs = 2000;

}  // namespace os2x::mdm

#endif

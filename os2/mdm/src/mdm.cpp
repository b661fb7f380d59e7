// mdm.cpp - the MMPM/2 entry points: argument checks, backend selection, the event trace.
#define INCL_DOS
#define INCL_DOSERRORS
#define INCL_OS2MM
#include <os2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "backend.h"
#include "late_server.h"
#include "os2x/mdm.h"
#include "os2x/pm.h"
#include "os2x/trace.h"

namespace os2x::mdm {
namespace {

// Flags the command knows, whether or not they are implemented: one outside this mask is an
// invalid flag, while a known one that is lacking gets MCIERR_UNSUPPORTED_FUNCTION from
// masterAudio().
constexpr ULONG kAudioFlags = MCI_NOTIFY | MCI_WAIT | MCI_ON | MCI_OFF | MCI_HEADPHONES |
                              MCI_SPEAKERS | MCI_MASTERVOL | MCI_SAVESETTING |
                              MCI_QUERYSAVEDSETTING | MCI_QUERYCURRENTSETTING;
constexpr ULONG kPlayFlags = MCI_OWNERISPARENT | MCI_STOPACTIVE | MCI_ASYNCRENDEZVOUS |
                             MCI_RENDEZVOUS | MCI_ASYNC | MCI_REPEAT | MCI_STOPONSUSPEND;

std::mutex g_mutex;                  // one command at a time, and the backend's life
std::unique_ptr<Backend> g_backend;  // the running backend, or null
SocketWatch g_late;  // an automatic choice that did without PulseAudio waits for its server
// The automatic choice found no server and no card and runs on the embedded mixer: its level
// changes nothing anyone hears, so the watchers are told there is no output.
bool g_nothingReal = false;
// Guards the two sinks below. It is held only while a sink is copied or replaced, not while one
// runs.
std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_sink;
std::function<void(const std::string&)> g_reportSink;

// The sink is copied under the lock and called outside it, so it may itself call setTraceSink().
// Callers emit after releasing g_mutex, so a sink may also send a command without deadlock.
void emit(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> l(g_sinkMutex);
    sink = g_sink;
  }
  if (sink) sink(line);
}

// "pulse,,alsa" gives two names, as empty items are dropped. Spaces are kept, so " alsa" would not
// match any table entry.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) names.push_back(item);
  return names;
}

// The pointer stays valid for the life of the process, as the table is a function's static
// constant.
const BackendEntry* findEntry(const std::string& name) {
  for (const BackendEntry& e : backendTable())
    if (name == e.name) return &e;
  return nullptr;
}

// A started backend of that name, by ctx.deadline; null with the reason in *reason. A module's
// backend is probed first, and its module loaded only when the probe says it could start.
std::unique_ptr<Backend> tryBackend(const std::string& name, StartContext& ctx,
                                    std::string* reason) {
  const BackendEntry* e = findEntry(name);
  if (!e) {
    *reason = "unknown backend";
    return nullptr;
  }
  // Past the deadline only a built-in backend, which never waits, is still tried.
  if (e->module && std::chrono::steady_clock::now() >= ctx.deadline) {
    *reason = "not tried: the choice of backend ran out of time";
    return nullptr;
  }
  // An entry without a probe, such as "embedded", goes straight to being made.
  if (e->available && !e->available(reason)) return nullptr;
  std::unique_ptr<Backend> b = makeBackend(*e, reason);
  // A backend that fails to start is destroyed on return, with its explanation left in *reason.
  if (b && b->start(ctx, reason)) return b;
  return nullptr;
}

// Tries each name in order; the reasons of those that could not start go into *report.
bool startFirst(const std::vector<std::string>& names, std::string* report) {
  // One deadline covers the whole list, so time spent on a slow backend is lost to those after it.
  StartContext ctx;
  ctx.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChoiceTimeoutMs);
  for (const std::string& n : names) {
    std::string reason;
    std::unique_ptr<Backend> b = tryBackend(n, ctx, &reason);
    if (b) {
      OS2X_TRACE("mdm", "backend %s", b->name());
      // Needs g_mutex held by the caller. Failures of earlier names stay in *report even though
      // this one started, so a non-empty report does not mean that the choice failed.
      g_backend = std::move(b);
      return true;
    }
    OS2X_TRACE("mdm", "backend %s not started: %s", n.c_str(), reason.c_str());
    *report += n + ": " + reason + "\n";
  }
  if (names.empty()) *report += "no backend named\n";
  return false;
}

// On the watch's thread: a PulseAudio server's socket appeared. The server may take a moment
// to answer on it; a few tries, then the watch goes on.
bool movedToPulse() {
  const BackendEntry* e = findEntry("pulse");
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StartContext ctx;
    ctx.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
    std::string reason;
    std::unique_ptr<Backend> b = makeBackend(*e, &reason);
    if (!b || !b->start(ctx, &reason)) {
      OS2X_TRACE("mdm", "late server: %s", reason.c_str());
      continue;
    }
    std::unique_ptr<Backend> old;
    ULONG level = 0;
    BOOL muted = FALSE;
    {
      std::lock_guard<std::mutex> l(g_mutex);
      if (!g_backend) return true;  // shut down meanwhile
      old = std::move(g_backend);
      g_backend = std::move(b);
      g_nothingReal = false;
      g_backend->query(&level);
      g_backend->queryMute(&muted);
    }
    std::string was = old->name();
    old->stop();
    notices::output(true);
    report("audio: a PulseAudio server started; using it instead of " + was);
    notices::forget();
    notices::everyone(level, muted != FALSE);
    return true;
  }
  return false;
}

// Called by choose() after a successful start, so g_backend is set and g_mutex is held.
void watchForLateServer() {
  std::string socket = pulseSocketPath();
  if (!findEntry("pulse") || g_backend->name() == std::string("pulse") || socket.empty()) return;
  if (!g_late.start(socket, movedToPulse))
    OS2X_TRACE("mdm", "cannot watch %s for a PulseAudio server", socket.c_str());
}

bool choose(const std::string& list, std::string* report) {
  if (g_backend) return true;
  std::string chosen = list;
  const char* env = std::getenv("MMPM_AUDIO");
  if (chosen.empty() && env) chosen = env;
  std::vector<std::string> names;
  if (chosen.empty()) {
    for (const BackendEntry& e : backendTable()) names.push_back(e.name);
  } else {
    names = splitList(chosen);
  }
  bool ok = startFirst(names, report);
  if (ok && chosen.empty()) {
    g_nothingReal = g_backend->name() == std::string("embedded");
    if (g_nothingReal) {
      ::os2x::mdm::report(
          "audio: no sound server or card answers, so the volume shown controls nothing real "
          "(the embedded mixer; --audio embedded chooses it on purpose)");
      notices::output(false);
    }
    watchForLateServer();
  }
  // The embedded mixer chosen by name is the output its user asked for.
  if (ok && !g_nothingReal && g_backend->name() == std::string("embedded")) notices::output(true);
  return ok;
}

// The backend for a command, selected on first use; a failed choice is said on stderr.
Backend* current() {
  if (g_backend) return g_backend.get();
  std::string report;
  bool ok = choose("", &report);
  const char* env = std::getenv("MMPM_AUDIO");
  bool named = env && *env;
  if (!report.empty() && (named || !ok))
    std::fprintf(stderr, "mdm: audio backends that could not start:\n%s", report.c_str());
  // Watchers hear when no backend could start, and when one does.
  notices::output(ok && !g_nothingReal);
  return g_backend.get();
}

struct FlagName {
  ULONG flag;
  const char* name;
};

// Says loudly which flag of the table this implementation lacks.
template <size_t N>
bool refused(ULONG flags, const FlagName (&table)[N], const char* api) {
  // Only the first match in table order is named, even if several unsupported flags are set.
  for (const FlagName& f : table)
    if (flags & f.flag) {
      os2x::unsupported("mdm", api, f.name);
      return true;
    }
  return false;
}

// A failed query leaves in ulReturn the level last known to be in effect, never what the
// block held before: a caller that keeps ulReturn keeps a level that was true.
ULONG queryLevel(Backend* b, PMCI_MASTERAUDIO_PARMS p, std::string* event) {
  ULONG v = 0;
  ULONG rc = b->query(&v);
  if (!rc) {
    p->ulReturn = v;
    *event = "query " + std::to_string(v);
    // Records the level as known but leaves the watchers' baseline alone, so a change first seen
    // by a query can still be announced to them.
    notices::queried(v);
  } else if (notices::lastLevel(&v)) {
    p->ulReturn = v;
    OS2X_TRACE("mdm", "query failed (%u); ulReturn = %u, the last level known", rc, v);
  }
  return rc;
}

// The arguments are checked before the lock is taken, so a malformed command neither waits for
// another nor causes a backend to be selected. *event is filled only on success.
ULONG masterAudio(ULONG flags, PMCI_MASTERAUDIO_PARMS p, std::string* event) {
  if (flags & ~kAudioFlags) return MCIERR_INVALID_FLAG;
  // MCI_NOTIFY passes the mask above but is refused all the same; MCI_WAIT is accepted and changes
  // nothing.
  if (flags & MCI_NOTIFY) return MCIERR_INVALID_FLAG;
  if (!p) return MCIERR_MISSING_PARAMETER;
  static const FlagName unsupported[] = {{MCI_ON, "MCI_ON"},
                                         {MCI_OFF, "MCI_OFF"},
                                         {MCI_HEADPHONES, "MCI_HEADPHONES"},
                                         {MCI_SPEAKERS, "MCI_SPEAKERS"},
                                         {MCI_SAVESETTING, "MCI_SAVESETTING"},
                                         {MCI_QUERYSAVEDSETTING, "MCI_QUERYSAVEDSETTING"}};
  if (refused(flags, unsupported, "mciSendCommand(MCI_MASTERAUDIO)"))
    return MCIERR_UNSUPPORTED_FUNCTION;
  // Needed for a query as well as for a set.
  if (!(flags & MCI_MASTERVOL)) return MCIERR_MISSING_PARAMETER;
  std::lock_guard<std::mutex> l(g_mutex);
  Backend* b = current();
  if (!b) {
    ULONG v = 0;
    // The call still fails, but ulReturn gets the last known level; if none is known it is left as
    // it was.
    if ((flags & MCI_QUERYCURRENTSETTING) && notices::lastLevel(&v)) p->ulReturn = v;
    return MCIERR_DEVICE_NOT_READY;
  }
  // A query wins over a set: ulMasterVolume is not read when this flag is present.
  if (flags & MCI_QUERYCURRENTSETTING) return queryLevel(b, p, event);
  // 150 becomes 100. The field is unsigned, so a negative number stored in it also ends up as 100.
  ULONG level = p->ulMasterVolume > 100 ? 100 : p->ulMasterVolume;
  // Announced before the call, because the backend may report the change from another thread
  // before set() returns, and observed() must then know it as ours. setDone() withdraws the
  // expectation on failure; on success it tells the watchers, except the window now being
  // dispatched.
  notices::willSet(level);
  ULONG rc = b->set(level);
  notices::setDone(rc, level, os2x::pm::dispatchingWindow());
  if (!rc) *event = "set " + std::to_string(level);
  return rc;
}

ULONG playResource(HMODULE hmod, ULONG type, ULONG id, ULONG flags) {
  if (flags & ~kPlayFlags) return MCIERR_INVALID_FLAG;
  // MCI_ASYNC is required; MCI_OWNERISPARENT is accepted without effect.
  if (!(flags & MCI_ASYNC)) {
    os2x::unsupported("mdm", "mciPlayResource", "playback without MCI_ASYNC");
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  static const FlagName unsupported[] = {{MCI_STOPACTIVE, "MCI_STOPACTIVE"},
                                         {MCI_ASYNCRENDEZVOUS, "MCI_ASYNCRENDEZVOUS"},
                                         {MCI_RENDEZVOUS, "MCI_RENDEZVOUS"},
                                         {MCI_REPEAT, "MCI_REPEAT"},
                                         {MCI_STOPONSUSPEND, "MCI_STOPONSUSPEND"}};
  if (refused(flags, unsupported, "mciPlayResource")) return MCIERR_UNSUPPORTED_FUNCTION;
  ULONG size = 0;
  PVOID data = nullptr;
  if (DosQueryResourceSize(hmod, type, id, &size) != NO_ERROR ||
      DosGetResource(hmod, type, id, &data) != NO_ERROR || !data)
    return MCIERR_RESOURCE_NOT_FOUND;
  Wave wave;
  // Parsed before the lock, so a resource that is not a usable wave is refused without selecting a
  // backend.
  ULONG rc = parseWave(data, size, &wave);
  if (rc) OS2X_TRACE("mdm", "mciPlayResource: resource %u/%u refused: %s", type, id, waveError());
  if (!rc) {
    std::lock_guard<std::mutex> l(g_mutex);
    Backend* b = current();
    rc = b ? b->play(wave) : MCIERR_DEVICE_NOT_READY;
  }
  // Reached whether parsing or playing failed or not, so the resource obtained above is released
  // in each case.
  DosFreeResource(data);
  return rc;
}

}  // namespace

// A null report is allowed; the reasons are then dropped.
bool selectBackend(const std::string& list, std::string* report) {
  std::lock_guard<std::mutex> l(g_mutex);
  std::string local;
  return choose(list, report ? report : &local);
}

// Asking for the name selects a backend if none is running; "none" means that the selection
// failed.
std::string backendName() {
  std::lock_guard<std::mutex> l(g_mutex);
  Backend* b = current();
  return b ? b->name() : "none";
}

// The names this build knows, in the order of automatic choice, without probing whether they could
// start.
std::vector<std::string> availableBackends() {
  std::vector<std::string> names;
  for (const BackendEntry& e : backendTable()) names.push_back(e.name);
  return names;
}

void report(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> l(g_sinkMutex);
    sink = g_reportSink;
  }
  OS2X_TRACE("mdm", "report: %s", line.c_str());
  if (sink)
    sink(line);
  else
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

void setReportSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> l(g_sinkMutex);
  g_reportSink = std::move(sink);
}

void setTraceSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> l(g_sinkMutex);
  g_sink = std::move(sink);
}

std::vector<MasterOutput> masterOutputs() {
  std::vector<MasterOutput> out;
  std::lock_guard<std::mutex> l(g_mutex);
  Backend* b = current();
  ULONG rc = b ? b->outputs(&out) : MCIERR_DEVICE_NOT_READY;
  // A failed call may have filled part of the list, so the caller gets an empty one instead.
  if (rc) out.clear();
  OS2X_TRACE("mdm", "masterOutputs() = %zu (%u)", out.size(), rc);
  return out;
}

ULONG chooseMasterOutput(const std::string& id) {
  std::lock_guard<std::mutex> l(g_mutex);
  Backend* b = current();
  ULONG rc = b ? b->chooseOutput(id) : MCIERR_DEVICE_NOT_READY;
  OS2X_TRACE("mdm", "chooseMasterOutput(%s) = %u", id.c_str(), rc);
  return rc;
}

// Does not go through current(), so asking never starts a backend; without one the answer is
// false.
bool masterOutputWorks() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_backend && notices::outputWorks();
}

// Answers from what the watchers were last told, without asking the backend or starting one. When
// it returns false, both outputs are left untouched.
bool queryNoticedMaster(ULONG* pulLevel, BOOL* pfMuted) {
  if (!pulLevel || !pfMuted) return false;
  ULONG level = 0;
  bool muted = false;
  {
    // Under the command lock, so that no set is half made.
    std::lock_guard<std::mutex> l(g_mutex);
    if (!g_backend || !notices::toldState(&level, &muted)) return false;
  }
  *pulLevel = level;
  *pfMuted = muted ? TRUE : FALSE;
  OS2X_TRACE("mdm", "queryNoticedMaster: level %u%s", level, muted ? ", muted" : "");
  emit("query " + std::to_string(level));
  emit(std::string("querymute ") + (muted ? "1" : "0"));
  return true;
}

ULONG queryMasterMute(BOOL* pfMuted) {
  if (!pfMuted) return MCIERR_MISSING_PARAMETER;
  ULONG rc;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    Backend* b = current();
    rc = b ? b->queryMute(pfMuted) : MCIERR_DEVICE_NOT_READY;
  }
  // *pfMuted is read only on success, as a failed query may not have set it.
  OS2X_TRACE("mdm", "queryMasterMute = %u (%d)", rc, rc ? 0 : *pfMuted);
  if (!rc) emit(std::string("querymute ") + (*pfMuted ? "1" : "0"));
  return rc;
}

ULONG setMasterMute(BOOL fMuted) {
  ULONG rc;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    Backend* b = current();
    // Any nonzero value counts as muted, so that the echo filter and the backend work with the
    // same two states.
    bool muted = fMuted != FALSE;
    // The same pairing as in masterAudio(): expected before the call, then confirmed or withdrawn
    // by muteDone(). Both are skipped when there is no backend.
    if (b) notices::willMute(muted);
    rc = b ? b->setMute(muted ? TRUE : FALSE) : MCIERR_DEVICE_NOT_READY;
    if (b) notices::muteDone(rc, muted, os2x::pm::dispatchingWindow());
  }
  OS2X_TRACE("mdm", "setMasterMute(%d) = %u", fMuted, rc);
  if (!rc) emit(std::string("setmute ") + (fMuted ? "1" : "0"));
  return rc;
}

void shutdown() {
  g_late.stop();  // before the lock: the watch may be waiting for it to move the backend
  std::lock_guard<std::mutex> l(g_mutex);
  if (g_backend) g_backend->stop();
  g_backend.reset();
  g_nothingReal = false;
  notices::forget();
}

}  // namespace os2x::mdm

extern "C" {

ULONG APIENTRY mciSendCommand(USHORT usDeviceID, USHORT usMessage, ULONG ulParam1, PVOID pParam2,
                              USHORT usUserParm) {
  ULONG rc;
  std::string event;
  // Cast before the message is known, but only masterAudio() looks through it, after its own null
  // check.
  auto* p = static_cast<PMCI_MASTERAUDIO_PARMS>(pParam2);
  if (usMessage != MCI_MASTERAUDIO) {
    os2x::unsupported("mdm", "mciSendCommand", ("message " + std::to_string(usMessage)).c_str());
    rc = MCIERR_UNRECOGNIZED_COMMAND;
  } else if (usDeviceID != 0) {
    rc = MCIERR_INVALID_DEVICE_ID;
  } else {
    rc = os2x::mdm::masterAudio(ulParam1, p, &event);
  }
  OS2X_TRACE("mdm", "mciSendCommand(%u, %u, 0x%x, %p, %u) = %u%s%s", usDeviceID, usMessage,
             ulParam1, pParam2, usUserParm, rc, event.empty() ? "" : ": ", event.c_str());
  // Empty unless the command succeeded, so failures show in the trace but do not reach the sink.
  if (!event.empty()) os2x::mdm::emit(event);
  return rc;
}

// The owner, title and viewport are only traced; playResource() gets the rest.
ULONG APIENTRY mciPlayResource(HWND hwndOwner, HMODULE hmod, ULONG resType, ULONG resID,
                               ULONG ulFlags, PSZ pszTitle, HWND hwndViewport) {
  ULONG rc = os2x::mdm::playResource(hmod, resType, resID, ulFlags);
  OS2X_TRACE("mdm", "mciPlayResource(%u, %u, %u, %u, 0x%x, %s, %u) = %u", hwndOwner, hmod, resType,
             resID, ulFlags, pszTitle ? pszTitle : "NULL", hwndViewport, rc);
  if (!rc) os2x::mdm::emit("play " + std::to_string(resType) + " " + std::to_string(resID));
  return rc;
}

}  // extern "C"

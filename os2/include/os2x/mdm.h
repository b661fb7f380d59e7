// os2x/mdm.h - what MDM offers beyond the MMPM/2 API: backend selection and the event trace.
// Not part of the OS/2 API.
#ifndef OS2X_MDM_H
#define OS2X_MDM_H

#define INCL_WIN
#include <os2.h>

#include <functional>
#include <string>
#include <vector>

namespace os2x::mdm {

// Chooses the backend before the first MMPM/2 call: a name or a comma list tried in order
// ("pulse,alsa,embedded"); empty = MMPM_AUDIO, else the default order (pulse when its server
// answers, else alsa when a card has a playback volume control, else embedded). Returns false
// with the reasons in *report when none could start. *report also names each backend that
// could not start, with its reason. Calling it again after a backend runs changes nothing.
bool selectBackend(const std::string &list, std::string *report);
// The running backend's name ("embedded", "pulse", "alsa"), selecting the default if needed.
std::string backendName();
// The backends this build has, in default order.
std::vector<std::string> availableBackends();

// ---- change notices -----------------------------------------------------------------------
// A window may ask to be told when the master volume or the output's mute flag changes for any
// reason other than a set command made from its own window procedure: another program, volume
// keys, another widget of this process, a new default output, a backend that moved. MDM then
// posts it WM_MDM_MASTERCHANGED with mp1 = the level a query would now report (0..100) and mp2
// = TRUE while the output is muted by its own flag. Notices are posted, never sent: they arrive
// through the window's queue, on its own thread, whichever thread saw the change.
constexpr ULONG WM_MDM_MASTERCHANGED = 0x1000 /* WM_USER */ + 0x0D00;
// Starts (fWatch TRUE) or ends notices for hwnd; false for a window PM does not know. Call it
// on the window's own thread; a window destroyed while watching is dropped.
bool watchMasterAudio(HWND hwnd, bool fWatch);
// ---- outputs -------------------------------------------------------------------------------
// The outputs the running backend can play on, the one in use marked current: PulseAudio's
// sinks (by their description), the ALSA control in use, the embedded mixer. Empty when no
// backend runs.
struct MasterOutput {
  std::string id;           // what chooseMasterOutput takes (a sink's name)
  std::string description;  // for people
  bool current = false;
};
std::vector<MasterOutput> masterOutputs();
// Makes that output the one in use (PulseAudio: the default sink); every watcher is then told of
// its level. MCIERR_ codes: MCIERR_INVALID_DEVICE_ID for an output the backend does not know.
ULONG chooseMasterOutput(const std::string &id);

// Whether MDM has a working output. A watcher is posted WM_MDM_OUTPUTCHANGED when that changes:
// mp1 = FALSE when none works any more (the sound server gone or not answering, no backend
// could start), TRUE when one works again (a WM_MDM_MASTERCHANGED with its level comes with it).
constexpr ULONG WM_MDM_OUTPUTCHANGED = WM_MDM_MASTERCHANGED + 2;
// Whether an output works now, as far as MDM knows without asking (false before the first
// command chose a backend, or when none could start).
bool masterOutputWorks();
// What a notice told, as MDM now knows it in effect (the last set made through it, or the last
// change its backend reported), without asking the sound system: a watcher follows a notice
// with this in place of a query of each. Traced as "query V" and "querymute 0|1", as the
// queries it stands for. False, with nothing traced, while MDM knows no such state (then ask).
bool queryNoticedMaster(ULONG *pulLevel, BOOL *pfMuted);
// The output's own mute flag (apart from the level). Backends without one report FALSE and
// refuse the set with MCIERR_UNSUPPORTED_FUNCTION. Results are MCIERR_ codes.
ULONG queryMasterMute(BOOL *pfMuted);
ULONG setMasterMute(BOOL fMuted);

// One line per query, set and play: "query V", "set V", "play TYPE ID". The sink is called on
// the caller's thread, after the command took effect. Null turns it off.
void setTraceSink(std::function<void(const std::string &)> sink);

// What the user should hear about while the bar runs (a server that came or went, an ini that
// was refused), one line each, on whatever thread saw it. Without a sink the line goes to
// standard error as "<program>: <line>". Null puts that back.
void setReportSink(std::function<void(const std::string &)> sink);

// Stops the backend (threads, connections); the next MMPM/2 call starts it again.
void shutdown();

}  // namespace os2x::mdm

#endif

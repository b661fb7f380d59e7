// os2x/mdm.h - what MDM offers beyond the MMPM/2 API: backend selection and the event trace.
// Not part of the OS/2 API.
#ifndef OS2X_MDM_H
#define OS2X_MDM_H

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

// One line per query, set and play: "query V", "set V", "play TYPE ID". The sink is called on
// the caller's thread, after the command took effect. Null turns it off.
void setTraceSink(std::function<void(const std::string &)> sink);

// Stops the backend (threads, connections); the next MMPM/2 call starts it again.
void shutdown();

}  // namespace os2x::mdm

#endif

// notices.h - change notices to watching windows, and the state MDM last knew to be in effect.
// The state is what suppresses echoes: a change a backend observes that MDM itself caused (a
// set of ours coming back from the sound server) is no news to anyone.
#ifndef MDM_NOTICES_H
#define MDM_NOTICES_H

#define INCL_WIN
#include <os2.h>

namespace os2x::mdm::notices {

// A set of ours is about to be made: the backend may report its effect before the call
// returns, and that report is its echo, not news.
void willSet(ULONG level);
void willMute(bool muted);
// The set ended with rc: when it took effect, every watcher except `origin` (the window whose
// procedure made it) is told at once.
void setDone(ULONG rc, ULONG level, HWND origin);
void muteDone(ULONG rc, bool muted, HWND origin);
// A query answered: the state in effect, nobody told.
void queried(ULONG level);
void queriedMute(bool muted);
// The backend saw the state change, on whatever thread: watchers are told unless it is the
// state already known or the echo of a set of ours.
void observed(ULONG level, bool muted);
// The backend itself changed (a server came or went): everyone re-queries.
void everyone(ULONG level, bool muted);
// Whether an output works: watchers are told when that changes.
void output(bool works);
bool outputWorks();
// Forgets the state (a new backend starts from what it reports).
void forget();
// The level and mute flag the watchers were last told or caused; false when none is known.
bool toldState(ULONG* level, bool* muted);
// The level last known to be in effect; false when none is.
bool lastLevel(ULONG* level);

}  // namespace os2x::mdm::notices

#endif

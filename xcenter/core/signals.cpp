// signals.cpp - the host's view of the front ends' doorbell: one handler for the whole process.
#include "signals.h"

#include "wake.h"

namespace xc::signals {

void install() { wake::install(); }
int received() { return wake::quitSignal(); }
int fd() { return wake::fd(); }

}  // namespace xc::signals

// signals.h - SIGINT and SIGTERM as a request to end. The handler only records the signal and
// rings the front ends' doorbell (wake.h); the message loop acts on it.
#ifndef XCENTER_SIGNALS_H
#define XCENTER_SIGNALS_H

namespace xc::signals {

void install();
int received();  // the signal number, 0 while none came
int fd();        // readable once a signal came (for poll), -1 before install()

}  // namespace xc::signals

#endif

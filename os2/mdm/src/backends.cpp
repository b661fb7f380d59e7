// backends.cpp - the one list of backends; what a build lacks is left out here.
#include "backend.h"

namespace os2x::mdm {

const std::vector<BackendEntry>& backendTable() {
  static const std::vector<BackendEntry> table = {
#if MV_HAVE_PULSE
    {"pulse", makePulse},
#endif
#if MV_HAVE_ALSA
    {"alsa", makeAlsa},
#endif
    {"embedded", makeEmbedded},
  };
  return table;
}

}  // namespace os2x::mdm

// backends.cpp - the one list of backends; what a build lacks is left out here.
#include "backend.h"

namespace os2x::mdm {

const std::vector<BackendEntry>& backendTable() {
  static const std::vector<BackendEntry> table = {
#if MV_HAVE_PULSE
    {"pulse", pulseAnswers, "mdm_pulse.so", "MdmPulseBackend", nullptr},
#endif
#if MV_HAVE_ALSA
    {"alsa", alsaRoutes, "mdm_alsa.so", "MdmAlsaBackend", nullptr},
#endif
    {"embedded", nullptr, nullptr, nullptr, makeEmbedded},
  };
  return table;
}

}  // namespace os2x::mdm

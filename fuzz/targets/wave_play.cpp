// wave_play.cpp - mciPlayResource on arbitrary bytes registered as the click resource of this
// program, over the embedded backend (which checks the sound and discards it). Each call answers
// 0 with one "play" event, or MCIERR_INVALID_MEDIA_TYPE without one; a sound that plays is a
// RIFF WAVE whose sizes lie within the bytes.
#define INCL_DOS
#define INCL_OS2MM
#include <os2.h>

#include <cstdlib>
#include <cstring>

#include "check.h"
#include "os2x/dos.h"
#include "os2x/mdm.h"

namespace {

int anchor;
const ULONG kType = 102, kId = 300;
int plays;

uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MMPM_AUDIO", "embedded", 1);
  std::string report;
  FUZZ_CHECK(os2x::mdm::selectBackend("embedded", &report), report);
  os2x::mdm::setTraceSink([](const std::string& line) {
    if (line.rfind("play ", 0) == 0) ++plays;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string wave(reinterpret_cast<const char*>(data), size);
  const os2x::dos::ResourceEntry entry{
      kType, kId, reinterpret_cast<const unsigned char*>(wave.data()), ULONG(wave.size())};
  os2x::dos::registerResources(&anchor, &entry, 1);
  plays = 0;
  const ULONG rc = mciPlayResource(0, 0, kType, kId, MCI_ASYNC, nullptr, 0);
  os2x::dos::unregisterResources(&anchor);
  FUZZ_CHECK(rc == 0 || rc == MCIERR_INVALID_MEDIA_TYPE, "answered " + std::to_string(rc));
  FUZZ_CHECK(plays == (rc == 0 ? 1 : 0),
             "plays " + std::to_string(plays) + " for rc " + std::to_string(rc));
  if (rc == 0) {
    FUZZ_CHECK(size >= 12 && wave.compare(0, 4, "RIFF") == 0 && wave.compare(8, 4, "WAVE") == 0,
               "played without a RIFF WAVE header");
    FUZZ_CHECK(uint64_t(le32(wave, 4)) + 8 <= size, "played a RIFF size beyond the bytes");
    FUZZ_CHECK(wave.find("fmt ") != std::string::npos && wave.find("data") != std::string::npos,
               "played without fmt and data chunks");
  }
  return 0;
}

// wave.h - the PCM WAVE files that mciPlayResource accepts.
#ifndef MDM_WAVE_H
#define MDM_WAVE_H

#include <cstddef>
#include <cstdint>

#define INCL_OS2MM
#include <os2.h>

namespace os2x::mdm {

// A parsed PCM WAVE: the format and the sample bytes, which point into the parsed buffer.
struct Wave {
  unsigned channels = 0;    // 1 or 2
  unsigned rate = 0;        // frames a second
  unsigned bits = 0;        // 8 (unsigned) or 16 (signed little-endian)
  unsigned blockAlign = 0;  // bytes a frame
  const unsigned char* samples = nullptr;
  size_t bytes = 0;  // a whole number of frames, never 0
};

// Parses a RIFF WAVE of `size` bytes at `data`. Returns 0 with *out filled, or an MCIERR_ code
// when the input is not a complete, consistent PCM WAVE; nothing beyond data + size is read.
ULONG parseWave(const void* data, size_t size, Wave* out);

// Why the last refusal happened on this thread, for traces ("" after success).
const char* waveError();

}  // namespace os2x::mdm

#endif

// wave.cpp - strict RIFF WAVE parsing: every length is checked against the bytes that remain.
#include "wave.h"

#include <cstring>

namespace os2x::mdm {
namespace {

thread_local const char* t_error = "";

ULONG refuse(const char* why) {
  t_error = why;
  return MCIERR_INVALID_MEDIA_TYPE;
}

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// A view of bytes that shrinks from the front; nothing outside it is ever touched.
struct Span {
  const unsigned char* p;
  size_t n;
};

ULONG parseFormat(Span body, Wave* w) {
  if (body.n < 16) return refuse("fmt chunk shorter than 16 bytes");
  if (le16(body.p) != 1) return refuse("not PCM (format tag is not 1)");
  w->channels = le16(body.p + 2);
  w->rate = le32(body.p + 4);
  uint32_t byteRate = le32(body.p + 8);
  w->blockAlign = le16(body.p + 12);
  w->bits = le16(body.p + 14);
  if (w->channels < 1 || w->channels > 2) return refuse("channels not 1 or 2");
  if (w->rate < 1000 || w->rate > 192000) return refuse("sample rate out of range");
  if (w->bits != 8 && w->bits != 16) return refuse("bits a sample not 8 or 16");
  if (w->blockAlign != w->channels * w->bits / 8) return refuse("block align inconsistent");
  if (byteRate != w->rate * w->blockAlign) return refuse("byte rate inconsistent");
  return 0;
}

// Walks the chunks of the RIFF body; fmt must come before data, as writers put them.
ULONG parseChunks(Span s, Wave* w) {
  bool haveFormat = false;
  while (s.n >= 8) {
    uint32_t size = le32(s.p + 4);
    Span body{s.p + 8, s.n - 8};
    if (size > body.n) return refuse("chunk runs past the end");
    body.n = size;
    if (std::memcmp(s.p, "fmt ", 4) == 0 && !haveFormat) {
      if (ULONG rc = parseFormat(body, w)) return rc;
      haveFormat = true;
    } else if (std::memcmp(s.p, "data", 4) == 0) {
      if (!haveFormat) return refuse("data chunk before fmt chunk");
      if (size == 0 || size % w->blockAlign != 0)
        return refuse("data is not a whole number of frames");
      w->samples = body.p;
      w->bytes = size;
      return 0;
    }
    size_t step = 8 + size_t(size) + (size & 1);
    if (step > s.n) break;  // a final pad byte may be missing
    s = Span{s.p + step, s.n - step};
  }
  return refuse(haveFormat ? "no data chunk" : "no fmt chunk");
}

}  // namespace

ULONG parseWave(const void* data, size_t size, Wave* out) {
  if (!data || !out) return refuse("no data");
  Span s{static_cast<const unsigned char*>(data), size};
  if (s.n < 12) return refuse("shorter than a RIFF header");
  if (std::memcmp(s.p, "RIFF", 4) != 0 || std::memcmp(s.p + 8, "WAVE", 4) != 0)
    return refuse("not RIFF WAVE");
  uint32_t riffSize = le32(s.p + 4);
  if (riffSize < 4 || riffSize > s.n - 8) return refuse("RIFF size runs past the end");
  Wave w;
  if (ULONG rc = parseChunks(Span{s.p + 12, riffSize - 4}, &w)) return rc;
  *out = w;
  t_error = "";
  return 0;
}

const char* waveError() { return t_error; }

}  // namespace os2x::mdm

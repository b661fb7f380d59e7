// wave_builder.h - RIFF WAVE images for tests: a valid one by default, every field adjustable.
#ifndef MDM_TESTS_WAVE_BUILDER_H
#define MDM_TESTS_WAVE_BUILDER_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mdmtest {

// Builds RIFF WAVE images in memory for tests, valid with the default WaveSpec. buildWave makes
// the fmt and data chunks as separate byte vectors, joins them in the chosen order and puts the
// RIFF header in front, since its size depends on the body. The deltas and omit flags bend single
// fields or drop chunks, leaving the remaining bytes intact.
struct WaveSpec {
  uint16_t format = 1, channels = 2, bits = 16;
  uint32_t rate = 22050;
  int blockAlignDelta = 0, byteRateDelta = 0;  // make the derived fields inconsistent
  uint32_t frames = 64;
  double amplitude = 12000, hz = 440;
  bool dataFirst = false, omitFmt = false, omitData = false;
  std::string extraChunk;     // an id to put before the data chunk (odd-sized, padded)
  int64_t dataSizeDelta = 0;  // the data chunk claims this many more bytes
  int64_t riffSizeDelta = 0;
  uint32_t fmtSize = 16;
};

inline void put16(std::vector<unsigned char>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<unsigned char>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
// Reads exactly four bytes with no search for a terminator, so a shorter id would be padded or
// overrun.
inline void putId(std::vector<unsigned char>& v, const char* id) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(id[i]));
}

inline std::vector<unsigned char> samples(const WaveSpec& s) {
  std::vector<unsigned char> d;
  for (uint32_t f = 0; f < s.frames; ++f) {
    double x = s.amplitude * std::sin(2 * M_PI * s.hz * f / s.rate);
    for (unsigned c = 0; c < s.channels; ++c) {
      if (s.bits == 16)
        put16(d, uint16_t(int16_t(std::lround(x))));
      else
        d.push_back(uint8_t(128 + std::lround(x / 256)));
    }
  }
  return d;
}

inline std::vector<unsigned char> buildWave(const WaveSpec& s) {
  uint32_t align = s.channels * s.bits / 8 + s.blockAlignDelta;
  std::vector<unsigned char> fmt, data = samples(s), body;
  putId(fmt, "fmt ");
  put32(fmt, s.fmtSize);
  put16(fmt, s.format);
  put16(fmt, s.channels);
  put32(fmt, s.rate);
  put32(fmt, s.rate * (s.channels * s.bits / 8) + s.byteRateDelta);
  put16(fmt, align);
  put16(fmt, s.bits);
  // A larger fmtSize pads the chunk with zeros and a smaller one cuts fields off, so the declared
  // size still matches the bytes present.
  fmt.resize(8 + s.fmtSize, 0);
  std::vector<unsigned char> dchunk;
  putId(dchunk, "data");
  put32(dchunk, uint32_t(int64_t(data.size()) + s.dataSizeDelta));
  dchunk.insert(dchunk.end(), data.begin(), data.end());
  if (s.dataFirst && !s.omitData) body.insert(body.end(), dchunk.begin(), dchunk.end());
  if (!s.omitFmt) body.insert(body.end(), fmt.begin(), fmt.end());
  if (!s.extraChunk.empty()) {
    putId(body, s.extraChunk.c_str());
    // The size says 3 while four bytes follow, because the pad byte is not counted.
    put32(body, 3);
    body.insert(body.end(), {'a', 'b', 'c', 0});
  }
  if (!s.dataFirst && !s.omitData) body.insert(body.end(), dchunk.begin(), dchunk.end());
  std::vector<unsigned char> out;
  putId(out, "RIFF");
  // The 4 covers the WAVE id. By default the body is 24 + 264 = 288 bytes, so this holds 292.
  put32(out, uint32_t(int64_t(body.size()) + 4 + s.riffSizeDelta));
  putId(out, "WAVE");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace mdmtest

#endif

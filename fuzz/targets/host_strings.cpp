// host_strings.cpp - the host's setup-string scanner and colour parser on arbitrary strings,
// against reference models of the rules: entries "key=value;", the first entry whose whole key
// matches without regard to case wins, an entry without "=" is passed over; a colour is RRGGBB
// in hexadecimal, optionally behind "#" or "0x", and must come out as an RGB value 0xRRGGBB.
//
// Input: one byte n, n % 16 bytes of key, the rest the setup string (each cut at a zero byte).
#include <cctype>
#include <optional>

#include "check.h"
#include "xcenter.h"

namespace {

bool sameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

std::optional<std::string> modelScan(const std::string& setup, const std::string& key) {
  if (key.empty()) return std::nullopt;
  size_t from = 0;
  while (from < setup.size()) {
    size_t end = setup.find(';', from);
    if (end == std::string::npos) end = setup.size();
    std::string entry = setup.substr(from, end - from);
    size_t eq = entry.find('=');
    if (eq != std::string::npos && sameKey(entry.substr(0, eq), key)) return entry.substr(eq + 1);
    from = end + 1;
  }
  return std::nullopt;
}

void checkScan(const std::string& setup, const std::string& key) {
  PSZ got = ctrScanSetupString(setup.c_str(), key.c_str());
  std::optional<std::string> want = modelScan(setup, key);
  const std::string what = "scan " + fuzz::show(setup) + " for " + fuzz::show(key);
  FUZZ_CHECK(bool(got) == bool(want), what + (got ? " found a value" : " found nothing"));
  if (!got) return;
  FUZZ_CHECK(*want == got, what + ": got " + fuzz::show(got) + ", want " + fuzz::show(*want));
  ctrFreeSetupValue(got);
}

// Every value that parses is a colour of 24 bits: a negative LONG is no RGB value (PM reads
// the negative range as colour indexes).
void checkColour(const std::string& value) {
  const LONG rgb = ctrParseColorString(value.c_str());
  FUZZ_CHECK(rgb >= 0 && rgb <= 0xFFFFFF,
             "colour " + fuzz::show(value) + " gave " + std::to_string(rgb));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  std::string key = in.take(in.u8() % 16);
  std::string setup = in.rest();
  key = key.substr(0, key.find('\0'));
  setup = setup.substr(0, setup.find('\0'));
  checkScan(setup, key);
  checkColour(setup);
  if (PSZ value = ctrScanSetupString(setup.c_str(), key.c_str())) {
    checkColour(value);
    ctrFreeSetupValue(value);
  }
  checkScan(nullptr == data ? "" : setup, "");  // an empty key never matches
  return 0;
}

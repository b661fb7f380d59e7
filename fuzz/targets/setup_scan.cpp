// setup_scan.cpp - the host's setup-string scanner on arbitrary strings, against a reference
// model of its rule: entries "key=value;", the first entry whose whole key matches without regard
// to case wins, an entry without "=" is passed over; each value found is a fresh copy, released
// with ctrFreeSetupValue.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  std::string key = in.take(in.u8() % 16);
  std::string setup = in.rest();
  key = key.substr(0, key.find('\0'));
  setup = setup.substr(0, setup.find('\0'));
  checkScan(setup, key);
  checkScan(setup, "");  // an empty key never matches
  FUZZ_CHECK(ctrScanSetupString(nullptr, key.c_str()) == nullptr, "a value from no string");
  return 0;
}

// colour_parse.cpp - the host's colour parser on arbitrary strings, alone and as the values
// that the setup-string scanner finds. Whatever it reads must be an RGB colour 0xRRGGBB: the
// widget fills with it in RGB mode, where a negative LONG is not a colour of its own (PM reads
// that range as colour indexes) and bits above the 24 have no meaning.
//
// Input: the string (cut at a zero byte); "KEY=" entries in it are looked up too.
#include "check.h"
#include "xcenter.h"

namespace {

void checkColour(const std::string& value) {
  const LONG rgb = ctrParseColorString(value.c_str());
  FUZZ_CHECK(rgb >= 0 && rgb <= 0xFFFFFF,
             "colour " + fuzz::show(value) + " gave " + std::to_string(rgb));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  checkColour(text);
  for (const char* key : {"BGNDCOL", "TEXTCOL", "VOLMCOL", "MUTECOL", "VOLBGND"}) {
    if (PSZ value = ctrScanSetupString(text.c_str(), key)) {
      checkColour(value);
      ctrFreeSetupValue(value);
    }
  }
  return 0;
}

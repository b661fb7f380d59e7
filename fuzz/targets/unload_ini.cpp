// unload_ini.cpp - the unload step on arbitrary mmpm2.ini contents, against a reference model:
// the text ends at the first zero byte; the entry is the first "mastervolume="; its value runs
// to the line end (CR or LF) or the end of the text; a value that reads (blanks, sign, digits)
// as the volume is left alone; otherwise exactly the value's bytes become the volume's digits,
// every other byte stays, and the backup holds the old file. No entry, or an equal value:
// nothing written, no backup.
//
// Input: one byte of volume (% 101), one byte of form (bit 0: MMBASE ends in ";"), the file.
#include <filesystem>
#include <optional>

#include "check.h"
#include "session.h"
#include "tempdir.h"

namespace {

const std::string kEntry = "mastervolume=";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Whether the value's own characters read as the number v.
bool readsAs(const std::string& value, unsigned v) {
  size_t i = 0;
  while (i < value.size() && blank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  std::string digits;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') digits += value[i++];
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return v == 0;
  return !negative && digits == std::to_string(v);
}

// The file after unloading at volume v, or nothing when it must not be written.
std::optional<std::string> model(const std::string& file, unsigned v) {
  const std::string text = file.substr(0, file.find('\0'));
  const size_t entry = text.find(kEntry);
  if (entry == std::string::npos) return std::nullopt;
  const size_t from = entry + kEntry.size();
  const size_t to = std::min(text.find_first_of("\r\n", from), text.size());
  if (readsAs(text.substr(from, to - from), v)) return std::nullopt;
  return file.substr(0, from) + std::to_string(v) + file.substr(to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const unsigned volume = in.u8() % 101;
  const bool semicolon = in.u8() & 1;
  const std::string before = in.rest();
  const std::string dir = fuzz::tempDir(), ini = dir + "/mmpm2.ini", bak = dir + "/mmpm2.bak";
  fuzz::Session& s = fuzz::Session::get();
  setenv("MMBASE", (dir + "/none").c_str(), 1);
  s.load("", volume);
  fuzz::writeFile(ini, before);
  fuzz::removeFile(bak);
  setenv("MMBASE", (semicolon ? dir + ";" : dir).c_str(), 1);
  s.unload();

  const std::optional<std::string> want = model(before, volume);
  const std::optional<std::string> after = fuzz::readFile(ini), backup = fuzz::readFile(bak);
  const std::string what = fuzz::show(before) + " at volume " + std::to_string(volume);
  FUZZ_CHECK(after.has_value(), what + ": the file is gone");
  FUZZ_CHECK(*after == want.value_or(before), what + ": became " + fuzz::show(*after) + ", want " +
                                                  fuzz::show(want.value_or(before)));
  if (want) {
    FUZZ_CHECK(backup == before, what + ": backup " + (backup ? fuzz::show(*backup) : "missing"));
  } else {
    FUZZ_CHECK(!backup, what + ": a backup although nothing was to be written");
  }
  return 0;
}

// check.cpp - failure reports of the fuzz targets.
#include "check.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Reports a broken check and ends the process, makes bytes readable for that report, and hands out
// fuzzer input without running past its end.
void fail(const char* file, int line, const char* cond, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, cond, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string show(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    // Quotes and backslashes go to hex too: a quote becomes \x22.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

std::string Reader::take(size_t cb) {
  // With 3 bytes left, take(10) returns those 3.
  if (cb > n_) cb = n_;
  std::string s(reinterpret_cast<const char*>(p_), cb);
  p_ += cb;
  n_ -= cb;
  return s;
}

}  // namespace fuzz

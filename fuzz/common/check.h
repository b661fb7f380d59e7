// check.h - what the fuzz targets share: a check that stops the run with the failed condition,
// and a reader that turns the fuzzer's bytes into choices.
#ifndef FUZZ_COMMON_CHECK_H
#define FUZZ_COMMON_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Prints where and what, then aborts: libFuzzer keeps the input, the corpus program fails.
[[noreturn]] void fail(const char* file, int line, const char* cond, const std::string& detail);

// Printable form of bytes for failure messages.
std::string show(const std::string& bytes);

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  size_t left() const { return n_; }
  uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  // Up to cb bytes (fewer at the end of the input).
  std::string take(size_t cb);
  std::string rest() { return take(n_); }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace fuzz

#define FUZZ_CHECK(cond, detail)                                    \
  do {                                                              \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

#endif

// shell.h - a shell command's standard output, and its status as pclose gives it.
#ifndef MV_TESTS_SUPPORT_SHELL_H
#define MV_TESTS_SUPPORT_SHELL_H

#include <cstdio>
#include <string>

namespace mvtest {

inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = st;
  return out;
}

}  // namespace mvtest

#endif

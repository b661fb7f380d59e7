// maps.h - which shared objects a process maps, checked against a case's lists.
#ifndef MDM_TEST_MAPS_H
#define MDM_TEST_MAPS_H

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace mdmtest {

// The file names of the shared objects in a /proc/PID/maps text.
inline std::set<std::string> sharedObjects(const std::string& maps) {
  std::set<std::string> files;
  std::istringstream in(maps);
  for (std::string line; std::getline(in, line);) {
    size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      files.insert(line.substr(slash + 1));
  }
  return files;
}

inline std::set<std::string> mappedFiles(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream s;
  s << in.rdbuf();
  return sharedObjects(s.str());
}

// Expected against actual for every name prefix listed; the whole map on a difference.
inline void expectMaps(const std::string& what, const std::vector<std::string>& mapped,
                       const std::vector<std::string>& unmapped,
                       const std::set<std::string>& files) {
  auto has = [&](const std::string& prefix) {
    for (const std::string& f : files)
      if (f.rfind(prefix, 0) == 0) return true;
    return false;
  };
  std::string want, got, all;
  for (const auto& [names, expected] : {std::pair{mapped, true}, std::pair{unmapped, false}})
    for (const std::string& n : names) {
      want += n + (expected ? " mapped\n" : " not mapped\n");
      got += n + (has(n) ? " mapped\n" : " not mapped\n");
    }
  for (const std::string& f : files) all += "  " + f + "\n";
  EXPECT_EQ(want, got) << what << "; mapped:\n" << all;
}

}  // namespace mdmtest

#endif

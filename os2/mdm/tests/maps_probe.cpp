// maps_probe - chooses a backend as a program does (MMPM_AUDIO, else automatically), then prints
// "backend NAME" and this process's memory map.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "os2x/mdm.h"

int main() {
  std::cout << "backend " << os2x::mdm::backendName() << "\n";
  std::cout << std::ifstream("/proc/self/maps").rdbuf();
  os2x::mdm::shutdown();
  return 0;
}

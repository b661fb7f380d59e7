// session.h - KESTRAM in a PM session of its own for the widget targets: the real host module
// for the host functions, one bar, one widget, loaded afresh for each input and unloaded after.
//
// The program stands between the module and the platform for three calls: the class
// registration (so that every message to the widget's procedure is seen, and checked to reach the
// default widget procedure unless the procedure answers it), the master-volume command (every
// level sent is recorded) and DosSleep (the fade's pauses are counted, not slept).
#ifndef FUZZ_COMMON_SESSION_H
#define FUZZ_COMMON_SESSION_H

#define INCL_DOS
#define INCL_WIN
#define INCL_GPI
#define INCL_OS2MM
#include <os2.h>

#include <string>
#include <vector>

#include "xcenter.h"

namespace fuzz {

class Session {
 public:
  // PM, the bar and the host module, once per process.
  static Session& get();

  // Loads KESTRAM, initialises it and creates one widget of the setup string at the bar's
  // left end, sized as it asks. The master volume starts at ulVolume.
  HWND load(const std::string& setup, ULONG ulVolume);
  // WgtUnInitModule, the widget window destroyed, the module freed.
  void unload();

  void pump();
  void setVolume(ULONG ulVolume);  // as another program would

  HAB hab = 0;
  HWND hwndBar = 0, hwndWidget = 0;
  std::vector<ULONG> levelsSet;    // ulMasterVolume of each set command, as sent
  std::vector<std::string> audio;  // "query V", "set V", "play TYPE ID"
  ULONG msSlept = 0;
  unsigned messages = 0;  // messages seen by the widget's procedure

 private:
  Session();
  HMODULE hmodHost_ = 0, hmodWidget_ = 0;
  PFNWGTUNINITMODULE pfnUnInit_ = nullptr;
  XCENTERWIDGET record_{};
  std::string setup_;
};

}  // namespace fuzz

#endif

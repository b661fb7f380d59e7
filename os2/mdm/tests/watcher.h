// watcher.h - PM windows that watch the master volume and log the notices they get, for tests.
#ifndef MDM_TESTS_WATCHER_H
#define MDM_TESTS_WATCHER_H

#define INCL_WIN
#include <os2.h>

#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os2x/mdm.h"
#include "os2x/pm.h"

namespace mdmtest {

struct Notice {
  HWND hwnd;
  ULONG level;
  ULONG muted;
  bool operator==(const Notice&) const = default;
};

// Notices received on any thread, and names for the windows in messages.
struct NoticeLog {
  std::mutex m;
  std::vector<Notice> notices;
  std::map<HWND, std::string> names;
  static NoticeLog& get() {
    static NoticeLog l;
    return l;
  }
  void add(const Notice& n) {
    std::lock_guard<std::mutex> l(m);
    notices.push_back(n);
  }
  std::vector<Notice> take() {
    std::lock_guard<std::mutex> l(m);
    std::vector<Notice> v;
    v.swap(notices);
    return v;
  }
  size_t size() {
    std::lock_guard<std::mutex> l(m);
    return notices.size();
  }
  std::string describe(const std::vector<Notice>& v) {
    std::ostringstream o;
    for (const Notice& n : v)
      o << (names.count(n.hwnd) ? names[n.hwnd] : std::to_string(n.hwnd)) << "(" << n.level
        << (n.muted ? ",muted" : "") << ") ";
    return o.str().empty() ? "nothing" : o.str();
  }
};

// Logs WM_MDM_MASTERCHANGED; anything else goes on to `next` (or the default procedure).
inline MRESULT logNotice(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  NoticeLog::get().add(Notice{hwnd, LONGFROMMP(mp1), LONGFROMMP(mp2)});
  return nullptr;
}

// An object window of class `cls` (procedure `proc`) on this thread's queue, watching the master
// volume; 0 when it could not watch.
inline HWND makeWatcher(const char* cls, PFNWP proc) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, cls, proc, 0, 0);
  HWND w = WinCreateWindow(HWND_OBJECT, cls, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  return w && os2x::mdm::watchMasterAudio(w, true) ? w : NULLHANDLE;
}

// Runs the queue of this thread until `ok` holds or about `ms` went by.
template <class F>
bool pumpUntil(HAB hab, F ok, int ms = 10000) {
  for (int i = 0; i < ms / 10; ++i) {
    os2x::pm::pumpMessages(hab);
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  os2x::pm::pumpMessages(hab);
  return ok();
}

}  // namespace mdmtest

#endif

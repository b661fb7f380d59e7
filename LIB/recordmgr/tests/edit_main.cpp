// recordmgr_edit FILE OFFSET LENGTH RECORD: one modify, as the bar's unload makes it, in a process
// of its own. Exit 0 when the edit succeeded, 1 when it failed, 2 for bad arguments. What the
// edit reports is said on standard error, as the bar says it.
#include <os2x/dos.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recordmgr.h"

static void say(const char* path, const char* what, const char* reason, APIRET rc) {
  std::fprintf(stderr, "recordmgr_edit: %s %s: %s (OS/2 error %u)\n", path, what, reason,
               unsigned(rc));
}

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: recordmgr_edit FILE OFFSET LENGTH RECORD\n");
    return 2;
  }
  os2x::dos::setFileReportSink(say);
  RecordMgr rm(argv[1]);
  rm.setRecordData(argv[4], std::strlen(argv[4]));
  return rm.modify(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10)) ? 0 : 1;
}

// The DOSCALLS test module: what the tests look up by name.
#define INCL_DOS
#include <os2.h>

#include <initializer_list>

extern "C" int TmAdd(int a, int b) { return a + b; }

// Resources registered for this module, counted through DOSCALLS with the module's own handle.
extern "C" int TmResourceCount(HMODULE self) {
  ULONG size = 0;
  int n = 0;
  for (ULONG id : {100u, 101u, 0x200u})
    for (ULONG type : {ULONG(RT_BITMAP), ULONG(RT_RCDATA)})
      n += DosQueryResourceSize(self, type, id, &size) == 0;
  return n;
}

unsigned long tmScale(const unsigned long n) { return n * 3; }

class TmCounter {
 public:
  int value() const;
};
int TmCounter::value() const { return 42; }

// Not in the .def: must not be exported.
extern "C" int TmHidden() { return 7; }

// testhost.h - the counters of the tests' host module.
#ifndef WIDGET_TESTS_TESTHOST_H
#define WIDGET_TESTS_TESTHOST_H

struct THOSTSTATS {
  int cFontCalls;
  int cParseCalls;
  int cPresColorCalls;
  int cScanCalls;
  int cValuesOut;
  int cValuesFreed;
  char szLastFont[64];
};
typedef THOSTSTATS *(*PFNTHOSTSTATS)(void);

#endif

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
  // When szFontAsked is asked for and szFontGiven is not empty, the window gets szFontGiven:
  // the widget always asks for the same font, and cases need other widths of "100".
  char szFontAsked[64];
  char szFontGiven[64];
};
typedef THOSTSTATS *(*PFNTHOSTSTATS)(void);

#endif

// noentry.cpp - a valid shared object that is no widget plug-in: it has none of the entry points.
extern "C" __attribute__((visibility("default"))) int noentryAnswer() { return 42; }

/* planted.c - a stand-in for a system library planted in the working folder: its constructor
   leaves a line in $CTORMARK, so that a run that maps it shows it. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void mark(void) {
  const char* path = getenv("CTORMARK");
  FILE* f;
  if (!path || !*path) return;
  f = fopen(path, "a");
  if (f) {
    fputs("planted\n", f);
    fclose(f);
  }
}

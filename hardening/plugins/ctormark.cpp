// ctormark.cpp - a module whose constructor leaves a line in $CTORMARK: whether its code ran.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void mark() {
  const char* path = std::getenv("CTORMARK");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs("ran\n", f);
    std::fclose(f);
  }
}

}  // namespace

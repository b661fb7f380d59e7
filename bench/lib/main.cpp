// The library benchmarks, reported with their ratios against the baselines of the same run.
#include "ratio_reporter.h"

int main(int argc, char** argv) {
  return bench::runWithRatios(argc, argv, {"calloc", "posix", "posix_durable"});
}

// The PM benchmarks, with the ratio of each subject to its group's baseline ("plain_call",
// "baseline") from the same run.
#include "../lib/ratio_reporter.h"

int main(int argc, char** argv) {
  return bench::runWithRatios(argc, argv, {"plain_call", "baseline"});
}

#!/usr/bin/env bash
# Builds the bar of an earlier commit once (the run preset: no tests) and prints its xcenter's
# path, for the benchmarks that measure this build against it in the same run.
#
#   baseline.sh SOURCE_DIR CACHE_DIR [REF]
#
# REF defaults to the first word of bench/baseline-ref. The build is kept in CACHE_DIR/<commit>
# (a later run uses it again); a build cut short is made anew.
set -euo pipefail
src=$1 cache=$2
ref=${3:-$(sed -n '1s/[[:space:]].*//p' "$src/bench/baseline-ref")}
die() { echo "baseline: $*" >&2; exit 1; }
command -v git >/dev/null || die "git is needed to build the baseline $ref"
commit=$(git -C "$src" rev-parse --verify -q "$ref^{commit}") ||
  die "$ref is not a commit of $src (a shallow clone has no history: fetch it, or set MV_BASELINE_XCENTER)"
out=$cache/$commit
if [ ! -e "$out/built" ]; then
  rm -rf "$out"
  mkdir -p "$out/src"
  git -C "$src" archive "$commit" | tar -x -C "$out/src"
  # Built where it stays: the build tree's programs find their libraries by absolute paths.
  if ! { (cd "$out/src" && cmake --preset run -B "$out/build") && cmake --build "$out/build"; } >"$out/log" 2>&1; then
    die "the build of $commit failed; see $out/log"
  fi
  touch "$out/built"
fi
echo "$out/build/bin/xcenter"

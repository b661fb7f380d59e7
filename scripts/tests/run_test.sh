#!/usr/bin/env bash
# scripts/run.sh in a fresh clone of the repository configures the bar alone: its build tree
# (build-run) would make xcenter, its libraries, modules and plug-in, and no test, benchmark or
# fuzzer. The clone holds what is committed.
set -euo pipefail
src=$1
top=$(mktemp -d "${TMPDIR:-/tmp}/xc-run-XXXXXX")
keep() { [ -n "${XCENTER_TEST_KEEP:-}" ] || [ "${failed:-0}" = 1 ]; }
trap 'if keep; then echo "kept for a look: $top"; else rm -rf "$top"; fi' EXIT
fail() { failed=1; echo "$*"; exit 1; }

if ! git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
  echo "not a git checkout: $src"
  exit 77
fi
git clone -q "$src" "$top/clone"
(cd "$top/clone" && MV_CONFIGURE_ONLY=1 scripts/run.sh) > "$top/configure.log" 2>&1 ||
  fail "run.sh's configure failed: $(tail -5 "$top/configure.log")"
[ -f "$top/clone/build-run/build.ninja" ] || fail "no build tree in build-run"
[ ! -e "$top/clone/build" ] || fail "run.sh made the full build tree"

# What the build makes: the outputs of its link steps.
made=$(ninja -C "$top/clone/build-run" -t targets all | grep -E '_LINKER__' | cut -d: -f1 | sort -u)
for want in bin/xcenter plugins/kestram.so lib/libpm.so; do
  grep -qx "$want" <<< "$made" || fail "the run build does not make $want; it makes: $made"
done
unwanted=$(grep -Ei 'test|bench|fuzz' <<< "$made" || true)
[ -z "$unwanted" ] || fail "the run build makes: $unwanted"
echo "the run build makes $(wc -l <<< "$made") files, none a test"

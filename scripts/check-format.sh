#!/usr/bin/env bash
# check-format.sh CLANG_FORMAT SOURCE_DIR: every C and C++ file of the tree is as its .clang-format
# wants it. Exit 77 (a skip for CTest) when clang-format is not installed.
set -euo pipefail
cf=${1:-}
root=${2:?usage: check-format.sh CLANG_FORMAT SOURCE_DIR}
if [ -z "$cf" ] || ! command -v "$cf" >/dev/null 2>&1; then
  echo "clang-format is not installed: the format check is skipped (Debian: apt-get install clang-format)"
  exit 77
fi
cd "$root"
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files and new ones not yet added; the build trees are ignored.
  mapfile -t files < <(git ls-files -co --exclude-standard -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -name 'build*' -prune -o -name .git -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if [ ${#existing[@]} -eq 0 ]; then
  echo "no C or C++ file found under $root"
  exit 1
fi
echo "$("$cf" --version): ${#existing[@]} files"
if out=$("$cf" --dry-run --Werror "${existing[@]}" 2>&1); then
  exit 0
fi
echo "$out" | head -40
differ=$(echo "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
echo
echo "these files differ from their .clang-format; run in $root:"
echo "  $cf -i" $differ
exit 1

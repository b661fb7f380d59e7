#!/usr/bin/env bash
# Makes docs/bar.png, the README's picture: the headless bar after a drag to 70, its left end
# cropped and scaled 4 times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MV_BUILD:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'drag 21 3 50 3 10\nmove 40 -30\nshotbar %s/bar.png\nquit\n' "$work" > "$work/script"
XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MMPM_AUDIO=embedded \
  "$build/bin/xcenter" --headless --script "$work/script"
mkdir -p "$root/docs"
python3 "$root/scripts/tools/pngcrop.py" "$work/bar.png" "$root/docs/bar.png" 96 20 4
echo "wrote $root/docs/bar.png"

#!/usr/bin/env bash
# Draws the desktop icons from the widget itself: a headless shot of the real widget, its left
# square (the speaker) scaled to the hicolor sizes. Run after a build; writes into OUT_DIR
# (default: the icons beside this script).
#   xcenter/data/icons/make-icons.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$1
out=${2:-$(dirname "$0")/hicolor}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/xc-icons-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
printf 'mastervolume=70\r\n' > "$tmp/mmpm2.ini"
printf 'shot %s\nquit\n' "$tmp/widget.png" |
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
    MMBASE="$tmp" MMPM_AUDIO=embedded "$build/bin/xcenter" --headless --script -
"$build/bin/xc_make_icon" "$tmp/widget.png" 20 "$out" 16 22 24 32 48 64 128 256

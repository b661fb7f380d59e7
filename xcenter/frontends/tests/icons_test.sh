#!/usr/bin/env bash
# The committed desktop icons are what the widget looks like now: drawn again from a fresh shot of
# the real widget, every size is the same picture.
set -euo pipefail
src=$1 build=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/xc-icons-test-XXXXXX")
trap 'rm -rf "$out"' EXIT
"$src/xcenter/data/icons/make-icons.sh" "$build" "$out"
status=0
for size in 16 22 24 32 48 64 128 256; do
  f=${size}x${size}/apps/xcenter.png
  if ! cmp -s "$out/$f" "$src/xcenter/data/icons/hicolor/$f"; then
    echo "icon $f differs from the widget's look now (xcenter/data/icons/make-icons.sh $build)"
    status=1
  fi
done
[ $status = 0 ] && echo "8 icons match the widget"
exit $status

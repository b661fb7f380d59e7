#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed bar from there, with the build
# tree out of reach: the installed program must find its libraries and its plug-in by itself.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > "$prefix/install.log"
for f in bin/xcenter lib/xcenter/plugins/kestram.so share/applications/xcenter.desktop share/man/man1/xcenter.1; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
export XDG_CONFIG_HOME=$prefix/config XDG_DATA_HOME=$prefix/data MMPM_AUDIO=embedded
# Copy the installed tree so that only what it carries with it can be found.
cp -a "$prefix" "$prefix.moved"
trap 'rm -rf "$prefix" "$prefix.moved"' EXIT
list=$("$prefix.moved/bin/xcenter" --list)
echo "$list"
grep -q "^  $prefix.moved/lib/xcenter/plugins\$" <<<"$list" || { echo "installed plug-in folder not searched"; exit 1; }
grep -q "^  KESTRAM  $prefix.moved/lib/xcenter/plugins/kestram.so\$" <<<"$list" || { echo "installed plug-in not loaded"; exit 1; }
printf 'click\nshot %s/w.png\nquit\n' "$prefix" | "$prefix.moved/bin/xcenter" --headless --script -
[ -s "$prefix/w.png" ] || { echo "installed bar drew nothing"; exit 1; }
# The window front end's module comes from the installed tree too (no display needed: loading
# it comes before SDL looks for one).
if [ -e "$build/lib/xcwindow.so" ]; then
  [ -e "$prefix/lib/xcenter/xcwindow.so" ] || { echo "missing after install: lib/xcenter/xcwindow.so"; exit 1; }
  OS2_TRACE=dos OS2_TRACE_FILE="$prefix/dos.txt" SDL_VIDEODRIVER=none DISPLAY= WAYLAND_DISPLAY= \
    "$prefix.moved/bin/xcenter" --frontend window < /dev/null > /dev/null 2>&1 || true
  grep -q "^dos: DosLoadModule(\"$prefix.moved/lib/xcenter/xcwindow.so\") = 0," "$prefix/dos.txt" ||
    { echo "installed window front end not loaded:"; cat "$prefix/dos.txt"; exit 1; }
fi
echo "install test passed"

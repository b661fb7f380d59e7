#!/usr/bin/env bash
# Installs the build into a temporary prefix, laid out as a package is (private libraries in
# lib/xcenter/, found through rpaths), moves the tree to another prefix and runs the installed bar
# from there, with the build tree out of reach: it must find its libraries and its plug-in by
# itself.
set -euo pipefail
build=$1
top=$(mktemp -d "${TMPDIR:-/tmp}/xc-install-XXXXXX")
trap 'rm -rf "$top"' EXIT
prefix=$top/usr
cmake --install "$build" --prefix "$prefix" > "$top/install.log"
fail() { echo "$*"; exit 1; }
for f in bin/xcenter lib/xcenter/plugins/kestram.so share/applications/xcenter.desktop \
         share/man/man1/xcenter.1 lib/xcenter/libpm.so lib/xcenter/libdoscalls.so \
         lib/xcenter/libmdm.so lib/xcenter/libxchost.so; do
  [ -e "$prefix/$f" ] || fail "missing after install: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/xcenter.png
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "no ${size}px icon: $(file "$icon")"
done
grep -qx "Icon=xcenter" "$prefix/share/applications/xcenter.desktop" || fail "the desktop entry has no icon"
# Nothing of ours in the common library folder.
common=$(find "$prefix/lib" -maxdepth 1 -name '*.so*')
[ -z "$common" ] || fail "private libraries in the common library folder: $common"
# Moved to another prefix, as a relocated package would be.
mv "$prefix" "$top/moved"
prefix=$top/moved
export XDG_CONFIG_HOME=$top/config XDG_DATA_HOME=$top/data MMPM_AUDIO=embedded
unset LD_LIBRARY_PATH XCENTER_PLUGINS LIBPATH
for f in bin/xcenter lib/xcenter/plugins/kestram.so lib/xcenter/libpm.so; do
  missing=$(ldd "$prefix/$f" | grep "not found" || true)
  [ -z "$missing" ] || fail "$f does not find: $missing"
  for lib in $(ldd "$prefix/$f" | awk '/lib(pm|doscalls|mdm|xchost)\.so/ {print $3}'); do
    case $(realpath "$lib") in
      "$prefix"/lib/xcenter/*) ;;
      *) fail "$f links $lib from outside its tree" ;;
    esac
  done
done
list=$("$prefix/bin/xcenter" --list)
echo "$list"
grep -q "^  $prefix/lib/xcenter/plugins\$" <<<"$list" || fail "installed plug-in folder not searched"
grep -q "^  KESTRAM  $prefix/lib/xcenter/plugins/kestram.so\$" <<<"$list" || fail "installed plug-in not loaded"
# The build tree's folder is the build tree's program's alone; nor is the first prefix searched.
build_plugins=$(cd "$build" && pwd -P)/plugins
! grep -q "^  $build_plugins\$" <<<"$list" || fail "the installed bar searches the build tree"
! grep -q "^  $top/usr/" <<<"$list" || fail "the installed bar searches its first prefix"
printf 'click\nshot %s/w.png\nquit\n' "$top" | "$prefix/bin/xcenter" --headless --script -
file "$top/w.png" | grep -q "PNG image data, 65 x 20" || fail "installed bar drew nothing"
"$prefix/bin/xcenter" --autostart on
grep -qx "Exec=\"$prefix/bin/xcenter\"" "$XDG_CONFIG_HOME/autostart/xcenter.desktop" ||
  fail "the autostart entry does not start the installed bar: $(cat "$XDG_CONFIG_HOME/autostart/xcenter.desktop")"
# The window front end's module comes from the installed tree too: with no display it loads and
# then says that it cannot open one, where a missing module would say that it cannot be loaded.
if [ -e "$build/lib/xcwindow.so" ]; then
  [ -e "$prefix/lib/xcenter/xcwindow.so" ] || fail "missing after install: lib/xcenter/xcwindow.so"
  said=$(DISPLAY= WAYLAND_DISPLAY= "$prefix/bin/xcenter" --frontend window < /dev/null 2>&1 || true)
  grep -q "cannot open the display" <<<"$said" || fail "installed window front end not loaded: $said"
fi
# So does the accessibility module: asked for with no bus to reach, it loads and says so, where a
# missing module would say that it cannot be loaded.
if [ -e "$build/lib/xca11y.so" ]; then
  [ -e "$prefix/lib/xcenter/xca11y.so" ] || fail "missing after install: lib/xcenter/xca11y.so"
  said=$(printf 'quit\n' | env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u DISPLAY \
    -u WAYLAND_DISPLAY XCENTER_A11Y=1 "$prefix/bin/xcenter" --headless --script - 2>&1 || true)
  grep -q "the AT-SPI bridge cannot reach" <<<"$said" ||
    fail "installed accessibility module not loaded: $said"
fi
# The audio backends' modules come from the moved tree too (a network address is left to libpulse,
# which finds nothing on the loopback port and lets embedded start).
if [ -e "$build/lib/mdm_pulse.so" ]; then
  OS2_TRACE=dos PULSE_SERVER=tcp:127.0.0.1:1 MMPM_AUDIO=pulse,embedded "$prefix/bin/xcenter" --list >/dev/null 2>"$top/mods.txt"
  grep -q "^dos: DosLoadModule(\"$(cd "$prefix/lib/xcenter" && pwd -P)/mdm_pulse.so\") = 0," "$top/mods.txt" ||
    fail "the installed bar does not load its pulse module: $(grep -i module "$top/mods.txt")"
fi
echo "install test passed"

#!/usr/bin/env bash
# package_test.sh SOURCE_DIR BUILD_DIR: the Debian package as a user gets it. scripts/package.sh
# builds it from a copy of the tree (the tree itself is never written), lintian checks it, dpkg
# installs it into a root of its own (dpkg --root --force-not-root), the installed xcenter runs
# from there (--version, --list, a headless script against the installed plug-in, the window
# module, --autostart), and dpkg purges it again, leaving nothing. The installed part runs as the
# user the test runs as and, when that is root, again as nobody (setpriv), from a root that
# nobody owns: the bar's trust check takes folders of root and of the user who runs it, and root
# must not hide what a user's install would meet. Exit 77 (a skip for CTest) when the Debian
# tools or the build dependencies are missing; scripts/test.sh installs them.
#   package_test.sh --installed DEB [BUILD_DIR]: the installed part alone, as this user.
set -euo pipefail
umask 022
keep() { [ -n "${XCENTER_TEST_KEEP:-}" ] || [ "${failed:-0}" = 1 ]; }
fail() { failed=1; echo "$*"; exit 1; }
cleanup() { if keep; then echo "kept for a look: $top"; else rm -rf "$top"; fi; }

# A folder of the test's own, with HOME and TMPDIR in it: lintian leaves its caches in TMPDIR.
# dpkg wants ldconfig and start-stop-daemon on the PATH, which a user's PATH may lack.
make_top() {
  top=$(mktemp -d "${TMPDIR:-/tmp}/xc-package-XXXXXX")
  top=$(cd "$top" && pwd -P)
  trap cleanup EXIT
  export PATH=$PATH:/usr/sbin:/sbin HOME=$top/home TMPDIR=$top/tmp
  mkdir "$HOME" "$TMPDIR"
}

# The bar refuses modules under a folder that another user may change: a TMPDIR under one would
# refuse the installed plug-in for a reason of this machine's, not of the package.
check_trusted_above() {
  local dir=$1 uid mode
  while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    read -r uid mode <<<"$(stat -c '%u %a' "$dir")"
    if { [ "$uid" != 0 ] && [ "$uid" != "$(id -u)" ]; } ||
       { [ $((8#$mode & 8#1000)) = 0 ] && [ $((8#$mode & 8#022)) != 0 ]; }; then
      echo "$dir (user $uid, mode $mode) is a folder the bar rightly distrusts above TMPDIR: the package test is skipped; set TMPDIR elsewhere"
      exit 77
    fi
  done
}

# Installs $deb into a root of its own under $top, runs it there and purges it.
installed_part() {
  local version multiarch depends depend_names
  version=$(dpkg-deb -f "$deb" Version)
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  depends=$(dpkg-deb -f "$deb" Depends)
  depend_names=$(tr ',|' '\n\n' <<<"$depends" | awk 'NF {print $1}')
  check_trusted_above "$top"
  root=$top/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  dpkg_root() { dpkg --root="$root" --force-not-root --log="$top/dpkg.log" "$@"; }
  # The root has no other package: the dependencies were checked against this machine above.
  dpkg_root --force-depends -i "$deb" >"$top/install.log" 2>&1 || fail "dpkg -i: $(cat "$top/install.log")"
  [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' master-volume)" = "install ok installed" ] ||
    fail "dpkg does not count the package installed"

  lib=usr/lib/$multiarch/xcenter
  for f in usr/bin/xcenter $lib/plugins/kestram.so $lib/libdoscalls.so $lib/libpm.so $lib/libmdm.so \
           $lib/libxchost.so $lib/xcwindow.so $lib/mdm_pulse.so usr/share/man/man1/xcenter.1.gz \
           usr/share/applications/xcenter.desktop usr/share/icons/hicolor/48x48/apps/xcenter.png \
           usr/share/doc/master-volume/copyright; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
  done
  common=$(find "$root/usr/lib/$multiarch" -maxdepth 1 -type f)
  [ -z "$common" ] || fail "the package puts files into the common library folder: $common"
  # Each library its programs link from outside the package comes from a package it depends on.
  for f in "$root/usr/bin/xcenter" "$root/$lib"/*.so "$root/$lib"/plugins/*.so; do
    resolved=$(ldd "$f")
    ! grep -q "not found" <<<"$resolved" || fail "$f does not find: $(grep 'not found' <<<"$resolved")"
    for name in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      dep=$(awk -v n="$name" '$1 == n && $2 == "=>" {print $3}
        substr($1, length($1) - length(n)) == "/" n {print $1}' <<<"$resolved")
      [ -n "$dep" ] || fail "$f: ldd does not say where $name is"
      case $(realpath "$dep") in "$root"/*) continue ;; esac
      owner=$(dpkg -S "$dep" 2>/dev/null || dpkg -S "$(realpath "$dep")" 2>/dev/null || true)
      owner=${owner%%:*}
      [ -n "$owner" ] || fail "$f links $dep, which no package holds"
      grep -Fqx "$owner" <<<"$depend_names" || fail "$f links $dep of $owner, which Depends lacks: $depends"
    done
  done

  export XDG_CONFIG_HOME=$top/config XDG_DATA_HOME=$top/data MMPM_AUDIO=embedded
  unset LD_LIBRARY_PATH XCENTER_PLUGINS LIBPATH
  bar=$root/usr/bin/xcenter
  said=$("$bar" --version)
  [ "$said" = "xcenter $version" ] || fail "the installed bar says \"$said\"; the package is $version"
  list=$("$bar" --list)
  grep -qx "  $root/$lib/plugins" <<<"$list" || fail "the installed plug-in folder is not searched: $list"
  grep -qx "  KESTRAM  $root/$lib/plugins/kestram.so" <<<"$list" || fail "the installed plug-in is not loaded: $list"
  ! grep -q "$build" <<<"$list" || fail "the installed bar searches the build tree: $list"

  # The README's headless example, against the installed plug-in: the drag sets 70, and the
  # widget looks as the build tree's does after the same script.
  script='drag 21 3 50 3 10\nshot widget.png\nquit\n'
  for who in installed built; do
    exe=$bar
    [ $who = installed ] || exe=$build/bin/xcenter
    [ -x "$exe" ] || continue
    mkdir -p "$top/$who"
    (cd "$top/$who" && printf "$script" | MMBASE=$top/$who "$exe" --headless --audio embedded \
      --store "$top/$who/widgets" --script - --trace trace.txt) || fail "the $who bar's script failed"
  done
  file "$top/installed/widget.png" | grep -q "PNG image data, 65 x 20" ||
    fail "the installed bar drew no widget: $(file "$top/installed/widget.png")"
  grep -qx "set 70" "$top/installed/trace.txt" || fail "the drag did not set 70: $(cat "$top/installed/trace.txt")"
  if [ -d "$top/built" ]; then
    cmp -s "$top/installed/widget.png" "$top/built/widget.png" ||
      fail "the installed widget looks unlike the built one: $top/installed/widget.png, $top/built/widget.png"
    diff "$top/installed/trace.txt" "$top/built/trace.txt" >/dev/null || fail "the installed bar's trace differs from the built one's"
  fi

  # Its own window module: with no display it loads, then cannot open one.
  said=$(DISPLAY= WAYLAND_DISPLAY= "$bar" --frontend window </dev/null 2>&1 || true)
  grep -q "cannot open the display" <<<"$said" || fail "the installed window front end is not loaded: $said"

  "$bar" --autostart on
  grep -qx "Exec=\"$bar\"" "$XDG_CONFIG_HOME/autostart/xcenter.desktop" ||
    fail "the autostart entry does not start the installed bar: $(cat "$XDG_CONFIG_HOME/autostart/xcenter.desktop")"
  "$bar" --autostart off
  [ ! -e "$XDG_CONFIG_HOME/autostart/xcenter.desktop" ] || fail "--autostart off left the entry"

  dpkg_root --purge master-volume >"$top/remove.log" 2>&1 || fail "dpkg --purge: $(cat "$top/remove.log")"
  left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" -not -path "$root/var/lib/dpkg" \
    -not -path "$root/var/lib/dpkg/*")
  [ -z "$left" ] || fail "the purge left: $left"
  [ -z "$(ls "$root/var/lib/dpkg/info" | grep -v '^format$' || true)" ] ||
    fail "the purge left dpkg's records: $(ls "$root/var/lib/dpkg/info")"
  echo "installed, ran and purged as $(id -un)"
}

if [ "${1:-}" = --installed ]; then
  deb=$2
  build=${3:-/nonexistent}
  make_top
  installed_part
  exit 0
fi

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
for tool in dpkg-buildpackage dpkg-checkbuilddeps dh lintian; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: the package test is skipped (Debian: apt-get install dpkg-dev debhelper lintian)"
    exit 77
  fi
done
if ! unmet=$(cd "$src" && dpkg-checkbuilddeps 2>&1); then
  echo "the package's build dependencies are missing, so the package test is skipped: $unmet"
  exit 77
fi

make_top
# One list of what the bar needs: run.sh's and the package's build dependencies are the same.
mapfile -t run_list < <(bash -c 'source "$1/scripts/common.sh"; printf "%s\n" "${MV_BUILD_PACKAGES[@]}"' _ "$src" |
  grep -vx build-essential | sort)
mapfile -t control_list < <(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$src/debian/control" | sed '$d' |
  sed -e 's/^Build-Depends://' -e 's/([^)]*)//g' | tr ',' '\n' | awk 'NF {print $1}' |
  grep -vx debhelper-compat | sort)
[ "${run_list[*]}" = "${control_list[*]}" ] ||
  fail "MV_BUILD_PACKAGES (less build-essential) and debian/control's Build-Depends differ:
  only in common.sh: $(comm -23 <(printf '%s\n' "${run_list[@]}") <(printf '%s\n' "${control_list[@]}") | tr '\n' ' ')
  only in debian/control: $(comm -13 <(printf '%s\n' "${run_list[@]}") <(printf '%s\n' "${control_list[@]}") | tr '\n' ' ')"

touch "$top/stamp"
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
MV_PACKAGE_OUT=$top/out MV_PACKAGE_NO_INSTALL=1 MV_PACKAGE_KEEP_COPY=1 MV_PACKAGE_JOBS=$jobs \
  "$src/scripts/package.sh" >"$top/build.log" 2>&1 ||
  fail "scripts/package.sh failed: $(tail -20 "$top/build.log")"
# Nothing of a Debian build in the tree or beside it: debhelper's working files, the build
# folder, the package files dpkg-buildpackage leaves in the parent.
written=$( (cd "$src" && ls -d debian/.debhelper debian/files debian/master-volume debian/*.substvars \
  debian/debhelper-build-stamp debian/tmp obj-* 2>/dev/null) || true)
written+=$(find "$(dirname "$src")" -maxdepth 1 -name 'master-volume*' -newer "$top/stamp")
[ -z "$written" ] || fail "the package build wrote into or beside the source tree: $written"

version=$(cd "$src" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb=$top/out/master-volume_${version}_${arch}.deb
[ -f "$deb" ] || fail "no master-volume_${version}_${arch}.deb in $top/out: $(ls "$top/out")"
echo "built $(basename "$deb")"

# Every header the package build read comes from a build dependency or what they depend on, so
# run.sh's list is enough on a machine that has nothing else.
copy=$top/out/master-volume-$version
objdir=$(find "$copy" -maxdepth 1 -type d -name 'obj-*' | head -1)
[ -n "$objdir" ] || fail "no build folder in the package build's copy"
mapfile -t headers < <(ninja -C "$objdir" -t deps | awk '$1 ~ /^\/usr\// {print $1}' | sort -u |
  xargs realpath -s -m | sort -u)
[ ${#headers[@]} -gt 50 ] || fail "the package build read only ${#headers[@]} system headers"
# "a:amd64, b: /usr/include/x.h" names a and b; what no package holds is said on standard error.
mapfile -t owners < <(dpkg -S "${headers[@]}" 2>"$top/unowned" | grep ': /' | sed 's/: \/.*//' |
  tr ',' '\n' | sed 's/:.*//' | awk 'NF {print $1}' | sort -u)
[ ! -s "$top/unowned" ] || fail "the package build read headers of no package: $(head -5 "$top/unowned")"
mapfile -t needed < <(apt-cache depends --recurse --installed --no-recommends --no-suggests \
  --no-conflicts --no-breaks --no-replaces --no-enhances build-essential "${control_list[@]}" |
  grep -v '^ ' | sed 's/:.*//' | sort -u)
outside=$(comm -23 <(printf '%s\n' "${owners[@]}") <(printf '%s\n' "${needed[@]}") | tr '\n' ' ')
[ -z "$outside" ] || fail "the package build reads headers of packages that no build dependency brings: $outside"
rm -rf "$copy"

lint_rc=0
lintian --fail-on error,warning "${deb%.deb}.changes" >"$top/lintian.txt" 2>&1 || lint_rc=$?
lint=$(grep -v 'running with root privileges' "$top/lintian.txt" || true)
[ "$lint_rc" = 0 ] || fail "lintian (exit $lint_rc): $lint"
echo "lintian: ${lint:-no tags}"

# What the package depends on, this machine has (the installed part runs on its libraries).
depends=$(dpkg-deb -f "$deb" Depends)
depend_names=$(tr ',|' '\n\n' <<<"$depends" | awk 'NF {print $1}')
dpkg-checkbuilddeps -d "$depends" "$src/debian/control" ||
  fail "this machine lacks what the package depends on: $depends"

installed_part

# As root, the installed part again as nobody, from a folder nobody owns: under this test's own
# folder when nobody can reach it there, else under /tmp.
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || fail "setpriv is missing: the installed part cannot run as another user"
  id nobody >/dev/null 2>&1 || fail "there is no user nobody to run the installed part as"
  as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
  chmod 0711 "$top"
  user_dir=$top/nobody
  mkdir "$user_dir"
  chown nobody "$user_dir"
  if ! "${as_nobody[@]}" test -w "$user_dir" 2>/dev/null; then
    user_dir=$(mktemp -d /tmp/xc-package-nobody-XXXXXX)
    chown nobody "$user_dir"
    trap 'cleanup; rm -rf "$user_dir"' EXIT
  fi
  install -o nobody -m 0644 "$deb" "$user_dir/"
  install -o nobody -m 0755 "$0" "$user_dir/package_test.sh"
  "${as_nobody[@]}" env TMPDIR="$user_dir" HOME="$user_dir" \
    "$user_dir/package_test.sh" --installed "$user_dir/$(basename "$deb")" >"$top/nobody.log" 2>&1 ||
    fail "the installed part as nobody failed: $(cat "$top/nobody.log")"
  tail -1 "$top/nobody.log"
fi
echo "package test passed: built, lintian clean, installed, ran and purged"

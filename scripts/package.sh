#!/usr/bin/env bash
# Builds the Debian package master-volume_<version>_<arch>.deb as Debian builds packages
# (debian/, dpkg-buildpackage -b -us -uc) into build-package/ (MV_PACKAGE_OUT puts it elsewhere):
# first installs dpkg-dev, debhelper and the build dependencies of debian/control that are
# missing (with sudo when not root; MV_PACKAGE_NO_INSTALL=1 only says what is missing).
# The build runs in a copy of the tree under the output folder, so the tree itself stays clean
# and the package lands beside the copy; the copy goes once the package is made.
#   MV_PACKAGE_JOBS: parallel compile jobs (default: every processor).
#   MV_PACKAGE_KEEP_COPY=1 keeps the copy, with its build folder, for a look.
source "$(dirname "$0")/common.sh"
out=${MV_PACKAGE_OUT:-$MV_ROOT/build-package}
jobs=${MV_PACKAGE_JOBS:-$(nproc)}

if [ "${MV_PACKAGE_NO_INSTALL:-0}" != 1 ]; then mv_install_packages dpkg-dev debhelper; fi

# "dpkg-checkbuilddeps: error: Unmet build dependencies: a (>= 1) b | c" gives "a b": versions,
# architectures and profiles dropped, the first of alternatives taken.
unmet_build_deps() {
  local said
  if said=$(cd "$MV_ROOT" && dpkg-checkbuilddeps 2>&1); then return 0; fi
  grep -q 'Unmet build dependencies:' <<<"$said" || { echo "$said" >&2; return 1; }
  sed -n 's/.*Unmet build dependencies: //p' <<<"$said" |
    sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/<[^>]*>//g' |
    awk '{ skip = 0; for (i = 1; i <= NF; i++) { if ($i == "|") { skip = 1; continue }
           if (!skip) print $i; skip = 0 } }'
}
mapfile -t unmet < <(unmet_build_deps)
if [ ${#unmet[@]} -gt 0 ]; then
  if [ "${MV_PACKAGE_NO_INSTALL:-0}" = 1 ]; then
    echo "package.sh: missing build dependencies: ${unmet[*]}" >&2
    exit 1
  fi
  mv_install_packages "${unmet[@]}"
fi

version=$(cd "$MV_ROOT" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=master-volume_${version}_${arch}.deb
mkdir -p "$out"
out=$(cd "$out" && pwd)
copy=$out/master-volume-$version
rm -rf "$copy"
mkdir "$copy"
[ "${MV_PACKAGE_KEEP_COPY:-0}" = 1 ] || trap 'rm -rf "$copy"' EXIT
# What the tree holds: tracked and new files, never the build trees; else all but build*/.
if git -C "$MV_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$MV_ROOT" && git ls-files -z -co --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  (cd "$MV_ROOT" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$copy"
fi
rm -f "$out/$deb"
echo "Building $deb in $copy"
(cd "$copy" && dpkg-buildpackage -b -us -uc -j"$jobs")
[ -f "$out/$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "built: $out/$deb"
echo "install it with: sudo apt install $out/$deb"

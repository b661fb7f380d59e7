# Shared by run.sh and test.sh: install what is missing, configure and build.
set -euo pipefail

MV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The configure preset (CMakePresets.json): "default" builds everything, "run" the bar alone.
MV_PRESET=${MV_PRESET:-default}
if [ "$MV_PRESET" = run ]; then MV_BUILD=${MV_BUILD:-$MV_ROOT/build-run}; fi
MV_BUILD=${MV_BUILD:-$MV_ROOT/build}

# Debian packages. MV_BUILD_PACKAGES: what building and running the bar needs, and nothing else
# (scripts/run.sh installs these; debian/control's Build-Depends are the same list, less
# build-essential, which Debian builds take for granted). MV_TEST_PACKAGES: what the test suite,
# the benchmarks, the hardening run and the package test need on top (scripts/test.sh installs
# both lists). A new package goes into the list of what needs it.
MV_BUILD_PACKAGES=(
  build-essential binutils cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libpulse-dev libasound2-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xinput-dev libxcb-xkb-dev
  libxkbcommon-x11-dev libwayland-dev wayland-protocols libxkbcommon-dev
  libatk1.0-dev libatk-bridge2.0-dev libglib2.0-dev
)
MV_TEST_PACKAGES=(
  git python3 file
  googletest libgtest-dev libgmock-dev libbenchmark-dev libx11-dev
  pulseaudio pulseaudio-utils alsa-utils libasound2-plugins sox
  xvfb xauth xdotool x11-utils tmux openbox wmctrl x11-xserver-utils xterm
  sway grim weston kwin-wayland mutter xwayland
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  clang libclang-rt-14-dev clang-format strace acl attr
  dpkg-dev debhelper lintian
)
MV_PACKAGES=("${MV_BUILD_PACKAGES[@]}" "${MV_TEST_PACKAGES[@]}")

mv_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# mv_install_packages PACKAGE...: installs those that are missing.
mv_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    mv_as_root apt-get update -qq
    mv_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The settings are those of MV_PRESET (CMakePresets.json); MV_BUILD only moves the tree.
mv_configure() {
  local extra=()
  if [ "${CI:-}" = "true" ]; then extra+=(-DMV_WERROR=ON); fi
  (cd "$MV_ROOT" && cmake --preset "$MV_PRESET" -B "$MV_BUILD" "${extra[@]}" "$@")
}
mv_build() { cmake --build "$MV_BUILD" --parallel; }
mv_configure_and_build() {
  mv_configure "$@"
  mv_build
}

# Shared by run.sh and test.sh: install what is missing, configure and build.
set -euo pipefail

MV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The configure preset (CMakePresets.json): "default" builds everything, "run" the bar alone.
MV_PRESET=${MV_PRESET:-default}
if [ "$MV_PRESET" = run ]; then MV_BUILD=${MV_BUILD:-$MV_ROOT/build-run}; fi
MV_BUILD=${MV_BUILD:-$MV_ROOT/build}

# Debian packages the build, the bar and the tests need.
MV_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 binutils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libpulse-dev libasound2-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xinput-dev libxcb-xkb-dev
  libxkbcommon-x11-dev libx11-dev
  pulseaudio pulseaudio-utils alsa-utils libasound2-plugins sox
  xvfb xauth xdotool x11-utils tmux openbox wmctrl x11-xserver-utils xterm file
  libwayland-dev wayland-protocols libxkbcommon-dev sway grim weston
  clang libclang-rt-14-dev clang-format
  at-spi2-core dbus python3-pyatspi gir1.2-atspi-2.0 libatk1.0-dev libatk-bridge2.0-dev libglib2.0-dev
)

mv_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

mv_install_packages() {
  local missing=()
  for p in "${MV_PACKAGES[@]}"; do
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

#!/usr/bin/env bash
# Sets up a fresh Debian machine (the missing packages of MV_BUILD_PACKAGES in common.sh: what
# the bar needs, nothing of the tests), builds the bar alone (the run preset: no
# tests, benchmarks or fuzzers; scripts/test.sh builds everything), and starts it.
# Arguments are passed to xcenter (see xcenter --help); it says where it runs when it chooses.
MV_PRESET=run
source "$(dirname "$0")/common.sh"
mv_install_packages "${MV_BUILD_PACKAGES[@]}"
mv_configure
# MV_CONFIGURE_ONLY=1 stops here, for a look at what the build would make.
if [ "${MV_CONFIGURE_ONLY:-0}" = 1 ]; then exit 0; fi
mv_build
exec "$MV_BUILD/bin/xcenter" "$@"

#!/usr/bin/env bash
# Sets up a fresh Debian machine (missing packages), builds, and starts the bar.
# Arguments are passed to xcenter (see xcenter --help).
source "$(dirname "$0")/common.sh"
mv_install_packages
mv_configure_and_build
exec "$MV_BUILD/bin/xcenter" "$@"

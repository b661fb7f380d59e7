#!/usr/bin/env bash
# Sets up a fresh Debian machine (missing packages), builds, and runs the whole test suite,
# with a private PulseAudio server (null sink) for the audio tests; then the hardening run: the
# suite again in the sanitizer build, and each fuzzer for a short time (MV_HARDENING=0 skips it).
source "$(dirname "$0")/common.sh"
mv_install_packages "${MV_PACKAGES[@]}"
mv_configure_and_build

pulse_started=0
if [ -x "$MV_ROOT/scripts/pulse-test-server.sh" ]; then
  if env_lines=$("$MV_ROOT/scripts/pulse-test-server.sh" start); then
    eval "$env_lines"
    pulse_started=1
  else
    echo "warning: no private PulseAudio server; the audio tests start or skip on their own" >&2
  fi
fi
cleanup() {
  if [ "$pulse_started" = 1 ]; then "$MV_ROOT/scripts/pulse-test-server.sh" stop || true; fi
}
trap cleanup EXIT

# The hardening run first, so that the main suite's own summary closes the output.
hardening=0
if [ "${MV_HARDENING:-1}" != 0 ]; then
  "$MV_ROOT/scripts/hardening.sh" || hardening=$?
fi
(cd "$MV_ROOT" && ctest --preset default --test-dir "$MV_BUILD" --timeout 300 -j "${MV_TEST_JOBS:-4}" "$@")
if [ "$hardening" != 0 ]; then
  echo "the hardening run failed (see its summary above)" >&2
  exit "$hardening"
fi

#!/usr/bin/env bash
# A private PulseAudio server with one null sink, for the audio tests and benchmarks.
#
#   pulse-test-server.sh start   starts it and prints the environment to export (eval it)
#   pulse-test-server.sh stop    stops the server named by MV_PULSE_DIR and removes its folder
#
# The server lives in its own folder (MV_PULSE_DIR, made when not set): socket, runtime and state
# files, configuration and log. Starting again with the same MV_PULSE_DIR after the server died
# brings it back on the same socket, which is how tests restart it under a running client.
# Works as root: the server runs as a per-user daemon (--system=no) with a private HOME.
set -euo pipefail

sink=mv_null

die() { echo "pulse-test-server: $*" >&2; exit 1; }

answers() {
  PULSE_SERVER="unix:$1/native" timeout 2 pactl info >/dev/null 2>&1
}

# norewinds: a sink that rewinds to start a new stream at once mixes the stream's first
# milliseconds into audio its monitor has already handed out, so a recording would miss them (all
# of a short click).
write_config() {
  local dir=$1
  cat >"$dir/default.pa" <<EOF
load-module module-null-sink sink_name=$sink rate=44100 channels=2 norewinds=1
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
set-default-sink $sink
EOF
}

start() {
  command -v pulseaudio >/dev/null || die "pulseaudio is not installed"
  command -v pactl >/dev/null || die "pactl is not installed"
  local dir=${MV_PULSE_DIR:-}
  if [ -z "$dir" ]; then
    # Under TMPDIR, unless the socket's path would pass the 107 bytes a Unix socket may have.
    local base=${TMPDIR:-/tmp} name=mv-pulse.XXXXXX
    if [ $((${#base} + ${#name} + 8)) -gt 107 ]; then base=/tmp; fi  # 8: "/" and "/native"
    dir=$(mktemp -d "$base/$name")
    : >"$dir/made-by-start"
  fi
  mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
  chmod 700 "$dir" "$dir/runtime"
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null && answers "$dir"; then
    print_env "$dir"
    return
  fi
  rm -f "$dir/native"
  write_config "$dir"
  (
    cd "$dir"
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime"
    export PULSE_STATE_PATH="$dir/state" XDG_CONFIG_HOME="$dir/home"
    exec setsid pulseaudio --daemonize=no --system=no --exit-idle-time=-1 -n -F "$dir/default.pa" \
      --use-pid-file=no --realtime=no --high-priority=no --log-target=stderr \
      </dev/null >>"$dir/log" 2>&1
  ) &
  echo $! >"$dir/pid"
  local i
  for i in $(seq 1 100); do
    if answers "$dir"; then print_env "$dir"; return; fi
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.1
  done
  tail -n 20 "$dir/log" >&2 || true
  stop_dir "$dir"
  die "the server did not come up"
}

print_env() {
  local dir=$1
  echo "export MV_PULSE_DIR=$dir"
  echo "export MV_PULSE_PID=$(cat "$dir/pid")"
  echo "export MV_PULSE_SINK=$sink"
  echo "export PULSE_SERVER=unix:$dir/native"
}

stop_dir() {
  local dir=$1 pid i
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  # Only a folder that start made is removed whole; one the caller named is only tidied.
  if [ -f "$dir/made-by-start" ]; then rm -rf "$dir"; else rm -f "$dir/pid" "$dir/native"; fi
}

case "${1:-}" in
  start) start ;;
  stop)
    [ -n "${MV_PULSE_DIR:-}" ] || die "MV_PULSE_DIR is not set"
    stop_dir "$MV_PULSE_DIR"
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac

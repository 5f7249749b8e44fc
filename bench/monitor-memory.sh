#!/usr/bin/env bash
# Peak memory (VmHWM) of the companion after every view has been opened once (bench_pet_states
# tour), on one monitor and with a 4K monitor beside it: with the pet on the first monitor, and with
# the 4K monitor primary, so that the pet and the overlay live on it. Runs Xorg with its dummy video
# driver, the one X server whose monitors can be laid out as real ones are (Xvfb cannot).
#   bench/monitor-memory.sh [build dir]     (default build-tests; needs root for Xorg)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build-tests}"
bench="$build/bench"
source "$here/lib-cost.sh"
work="$(mktemp -d /tmp/bk-monitor-memory.XXXXXX)"
mkdir -p "$work/empty"
cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "mon"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "5760x2160" 800.00 5760 5808 5840 5920 2160 2163 2173 2180
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "mon"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "5760x2160"
        Virtual 5760 2160
    EndSubSection
EndSection
CONF
display=160
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xorg "$DISPLAY" -config "$work/xorg.conf" -configdir "$work/empty" -noreset -nolisten tcp -novtswitch \
  -sharevts -logfile "$work/X.log" >/dev/null 2>&1 &
BK_COST_PIDS+=($!)
trap 'bk_cost_stop_all; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
BK_COST_PIDS+=($!)

xrandr --addmode DUMMY1 3840x2160 2>/dev/null || {
  xrandr --newmode 3840x2160 533.00 3840 3888 3920 4000 2160 2163 2168 2222
  xrandr --addmode DUMMY1 3840x2160
}
layout() {
  case "$1" in
    one) xrandr --output DUMMY1 --off --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary ;;
    beside) xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary --output DUMMY1 --mode 3840x2160 --pos 1920x0 ;;
    on-4k) xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode 3840x2160 --pos 1920x0 --primary ;;
  esac
}

tour_peak() {
  bk_cost_new_data_home
  local log="$work/tour.log"
  XDG_DATA_HOME="$BK_COST_DATA_HOME" "$bench/bench_pet_states" tour >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 1800); do
    grep -q '^tour: every view opened once' "$log" && break
    bk_cost_alive "$pid" || break
    sleep 0.1
  done
  if grep -q '^tour: every view opened once' "$log"; then
    echo "$(bk_cost_peak_kb "$pid")"
  else
    echo "failed: $(tail -n 1 "$log")"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$BK_COST_DATA_HOME"
}

echo "| monitors | pet on | peak memory after every view opened once (VmHWM, MiB) |"
echo "|---|---|---:|"
for setting in one beside on-4k; do
  layout "$setting"
  sleep 1
  kb="$(tour_peak)"
  case "$setting" in
    one) label="1920x1080" on="1920x1080" ;;
    beside) label="1920x1080 + 3840x2160" on="1920x1080 (primary)" ;;
    on-4k) label="1920x1080 + 3840x2160" on="3840x2160 (primary)" ;;
  esac
  if [[ "$kb" =~ ^[0-9]+$ ]]; then
    echo "| $label | $on | $(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }') |"
  else
    echo "| $label | $on | $kb |"
  fi
done

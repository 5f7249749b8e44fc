#!/usr/bin/env bash
# Whole-process cost of a desktop program: starts it on a private Xvfb (1920x1080x24) with openbox,
# lets it settle, then measures N seconds and prints the CPU seconds of the program and of the X
# server over that span, and the program's peak resident memory. Public tools only: /proc.
#
#   bench/process-cost.sh [-s seconds] [-w warmup] [-c compositor] -- command [args...]
#   bench/process-cost.sh -s 60 -- build/src/burrowkin
#   bench/process-cost.sh -s 60 -- xpenguins
set -euo pipefail

seconds=30
warmup=5
compositor=""
while [ $# -gt 0 ]; do
  case "$1" in
    -s) seconds="$2"; shift 2 ;;
    -w) warmup="$2"; shift 2 ;;
    -c) compositor="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-s seconds] [-w warmup] [-c compositor] -- command..." >&2; exit 2; }

clk_tck=$(getconf CLK_TCK)
# utime + stime of one process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# utime + stime of a process and all its live descendants.
tree_ticks() {
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" 2>/dev/null || true); do
    total=$((total + $(cpu_ticks "$pid")))
  done
  echo "$total"
}

display=120
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
pids=()
# The program's settings say its first run is done, so the pet is alone on the screen.
data_home="$(mktemp -d)"
mkdir -p "$data_home/io.burrowkin.companion"
echo '{"settings": {"onboardingComplete": true}}' >"$data_home/io.burrowkin.companion/settings.json"
export XDG_DATA_HOME="$data_home"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$data_home"
  wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

openbox >/dev/null 2>&1 &
pids+=($!)
if [ -n "$compositor" ]; then
  $compositor >/dev/null 2>&1 &
  pids+=($!)
fi
sleep 1

"$@" >/dev/null 2>&1 &
app_pid=$!
pids+=("$app_pid")
sleep "$warmup"

app_before=$(tree_ticks "$app_pid"); x_before=$(cpu_ticks "$xvfb_pid")
sleep "$seconds"
app_after=$(tree_ticks "$app_pid"); x_after=$(cpu_ticks "$xvfb_pid")
peak_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null || echo 0)

awk -v a=$((app_after - app_before)) -v x=$((x_after - x_before)) -v hz="$clk_tck" -v s="$seconds" -v kb="$peak_kb" -v cmd="$*" 'BEGIN {
  printf "command: %s\n", cmd
  printf "measured: %d s\n", s
  printf "app cpu: %.2f s (%.2f %% of one core)\n", a / hz, 100 * a / hz / s
  printf "x server cpu: %.2f s (%.2f %% of one core)\n", x / hz, 100 * x / hz / s
  printf "total cpu: %.2f %% of one core\n", 100 * (a + x) / hz / s
  printf "app peak rss: %.1f MiB\n", kb / 1024
}'

#!/usr/bin/env bash
# Whole-process cost of a desktop program: starts it on a private Xvfb (1920x1080x24) with openbox,
# lets it settle, then measures N seconds and prints the CPU seconds of the program and of the X
# server over that span, and the program's peak resident memory. Public tools only: /proc.
# (bench/bench-table.sh counts the compositor's CPU too and sets the companion beside xpenguins.)
#
#   bench/process-cost.sh [-s seconds] [-w warmup] [-c compositor] -- command [args...]
#   bench/process-cost.sh -s 60 -- build/src/burrowkin
#   bench/process-cost.sh -s 60 -- xpenguins
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib-cost.sh"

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

trap bk_cost_stop_all EXIT
trap 'exit 130' INT TERM
bk_cost_new_data_home
bk_cost_start_desktop "$compositor"
display="$BK_COST_DISPLAY"
xvfb_pid="$BK_COST_XVFB_PID"
sleep 1

bk_cost_spawn "$display" "$@"
app_pid="$BK_COST_PID"
sleep "$warmup"

app_before=$(bk_cost_tree_ticks "$app_pid"); x_before=$(bk_cost_ticks "$xvfb_pid")
sleep "$seconds"
app_after=$(bk_cost_tree_ticks "$app_pid"); x_after=$(bk_cost_ticks "$xvfb_pid")
peak_kb=$(bk_cost_peak_kb "$app_pid")

awk -v a=$((app_after - app_before)) -v x=$((x_after - x_before)) -v hz="$BK_COST_CLK_TCK" -v s="$seconds" -v kb="$peak_kb" -v cmd="$*" 'BEGIN {
  printf "command: %s\n", cmd
  printf "measured: %d s\n", s
  printf "app cpu: %.2f s (%.2f %% of one core)\n", a / hz, 100 * a / hz / s
  printf "x server cpu: %.2f s (%.2f %% of one core)\n", x / hz, 100 * x / hz / s
  printf "total cpu: %.2f %% of one core\n", 100 * (a + x) / hz / s
  printf "app peak rss: %.1f MiB\n", kb / 1024
}'

#!/usr/bin/env bash
# What the companion costs, beside xpenguins, in one run, printed as a Markdown table:
#
#  - CPU of a walking, a resting and a sleeping pet (build/bench/bench_pet_states walk|rest|sleep)
#    and of the frame-rate floor (build/bench/bench_moved_window: one small window moved 60 times a
#    second and nothing else), with no compositing manager, with xcompmgr and with picom. Each is
#    measured at the same time as xpenguins (default options), each program on its own Xvfb display
#    (1920x1080x24) with openbox and the same compositor, over the same span after the same warm-up.
#    A side's cost is its program + that display's X server + that display's compositor, in % of
#    one core. Everything is measured twice with the places swapped: in run 1 the companion is on
#    the display started first and is started first, in run 2 xpenguins is.
#  - start-up to the first picture of the pet (median of 5) beside xpenguins' first penguin;
#  - peak memory (VmHWM) of the companion after every view has been opened once;
#  - the calendar parser's MB/s beside ical.js (bench/ics-speed.sh).
#
#   bench/bench-table.sh [-s span] [-w warm-up] [--quick] [--build DIR] [--only PARTS]
#     -s N       seconds measured in each cell (default 20)
#     -w N       seconds each pair runs before that (default 5; the pet is held in its state after 2 s)
#     --quick    a short smoke run: 3 s spans after 3 s, start-up median of 3, one parse each
#     --build D  the build directory to use (default build/; configured RelWithDebInfo if new)
#     --rows R   a comma list of the CPU rows: walk, floor, rest, sleep (default all)
#     --compositors C  a comma list of the compositor settings: none, xcompmgr, picom (default all)
#     --only P   a comma list of the parts to run: cpu, startup, memory, calendar (default all)
#
# It installs what is missing (scripts/common.sh), builds the targets it runs, prints its progress on
# standard error and the table on standard output, and ends everything it started when it stops.
# A full run takes about 17 minutes. Run nothing heavy beside it: the figures are CPU shares.
set -Eeuo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/common.sh"
source "$here/lib-cost.sh"

usage() { awk '/^#   bench\/bench-table.sh/ { on = 1 } on { print substr($0, 3) } /^#     --only/ { exit }' "${BASH_SOURCE[0]}" >&2; exit "${1:-2}"; }

span=20
warmup=5
startup_runs=5
ics_runs=(7 3)
build_dir="$BK_ROOT/build"
only="cpu,startup,memory,calendar"
rows=()
compositors=()
while [ $# -gt 0 ]; do
  case "$1" in
    -s) span="$2"; shift 2 ;;
    -w) warmup="$2"; shift 2 ;;
    --quick) span=3; warmup=3; startup_runs=3; ics_runs=(1 1); shift ;;
    --build) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --rows) IFS=, read -r -a rows <<<"$2"; shift 2 ;;
    --compositors) IFS=, read -r -a compositors <<<"$2"; shift 2 ;;
    -h | --help) usage 0 ;;
    *) echo "unknown option: $1" >&2; usage ;;
  esac
done
[[ "$span" =~ ^[0-9]+$ && "$span" -gt 0 && "$warmup" =~ ^[0-9]+$ ]] || usage
wants() { [[ ",$only," == *",$1,"* ]]; }

# The compositor settings, as the command started on each display. xcompmgr with no options
# composites plainly (no shadows, no fading). picom reads ~/.config/picom.conf unless told otherwise,
# and a user's shadows, fading, blur or opacity rules would be measured with it: --config /dev/null
# leaves picom 9.1 on its built-in defaults, which have no shadows (-c), no fading (-f) and no vsync,
# so it does the same plain work as xcompmgr. --backend xrender: an Xvfb display has no GPU, and the
# X Render path is what most machines without a working GL driver run.
settings=(none xcompmgr picom)
[ ${#compositors[@]} -eq 0 ] || settings=("${compositors[@]}")
compositor_command() {
  case "$1" in
    none) echo "" ;;
    xcompmgr) echo "xcompmgr" ;;
    picom) echo "picom --backend xrender --config /dev/null" ;;
  esac
}
# The rows: the pet held in one state, and the floor set beside the walk.
states=(walk floor rest sleep)
[ ${#rows[@]} -eq 0 ] || states=("${rows[@]}")
state_label() {
  case "$1" in
    walk) echo "walking" ;;
    floor) echo "frame-rate floor" ;;
    rest) echo "resting" ;;
    sleep) echo "sleeping" ;;
  esac
}

for setting in "${settings[@]}"; do
  [[ "$setting" =~ ^(none|xcompmgr|picom)$ ]] || { echo "unknown compositor setting: $setting" >&2; usage; }
done
for state in "${states[@]}"; do
  [[ "$state" =~ ^(walk|floor|rest|sleep)$ ]] || { echo "unknown row: $state" >&2; usage; }
done

work="$(mktemp -d /tmp/bk-bench-table.XXXXXX)"
finish() {
  local status=$?
  bk_cost_stop_all
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap 'echo "stopped" >&2; exit 130' INT TERM
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
say() { echo "$*" >&2; }

# ---- What it needs -------------------------------------------------------------------------------
# The Debian package of each command the parts run, asked for only when the command is missing:
# node from another source than Debian (NodeSource) brings its own npm, which Debian's npm package
# would conflict with.
needs=()
need() { command -v "$1" >/dev/null || needs+=("$2"); }
need Xvfb xvfb
need openbox openbox
need xdpyinfo x11-utils
need xprop x11-utils
need pgrep procps
if wants cpu || wants memory; then need xcompmgr xcompmgr; need picom picom; fi
if wants cpu || wants startup; then need xpenguins xpenguins; fi
if wants calendar; then need node nodejs; need npm npm; fi
bk_install "${BK_RUNTIME_PACKAGES[@]}" "${needs[@]}" >&2

targets=()
wants cpu && targets+=(bench_pet_states bench_moved_window)
wants memory && needs+=(xcompmgr picom) && targets+=(bench_pet_states)
wants calendar && targets+=(bench_ics_parser)
has_first_picture=0
if wants startup; then
  targets+=(burrowkin)
  if grep -q 'bench_first_picture' "$BK_ROOT/bench/CMakeLists.txt"; then
    has_first_picture=1
    targets+=(bench_first_picture)
  fi
fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$BK_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
case "$build_type" in
  Release | RelWithDebInfo) ;;
  *) say "$build_dir is a '$build_type' build: measure a Release or RelWithDebInfo one (--build DIR)"; exit 2 ;;
esac
if [ ${#targets[@]} -gt 0 ]; then
  mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
  say "building ${targets[*]} in $build_dir"
  cmake --build "$build_dir" --target "${targets[@]}" --parallel "$(nproc)" >&2
fi
bench="$build_dir/bench"

# ---- CPU, side by side ---------------------------------------------------------------------------
# One line per cell in $work/cpu: state setting run status, then for the companion and for xpenguins
# the CPU ticks of the program, its X server and its compositor ("-" for none), then the span in ns
# and both programs' peak memory in KiB.
results="$work/cpu"
: >"$results"

# Starts one side's program; sets side_pid.
start_side() {
  local who="$1" display="$2" state="$3"
  bk_cost_new_data_home
  if [ "$who" = xpenguins ]; then
    bk_cost_spawn "$display" xpenguins
  else
    case "$state" in
      floor) bk_cost_spawn "$display" "$bench/bench_moved_window" ;;
      *) bk_cost_spawn "$display" "$bench/bench_pet_states" "$state" ;;
    esac
  fi
  side_pid="$BK_COST_PID"
}

# "program X compositor" ticks of one side now.
side_ticks() { echo "$(bk_cost_tree_ticks "$1") $(bk_cost_ticks "$2") ${3:+$(bk_cost_ticks "$3")}"; }

measure_cell() {
  local state="$1" setting="$2" run="$3" compositor
  compositor="$(compositor_command "$setting")"
  local -a display xserver comp
  local i
  for i in 0 1; do
    bk_cost_start_desktop "$compositor"
    display[i]="$BK_COST_DISPLAY" xserver[i]="$BK_COST_XVFB_PID" comp[i]="$BK_COST_COMPOSITOR_PID"
  done
  sleep 1
  # Side 0 is the display started first; its program is started first too.
  local -a who pid
  if [ "$run" = 1 ]; then who=(app xpenguins); else who=(xpenguins app); fi
  for i in 0 1; do
    start_side "${who[i]}" "${display[i]}" "$state"
    pid[i]="$side_pid"
  done
  sleep "$warmup"
  local t0 t1 before0 before1 after0 after1
  t0="$(date +%s%N)"
  before0="$(side_ticks "${pid[0]}" "${xserver[0]}" "${comp[0]}")"
  before1="$(side_ticks "${pid[1]}" "${xserver[1]}" "${comp[1]}")"
  sleep "$span"
  after0="$(side_ticks "${pid[0]}" "${xserver[0]}" "${comp[0]}")"
  after1="$(side_ticks "${pid[1]}" "${xserver[1]}" "${comp[1]}")"
  t1="$(date +%s%N)"
  # A program, server or compositor that stopped during the cell leaves no figure.
  local status=ok p
  for i in 0 1; do
    for p in "${pid[i]}" "${xserver[i]}" ${comp[i]}; do
      bk_cost_alive "$p" || status="$(tr -d ' \n' 2>/dev/null </proc/"$p"/comm || echo "pid$p")-exited"
    done
  done
  local kb0 kb1
  kb0="$(bk_cost_peak_kb "${pid[0]}")" kb1="$(bk_cost_peak_kb "${pid[1]}")"
  bk_cost_stop_all
  # Differences per part; the compositor's part is "-" where none runs.
  local d0 d1
  d0="$(paste -d' ' <(tr ' ' '\n' <<<"$before0") <(tr ' ' '\n' <<<"$after0") | awk 'NF == 2 { printf "%d ", $2 - $1 }')"
  d1="$(paste -d' ' <(tr ' ' '\n' <<<"$before1") <(tr ' ' '\n' <<<"$after1") | awk 'NF == 2 { printf "%d ", $2 - $1 }')"
  [ -n "$compositor" ] || { d0+="- "; d1+="- "; }
  if [ "$run" = 1 ]; then
    echo "$state $setting $run $status $d0$d1$((t1 - t0)) $kb0 $kb1" >>"$results"
  else
    echo "$state $setting $run $status $d1$d0$((t1 - t0)) $kb1 $kb0" >>"$results"
  fi
}

# Percent of one core: ticks over the span in ns.
pct() { awk -v t="$1" -v ns="$2" -v hz="$BK_COST_CLK_TCK" 'BEGIN { printf "%.2f", 100 * t / hz / (ns / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "n/a" }'; }

# A cell of one side: "total (program + X + compositor)" in % of one core; sets cell_total too.
format_side() {
  local a="$1" x="$2" c="$3" ns="$4" total
  total=$((a + x + ${c/-/0}))
  cell_total="$(pct "$total" "$ns")"
  if [ "$c" = - ]; then
    echo "$cell_total ($(pct "$a" "$ns") + $(pct "$x" "$ns") + –)"
  else
    echo "$cell_total ($(pct "$a" "$ns") + $(pct "$x" "$ns") + $(pct "$c" "$ns"))"
  fi
}

# Fields of one result line: state setting run status aa ax ac pa px pc ns akb pkb.
result() { awk -v s="$1" -v c="$2" -v r="$3" '$1 == s && $2 == c && $3 == r' "$results"; }

# The totals of a cell, "companion xpenguins", or nothing when it has no figures.
totals() {
  local line
  line="$(result "$@")"
  [ -n "$line" ] && [ "$(cut -d' ' -f4 <<<"$line")" = ok ] || return 0
  read -r _ _ _ _ aa ax ac pa px pc ns _ _ <<<"$line"
  echo "$(pct $((aa + ax + ${ac/-/0})) "$ns") $(pct $((pa + px + ${pc/-/0})) "$ns")"
}

cpu_table() {
  echo "CPU in % of one core over ${span} s after ${warmup} s, each side's total (program + its X server + its compositor):"
  echo
  echo "| pet | compositor | run 1: burrowkin | run 1: xpenguins | ratio | run 2: burrowkin | run 2: xpenguins | ratio |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|"
  local state setting run line status aa ax ac pa px pc ns row ours theirs ours_total
  for state in "${states[@]}"; do
    for setting in "${settings[@]}"; do
      row="| $(state_label "$state") | $setting |"
      for run in 1 2; do
        line="$(result "$state" "$setting" "$run")"
        if [ -z "$line" ]; then
          row+=" not measured | | |"
          continue
        fi
        read -r _ _ _ status aa ax ac pa px pc ns _ _ <<<"$line"
        if [ "$status" != ok ]; then
          row+=" failed: $status | | |"
          continue
        fi
        ours="$(format_side "$aa" "$ax" "$ac" "$ns")"
        ours_total="$(pct $((aa + ax + ${ac/-/0})) "$ns")"
        theirs="$(format_side "$pa" "$px" "$pc" "$ns")"
        row+=" $ours | $theirs | $(ratio "$ours_total" "$(pct $((pa + px + ${pc/-/0})) "$ns")") |"
      done
      echo "$row"
    done
  done
  [[ " ${states[*]} " == *" walk "* ]] || return 0
  echo
  echo "The walk with a compositor against the same walk without one, and against the frame-rate floor"
  echo "in the same setting (ratios of the companion's totals above):"
  echo
  echo "| compositor | walk ÷ walk without compositor, run 1 | run 2 | walk ÷ floor, run 1 | run 2 |"
  echo "|---|---:|---:|---:|---:|"
  local walk none floor cells
  for setting in "${settings[@]}"; do
    row="| $setting |"
    cells=""
    for run in 1 2; do
      walk="$(totals walk "$setting" "$run" | cut -d' ' -f1)"
      none="$(totals walk none "$run" | cut -d' ' -f1)"
      if [ "$setting" = none ]; then
        row+=" – |"
      elif [ -n "$walk" ] && [ -n "$none" ]; then
        row+=" $(ratio "$walk" "$none") |"
      else
        row+=" n/a |"
      fi
      floor="$(totals floor "$setting" "$run" | cut -d' ' -f1)"
      if [ -n "$walk" ] && [ -n "$floor" ]; then cells+=" $(ratio "$walk" "$floor") |"; else cells+=" n/a |"; fi
    done
    echo "$row$cells"
  done
}

# ---- Start-up, memory, calendar ------------------------------------------------------------------
# Runs a command in the background (so that Ctrl+C and the trap reach it) and waits for it;
# its output goes to a file.
run_logged() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1 &
  BK_COST_PIDS+=($!)
  wait $! 2>/dev/null
}

# "first picture: median N ms (runs: ...)" of a command, started on a fresh desktop; sets
# first_median and first_runs, or first_error.
first_picture() {
  local log="$work/first-$1.log"
  shift
  first_median="" first_runs="" first_error=""
  bk_cost_new_data_home
  bk_cost_start_desktop ""
  sleep 1
  local status=0
  DISPLAY="$BK_COST_DISPLAY" XDG_DATA_HOME="$BK_COST_DATA_HOME" run_logged "$log" \
    "$bench/bench_first_picture" -n "$startup_runs" -- "$@" || status=$?
  bk_cost_stop_all
  local last
  last="$(tail -n 1 "$log")"
  if [ "$status" = 0 ] && [[ "$last" =~ ^first\ picture:\ median\ ([0-9.]+)\ ms\ \(runs:\ (.*)\)$ ]]; then
    first_median="${BASH_REMATCH[1]}" first_runs="${BASH_REMATCH[2]}"
  else
    first_error="exit $status: ${last:-no output}"
  fi
}

# Peak memory (VmHWM) of the companion after every view has been opened once: bench_pet_states tour
# steps through a first start and every view, then says so and rests. One tour in each compositor
# setting, all at once on their own displays (the peak is what was allocated, which sharing the CPU
# does not change; the tour takes about 40 s). Sets tour_kb_SETTING or tour_error_SETTING.
tour_peaks() {
  local setting log i done_line
  local -a pids
  for setting in "${settings[@]}"; do
    bk_cost_new_data_home
    bk_cost_start_desktop "$(compositor_command "$setting")"
    DISPLAY="$BK_COST_DISPLAY" XDG_DATA_HOME="$BK_COST_DATA_HOME" \
      "$bench/bench_pet_states" tour >"$work/tour-$setting.log" 2>&1 &
    BK_COST_PIDS+=($!)
    pids+=($!)
  done
  # Until each has finished its tour or ended.
  for _ in $(seq 1 1800); do
    done_line=1 i=0
    for setting in "${settings[@]}"; do
      if bk_cost_alive "${pids[i]}" && ! grep -q '^tour: every view opened once' "$work/tour-$setting.log"; then
        done_line=0
      fi
      i=$((i + 1))
    done
    [ "$done_line" = 0 ] || break
    sleep 0.1
  done
  i=0
  for setting in "${settings[@]}"; do
    log="$work/tour-$setting.log"
    declare -g "tour_kb_$setting=" "tour_error_$setting="
    if ! bk_cost_alive "${pids[i]}"; then
      declare -g "tour_error_$setting=ended early: $(tail -n 1 "$log")"
    elif ! grep -q '^tour: every view opened once' "$log"; then
      declare -g "tour_error_$setting=the tour did not finish in 180 s"
    elif grep -q '^tour: every view opened once, with faults' "$log"; then
      declare -g "tour_error_$setting=$(grep -m 1 '^tour: the overlay is in mode' "$log")"
    else
      declare -g "tour_kb_$setting=$(bk_cost_peak_kb "${pids[i]}")"
    fi
    i=$((i + 1))
  done
  bk_cost_stop_all
}

calendar_speed() {
  local log="$work/ics.log" status=0
  ics_ours="" ics_theirs="" ics_ratio="" ics_error=""
  BK_BENCH_DIR="$bench" run_logged "$log" "$here/ics-speed.sh" "${ics_runs[@]}" || status=$?
  local ours theirs rat
  ours="$(awk '$1 == "burrowkin" && NF == 4 { print $3 " / " $4 }' "$log")"
  theirs="$(awk '$1 == "ical.js" && NF == 4 { print $3 " / " $4 }' "$log")"
  rat="$(awk '$1 == "ratio" && NF == 3 { print $2 " / " $3 }' "$log")"
  if [ "$status" = 0 ] && [ -n "$ours" ] && [ -n "$theirs" ]; then
    ics_ours="$ours" ics_theirs="$theirs" ics_ratio="$rat"
    ics_events="$(awk '$1 == "burrowkin" && NF == 4 { print $2 }' "$log")"
  else
    ics_error="exit $status: $(tail -n 1 "$log")"
  fi
}

# ---- The run --------------------------------------------------------------------------------------
started="$(date '+%Y-%m-%d %H:%M')"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
if wants cpu; then
  cells=$((${#states[@]} * ${#settings[@]} * 2))
  say "measuring $cells cells of $((warmup + span)) s each (about $((cells * (warmup + span + 8) / 60 + 1)) min; each needs some 8 s more to set up and end)"
  n=0
  for run in 1 2; do
    for setting in "${settings[@]}"; do
      for state in "${states[@]}"; do
        n=$((n + 1))
        measure_cell "$state" "$setting" "$run"
        t="$(totals "$state" "$setting" "$run")"
        if [ -n "$t" ]; then
          say "[$n/$cells] run $run, $(state_label "$state"), $setting: burrowkin ${t% *} %, xpenguins ${t#* } %"
        else
          say "[$n/$cells] run $run, $(state_label "$state"), $setting: $(result "$state" "$setting" "$run" | cut -d' ' -f4)"
        fi
      done
    done
  done
fi
if wants startup; then
  if [ "$has_first_picture" = 1 ]; then
    say "start-up to first picture, $startup_runs runs each"
    first_picture burrowkin "$build_dir/src/burrowkin"
    our_median="$first_median" our_runs="$first_runs" our_error="$first_error"
    first_picture xpenguins xpenguins
    their_median="$first_median" their_runs="$first_runs" their_error="$first_error"
  else
    our_error="this tree has no bench_first_picture target" their_error="$our_error"
  fi
fi
if wants memory; then
  say "peak memory of bench_pet_states tour, in each compositor setting at once"
  tour_peaks
fi
if wants calendar; then
  say "calendar parser beside ical.js (bench/ics-speed.sh ${ics_runs[*]})"
  calendar_speed
fi
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# ---- The table ------------------------------------------------------------------------------------
commit="$(git -C "$BK_ROOT" describe --always --dirty 2>/dev/null || echo unknown)"
echo "Run of $started, commit $commit ($build_type), $(nproc) cores ($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)),"
echo "load average $load_before before and $load_after after."
echo
if wants cpu; then
  cpu_table
  echo
fi
if wants startup || wants memory || wants calendar; then
  echo "| measure | burrowkin | xpenguins / ical.js | ratio |"
  echo "|---|---:|---:|---:|"
fi
if wants startup; then
  if [ -n "$our_median" ] && [ -n "$their_median" ]; then
    echo "| start-up to first picture, median of $startup_runs (ms) | $our_median (runs: $our_runs) | $their_median (runs: $their_runs) | $(ratio "$our_median" "$their_median") |"
  else
    echo "| start-up to first picture, median of $startup_runs (ms) | ${our_median:-failed: $our_error} | ${their_median:-failed: $their_error} | |"
  fi
fi
if wants memory; then
  peer_kb=""
  if wants cpu; then peer_kb="$(awk '$4 == "ok" { print $13 }' "$results" | sort -n | tail -n 1)"; fi
  peer_cell="not measured"
  [ -z "$peer_kb" ] || peer_cell="$(awk -v k="$peer_kb" 'BEGIN { printf "%.1f", k / 1024 }') (the most in the CPU cells)"
  for setting in "${settings[@]}"; do
    kb_var="tour_kb_$setting" error_var="tour_error_$setting"
    if [ -n "${!kb_var}" ]; then
      ours="$(awk -v k="${!kb_var}" 'BEGIN { printf "%.1f", k / 1024 }')"
    else
      ours="failed: ${!error_var}"
    fi
    echo "| peak memory after every view opened once, $setting (VmHWM, MiB) | $ours | $peer_cell | |"
  done
fi
if wants calendar; then
  if [ -n "$ics_ours" ]; then
    echo "| calendar feed of $ics_events events, MB/s best / median | $ics_ours | $ics_theirs (ical.js) | $ics_ratio |"
  else
    echo "| calendar feed, MB/s best / median | failed: $ics_error | | |"
  fi
fi

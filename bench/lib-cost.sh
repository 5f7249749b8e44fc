# shellcheck shell=bash disable=SC2034 # the BK_COST_ variables are read by the scripts that source this
# Pieces the whole-process benchmarks share (process-cost.sh, bench-table.sh); source it.
# A private Xvfb display (1920x1080x24) with openbox and, if asked, a compositing manager; settings
# that say the first run is done, so the pet is alone on the screen; and the CPU time of a process
# tree read from /proc. Everything started here is remembered and ended by bk_cost_stop_all.
#
# Every program is started with its output thrown away and its own DISPLAY and XDG_DATA_HOME, so two
# displays can be measured side by side from one shell.

BK_COST_PIDS=()
BK_COST_DIRS=()
BK_COST_CLK_TCK="$(getconf CLK_TCK)"

# /proc/PID/stat from the state on (the name before it may hold spaces): $1 state, $12 utime, $13 stime.
bk_cost_stat() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null; }

# utime + stime of one process, in clock ticks; 0 when it is gone.
bk_cost_ticks() { bk_cost_stat "$1" | awk '{ t = $12 + $13 } END { print t + 0 }'; }

# utime + stime of a process and all its live descendants, in clock ticks.
bk_cost_tree_ticks() {
  local total pid
  total="$(bk_cost_ticks "$1")"
  for pid in $(pgrep -P "$1" 2>/dev/null || true); do
    total=$((total + $(bk_cost_tree_ticks "$pid")))
  done
  echo "$total"
}

# Peak resident memory of a live process (VmHWM), in KiB; 0 when it is gone.
bk_cost_peak_kb() { awk '/^VmHWM/ { print $2; found = 1 } END { if (!found) print 0 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# Running: neither gone nor a zombie waiting to be reaped (a program that failed shows up as one).
bk_cost_alive() {
  local state
  state="$(bk_cost_stat "$1" | cut -d' ' -f1)"
  [ -n "$state" ] && [ "$state" != Z ]
}

# A fresh XDG_DATA_HOME whose settings say the first run is done; sets BK_COST_DATA_HOME.
bk_cost_new_data_home() {
  BK_COST_DATA_HOME="$(mktemp -d /tmp/bk-cost.XXXXXX)"
  BK_COST_DIRS+=("$BK_COST_DATA_HOME")
  mkdir -p "$BK_COST_DATA_HOME/io.burrowkin.companion"
  echo '{"settings": {"onboardingComplete": true}}' >"$BK_COST_DATA_HOME/io.burrowkin.companion/settings.json"
}

# Starts Xvfb on the first free display from :120 and waits until it answers; sets BK_COST_DISPLAY
# (":N") and BK_COST_XVFB_PID. Another user may take the same number at the same moment: then our
# server exits at once and the next number is tried.
bk_cost_start_xvfb() {
  local n=120 pid tries
  for tries in $(seq 1 20); do
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      bk_cost_alive "$pid" || break
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        BK_COST_PIDS+=("$pid")
        BK_COST_DISPLAY=":$n" BK_COST_XVFB_PID="$pid"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    { wait "$pid"; } 2>/dev/null || true
    n=$((n + 1))
  done
  echo "could not start Xvfb (tried $tries displays)" >&2
  return 1
}

# Starts a command in the background on a display, with the settings home and output thrown away;
# sets BK_COST_PID.
bk_cost_spawn() {
  local display="$1"
  shift
  DISPLAY="$display" XDG_DATA_HOME="${BK_COST_DATA_HOME:-${XDG_DATA_HOME:-}}" "$@" >/dev/null 2>&1 &
  BK_COST_PID=$!
  BK_COST_PIDS+=("$BK_COST_PID")
}

# A desktop to measure on: Xvfb, openbox (waited for until it has claimed the screen) and the
# compositor command given (word-split; empty for none). Sets BK_COST_DISPLAY, BK_COST_XVFB_PID and
# BK_COST_COMPOSITOR_PID (empty without a compositor). The compositor is given no time to settle
# here: the caller sleeps once for all the displays it starts.
bk_cost_start_desktop() {
  local compositor="$1" display
  bk_cost_start_xvfb || return 1
  display="$BK_COST_DISPLAY"
  bk_cost_spawn "$display" openbox
  for _ in $(seq 1 100); do
    DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  BK_COST_COMPOSITOR_PID=""
  if [ -n "$compositor" ]; then
    # shellcheck disable=SC2086 # the command and its options are one string on purpose
    bk_cost_spawn "$display" $compositor
    BK_COST_COMPOSITOR_PID="$BK_COST_PID"
  fi
  BK_COST_DISPLAY="$display"
}

# The live descendants of a process, children before grandchildren.
bk_cost_descendants() {
  local pid
  for pid in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$pid"
    bk_cost_descendants "$pid"
  done
}

# Ends everything started above and what it started in turn (a script's children would outlive it),
# last started first, and removes the settings homes.
bk_cost_stop_all() {
  local i pid left all=()
  for ((i = ${#BK_COST_PIDS[@]} - 1; i >= 0; i--)); do
    mapfile -t -O "${#all[@]}" all < <(bk_cost_descendants "${BK_COST_PIDS[$i]}")
    all+=("${BK_COST_PIDS[$i]}")
  done
  for pid in "${all[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Three seconds to go, then they are made to.
  for _ in $(seq 1 30); do
    left=0
    for pid in "${all[@]}"; do bk_cost_alive "$pid" && left=1; done
    [ "$left" = 1 ] || break
    sleep 0.1
  done
  for pid in "${all[@]}"; do ! bk_cost_alive "$pid" || kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${BK_COST_PIDS[@]}"; do { wait "$pid"; } 2>/dev/null || true; done
  BK_COST_PIDS=()
  [ ${#BK_COST_DIRS[@]} -eq 0 ] || rm -rf "${BK_COST_DIRS[@]}"
  BK_COST_DIRS=()
}

# A throwaway desktop for the tests: Xvfb 1920x1080x24, openbox, a D-Bus session bus,
# gnome-keyring unlocked for the Secret Service, and dunst for notifications.
# Source it, then call bk_session_start and (on exit) bk_session_stop.

BK_SESSION_PIDS=()

bk_session_start() {
  BK_SESSION_DIR="$(mktemp -d /tmp/bk-session.XXXXXX)"
  export XDG_RUNTIME_DIR="$BK_SESSION_DIR/runtime"
  export HOME_BEFORE_SESSION="${HOME:-}"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # A fresh home keeps the keyring and the settings of the tests away from the user's own.
  export HOME="$BK_SESSION_DIR/home"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

  local display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR >"$BK_SESSION_DIR/xvfb.log" 2>&1 &
  BK_SESSION_PIDS+=($!)
  export DISPLAY=":$display"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

  eval "$(dbus-launch --sh-syntax)"
  BK_SESSION_PIDS+=("$DBUS_SESSION_BUS_PID")

  openbox >"$BK_SESSION_DIR/openbox.log" 2>&1 &
  BK_SESSION_PIDS+=($!)

  # Unlocking with a password creates the login keyring on first use, so no prompt ever appears.
  mkdir -p "$XDG_DATA_HOME/keyrings"
  eval "$(printf 'burrowkin-tests' | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>/dev/null)"
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
  local keyring_pid
  keyring_pid="$(pgrep -u "$(id -u)" -n gnome-keyring-d || true)"
  [ -n "$keyring_pid" ] && BK_SESSION_PIDS+=("$keyring_pid")

  dunst >"$BK_SESSION_DIR/dunst.log" 2>&1 &
  BK_SESSION_PIDS+=($!)

  # Wait until the window manager has claimed the screen.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  echo "Test session on $DISPLAY (D-Bus $DBUS_SESSION_BUS_ADDRESS)"
}

bk_session_stop() {
  local status=$?
  for ((i = ${#BK_SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${BK_SESSION_PIDS[$i]}" 2>/dev/null || true
  done
  sleep 0.3
  for pid in "${BK_SESSION_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$BK_SESSION_DIR"
  return $status
}

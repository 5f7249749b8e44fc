#!/usr/bin/env bash
# usage: install-layout.sh <cmake> <build dir> <expected file list>
#
# Installs the build into a scratch prefix and checks it as a desktop would see it: exactly the
# expected files, a desktop entry and AppStream metadata that their validators accept, and every
# command and icon the entry names found inside the prefix.
set -uo pipefail

cmake="$1" build="$2" expected="$3"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/common.sh lists it)"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi

# Exactly the expected files: nothing missing, nothing of the build besides.
actual="$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)"
wanted="$(grep -v '^[[:space:]]*$' "$expected" | LC_ALL=C sort)"
if [ "$actual" != "$wanted" ]; then
  fail "the installed files differ from $expected (- expected only, + installed only):"
  diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' | sed -e 's/^</  -/' -e 's/^>/  +/'
fi

desktop="$(find "$prefix/share/applications" -name '*.desktop' 2>/dev/null | head -n 1)"
metainfo="$(find "$prefix/share/metainfo" -name '*.metainfo.xml' 2>/dev/null | head -n 1)"
[ -n "$desktop" ] || { echo "FAIL: no desktop entry installed"; exit 1; }
[ -n "$metainfo" ] || { echo "FAIL: no AppStream metadata installed"; exit 1; }
desktop_id="$(basename "$desktop")"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop_id"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $(basename "$metainfo")"

# The value of `key` in the group `group` of the desktop entry.
entry() {
  awk -v group="[$1]" -v key="$2" '
    /^\[/ { inside = ($0 == group); next }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$desktop"
}

# A command the entry launches has to be the installed program, not one found on the PATH.
check_exec() {
  local where="$1" exec="$2" program
  program="${exec%% *}"
  if [ -z "$program" ]; then
    fail "$where has no Exec"
  elif [ ! -x "$prefix/bin/$program" ]; then
    fail "$where runs '$program', which is not an executable in <prefix>/bin"
  fi
}
check_exec "the entry" "$(entry 'Desktop Entry' Exec)"
actions="$(entry 'Desktop Entry' Actions)"
[[ ";$actions" == *";quit;"* ]] || fail "the entry offers no quit action (Actions=$actions)"
for action in ${actions//;/ }; do
  check_exec "action $action" "$(entry "Desktop Action $action" Exec)"
done
[ "$(entry 'Desktop Action quit' Exec)" = "$(entry 'Desktop Entry' Exec) --quit" ] ||
  fail "the quit action does not run the program with --quit"

icon="$(entry 'Desktop Entry' Icon)"
if [ -z "$icon" ]; then
  fail "the entry names no icon"
elif ! compgen -G "$prefix/share/icons/hicolor/*/apps/$icon.png" >/dev/null &&
  ! compgen -G "$prefix/share/icons/hicolor/*/apps/$icon.svg" >/dev/null; then
  fail "the icon '$icon' is not in <prefix>/share/icons/hicolor/*/apps"
fi

# A desktop ties the running window to this entry through its WM_CLASS class, and the software
# centre ties the metadata to it through the launchable.
wm_class="$(entry 'Desktop Entry' StartupWMClass)"
[ "$wm_class.desktop" = "$desktop_id" ] ||
  fail "StartupWMClass '$wm_class' does not name the entry $desktop_id"
launchable="$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")"
[ "$launchable" = "$desktop_id" ] || fail "the metadata launches '$launchable', not $desktop_id"
component="$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo" | head -n 1)"
[ "$component.metainfo.xml" = "$(basename "$metainfo")" ] ||
  fail "the metadata file is not named after its component id '$component'"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install layout: all checks passed"

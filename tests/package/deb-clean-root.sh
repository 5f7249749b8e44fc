#!/usr/bin/env bash
# The Debian package of this build, installed with apt into a fresh Debian 12 root (debootstrap
# minbase, nothing else in it) and started from there on the test session's display: what its
# dependencies bring must be all the program loads. Checked from outside the root: the overlay
# maps, the pet's pixels appear, a click on the pet opens its menu, standard error names no
# missing QML module, plugin or library, and SIGTERM ends it with status 0.
#
#   deb-clean-root.sh <build dir> <version> <cpack> <output dir>
#
# The bare root (one a day) and apt's downloaded archives are kept under $BK_TEST_CACHE
# (/var/cache/burrowkin-test) and made again from the mirror whenever they are missing.
# BK_DEBIAN_MIRROR and BK_DEBIAN_SECURITY_MIRROR name other mirrors. Needs root (debootstrap,
# chroot, mounts): without it the test asks sudo, and is skipped when sudo needs a password.
set -euo pipefail

build_dir=$1 version=$2 cpack=$3 out_dir=$4
mirror=${BK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${BK_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
cache=${BK_TEST_CACHE:-/var/cache/burrowkin-test}
suite=bookworm
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# The sheep's wool and face, which nothing else on the test screen has.
wool='#F5F5F5' face='#FFD4B8'
# A pet alone changes a couple of thousand pixels; its open menu, a card of text and buttons,
# adds well over this many.
menu_pixels=8000

step() { printf '[%4ds] %s\n' "$SECONDS" "$*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    exec sudo -n --preserve-env=DISPLAY,XAUTHORITY,BK_TEST_CACHE,BK_DEBIAN_MIRROR,BK_DEBIAN_SECURITY_MIRROR,http_proxy,https_proxy \
      "$0" "$@"
  fi
  echo "SKIP: building and entering a Debian root needs root (or sudo without a password)"
  exit 77
fi
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run through scripts/test.sh, which starts a session"
for tool in debootstrap chroot wget flock import convert compare xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/test.sh installs the test packages)"
done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "cannot open the display $DISPLAY"
[ -r "$keyring" ] || fail "$keyring is missing (package debian-archive-keyring)"

# A zombie is no longer running, though signals still reach it.
alive() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || true
  [ -n "$state" ] && [ "$state" != Z ]
}

# Every process in a run's root, then every mount under its folder, innermost first; the folder
# goes only once nothing is mounted under it any more, or rm would reach through a bind mount.
unmount_under() {
  local target
  for target in $(awk -v dir="$1/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount -R "$target" 2>/dev/null || umount -R -l "$target" 2>/dev/null || true
  done
}
clean_work() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$1/root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null || true
  done
  unmount_under "$1"
  if grep -q " $1/" /proc/mounts; then
    echo "warning: mounts are left under $1, which is therefore kept" >&2
  else
    # The pid goes last, so a run killed half way through this is still known as stale.
    find "$1" -mindepth 1 -maxdepth 1 ! -name pid -exec rm -rf --one-file-system {} + &&
      rm -rf "$1" || echo "warning: $1 could not be removed" >&2
  fi
}

# A run ended by SIGKILL (as CTest ends one that overran its time) could not clean up; this one does.
for stale in /var/tmp/bk-deb-test.*; do
  [ -f "$stale/pid" ] || continue
  alive "$(cat "$stale/pid")" || clean_work "$stale"
done

work=$(mktemp -d /var/tmp/bk-deb-test.XXXXXX)
echo $$ >"$work/pid"
root=$work/root
app_pid=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  set +e
  if [ -n "$app_pid" ] && [ -e "/proc/$app_pid" ]; then
    kill -KILL "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
  fi
  clean_work "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bind() {
  mkdir -p "$2"
  mount --rbind "$1" "$2"
  mount --make-rslave "$2"
}
mount_proc() {
  mount -t proc proc "$1/proc"
}

proxy_env=()
for name in http_proxy https_proxy; do
  [ -n "${!name:-}" ] && proxy_env+=("$name=${!name}")
done
# in_root <seconds> <command...>: a command in the root with a clean environment, ended when it
# takes longer than that.
in_root() {
  timeout "$1" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "${proxy_env[@]}" "${@:2}"
}
apt_options=(-q -o Acquire::http::Timeout=20 -o Acquire::Retries=2 -o DPkg::Options::=--force-unsafe-io)

# A root as a freshly installed system has it: the release with its updates and security
# archives (what this build's libraries came from), and no service started by a package.
configure_root() {
  cat >"$1/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
EOF
  printf '#!/bin/sh\nexit 101\n' >"$1/usr/sbin/policy-rc.d"
  chmod 755 "$1/usr/sbin/policy-rc.d"
}

count_colour() {
  convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:round(mean*w*h)]' info:
}
# The centre of the pixels of one colour, or nothing when there are none.
centre_of() {
  local geometry
  geometry=$(convert "$1" -alpha off -fill black +opaque "$2" -trim -format '%w %h %X %Y' info: 2>/dev/null)
  set -- $geometry
  [ "$1" -gt 1 ] || return 0
  echo "$((${3#+} + $1 / 2)) $((${4#+} + $2 / 2))"
}
# compare's status says whether the pictures differ; the count is what matters here.
pixels_changed() {
  { compare -metric AE "$1" "$2" null: 2>&1 || true; } | cut -d' ' -f1
}
screenshot() {
  import -window root "$1"
}
app_running() {
  alive "$app_pid"
}
app_failed() {
  echo "--- standard error of burrowkin" >&2
  cat "$work/app.err" >&2
  fail "$*"
}

step "the Debian mirror $mirror"
timeout 40 wget -q -T 20 -t 1 -O /dev/null "$mirror/dists/$suite/InRelease" ||
  fail "the Debian mirror $mirror cannot be reached (BK_DEBIAN_MIRROR names another)"

step "cpack in $build_dir"
deb=burrowkin_${version}_$(dpkg --print-architecture).deb
rm -f "$build_dir/$deb"
(cd "$build_dir" && "$cpack" -G DEB) >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack could not build the package"
}
[ -f "$build_dir/$deb" ] || fail "cpack wrote no $deb: $(ls "$build_dir"/*.deb 2>/dev/null)"
echo "Depends: $(dpkg-deb -f "$build_dir/$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$build_dir/$deb" Recommends)"

mkdir -p "$cache/archives/partial" "$cache/debootstrap"
exec 9>"$cache/lock"
flock -w 1800 9 || fail "another run has held $cache/lock for half an hour"

bare=$cache/$suite-minbase-$(date +%F).tar
if [ -f "$bare" ]; then
  step "the bare root from $bare"
  mkdir "$root"
  tar -C "$root" --numeric-owner -xpf "$bare"
else
  step "debootstrap --variant=minbase $suite (no bare root of today cached)"
  timeout 600 debootstrap --variant=minbase --keyring="$keyring" --cache-dir="$cache/debootstrap" \
    "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 30 "$work/debootstrap.log"
    fail "debootstrap could not make a $suite root from $mirror"
  }
  configure_root "$root"
  in_root 60 apt-get clean
  tar -C "$root" --numeric-owner -cpf "$bare.part" .
  mv "$bare.part" "$bare"
  find "$cache" -maxdepth 1 -name "$suite-minbase-*.tar" ! -path "$bare" -delete
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

step "apt-get install ./$deb in the clean root"
cp "$build_dir/$deb" "$root/tmp/$deb"
mount_proc "$root"
bind /dev "$root/dev"
bind "$cache/archives" "$root/var/cache/apt/archives"
in_root 300 apt-get "${apt_options[@]}" update >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get update failed in the root (is $mirror reachable?)"
}
in_root 600 apt-get "${apt_options[@]}" install -y --no-install-recommends "/tmp/$deb" \
  >>"$work/apt.log" 2>&1 || {
  tail -n 40 "$work/apt.log"
  fail "apt-get could not install $deb into the clean root"
}
grep -E '^[0-9]+ upgraded' "$work/apt.log" || true
# Only Depends are installed above, which is what the program must run with; every Recommends
# entry must still name a package the release has.
IFS=',' read -ra groups <<<"$(dpkg-deb -f "$build_dir/$deb" Recommends)"
for group in "${groups[@]}"; do
  known=""
  IFS='|' read -ra alternatives <<<"$group"
  for package in "${alternatives[@]}"; do
    package=${package// /}
    package=${package%%(*}
    in_root 60 apt-cache show --no-all-versions "$package" >/dev/null 2>&1 && known=yes
  done
  [ -n "$known" ] || fail "Recommends: no package of '$group' is in $suite"
done
in_root 60 apt-get -q autoclean >/dev/null
unmount_under "$root"
flock -u 9
exec 9>&-

step "burrowkin from the root on $DISPLAY"
home=/tmp/bk-home
mkdir -p "$root$home/data/io.burrowkin.companion" "$root$home/runtime"
chmod 700 "$root$home/runtime"
printf '{"settings": {"onboardingComplete": true}}\n' >"$root$home/data/io.burrowkin.companion/settings.json"
mount_proc "$root"
bind /dev "$root/dev"
bind /tmp/.X11-unix "$root/tmp/.X11-unix"
x_env=(DISPLAY="$DISPLAY")
if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then
  cp "$XAUTHORITY" "$root$home/.Xauthority"
  x_env+=(XAUTHORITY="$home/.Xauthority")
fi

screenshot "$work/before.png"
[ "$(count_colour "$work/before.png" "$face")" -eq 0 ] || fail "a pet is on the screen before the start"

# No session bus is handed in: the program then runs without notifications and keeps secrets in
# memory, as on a desktop without them.
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" \
  XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" "${x_env[@]}" \
  burrowkin >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

deadline=$((SECONDS + 30))
until xdotool search --onlyvisible --name '^burrowkin$' >/dev/null 2>&1; do
  app_running || app_failed "burrowkin ended before its overlay mapped"
  [ "$SECONDS" -lt "$deadline" ] || app_failed "no burrowkin window mapped within 30 s"
  sleep 0.2
done
step "the overlay is mapped"

deadline=$((SECONDS + 30))
while :; do
  screenshot "$work/pet.png"
  wool_count=$(count_colour "$work/pet.png" "$wool")
  face_count=$(count_colour "$work/pet.png" "$face")
  [ "$wool_count" -ge 300 ] && [ "$face_count" -ge 50 ] && break
  app_running || app_failed "burrowkin ended before the pet showed"
  if [ "$SECONDS" -ge "$deadline" ]; then
    cp "$work/pet.png" "$out_dir/deb-pet.png"
    app_failed "no pet on the screen within 30 s ($wool_count wool and $face_count face pixels," \
      "last look in $out_dir/deb-pet.png)"
  fi
done
pet_only=$(pixels_changed "$work/before.png" "$work/pet.png")
step "the pet shows: $wool_count wool and $face_count face pixels"

# The pet walks off between a look and a click now and then, so a click that missed is tried again.
deadline=$((SECONDS + 60))
opened=""
while [ -z "$opened" ]; do
  app_running || app_failed "burrowkin ended before its menu opened"
  [ "$SECONDS" -lt "$deadline" ] || app_failed "a click on the pet opened no menu within 60 s"
  screenshot "$work/look.png"
  target=$(centre_of "$work/look.png" "$face")
  [ -n "$target" ] || continue
  xdotool mousemove ${target% *} ${target#* } click 1
  settle=$((SECONDS + 2))
  while [ "$SECONDS" -lt "$settle" ]; do
    screenshot "$work/menu.png"
    if [ "$(pixels_changed "$work/before.png" "$work/menu.png")" -gt $((pet_only + menu_pixels)) ]; then
      opened=yes
      break
    fi
  done
done
# The pet as it was clicked, and its menu, to look at.
cp "$work/look.png" "$out_dir/deb-pet.png"
cp "$work/menu.png" "$out_dir/deb-menu.png"
step "a click on the pet opened its menu ($out_dir/deb-pet.png, deb-menu.png)"

echo "Qt plugins and QML modules loaded:"
grep -oE '/usr/lib/[^ ]*/qt6/(plugins|qml)/[^ ]*\.so' "/proc/$app_pid/maps" | sed "s|^$root||" | sort -u |
  sed 's/^/  /'

kill -TERM "$app_pid"
deadline=$((SECONDS + 15))
while app_running; do
  [ "$SECONDS" -lt "$deadline" ] || app_failed "burrowkin was still running 15 s after SIGTERM"
  sleep 0.1
done
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || app_failed "burrowkin ended with status $status on SIGTERM"
! xdotool search --name '^burrowkin$' >/dev/null 2>&1 || fail "a burrowkin window is left after the exit"

if [ -s "$work/app.err" ]; then
  echo "--- standard error of burrowkin"
  cat "$work/app.err"
  if grep -Eiq 'qml|import|plugin|librar|not installed|cannot|could not|fail|error' "$work/app.err"; then
    fail "burrowkin reported errors on standard error"
  fi
fi
step "burrowkin ended cleanly on SIGTERM"

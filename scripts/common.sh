# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail

BK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What the companion needs to build and run.
BK_RUNTIME_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes
  qtkeychain-qt6-dev nlohmann-json3-dev libgl-dev libical-dev
  libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-xinput-dev libxcb-cursor-dev
  libwayland-dev libwayland-bin wayland-protocols qt6-base-private-dev qt6-wayland
  fonts-noto-color-emoji fonts-dejavu-core
  icnsutils icoutils qt6-svg-dev
)
# What building the Debian package adds (dpkg-shlibdeps, and `file`, with which CPack finds the
# executables to hand it).
BK_PACKAGE_PACKAGES=(dpkg-dev file)
# What the test session and the benchmarks add: a display, a window manager, a session bus (with
# dbus-test-tool, which holds a bus name and never answers), a Secret Service, a notification
# daemon, two compositors, the tools the tests drive them with (and an xterm, the other application
# the full-screen test makes full screen), clang with its sanitizer runtimes
# for the calendar parser's fuzz target, the validators of the installed desktop entry and
# AppStream metadata, for the package test the packaging tools and debootstrap, which makes the
# clean Debian root it installs the package in, and Xorg with its dummy video driver and xrandr,
# the one X server whose monitors can be laid out as real ones are. Then the Wayland desktops the
# tests run headless: KWin (with kscreen-doctor, which switches its outputs off, through Qt 5's
# Wayland support), sway (wayvnc for its pointer, grim for its pictures), Weston, and mutter with
# PipeWire for its remote-desktop pointer and screen cast; wev is the native window they click.
BK_TEST_PACKAGES=(
  xvfb openbox dbus dbus-x11 dbus-tests gnome-keyring libsecret-tools dunst xdotool wmctrl xterm x11-utils
  imagemagick xcompmgr picom xpenguins procps time clang libclang-rt-14-dev
  desktop-file-utils appstream xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  "${BK_PACKAGE_PACKAGES[@]}" debootstrap debian-archive-keyring wget
  kwin-wayland kwin-style-breeze xwayland wev plasma-wayland-protocols iproute2 util-linux coreutils
  sway grim wayvnc libkf5screen-bin qtwayland5 weston
  mutter pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-good
)

bk_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

bk_install() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    bk_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    bk_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

bk_build() {
  local build_dir="$1"; shift
  cmake -S "$BK_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build_dir" --parallel "$(nproc)"
}

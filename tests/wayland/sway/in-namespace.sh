#!/bin/sh
# Runs a command inside a mount and network namespace of its own, as the sway test needs it:
# XWayland takes the first free display number and cannot be told another, so the session gets a
# private /tmp/.X11-unix (and a loopback of its own for the VNC and HTTP ports) and meets no other
# desktop running on the machine. Only /tmp/.X11-unix is covered: the build tree may live in /tmp.
set -e
if [ "$BK_SWAY_NAMESPACE" != 1 ]; then
    BK_SWAY_NAMESPACE=1 exec unshare -mn --propagation private "$0" "$@"
fi
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
ip link set lo up
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
exec "$@"

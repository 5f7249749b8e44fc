#!/usr/bin/env bash
# CPU and memory of the running companion over N seconds (default 30), beside the X server.
#   bench/overlay-cost.sh [seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
binary="${BK_BINARY:-$here/../build/src/burrowkin}"
[ -x "$binary" ] || { echo "build first: scripts/run.sh or cmake --build build" >&2; exit 2; }
exec "$here/process-cost.sh" -s "${1:-30}" -- "$binary"

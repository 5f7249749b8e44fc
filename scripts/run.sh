#!/usr/bin/env bash
# Installs what is missing, builds, and starts the companion.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bk_install "${BK_RUNTIME_PACKAGES[@]}"
bk_build "$BK_ROOT/build"
exec "$BK_ROOT/build/src/burrowkin"

#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs the whole test suite. When no
# display is present it starts its own desktop session for the tests and stops it afterwards.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bk_install "${BK_RUNTIME_PACKAGES[@]}" "${BK_TEST_PACKAGES[@]}"
bk_build "$BK_ROOT/build-tests" -DBK_WERROR=ON

if [ -z "${DISPLAY:-}" ]; then
  source "$BK_ROOT/scripts/test-session.sh"
  bk_session_start
  trap bk_session_stop EXIT
fi

cd "$BK_ROOT/build-tests"
ctest --output-on-failure --no-tests=error "$@"

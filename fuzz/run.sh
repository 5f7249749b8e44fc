#!/usr/bin/env bash
# Builds the parser's fuzz target if needed and runs it.
#   fuzz/run.sh BUILD_DIR [libFuzzer options...]
# With no options it makes a short fixed run over the seed corpus (the test command's run); give
# e.g. -max_total_time=600 for a long one. Findings are written to BUILD_DIR/findings.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?build folder}"
shift
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
fi
cmake --build "$build" >/dev/null
mkdir -p "$build/findings" "$build/corpus"
if [ $# -eq 0 ]; then
  set -- -runs=20000 -seed=1
fi
# The seed corpus is read, never written to: new inputs go to the build folder's own corpus.
# -timeout: one input taking seconds is a finding too (a rule that sends libical searching).
cd "$build"
exec env TZ=Europe/Berlin ASAN_OPTIONS=detect_leaks=1 ./ics_fuzz -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/ics.dict" -artifact_prefix=findings/ "$@" corpus "$here/corpus"

#!/usr/bin/env bash
# The companion's calendar parser beside ical.js (the parser most web calendars use) on one generated
# feed of 20 000 events, in the same run: MB/s best and median for each, and how many times faster
# ours is. Builds nothing: build the bench_ics_parser target first. ical.js is installed from npm on
# first use into build/bench/npm (or $BK_NPM_DIR).
#   bench/ics-speed.sh [runs of ours, default 7] [runs of ical.js, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench="${BK_BENCH_DIR:-$here/../build/bench}/bench_ics_parser"
[ -x "$bench" ] || { echo "build first: cmake --build build --target bench_ics_parser" >&2; exit 2; }
command -v node >/dev/null || { echo "node is needed for the ical.js side" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
feed="$work/feed.ics"

# bench_ics_parser writes the feed, then times our parser on it; it fails when the events it read
# differ from the ones in the feed, and then the figures are shown but the script fails too.
misread=0
ours="$("$bench" "$feed" --runs "${1:-7}")" || misread=1
echo "$ours"
now="$(sed -n 's/^feed: .* now \(.*\)$/\1/p' <<<"$ours")"
theirs="$(node "$here/ics-parse-speed.mjs" "$feed" --now "$now" --runs "${2:-3}")"
echo "$theirs"

# "...: N events from X MB; best B MB/s, median M MB/s over R runs" -> N B M
figures() { sed -n 's/^[^:]*: \([0-9]*\) events.*best \([0-9.]*\) MB\/s, median \([0-9.]*\) MB\/s.*/\1 \2 \3/p' <<<"$1"; }
read -r our_events our_best our_median <<<"$(figures "$(grep '^burrowkin:' <<<"$ours")")"
read -r their_events their_best their_median <<<"$(figures "$theirs")"
echo
printf '%-12s %10s %12s %12s\n' "" events "best MB/s" "median MB/s"
printf '%-12s %10s %12s %12s\n' burrowkin "$our_events" "$our_best" "$our_median"
printf '%-12s %10s %12s %12s\n' ical.js "$their_events" "$their_best" "$their_median"
awk -v a="$our_best" -v b="$their_best" -v c="$our_median" -v d="$their_median" \
  'BEGIN { printf "%-12s %10s %11.1fx %11.1fx\n", "ratio", "", a / b, c / d }'
[ "$our_events" = "$their_events" ] || echo "note: the two read a different number of events" >&2
[ "$misread" = 0 ] || { echo "our parser misread the feed (see MISMATCH above)" >&2; exit 1; }

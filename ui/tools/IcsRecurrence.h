#pragma once

#include "IcsValue.h"
#include "IcsZone.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace bk::tools {

// What a feed may make the rule arithmetic spend. libical looks for each next occurrence in a loop
// of its own that we cannot interrupt, so the guards are in what we hand it and how often we ask.
struct IcsRecurrenceLimits {
    // Occurrences one series gives within the window: a daily meeting has 367 in a year; what a rule
    // makes beyond this (an hourly or a secondly one) is not shown.
    static constexpr std::size_t kOccurrencesPerSeries = 1000;
    // Steps of one series' rule: a rule with COUNT has to be followed from its first occurrence
    // (the count decides which ones exist), so a daily series with COUNT reaches about 13 years.
    static constexpr int kStepsPerSeries = 5000;
    // Steps of all series of one feed together (each costs libical a few microseconds); series
    // after that give only their first occurrence, as if they did not repeat.
    static constexpr int kStepsPerFeed = 100000;
};

// The occurrences of one series' rule that lie in [windowFrom, windowTo] (seconds since the epoch),
// in time order, as instants. `start` is the series' first occurrence, which always counts (also
// when the rule itself would not produce it); wall-clock times step in the series' own clock so a
// weekly meeting at 09:00 stays at 09:00 across a change of summer time. An unreadable rule gives
// the first occurrence alone. `budget` is what is left of the feed's steps.
std::vector<std::int64_t> expandRule(std::string_view rule, IcsTimeValue start, const IcsZone &zone,
                                     std::int64_t windowFrom, std::int64_t windowTo, int &budget);

} // namespace bk::tools

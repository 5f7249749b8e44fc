#pragma once
// A large iCalendar feed shaped like the subscription feeds of the common calendar services (folded
// lines, time-zone definitions, attendees, alarms, long escaped descriptions, repeating meetings with
// exceptions and moved instances), made from a seed so that every run and every reader sees the same
// bytes. Alongside the text it works out, without any iCalendar reader, which events a reader should
// give for it: that is what lets a benchmark tell a fast reader from a fast wrong one.
#include <QtGlobal>

#include <string>
#include <vector>

namespace bk::bench {

struct IcsFeedOptions {
    int events = 20000; // VEVENT blocks in the feed, repeating ones and their moved instances included
    quint64 seed = 16;
    qint64 nowMs = 0; // the moment the reader is asked about; events spread from two years before it
    bool crlf = true; // line ends as the services send them; false gives LF
};

// One event as a reader should give it; text in UTF-8, unescaped.
struct IcsExpectedEvent {
    qint64 start = 0; // ms since the epoch
    qint64 end = 0;
    std::string summary;
    std::string location; // empty for none
};

struct IcsFeed {
    std::string text;
    int vevents = 0;
    int repeating = 0; // series with a rule
    // Every event a reader should give for `nowMs`: each plain event that is not cancelled, and each
    // occurrence of a series from a day before now to a year after it. No occurrence lies within two
    // hours of the window's start, so readers that differ only in whether an occurrence under way at
    // the start counts still agree.
    std::vector<IcsExpectedEvent> expected;
    // Occurrences that start from two hours before 365 days after now to two hours after 366 days:
    // whether "a year" is 365 days, 366 or up to the same date is the reader's choice, so a reader may
    // give these or not.
    std::vector<IcsExpectedEvent> optional;
};

IcsFeed generateIcsFeed(const IcsFeedOptions &options);

// The `now` the benchmarks use: a weekday in October 2025, so the year ahead crosses the daylight
// saving changes of both hemispheres.
qint64 icsBenchNowMs();

} // namespace bk::bench

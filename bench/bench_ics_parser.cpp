// How fast the companion reads a large calendar feed: writes a generated feed of 20 000 events (see
// IcsFeedGenerator.h) to the given file, reads it back and times parseIcsEvents over it several
// times, with a `now` inside the feed's span so that the repeating events expand. Prints MB/s (best
// and median; MB is 10^6 bytes) and the event count. The result of the first run is checked against
// what the generator knows the feed holds; a difference is printed and makes the exit status 1, so a
// fast but wrong reading does not pass for a good figure. bench/ics-speed.sh sets it beside ical.js.
//   bench_ics_parser FEED.ics [--events N] [--runs N] [--seed N] [--lf]
#include "IcsFeedGenerator.h"
#include "IcsParser.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bk::bench::IcsExpectedEvent;

int usage(const char *message)
{
    std::fprintf(stderr, "%s\nusage: bench_ics_parser FEED.ics [--events N] [--runs N] [--seed N] [--lf]\n",
                 message);
    return 2;
}

std::string isoTime(qint64 ms)
{
    if (ms == std::numeric_limits<qint64>::min())
        return "unreadable";
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate).toStdString();
}

bool lessEvent(const IcsExpectedEvent &a, const IcsExpectedEvent &b)
{
    return std::tie(a.start, a.end, a.summary, a.location) < std::tie(b.start, b.end, b.summary, b.location);
}

void printEvent(const char *mark, const IcsExpectedEvent &e)
{
    std::printf("  %s %s .. %s \"%s\" at \"%s\"\n", mark, isoTime(e.start).c_str(), isoTime(e.end).c_str(),
                e.summary.c_str(), e.location.c_str());
}

// Compares what the parser gave with what the feed holds, as multisets (the order of a series'
// occurrences among the other events is the parser's own business); an optional event may be there
// or not. Prints the first differences.
bool matches(const std::vector<bk::tools::CalendarEvent> &parsed, std::vector<IcsExpectedEvent> expected,
             std::vector<IcsExpectedEvent> optional)
{
    constexpr qint64 kUnreadable = std::numeric_limits<qint64>::min();
    std::vector<IcsExpectedEvent> got;
    got.reserve(parsed.size());
    for (const bk::tools::CalendarEvent &e : parsed) {
        got.push_back({e.start.isValid() ? e.start.toMSecsSinceEpoch() : kUnreadable,
                       e.end.isValid() ? e.end.toMSecsSinceEpoch() : kUnreadable, e.summary.toStdString(),
                       e.location.value_or(QString()).toStdString()});
    }
    std::sort(got.begin(), got.end(), lessEvent);
    std::sort(expected.begin(), expected.end(), lessEvent);
    std::vector<IcsExpectedEvent> missing;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing),
                        lessEvent);
    std::vector<IcsExpectedEvent> unexpected;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                        std::back_inserter(unexpected), lessEvent);
    std::sort(optional.begin(), optional.end(), lessEvent);
    std::vector<IcsExpectedEvent> extra;
    std::set_difference(unexpected.begin(), unexpected.end(), optional.begin(), optional.end(),
                        std::back_inserter(extra), lessEvent);
    if (missing.empty() && extra.empty())
        return true;
    std::printf("MISMATCH: %zu expected events not read, %zu read that the feed does not hold\n",
                missing.size(), extra.size());
    for (size_t i = 0; i < std::min<size_t>(missing.size(), 8); ++i)
        printEvent("missing", missing[i]);
    for (size_t i = 0; i < std::min<size_t>(extra.size(), 8); ++i)
        printEvent("extra  ", extra[i]);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    bk::bench::IcsFeedOptions options;
    options.nowMs = bk::bench::icsBenchNowMs();
    int runs = 7;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--events") && hasValue)
            options.events = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && hasValue)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && hasValue)
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--lf"))
            options.crlf = false;
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            return usage("unexpected argument");
    }
    if (!path)
        return usage("no feed file given");
    if (runs < 1 || options.events < 1)
        return usage("--runs and --events need a whole number above 0");

    const bk::bench::IcsFeed feed = bk::bench::generateIcsFeed(options);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(feed.text.data(), std::streamsize(feed.text.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", path);
            return 2;
        }
    }
    // Read the file back, so that this side and ical.js's read the same bytes.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double megabytes = double(text.size()) / 1e6;
    const auto now = bk::tools::CalendarTime::fromMSecsSinceEpoch(options.nowMs);
    std::printf("feed: %s, %.1f MB, %d VEVENTs (%d repeating), now %s\n", path, megabytes, feed.vevents,
                feed.repeating, isoTime(options.nowMs).c_str());

    std::vector<double> rates;
    size_t count = 0;
    bool correct = true;
    for (int run = 0; run < runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const std::vector<bk::tools::CalendarEvent> events = bk::tools::parseIcsEvents(text, now);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        rates.push_back(megabytes / seconds.count());
        count = events.size();
        if (run == 0)
            correct = matches(events, feed.expected, feed.optional);
    }
    std::sort(rates.begin(), rates.end());
    const size_t mid = rates.size() / 2;
    const double median = rates.size() % 2 ? rates[mid] : (rates[mid - 1] + rates[mid]) / 2;
    std::printf(
        "burrowkin: %zu events (feed holds %zu) from %.1f MB; best %.2f MB/s, median %.2f MB/s over %d "
        "runs\n",
        count, feed.expected.size(), megabytes, rates.back(), median, runs);
    return correct ? 0 : 1;
}

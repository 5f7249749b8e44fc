// libFuzzer entry: any bytes as a calendar feed. The parser must return, without a sanitizer report,
// whatever it is given; every event it gives must have a summary.
#include "IcsParser.h"

#include <cstdlib>

using namespace bk::tools;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view feed(reinterpret_cast<const char *>(data), size);
    // A fixed now keeps a finding reproducible: 2024-03-01T12:00:00Z.
    const auto now = CalendarTime::fromMSecsSinceEpoch(1709294400000);
    for (const CalendarEvent &event : parseIcsEvents(feed, now))
        if (event.summary.isEmpty())
            abort();
    if (size <= 64)
        parseIcsDateTime(feed);
    return 0;
}

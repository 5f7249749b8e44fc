#pragma once

#include "CalendarEvent.h"

#include <string_view>
#include <vector>

namespace bk::tools {

// The events of an iCalendar feed, in the order they stand in it. Never fails: text it cannot read
// gives fewer events, or events with unreadable times. A repeating event gives its occurrences from a
// day before `now` to a year after it.
std::vector<CalendarEvent> parseIcsEvents(std::string_view feed, CalendarTime now);

// One date or date-time value as a feed writes it (what follows the property's colon).
CalendarTime parseIcsDateTime(std::string_view value);

} // namespace bk::tools

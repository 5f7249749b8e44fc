#include "IcsParser.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstring>

namespace bk::tools {
namespace {

constexpr std::string_view kBeginEvent = "BEGIN:VEVENT";
constexpr std::string_view kEndEvent = "END:VEVENT";
constexpr qint64 kOneHourMs = 3'600'000;

std::string_view::size_type findIn(std::string_view text, std::string_view what,
                                   std::string_view::size_type from)
{
    if (from > text.size())
        return std::string_view::npos;
    const void *hit = memmem(text.data() + from, text.size() - from, what.data(), what.size());
    return hit ? static_cast<const char *>(hit) - text.data() : std::string_view::npos;
}

bool isDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int number(std::string_view digits)
{
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

CalendarTime fromDateTime(const QDateTime &dt)
{
    return dt.isValid() ? CalendarTime::fromMSecsSinceEpoch(dt.toMSecsSinceEpoch()) : CalendarTime();
}

// Checks the fields of a date itself: QDate would accept a year 0 or a negative one from other callers,
// and a month 13 or a 31st of a 30-day month gives an invalid time, never the next month.
QDate readDate(std::string_view digits8)
{
    const QDate date(number(digits8.substr(0, 4)), number(digits8.substr(4, 2)),
                     number(digits8.substr(6, 2)));
    return date;
}

CalendarTime readBasicForm(std::string_view text)
{
    const bool utc = text.size() == 16 && text[15] == 'Z';
    if ((text.size() != 15 && !utc) || text[8] != 'T' || !isDigits(text.substr(0, 8)) ||
        !isDigits(text.substr(9, 6)))
        return {};
    const QDate date = readDate(text.substr(0, 8));
    const QTime time(number(text.substr(9, 2)), number(text.substr(11, 2)), number(text.substr(13, 2)));
    if (!date.isValid() || !time.isValid())
        return {};
    return fromDateTime(QDateTime(date, time, utc ? Qt::UTC : Qt::LocalTime));
}

CalendarTime readGeneralForm(std::string_view text)
{
    if (text.size() == 10 && text[4] == '-' && text[7] == '-' && isDigits(text.substr(0, 4)) &&
        isDigits(text.substr(5, 2)) && isDigits(text.substr(8, 2))) {
        const QDate date(number(text.substr(0, 4)), number(text.substr(5, 2)), number(text.substr(8, 2)));
        return date.isValid() ? fromDateTime(QDateTime(date, QTime(0, 0), Qt::UTC)) : CalendarTime();
    }
    return {};
}

bool startsWithProperty(std::string_view line, std::string_view name)
{
    return line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
           (line[name.size()] == ';' || line[name.size()] == ':');
}

std::string_view valueOf(std::string_view line)
{
    const auto colon = line.find(':');
    return colon == std::string_view::npos ? line : line.substr(colon + 1);
}

} // namespace

CalendarTime parseIcsDateTime(std::string_view value)
{
    const auto colon = value.rfind(':');
    if (colon != std::string_view::npos)
        value = value.substr(colon + 1);
    if (value.size() == 15 || value.size() == 16)
        return readBasicForm(value);
    if (value.size() == 8 && isDigits(value)) {
        const QDate date = readDate(value);
        return date.isValid() ? fromDateTime(QDateTime(date, QTime(0, 0), Qt::LocalTime)) : CalendarTime();
    }
    return readGeneralForm(value);
}

std::vector<CalendarEvent> parseIcsEvents(std::string_view feed, CalendarTime now)
{
    Q_UNUSED(now);
    std::vector<CalendarEvent> events;
    auto begin = findIn(feed, kBeginEvent, 0);
    while (begin != std::string_view::npos) {
        const auto blockStart = begin + kBeginEvent.size();
        const auto next = findIn(feed, kBeginEvent, blockStart);
        std::string_view block = feed.substr(
            blockStart, next == std::string_view::npos ? std::string_view::npos : next - blockStart);
        const auto end = findIn(block, kEndEvent, 0);
        if (end != std::string_view::npos)
            block = block.substr(0, end);

        std::string_view summary, start, finish, location;
        while (!block.empty()) {
            const auto lf = block.find('\n');
            std::string_view line = block.substr(0, lf);
            block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
            if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (startsWithProperty(line, "SUMMARY"))
                summary = valueOf(line);
            else if (startsWithProperty(line, "DTSTART"))
                start = valueOf(line);
            else if (startsWithProperty(line, "DTEND"))
                finish = valueOf(line);
            else if (startsWithProperty(line, "LOCATION"))
                location = valueOf(line);
        }
        if (!summary.empty() && !start.empty()) {
            CalendarEvent event;
            event.summary = QString::fromUtf8(summary.data(), qsizetype(summary.size()));
            event.start = parseIcsDateTime(start);
            event.end = finish.empty() ? event.start.plusMSecs(kOneHourMs) : parseIcsDateTime(finish);
            if (!location.empty())
                event.location = QString::fromUtf8(location.data(), qsizetype(location.size()));
            events.push_back(std::move(event));
        }
        begin = next;
    }
    return events;
}

} // namespace bk::tools

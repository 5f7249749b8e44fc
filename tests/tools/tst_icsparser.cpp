/*
 * Runs the calendar feed parser over small hand-written feeds and compares what it returns with
 * expected events. Both sides are turned into text with times in UTC, so a failure shows readable
 * text and two ways of building the same instant compare equal. Qt Test calls a function ending in
 * _data first, then runs its namesake once per row. Parser calls take the current moment as an
 * argument, which keeps the year-long window of repeating events the same on whatever day the
 * tests run. Expected local times do follow the process's time zone, so the first test checks that
 * zone before the rows rely on it.
 */
#include "IcsParser.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

using namespace bk::tools;

namespace {

// A feed from its lines, with the CRLF endings calendar services send.
QByteArray feed(const QStringList &lines)
{
    // join puts the separator only between lines, so the last line needs its own CRLF. Rows about
    // LF ends, unterminated input or raw bytes therefore build their QByteArray directly instead
    // of calling this.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// One VEVENT block around the given property lines.
QStringList vevent(const QStringList &lines)
{
    // Returns lines and not bytes, so blocks can be joined with + and wrapped in a calendar before
    // feed() encodes the whole.
    return QStringList{QStringLiteral("BEGIN:VEVENT")} + lines + QStringList{QStringLiteral("END:VEVENT")};
}

// Gives the instant in UTC with milliseconds, or a fixed word for an invalid time. The overload
// below must produce the same format, because actual events go through this one and expected
// values through the other.
QString instant(CalendarTime t)
{
    return t.isValid()
               ? QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::UTC).toString(Qt::ISODateWithMs)
               : QStringLiteral("invalid");
}

// Converts from whatever zone the QDateTime carries, so 09:00 in New York on 4 March 2024 prints
// as 14:00 UTC. A default QDateTime() prints as "invalid", which is how a row expects an
// unreadable time.
QString instant(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("invalid");
}

// Events as comparable text: "summary | start | end | location", "-" for an absent location.
QString describe(const CalendarEvent &e)
{
    // The four values go into a single arg() call, which replaces the markers in one pass; a chain
    // of calls could take a %2 inside a summary for a marker. The location is dereferenced only
    // when it is set.
    return QStringLiteral("%1 | %2 | %3 | %4")
        .arg(e.summary, instant(e.start), instant(e.end), e.location ? *e.location : QStringLiteral("-"));
}

// Must build exactly the text describe() builds, down to "-" for no location. A location that
// really is "-" would look the same as an absent one, so rows should not use it.
QString expect(const QString &summary, const QDateTime &start, const QDateTime &end,
               const QString &location = QStringLiteral("-"))
{
    return QStringLiteral("%1 | %2 | %3 | %4").arg(summary, instant(start), instant(end), location);
}

// The result depends on the time zone of the process. Rows using it state that a value is read as
// wall-clock time here, and they hold in whatever zone the run is given.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// For rows whose zone is named in the feed; the offset comes from the zone's rules for that day.
// New York is five hours behind UTC on 9 March 2024 and four hours behind on the evening of 10
// March.
QDateTime zoned(const char *zone, int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(zone));
}

// Friday 1 March 2024, 12:00 UTC, the "now" of the tests that have no column for it. With it the
// window for repeating events opens on 29 February at 12:00 UTC and closes on 2 March 2025 at
// 12:00 UTC.
const CalendarTime kNow = CalendarTime::fromMSecsSinceEpoch(utc(2024, 3, 1, 12).toMSecsSinceEpoch());

} // namespace

// The values streamed into a row must follow the order and the exact types of the addColumn calls,
// since QFETCH looks a column up by name and checks its type while the test runs.
class TstIcsParser : public QObject {
    Q_OBJECT

private slots:
    // The rows compare against QDateTime's own local time; the runs in several zones only test
    // something if that local time really follows TZ.
    void initTestCase()
    {
        // TZ is read and not set here: whoever starts the run picks the zone.
        const QByteArray zone = qgetenv("TZ");
        // Without TZ there is nothing to compare with. The rows still run, in the system's own
        // local zone.
        if (zone.isEmpty())
            return;
        const QTimeZone tz(zone);
        // Checked first because an invalid zone would give the comparison below no usable offset
        // to compare with.
        QVERIFY(tz.isValid());
        // One winter and one summer date, since a single one could agree by chance. For
        // Europe/Berlin the offsets are 3600 and 7200 seconds; a process that had fallen back to
        // UTC would give 0 for both, and one stuck on London time would give 0 and 3600.
        for (const QDate date : {QDate(2024, 1, 15), QDate(2024, 7, 15)})
            QCOMPARE(QDateTime(date, QTime(12, 0), Qt::LocalTime).offsetFromUtc(),
                     QDateTime(date, QTime(12, 0), tz).offsetFromUtc());
    }

    void events_data()
    {
        // One feed per row and the events it must give, in order. An empty list means that the
        // parser drops what is there.
        QTest::addColumn<QByteArray>("ics");
        QTest::addColumn<QStringList>("expected");

        QTest::addRow("language parameter dropped")
            << feed(vevent(
                   {"SUMMARY;LANGUAGE=en:Team sync", "DTSTART:20240304T090000Z", "DTEND:20240304T093000Z"}))
            << QStringList{expect("Team sync", utc(2024, 3, 4, 9), utc(2024, 3, 4, 9, 30))};
        QTest::addRow("zone-less time is local wall-clock time")
            << feed(vevent({"SUMMARY:Standup", "DTSTART:20240310T093000", "DTEND:20240310T094500"}))
            << QStringList{expect("Standup", local(2024, 3, 10, 9, 30), local(2024, 3, 10, 9, 45))};
        // The span crosses the night of 31 March, when much of Europe changes its clocks. In
        // Berlin it lasts 47 hours, so the end has to be taken as a local midnight and not as the
        // start plus two times 24 hours.
        QTest::addRow("all-day span runs midnight to midnight")
            << feed(vevent({"SUMMARY:Offsite", "DTSTART;VALUE=DATE:20240330", "DTEND;VALUE=DATE:20240401"}))
            << QStringList{expect("Offsite", local(2024, 3, 30), local(2024, 4, 1))};
        // Starting at 23:00 makes the default hour cross midnight, so the end's date has to move
        // on as well.
        QTest::addRow("no end lasts one hour")
            << feed(vevent({"SUMMARY:Call", "DTSTART:20240304T230000Z"}))
            << QStringList{expect("Call", utc(2024, 3, 4, 23), utc(2024, 3, 5, 0))};
        // The default is one hour even for a date without a time, not the whole day. The row adds
        // elapsed milliseconds, as an hour on the clock could differ where the clocks change just
        // then.
        QTest::addRow("all-day without end lasts one hour")
            << feed(vevent({"SUMMARY:Holiday", "DTSTART;VALUE=DATE:20240305"}))
            << QStringList{expect("Holiday", local(2024, 3, 5), local(2024, 3, 5).addMSecs(3'600'000))};
        // The faulty block comes first, so the row also shows that its start does not leak into
        // the event after it.
        QTest::addRow("missing summary skips the event")
            << feed(vevent({"DTSTART:20240304T090000Z"}) +
                    vevent({"SUMMARY:Kept", "DTSTART:20240305T090000Z"}))
            << QStringList{expect("Kept", utc(2024, 3, 5, 9), utc(2024, 3, 5, 10))};
        QTest::addRow("empty summary skips the event")
            << feed(vevent({"SUMMARY:", "DTSTART:20240304T090000Z"})) << QStringList{};
        QTest::addRow("missing start skips the event") << feed(vevent({"SUMMARY:Floating"})) << QStringList{};
        QTest::addRow("empty location is absent")
            << feed(vevent({"SUMMARY:Lunch", "LOCATION:", "DTSTART:20240304T120000Z"}))
            << QStringList{expect("Lunch", utc(2024, 3, 4, 12), utc(2024, 3, 4, 13))};
        QTest::addRow("location kept")
            << feed(vevent({"SUMMARY:Lunch", "LOCATION;LANGUAGE=de:Kantine", "DTSTART:20240304T120000Z"}))
            << QStringList{expect("Lunch", utc(2024, 3, 4, 12), utc(2024, 3, 4, 13), "Kantine")};
        // The location line has no upper-case twin, so it is the telling one: a match that ignored
        // case would give "Nowhere" in place of "-". The other two pairs would come out the same
        // either way, because a later line replaces an earlier one.
        QTest::addRow("lower-case names are ignored")
            << feed(vevent({"summary:Quiet", "SUMMARY:Loud", "dtstart:20240101T000000Z",
                            "DTSTART:20240304T080000Z", "location:Nowhere"}))
            << QStringList{expect("Loud", utc(2024, 3, 4, 8), utc(2024, 3, 4, 9))};
        // The time zone block has a DTSTART of its own and the calendar a SUMMARY. Neither may be
        // kept as a starting value for the event that follows.
        QTest::addRow("text before the first event has no effect")
            << feed({"BEGIN:VCALENDAR", "SUMMARY:Calendar name", "DTSTART:20200101T000000Z",
                     "BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "BEGIN:STANDARD", "DTSTART:19701025T030000",
                     "END:STANDARD", "END:VTIMEZONE", "BEGIN:VEVENT", "SUMMARY:Real",
                     "DTSTART:20240304T100000Z", "END:VEVENT", "END:VCALENDAR"})
            << QStringList{expect("Real", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("later line replaces an earlier one")
            << feed(vevent({"SUMMARY:First", "SUMMARY:Second", "DTSTART:20240304T100000Z"}))
            << QStringList{expect("Second", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        // The later event stands first and stays first: the parser's result is not sorted by time,
        // and a caller who needs that order has to sort.
        QTest::addRow("events keep feed order")
            << feed(vevent({"SUMMARY:Late", "DTSTART:20240305T100000Z"}) +
                    vevent({"SUMMARY:Early", "DTSTART:20240304T100000Z"}))
            << QStringList{expect("Late", utc(2024, 3, 5, 10), utc(2024, 3, 5, 11)),
                           expect("Early", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("LF line ends")
            << QByteArray("BEGIN:VEVENT\nSUMMARY:Unix\nDTSTART:20240304T100000Z\nEND:VEVENT\n")
            << QStringList{expect("Unix", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        // Lines end at LF alone. The CR inside the summary is kept as part of the text, while a CR
        // right before an LF belongs to the line end.
        QTest::addRow("lone CR does not end a line")
            << QByteArray("BEGIN:VEVENT\nSUMMARY:Old\rMac\nDTSTART:20240304T100000Z\nEND:VEVENT\n")
            << QStringList{expect("Old\rMac", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        // A DTEND that is present but unreadable leaves the end invalid; the default hour applies
        // only when there is no DTEND. Users of an event therefore have to check the end before
        // computing with it.
        QTest::addRow("unreadable end stays in the event")
            << feed(vevent({"SUMMARY:Broken", "DTSTART:20240304T100000Z", "DTEND:soon"}))
            << QStringList{expect("Broken", utc(2024, 3, 4, 10), QDateTime())};
        // A BEGIN:VEVENT inside an open event finishes that event and starts the next, so a lost
        // END costs no event. This differs from other components, which nest.
        QTest::addRow("block without END runs to the next BEGIN")
            << QByteArray("BEGIN:VEVENT\r\nSUMMARY:Open\r\nDTSTART:20240304T100000Z\r\n"
                          "BEGIN:VEVENT\r\nSUMMARY:Closed\r\nDTSTART:20240305T100000Z\r\nEND:VEVENT\r\n")
            << QStringList{expect("Open", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11)),
                           expect("Closed", utc(2024, 3, 5, 10), utc(2024, 3, 5, 11))};
        QTest::addRow("lines after END:VEVENT are not read")
            << feed({"BEGIN:VEVENT", "SUMMARY:Cut", "DTSTART:20240304T100000Z", "END:VEVENT",
                     "LOCATION:Outside"})
            << QStringList{expect("Cut", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};

        // Folded lines: a line that begins with a space or a tab continues the one before it.
        QTest::addRow("folded summary is whole")
            << feed(vevent(
                   {"SUMMARY:Quarterly planning wi", " th the whole team", "DTSTART:20240304T090000Z"}))
            << QStringList{
                   expect("Quarterly planning with the whole team", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10))};
        // Unfolding removes the line end and one single whitespace character, here the tab. The
        // space after it is content; dropping it too would give "Designreview".
        QTest::addRow("folded with a tab and LF ends")
            << QByteArray("BEGIN:VEVENT\nSUMMARY:Design\n\t review\nDTSTART:20240304T090000Z\nEND:VEVENT\n")
            << QStringList{expect("Design review", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10))};
        // The two bytes of one character, C3 and A9, sit on either side of the fold. Lines must be
        // joined as bytes before they are decoded; decoding each piece first would give two
        // replacement characters in place of the é.
        QTest::addRow("fold inside a UTF-8 character")
            << QByteArray("BEGIN:VEVENT\r\nSUMMARY:Caf\xC3\r\n \xA9 "
                          "chat\r\nDTSTART:20240304T090000Z\r\nEND:VEVENT\r\n")
            << QStringList{expect(QStringLiteral("Caf\u00e9 chat"), utc(2024, 3, 4, 9), utc(2024, 3, 4, 10))};
        // Joining also has to come before the property name is looked at: neither "DTST" nor "ART"
        // means anything by itself, and without the joined DTSTART the event would be dropped.
        QTest::addRow("folded property name")
            << feed(vevent({"SUMMARY:Retro", "DTST", " ART:20240304T090000Z", "LOCA", " TION:Room 4"}))
            << QStringList{expect("Retro", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10), "Room 4")};
        QTest::addRow("folded time value")
            << feed(vevent({"SUMMARY:Retro", "DTSTART:20240304T", " 090000Z"}))
            << QStringList{expect("Retro", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10))};

        // Escapes in text values.
        QTest::addRow("escaped comma")
            << feed(vevent({"SUMMARY:Lunch\\, then a walk", "DTSTART:20240304T120000Z"}))
            << QStringList{expect("Lunch, then a walk", utc(2024, 3, 4, 12), utc(2024, 3, 4, 13))};
        QTest::addRow("escapes in the location")
            << feed(vevent({"SUMMARY:Visit", "LOCATION:Main St. 1\\; 2nd floor\\nBuilding \\\\A\\N",
                            "DTSTART:20240304T120000Z"}))
            << QStringList{expect("Visit", utc(2024, 3, 4, 12), utc(2024, 3, 4, 13),
                                  "Main St. 1; 2nd floor\nBuilding \\A\n")};

        // Components inside the event.
        QTest::addRow("alarm summary stays the alarm's")
            << feed(vevent({"SUMMARY:Board meeting", "DTSTART:20240304T090000Z", "BEGIN:VALARM",
                            "ACTION:DISPLAY", "SUMMARY:Reminder", "DTSTART:20240101T000000Z",
                            "TRIGGER:-PT15M", "END:VALARM", "LOCATION:Room 1"}))
            << QStringList{expect("Board meeting", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10), "Room 1")};
        // After END:X-B the text is still inside X-A, so "Middle" must not reach the event. A
        // plain inside-or-outside flag would be cleared too early here; the nesting has to be
        // followed level by level.
        QTest::addRow("nested components in nested components")
            << feed(vevent({"SUMMARY:Outer", "BEGIN:X-A", "BEGIN:X-B", "SUMMARY:Inner", "END:X-B",
                            "SUMMARY:Middle", "END:X-A", "DTSTART:20240304T090000Z"}))
            << QStringList{expect("Outer", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10))};

        // Named zones.
        QTest::addRow("TZID America/New_York")
            << feed(vevent({"SUMMARY:Standup", "DTSTART;TZID=America/New_York:20240304T090000",
                            "DTEND;TZID=America/New_York:20240304T091500"}))
            << QStringList{expect("Standup", zoned("America/New_York", 2024, 3, 4, 9),
                                  zoned("America/New_York", 2024, 3, 4, 9, 15))};
        // The Windows name stands for the zone the database calls Europe/Berlin. A July date shows
        // that its summer rule is used too: 10:00 there is 08:00 UTC, while the winter offset
        // would give 09:00.
        QTest::addRow("TZID Windows name")
            << feed(vevent({"SUMMARY:Jour fixe", "DTSTART;TZID=W. Europe Standard Time:20240715T100000",
                            "DTEND;TZID=W. Europe Standard Time:20240715T110000"}))
            << QStringList{expect("Jour fixe", zoned("Europe/Berlin", 2024, 7, 15, 10),
                                  zoned("Europe/Berlin", 2024, 7, 15, 11))};
        QTest::addRow("TZID quoted") << feed(vevent(
                                            {"SUMMARY:Sync", "DTSTART;TZID=\"Asia/Tokyo\":20240304T090000"}))
                                     << QStringList{expect("Sync", zoned("Asia/Tokyo", 2024, 3, 4, 9),
                                                           zoned("Asia/Tokyo", 2024, 3, 4, 10))};
        // Some calendar programs put a path of their own in front of the zone name. Only the end
        // of it, Asia/Tokyo, names a zone, and that has to be found although the path's depth is
        // not fixed.
        QTest::addRow("TZID behind a path")
            << feed(vevent(
                   {"SUMMARY:Sync", "DTSTART;TZID=/mozilla.org/20050126_1/Asia/Tokyo:20240304T090000"}))
            << QStringList{
                   expect("Sync", zoned("Asia/Tokyo", 2024, 3, 4, 9), zoned("Asia/Tokyo", 2024, 3, 4, 10))};
        // A zone that cannot be found does not cost the event: the time is read as if it had no
        // zone.
        QTest::addRow("TZID unknown is local time")
            << feed(vevent({"SUMMARY:Sync", "DTSTART;TZID=Mars/Olympus_Mons:20240304T090000"}))
            << QStringList{expect("Sync", local(2024, 3, 4, 9), local(2024, 3, 4, 10))};
        // The colon that ends the parameters is the first one outside quotes. Cutting at the first
        // colon of all would leave a value starting with "00)" and no readable start. The quoted
        // name itself is no known zone, so local time applies.
        QTest::addRow("TZID quoted with a colon")
            << feed(vevent({"SUMMARY:Sync",
                            "DTSTART;TZID=\"(UTC+09:00) Osaka, Sapporo, Tokyo\":20240304T090000",
                            "LOCATION;ALTREP=\"http://example.com/room\":Room 2"}))
            << QStringList{expect("Sync", local(2024, 3, 4, 9), local(2024, 3, 4, 10), "Room 2")};
        // An all-day event belongs to the reader's own calendar day. Midnight in Tokyo would be
        // 15:00 UTC on the day before and could show the holiday on the wrong date.
        QTest::addRow("TZID on a date is ignored")
            << feed(vevent({"SUMMARY:Holiday", "DTSTART;TZID=Asia/Tokyo;VALUE=DATE:20240305",
                            "DTEND;TZID=Asia/Tokyo;VALUE=DATE:20240306"}))
            << QStringList{expect("Holiday", local(2024, 3, 5), local(2024, 3, 6))};
        // The trailing Z wins over the parameter. Read as Tokyo time, the start would be 00:00 UTC
        // instead of 09:00.
        QTest::addRow("UTC time ignores a TZID")
            << feed(vevent({"SUMMARY:Call", "DTSTART;TZID=Asia/Tokyo:20240304T090000Z"}))
            << QStringList{expect("Call", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10))};
        // 02:30 does not exist in New York on 10 March 2024; 01:30 happens twice on 3 November.
        QTest::addRow("time skipped by the clocks")
            << feed(vevent({"SUMMARY:Early", "DTSTART;TZID=America/New_York:20240310T023000"}))
            << QStringList{expect("Early", utc(2024, 3, 10, 7, 30), utc(2024, 3, 10, 8, 30))};
        // The first 01:30 is still summer time, four hours behind UTC, and so 05:30 UTC; the
        // second, an hour later, would be 06:30.
        QTest::addRow("time the clocks repeat is the first")
            << feed(vevent({"SUMMARY:Early", "DTSTART;TZID=America/New_York:20241103T013000"}))
            << QStringList{expect("Early", utc(2024, 11, 3, 5, 30), utc(2024, 11, 3, 6, 30))};

        // DURATION.
        QTest::addRow("duration gives the end")
            << feed(vevent({"SUMMARY:Workshop", "DTSTART:20240304T090000Z", "DURATION:PT1H30M"}))
            << QStringList{expect("Workshop", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10, 30))};
        // One week and two days are nine days, from 4 to 13 March; 3 h 4 min 5 s on top of 09:00
        // give 12:04:05.
        QTest::addRow("duration in weeks, days and seconds")
            << feed(vevent({"SUMMARY:Trip", "DTSTART:20240304T090000Z", "DURATION:P1W2DT3H4M5S"}))
            << QStringList{expect("Trip", utc(2024, 3, 4, 9), utc(2024, 3, 13, 12, 4, 5))};
        // New York loses an hour in the night between, so noon to noon is only 23 hours. Days are
        // added on the calendar in the event's zone; adding 24 hours would end at 13:00.
        QTest::addRow("duration of a day is a calendar day")
            << feed(vevent(
                   {"SUMMARY:Conference", "DTSTART;TZID=America/New_York:20240309T120000", "DURATION:P1D"}))
            << QStringList{expect("Conference", zoned("America/New_York", 2024, 3, 9, 12),
                                  zoned("America/New_York", 2024, 3, 10, 12))};
        QTest::addRow("duration of an all-day event")
            << feed(vevent({"SUMMARY:Retreat", "DTSTART;VALUE=DATE:20240330", "DURATION:P2D"}))
            << QStringList{expect("Retreat", local(2024, 3, 30), local(2024, 4, 1))};
        // The duration is read first and would end the event at 14:00, so DTEND has to win even
        // when an end could already be worked out.
        QTest::addRow("end beats duration")
            << feed(vevent(
                   {"SUMMARY:Both", "DTSTART:20240304T090000Z", "DURATION:PT5H", "DTEND:20240304T091000Z"}))
            << QStringList{expect("Both", utc(2024, 3, 4, 9), utc(2024, 3, 4, 9, 10))};
        // A negative duration counts as unreadable and falls back to the default hour, where an
        // unreadable DTEND leaves the end invalid. An end before the start must not come out of
        // this.
        QTest::addRow("unreadable duration lasts one hour")
            << feed(vevent({"SUMMARY:Odd", "DTSTART:20240304T090000Z", "DURATION:-PT5M"}))
            << QStringList{expect("Odd", utc(2024, 3, 4, 9), utc(2024, 3, 4, 10))};

        // STATUS.
        QTest::addRow("cancelled event is gone")
            << feed(vevent({"SUMMARY:Called off", "STATUS:CANCELLED", "DTSTART:20240304T090000Z"}) +
                    vevent({"SUMMARY:Still on", "STATUS:CONFIRMED", "DTSTART:20240305T090000Z"}))
            << QStringList{expect("Still on", utc(2024, 3, 5, 9), utc(2024, 3, 5, 10))};
        // STATUS inside the alarm belongs to the alarm, as its summary does. Taking it for the
        // event's would remove a meeting that still takes place.
        QTest::addRow("cancelled alarm leaves the event")
            << feed(vevent({"SUMMARY:On", "DTSTART:20240305T090000Z", "BEGIN:VALARM", "STATUS:CANCELLED",
                            "END:VALARM"}))
            << QStringList{expect("On", utc(2024, 3, 5, 9), utc(2024, 3, 5, 10))};
        QTest::addRow("no events") << feed({"BEGIN:VCALENDAR", "END:VCALENDAR"}) << QStringList{};
        QTest::addRow("empty feed") << QByteArray() << QStringList{};
    }

    void events()
    {
        QFETCH(QByteArray, ics);
        QFETCH(QStringList, expected);
        QStringList actual;
        // The view only points into the byte array, so the array has to live through the call. Its
        // size is passed along, because a NUL byte in a feed must not end the text early.
        for (const CalendarEvent &e : parseIcsEvents(std::string_view(ics.constData(), ics.size()), kNow))
            actual << describe(e);
        // Comparing whole lists checks the number and order of the events as well as their
        // contents.
        QCOMPARE(actual, expected);
    }

    // Repeating events give their occurrences from a day before `now` to a year after it.
    void repeats_data()
    {
        QTest::addColumn<QByteArray>("ics");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("expected");

        // The lambda below captures this by reference, which is fine because it is called only
        // while this function runs.
        const char *ny = "America/New_York";
        const QDateTime march1 = utc(2024, 3, 1, 12);
        // Weekly on Mondays at 09:00 New York time since March 2023; New York changes to summer time on
        // Sunday 10 March 2024, between the first two occurrences in the window.
        const QStringList weekly{"UID:weekly-1", "SUMMARY:Team sync", "LOCATION:Room 7",
                                 "DTSTART;TZID=America/New_York:20230306T090000",
                                 "DTEND;TZID=America/New_York:20230306T093000"};
        // Gives the expected text of one 2024 occurrence, at 09:00 New York time whatever the
        // offset: 14:00 UTC on 4 March but 13:00 UTC on 11 March. Stepping by seven times 24 hours
        // would miss the second by an hour.
        auto sync = [&](int month, int day, const QString &summary = QStringLiteral("Team sync"),
                        const QString &location = QStringLiteral("Room 7")) {
            return expect(summary, zoned(ny, 2024, month, day, 9), zoned(ny, 2024, month, day, 9, 30),
                          location);
        };
        // UNTIL is exactly the start of the occurrence on 25 March, 09:00 in New York being 13:00
        // UTC by then. That occurrence is expected, so the limit is inclusive.
        QTest::addRow("weekly since a year ago, across summer time")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20240325T130000Z"})) << march1
            << QStringList{sync(3, 4), sync(3, 11), sync(3, 18), sync(3, 25)};
        QTest::addRow("EXDATE removes one")
            << feed(vevent(weekly +
                           QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20240325T130000Z",
                                       "EXDATE;TZID=America/New_York:20240311T090000,20240318T090000"}))
            << march1 << QStringList{sync(3, 4), sync(3, 25)};
        // Exceptions are matched by instant and not by spelling: 13:00 UTC on 11 March is the
        // 09:00 occurrence in New York.
        QTest::addRow("EXDATE in UTC")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20240325T130000Z",
                                                "EXDATE:20240311T130000Z"}))
            << march1 << QStringList{sync(3, 4), sync(3, 18), sync(3, 25)};
        // RECURRENCE-ID names the occurrence being replaced, 11 March, which leaves the series.
        // The replacement is an event of its own and keeps its own place in the feed, so it comes
        // after 25 March in the result.
        QTest::addRow("moved instance shows at its new time")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20240325T130000Z"}) +
                    vevent({"UID:weekly-1", "RECURRENCE-ID;TZID=America/New_York:20240311T090000",
                            "SUMMARY:Team sync (moved)", "DTSTART;TZID=America/New_York:20240312T150000",
                            "DTEND;TZID=America/New_York:20240312T160000"}))
            << march1
            << QStringList{
                   sync(3, 4), sync(3, 18), sync(3, 25),
                   expect("Team sync (moved)", zoned(ny, 2024, 3, 12, 15), zoned(ny, 2024, 3, 12, 16))};
        // The replacement is read before the series it changes, so replacements have to be
        // collected from the whole feed before a series is expanded. Expanding while reading would
        // still give 18 March.
        QTest::addRow("moved instance before its series")
            << feed(vevent({"UID:weekly-1", "RECURRENCE-ID:20240318T130000Z", "SUMMARY:Moved",
                            "DTSTART:20240319T130000Z"}) +
                    vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20240325T130000Z"}))
            << march1
            << QStringList{expect("Moved", utc(2024, 3, 19, 13), utc(2024, 3, 19, 14)), sync(3, 4),
                           sync(3, 11), sync(3, 25)};
        // The cancelled block gives no event of its own but must still take out the occurrence it
        // names. Throwing cancelled blocks away while reading would bring 11 March back.
        QTest::addRow("cancelled instance is gone")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20240325T130000Z"}) +
                    vevent({"UID:weekly-1", "RECURRENCE-ID;TZID=America/New_York:20240311T090000",
                            "SUMMARY:Team sync", "STATUS:CANCELLED",
                            "DTSTART;TZID=America/New_York:20240311T090000"}))
            << march1 << QStringList{sync(3, 4), sync(3, 18), sync(3, 25)};
        // Same instant, different UID: both have to match before an occurrence is taken out.
        QTest::addRow("instance of another series changes nothing")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20240319T000000Z"}) +
                    vevent({"UID:other", "RECURRENCE-ID;TZID=America/New_York:20240311T090000",
                            "SUMMARY:Other", "STATUS:CANCELLED",
                            "DTSTART;TZID=America/New_York:20240311T090000"}))
            << march1 << QStringList{sync(3, 4), sync(3, 11), sync(3, 18)};
        // The tenth weekly occurrence after 6 March 2023 falls on 8 May 2023, long before the
        // window. COUNT has to run from the series' start, not from the window's.
        QTest::addRow("COUNT that ended yields nothing")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;COUNT=10"})) << march1 << QStringList{};
        QTest::addRow("UNTIL that passed yields nothing")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;UNTIL=20231231T235959Z"})) << march1
            << QStringList{};
        // Occurrence 53 is 52 weeks, or 364 days, after 6 March 2023, which is 4 March 2024. With
        // the row above this pins the count to the exact occurrence: losing one on the way to the
        // window would add 11 March.
        QTest::addRow("COUNT still running")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY;COUNT=53"})) << march1
            << QStringList{sync(3, 4)};
        QTest::addRow("cancelled series is gone")
            << feed(vevent(weekly + QStringList{"RRULE:FREQ=WEEKLY", "STATUS:CANCELLED"})) << march1
            << QStringList{};
        // 4 March 2024 is a Monday and the rule names Tuesday and Thursday. The start is given all
        // the same and uses up one of the three, so the series ends on 7 March and not on 12
        // March.
        QTest::addRow("first occurrence counts though the rule skips its day")
            << feed(vevent(
                   {"SUMMARY:Kickoff", "DTSTART:20240304T100000Z", "RRULE:FREQ=WEEKLY;BYDAY=TU,TH;COUNT=3"}))
            << march1
            << QStringList{expect("Kickoff", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11)),
                           expect("Kickoff", utc(2024, 3, 5, 10), utc(2024, 3, 5, 11)),
                           expect("Kickoff", utc(2024, 3, 7, 10), utc(2024, 3, 7, 11))};
        // Berlin changes to summer time on 31 March 2024, London stays an hour behind it.
        QTest::addRow("Windows zone across summer time")
            << feed(vevent({"SUMMARY:Jour fixe", "DTSTART;TZID=W. Europe Standard Time:20240322T090000",
                            "DURATION:PT1H", "RRULE:FREQ=WEEKLY;COUNT=3"}))
            << march1
            << QStringList{expect("Jour fixe", utc(2024, 3, 22, 8), utc(2024, 3, 22, 9)),
                           expect("Jour fixe", utc(2024, 3, 29, 8), utc(2024, 3, 29, 9)),
                           expect("Jour fixe", utc(2024, 4, 5, 7), utc(2024, 4, 5, 8))};
        QTest::addRow("local wall-clock series")
            << feed(vevent({"SUMMARY:Gym", "DTSTART:20240308T180000", "DTEND:20240308T190000",
                            "RRULE:FREQ=DAILY;COUNT=3"}))
            << march1
            << QStringList{expect("Gym", local(2024, 3, 8, 18), local(2024, 3, 8, 19)),
                           expect("Gym", local(2024, 3, 9, 18), local(2024, 3, 9, 19)),
                           expect("Gym", local(2024, 3, 10, 18), local(2024, 3, 10, 19))};
        // UNTIL is a date here, and the occurrence on that day is still included. The ends are
        // local midnights, like those of single all-day events.
        QTest::addRow("all-day series")
            << feed(vevent({"SUMMARY:Fair", "DTSTART;VALUE=DATE:20240309", "DTEND;VALUE=DATE:20240310",
                            "RRULE:FREQ=DAILY;UNTIL=20240311"}))
            << march1
            << QStringList{expect("Fair", local(2024, 3, 9), local(2024, 3, 10)),
                           expect("Fair", local(2024, 3, 10), local(2024, 3, 11)),
                           expect("Fair", local(2024, 3, 11), local(2024, 3, 12))};
        // The second RDATE value repeats the start and must not give a duplicate. The period's own
        // length of two hours is not used: that occurrence lasts 30 minutes like the others.
        QTest::addRow("RDATE adds occurrences")
            << feed(vevent({"SUMMARY:Review", "DTSTART:20240305T140000Z", "DURATION:PT30M",
                            "RDATE:20240307T160000Z,20240305T140000Z",
                            "RDATE;VALUE=PERIOD:20240309T100000Z/PT2H"}))
            << march1
            << QStringList{expect("Review", utc(2024, 3, 5, 14), utc(2024, 3, 5, 14, 30)),
                           expect("Review", utc(2024, 3, 7, 16), utc(2024, 3, 7, 16, 30)),
                           expect("Review", utc(2024, 3, 9, 10), utc(2024, 3, 9, 10, 30))};
        // The window: the occurrence that ended more than a day ago is out, the one still under way is
        // in, and so is the last one a year ahead.
        QTest::addRow("window edges")
            << feed(vevent({"SUMMARY:Shift", "DTSTART:20240227T000000Z", "DURATION:PT36H",
                            "RRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20240302T000000Z"}) +
                    vevent({"SUMMARY:Annual", "DTSTART:20230301T110000Z", "RRULE:FREQ=YEARLY"}))
            << march1
            << QStringList{expect("Shift", utc(2024, 2, 29), utc(2024, 3, 1, 12)),
                           expect("Shift", utc(2024, 3, 2), utc(2024, 3, 3, 12)),
                           expect("Annual", utc(2024, 3, 1, 11), utc(2024, 3, 1, 12)),
                           expect("Annual", utc(2025, 3, 1, 11), utc(2025, 3, 1, 12))};
        // The window cuts only repeating events. The single ones from 2020 and 2030 lie far
        // outside it and are kept, on either side of the expanded series.
        QTest::addRow("plain events around a series keep their places")
            << feed(vevent({"SUMMARY:Before", "DTSTART:20200101T000000Z"}) +
                    vevent({"SUMMARY:Daily", "DTSTART:20240301T080000Z", "RRULE:FREQ=DAILY;COUNT=2"}) +
                    vevent({"SUMMARY:After", "DTSTART:20300101T000000Z"}))
            << march1
            << QStringList{expect("Before", utc(2020, 1, 1), utc(2020, 1, 1, 1)),
                           expect("Daily", utc(2024, 3, 1, 8), utc(2024, 3, 1, 9)),
                           expect("Daily", utc(2024, 3, 2, 8), utc(2024, 3, 2, 9)),
                           expect("After", utc(2030, 1, 1), utc(2030, 1, 1, 1))};
        // Jumping to the window must keep the rule's rhythm: every other week, every third month.
        QTest::addRow("every other week since a year ago")
            << feed(vevent({"SUMMARY:1:1", "DTSTART:20230306T150000Z",
                            "RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=20240401T000000Z"}))
            << march1
            << QStringList{expect("1:1", utc(2024, 3, 4, 15), utc(2024, 3, 4, 16)),
                           expect("1:1", utc(2024, 3, 18, 15), utc(2024, 3, 18, 16))};
        // The later rule replaces the earlier one, as with other repeated lines. The first has no
        // end and would also give 31 January 2025, still inside the window. The months keep their
        // distance from January 2022, so they are January, April, July and October.
        QTest::addRow("last Friday of every third month")
            << feed(vevent({"SUMMARY:Review", "DTSTART:20220128T150000Z",
                            "RRULE:FREQ=MONTHLY;INTERVAL=3;BYDAY=-1FR",
                            "RRULE:FREQ=MONTHLY;INTERVAL=3;BYDAY=-1FR;UNTIL=20241231T000000Z"}))
            << march1
            << QStringList{expect("Review", utc(2024, 4, 26, 15), utc(2024, 4, 26, 16)),
                           expect("Review", utc(2024, 7, 26, 15), utc(2024, 7, 26, 16)),
                           expect("Review", utc(2024, 10, 25, 15), utc(2024, 10, 25, 16))};
        // An interval of 0 does not move forward, and a loop stepping by it would not end. The
        // rule is ignored and the event itself remains.
        QTest::addRow("interval 0 gives the first occurrence alone")
            << feed(vevent({"SUMMARY:Odd", "DTSTART:20240302T080000Z", "RRULE:FREQ=DAILY;INTERVAL=0"}))
            << march1 << QStringList{expect("Odd", utc(2024, 3, 2, 8), utc(2024, 3, 2, 9))};
        QTest::addRow("unreadable rule gives the first occurrence alone")
            << feed(vevent({"SUMMARY:Odd", "DTSTART:20240302T080000Z", "RRULE:EVERY=SOMETIMES"})) << march1
            << QStringList{expect("Odd", utc(2024, 3, 2, 8), utc(2024, 3, 2, 9))};
        // No date can match this rule, so the search needs a limit other than the next match. The
        // start is still an occurrence, though it does not fit the rule.
        QTest::addRow("30 February never comes")
            << feed(vevent({"SUMMARY:Never", "DTSTART:20240302T080000Z",
                            "RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30"}))
            << march1 << QStringList{expect("Never", utc(2024, 3, 2, 8), utc(2024, 3, 2, 9))};
    }

    void repeats()
    {
        QFETCH(QByteArray, ics);
        QFETCH(QDateTime, now);
        QFETCH(QStringList, expected);
        QStringList actual;
        // The row holds a QDateTime for readability; the parser takes its own time type, so the
        // moment crosses over as milliseconds since the epoch.
        const auto at = CalendarTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch());
        for (const CalendarEvent &e : parseIcsEvents(std::string_view(ics.constData(), ics.size()), at))
            actual << describe(e);
        QCOMPARE(actual, expected);
    }

    // A long-running series gives a year of occurrences, each at the same wall-clock time.
    void repeatsForAYear()
    {
        // This rule has neither COUNT nor UNTIL, so only the window ends it.
        const QByteArray ics = feed(vevent({"SUMMARY:Team sync", "DTSTART;TZID=Europe/Berlin:20230306T090000",
                                            "RRULE:FREQ=WEEKLY;BYDAY=MO"}));
        const auto now = CalendarTime::fromMSecsSinceEpoch(utc(2024, 3, 1, 12).toMSecsSinceEpoch());
        const auto events = parseIcsEvents(std::string_view(ics.constData(), ics.size()), now);
        // Mondays from 4 March 2024 up to 2 March 2025, the window's end.
        QCOMPARE(events.size(), std::size_t(52));
        // Stepped by calendar days and given 09:00 in Berlin anew each time, so the expected
        // instants follow the clock changes: 08:00 UTC in winter, 07:00 UTC in summer. The 52nd
        // Monday is 24 February 2025; 3 March already lies past the window.
        QDate day(2024, 3, 4);
        for (const CalendarEvent &e : events) {
            QCOMPARE(instant(e.start), instant(QDateTime(day, QTime(9, 0), QTimeZone("Europe/Berlin"))));
            day = day.addDays(7);
        }
    }

    // Bytes no calendar program writes: the parser returns, with what it could read.
    void hostileInput_data()
    {
        // Only the number of events and the first summary are checked, since these rows are about
        // getting an answer back at all. A row expecting no events leaves the summary empty, and
        // it is not looked at.
        QTest::addColumn<QByteArray>("ics");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstSummary");

        QByteArray binary;
        // 7 and 256 share no factor, so 256 steps visit each byte value once and 4096 bytes repeat
        // them 16 times, line ends and NUL included.
        for (int i = 0; i < 4096; ++i)
            binary.append(char(i * 7 % 256));
        QTest::addRow("binary") << binary << 0 << QString();
        QTest::addRow("NUL bytes") << QByteArray(
                                          "BEGIN:VEVENT\r\nSUMMARY:a\0b\r\nDTSTART:20240304T090000Z\r\n", 48)
                                   << 1 << QString::fromUtf8("a\0b", 3);
        // A byte that is not UTF-8 becomes the replacement character; the rest of the summary and
        // the event survive.
        QTest::addRow("invalid UTF-8")
            << QByteArray("BEGIN:VEVENT\r\nSUMMARY:\xff ok\r\nDTSTART:20240304T090000Z\r\nEND:VEVENT\r\n")
            << 1 << QStringLiteral("\ufffd ok");
        // Everything is one line, which merely starts like BEGIN:VEVENT. The whole line has to
        // match for an event to open.
        QTest::addRow("no line ends")
            << QByteArray("BEGIN:VEVENTSUMMARY:xDTSTART:20240304T090000ZEND:VEVENT") << 0 << QString();
        // The end of the input closes both the last line and the open event.
        QTest::addRow("unterminated event")
            << QByteArray("BEGIN:VEVENT\r\nSUMMARY:Open\r\nDTSTART:20240304T090000Z") << 1
            << QStringLiteral("Open");
        // The alarm is never closed, yet it may not swallow the second block, and its summary may
        // not replace "Kept".
        QTest::addRow("unterminated alarm")
            << feed(vevent({"SUMMARY:Kept", "DTSTART:20240304T090000Z", "BEGIN:VALARM", "SUMMARY:Alarm"}) +
                    vevent({"SUMMARY:Next", "DTSTART:20240304T090000Z"}))
            << 2 << QStringLiteral("Kept");
        // END lines without a BEGIN must not push the nesting below the event's own level, or the
        // summary after them would be taken for another component's.
        QTest::addRow("stray END lines")
            << feed(vevent({"END:VALARM", "END:X", "SUMMARY:Kept", "DTSTART:20240304T090000Z"})) << 1
            << QStringLiteral("Kept");
        // 50 << 20 is 52,428,800 bytes in a property the parser has no use for. The lines after it
        // still have to be read.
        QTest::addRow("50 MB line") << "BEGIN:VEVENT\r\nX-BLOB:" + QByteArray(50 << 20, 'a') +
                                           "\r\nSUMMARY:After\r\nDTSTART:20240304T090000Z\r\n"
                                    << 1 << QStringLiteral("After");
        // prepend ends the SUMMARY line, and each of the 100,000 pieces then adds one "b". Copying
        // the whole line again for each piece would move about five billion bytes, so this row
        // also shows up a slow way of joining.
        QTest::addRow("folded many times")
            << "BEGIN:VEVENT\r\nSUMMARY:a" + QByteArray(" b\r\n").repeated(100000).prepend("\r\n") +
                   "DTSTART:20240304T090000Z\r\n"
            << 1 << QString(QStringLiteral("a") + QStringLiteral("b").repeated(100000));
        QTest::addRow("10 KB TZID")
            << feed(vevent({"SUMMARY:Long zone", "DTSTART;TZID=" + QString(10240, 'Z') + ":20240304T090000"}))
            << 1 << QStringLiteral("Long zone");
        // The name looks like a path but is just one more zone that cannot be found; the event is
        // kept.
        QTest::addRow("zone name outside the zone database")
            << feed(vevent({"SUMMARY:Path", "DTSTART;TZID=../../../../etc/passwd:20240304T090000"})) << 1
            << QStringLiteral("Path");
        // Two billion seconds are about 63 years, so the window lies within the series, some 131
        // million steps after its start. The expected 0 says that the parser gives up instead of
        // counting its way there.
        QTest::addRow("absurd COUNT from long ago")
            << feed(vevent(
                   {"SUMMARY:Tick", "DTSTART:20200101T000000Z", "RRULE:FREQ=SECONDLY;COUNT=2000000000"}))
            << 0 << QString();
        // The window has room for over 31 million of these; one series gives at most 1000
        // occurrences.
        QTest::addRow("secondly rule over a year is capped")
            << feed(vevent({"SUMMARY:Tick", "DTSTART:20240301T000000Z", "RRULE:FREQ=SECONDLY"})) << 1000
            << QStringLiteral("Tick");
        QTest::addRow("minutely rule with filters")
            << feed(vevent({"SUMMARY:Tick", "DTSTART:20240301T090000Z",
                            "RRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30"}))
            << 1 << QStringLiteral("Tick");
        // COUNT cannot end this search, because only matches use it up and 31 April gives none.
        // The single event is the start itself.
        QTest::addRow("unreachable day with COUNT")
            << feed(vevent({"SUMMARY:Never", "DTSTART:20240301T090000Z",
                            "RRULE:FREQ=DAILY;BYMONTH=4;BYMONTHDAY=31;COUNT=5"}))
            << 1 << QStringLiteral("Never");
        // Twenty nines do not fit into 64 bits, so reading the number has to notice the overflow.
        // The row asks only that the event is kept, not what its end is.
        QTest::addRow("huge duration")
            << feed(
                   vevent({"SUMMARY:Forever", "DTSTART:20240301T090000Z", "DURATION:P99999999999999999999W"}))
            << 1 << QStringLiteral("Forever");
        QTest::addRow("series before year 1000") << feed(vevent({"SUMMARY:Old", "DTSTART:00010101T000000Z",
                                                                 "RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=1"}))
                                                 << 2 << QStringLiteral("Old");
    }

    void hostileInput()
    {
        QFETCH(QByteArray, ics);
        QFETCH(int, count);
        QFETCH(QString, firstSummary);
        const auto events = parseIcsEvents(std::string_view(ics.constData(), ics.size()), kNow);
        QCOMPARE(int(events.size()), count);
        // front() on an empty container is undefined, so the summary is read only in rows that
        // expect an event.
        if (count > 0)
            QCOMPARE(events.front().summary, firstSummary);
    }

    // The rule arithmetic of one feed has a budget: a feed of many busy series gets the first ones in
    // full and then only the first occurrence of each, instead of taking seconds.
    void ruleBudgetPerFeed()
    {
        // A thousand series of 367 occurrences would be 367,000 events. The numbered summaries
        // tell the checks below which series an event came from.
        QStringList lines;
        for (int i = 0; i < 1000; ++i)
            lines += vevent(
                {QStringLiteral("SUMMARY:Daily %1").arg(i), "DTSTART:20240301T090000Z", "RRULE:FREQ=DAILY"});
        const QByteArray ics = feed(lines);
        const auto events = parseIcsEvents(std::string_view(ics.constData(), ics.size()), kNow);
        // More than one event per series on average proves that some were expanded; fewer than
        // half of the full number, 183,500, proves that the budget stopped the rest.
        QVERIFY(events.size() > 1000);
        QVERIFY(events.size() < 1000 * 367 / 2);
        // 1 March 2024 09:00 UTC to the window's end (2 March 2025 12:00 UTC): 367 days.
        for (int i = 0; i < 367; ++i)
            QCOMPARE(events[std::size_t(i)].summary, QStringLiteral("Daily 0"));
        // The last series is still there, and its last event is its start: running out of budget
        // shortens a series but does not drop it.
        QCOMPARE(events.back().summary, QStringLiteral("Daily 999"));
        QCOMPARE(instant(events.back().start), instant(utc(2024, 3, 1, 9)));
    }

    void dateTime_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QDateTime>("expected"); // invalid: an unreadable time

        QTest::addRow("basic form in UTC") << QByteArray("20240304T091500Z") << utc(2024, 3, 4, 9, 15);
        QTest::addRow("basic form local") << QByteArray("20240304T091500") << local(2024, 3, 4, 9, 15);
        QTest::addRow("basic form local in summer")
            << QByteArray("20240715T091500") << local(2024, 7, 15, 9, 15);
        // Eight digits without dashes mean local midnight, while the next row's dashed date means
        // midnight in UTC. The two spellings of a date are not interchangeable.
        QTest::addRow("date only is local midnight") << QByteArray("20241027") << local(2024, 10, 27);
        QTest::addRow("extended date is UTC midnight") << QByteArray("2024-03-04") << utc(2024, 3, 4);
        QTest::addRow("leap day") << QByteArray("20240229T120000Z") << utc(2024, 2, 29, 12);
        // Whatever stands before the last colon is skipped, so a whole property value can be
        // passed in. The zone named there has no effect on the result.
        QTest::addRow("after the last colon")
            << QByteArray("TZID=Foo:20240304T091500Z") << utc(2024, 3, 4, 9, 15);
        // Values out of range are refused and not carried over: month 13 does not become January
        // of the next year, nor 31 April the first of May.
        QTest::addRow("month 13") << QByteArray("20241301T090000Z") << QDateTime();
        QTest::addRow("31st of a 30-day month") << QByteArray("20240431T090000Z") << QDateTime();
        QTest::addRow("29th of February in a common year") << QByteArray("20230229") << QDateTime();
        QTest::addRow("hour 24") << QByteArray("20240304T240000Z") << QDateTime();
        QTest::addRow("minute 60") << QByteArray("20240304T096000Z") << QDateTime();
        QTest::addRow("month 0") << QByteArray("20240004") << QDateTime();
        QTest::addRow("extended day 32") << QByteArray("2024-01-32") << QDateTime();
        // Only a capital Z means UTC. The small one makes the value unreadable instead of being
        // dropped, which would silently turn it into local time.
        QTest::addRow("lower-case z") << QByteArray("20240304T091500z") << QDateTime();
        QTest::addRow("seven digits") << QByteArray("2024030") << QDateTime();
        // The month field is "+3", which many number readers accept as 3. Each character of a
        // field has to be a digit.
        QTest::addRow("sign in a field") << QByteArray("2024+304T091500Z") << QDateTime();
        // Second 60 is the one value that is carried over: 23:59:60 on 31 December becomes
        // midnight of 1 January.
        QTest::addRow("leap second") << QByteArray("20241231T235960Z") << utc(2025, 1, 1);
        QTest::addRow("extended date-time in UTC")
            << QByteArray("2024-03-04T09:15:00Z") << utc(2024, 3, 4, 9, 15);
        // The offset is taken away to reach UTC: 09:15:30.250 less 5 h 30 min is 03:45:30.250. The
        // fraction is kept, which is why instant() prints milliseconds.
        QTest::addRow("extended date-time with offset")
            << QByteArray("2024-03-04T09:15:30.250+05:30") << utc(2024, 3, 4, 3, 45, 30).addMSecs(250);
        QTest::addRow("extended date-time local")
            << QByteArray("2024-07-04T09:15") << local(2024, 7, 4, 9, 15);
        QTest::addRow("extended hour 25") << QByteArray("2024-03-04T25:00:00Z") << QDateTime();
        // The Z alone would complete the time; what follows it must still make the value
        // unreadable.
        QTest::addRow("extended with junk after") << QByteArray("2024-03-04T09:15:00Zulu") << QDateTime();
        QTest::addRow("empty") << QByteArray() << QDateTime();
        QTest::addRow("words") << QByteArray("tomorrow") << QDateTime();
    }

    void dateTime()
    {
        QFETCH(QByteArray, value);
        QFETCH(QDateTime, expected);
        // Compared as text because the two sides have different types. An unreadable value and a
        // default QDateTime both print as "invalid" and so compare equal.
        QCOMPARE(instant(parseIcsDateTime(std::string_view(value.constData(), value.size()))),
                 instant(expected));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// after it because the test class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstIcsParser)
#include "tst_icsparser.moc"

#include "IcsParser.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

using namespace bk::tools;

namespace {

// A feed from its lines, with the CRLF endings calendar services send.
QByteArray feed(const QStringList &lines)
{
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// One VEVENT block around the given property lines.
QStringList vevent(const QStringList &lines)
{
    return QStringList{QStringLiteral("BEGIN:VEVENT")} + lines + QStringList{QStringLiteral("END:VEVENT")};
}

QString instant(CalendarTime t)
{
    return t.isValid()
               ? QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch(), Qt::UTC).toString(Qt::ISODateWithMs)
               : QStringLiteral("invalid");
}

QString instant(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("invalid");
}

// Events as comparable text: "summary | start | end | location", "-" for an absent location.
QString describe(const CalendarEvent &e)
{
    return QStringLiteral("%1 | %2 | %3 | %4")
        .arg(e.summary, instant(e.start), instant(e.end), e.location ? *e.location : QStringLiteral("-"));
}

QString expect(const QString &summary, const QDateTime &start, const QDateTime &end,
               const QString &location = QStringLiteral("-"))
{
    return QStringLiteral("%1 | %2 | %3 | %4").arg(summary, instant(start), instant(end), location);
}

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

const CalendarTime kNow = CalendarTime::fromMSecsSinceEpoch(utc(2024, 3, 1, 12).toMSecsSinceEpoch());

} // namespace

class TstIcsParser : public QObject {
    Q_OBJECT

private slots:
    // The rows compare against QDateTime's own local time; the runs in several zones only test
    // something if that local time really follows TZ.
    void initTestCase()
    {
        const QByteArray zone = qgetenv("TZ");
        if (zone.isEmpty())
            return;
        const QTimeZone tz(zone);
        QVERIFY(tz.isValid());
        for (const QDate date : {QDate(2024, 1, 15), QDate(2024, 7, 15)})
            QCOMPARE(QDateTime(date, QTime(12, 0), Qt::LocalTime).offsetFromUtc(),
                     QDateTime(date, QTime(12, 0), tz).offsetFromUtc());
    }

    void events_data()
    {
        QTest::addColumn<QByteArray>("ics");
        QTest::addColumn<QStringList>("expected");

        QTest::addRow("language parameter dropped")
            << feed(vevent(
                   {"SUMMARY;LANGUAGE=en:Team sync", "DTSTART:20240304T090000Z", "DTEND:20240304T093000Z"}))
            << QStringList{expect("Team sync", utc(2024, 3, 4, 9), utc(2024, 3, 4, 9, 30))};
        QTest::addRow("zone-less time is local wall-clock time")
            << feed(vevent({"SUMMARY:Standup", "DTSTART:20240310T093000", "DTEND:20240310T094500"}))
            << QStringList{expect("Standup", local(2024, 3, 10, 9, 30), local(2024, 3, 10, 9, 45))};
        QTest::addRow("all-day span runs midnight to midnight")
            << feed(vevent({"SUMMARY:Offsite", "DTSTART;VALUE=DATE:20240330", "DTEND;VALUE=DATE:20240401"}))
            << QStringList{expect("Offsite", local(2024, 3, 30), local(2024, 4, 1))};
        QTest::addRow("no end lasts one hour")
            << feed(vevent({"SUMMARY:Call", "DTSTART:20240304T230000Z"}))
            << QStringList{expect("Call", utc(2024, 3, 4, 23), utc(2024, 3, 5, 0))};
        QTest::addRow("all-day without end lasts one hour")
            << feed(vevent({"SUMMARY:Holiday", "DTSTART;VALUE=DATE:20240305"}))
            << QStringList{expect("Holiday", local(2024, 3, 5), local(2024, 3, 5).addMSecs(3'600'000))};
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
        QTest::addRow("lower-case names are ignored")
            << feed(vevent({"summary:Quiet", "SUMMARY:Loud", "dtstart:20240101T000000Z",
                            "DTSTART:20240304T080000Z", "location:Nowhere"}))
            << QStringList{expect("Loud", utc(2024, 3, 4, 8), utc(2024, 3, 4, 9))};
        QTest::addRow("text before the first event has no effect")
            << feed({"BEGIN:VCALENDAR", "SUMMARY:Calendar name", "DTSTART:20200101T000000Z",
                     "BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "BEGIN:STANDARD", "DTSTART:19701025T030000",
                     "END:STANDARD", "END:VTIMEZONE", "BEGIN:VEVENT", "SUMMARY:Real",
                     "DTSTART:20240304T100000Z", "END:VEVENT", "END:VCALENDAR"})
            << QStringList{expect("Real", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("later line replaces an earlier one")
            << feed(vevent({"SUMMARY:First", "SUMMARY:Second", "DTSTART:20240304T100000Z"}))
            << QStringList{expect("Second", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("events keep feed order")
            << feed(vevent({"SUMMARY:Late", "DTSTART:20240305T100000Z"}) +
                    vevent({"SUMMARY:Early", "DTSTART:20240304T100000Z"}))
            << QStringList{expect("Late", utc(2024, 3, 5, 10), utc(2024, 3, 5, 11)),
                           expect("Early", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("LF line ends")
            << QByteArray("BEGIN:VEVENT\nSUMMARY:Unix\nDTSTART:20240304T100000Z\nEND:VEVENT\n")
            << QStringList{expect("Unix", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("lone CR does not end a line")
            << QByteArray("BEGIN:VEVENT\nSUMMARY:Old\rMac\nDTSTART:20240304T100000Z\nEND:VEVENT\n")
            << QStringList{expect("Old\rMac", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("unreadable end stays in the event")
            << feed(vevent({"SUMMARY:Broken", "DTSTART:20240304T100000Z", "DTEND:soon"}))
            << QStringList{expect("Broken", utc(2024, 3, 4, 10), QDateTime())};
        QTest::addRow("block without END runs to the next BEGIN")
            << QByteArray("BEGIN:VEVENT\r\nSUMMARY:Open\r\nDTSTART:20240304T100000Z\r\n"
                          "BEGIN:VEVENT\r\nSUMMARY:Closed\r\nDTSTART:20240305T100000Z\r\nEND:VEVENT\r\n")
            << QStringList{expect("Open", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11)),
                           expect("Closed", utc(2024, 3, 5, 10), utc(2024, 3, 5, 11))};
        QTest::addRow("lines after END:VEVENT are not read")
            << feed({"BEGIN:VEVENT", "SUMMARY:Cut", "DTSTART:20240304T100000Z", "END:VEVENT",
                     "LOCATION:Outside"})
            << QStringList{expect("Cut", utc(2024, 3, 4, 10), utc(2024, 3, 4, 11))};
        QTest::addRow("no events") << feed({"BEGIN:VCALENDAR", "END:VCALENDAR"}) << QStringList{};
        QTest::addRow("empty feed") << QByteArray() << QStringList{};
    }

    void events()
    {
        QFETCH(QByteArray, ics);
        QFETCH(QStringList, expected);
        QStringList actual;
        for (const CalendarEvent &e : parseIcsEvents(std::string_view(ics.constData(), ics.size()), kNow))
            actual << describe(e);
        QCOMPARE(actual, expected);
    }

    void dateTime_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QDateTime>("expected"); // invalid: an unreadable time

        QTest::addRow("basic form in UTC") << QByteArray("20240304T091500Z") << utc(2024, 3, 4, 9, 15);
        QTest::addRow("basic form local") << QByteArray("20240304T091500") << local(2024, 3, 4, 9, 15);
        QTest::addRow("basic form local in summer")
            << QByteArray("20240715T091500") << local(2024, 7, 15, 9, 15);
        QTest::addRow("date only is local midnight") << QByteArray("20241027") << local(2024, 10, 27);
        QTest::addRow("extended date is UTC midnight") << QByteArray("2024-03-04") << utc(2024, 3, 4);
        QTest::addRow("leap day") << QByteArray("20240229T120000Z") << utc(2024, 2, 29, 12);
        QTest::addRow("after the last colon")
            << QByteArray("TZID=Foo:20240304T091500Z") << utc(2024, 3, 4, 9, 15);
        QTest::addRow("month 13") << QByteArray("20241301T090000Z") << QDateTime();
        QTest::addRow("31st of a 30-day month") << QByteArray("20240431T090000Z") << QDateTime();
        QTest::addRow("29th of February in a common year") << QByteArray("20230229") << QDateTime();
        QTest::addRow("hour 24") << QByteArray("20240304T240000Z") << QDateTime();
        QTest::addRow("minute 60") << QByteArray("20240304T096000Z") << QDateTime();
        QTest::addRow("month 0") << QByteArray("20240004") << QDateTime();
        QTest::addRow("extended day 32") << QByteArray("2024-01-32") << QDateTime();
        QTest::addRow("lower-case z") << QByteArray("20240304T091500z") << QDateTime();
        QTest::addRow("seven digits") << QByteArray("2024030") << QDateTime();
        QTest::addRow("sign in a field") << QByteArray("2024+304T091500Z") << QDateTime();
        QTest::addRow("empty") << QByteArray() << QDateTime();
        QTest::addRow("words") << QByteArray("tomorrow") << QDateTime();
    }

    void dateTime()
    {
        QFETCH(QByteArray, value);
        QFETCH(QDateTime, expected);
        QCOMPARE(instant(parseIcsDateTime(std::string_view(value.constData(), value.size()))),
                 instant(expected));
    }
};

QTEST_GUILESS_MAIN(TstIcsParser)
#include "tst_icsparser.moc"

// The calendar watcher on a virtual clock with a fake host: when it fetches, which event it picks
// and how it words the countdown, what a failed or late reply leaves behind, and the clock times in
// the conventions of a few locales.
#include "CalendarText.h"
#include "CalendarWatcher.h"
#include "FakeHost.h"
#include "VirtualScheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtTest>

using namespace bk;
using namespace bk::tools;

namespace {

constexpr qint64 kEpochMs = static_cast<qint64>(VirtualScheduler::defaultEpoch);
constexpr int kMinute = 60;

// A feed time `seconds` from the virtual clock's start, in UTC; "x" stands for a value no one can
// read.
QString at(const QString &seconds)
{
    if (seconds == QLatin1String("x"))
        return QStringLiteral("sometime");
    return QDateTime::fromMSecsSinceEpoch(kEpochMs + seconds.toLongLong() * 1000, Qt::UTC)
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// A feed of events written "summary|start|end[|location]", start and end in seconds from the
// clock's start (see `at`).
std::string feed(const QStringList &events)
{
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n");
    for (const QString &event : events) {
        const QStringList parts = event.split(u'|');
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:%1@test\r\nSUMMARY:%1\r\nDTSTART:%2\r\nDTEND:%3\r\n")
                    .arg(parts.at(0), at(parts.at(1)), at(parts.at(2)));
        if (parts.size() > 3)
            text += QStringLiteral("LOCATION:%1\r\n").arg(parts.at(3));
        text += QStringLiteral("END:VEVENT\r\n");
    }
    text += QStringLiteral("END:VCALENDAR\r\n");
    return text.toStdString();
}

HostResult feedReply(const QStringList &events)
{
    return HostResult::success(feed(events));
}

const QString kAddress = QStringLiteral("https://calendar.example/work.ics");
const QString kOtherAddress = QStringLiteral("https://calendar.example/home.ics");
const QColor kRed(0xef, 0x44, 0x44);
const QColor kAmber(0xf5, 0x9e, 0x0b);
const QColor kAccent(0x4f, 0x46, 0xe5);

struct Fixture {
    VirtualScheduler scheduler;
    FakeHost host{&scheduler};
    CalendarWatcher watcher{host, scheduler};

    // Sets the address and answers its first fetch with `events`.
    void load(const QStringList &events)
    {
        watcher.setAddress(kAddress);
        QVERIFY(host.answerLast(feedReply(events)));
    }
};

} // namespace

class CalendarWatcherTest : public QObject {
    Q_OBJECT

private slots:
    // Each step is "address URL", "address" (cleared), "refresh" or "wait MS", followed by the
    // number of fetches asked for once it has run.
    void fetchesOnTheAddressRhythm_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("fetches");

        QTest::addRow("no address, nothing fetched")
            << QStringList{"wait 900000", "refresh"} << QList<int>{0, 0};
        QTest::addRow("at once, then every five minutes")
            << QStringList{"address " + kAddress, "wait 299999", "wait 1", "wait 300000"}
            << QList<int>{1, 1, 2, 3};
        QTest::addRow("the same address again changes nothing")
            << QStringList{"address " + kAddress, "wait 200000", "address " + kAddress, "wait 100000"}
            << QList<int>{1, 1, 1, 2};
        QTest::addRow("a new address starts the rhythm again")
            << QStringList{"address " + kAddress, "wait 200000", "address " + kOtherAddress, "wait 100000",
                           "wait 200000"}
            << QList<int>{1, 1, 2, 2, 3};
        QTest::addRow("clearing the address stops fetching")
            << QStringList{"address " + kAddress, "address", "wait 900000", "refresh"}
            << QList<int>{1, 1, 1, 1};
        QTest::addRow("refresh keeps the rhythm")
            << QStringList{"address " + kAddress, "wait 100000", "refresh", "wait 200000"}
            << QList<int>{1, 1, 2, 3};
    }

    void fetchesOnTheAddressRhythm()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, fetches);
        Fixture f;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString step = steps[i];
            const qsizetype before = f.host.calls.size();
            if (step.startsWith("address"))
                f.watcher.setAddress(step.mid(8));
            else if (step == "refresh")
                f.watcher.refresh();
            else if (step.startsWith("wait "))
                f.scheduler.advance(step.mid(5).toDouble());
            QCOMPARE(f.host.calls.size(), fetches[i]);
            // Every fetch asks for the address in force, as the user gave it.
            for (qsizetype c = before; c < f.host.calls.size(); ++c) {
                QCOMPARE(f.host.calls[c].command, QString("fetch_ics"));
                QCOMPARE(QString::fromStdString(f.host.calls[c].args.value("url", "")), f.watcher.address());
            }
        }
    }

    // Events are "summary|start|end", in seconds from now; "x" is an unreadable time.
    void picksTheNextEventAndWordsIt_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("tile");

        const auto m = [](int minutes) { return QString::number(minutes * kMinute); };
        QTest::addRow("under way") << QStringList{"Standup|" + m(-10) + "|" + m(20)} << "Standup"
                                   << "Now"
                                   << "📅0m" << kRed << "0m";
        QTest::addRow("30 s rounds up to a minute") << QStringList{"Standup|30|" + m(30)} << "Standup"
                                                    << "In 1 min"
                                                    << "📅1m" << kRed << "1m";
        QTest::addRow("29 s rounds down to now") << QStringList{"Standup|29|" + m(30)} << "Standup"
                                                 << "Now"
                                                 << "📅0m" << kRed << "0m";
        QTest::addRow("16 min, no badge") << QStringList{"Review|" + m(16) + "|" + m(60)} << "Review"
                                          << "In 16 min"
                                          << "" << kAccent << "16m";
        QTest::addRow("15 min, amber") << QStringList{"Review|" + m(15) + "|" + m(60)} << "Review"
                                       << "In 15 min"
                                       << "📅15m" << kAmber << "15m";
        QTest::addRow("6 min, still amber") << QStringList{"Review|" + m(6) + "|" + m(60)} << "Review"
                                            << "In 6 min"
                                            << "📅6m" << kAmber << "6m";
        QTest::addRow("5 min, red") << QStringList{"Review|" + m(5) + "|" + m(60)} << "Review"
                                    << "In 5 min"
                                    << "📅5m" << kRed << "5m";
        QTest::addRow("59.5 min rounds to the hour") << QStringList{"Lunch|3570|" + m(90)} << "Lunch"
                                                     << "In 1h 0m"
                                                     << "" << kAccent << "60m";
        QTest::addRow("three days away")
            << QStringList{"Offsite|" + m(72 * 60) + "|" + m(73 * 60)} << "Offsite"
            << "In 72h 0m"
            << "" << kAccent << "4320m";
        QTest::addRow("hours and minutes") << QStringList{"Offsite|" + m(125) + "|" + m(180)} << "Offsite"
                                           << "In 2h 5m"
                                           << "" << kAccent << "125m";
        QTest::addRow("the earliest start, wherever it stands")
            << QStringList{"Later|" + m(40) + "|" + m(50), "Sooner|" + m(20) + "|" + m(90)} << "Sooner"
            << "In 20 min"
            << "" << kAccent << "20m";
        QTest::addRow("equal starts keep the feed's order")
            << QStringList{"First|" + m(10) + "|" + m(20), "Second|" + m(10) + "|" + m(20),
                           "Third|" + m(10) + "|" + m(70)}
            << "First"
            << "In 10 min"
            << "📅10m" << kAmber << "10m";
        QTest::addRow("an event ending exactly now is gone")
            << QStringList{"Done|" + m(-30) + "|0", "Next|" + m(40) + "|" + m(50)} << "Next"
            << "In 40 min"
            << "" << kAccent << "40m";
        QTest::addRow("one second before its end it is still on")
            << QStringList{"Closing|" + m(-30) + "|1", "Next|" + m(40) + "|" + m(50)} << "Closing"
            << "Now"
            << "📅0m" << kRed << "0m";
        QTest::addRow("an unreadable end never counts")
            << QStringList{"Broken|" + m(5) + "|x", "Next|" + m(40) + "|" + m(50)} << "Next"
            << "In 40 min"
            << "" << kAccent << "40m";
        QTest::addRow("an unreadable start goes after every readable one")
            << QStringList{"Undated|x|" + m(30), "Next|" + m(400) + "|" + m(450)} << "Next"
            << "In 6h 40m"
            << "" << kAccent << "400m";
        QTest::addRow("an unreadable start alone has no countdown")
            << QStringList{"Undated|x|" + m(30), "Over|" + m(-60) + "|" + m(-30)} << "Undated"
            << ""
            << "" << kAccent << "Next meeting";
        QTest::addRow("only past events") << QStringList{"Over|" + m(-60) + "|" + m(-30)} << ""
                                          << ""
                                          << "" << kAccent << "Next meeting";
        QTest::addRow("an empty feed") << QStringList{} << ""
                                       << ""
                                       << "" << kAccent << "Next meeting";
    }

    void picksTheNextEventAndWordsIt()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, summary);
        QFETCH(QString, status);
        QFETCH(QString, badge);
        QFETCH(QColor, color);
        QFETCH(QString, tile);
        Fixture f;
        f.load(events);
        QCOMPARE(f.watcher.hasNextEvent(), !summary.isEmpty());
        QCOMPARE(f.watcher.pageState(), summary.isEmpty() ? QString("empty") : QString("event"));
        QCOMPARE(f.watcher.summary(), summary);
        QCOMPARE(f.watcher.statusText(), status);
        QCOMPARE(f.watcher.badgeText(), badge);
        QCOMPARE(f.watcher.tileText(), tile);
        QCOMPARE(f.watcher.statusColor(), color);
        if (!badge.isEmpty())
            QCOMPARE(f.watcher.badgeColor(), color);
        QCOMPARE(f.watcher.minutesUntil().has_value(), !status.isEmpty());
    }

    // The one-second clock moves the countdown along and lets an event go once it has ended; the
    // periodic fetches, left unanswered here, take nothing away meanwhile.
    void theClockMovesTheCountdown()
    {
        Fixture f;
        f.load({"Review|1200|2400", "Retro|3000|3600"});
        QSignalSpy changes(&f.watcher, &CalendarWatcher::nextEventChanged);
        // Seconds on the clock and the badge then: 15.5 minutes before the start still rounds to
        // 16, one second later to 15.
        const QList<std::pair<int, QString>> steps = {
            {0, ""},       {270, ""},     {271, "📅15m"}, {870, "📅6m"},   {871, "📅5m"},
            {1170, "📅1m"}, {1171, "📅0m"}, {2399, "📅0m"}, {2400, "📅10m"},
        };
        int clock = 0;
        for (const auto &[second, badge] : steps) {
            f.scheduler.advance((second - clock) * 1000.0);
            clock = second;
            QCOMPARE(f.watcher.badgeText(), badge);
        }
        QCOMPARE(f.watcher.summary(), QString("Retro"));
        QCOMPARE(f.watcher.statusText(), QString("In 10 min"));
        // Told only when something shown moved: once a minute here, not once a second.
        QVERIFY2(changes.size() <= 45, qPrintable(QString::number(changes.size())));
        QVERIFY(changes.size() >= 20);
    }

    // Without events there is nothing to count down: the clock runs only while there are some,
    // so that a watcher without a calendar (or with an empty one) wakes the program for nothing
    // but its fetches. Each step is followed by the timers the watcher has set.
    void theClockRunsOnlyWhileThereAreEvents_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("timers");
        QTest::addRow("no address") << QStringList{"wait 5000"} << QList<int>{0};
        QTest::addRow("no answer yet") << QStringList{"address", "wait 5000"} << QList<int>{1, 1};
        QTest::addRow("a failed fetch") << QStringList{"address", "fail", "wait 5000"} << QList<int>{1, 1, 1};
        QTest::addRow("an empty feed") << QStringList{"address", "empty", "wait 5000"} << QList<int>{1, 1, 1};
        QTest::addRow("events, then a failure")
            << QStringList{"address", "events", "wait 5000", "refresh", "fail"} << QList<int>{1, 2, 2, 2, 2};
        QTest::addRow("events, then an empty feed")
            << QStringList{"address", "events", "refresh", "empty", "wait 5000"} << QList<int>{1, 2, 2, 1, 1};
        QTest::addRow("events, then the address cleared")
            << QStringList{"address", "events", "clear", "wait 5000"} << QList<int>{1, 2, 0, 0};
    }

    void theClockRunsOnlyWhileThereAreEvents()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, timers);
        Fixture f;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &step = steps[i];
            if (step == "address")
                f.watcher.setAddress(kAddress);
            else if (step == "clear")
                f.watcher.setAddress(QString());
            else if (step == "refresh")
                f.watcher.refresh();
            else if (step == "events")
                QVERIFY(f.host.answerLast(feedReply({"Review|1200|2400"})));
            else if (step == "empty")
                QVERIFY(f.host.answerLast(feedReply({})));
            else if (step == "fail")
                QVERIFY(f.host.answerLast(HostResult::failure("Failed to fetch ICS: timed out")));
            else if (step.startsWith("wait "))
                f.scheduler.advance(step.mid(5).toDouble());
            QVERIFY2(f.scheduler.pendingTimers() == timers[i],
                     qPrintable(QStringLiteral("after %1: %2").arg(step).arg(f.scheduler.pendingTimers())));
        }
    }

    // A feed that comes after a long time without events is read against the time it comes, not
    // the time the clock last moved.
    void aFeedAfterAQuietSpellCountsFromItsArrival()
    {
        Fixture f;
        f.watcher.setAddress(kAddress);
        QVERIFY(f.host.answerLast(feedReply({})));
        f.scheduler.advance(3600 * 1000.0);
        f.watcher.refresh();
        // Starts ten minutes from now: an hour after the clock's start, plus ten minutes.
        QVERIFY(f.host.answerLast(feedReply({"Later|4200|4800"})));
        QCOMPARE(f.watcher.badgeText(), QString("📅10m"));
    }

    // The feed is read against the watcher's clock: a weekly meeting whose series began a year
    // ago shows its next occurrence.
    void aRepeatingMeetingCountsFromTheClock()
    {
        Fixture f;
        f.watcher.setAddress(kAddress);
        const qint64 weeks52 = 52 * 7 * 24 * 3600;
        const std::string text =
            QStringLiteral("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:weekly@test\r\n"
                           "SUMMARY:Weekly sync\r\nDTSTART:%1\r\nDTEND:%2\r\n"
                           "RRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(at(QString::number(600 - weeks52)), at(QString::number(1800 - weeks52)))
                .toStdString();
        QVERIFY(f.host.answerLast(HostResult::success(text)));
        QCOMPARE(f.watcher.summary(), QString("Weekly sync"));
        QCOMPARE(f.watcher.badgeText(), QString("📅10m"));
    }

    void loadingAndErrors()
    {
        Fixture f;
        QSignalSpy loading(&f.watcher, &CalendarWatcher::isLoadingChanged);
        f.watcher.setAddress(kAddress);
        QVERIFY(f.watcher.isLoading());
        QCOMPARE(f.watcher.pageState(), QString("loading"));
        QVERIFY(f.host.answerLast(HostResult::failure("Failed to fetch ICS: connection refused")));
        QVERIFY(!f.watcher.isLoading());
        QCOMPARE(loading.size(), 2);
        QCOMPARE(f.watcher.pageState(), QString("error"));
        QCOMPARE(f.watcher.errorText(), QString("Failed to fetch ICS: connection refused"));

        // Each fetch clears the error as it starts; "Loading..." shows for the periodic ones too.
        f.scheduler.advance(CalendarWatcher::fetchIntervalMs);
        QCOMPARE(f.host.calls.size(), 2);
        QVERIFY(!f.watcher.hasError());
        QCOMPARE(f.watcher.pageState(), QString("loading"));
        QVERIFY(f.host.answerLast(feedReply({"Standup|600|1200|Room 4"})));
        QCOMPARE(f.watcher.pageState(), QString("event"));
        QCOMPARE(f.watcher.location(), QString("Room 4"));
    }

    // A failure after a good fetch keeps the countdown from the events already in hand while the
    // page shows the error; clearing the address then leaves nothing of either.
    void aFailureKeepsTheBadgeUntilTheAddressIsCleared()
    {
        Fixture f;
        f.load({"Standup|600|1200"});
        QCOMPARE(f.watcher.badgeText(), QString("📅10m"));
        f.watcher.refresh();
        QVERIFY(f.host.answerLast(HostResult::failure("Failed to fetch ICS: timed out")));
        QCOMPARE(f.watcher.pageState(), QString("error"));
        QCOMPARE(f.watcher.badgeText(), QString("📅10m"));
        QCOMPARE(f.watcher.tileText(), QString("10m"));
        QVERIFY(f.watcher.hasNextEvent());

        f.watcher.setAddress(QString());
        QCOMPARE(f.watcher.pageState(), QString("empty"));
        QVERIFY(!f.watcher.hasError());
        QCOMPARE(f.watcher.badgeText(), QString());
        QVERIFY(!f.watcher.hasNextEvent());
    }

    // A reply for an address the user has since changed or cleared is dropped: it neither fills
    // the page nor ends the loading of the new address.
    void aReplyForAFormerAddressIsDropped_data()
    {
        QTest::addColumn<QString>("newAddress");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<QString>("page");

        QTest::addRow("changed, events") << kOtherAddress << false << "loading";
        QTest::addRow("changed, failure") << kOtherAddress << true << "loading";
        QTest::addRow("cleared, events") << QString() << false << "empty";
        QTest::addRow("cleared, failure") << QString() << true << "empty";
    }

    void aReplyForAFormerAddressIsDropped()
    {
        QFETCH(QString, newAddress);
        QFETCH(bool, failure);
        QFETCH(QString, page);
        Fixture f;
        f.watcher.setAddress(kAddress);
        f.watcher.setAddress(newAddress);
        QVERIFY(f.host.answer(0, failure ? HostResult::failure("Failed to fetch ICS: gone")
                                         : feedReply({"Old meeting|600|1200"})));
        QCOMPARE(f.watcher.pageState(), page);
        QVERIFY(!f.watcher.hasNextEvent());
        QVERIFY(!f.watcher.hasError());
        if (newAddress.isEmpty())
            return;
        QVERIFY(f.host.answer(1, feedReply({"New meeting|600|1200"})));
        QCOMPARE(f.watcher.summary(), QString("New meeting"));
    }

    // Fetches of one address run side by side: loading lasts until the last has answered, and
    // the last to answer wins.
    void overlappingFetchesOfOneAddress()
    {
        Fixture f;
        f.watcher.setAddress(kAddress);
        f.watcher.refresh();
        QCOMPARE(f.host.calls.size(), 2);
        QVERIFY(f.host.answer(1, feedReply({"Newer|600|1200"})));
        QVERIFY(f.watcher.isLoading());
        QVERIFY(f.host.answer(0, feedReply({"Older|900|1200"})));
        QVERIFY(!f.watcher.isLoading());
        QCOMPARE(f.watcher.summary(), QString("Older"));
    }

    // The page's clock times: the locale's own 12- or 24-hour form with two-digit fields.
    void clockTimesFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");

        QTest::addRow("US morning") << "en_US" << QTime(9, 5) << "09:05 AM";
        QTest::addRow("US evening") << "en_US" << QTime(21, 5) << "09:05 PM";
        QTest::addRow("US midnight") << "en_US" << QTime(0, 0) << "12:00 AM";
        QTest::addRow("UK") << "en_GB" << QTime(9, 5) << "09:05";
        QTest::addRow("Germany") << "de_DE" << QTime(21, 5) << "21:05";
        QTest::addRow("Finland writes a dot") << "fi_FI" << QTime(9, 5) << "09.05";
        QTest::addRow("Korea puts the half of the day first") << "ko_KR" << QTime(21, 5) << "오후 09:05";
        QTest::addRow("C shows no seconds") << "C" << QTime(7, 23, 58) << "07:23";
        QTest::addRow("US shows no seconds") << "en_US" << QTime(19, 23, 58) << "07:23 PM";
    }

    void clockTimesFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QTime, time);
        QFETCH(QString, text);
        // Some locales set a narrow no-break space before the half of the day.
        QString shown = clockTimeText(time, QLocale(locale));
        shown.replace(QChar(0x202f), u' ');
        QCOMPARE(shown, text);
    }

    // Start and end in the computer's zone (New York here, five hours behind UTC in November), in
    // the locale's form; an unreadable start shows as an empty clock.
    void theEventsTimesAreLocal_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("times");

        // The clock starts at 22:13:20 UTC, 17:13:20 in New York.
        QTest::addRow("afternoon") << QStringList{"Review|600|2400"} << "05:23 PM – 05:53 PM";
        QTest::addRow("across midnight") << QStringList{"Late|24000|26400"} << "11:53 PM – 12:33 AM";
        QTest::addRow("unreadable start") << QStringList{"Undated|x|2400"} << "--:-- – 05:53 PM";
    }

    void theEventsTimesAreLocal()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, times);
        Fixture f;
        f.load(events);
        QString shown = f.watcher.times();
        shown.replace(QChar(0x202f), u' ');
        QCOMPARE(shown, times);
    }
};

int main(int argc, char **argv)
{
    // The clock times read the same on every machine: a US locale in New York.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("TZ", "America/New_York");
    QCoreApplication app(argc, argv);
    CalendarWatcherTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calendarwatcher.moc"

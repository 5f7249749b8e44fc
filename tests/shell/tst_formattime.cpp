#include "FormatTime.h"

#include <QtTest>

class TstFormatTime : public QObject {
    Q_OBJECT

private slots:
    void formats_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::addRow("zero") << qint64(0) << QStringLiteral("00:00");
        QTest::addRow("last second of the first minute") << qint64(59) << QStringLiteral("00:59");
        QTest::addRow("one minute") << qint64(60) << QStringLiteral("01:00");
        QTest::addRow("seconds zero-filled") << qint64(299) << QStringLiteral("04:59");
        QTest::addRow("work session") << qint64(1500) << QStringLiteral("25:00");
        QTest::addRow("last two-digit minute") << qint64(5999) << QStringLiteral("99:59");
        QTest::addRow("hundred minutes in full") << qint64(6000) << QStringLiteral("100:00");
        QTest::addRow("hundred minutes and a second") << qint64(6001) << QStringLiteral("100:01");
        QTest::addRow("large") << qint64(359999) << QStringLiteral("5999:59");
        QTest::addRow("negative clamps to zero") << qint64(-5) << QStringLiteral("00:00");
    }
    void formats()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(bk::formatTime(seconds), expected);
    }
};

QTEST_GUILESS_MAIN(TstFormatTime)
#include "tst_formattime.moc"

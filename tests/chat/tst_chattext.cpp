/*
 * Checks oneParagraph with pairs of raw and shown text, then with one very long reply, so that
 * both the clean-up and the absence of a length limit are covered.
 */
#include "ChatText.h"

#include <QtTest>

// Replies and typed text as the chat views show them: one paragraph, never markup, nothing that
// moves the caret or shows as a box.
class ChatTextTest : public QObject {
    Q_OBJECT

private slots:
    void oneParagraph_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addRow("line breaks") << "Roses\nare\r\nred"
                                     << "Roses are red";
        QTest::addRow("runs of spaces and tabs") << "a  \t b"
                                                 << "a b";
        QTest::addRow("ends trimmed") << "\n  hi there \n"
                                      << "hi there";
        QTest::addRow("markup stays as typed") << "<b>x</b> <img src=a> &amp;"
                                               << "<b>x</b> <img src=a> &amp;";
        // The l after each escape isn't a hex digit, so each escape ends there and stands for one
        // character. Nothing takes its place: be, l and l join to "bell".
        QTest::addRow("control characters dropped") << QString("be\x07l\x1bl") << "bell";
        QTest::addRow("emoji with joiners kept")
            << QString::fromUtf8("👩‍💻 ok") << QString::fromUtf8("👩‍💻 ok");
        QTest::addRow("right-to-left kept")
            << QString::fromUtf8("שלום\nעולם") << QString::fromUtf8("שלום עולם");
        QTest::addRow("only white space") << " \n\t "
                                          << "";
    }

    void oneParagraph()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(bk::chat::oneParagraph(text), shown);
    }

    void aLongReplyIsKeptWhole()
    {
        // A line is 20 times 5 characters plus the break, 101 in all. A thousand lines hold 20 ×
        // 1000 = 20000 words, the count expected below.
        const QString line = QStringLiteral("word ").repeated(20) + QLatin1Char('\n');
        const QString reply = line.repeated(1000); // about 100 KB
        const QString shown = bk::chat::oneParagraph(reply);
        QCOMPARE(shown.count(QLatin1String("word")), 20000);
        QVERIFY(!shown.contains(QLatin1Char('\n')));
    }
};

QTEST_GUILESS_MAIN(ChatTextTest)
#include "tst_chattext.moc"

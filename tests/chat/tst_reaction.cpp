/*
 * Feeds sample texts to detectReaction and checks the mood and emoji that come back. Qt Test calls
 * detect_data to fill a table, then runs detect once for each row, which fetches its columns by
 * name. The rows pin down the rules that are easiest to break: ties, repeated keywords, letter
 * case, apostrophes, spacing and exclamation marks.
 */
#include "Reaction.h"

#include <QtTest>

using namespace bk;

class TstReaction : public QObject {
    Q_OBJECT

private slots:
    void detect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type"); // empty: no reaction
        QTest::addColumn<QString>("emoji");

        const QString laughing = QStringLiteral("😂"), excited = QStringLiteral("✨"),
                      sad = QStringLiteral("😢"), thinking = QStringLiteral("🤔");
        QTest::addRow("laughing beats excited") << "Haha, that's a great joke!"
                                                << "laughing" << laughing;
        QTest::addRow("tie goes to the earlier mood") << "Sorry, I can't. However, maybe later."
                                                      << "sad" << sad;
        // Pins laughing ahead of excited when both score the same.
        QTest::addRow("tie laughing and excited") << "So funny, so great."
                                                  << "laughing" << laughing;
        QTest::addRow("two exclamation marks") << "Wow!! Nice!"
                                               << "excited" << excited;
        // The two marks need not be adjacent; the next row shows that a single one is not enough.
        QTest::addRow("exclamation marks apart") << "Wow! Nice!"
                                                 << "excited" << excited;
        // Expects no reaction, so the emoji column is only filler: detect returns before comparing
        // it.
        QTest::addRow("one exclamation mark") << "Nice!"
                                              << ""
                                              << "";
        QTest::addRow("keyword beats exclamation marks") << "Hmm!! Nice!"
                                                         << "thinking" << thinking;
        QTest::addRow("nothing") << "Done."
                                 << ""
                                 << "";
        QTest::addRow("empty") << ""
                               << ""
                               << "";
        // Thinking on its own; the next row adds one sad word and the result flips to sad.
        QTest::addRow("repeated keyword") << "Well, well, well."
                                          << "thinking" << thinking;
        // "well" three times still scores 1, so the tie with "sorry" goes to the earlier mood.
        QTest::addRow("keyword counts once") << "Well, well, well. Sorry."
                                             << "sad" << sad;
        // Keywords match inside words: "swell" counts because it contains "well".
        QTest::addRow("inside a longer word") << "That is swell."
                                              << "thinking" << thinking;
        QTest::addRow("sad inside sadly") << "Sadly no."
                                          << "sad" << sad;
        QTest::addRow("upper case") << "GREAT"
                                    << "excited" << excited;
        QTest::addRow("upper case beyond ASCII") << "ÜBER-GROSS UND PERFECT"
                                                 << "excited" << excited;
        // The Kelvin sign lower-cases to a plain k only under full Unicode case mapping.
        QTest::addRow("Kelvin sign lower-cases to k")
            << QStringLiteral("JO\u212AE") << "laughing" << laughing;
        // U+2019 is not treated as an ASCII apostrophe, so this gives no reaction while the same
        // sentence in the next row is sad.
        QTest::addRow("typographic apostrophe does not match") << QStringLiteral("I can\u2019t.") << ""
                                                               << "";
        QTest::addRow("ASCII apostrophe matches") << "I can't."
                                                  << "sad" << sad;
        // Both phrases have a doubled space inside them, which is enough to stop a match.
        QTest::addRow("phrase needs single spaces") << "bad  news, let me  think"
                                                    << ""
                                                    << "";
        QTest::addRow("phrase across words") << "That said, it depends."
                                             << "thinking" << thinking;
        QTest::addRow("missing key error line") << "Error: OpenAI API key not set"
                                                << ""
                                                << "";
        // The emoji returned belongs to the mood and is not copied from the text: 🤣 goes in, 😂
        // comes out.
        QTest::addRow("emoji keyword") << "🤣"
                                       << "laughing" << laughing;
        QTest::addRow("emoji only") << "😂"
                                    << "laughing" << laughing;
    }

    void detect()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, emoji);
        const auto reaction = detectReaction(text);
        if (type.isEmpty()) {
            // The message may be evaluated even when the check passes, so it must not dereference
            // an empty reaction.
            QVERIFY2(!reaction, qPrintable(reaction ? reaction->type : QString()));
            return;
        }
        // QVERIFY leaves detect on failure, so the comparisons below are reached only with a
        // reaction to dereference.
        QVERIFY(reaction);
        QCOMPARE(reaction->type, type);
        QCOMPARE(reaction->emoji, emoji);
    }
};

QTEST_GUILESS_MAIN(TstReaction)
#include "tst_reaction.moc"

// The list of models installed on the Ollama server: what an answer makes of the list, answers
// that come too late, and the empty address.
#include "FakeHost.h"
#include "OllamaModelList.h"

#include <QSignalSpy>
#include <QtTest>

using namespace bk;
using nlohmann::json;
Q_DECLARE_METATYPE(json)

namespace {

const QString Command = QStringLiteral("list_ollama_models");

HostResult names(const json &list)
{
    return HostResult::success(list);
}

} // namespace

class TestOllamaModels : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        // Each answer follows one that listed "mistral", so an answer that empties the list
        // shows itself by clearing it.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<json>("value");
        QTest::addColumn<QStringList>("expected");

        QTest::addRow("names in the server's order") << true << json{"llama3.2:latest", "gemma3", "mistral"}
                                                     << QStringList{"llama3.2:latest", "gemma3", "mistral"};
        QTest::addRow("the same list again") << true << json{"mistral"} << QStringList{"mistral"};
        QTest::addRow("no models installed") << true << json::array() << QStringList{};
        QTest::addRow("failure") << false << json() << QStringList{};
        QTest::addRow("not an array") << true << json{{"models", json::array()}} << QStringList{};
        QTest::addRow("an entry that is not a name") << true << json{"gemma3", 3} << QStringList{};
    }

    void answers()
    {
        QFETCH(bool, ok);
        QFETCH(json, value);
        QFETCH(QStringList, expected);

        FakeHost host;
        OllamaModelList list(host);
        list.refresh("http://127.0.0.1:11434");
        QVERIFY(host.answerLast(names({"mistral"})));
        QCOMPARE(list.models(), QStringList{"mistral"});

        QSignalSpy changed(&list, &OllamaModelList::modelsChanged);
        list.refresh("http://127.0.0.1:11434");
        QCOMPARE(host.calls.size(), 2);
        QCOMPARE(host.calls.last().command, Command);
        QCOMPARE(host.calls.last().args, json({{"baseUrl", "http://127.0.0.1:11434"}}));
        QVERIFY(host.answerLast(ok ? names(value) : HostResult::failure("Ollama request failed: refused")));

        QCOMPARE(list.models(), expected);
        QCOMPARE(changed.count(), expected == QStringList{"mistral"} ? 0 : 1);
    }

    void onlyTheLatestAddressIsHeard_data()
    {
        QTest::addColumn<bool>("olderAnswersFirst");
        QTest::addRow("older answer first") << true;
        QTest::addRow("older answer last") << false;
    }

    void onlyTheLatestAddressIsHeard()
    {
        QFETCH(bool, olderAnswersFirst);
        FakeHost host;
        OllamaModelList list(host);
        QSignalSpy changed(&list, &OllamaModelList::modelsChanged);
        list.refresh("http://old:11434");
        list.refresh("http://new:11434");
        QCOMPARE(host.calls.size(), 2);
        QCOMPARE(host.calls.at(1).args, json({{"baseUrl", "http://new:11434"}}));

        if (olderAnswersFirst) {
            QVERIFY(host.answer(0, names({"old-model"})));
            QCOMPARE(list.models(), QStringList{});
            QCOMPARE(changed.count(), 0);
        }
        QVERIFY(host.answer(1, names({"new-model"})));
        if (!olderAnswersFirst)
            QVERIFY(host.answer(0, names({"old-model"})));

        QCOMPARE(list.models(), QStringList{"new-model"});
        QCOMPARE(changed.count(), 1);
    }

    void emptyAddressClearsWithoutAsking()
    {
        FakeHost host;
        OllamaModelList list(host);
        list.refresh("http://127.0.0.1:11434");
        QVERIFY(host.answerLast(names({"gemma3"})));
        list.refresh("http://127.0.0.1:11434");
        QSignalSpy changed(&list, &OllamaModelList::modelsChanged);

        list.refresh(QString());
        QCOMPARE(host.calls.size(), 2);
        QCOMPARE(list.models(), QStringList{});
        QCOMPARE(changed.count(), 1);

        // The request made before the address was cleared no longer counts.
        QVERIFY(host.answerLast(names({"gemma3"})));
        QCOMPARE(list.models(), QStringList{});
        list.refresh(QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(host.calls.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestOllamaModels)
#include "tst_ollamamodels.moc"

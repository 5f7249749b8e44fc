/*
 * Drives a ChatSession through short conversations on a host that records its calls and a clock
 * that moves when a test says so, so a request stays open until the test answers it. makeSession
 * joins the three, and the session reads m_settings through a callback, so tests set the settings
 * first and then send. They look at what m_host.calls recorded, answer with answerLast or run a
 * queued failure with advance(0), and compare the kept messages. A further send needs the earlier
 * one answered, because a send made while loading is ignored.
 */
#include "ChatSession.h"
#include "FakeHost.h"
#include "Personality.h"
#include "VirtualScheduler.h"

#include <QSignalSpy>
#include <QtTest>

using namespace bk;

// Lets a whole Settings value sit in a QtTest data column and come back through QFETCH. The macro
// has to stand at global scope, hence the qualified type name.
Q_DECLARE_METATYPE(bk::Settings)

namespace {

// Spelled out here instead of read from personalityPrompts, so changing the default wording makes
// the rows that expect it fail.
const QString friendlyPrompt = QStringLiteral(
    "You are a friendly, helpful AI assistant that lives on the user's desktop as a cute animated character. "
    "Keep responses concise and helpful. Be warm and encouraging.");

// The JSON library keeps object keys sorted, so dump() gives content before role whatever the
// order written here, and dumps can be compared as strings.
nlohmann::json message(const char *role, const QString &content)
{
    return {{"role", role}, {"content", content.toStdString()}};
}

// Fields not named here keep their defaults. The key goes to both OpenAI and Claude, and leaving
// it out gives the missing-key cases.
Settings withProvider(const char *provider, const char *model, const char *key = "")
{
    Settings settings;
    settings.provider = QString::fromUtf8(provider);
    settings.model = QString::fromUtf8(model);
    settings.openaiKey = settings.claudeKey = QString::fromUtf8(key);
    return settings;
}

// Flattens the kept messages to role:content lines, such as "user:Hello", so one QCOMPARE checks
// number, order, role and text together.
QStringList contents(const ChatSession &session)
{
    QStringList list;
    for (const auto &m : session.messages())
        list << m.role + QLatin1Char(':') + m.content;
    return list;
}

} // namespace

// The chat session on a fake host and a virtual clock: what goes out for each provider and
// personality, and what the user sees when something fails.
class TstChatSession : public QObject {
    Q_OBJECT

private:
    // Not reset between tests, so its time runs on from one test to the next, unlike the host,
    // which makeSession replaces.
    VirtualScheduler m_scheduler;
    FakeHost m_host;
    Settings m_settings;

    std::unique_ptr<ChatSession> makeSession()
    {
        // Assigning a new host in place empties the recorded calls while m_host stays the same
        // object. That is why tests can count calls from zero, and why an earlier session should
        // be gone before this runs again.
        m_host = FakeHost(&m_scheduler);
        // The callback returns a copy of m_settings as it stands when called, so a change made
        // between two sends reaches the second one without rebuilding the session.
        return std::make_unique<ChatSession>(m_host, m_scheduler, [this] { return m_settings; });
    }

private slots:
    // QtTest runs this before each data row as well as each plain test, so settings changed by one
    // row don't leak into the next.
    void init() { m_settings = defaultSettings; }

    void firstRequest_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("args"); // without "messages"
        QTest::addColumn<QString>("system");

        // The args column is compared with dump() output, so its keys must be in alphabetical
        // order and without spaces between them.
        QTest::addRow("defaults") << defaultSettings << "chat_ollama"
                                  << R"({"baseUrl":"http://localhost:11434","model":"llama3.2"})"
                                  << friendlyPrompt;
        QTest::addRow("ollama keeps an empty model")
            << withProvider("ollama", "") << "chat_ollama"
            << R"({"baseUrl":"http://localhost:11434","model":""})" << friendlyPrompt;
        // An empty model is filled in with a default for OpenAI and Claude, while the Ollama row
        // above expects the empty string to go out as it is.
        QTest::addRow("openai default model")
            << withProvider("openai", "", "sk-o") << "chat_openai"
            << R"({"apiKey":"sk-o","model":"gpt-4o-mini"})" << friendlyPrompt;
        QTest::addRow("openai chosen model") << withProvider("openai", "gpt-4o", "sk-o") << "chat_openai"
                                             << R"({"apiKey":"sk-o","model":"gpt-4o"})" << friendlyPrompt;
        // Claude gets the same list, system message first; its relay lifts it into its own field.
        QTest::addRow("claude default model")
            << withProvider("claude", "", "sk-a") << "chat_claude"
            << R"({"apiKey":"sk-a","model":"claude-sonnet-4-20250514"})" << friendlyPrompt;

        for (const auto &personality : personalityPrompts) {
            // An entry with an empty prompt has no text of its own to expect, so it makes no row.
            // The test reads the first character, so prompt must not be null.
            if (!*personality.prompt)
                continue;
            Settings settings;
            settings.personality = QString::fromUtf8(personality.key);
            QTest::addRow("personality %s", personality.key)
                << settings << "chat_ollama"
                << R"({"baseUrl":"http://localhost:11434","model":"llama3.2"})"
                << QString::fromUtf8(personality.prompt);
        }
        Settings custom;
        custom.personality = QStringLiteral("custom");
        custom.customPrompt = QStringLiteral("Answer in haiku.");
        QTest::addRow("custom prompt") << custom << "chat_ollama"
                                       << R"({"baseUrl":"http://localhost:11434","model":"llama3.2"})"
                                       << "Answer in haiku.";
        // Falling back to the friendly prompt depends on the text being empty, not blank: three
        // spaces still count as a custom prompt. Rows hold copies, so reusing custom leaves the
        // earlier row as it was.
        custom.customPrompt = QStringLiteral("   ");
        QTest::addRow("custom prompt of spaces is sent as typed")
            << custom << "chat_ollama"
            << R"({"baseUrl":"http://localhost:11434","model":"llama3.2"})"
            << "   ";
        custom.customPrompt.clear();
        QTest::addRow("empty custom prompt is friendly")
            << custom << "chat_ollama"
            << R"({"baseUrl":"http://localhost:11434","model":"llama3.2"})" << friendlyPrompt;
        Settings unknown;
        unknown.personality = QStringLiteral("grumpy");
        // Set so that the row would fail if the custom text were used for a personality other than
        // "custom".
        unknown.customPrompt = QStringLiteral("ignored");
        QTest::addRow("unknown personality is friendly")
            << unknown << "chat_ollama"
            << R"({"baseUrl":"http://localhost:11434","model":"llama3.2"})" << friendlyPrompt;
    }

    // The first send of a conversation sends two messages: the system prompt and the user's text.
    void firstRequest()
    {
        QFETCH(Settings, settings);
        QFETCH(QString, command);
        QFETCH(QString, args);
        QFETCH(QString, system);
        m_settings = settings;
        auto session = makeSession();
        // The spaces around the text must survive, since the session passes on what it is given;
        // trimming is left to the caller.
        session->send(QStringLiteral("  Hi there  "));

        QCOMPARE(m_host.calls.size(), 1);
        QCOMPARE(m_host.calls[0].command, command);
        nlohmann::json sent = m_host.calls[0].args;
        // Copied out before the erase below. Were the field missing, this lookup would add a null,
        // and the comparison of messages would then fail.
        const nlohmann::json messages = sent["messages"];
        sent.erase("messages");
        // With messages taken out, the rest must match exactly, so an extra argument fails the row
        // just as a missing one does.
        QCOMPARE(QString::fromStdString(sent.dump()), args);
        // Braces around two objects make a JSON array. The library would build an object only if
        // every element were a pair starting with a string.
        const nlohmann::json expected = {message("system", system),
                                         message("user", QStringLiteral("  Hi there  "))};
        QCOMPARE(QString::fromStdString(messages.dump()), QString::fromStdString(expected.dump()));
    }

    // The third send carries the whole conversation, and the loading flag follows each request:
    // up at the send, down after the reply has been appended.
    void thirdSendCarriesTheHistory()
    {
        auto session = makeSession();
        QStringList events;
        // Both handlers write to one list, which fixes the order between the two signals as well
        // as their number.
        connect(session.get(), &ChatSession::messagesChanged, this,
                [&] { events << QStringLiteral("messages %1").arg(session->messages().size()); });
        connect(session.get(), &ChatSession::isLoadingChanged, this, [&] {
            events << QStringLiteral("loading %1 last '%2'")
                          .arg(session->isLoading())
                          .arg(session->lastResponse());
        });

        session->send(QStringLiteral("one"));
        QVERIFY(session->isLoading());
        // This send must leave no trace: no host call, and no event between "loading 1" and
        // "messages 2" in the list below.
        session->send(QStringLiteral("ignored while loading"));
        QCOMPARE(m_host.calls.size(), 1);
        QVERIFY(m_host.answerLast(HostResult::success("first reply")));
        session->send(QStringLiteral("two"));
        QVERIFY(m_host.answerLast(HostResult::success("second reply")));
        session->send(QStringLiteral("three"));

        QCOMPARE(m_host.calls.size(), 3);
        const nlohmann::json expected = {message("system", friendlyPrompt),
                                         message("user", QStringLiteral("one")),
                                         message("assistant", QStringLiteral("first reply")),
                                         message("user", QStringLiteral("two")),
                                         message("assistant", QStringLiteral("second reply")),
                                         message("user", QStringLiteral("three"))};
        QCOMPARE(QString::fromStdString(m_host.calls[2].args["messages"].dump()),
                 QString::fromStdString(expected.dump()));
        // Each exchange gives four events. For the first: the user's text makes 1 message, loading
        // rises, the reply makes 2, loading falls. The previous reply stays readable while the
        // next one is awaited, as in "loading 1 last 'first reply'".
        QCOMPARE(
            events,
            QStringList({"messages 1", "loading 1 last ''", "messages 2", "loading 0 last 'first reply'",
                         "messages 3", "loading 1 last 'first reply'", "messages 4",
                         "loading 0 last 'second reply'", "messages 5", "loading 1 last 'second reply'"}));
        // Three user texts and two replies make 5 rows, one fewer than the 6 messages sent,
        // because the system prompt is added to the request and not kept in the conversation.
        QCOMPARE(session->messageModel()->rowCount(), 5);
        QCOMPARE(
            session->messageModel()->data(session->messageModel()->index(1), ChatMessageModel::ContentRole),
            QVariant(QStringLiteral("first reply")));
    }

    void failuresBecomeErrorLines_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QString>("hostError"); // empty: nothing may reach the host
        QTest::addColumn<QString>("line");

        QTest::addRow("no OpenAI key") << withProvider("openai", "gpt-4o-mini") << ""
                                       << "Error: OpenAI API key not set";
        QTest::addRow("no Claude key") << withProvider("claude", "") << ""
                                       << "Error: Claude API key not set";
        // A key is given here, so the provider name is what makes the request fail.
        QTest::addRow("unknown provider") << withProvider("gemini", "x", "sk") << ""
                                          << "Error: Unknown provider: gemini";
        QTest::addRow("empty provider") << withProvider("", "x", "sk") << ""
                                        << "Error: Unknown provider: ";
        QTest::addRow("host failure")
            << withProvider("claude", "", "sk-a") << "Claude request failed: connection refused"
            << "Error: Claude request failed: connection refused";
        QTest::addRow("ollama failure") << withProvider("ollama", "") << "Ollama request failed: no server"
                                        << "Error: Ollama request failed: no server";
    }

    // A failure is the pet's answer, never inside the send call, and the flag still falls.
    void failuresBecomeErrorLines()
    {
        QFETCH(Settings, settings);
        QFETCH(QString, hostError);
        QFETCH(QString, line);
        m_settings = settings;
        auto session = makeSession();
        session->send(QStringLiteral("Hello"));
        // The flag is up even when no request went out, because the failure is delivered later
        // through the scheduler.
        QVERIFY(session->isLoading());
        QCOMPARE(session->messages().size(), 1u);
        if (hostError.isEmpty()) {
            QCOMPARE(m_host.calls.size(), 0);
            // Runs what is already due without moving time on, which delivers the queued error
            // line.
            m_scheduler.advance(0);
        } else {
            QCOMPARE(m_host.calls.size(), 1);
            QVERIFY(m_host.answerLast(HostResult::failure(hostError)));
        }
        QVERIFY(!session->isLoading());
        QCOMPARE(contents(*session), QStringList({"user:Hello", "assistant:" + line}));
        QCOMPARE(session->lastResponse(), line);
    }

    // After the missing-key line, entering the key and sending again sends the earlier message and
    // the error line along.
    void errorLineStaysInTheHistory()
    {
        m_settings = withProvider("claude", "");
        auto session = makeSession();
        session->send(QStringLiteral("Hello"));
        m_scheduler.advance(0);
        // The session isn't told of the change; it finds the new key when the next send asks for
        // the settings.
        m_settings.claudeKey = QStringLiteral("sk-ant");
        session->send(QStringLiteral("Again"));

        QCOMPARE(m_host.calls.size(), 1);
        const nlohmann::json expected = {
            message("system", friendlyPrompt), message("user", QStringLiteral("Hello")),
            message("assistant", QStringLiteral("Error: Claude API key not set")),
            message("user", QStringLiteral("Again"))};
        QCOMPARE(QString::fromStdString(m_host.calls[0].args["messages"].dump()),
                 QString::fromStdString(expected.dump()));
    }

    void clearStartsAfresh()
    {
        auto session = makeSession();
        session->send(QStringLiteral("one"));
        m_host.answerLast(HostResult::success("reply"));
        // Made after the reply, so it counts just what clear does. Clearing an idle session must
        // not signal a loading change.
        QSignalSpy loading(session.get(), &ChatSession::isLoadingChanged);
        session->clear();
        QVERIFY(session->messages().empty());
        QVERIFY(!session->hasLastResponse());
        QCOMPARE(loading.count(), 0);
        session->send(QStringLiteral("two"));
        // The system prompt and "two" make 2 messages; anything left of the first exchange would
        // raise the count.
        QCOMPARE(m_host.calls[1].args["messages"].size(), 2u);
        QCOMPARE(m_host.calls[1].args["messages"][1]["content"], "two");
    }

    // A reply that arrives after a clear belongs to the cleared conversation: it is dropped, and
    // the loading flag falls all the same.
    void clearWhileWaitingDropsTheLateReply_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addRow("host reply") << defaultSettings;
        QTest::addRow("missing key") << withProvider("openai", "");
    }

    void clearWhileWaitingDropsTheLateReply()
    {
        QFETCH(Settings, settings);
        m_settings = settings;
        auto session = makeSession();
        session->send(QStringLiteral("one"));
        session->clear();
        // Clearing doesn't end the wait: the flag stays up until the old answer comes in, so a
        // send made now would still be ignored.
        QVERIFY(session->isLoading());
        // The result isn't checked, because in the missing-key row no request has reached the
        // host. There the advance below brings the late failure instead.
        m_host.answerLast(HostResult::success("late reply"));
        m_scheduler.advance(0);
        QVERIFY(!session->isLoading());
        QVERIFY(session->messages().empty());

        // Gives both rows a provider that works without a key, so the next send reaches the host
        // whichever way the first one ended.
        m_settings = defaultSettings;
        session->send(QStringLiteral("two"));
        QCOMPARE(contents(*session), QStringList({"user:two"}));
        QCOMPARE(m_host.calls.last().args["messages"].size(), 2u);
    }

    // The host's answer is dropped once the session is gone, and so is a pending failure.
    void noAnswerAfterTheSessionIsGone()
    {
        auto session = makeSession();
        session->send(QStringLiteral("one"));
        session.reset();
        // A false result means the reply found no one to take it.
        QVERIFY(!m_host.answerLast(HostResult::success("reply")));

        m_settings = withProvider("openai", "");
        session = makeSession();
        session->send(QStringLiteral("one"));
        session.reset();
        // Destroying the session must also take its queued failure off the clock, or the callback
        // would later run for an object that is gone.
        QCOMPARE(m_scheduler.pendingTimers(), 0);
    }
};

// Needs no display, as the session is tested without views. The moc include below belongs to it,
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstChatSession)
#include "tst_chatsession.moc"

// The network relays against a real HTTP server on loopback: what goes on the wire byte for byte,
// how each provider's answers (and non-answers) become reply text or an error whatever their
// status, answers cut off anywhere, feed decoding, and answers through the command table arriving
// in their own order. The response reader is also driven directly, one message split every way.
#include "HostCommands.h"
#include "LoopbackHttpServer.h"
#include "relays/FeedText.h"
#include "relays/HttpResponseReader.h"
#include "relays/NetworkRelays.h"
#include "relays/ProviderReplies.h"
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using nlohmann::json;
using Server = bk::LoopbackHttpServer;
using Response = Server::Response;

namespace {

// Names the relay a table row is about. A typical test queues successBody() for it on the loopback
// server, calls run(), and checks the result through resultText() or the start of its error. The
// helpers that switch over it have no default case, only a fallback return after the switch, so a
// new value needs its own case in run(), successBody(), unreadablePrefix() and commandName().
enum class Command { Claude, OpenAi, Ollama, FetchIcs, OllamaModels };

std::vector<bk::ChatMessage> messagesFrom(const json &list)
{
    // Keeps the order of the list. at() throws when a row forgets "role" or "content", so a
    // mistake in a table shows up instead of sending an empty message.
    std::vector<bk::ChatMessage> messages;
    for (const json &m : list)
        messages.push_back({m.at("role").get<std::string>(), m.at("content").get<std::string>()});
    return messages;
}

// Runs one relay on this thread; its event loop also serves the loopback server.
bk::HostResult run(Command command, const QString &base, const json &messages = json::array(),
                   const std::string &key = "sk-test-key", const std::string &suffix = {})
{
    // The two hosted services have fixed endpoints, which are pointed at the loopback server here.
    // The other relays take their address with each call: base and suffix are joined as they
    // stand, and suffix has no effect on Claude and OpenAI.
    const bk::NetworkRelays relays({base + "/v1/messages", base + "/v1/chat/completions"});
    switch (command) {
    case Command::Claude:
        return relays.chatClaude({key, "m", messagesFrom(messages)});
    case Command::OpenAi:
        return relays.chatOpenAi({key, "m", messagesFrom(messages)});
    case Command::Ollama:
        return relays.chatOllama({base.toStdString() + suffix, "m", messagesFrom(messages)});
    case Command::FetchIcs:
        return relays.fetchIcs(base.toStdString() + suffix);
    case Command::OllamaModels:
        return relays.listOllamaModels(base.toStdString() + suffix);
    }
    return {};
}

QByteArray successBody(Command command, const QByteArray &text = "fine")
{
    switch (command) {
    case Command::Claude:
        return R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":")" +
               text +
               R"("}],"model":"m","stop_reason":"end_turn","usage":{"input_tokens":3,"output_tokens":1}})";
    case Command::OpenAi:
        return R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":")" +
               text + R"(","refusal":null},"finish_reason":"stop"}]})";
    case Command::Ollama:
        return R"({"model":"m","created_at":"2024-01-01T00:00:00Z","message":{"role":"assistant","content":")" +
               text + R"("},"done":true})";
    case Command::FetchIcs:
        return text;
    case Command::OllamaModels:
        // The text appears as both name and model. The other members are there to show that a
        // reader passes over what it does not need.
        return R"({"models":[{"name":")" + text + R"(","model":")" + text +
               R"(","modified_at":"2025-10-03T23:34:03.409490317-07:00","size":3338801804,"digest":"a2af6cc3",)"
               R"("details":{"format":"gguf","family":"gemma","families":["gemma"],"parameter_size":"4.3B"}}]})";
    }
    return {};
}

// A reply text as it is; any other answer (a list of models) as compact JSON.
QString resultText(const bk::HostResult &result)
{
    // An error text and a reply come back in the same form, so a test that must tell them apart
    // also checks result.ok.
    if (!result.ok)
        return result.error;
    return QString::fromStdString(result.value.is_string() ? result.value.get<std::string>()
                                                           : result.value.dump());
}

int closedPort()
{
    // Listening without naming a port lets the system pick a free one. Once the probe is closed
    // nobody listens there, so a connection to it is refused at once rather than timing out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// The prefix of a relay's answer when its response arrived but could not be read whole.
QString unreadablePrefix(Command command)
{
    switch (command) {
    case Command::Claude:
        return "Failed to parse Claude response: ";
    case Command::OpenAi:
        return "Failed to parse OpenAI response: ";
    case Command::Ollama:
    // The chat and the model list share one prefix, so an error alone does not tell which of the
    // two calls failed.
    case Command::OllamaModels:
        return "Failed to parse Ollama response: ";
    case Command::FetchIcs:
        return "Failed to read ICS body: ";
    }
    return {};
}

const char *commandName(Command command)
{
    // The names become parts of row names through printf-style formatting, hence plain C strings.
    // They are literals and stay valid after the return.
    switch (command) {
    case Command::Claude:
        return "claude";
    case Command::OpenAi:
        return "openai";
    case Command::Ollama:
        return "ollama";
    case Command::FetchIcs:
        return "fetch_ics";
    case Command::OllamaModels:
        return "list_ollama_models";
    }
    return "";
}

// A status line and header fields as a server writes them, ready for a body.
QByteArray head(int status, const QList<QByteArray> &fields)
{
    // With no fields the result is the status line and the blank line that ends the header, which
    // is a complete interim response for a 1xx. The reason phrase is the same for every status, so
    // nothing can depend on its words.
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Reason Phrase\r\n";
    for (const QByteArray &field : fields)
        text += field + "\r\n";
    return text + "\r\n";
}

QByteArray lengthHead(int status, const QByteArray &body, QList<QByteArray> fields = {})
{
    // Announces the size of the body but does not append it. Callers add the body themselves, and
    // can add less of it than was announced to make a cut-off answer. The fields are taken by
    // value, so the caller's list keeps its contents.
    fields.append("Content-Type: application/json");
    fields.append("Content-Length: " + QByteArray::number(body.size()));
    return head(status, fields);
}

QByteArray chunk(const QByteArray &data)
{
    // The size is written in hexadecimal: 26 bytes are announced as 1a. Empty data would give 0
    // and a blank line, which is the end of a chunked body, so pass at least one byte.
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// A certificate for 127.0.0.1 that nobody trusts, and its key, made with the openssl command.
struct SelfSigned {
    QSslCertificate certificate;
    QSslKey key;

    static std::optional<SelfSigned> make()
    {
        // The directory and both files vanish when make() returns, so the certificate and the key
        // have to be loaded into memory before that.
        QTemporaryDir dir;
        const QString keyPath = dir.filePath("key.pem");
        const QString certPath = dir.filePath("cert.pem");
        QProcess openssl;
        // -nodes leaves the key without a passphrase, so it can be read back without asking for
        // one. The elliptic curve kind has to agree with the QSsl::Ec given when the key is loaded
        // below.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", keyPath, "-out", certPath, "-subj", "/CN=127.0.0.1", "-days", "2"});
        // An empty optional means that the command could not do its work, and the tests skip. That
        // is kept apart from files that were made but cannot be read, which leave null members and
        // fail the test.
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0)
            return std::nullopt;
        // Made, they must be readable: a null one fails the test that asked.
        QFile keyFile(keyPath);
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certPath);
        SelfSigned made;
        if (keyFile.open(QIODevice::ReadOnly) && certificates.size() == 1)
            made = SelfSigned{certificates.first(), QSslKey(keyFile.readAll(), QSsl::Ec)};
        return made;
    }
};

} // namespace

// These types travel through the test tables as QVariant values, so addColumn() and QFETCH need
// them known to the meta-type system.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(json)
Q_DECLARE_METATYPE(std::string)

class TestRelays : public QObject {
    Q_OBJECT

private slots:
    void requestBodies_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<json>("messages");
        QTest::addColumn<std::string>("suffix");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");

        // The quotes and the line break in this text have to be escaped in the request, while é
        // and ✨ go out as plain UTF-8. Bodies are compared as bytes, so the order of members and
        // the absence of spaces count too.
        const json personality = json::array({{{"role", "system"}, {"content", "You are a sheep."}},
                                              {{"role", "user"}, {"content", "Héllo \"✨\"\n"}}});
        QTest::addRow("claude, system text moves to system")
            << Command::Claude << personality << std::string() << QByteArray("/v1/messages")
            << QByteArray(R"({"model":"m","max_tokens":1024,"system":"You are a sheep.",)"
                          "\"messages\":[{\"role\":\"user\",\"content\":\"Héllo \\\"✨\\\"\\n\"}]}");
        // The system texts A and B are taken out of the list and joined by a blank line, although
        // a user message stands between them. The remaining messages keep their order.
        QTest::addRow("claude, system messages joined in order")
            << Command::Claude
            << json::array({{{"role", "system"}, {"content", "A"}},
                            {{"role", "user"}, {"content", "u"}},
                            {{"role", "system"}, {"content", "B"}},
                            {{"role", "assistant"}, {"content", "a"}}})
            << std::string() << QByteArray("/v1/messages")
            << QByteArray("{\"model\":\"m\",\"max_tokens\":1024,\"system\":\"A\\n\\nB\",\"messages\":"
                          R"([{"role":"user","content":"u"},{"role":"assistant","content":"a"}]})");
        // Without a system message the member is left out altogether, not sent as an empty string.
        QTest::addRow("claude, no system message")
            << Command::Claude << json::array({{{"role", "user"}, {"content", "hi"}}}) << std::string()
            << QByteArray("/v1/messages")
            << QByteArray(R"({"model":"m","max_tokens":1024,"messages":[{"role":"user","content":"hi"}]})");
        // Once the system text has moved out, the message list is empty but still sent.
        QTest::addRow("claude, only a system message")
            << Command::Claude << json::array({{{"role", "system"}, {"content", "S"}}}) << std::string()
            << QByteArray("/v1/messages")
            << QByteArray(R"({"model":"m","max_tokens":1024,"system":"S","messages":[]})");
        // The role is compared exactly, so "System" is passed on like any other role and no system
        // member appears.
        QTest::addRow("claude, other letter case stays a message")
            << Command::Claude << json::array({{{"role", "System"}, {"content", "x"}}}) << std::string()
            << QByteArray("/v1/messages")
            << QByteArray(R"({"model":"m","max_tokens":1024,"messages":[{"role":"System","content":"x"}]})");
        QTest::addRow("claude, empty list")
            << Command::Claude << json::array() << std::string() << QByteArray("/v1/messages")
            << QByteArray(R"({"model":"m","max_tokens":1024,"messages":[]})");
        QTest::addRow("openai, system kept, escapes")
            << Command::OpenAi
            << json::array({{{"role", "system"}, {"content", "Sei kurz."}},
                            {{"role", "user"}, {"content", "日本語 \\ /\t\x01"}}})
            << std::string() << QByteArray("/v1/chat/completions")
            << QByteArray(R"({"model":"m","messages":[{"role":"system","content":"Sei kurz."},)"
                          "{\"role\":\"user\",\"content\":\"日本語 \\\\ /\\t\\u0001\"}]}");
        QTest::addRow("openai, empty list")
            << Command::OpenAi << json::array() << std::string() << QByteArray("/v1/chat/completions")
            << QByteArray(R"({"model":"m","messages":[]})");
        QTest::addRow("ollama") << Command::Ollama
                                << json::array({{{"role", "system"}, {"content", "s"}},
                                                {{"role", "user"}, {"content", "ü"}}})
                                << std::string() << QByteArray("/api/chat")
                                << QByteArray(R"({"model":"m","messages":[{"role":"system","content":"s"},)"
                                              R"({"role":"user","content":"ü"}],"stream":false})");
        // The path is appended without looking at the end of the base, so a trailing slash gives
        // two in a row. The row pins that down as the address actually requested.
        QTest::addRow("ollama, base address ending in a slash")
            << Command::Ollama << json::array() << std::string("/") << QByteArray("//api/chat")
            << QByteArray(R"({"model":"m","messages":[],"stream":false})");
    }

    void requestBodies()
    {
        QFETCH(Command, command);
        QFETCH(json, messages);
        QFETCH(std::string, suffix);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);

        Server server;
        // The answer has to be queued before run(), which does not return until the relay has
        // finished.
        server.enqueue(Response::json(successBody(command)));
        const bk::HostResult result = run(command, server.url(), messages, "sk-test-key", suffix);

        QVERIFY2(result.ok, qPrintable(result.error));
        // Checked before first() is used, and it also shows that the relay did not send its
        // request twice.
        QCOMPARE(server.requests().size(), 1);
        const Server::Request &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, target);
        QCOMPARE(request.body, body);
        // QByteArray::size() counts bytes, as Content-Length must: é alone is two of them.
        // Counting characters would announce too little for the rows with text beyond ASCII.
        QCOMPARE(request.header("Content-Length").value_or("<missing>"), QByteArray::number(body.size()));
    }

    void modelListRequest_data()
    {
        QTest::addColumn<std::string>("suffix");
        QTest::addColumn<QByteArray>("target");
        QTest::addRow("base address") << std::string() << QByteArray("/api/tags");
        QTest::addRow("ending in a slash") << std::string("/") << QByteArray("//api/tags");
        // The base address may carry a path of its own, which is kept in front of /api/tags
        // instead of being replaced.
        QTest::addRow("behind a path") << std::string("/ollama") << QByteArray("/ollama/api/tags");
    }

    void modelListRequest()
    {
        // Joined to the base address the way the chat relay joins it, so both reach the same server.
        QFETCH(std::string, suffix);
        QFETCH(QByteArray, target);
        Server server;
        server.enqueue(Response::json(successBody(Command::OllamaModels, "gemma3")));
        const bk::HostResult result = run(Command::OllamaModels, server.url(), json::array(), "k", suffix);
        // The value is a JSON array, so resultText() gives its compact form, brackets and quotes
        // included.
        QCOMPARE(resultText(result), QString(R"(["gemma3"])"));
        QCOMPARE(server.requests().size(), 1);
        const Server::Request &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, target);
        // A GET carries no body, so nothing may have been sent after the header.
        QCOMPARE(request.body, QByteArray());
    }

    void modelListThroughTheCommandTable()
    {
        // The command table's own backends, on its own worker threads.
        Server server;
        // These entries have a name and nothing else, which is enough for the list.
        server.enqueue(Response::json(R"({"models":[{"name":"llama3.2:latest"},{"name":"gemma3"}]})"));
        bk::HostCommands commands(nullptr);
        std::optional<bk::HostResult> answer;
        commands.call("list_ollama_models", {{"baseUrl", server.url().toStdString()}}, nullptr,
                      [&](const bk::HostResult &r) { answer = r; });
        // The call returns before there is an answer. Waiting this way keeps the event loop of
        // this thread running, which the loopback server needs to reply and which brings the
        // answer back.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        QVERIFY2(answer->ok, qPrintable(answer->error));
        QCOMPARE(answer->value, json::array({"llama3.2:latest", "gemma3"}));
        QCOMPARE(server.requests().first().target, QByteArray("/api/tags"));
    }

    void headers_data()
    {
        using Fields = QList<std::pair<QByteArray, QByteArray>>;
        QTest::addColumn<Command>("command");
        QTest::addColumn<Fields>("present");
        QTest::addColumn<QList<QByteArray>>("absent");

        // Each service gets the key in its own header field. The absent lists make sure that it is
        // not also sent in the form the other one expects.
        QTest::addRow("claude") << Command::Claude
                                << Fields{{"x-api-key", "sk-test-key"},
                                          {"anthropic-version", "2023-06-01"},
                                          {"Content-Type", "application/json"}}
                                << QList<QByteArray>{"Authorization"};
        QTest::addRow("openai") << Command::OpenAi
                                << Fields{{"Authorization", "Bearer sk-test-key"},
                                          {"Content-Type", "application/json"}}
                                << QList<QByteArray>{"x-api-key", "anthropic-version"};
        // run() passes no key to this relay, and the row checks that no header for one is sent
        // either.
        QTest::addRow("ollama") << Command::Ollama << Fields{{"Content-Type", "application/json"}}
                                << QList<QByteArray>{"Authorization", "x-api-key", "Cookie"};
        // A GET has no body to describe, so a Content-Type would be wrong here.
        QTest::addRow("fetch_ics") << Command::FetchIcs << Fields{}
                                   << QList<QByteArray>{"Authorization", "Content-Type", "Cookie"};
        QTest::addRow("list_ollama_models") << Command::OllamaModels << Fields{}
                                            << QList<QByteArray>{"Authorization", "Content-Type", "Cookie"};
    }

    void headers()
    {
        using Fields = QList<std::pair<QByteArray, QByteArray>>;
        QFETCH(Command, command);
        QFETCH(Fields, present);
        QFETCH(QList<QByteArray>, absent);

        Server server;
        server.enqueue(Response::json(successBody(command)));
        const bk::HostResult result = run(command, server.url());
        QVERIFY2(result.ok, qPrintable(result.error));
        const Server::Request &request = server.requests().first();
        // header() gives an optional, and the "<missing>" text makes a failure show whether the
        // field was left out or had another value.
        for (const auto &[name, value] : present)
            QCOMPARE(request.header(name).value_or("<missing>"), value);
        for (const QByteArray &name : absent)
            QVERIFY2(!request.header(name), name.constData());
        // The two relays that only read something use GET; the three chats post a body.
        const bool get = command == Command::FetchIcs || command == Command::OllamaModels;
        QCOMPARE(request.method, get ? QByteArray("GET") : QByteArray("POST"));
    }

    void replies_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("prefixOnly");

        // Three helpers write the rows. exact compares the whole text under a given status; prefix
        // is for answers that cannot be read, under status 200, and compares just the start, since
        // the rest describes the fault in the reader's words. prefixAt, further down, is prefix
        // with a status of its own.
        const auto exact = [](const char *name, Command c, int status, QByteArray body, bool ok,
                              QString text) {
            QTest::addRow("%s", name) << c << status << body << ok << text << false;
        };
        const auto prefix = [](const char *name, Command c, QByteArray body, QString text) {
            QTest::addRow("%s", name) << c << 200 << body << false << text << true;
        };
        const QString claudeParse = "Failed to parse Claude response: ";
        const QString openAiParse = "Failed to parse OpenAI response: ";
        const QString ollamaParse = "Failed to parse Ollama response: ";

        exact("claude reply", Command::Claude, 200, successBody(Command::Claude, "Hi \\u00e9 ✨"), true,
              "Hi é ✨");
        // A body holding a reply wins over the status, so a 500 still gives the text.
        exact("claude reply with an error status", Command::Claude, 500, successBody(Command::Claude), true,
              "fine");
        // An empty text is a reply like any other and must not be taken for missing content.
        exact("claude empty reply", Command::Claude, 200, R"({"content":[{"text":""}]})", true, "");
        // Just the first block is asked for its text. The second one has some, but it does not
        // make up for a first block without any.
        exact(
            "claude first block without text", Command::Claude, 200,
            R"({"content":[{"type":"tool_use","id":"t","name":"x","input":{}},{"type":"text","text":"late"}]})",
            false, "No content in Claude response");
        // A null text counts as no text, with the same message as an empty list of blocks. A
        // number, some rows below, is a parse failure instead, because its type is wrong.
        exact("claude text null", Command::Claude, 200, R"({"content":[{"text":null}]})", false,
              "No content in Claude response");
        exact("claude no blocks", Command::Claude, 200, R"({"content":[]})", false,
              "No content in Claude response");
        // An error object is valid JSON without the content member, so the reader reports which
        // member it missed rather than the message of the service.
        prefix("claude error object", Command::Claude,
               R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
               claudeParse + "missing member `content`");
        prefix("claude content null", Command::Claude, R"({"content":null})", claudeParse);
        prefix("claude text a number", Command::Claude, R"({"content":[{"text":5}]})", claudeParse);
        // The first block already holds a usable text, yet the answer is refused: later blocks are
        // checked too, so a body is accepted as a whole or not at all.
        prefix("claude later block not an object", Command::Claude, R"({"content":[{"text":"a"},"b"]})",
               claudeParse);
        prefix("claude HTML error page", Command::Claude, "<html><body>502 Bad Gateway</body></html>",
               claudeParse);
        prefix("claude truncated", Command::Claude, "{\"content\":[{\"text\":\"abc", claudeParse);
        prefix("claude empty body", Command::Claude, "", claudeParse);
        // Something after the closing brace makes the whole body unreadable, even though the
        // object before it is complete.
        prefix("claude trailing garbage", Command::Claude, R"({"content":[]} x)", claudeParse);
        prefix("claude top level array", Command::Claude, R"([{"content":[]}])", claudeParse);

        exact("openai reply", Command::OpenAi, 200, successBody(Command::OpenAi, "line\\nbreak"), true,
              "line\nbreak");
        exact("openai no choices", Command::OpenAi, 200, R"({"choices":[]})", false,
              "No choices in OpenAI response");
        // Here a null content is a parse failure, unlike a null text in a Claude block, which
        // counts as no content. The two readers differ, so a shared rule would break one of the
        // rows.
        prefix("openai content null", Command::OpenAi,
               R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"no"}}]})",
               openAiParse);
        prefix("openai error object", Command::OpenAi,
               R"({"error":{"message":"Rate limit","type":"requests","code":"rate_limit_exceeded"}})",
               openAiParse + "missing member `choices`");
        // The role is required although the reply does not contain it.
        prefix("openai message without role", Command::OpenAi, R"({"choices":[{"message":{"content":"x"}}]})",
               openAiParse);
        // As with Claude's blocks, a faulty later choice spoils an answer whose first choice is
        // fine.
        prefix("openai later choice without message", Command::OpenAi,
               R"({"choices":[{"message":{"role":"a","content":"x"}},{"index":1}]})", openAiParse);

        exact("ollama reply", Command::Ollama, 200, successBody(Command::Ollama, "mäh"), true, "mäh");
        // An object without message can still be read, so this is a missing message and not a
        // parse failure. A null message gives the same result in the next row.
        exact("ollama 404 with an error object", Command::Ollama, 404, R"({"error":"model 'm' not found"})",
              false, "No message in Ollama response");
        exact("ollama message null", Command::Ollama, 200, R"({"message":null,"done":true})", false,
              "No message in Ollama response");
        prefix("ollama message without content", Command::Ollama, R"({"message":{"role":"assistant"}})",
               ollamaParse);
        prefix("ollama message a string", Command::Ollama, R"({"message":"hi"})", ollamaParse);

        // Error statuses whose bodies decide: Ollama's own 400 answers, and providers' error
        // objects behind the statuses that Qt's client used to refuse to read.
        const auto prefixAt = [](const char *name, Command c, int status, QByteArray body, QString text) {
            // Same as prefix, with the status chosen by the row.
            QTest::addRow("%s", name) << c << status << body << false << text << true;
        };
        exact("ollama 400 model is required", Command::Ollama, 400, R"({"error":"model is required"})", false,
              "No message in Ollama response");
        exact("ollama 400 model does not support chat", Command::Ollama, 400,
              "{\"error\":\"\\\"all-minilm\\\" does not support chat\"}", false,
              "No message in Ollama response");
        // The same 400 that goes with an error object above gives a reply when the body has one:
        // the body is what counts.
        exact("ollama 400 carrying a reply", Command::Ollama, 400, successBody(Command::Ollama, "still"),
              true, "still");
        exact("openai 418 carrying a reply", Command::OpenAi, 418, successBody(Command::OpenAi, "tea"), true,
              "tea");
        // A 407 normally comes from a proxy. Sent by the server itself, it is a status like the
        // others, and its body is read. The proxy's own 407 is covered in
        // plainHttpGoesThroughTheSystemProxy().
        exact("claude 407 from the server itself", Command::Claude, 407, successBody(Command::Claude, "ok"),
              true, "ok");
        prefixAt("claude 400 error object", Command::Claude, 400,
                 R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens"}})",
                 claudeParse + "missing member `content`");
        prefixAt("openai 401 error object", Command::OpenAi, 401,
                 R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
                 openAiParse + "missing member `choices`");

        // The installed models: every element of `models` needs a string `name`; the status does
        // not decide, and Ollama's own error object is the server's complaint.
        const QByteArray tags =
            R"({"models":[{"name":"llama3.2:latest","model":"llama3.2:latest","size":2019393189,)"
            R"("details":{"families":["llama"]}},{"name":"gemma3:4b","model":"gemma3:4b"},)"
            R"({"name":"qwen2.5-coder:7b","model":"qwen2.5-coder:7b","details":null}]})";
        // The third entry has null details and the second has none. Both are accepted, since just
        // the names are needed.
        exact("models in the server's order", Command::OllamaModels, 200, tags, true,
              R"(["llama3.2:latest","gemma3:4b","qwen2.5-coder:7b"])");
        exact("models under an error status", Command::OllamaModels, 500, tags, true,
              R"(["llama3.2:latest","gemma3:4b","qwen2.5-coder:7b"])");
        // A repeated name keeps the place where it first appeared: b, a, b, a, c becomes b, a, c.
        // Sorting the list to remove repeats would fail here.
        exact("models, each name once", Command::OllamaModels, 200,
              R"({"models":[{"name":"b"},{"name":"a"},{"name":"b"},{"name":"a"},{"name":"c"}]})", true,
              R"(["b","a","c"])");
        // An empty name is left out without an error, while a null name or a missing one makes the
        // whole list unreadable.
        exact("models, empty names left out", Command::OllamaModels, 200,
              R"({"models":[{"name":""},{"name":"mäh:latest"}]})", true, R"(["mäh:latest"])");
        exact("models, none installed", Command::OllamaModels, 200, R"({"models":[]})", true, "[]");
        // When both are present the list wins, and the error text is dropped.
        exact("models beside an error", Command::OllamaModels, 200,
              R"({"error":"x","models":[{"name":"a"}]})", true, R"(["a"])");
        // An error text without a list is passed on behind "Ollama request failed: ", not behind
        // the prefix for unreadable answers.
        exact("models, the server's error", Command::OllamaModels, 500,
              R"({"error":"open /root/.ollama/models/manifests: permission denied"})", false,
              "Ollama request failed: open /root/.ollama/models/manifests: permission denied");
        prefix("models, 404 page", Command::OllamaModels, "404 page not found", ollamaParse);
        prefix("models, HTML", Command::OllamaModels, "<html><body>It works!</body></html>", ollamaParse);
        prefix("models, empty body", Command::OllamaModels, "", ollamaParse);
        prefix("models, top level array", Command::OllamaModels, R"([{"name":"a"}])", ollamaParse);
        // Neither a list nor an error: the message names the missing list. An error that is not a
        // string, in the next row, is treated the same way.
        prefix("models missing", Command::OllamaModels, R"({"tags":[]})",
               ollamaParse + "missing member `models`");
        prefix("models, error not a text", Command::OllamaModels, R"({"error":{"message":"x"}})",
               ollamaParse + "missing member `models`");
        prefix("models null", Command::OllamaModels, R"({"models":null})", ollamaParse);
        prefix("models an object", Command::OllamaModels, R"({"models":{"name":"a"}})", ollamaParse);
        // Two lists in one object are refused rather than letting the first or the last one win.
        prefix("models twice", Command::OllamaModels, R"({"models":[],"models":[{"name":"a"}]})",
               ollamaParse);
        prefix("models, an entry a string", Command::OllamaModels, R"({"models":[{"name":"a"},"b"]})",
               ollamaParse);
        // The index counts from zero, so models[1] is the second entry.
        prefix("models, an entry without name", Command::OllamaModels,
               R"({"models":[{"name":"a"},{"model":"b"}]})",
               ollamaParse + "missing member `name` in `models[1]`");
        prefix("models, a name a number", Command::OllamaModels, R"({"models":[{"name":7}]})", ollamaParse);
        prefix("models, a name null", Command::OllamaModels, R"({"models":[{"name":null}]})", ollamaParse);
        // The brackets are never closed, so the body is also cut short. The message has to speak
        // of the nesting, which shows that the reader stops at the limit and does not run on to
        // the end.
        prefix("models nested deep", Command::OllamaModels,
               R"({"models":[{"name":"a","details":)" + QByteArray(100000, '['),
               ollamaParse + "nesting deeper than 256");

        // A reader calling itself once per level without a limit could run out of stack on a
        // million of them. The limit of 256 has to end it with an ordinary error.
        prefix("claude nested a million deep", Command::Claude,
               R"({"content":[{"input":)" + QByteArray(1000000, '['),
               claudeParse + "nesting deeper than 256");
        // Each of the 200000 spaces is replaced by the five characters that open an object with
        // one member, giving a million bytes of nested objects. The limit has to count objects as
        // well as arrays.
        prefix("openai nested objects", Command::OpenAi, QByteArray(200000, ' ').replace(" ", "{\"a\":"),
               openAiParse + "nesting deeper than 256");
        // The arrays reach about 200 levels, under the limit of 256, and stand in a member nobody
        // asks for. They have to be passed over without losing the message that follows.
        exact("ollama 200 levels is fine", Command::Ollama, 200,
              R"({"x":)" + QByteArray(200, '[') + QByteArray(200, ']') +
                  R"(,"message":{"role":"a","content":"ok"}})",
              true, "ok");
    }

    void replies()
    {
        QFETCH(Command, command);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        QFETCH(bool, prefixOnly);

        Server server;
        server.enqueue(Response::json(body, status));
        const bk::HostResult result =
            run(command, server.url(), json::array({{{"role", "user"}, {"content", "q"}}}));

        QCOMPARE(result.ok, ok);
        if (prefixOnly) {
            QVERIFY2(result.error.startsWith(expected), qPrintable(result.error));
            // An expected text ending in a backquote names a missing member and may be the
            // complete error. For the others something has to follow, so a bare prefix without a
            // reason fails the test.
            QVERIFY2(result.error.size() > expected.size() || expected.endsWith(QLatin1String("`")),
                     "the client's description follows the prefix");
            // Some bodies are a million bytes long; an error that quoted them in full would end up
            // in front of the user.
            QVERIFY2(result.error.size() < 400, "errors stay short whatever the body");
        } else {
            QCOMPARE(resultText(result), expected);
        }
    }

    void hugeBodies()
    {
        // A 50 MB reply text, and a Claude answer of five million empty blocks that a reader
        // building a tree would need half a gigabyte for.
        constexpr qsizetype Size = 50 * 1024 * 1024;
        Server server;
        // 52428800 characters of plain text, which need no escaping when pasted into the answer.
        QByteArray text(Size, 'a');
        server.enqueue(Response::json(successBody(Command::Ollama, text)));
        QByteArray blocks = R"({"content":[)";
        constexpr qsizetype BlocksSize = 16 * 1024 * 1024;
        // Enough room to build the body without moving it. The loop passes its limit by at most
        // two bytes, since each step adds three, and the ending takes four more, so 16 spare bytes
        // suffice.
        blocks.reserve(BlocksSize + 16);
        while (blocks.size() < BlocksSize)
            blocks += "{},";
        // The last block comes without a comma, which keeps the array valid JSON. The first block
        // has no text, so the expected outcome is missing content and not a parse failure.
        blocks += "{}]}";
        server.enqueue(Response::json(blocks));

        // Answers are handed out in the order they were queued, so the Ollama call has to come
        // before the Claude call.
        const bk::HostResult reply = run(Command::Ollama, server.url());
        QVERIFY2(reply.ok, qPrintable(reply.error));
        // get_ref looks at the stored string in place, where get would copy all 50 MB just to
        // learn the size.
        QCOMPARE(reply.value.get_ref<const std::string &>().size(), std::size_t(Size));
        QCOMPARE(resultText(run(Command::Claude, server.url())), QString("No content in Claude response"));
    }

    void mangledBodies()
    {
        // Seeded byte flips, cuts and splices of real answer shapes: every reader either finds a
        // reply or says in a few words why not, and never falls over.
        const QList<QByteArray> seeds = {successBody(Command::Claude), successBody(Command::OpenAi),
                                         successBody(Command::Ollama), successBody(Command::OllamaModels),
                                         R"({"error":{"message":"x"}})"};
        // Characters that mean something in JSON: brackets, quotes, separators, the backslash, and
        // parts of numbers and of true, false and null. They reach more branches of a reader than
        // random bytes would.
        const QByteArray alphabet = "{}[]\":,\\ 0e-.tfnu";
        // A fixed seed gives the same bodies on each run, so a failure can be repeated.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 3000; ++round) {
            QByteArray body = seeds[random.bounded(seeds.size())];
            const int edits = 1 + random.bounded(4);
            for (int e = 0; e < edits; ++e) {
                // The added one allows a position right at the end. It also keeps the bound above
                // zero after a cut at position 0 has left the body empty.
                const auto at = static_cast<qsizetype>(random.bounded(static_cast<int>(body.size()) + 1));
                // One edit in three inserts a character, one cuts the rest off, and one puts a
                // whole seed into the middle. Edits build on each other, so a body can be cut and
                // then grow again.
                switch (random.bounded(3)) {
                case 0:
                    body.insert(at, alphabet[random.bounded(alphabet.size())]);
                    break;
                case 1:
                    body.truncate(at);
                    break;
                default:
                    body.insert(at, seeds[random.bounded(seeds.size())]);
                }
            }
            // Each reader gets the body whatever service the seed came from, so they also meet
            // well-formed answers meant for another one.
            for (auto read : {&bk::readClaudeReply, &bk::readOpenAiReply, &bk::readOllamaReply}) {
                const bk::ProviderReply reply = read(body);
                if (reply.kind == bk::ProviderReply::Kind::Unreadable)
                    QVERIFY2(!reply.text.empty() && reply.text.size() < 400, body.constData());
            }
            const bk::ModelListReply list = bk::readOllamaModelList(body);
            // Any text besides a list of names has to stay short, but just an unreadable answer
            // must have one: the text of a server's own error comes from the body and may be
            // empty.
            if (list.kind != bk::ModelListReply::Kind::Names)
                QVERIFY2(list.text.size() < 400, body.constData());
            if (list.kind == bk::ModelListReply::Kind::Unreadable)
                QVERIFY2(!list.text.empty(), body.constData());
        }
    }

    void connectionRefused_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("prefix");
        // "request failed" is for the time before any answer arrived. Once a status line is there,
        // the prefixes of unreadablePrefix() apply instead.
        QTest::addRow("claude") << Command::Claude << "Claude request failed: ";
        QTest::addRow("openai") << Command::OpenAi << "OpenAI request failed: ";
        QTest::addRow("ollama") << Command::Ollama << "Ollama request failed: ";
        QTest::addRow("fetch_ics") << Command::FetchIcs << "Failed to fetch ICS: ";
        QTest::addRow("list_ollama_models") << Command::OllamaModels << "Ollama request failed: ";
    }

    void connectionRefused()
    {
        QFETCH(Command, command);
        QFETCH(QString, prefix);
        const bk::HostResult result = run(command, QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        QVERIFY(!result.ok);
        // The prefix alone is not enough; the reason for the failure has to follow it.
        QVERIFY2(result.error.startsWith(prefix) && result.error.size() > prefix.size(),
                 qPrintable(result.error));
        // The error is shown to people, so the key used for the request must not turn up in it.
        QVERIFY(!result.error.contains("sk-test-key"));
    }

    void keysThatCannotBeHeaders_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<std::string>("key");
        QTest::addColumn<QString>("expected");
        const QString claude = "Claude request failed: the API key is not a valid HTTP header value";
        const QString openAi = "OpenAI request failed: the API key is not a valid HTTP header value";
        // A line break would end the header field, and what follows would become a field of its
        // own. The key is refused as a whole, not shortened or cleaned.
        QTest::addRow("claude, line break")
            << Command::Claude << std::string("sk-1\r\nX-Injected: yes") << claude;
        QTest::addRow("openai, line break")
            << Command::OpenAi << std::string("sk-1\r\nX-Injected: yes") << openAi;
        QTest::addRow("claude, control character") << Command::Claude << std::string("sk-\x01") << claude;
        QTest::addRow("openai, delete") << Command::OpenAi << std::string("sk-\x7f") << openAi;
        // These letters have no place in Latin-1, and so no single-byte form for a header value.
        QTest::addRow("claude, beyond Latin-1") << Command::Claude << std::string("sk-ключ") << claude;
    }

    void keysThatCannotBeHeaders()
    {
        QFETCH(Command, command);
        QFETCH(std::string, key);
        QFETCH(QString, expected);
        Server server;
        server.enqueue(Response::json(successBody(command)));
        const bk::HostResult result = run(command, server.url(), json::array(), key);
        QCOMPARE(resultText(result), expected);
        QVERIFY(!result.ok);
        // The refusal comes before anything is sent: the server saw no connection, and the queued
        // answer stays unused.
        QCOMPARE(server.connections(), 0);
    }

    void addressesThatAreNotWebAddresses_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<std::string>("address");
        QTest::addColumn<QString>("prefix");
        QTest::addRow("ollama, local file")
            << Command::Ollama << std::string("file:///etc") << "Ollama request failed: ";
        // Ports end at 65535, so this address is invalid although its scheme is fine.
        QTest::addRow("ollama, port out of range")
            << Command::Ollama << std::string("http://127.0.0.1:99999") << "Ollama request failed: ";
        // The part before the colon reads as a scheme here, so this is an address with the unknown
        // scheme "localhost" and not a host with a port.
        QTest::addRow("ollama, no scheme")
            << Command::Ollama << std::string("localhost:11434") << "Ollama request failed: ";
        QTest::addRow("fetch_ics, local file")
            << Command::FetchIcs << std::string("file:///etc/hostname") << "Failed to fetch ICS: ";
        QTest::addRow("fetch_ics, empty") << Command::FetchIcs << std::string() << "Failed to fetch ICS: ";
        QTest::addRow("list_ollama_models, local file")
            << Command::OllamaModels << std::string("file:///etc") << "Ollama request failed: ";
        QTest::addRow("list_ollama_models, no scheme")
            << Command::OllamaModels << std::string("localhost:11434") << "Ollama request failed: ";
        QTest::addRow("list_ollama_models, empty")
            << Command::OllamaModels << std::string() << "Ollama request failed: ";
    }

    void addressesThatAreNotWebAddresses()
    {
        QFETCH(Command, command);
        QFETCH(std::string, address);
        QFETCH(QString, prefix);
        // The base is empty and the address goes in as the suffix, so the relay gets exactly the
        // text of the row. This works just for relays that take an address with each call, which
        // is why Claude and OpenAI have no rows.
        const bk::HostResult result = run(command, QString(), json::array(), "k", address);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(prefix) && result.error.size() > prefix.size(),
                 qPrintable(result.error));
    }

    void statusesAreAnswers_data()
    {
        // Every status a server can send. Once a status line has arrived the body decides, so a
        // reply is a reply and a calendar is a calendar under any code. A 1xx only announces the
        // final response, which is the answer; a 1xx with nothing after it is an answer cut off.
        // 204 and 304 never carry a body, whatever follows their header fields.
        QTest::addColumn<Command>("command");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");

        // Announced by Content-Length and really sent after a 204 or 304, so a client that
        // believed the length would return this sentence as the answer.
        const QByteArray bodyless = "the body of a response that cannot have one";
        // One relay that needs JSON and one that takes any text, so the two ways of judging a body
        // are both covered.
        for (const Command command : {Command::Ollama, Command::FetchIcs}) {
            // The same words become the chat reply for one relay and the whole calendar for the
            // other, so both expect the same text.
            const QByteArray body = successBody(command, "BEGIN:VCALENDAR");
            const char *name = commandName(command);
            for (int status = 100; status <= 599; ++status) {
                QList<QByteArray> fields;
                // These two statuses usually come with a challenge, and an HTTP client may react
                // to it by trying to log in. With the field present, the body still has to be
                // returned as the answer.
                if (status == 401)
                    fields = {"WWW-Authenticate: Bearer realm=\"api\""};
                if (status == 407)
                    fields = {"Proxy-Authenticate: Basic realm=\"proxy\""};
                // The first row sends the interim response and a final 200 in one piece; the
                // second stops after the interim one, which is not an answer. 101 is treated like
                // the rest of the range.
                if (status < 200) {
                    QTest::addRow("%s %d, then the final answer", name, status)
                        << command << head(status, {"Link: </a>"}) + lengthHead(200, body) + body << true
                        << QString("BEGIN:VCALENDAR");
                    QTest::addRow("%s %d alone", name, status)
                        << command << head(status, {}) << false << unreadablePrefix(command);
                } else if (status == 204 || status == 304) {
                    // The body is empty in both cases. An empty calendar text is a success, but an
                    // empty chat answer is not JSON and so fails to parse.
                    const bool feed = command == Command::FetchIcs;
                    QTest::addRow("%s %d", name, status)
                        << command << lengthHead(status, bodyless, fields) + bodyless << feed
                        << (feed ? QString() : unreadablePrefix(command));
                } else {
                    QTest::addRow("%s %d", name, status) << command << lengthHead(status, body, fields) + body
                                                         << true << QString("BEGIN:VCALENDAR");
                }
            }
        }
    }

    void statusesAreAnswers()
    {
        QFETCH(Command, command);
        QFETCH(QByteArray, wire);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        Server server;
        // Sends the prepared bytes as they are, so status, header and body are exactly those of
        // the row, even where they contradict each other.
        server.setResponder([&](const Server::Request &) { return Response::raw(wire); });
        const bk::HostResult result = run(command, server.url());
        // On a mismatch the message shows the text that came back, which a plain comparison of two
        // flags would hide.
        QVERIFY2(result.ok == ok, qPrintable(resultText(result)));
        if (ok) {
            QCOMPARE(resultText(result), expected);
        } else {
            QVERIFY2(result.error.startsWith(expected) && result.error.size() > expected.size(),
                     qPrintable(result.error));
        }
        // Also holds for 401, 407 and the redirect codes: without a Location there is nothing to
        // follow, and no status may cause a second attempt.
        QCOMPARE(server.requests().size(), 1);
    }

    void cutOffAnswers_data()
    {
        // The server writes exactly these bytes and closes. A body short of its Content-Length,
        // or a chunked body without its last chunk, is a failed read for every relay, every
        // time; one that is whole by its own framing is read, close or no close.
        QTest::addColumn<Command>("command");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("whole");

        for (const Command command : {Command::Claude, Command::OpenAi, Command::Ollama, Command::FetchIcs}) {
            const QByteArray body = successBody(command, "whole");
            const QByteArray sized = lengthHead(200, body);
            const QByteArray chunkedHead =
                head(200, {"Content-Type: application/json", "Transfer-Encoding: chunked"});
            // The body is sent in two chunks, so that a cut can also fall exactly between them.
            const qsizetype half = body.size() / 2;
            const QByteArray chunked = chunkedHead + chunk(body.left(half)) + chunk(body.mid(half));
            const char *name = commandName(command);
            const auto cut = [&](const char *where, const QByteArray &wire) {
                QTest::addRow("%s, %s", name, where) << command << wire << false;
            };
            const auto whole = [&](const char *how, const QByteArray &wire) {
                QTest::addRow("%s, %s", name, how) << command << wire << true;
            };
            // The header ends in two line breaks, four bytes. Without the last three, even the
            // final header line is incomplete.
            cut("in the header fields", sized.left(sized.size() - 3));
            cut("after an interim response", head(100, {}));
            cut("after the header fields", sized);
            cut("mid-body", sized + body.left(half));
            // The smallest possible loss. The text may look nearly whole, so the announced length
            // has to decide.
            cut("one byte short", sized + body.chopped(1));
            cut("chunked, after the header fields", chunkedHead);
            // The digit could be a complete size or the start of a longer one; without its line
            // end nobody can tell.
            cut("chunked, in a chunk size", chunkedHead + "1");
            cut("chunked, mid-chunk", chunkedHead + chunk(body).left(10));
            cut("chunked, before the second chunk", chunkedHead + chunk(body.left(half)));
            // All of the content has arrived here, but without the chunk of size 0 the reader
            // cannot know that. It has to fail even though the JSON would parse.
            cut("chunked, before the last chunk", chunked);
            // The last chunk has begun, but the blank line after its possible trailer fields is
            // missing.
            cut("chunked, in the last chunk", chunked + "0\r\n");
            whole("whole by its length", sized + body);
            whole("whole in chunks", chunked + "0\r\n\r\n");
            // The extension after the size and the trailer field after the last chunk have to be
            // skipped, leaving nothing of either in the body.
            whole("chunked with extensions and trailer fields",
                  chunkedHead + "3;name=value\r\n" + body.left(3) + "\r\n" + chunk(body.mid(3)) +
                      "0\r\nX-Trailer: t\r\n\r\n");
            // With neither a length nor chunks, the close itself marks the end of the body. The
            // same close that spoils the rows above makes this one complete.
            whole("ended by the close", head(200, {"Content-Type: application/json"}) + body);
        }
    }

    void cutOffAnswers()
    {
        QFETCH(Command, command);
        QFETCH(QByteArray, wire);
        QFETCH(bool, whole);
        const QString prefix = unreadablePrefix(command);
        Server server;
        server.setResponder([&](const Server::Request &) { return Response::raw(wire); });
        // Repeated, since the fault this guards against showed in a few runs out of many.
        constexpr int Runs = 8;
        for (int attempt = 0; attempt < Runs; ++attempt) {
            const bk::HostResult result = run(command, server.url());
            if (whole) {
                QVERIFY2(result.ok, qPrintable(result.error));
                QCOMPARE(resultText(result), QString("whole"));
            } else {
                // Checked even where the bytes that arrived would make sense, so a shortened
                // calendar is never returned as if it were whole.
                QVERIFY(!result.ok);
                QVERIFY2(result.error.startsWith(prefix) && result.error.size() > prefix.size(),
                         qPrintable(result.error));
            }
        }
        // A request is sent once: an answer cut off is never asked for again behind our back.
        QCOMPARE(server.requests().size(), Runs);
    }

    void readerIgnoresHowBytesAreSplit_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");

        const auto add = [](const char *name, QByteArray message, bool complete, int status, QByteArray body,
                            QString error = {}) {
            // A status of 0 stands for no valid status line. The body of a failed message is what
            // had arrived by then, and is compared just where the row gives one.
            QTest::addRow("%s", name) << message << complete << status << body << error;
        };
        add("by length, extra bytes after it ignored", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef",
            true, 200, "abc");
        add("line feeds alone, no reason phrase", "HTTP/1.0 404\nContent-Length: 2\n\nno", true, 404, "no");
        // The coding name is written with a capital and the second size as a capital A, which is
        // 10. The chunks of 2 and 10 bytes make a body of 12.
        add("chunked in pieces",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
            "Chunked\r\n\r\n2\r\nab\r\nA;x=1\r\n0123456789\r\n0\r\n\r\n",
            true, 200, "ab0123456789");
        // The number 2 appears three times, in two fields, one of them holding a list. Equal
        // values count as one length, while the row with 2 and 3 further down fails.
        add("repeated lengths that agree",
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2, 2\r\n\r\nok", true, 200, "ok");
        add("folded header line", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 1\r\n\r\n!", true,
            200, "!");
        // Two interim responses come first, one with a header field. The status reported has to be
        // 500, from the final one.
        add("interim responses passed over",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 500 E\r\n"
            "Content-Length: 1\r\n\r\nx",
            true, 500, "x");
        // The announced nine bytes do not belong to this response, and it is complete as soon as
        // its header ends.
        add("304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\nnot read!", true, 304,
            "");
        add("no length runs to the close", "HTTP/1.1 200 OK\r\n\r\nto the end", true, 200, "to the end");
        add("zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 200, "");
        add("lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
            false, 200, "", "the Content-Length of the response is not one valid length");
        add("negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, 200, "",
            "the Content-Length of the response is not one valid length");
        add("chunk size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
            false, 200, "", "a chunk size of the body is malformed");
        // After the single byte a, the reader expects a line end and finds b. Reading on
        // regardless would shift all later chunk sizes.
        add("chunk longer than its size",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", false, 200, "",
            "a chunk of the body does not end where its size says");
        // Chunks alone could be taken apart, but the content would still be compressed, so the
        // answer is refused and the error names the coding.
        add("transfer coding it cannot read", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
            false, 200, "", "the body has a transfer coding this client does not read: gzip, chunked");
        add("not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, 0, "", "the answer is not an HTTP/1 response");
        add("status out of range", "HTTP/1.1 999 Odd\r\n\r\n", false, 0, "",
            "the answer is not an HTTP/1 response");
        add("header line without a colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, 200, "",
            "a header line of the response is malformed");
        // The line is never ended, so the limit has to apply while bytes are still coming in and
        // not just when a line is complete.
        add("line too long", "HTTP/1.1 200 OK\r\nX: " + QByteArray(bk::HttpResponseReader::MaxLine + 1, 'a'),
            false, 200, "", "a line of the response is too long");
        // The two bytes that arrived stay available after the failure, and the error gives both
        // counts.
        add("cut short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", false, 200, "ab",
            "the connection closed after 2 of 5 body bytes");
        add("cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
            false, 200, "ab", "the connection closed before the last chunk of the body (2 bytes arrived)");
        add("cut in the trailer fields",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n", false, 200, "",
            "the connection closed in the trailer fields of a chunked body");
        // The interim status stays visible although there is no final response, so the caller can
        // tell that the server did answer.
        add("cut after an interim response", "HTTP/1.1 100 Continue\r\n\r\n", false, 100, "",
            "the connection closed after an interim response, before the final one");
        add("nothing at all", "", false, 0, "", "the connection closed before a response arrived");
    }

    void readerIgnoresHowBytesAreSplit()
    {
        // The same message fed whole, byte by byte and split in two at every point, then the
        // connection closed: the verdict depends on the bytes alone.
        QFETCH(QByteArray, message);
        QFETCH(bool, complete);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);

        QList<QList<QByteArray>> feeds = {{message}};
        QList<QByteArray> bytes;
        // One piece for each byte, so every state of the reader is entered with the next byte
        // still to come. An empty message gives an empty list, and the reader is then closed
        // without being fed.
        for (const char c : message)
            bytes.append(QByteArray(1, c));
        feeds.append(bytes);
        // The work grows with the square of the length, so messages of 400 bytes or more are
        // tested just whole and byte by byte.
        for (qsizetype at = 1; at < message.size() && message.size() < 400; ++at)
            feeds.append({message.left(at), message.mid(at)});
        for (const QList<QByteArray> &pieces : feeds) {
            bk::HttpResponseReader reader;
            for (const QByteArray &piece : pieces)
                reader.feed(piece);
            // Tells the reader that no more bytes will come. For a body without a length this
            // completes it, for an unfinished one it is the failure, and a message that was
            // already whole stays so.
            reader.close();
            const QByteArray where = "split in " + QByteArray::number(pieces.size()) + " at " +
                                     QByteArray::number(pieces.isEmpty() ? 0 : pieces.first().size());
            QVERIFY2(reader.isComplete() == complete, where.constData());
            // After the close a reader is either complete or failed, never both and never
            // undecided.
            QVERIFY2(reader.hasFailed() != complete, where.constData());
            if (status)
                QCOMPARE(reader.status(), status);
            else
                QVERIFY(!reader.statusArrived());
            if (complete || !body.isEmpty())
                QCOMPARE(reader.body(), body);
            // Complete rows leave the expected error empty, so this also checks that success comes
            // without a message.
            QCOMPARE(reader.error(), error);
        }
    }

    void bodyCutOff_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("prefix");
        QTest::addRow("claude") << Command::Claude << "Failed to parse Claude response: ";
        QTest::addRow("openai") << Command::OpenAi << "Failed to parse OpenAI response: ";
        QTest::addRow("ollama") << Command::Ollama << "Failed to parse Ollama response: ";
        QTest::addRow("fetch_ics") << Command::FetchIcs << "Failed to read ICS body: ";
        QTest::addRow("list_ollama_models") << Command::OllamaModels << "Failed to parse Ollama response: ";
    }

    void bodyCutOff()
    {
        // The response has begun (status and headers) when the server hangs up in the body.
        QFETCH(Command, command);
        QFETCH(QString, prefix);
        Server server;
        Response response = Response::json(successBody(command, QByteArray(4000, 'x')));
        // The body is over 4000 bytes long, so a close this early lands well inside it while the
        // announced length promises far more.
        response.closeAfter = 30;
        server.enqueue(response);
        const bk::HostResult result = run(command, server.url());
        QVERIFY(!result.ok);
        // The prefix belongs to an unreadable answer and not to a failed request, because the
        // header had arrived before the connection was lost.
        QVERIFY2(result.error.startsWith(prefix) && result.error.size() > prefix.size(),
                 qPrintable(result.error));
    }

    void untrustedCertificate_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("prefix");
        QTest::addRow("claude") << Command::Claude << "Claude request failed: ";
        QTest::addRow("fetch_ics") << Command::FetchIcs << "Failed to fetch ICS: ";
    }

    void untrustedCertificate()
    {
        QFETCH(Command, command);
        QFETCH(QString, prefix);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const std::optional<SelfSigned> identity = SelfSigned::make();
        if (!identity)
            QSKIP("the openssl command is not available");
        QVERIFY(!identity->certificate.isNull() && !identity->key.isNull());
        Server server(identity->certificate, identity->key);
        server.enqueue(Response::json(successBody(command)));

        const bk::HostResult result = run(command, server.url(), json::array());
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(prefix) && result.error.size() > prefix.size(),
                 qPrintable(result.error));
        QVERIFY(!result.error.contains("sk-test-key"));
        // The client did reach the server, so the failure comes from the certificate and not from
        // a wrong address. No request arrived, which means that the header with the key was never
        // sent.
        QVERIFY(server.connections() >= 1);
        QCOMPARE(server.requests().size(), 0);
    }

    void feedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fetched");
        // %2F has to stay encoded: turned into a plain slash, the value of key would no longer be
        // the one in the address.
        QTest::addRow("webcal") << "webcal://calendar.example/cal/basic.ics?key=a%2Fb"
                                << "https://calendar.example/cal/basic.ics?key=a%2Fb";
        QTest::addRow("webcals") << "webcals://calendar.example/x.ics"
                                 << "https://calendar.example/x.ics";
        // Schemes are compared without regard to case, and the port is carried over.
        QTest::addRow("capitals") << "WEBCAL://calendar.example:8443/x"
                                  << "https://calendar.example:8443/x";
        QTest::addRow("http as written") << "http://calendar.example/x"
                                         << "http://calendar.example/x";
        QTest::addRow("https as written") << "https://calendar.example/x"
                                          << "https://calendar.example/x";
        // Just the scheme is replaced. A host name that starts with the same letters must not be
        // touched.
        QTest::addRow("a webcal-like host is no scheme") << "http://webcal.example/x"
                                                         << "http://webcal.example/x";
    }

    void feedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, fetched);
        QCOMPARE(bk::feedAddress(address).toString(QUrl::FullyEncoded), fetched);
    }

    // The subscription schemes reach the server over TLS: the loopback server's own certificate is
    // refused, as for https, after a connection was made; nothing is refused as a non-web address.
    void webcalIsFetchedOverHttps_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addRow("webcal") << "webcal";
        QTest::addRow("webcals") << "webcals";
    }

    void webcalIsFetchedOverHttps()
    {
        QFETCH(QString, scheme);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const std::optional<SelfSigned> identity = SelfSigned::make();
        if (!identity)
            QSKIP("the openssl command is not available");
        QVERIFY(!identity->certificate.isNull() && !identity->key.isNull());
        Server server(identity->certificate, identity->key);
        server.enqueue(Response::json(successBody(Command::FetchIcs)));
        QUrl address(server.url("/feed.ics"));
        QCOMPARE(address.scheme(), QString("https"));
        // Host, port and path stay the same, so the relay has to turn the scheme back into https
        // to reach this server at all.
        address.setScheme(scheme);

        const bk::HostResult result = run(Command::FetchIcs, address.toString());
        QVERIFY(!result.ok);
        // "not a valid" would mean that the address had been turned down before any connection was
        // tried, which is the wrong reason to fail.
        QVERIFY2(result.error.startsWith("Failed to fetch ICS: ") && !result.error.contains("not a valid"),
                 qPrintable(result.error));
        QVERIFY(server.connections() >= 1);
        QCOMPARE(server.requests().size(), 0);
    }

    void feedText_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        QTest::addRow("UTF-8 without charset") << QByteArray("text/calendar") << 200
                                               << QByteArray("SUMMARY:Café ☕") << QString("SUMMARY:Café ☕");
        // The byte 80 is a control character in strict ISO-8859-1 but the euro sign in
        // windows-1252. The label is read as the latter, as web browsers do.
        QTest::addRow("ISO-8859-1 named") << QByteArray("text/calendar; charset=ISO-8859-1") << 200
                                          << QByteArray("Caf\xe9 \x80") << QString("Café €");
        // Without a charset the text is UTF-8, where a lone E9 is invalid. It becomes one
        // replacement character and the text around it survives.
        QTest::addRow("ISO-8859-1 unnamed")
            << QByteArray("text/calendar") << 200 << QByteArray("Caf\xe9!") << QString("Caf\uFFFD!");
        // The quotes and the spaces inside them are removed before the label is looked up.
        QTest::addRow("quoted label with spaces")
            << QByteArray("text/calendar;charset=\" Latin1 \"") << 200 << QByteArray("\xe9") << QString("é");
        QTest::addRow("us-ascii means windows-1252") << QByteArray("text/plain; format=x; charset=us-ascii")
                                                     << 200 << QByteArray("\x93q\x94") << QString("“q”");
        QTest::addRow("unknown label falls back to UTF-8")
            << QByteArray("text/calendar; charset=x-klingon") << 200 << QByteArray("é\xff")
            << QString("é\uFFFD");
        // The length is given because the text contains zero bytes, at which a plain C string
        // would end.
        QTest::addRow("UTF-16LE mark")
            << QByteArray("text/calendar") << 200 << QByteArray("\xff\xfeO\0K\0", 6) << QString("OK");
        // The mark FE FF says big-endian: 00 E9 is é and 26 3A is ☺. Read by the charset in the
        // header, each byte would become a character of its own.
        QTest::addRow("UTF-16BE mark beats the charset")
            << QByteArray("text/calendar; charset=iso-8859-1") << 200
            << QByteArray("\xfe\xff\0\xe9\x26\x3a", 6) << QString("é☺");
        // The mark also wins over windows-1252 here. Just the first one is removed; the second is
        // part of the text and remains as U+FEFF.
        QTest::addRow("UTF-8 mark removed once")
            << QByteArray("text/calendar; charset=windows-1252") << 200
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbfé") << QString("\uFEFFé");
        // After A comes D83D, the first half of a pair whose second half is missing, and then a
        // single byte of the next unit. Each gives one replacement character. The B is a separate
        // literal because it would otherwise be read as a further digit of the hexadecimal escape
        // before it.
        QTest::addRow("UTF-16 cut in half a unit")
            << QByteArray("text/calendar; charset=utf-16le") << 200
            << QByteArray("A\0\x3d\xd8", 4) + QByteArray("B", 1) << QString("A\uFFFD\uFFFD");
        QTest::addRow("KOI8-R") << QByteArray("text/calendar; charset=koi8-r") << 200
                                << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4") << QString("Привет");
        // The relay does not judge the status or whether the text is a calendar; the page is
        // handed on as it is.
        QTest::addRow("404 page is text")
            << QByteArray("text/html; charset=utf-8") << 404 << QByteArray("<html><h1>Not Found</h1></html>")
            << QString("<html><h1>Not Found</h1></html>");
    }

    void feedText()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        Server server;
        Response response;
        response.status = status;
        // Built by hand, not with Response::json(), so that the Content-Type is the one from the
        // row.
        response.headers = {{"Content-Type", contentType}};
        response.body = body;
        server.enqueue(response);
        const bk::HostResult result = run(Command::FetchIcs, server.url("/feed.ics"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(resultText(result), text);
    }

    void redirectsAreFollowed()
    {
        // Answers go by path: Qt 6.4 sometimes repeats the first GET on a second connection.
        Server server;
        server.setResponder([](const Server::Request &request) {
            Response response = Response::json("BEGIN:VCALENDAR");
            if (request.target == "/feed.ics") {
                response.status = 302;
                response.reason = "Found";
                // The address is relative, so the client has to resolve it against the one it
                // first asked for.
                response.headers = {{"Location", "/elsewhere.ics"}};
                response.body.clear();
            }
            return response;
        });
        bk::HostCommands commands(nullptr);
        std::optional<bk::HostResult> feed;
        commands.call("fetch_ics", {{"url", server.url("/feed.ics").toStdString()}}, nullptr,
                      [&](const bk::HostResult &r) { feed = r; });
        QTRY_VERIFY_WITH_TIMEOUT(feed.has_value(), 20000);
        QCOMPARE(resultText(*feed), QString("BEGIN:VCALENDAR"));
        // Looks at the last request rather than at the number of them, since the first may be
        // repeated.
        QCOMPARE(server.requests().last().target, QByteArray("/elsewhere.ics"));
    }

    void answersArriveInTheirOwnOrder()
    {
        // The command table's own backends and thread pool: a slow chat must not hold back a fetch
        // started after it, and each answer reaches its own call on this thread.
        Server server;
        server.setResponder([](const Server::Request &request) {
            Response response = Response::json(successBody(Command::Ollama, "slow"));
            if (request.target == "/feed.ics")
                response = Response::json("BEGIN:VCALENDAR");
            // The chat answer is kept back until release() is called, so the order of the two
            // answers does not depend on timing.
            response.held = request.target == "/api/chat";
            return response;
        });
        bk::HostCommands commands(nullptr);
        std::optional<bk::HostResult> chat;
        std::optional<bk::HostResult> feed;
        QThread *answeredOn = nullptr;
        commands.call("chat_ollama",
                      {{"baseUrl", server.url().toStdString()}, {"model", "m"}, {"messages", json::array()}},
                      nullptr, [&](const bk::HostResult &r) { chat = r; });
        commands.call("fetch_ics", {{"url", server.url("/feed.ics").toStdString()}}, nullptr,
                      [&](const bk::HostResult &r) {
                          feed = r;
                          // Remembers the thread of the callback. The work is done elsewhere, so
                          // the answer has to be carried back to the thread that made the call.
                          answeredOn = QThread::currentThread();
                      });

        QTRY_VERIFY_WITH_TIMEOUT(feed.has_value(), 20000);
        QCOMPARE(resultText(*feed), QString("BEGIN:VCALENDAR"));
        QCOMPARE(answeredOn, QThread::currentThread());
        QVERIFY(!chat);
        // The calendar may be finished before the chat request has reached the server, so wait for
        // both before looking for the one to release.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 20000);
        // The two calls run side by side, and either request can arrive first, so the position is
        // looked up.
        const int chatRequest = server.requests().at(0).target == "/api/chat" ? 0 : 1;
        QVERIFY(server.release(chatRequest));
        QTRY_VERIFY_WITH_TIMEOUT(chat.has_value(), 20000);
        QCOMPARE(resultText(*chat), QString("slow"));
    }

    void plainHttpGoesThroughTheSystemProxy_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::addRow("fetch_ics") << Command::FetchIcs << 200 << true << "BEGIN:VCALENDAR";
        QTest::addRow("ollama") << Command::Ollama << 200 << true << "BEGIN:VCALENDAR";
        // Asked for its own credentials, the proxy has refused; the server was never reached.
        QTest::addRow("fetch_ics, the proxy wants credentials")
            << Command::FetchIcs << 407 << false << "Failed to fetch ICS: ";
        // Differs from the 407 rows in replies(), where the server was asked directly: there the
        // body is read, here the request counts as failed before any answer.
        QTest::addRow("ollama, the proxy wants credentials")
            << Command::Ollama << 407 << false << "Ollama request failed: ";
    }

    void plainHttpGoesThroughTheSystemProxy()
    {
        // The loopback server stands in for a proxy named the usual way, in http_proxy. It gets
        // the whole address in the request line, for a host that does not even resolve.
        QFETCH(Command, command);
        QFETCH(int, status);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        Server proxy;
        proxy.setResponder([&](const Server::Request &) {
            Response response = Response::json(successBody(command, "BEGIN:VCALENDAR"), status);
            if (status == 407)
                response.headers.append(
                    std::pair<QByteArray, QByteArray>("Proxy-Authenticate", "Basic realm=\"proxy\""));
            return response;
        });
        const QByteArray before = qgetenv("http_proxy");
        // qgetenv() returns an empty value both for an unset variable and for an empty one, so
        // whether it was set is remembered separately.
        const bool hadProxy = qEnvironmentVariableIsSet("http_proxy");
        qputenv("http_proxy", proxy.url().toLatin1());
        // A failed check returns from the test early. The guard restores the variable in that case
        // too, so later tests do not go through a proxy that is gone.
        const auto restore = qScopeGuard([&] {
            if (hadProxy)
                qputenv("http_proxy", before);
            else
                qunsetenv("http_proxy");
        });
        // Names ending in .invalid are reserved and do not resolve, so an answer can come just
        // from the proxy.
        const bk::HostResult result = run(command, "http://feed.example.invalid", json::array(), "k", "/cal");
        QCOMPARE(result.ok, ok);
        if (ok)
            QCOMPARE(resultText(result), expected);
        else
            QVERIFY2(result.error.startsWith(expected) && result.error.size() > expected.size(),
                     qPrintable(result.error));
        // A single request also after a 407: the client does not try again with credentials.
        QCOMPARE(proxy.requests().size(), 1);
        // A proxy gets the whole address in the request line, not just the path. The chat adds
        // /api/chat to the base, here behind the path /cal.
        const QByteArray target = command == Command::FetchIcs ? "http://feed.example.invalid/cal"
                                                               : "http://feed.example.invalid/cal/api/chat";
        QCOMPARE(proxy.requests().first().target, target);
        // The field names the host the request is meant for and not the proxy it was sent to.
        QCOMPARE(proxy.requests().first().header("Host").value_or("<missing>"),
                 QByteArray("feed.example.invalid"));
    }
};

// The tests need an event loop and the network but no windows, so an application without a GUI is
// enough and no display is required.
QTEST_GUILESS_MAIN(TestRelays)
#include "tst_relays.moc"

// The command table: names, argument checks, and how and when answers reach the caller.
#include "HostBridge.h"
#include "HostCommands.h"
#include "geometry/ScreenGeometry.h"
#include <QCursor>
#include <QGuiApplication>
#include <QSemaphore>
#include <QThread>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using nlohmann::json;
// Makes json storable in a QVariant, which the data tables need for addColumn<json> and
// QFETCH(json, ...).
Q_DECLARE_METATYPE(json)

namespace {

const json Messages =
    json::array({{{"role", "system"}, {"content", "be brief"}}, {{"role", "user"}, {"content", "hi"}}});

// Backends that answer with the name of the command that reached them and keep what they were given.
struct RecordingBackends {
    // Counts calls across the backends built by make(), so a count of 0 shows that a rejected call
    // reached none of them.
    int calls = 0;
    std::vector<bk::ChatMessage> lastMessages;
    // Holds the API key for the Claude and OpenAI chats, the base URL for Ollama and its model
    // list, and the address for fetch_ics. The window query leaves it as it was.
    std::string lastKeyOrUrl;

    // The lambdas capture this, so the object must stay in place for as long as the returned
    // backends are used. Most answers join a fixed word to an argument, for example model "m2"
    // gives "openai m2", so a call sent to the wrong backend or with the wrong argument shows up
    // in the value.
    bk::HostBackends make()
    {
        bk::HostBackends b;
        b.visibleWindows = [this](QWindow &) {
            ++calls;
            return bk::HostResult::success("windows");
        };
        b.chatClaude = [this](const bk::ProviderChatArguments &a) {
            ++calls;
            lastMessages = a.messages;
            lastKeyOrUrl = a.apiKey;
            return bk::HostResult::success("claude " + a.model);
        };
        b.chatOpenAi = [this](const bk::ProviderChatArguments &a) {
            ++calls;
            lastMessages = a.messages;
            lastKeyOrUrl = a.apiKey;
            return bk::HostResult::success("openai " + a.model);
        };
        b.chatOllama = [this](const bk::OllamaChatArguments &a) {
            ++calls;
            lastMessages = a.messages;
            lastKeyOrUrl = a.baseUrl;
            return bk::HostResult::success("ollama " + a.model);
        };
        b.fetchIcs = [this](const std::string &url) {
            ++calls;
            lastKeyOrUrl = url;
            return bk::HostResult::success("ics " + url);
        };
        b.listOllamaModels = [this](const std::string &baseUrl) {
            ++calls;
            lastKeyOrUrl = baseUrl;
            return bk::HostResult::success(json::array({"models at " + baseUrl}));
        };
        return b;
    }
};

// Holds relay tasks until the test runs them, in whatever order it chooses.
struct HeldTasks {
    // A stored task has not run yet, so its call stays unanswered until the test invokes it.
    std::vector<std::function<void()>> tasks;
    bk::HostCommands::TaskRunner runner()
    {
        // Captures this, so the runner is valid only while this HeldTasks stays at the same
        // address. The fixture keeps it as a member for that reason.
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
};

// Collects what one call delivers. The count tells no answer, one answer and a repeated answer
// apart, while result keeps only the latest and is empty until the first. Tests compare count
// before dereferencing result. The completion captures this, so an Answer must outlive any
// delivery to it.
struct Answer {
    int count = 0;
    std::optional<bk::HostResult> result;
    bk::HostCall::Completion completion()
    {
        return [this](const bk::HostResult &r) {
            ++count;
            result = r;
        };
    }
};

} // namespace

// Drives the commands through a HostBridge over HostCommands, with recording backends and a runner
// that only stores tasks. Getting an answer from a task command therefore takes two steps:
// runHeldTasks() does the work, then sendPostedEvents() delivers the posted result. Commands
// answered on the main thread need only the second step. Qt Test calls init() and cleanup() around
// each data row, so no state carries over between rows.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    // The recorders are reset before make() and runner() are called, because the lambdas handed to
    // HostCommands point into these members. The bridge comes last since it takes a reference to
    // the commands.
    void init()
    {
        m_window = std::make_unique<QWindow>();
        // With the window at the origin, window-relative and global positions coincide, so a
        // cursor at (30, 40) reads the same either way.
        m_window->setGeometry(0, 0, 640, 480);
        m_backends = RecordingBackends{};
        m_held = HeldTasks{};
        m_commands = std::make_unique<bk::HostCommands>(m_window.get(), m_backends.make(), m_held.runner());
        m_bridge = std::make_unique<bk::HostBridge>(*m_commands);
    }
    // Tears down in the reverse order of init(): the bridge refers to the commands, and the
    // commands were given the window. Resetting a window that a test has already destroyed does
    // nothing.
    void cleanup()
    {
        m_bridge.reset();
        m_commands.reset();
        m_window.reset();
    }

    void everyNameReachesItsCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<json>("args");
        QTest::addColumn<json>("expected");

        // Whole zeros match the doubles that the insets are written with, because json equality
        // compares numbers by value: 0 equals 0.0.
        const json insets = json::parse(R"({"top":0,"bottom":0,"left":0,"right":0})");
        QTest::addRow("get_screen_insets") << "get_screen_insets" << json::object() << insets;
        // A default json() is null, unlike the empty object in the row above. A command that reads
        // no arguments must accept both.
        QTest::addRow("get_screen_insets, null args") << "get_screen_insets" << json() << insets;
        // These are the coordinates the test body gives to QCursor::setPos.
        QTest::addRow("get_cursor_position")
            << "get_cursor_position" << json::object() << json::array({30.0, 40.0});
        // The expected json() is null: the command succeeds but has no value to return.
        QTest::addRow("set_ignore_cursor") << "set_ignore_cursor" << json{{"ignore", true}} << json();
        QTest::addRow("get_visible_windows") << "get_visible_windows" << json::object() << json("windows");
        QTest::addRow("chat_claude") << "chat_claude"
                                     << json{{"apiKey", "k"}, {"model", "m1"}, {"messages", Messages}}
                                     << json("claude m1");
        QTest::addRow("chat_openai") << "chat_openai"
                                     << json{{"apiKey", "k"}, {"model", "m2"}, {"messages", Messages}}
                                     << json("openai m2");
        // An empty message list is a valid argument. Only a missing or malformed list is rejected,
        // as the bad-argument rows check.
        QTest::addRow("chat_openai, empty messages")
            << "chat_openai" << json{{"apiKey", "k"}, {"model", "m2"}, {"messages", json::array()}}
            << json("openai m2");
        QTest::addRow("chat_ollama") << "chat_ollama"
                                     << json{{"baseUrl", "http://h/"},
                                             {"model", "m3"},
                                             {"messages", Messages}}
                                     << json("ollama m3");
        QTest::addRow("fetch_ics") << "fetch_ics" << json{{"url", "http://cal"}} << json("ics http://cal");
        // The string "x" for ignore would be an error in set_ignore_cursor. Here it must pass,
        // since a command checks only the members it reads.
        QTest::addRow("fetch_ics, unread members ignored")
            << "fetch_ics" << json{{"url", "u"}, {"ignore", "x"}, {"extra", nullptr}} << json("ics u");
        QTest::addRow("list_ollama_models")
            << "list_ollama_models" << json{{"baseUrl", "http://h:11434"}, {"model", "ignored"}}
            << json::array({"models at http://h:11434"});
    }
    void everyNameReachesItsCommand()
    {
        QFETCH(QString, command);
        QFETCH(json, args);
        QFETCH(json, expected);
        // Set for every row, although only get_cursor_position depends on it.
        QCursor::setPos(30, 40);

        Answer answer;
        m_bridge->call(command, args, nullptr, answer.completion());
        // Tasks must run before events are sent: a task posts its answer when it finishes, so the
        // opposite order would leave the count at 0.
        runHeldTasks();
        QCoreApplication::sendPostedEvents();

        QCOMPARE(answer.count, 1);
        QVERIFY2(answer.result->ok, qPrintable(answer.result->error));
        QCOMPARE(answer.result->value, expected);
    }

    void relaysGetTheMessagesInOrder()
    {
        Answer answer;
        m_bridge->call("chat_claude", {{"apiKey", "secret"}, {"model", "m"}, {"messages", Messages}}, nullptr,
                       answer.completion());
        runHeldTasks();
        const std::vector<bk::ChatMessage> expected{{"system", "be brief"}, {"user", "hi"}};
        // Comparing sizes first makes a length mismatch print both numbers, where the check below
        // would only say false.
        QCOMPARE(m_backends.lastMessages.size(), expected.size());
        QVERIFY(m_backends.lastMessages == expected);
        QCOMPARE(m_backends.lastKeyOrUrl, std::string("secret"));
    }

    // Names must match exactly: a change of case or a stray space at either end makes a name
    // unknown, and so does the empty string.
    void unknownNamesAreRejected_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addRow("letter case") << "Get_screen_insets";
        QTest::addRow("all capitals") << "CHAT_CLAUDE";
        QTest::addRow("trailing space") << "fetch_ics ";
        QTest::addRow("model list in capitals") << "LIST_OLLAMA_MODELS";
        QTest::addRow("leading space") << " set_ignore_cursor";
        QTest::addRow("empty") << "";
        QTest::addRow("other") << "open_browser";
    }
    void unknownNamesAreRejected()
    {
        QFETCH(QString, command);
        Answer answer;
        // The arguments would satisfy both fetch_ics and set_ignore_cursor. If a lookup trimmed or
        // folded names, the call would succeed and show up below as a backend call or a changed
        // window flag.
        m_bridge->call(command, {{"url", "u"}, {"ignore", true}}, nullptr, answer.completion());
        runHeldTasks();
        QCoreApplication::sendPostedEvents();

        QCOMPARE(answer.count, 1);
        QVERIFY(!answer.result->ok);
        // The name is echoed as given, spaces included, so the empty name yields two adjacent
        // backticks.
        QCOMPARE(answer.result->error, QStringLiteral("Unknown command `%1`").arg(command));
        QCOMPARE(m_backends.calls, 0);
        QVERIFY(!m_window->flags().testFlag(Qt::WindowTransparentForInput));
    }

    // The third column is the argument that the error must name. The other arguments in a row are
    // valid where present, so the failure can be traced to that one.
    void badArgumentsAreRejectedBeforeAnythingRuns_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<json>("args");
        QTest::addColumn<QString>("argument");

        QTest::addRow("ignore as the string true")
            << "set_ignore_cursor" << json{{"ignore", "true"}} << "ignore";
        // No conversion to bool takes place: 1 is refused just like the string "true".
        QTest::addRow("ignore as a number") << "set_ignore_cursor" << json{{"ignore", 1}} << "ignore";
        QTest::addRow("ignore missing") << "set_ignore_cursor" << json::object() << "ignore";
        QTest::addRow("ignore null") << "set_ignore_cursor" << json{{"ignore", nullptr}} << "ignore";
        // Arguments that are not an object are reported as a problem with the first member the
        // command needs, here ignore.
        QTest::addRow("arguments not an object") << "set_ignore_cursor" << json::array({true}) << "ignore";

        // The first message is well formed and the second lacks content, so checking only the
        // first would miss it. The error names messages, the argument, and not the inner member.
        const json noContent = json::array({{{"role", "user"}, {"content", "a"}}, {{"role", "user"}}});
        QTest::addRow("message without content")
            << "chat_openai" << json{{"apiKey", "k"}, {"model", "m"}, {"messages", noContent}} << "messages";
        const json nullContent = json::array({{{"role", "user"}, {"content", nullptr}}});
        QTest::addRow("message with null content")
            << "chat_openai" << json{{"apiKey", "k"}, {"model", "m"}, {"messages", nullContent}}
            << "messages";
        const json numberRole = json::array({{{"role", 3}, {"content", "a"}}});
        QTest::addRow("message with a number role")
            << "chat_ollama" << json{{"baseUrl", "b"}, {"model", "m"}, {"messages", numberRole}}
            << "messages";
        QTest::addRow("message not an object")
            << "chat_claude" << json{{"apiKey", "k"}, {"model", "m"}, {"messages", {"hi"}}} << "messages";
        QTest::addRow("messages an object")
            << "chat_claude" << json{{"apiKey", "k"}, {"model", "m"}, {"messages", json::object()}}
            << "messages";
        QTest::addRow("apiKey null") << "chat_claude"
                                     << json{{"apiKey", nullptr}, {"model", "m"}, {"messages", Messages}}
                                     << "apiKey";
        QTest::addRow("apiKey a number")
            << "chat_openai" << json{{"apiKey", 12}, {"model", "m"}, {"messages", Messages}} << "apiKey";
        QTest::addRow("model missing")
            << "chat_claude" << json{{"apiKey", "k"}, {"messages", Messages}} << "model";
        QTest::addRow("baseUrl missing")
            << "chat_ollama" << json{{"model", "m"}, {"messages", Messages}} << "baseUrl";
        QTest::addRow("url missing") << "fetch_ics" << json::object() << "url";
        QTest::addRow("place x as a string") << "place_overlay" << json{{"x", "10"}, {"y", 10}} << "x";
        QTest::addRow("place y missing") << "place_overlay" << json{{"x", 10}} << "y";
        QTest::addRow("url an array") << "fetch_ics" << json{{"url", {"a"}}} << "url";
        // Supplying url does not stand in for baseUrl, although fetch_ics takes its address under
        // that name.
        QTest::addRow("model list, baseUrl missing")
            << "list_ollama_models" << json{{"url", "http://h"}} << "baseUrl";
        QTest::addRow("model list, baseUrl null")
            << "list_ollama_models" << json{{"baseUrl", nullptr}} << "baseUrl";
        QTest::addRow("model list, baseUrl a number")
            << "list_ollama_models" << json{{"baseUrl", 11434}} << "baseUrl";
    }
    void badArgumentsAreRejectedBeforeAnythingRuns()
    {
        QFETCH(QString, command);
        QFETCH(json, args);
        QFETCH(QString, argument);

        Answer answer;
        m_bridge->call(command, args, nullptr, answer.completion());
        // Checked before events are sent, because the runner stores tasks without running them and
        // a wrongly started one would still be visible here.
        QVERIFY2(m_held.tasks.empty(), "no task may start for a rejected call");
        QCoreApplication::sendPostedEvents();

        QCOMPARE(answer.count, 1);
        QVERIFY(!answer.result->ok);
        // The backticks make the match exact. A search for a bare x could succeed on any word
        // containing that letter, while `x` matches only the quoted argument name.
        QVERIFY2(answer.result->error.contains(QLatin1Char('`') + command + QLatin1Char('`')),
                 qPrintable(answer.result->error));
        QVERIFY2(answer.result->error.contains(QLatin1Char('`') + argument + QLatin1Char('`')),
                 qPrintable(answer.result->error));
        QCOMPARE(m_backends.calls, 0);
        QVERIFY(!m_window->flags().testFlag(Qt::WindowTransparentForInput));
    }

    // Covers the ways an answer can arise: directly on the main thread, from a task, from an
    // argument check and from a failed name lookup.
    void answersArriveLaterNotInsideCall_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<json>("args");
        QTest::addRow("main-thread command") << "get_screen_insets" << json::object();
        QTest::addRow("task command") << "fetch_ics" << json{{"url", "u"}};
        QTest::addRow("argument error") << "set_ignore_cursor" << json::object();
        QTest::addRow("unknown command") << "nope" << json::object();
    }
    void answersArriveLaterNotInsideCall()
    {
        QFETCH(QString, command);
        QFETCH(json, args);
        // Tasks run at once inside call(), the fastest a relay could ever finish.
        bk::HostCommands commands(m_window.get(), m_backends.make(),
                                  [](std::function<void()> task) { task(); });

        Answer answer;
        commands.call(command, args, nullptr, answer.completion());
        // Even for fetch_ics, whose task has already finished inside call(), the completion must
        // not have run yet. Callers can rely on call() returning first.
        QCOMPARE(answer.count, 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(answer.count, 1);
        // A second pass over the event queue would expose an answer that was posted twice.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(answer.count, 1);
    }

    void answersToADestroyedContextAreDropped_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<json>("args");
        QTest::addRow("main-thread command") << "get_cursor_position" << json::object();
        QTest::addRow("task command")
            << "chat_ollama" << json{{"baseUrl", "b"}, {"model", "m"}, {"messages", Messages}};
        QTest::addRow("argument error") << "fetch_ics" << json::object();
    }
    void answersToADestroyedContextAreDropped()
    {
        QFETCH(QString, command);
        QFETCH(json, args);

        auto gone = std::make_unique<QObject>();
        QObject alive;
        Answer toGone;
        Answer toAlive;
        m_bridge->call(command, args, gone.get(), toGone.completion());
        m_bridge->call(command, args, &alive, toAlive.completion());
        // The context dies after call() but before the task runs and before events are delivered.
        // That covers an answer already waiting in the queue as well as one posted later. The
        // second call, with a living context, shows that the command itself does answer.
        gone.reset();
        runHeldTasks();
        QCoreApplication::sendPostedEvents();

        QCOMPARE(toGone.count, 0);
        QCOMPARE(toAlive.count, 1);
    }

    void concurrentTasksAnswerTheirOwnCalls()
    {
        Answer first;
        Answer second;
        Answer third;
        m_bridge->call("fetch_ics", {{"url", "a"}}, nullptr, first.completion());
        m_bridge->call("chat_openai", {{"apiKey", "k"}, {"model", "b"}, {"messages", Messages}}, nullptr,
                       second.completion());
        m_bridge->call("fetch_ics", {{"url", "c"}}, nullptr, third.completion());
        QCOMPARE(m_held.tasks.size(), std::size_t(3));

        // Finish in the opposite order, delivering after each one.
        std::vector<std::string> arrivals;
        for (auto it = m_held.tasks.rbegin(); it != m_held.tasks.rend(); ++it) {
            (*it)();
            QCoreApplication::sendPostedEvents();
            // An answer's count stays at 1 in later rounds, so the search in arrivals keeps it
            // from being recorded again. Round one adds "ics c", round two skips it and adds
            // "openai b", and round three adds "ics a".
            for (auto *answer : {&first, &second, &third}) {
                if (answer->count == 1 &&
                    std::find(arrivals.begin(), arrivals.end(), answer->result->value.get<std::string>()) ==
                        arrivals.end())
                    arrivals.push_back(answer->result->value.get<std::string>());
            }
        }
        m_held.tasks.clear();

        QCOMPARE(first.result->value, json("ics a"));
        QCOMPARE(second.result->value, json("openai b"));
        QCOMPARE(third.result->value, json("ics c"));
        QCOMPARE(arrivals, (std::vector<std::string>{"ics c", "openai b", "ics a"}));
        // The three value checks show that each call was answered at least once, so a sum of 3
        // means exactly once each.
        QCOMPARE(first.count + second.count + third.count, 3);
    }

    void relaysRunConcurrentlyOffTheUiThread()
    {
        // The slow fetch waits until the fast one has run; a pool that ran one task at a time, or
        // ran them on the UI thread, could not finish the slow one.
        QSemaphore fastDone;
        std::atomic<bool> onUiThread = false;
        QThread *uiThread = QThread::currentThread();
        bk::HostBackends backends = m_backends.make();
        backends.fetchIcs = [&](const std::string &url) {
            onUiThread = onUiThread || QThread::currentThread() == uiThread;
            // The 30-second limit turns a pool that runs one task at a time into a failed answer
            // instead of a hang. Its text then appears in arrivals and breaks the comparison.
            if (url == "slow" && !fastDone.tryAcquire(1, 30000))
                return bk::HostResult::failure("the fast fetch never ran");
            if (url == "fast")
                fastDone.release();
            return bk::HostResult::success(url);
        };
        // No task runner is passed, so this exercises the default one of HostCommands, unlike the
        // other tests.
        bk::HostCommands commands(m_window.get(), backends);

        std::vector<std::string> arrivals;
        // Starts true and is combined with each delivery, so a single answer on another thread
        // turns it false for good.
        bool deliveredOnUiThread = true;
        auto record = [&](const bk::HostResult &r) {
            deliveredOnUiThread = deliveredOnUiThread && QThread::currentThread() == uiThread;
            arrivals.push_back(r.ok ? r.value.get<std::string>() : r.error.toStdString());
        };
        commands.call("fetch_ics", {{"url", "slow"}}, nullptr, record);
        commands.call("fetch_ics", {{"url", "fast"}}, nullptr, record);

        // Keeps processing events while it waits, which lets the posted answers arrive. The 60
        // seconds exceed the 30 of the semaphore, so its failure text can still get here.
        QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), std::size_t(2), 60000);
        // Which answer is posted first is up to the threads; each must be its own call's answer.
        std::sort(arrivals.begin(), arrivals.end());
        QCOMPARE(arrivals, (std::vector<std::string>{"fast", "slow"}));
        QVERIFY(!onUiThread);
        QVERIFY(deliveredOnUiThread);
    }

    void failingBackendsAnswerWithTheirErrorOnce()
    {
        bk::HostBackends backends = m_backends.make();
        // The return type is spelled out because a body that only throws would be deduced as void,
        // which does not fit fetchIcs.
        backends.fetchIcs = [](const std::string &) -> bk::HostResult {
            throw std::runtime_error("disk on fire");
        };
        backends.chatClaude = [](const bk::ProviderChatArguments &) {
            return bk::HostResult::failure("Claude request failed: refused");
        };
        // Tasks run inside call(), so an exception that escaped the task would surface there. It
        // must instead become an answer carrying the exception's what() text.
        bk::HostCommands commands(m_window.get(), backends, [](std::function<void()> task) { task(); });
        Answer thrown;
        Answer failed;
        commands.call("fetch_ics", {{"url", "u"}}, nullptr, thrown.completion());
        commands.call("chat_claude", {{"apiKey", "k"}, {"model", "m"}, {"messages", json::array()}}, nullptr,
                      failed.completion());
        QCoreApplication::sendPostedEvents();

        QCOMPARE(thrown.count, 1);
        QCOMPARE(thrown.result->error, QStringLiteral("disk on fire"));
        QCOMPARE(failed.count, 1);
        QVERIFY(!failed.result->ok);
        QCOMPARE(failed.result->error, QStringLiteral("Claude request failed: refused"));
    }

    void ignoreCursorSwitchesInputPassThrough()
    {
        // Each value comes twice in a row, which checks that repeating a setting keeps it and does
        // not toggle it.
        for (bool ignore : {true, true, false, false}) {
            Answer answer;
            m_bridge->call("set_ignore_cursor", {{"ignore", ignore}}, nullptr, answer.completion());
            QCoreApplication::sendPostedEvents();
            QVERIFY(answer.result->ok);
            QCOMPARE(answer.result->value, json());
            QCOMPARE(m_window->flags().testFlag(Qt::WindowTransparentForInput), ignore);
        }
    }

    void windowCommandsWithoutAnOverlayFail_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<json>("args");
        QTest::addRow("get_cursor_position") << "get_cursor_position" << json::object();
        // The argument is valid, so the expected error can only come from the lacking window.
        QTest::addRow("set_ignore_cursor") << "set_ignore_cursor" << json{{"ignore", false}};
        QTest::addRow("get_visible_windows") << "get_visible_windows" << json::object();
    }
    void windowCommandsWithoutAnOverlayFail()
    {
        QFETCH(QString, command);
        QFETCH(json, args);
        // The window is destroyed after the commands were built with a pointer to it, so they must
        // notice that it is gone when a call arrives. Held tasks are not run here, which means the
        // error has to be produced without one.
        m_window.reset();
        Answer answer;
        m_bridge->call(command, args, nullptr, answer.completion());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(answer.count, 1);
        QVERIFY(!answer.result->ok);
        QCOMPARE(answer.result->error, QStringLiteral("The overlay window is not available"));
        QCOMPARE(m_backends.calls, 0);
    }

    void insetsOfTheWorkArea_data()
    {
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<QRectF>("available");
        QTest::addColumn<QList<double>>("expected"); // top, bottom, left, right

        QTest::addRow("no panels") << QRectF(0, 0, 1920, 1080) << QRectF(0, 0, 1920, 1080)
                                   << QList<double>{0, 0, 0, 0};
        // Top is 25 - 0 and left is 70 - 0. Right is 1920 - (70 + 1850) = 0 and bottom is 1080 -
        // (25 + 1055) = 0.
        QTest::addRow("top bar and left dock")
            << QRectF(0, 0, 1920, 1080) << QRectF(70, 25, 1850, 1055) << QList<double>{25, 0, 70, 0};
        QTest::addRow("bottom and right panels")
            << QRectF(0, 0, 1920, 1080) << QRectF(0, 0, 1880, 1032) << QList<double>{0, 48, 0, 40};
        // Insets count from the screen's own edges, so left is 1920 - 1920 = 0. Measuring from the
        // desktop origin would give 1920.
        QTest::addRow("second screen to the right")
            << QRectF(1920, 0, 1280, 1024) << QRectF(1920, 30, 1280, 994) << QList<double>{30, 0, 0, 0};
        // The raw differences are -5, -15, -10 and -20 for top, bottom, left and right. Negative
        // insets are raised to 0.
        QTest::addRow("work area larger than the screen")
            << QRectF(0, 0, 800, 600) << QRectF(-10, -5, 830, 620) << QList<double>{0, 0, 0, 0};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // An x that is not a number spoils both left and right, since the right edge is x plus
        // width. Both become 0, while top keeps its 10 and bottom is 600 - (10 + 590) = 0.
        QTest::addRow("not a number")
            << QRectF(0, 0, 800, 600) << QRectF(nan, 10, 800, 590) << QList<double>{10, 0, 0, 0};
    }
    void insetsOfTheWorkArea()
    {
        QFETCH(QRectF, screen);
        QFETCH(QRectF, available);
        QFETCH(QList<double>, expected);
        const bk::WorkAreaInsets insets = bk::insetsWithin(screen, available);
        QCOMPARE((QList<double>{insets.top, insets.bottom, insets.left, insets.right}), expected);
    }

    // Compares the text because json equality ignores member order. The 25.0 and 0.0 also show
    // that whole values are written as floating-point numbers.
    void insetsAreWrittenInTheirOrder()
    {
        const bk::WorkAreaInsets insets{25, 0, 70, 0.5};
        QCOMPARE(QByteArray::fromStdString(insets.toJson().dump()),
                 QByteArray(R"({"top":25.0,"bottom":0.0,"left":70.0,"right":0.5})"));
    }

private:
    // Takes the list out before running it, so a task that queues another cannot invalidate the
    // loop. The clear() puts the moved-from vector into a known empty state, and anything queued
    // meanwhile waits for the next call.
    void runHeldTasks()
    {
        auto tasks = std::move(m_held.tasks);
        m_held.tasks.clear();
        for (auto &task : tasks)
            task();
    }

    // Members are destroyed in reverse order, so even without cleanup() the bridge goes before the
    // commands, and the commands before the recorders and the window.
    std::unique_ptr<QWindow> m_window;
    RecordingBackends m_backends;
    HeldTasks m_held;
    std::unique_ptr<bk::HostCommands> m_commands;
    std::unique_ptr<bk::HostBridge> m_bridge;
};

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, as that is when the platform plugin is
    // chosen. The tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestCommands test;
    // The exit code is the number of failed tests, so 0 means success.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commands.moc"

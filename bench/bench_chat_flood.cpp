// A flood of chat requests must not stall the UI thread. 100 chat_ollama calls go through the real
// command table at once to a loopback server (on a thread of its own) that answers each after
// about 2 s. A 16 ms timer on the UI thread stands in for display frames; the longest gap between
// its ticks is measured first with nothing in flight, then during the flood until the last answer.
//
// With "pool-only" the chat backend just sleeps for the delay instead of using the network, which
// shows what the command table's thread pool alone costs the UI thread.
//
// Usage: bench_chat_flood [calls] [delay-ms] [pool-only]
#include "HostCommands.h"
#include "LoopbackHttpServer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The longest gap between ticks of a 16 ms timer on the calling thread.
class FrameGaps {
public:
    FrameGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
    }

    void restart()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_ticks = 0;
        m_timer.start();
    }

    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

void runFor(int ms)
{
    QTimer::singleShot(ms, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int delayMs = argc > 2 ? std::max(0, atoi(argv[2])) : 2000;
    const bool poolOnly = argc > 3 && std::strcmp(argv[3], "pool-only") == 0;

    // The server works on its own thread so that its sockets do not load the measured one.
    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    bk::LoopbackHttpServer *server = nullptr;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = new bk::LoopbackHttpServer;
            server->setResponder([delayMs](const bk::LoopbackHttpServer::Request &) {
                auto response = bk::LoopbackHttpServer::Response::json(
                    R"({"model":"m","message":{"role":"assistant","content":"baa"},"done":true})");
                response.delayMs = delayMs;
                return response;
            });
        },
        Qt::BlockingQueuedConnection);
    const std::string baseUrl = server->url().toStdString();

    FrameGaps gaps;
    gaps.restart();
    runFor(1000);
    const double idleGap = gaps.longestMs();
    const int idleTicks = gaps.ticks();

    bk::HostBackends backends = bk::HostBackends::platformDefault();
    if (poolOnly) {
        backends.chatOllama = [delayMs](const bk::OllamaChatArguments &) {
            QThread::msleep(static_cast<unsigned long>(delayMs));
            return bk::HostResult::success("baa");
        };
    }
    bk::HostCommands commands(nullptr, backends);
    const nlohmann::json messages = nlohmann::json::array(
        {{{"role", "system"}, {"content", "Be brief."}}, {{"role", "user"}, {"content", "hi"}}});
    int answered = 0;
    int failed = 0;
    QElapsedTimer flood;
    gaps.restart();
    flood.start();
    for (int i = 0; i < calls; ++i) {
        commands.call("chat_ollama", {{"baseUrl", baseUrl}, {"model", "m"}, {"messages", messages}}, nullptr,
                      [&](const bk::HostResult &result) {
                          failed += result.ok ? 0 : 1;
                          if (!result.ok && failed == 1)
                              std::fprintf(stderr, "first failure: %s\n", qPrintable(result.error));
                          if (++answered == calls)
                              QCoreApplication::exit(0);
                      });
    }
    const double dispatchMs = static_cast<double>(flood.nsecsElapsed()) / 1e6;
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(1); });
    const int status = QCoreApplication::exec();
    const double floodMs = static_cast<double>(flood.nsecsElapsed()) / 1e6;

    std::printf("idle:  longest frame gap %.1f ms over %d ticks (1000 ms)\n", idleGap, idleTicks);
    std::printf("%s\n", poolOnly ? "backend: sleep only (no network)" : "backend: network relays");
    std::printf("flood: %d calls, server delay %d ms: %d answered (%d failed) in %.0f ms; "
                "call() loop took %.1f ms\n",
                calls, delayMs, answered, failed, floodMs, dispatchMs);
    std::printf("flood: longest frame gap %.1f ms over %d ticks\n", gaps.longestMs(), gaps.ticks());

    QMetaObject::invokeMethod(
        &anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return status == 0 && failed == 0 ? 0 : 1;
}

#include "HostCommands.h"

#include "CommandArguments.h"
#include "OverlayWindow.h"
#include "geometry/DesktopLayout.h"
#include "geometry/ScreenGeometry.h"
#include "relays/NetworkRelays.h"
#ifdef Q_OS_LINUX
#include "geometry/x11/X11InputShape.h"
#include "geometry/x11/X11Struts.h"
#include "geometry/x11/X11VisibleWindows.h"
#endif
#include <QCursor>
#include <QGuiApplication>
#include <QMutex>
#include <QObject>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QWindow>
#include <array>
#include <climits>

namespace bk {

// Carries answers from any thread to the UI thread. Once the command table is gone it drops them:
// a relay may still be waiting on a slow server while the application shuts down.
class AnswerPost {
public:
    AnswerPost() : m_receiver(std::make_unique<QObject>()) {}

    void post(std::function<void()> deliver)
    {
        QMutexLocker lock(&m_mutex);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver.get(), std::move(deliver), Qt::QueuedConnection);
    }

    // Called on the UI thread, which owns the receiver; queued deliveries die with it.
    void close()
    {
        QMutexLocker lock(&m_mutex);
        m_receiver.reset();
    }

private:
    QMutex m_mutex;
    std::unique_ptr<QObject> m_receiver;
};

namespace {

const QString NoOverlayError = QStringLiteral("The overlay window is not available");

[[maybe_unused]] HostResult notAvailable(const char *command)
{
    return HostResult::failure(
        QStringLiteral("The command %1 is not available yet").arg(QLatin1String(command)));
}

void ignoreCursorTheUsualWay(QWindow &overlay, bool ignore)
{
#ifdef Q_OS_LINUX
    if (x11::setIgnoresCursor(overlay, ignore))
        return;
#endif
    // Elsewhere Qt's flag does it; changing it re-sends the window's input shape.
    if (overlay.flags().testFlag(Qt::WindowTransparentForInput) != ignore)
        overlay.setFlag(Qt::WindowTransparentForInput, ignore);
}

} // namespace

HostBackends HostBackends::platformDefault()
{
    HostBackends backends;
#ifdef Q_OS_LINUX
    backends.visibleWindows = x11VisibleWindows;
#else
    backends.visibleWindows = [](QWindow &) { return notAvailable("get_visible_windows"); };
#endif
    NetworkRelays().installInto(backends);
    return backends;
}

struct HostCommands::Command {
    const char *name;
    void (HostCommands::*start)(const CommandArguments &, const Answer &);
};

const HostCommands::Command *HostCommands::find(const std::string &name)
{
    static const std::array<Command, 11> table{{
        {"get_screen_insets", &HostCommands::getScreenInsets},
        {"get_cursor_position", &HostCommands::getCursorPosition},
        {"set_ignore_cursor", &HostCommands::setIgnoreCursor},
        {"get_visible_windows", &HostCommands::getVisibleWindows},
        {"chat_claude", &HostCommands::chatClaude},
        {"chat_openai", &HostCommands::chatOpenAi},
        {"chat_ollama", &HostCommands::chatOllama},
        {"fetch_ics", &HostCommands::fetchIcs},
        {"list_ollama_models", &HostCommands::listOllamaModels},
        {"get_monitors", &HostCommands::getMonitors},
        {"place_overlay", &HostCommands::placeOverlay},
    }};
    for (const auto &command : table) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

HostCommands::HostCommands(QWindow *overlay, HostBackends backends, TaskRunner runTask)
    : m_overlay(overlay), m_backends(std::move(backends)), m_runTask(std::move(runTask)),
      m_post(std::make_shared<AnswerPost>())
{
    if (!m_runTask) {
        // Relays have no time limit, so a bounded pool would let two slow providers hold back a
        // calendar fetch; every task gets a thread of its own when it needs one.
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(INT_MAX);
        // The pool creates a thread in whoever hands it a task; a burst of a hundred chat calls
        // would then stall the UI thread for many frames. A launcher thread of its own does that.
        m_launcher = std::make_unique<QThread>();
        m_launcher->setObjectName(QStringLiteral("relay launcher"));
        m_launcher->start();
        m_launchContext = std::make_unique<QObject>();
        m_launchContext->moveToThread(m_launcher.get());
        m_runTask = [pool = m_pool.get(), launch = m_launchContext.get()](std::function<void()> task) {
            QMetaObject::invokeMethod(
                launch, [pool, task = std::move(task)]() mutable { pool->start(std::move(task)); },
                Qt::QueuedConnection);
        };
    }
}

HostCommands::~HostCommands()
{
    m_post->close();
    if (m_launcher) {
        m_launcher->quit();
        m_launcher->wait();
    }
    m_launchContext.reset();
    // A relay still waiting on a server must not hold up the end of the process; its thread keeps
    // the pool alive until the process ends, and its answer goes nowhere.
    if (m_pool && !m_pool->waitForDone(0))
        (void)m_pool.release();
}

void HostCommands::call(const QString &command, const nlohmann::json &args, QObject *context,
                        HostCall::Completion done)
{
    // The context is watched on the UI thread only; a call without one always hears back.
    Answer answer = [post = m_post, guard = QPointer<QObject>(context), watched = context != nullptr,
                     done = std::move(done)](HostResult result) {
        post->post([guard, watched, done, result = std::move(result)] {
            if (watched && !guard)
                return;
            if (done)
                done(result);
        });
    };

    const std::string name = command.toStdString();
    const Command *entry = find(name);
    if (!entry) {
        answer(HostResult::failure(QStringLiteral("Unknown command `%1`").arg(command)));
        return;
    }
    try {
        (this->*entry->start)(CommandArguments(name, args), answer);
    } catch (const std::exception &e) {
        // Argument errors, and anything a UI-thread command throws before answering.
        answer(HostResult::failure(QString::fromStdString(e.what())));
    }
}

void HostCommands::startTask(std::function<HostResult()> work, const Answer &answer)
{
    m_runTask([work = std::move(work), answer] {
        HostResult result;
        try {
            result = work();
        } catch (const std::exception &e) {
            result = HostResult::failure(QString::fromStdString(e.what()));
        } catch (...) {
            result = HostResult::failure(QStringLiteral("The command failed"));
        }
        answer(std::move(result));
    });
}

void HostCommands::getScreenInsets(const CommandArguments &, const Answer &answer)
{
    const QScreen *screen = mainScreen(m_overlay);
    const WorkAreaInsets insets =
        screen ? insetsWithin(screen->geometry(), screen->availableGeometry()) : WorkAreaInsets{};
    answer(HostResult::success(nlohmann::json(insets.toJson())));
}

void HostCommands::getCursorPosition(const CommandArguments &, const Answer &answer)
{
    if (!m_overlay) {
        answer(HostResult::failure(NoOverlayError));
        return;
    }
    // QCursor asks the windowing system, so this holds while the overlay lets the mouse through.
    // The answer is in desktop points, the coordinates of the overlay's views.
    const DesktopLayout layout = DesktopLayout::current();
    const QPointF position = layout.toPoints(layout.qtToNative(QCursor::pos()));
    answer(HostResult::success(nlohmann::json::array({position.x(), position.y()})));
}

void HostCommands::getMonitors(const CommandArguments &, const Answer &answer)
{
    DesktopLayout layout = DesktopLayout::current();
#ifdef Q_OS_LINUX
    layout.reserve(x11ReservedStrips());
#endif
    answer(HostResult::success(nlohmann::json(layout.toJson())));
}

void HostCommands::placeOverlay(const CommandArguments &args, const Answer &answer)
{
    const QPointF point(args.number("x"), args.number("y"));
    if (!m_overlay) {
        answer(HostResult::failure(NoOverlayError));
        return;
    }
    const std::optional<QRectF> monitor = app_lib::placeOverlayOn(*m_overlay, point);
    if (!monitor) {
        answer(HostResult::failure(QStringLiteral("There is no monitor to place the overlay on")));
        return;
    }
    nlohmann::json json;
    json["x"] = monitor->x();
    json["y"] = monitor->y();
    json["width"] = monitor->width();
    json["height"] = monitor->height();
    answer(HostResult::success(json));
}

void HostCommands::setIgnoreCursor(const CommandArguments &args, const Answer &answer)
{
    const bool ignore = args.boolean("ignore");
    if (!m_overlay) {
        answer(HostResult::failure(NoOverlayError));
        return;
    }
    if (m_backends.ignoreCursor)
        m_backends.ignoreCursor(*m_overlay, ignore);
    else
        ignoreCursorTheUsualWay(*m_overlay, ignore);
    answer(HostResult::success(nullptr));
}

void HostCommands::getVisibleWindows(const CommandArguments &, const Answer &answer)
{
    if (!m_overlay) {
        answer(HostResult::failure(NoOverlayError));
        return;
    }
    answer(m_backends.visibleWindows(*m_overlay));
}

void HostCommands::chatClaude(const CommandArguments &args, const Answer &answer)
{
    ProviderChatArguments request{args.string("apiKey"), args.string("model"), args.messages("messages")};
    startTask([relay = m_backends.chatClaude, request = std::move(request)] { return relay(request); },
              answer);
}

void HostCommands::chatOpenAi(const CommandArguments &args, const Answer &answer)
{
    ProviderChatArguments request{args.string("apiKey"), args.string("model"), args.messages("messages")};
    startTask([relay = m_backends.chatOpenAi, request = std::move(request)] { return relay(request); },
              answer);
}

void HostCommands::chatOllama(const CommandArguments &args, const Answer &answer)
{
    OllamaChatArguments request{args.string("baseUrl"), args.string("model"), args.messages("messages")};
    startTask([relay = m_backends.chatOllama, request = std::move(request)] { return relay(request); },
              answer);
}

void HostCommands::fetchIcs(const CommandArguments &args, const Answer &answer)
{
    std::string url = args.string("url");
    startTask([relay = m_backends.fetchIcs, url = std::move(url)] { return relay(url); }, answer);
}

void HostCommands::listOllamaModels(const CommandArguments &args, const Answer &answer)
{
    std::string baseUrl = args.string("baseUrl");
    startTask([relay = m_backends.listOllamaModels, baseUrl = std::move(baseUrl)] { return relay(baseUrl); },
              answer);
}

} // namespace bk

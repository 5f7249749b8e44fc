#pragma once

#include "HostCall.h"
#include "HostRecords.h"
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

class QObject;
class QThread;
class QThreadPool;
class QWindow;

namespace bk {

class CommandArguments;
class AnswerPost;

// What the command table hands on to the desktop backend and the network relays, once it has read
// a call's arguments. The desktop list runs on the UI thread with the overlay window; the relays
// run on worker threads and must not touch UI objects. Each function answers exactly once by
// returning; an exception it lets escape becomes an error answer.
struct HostBackends {
    std::function<HostResult(QWindow &overlay)> visibleWindows;
    // Lets mouse input pass through the overlay (true) or makes the overlay take it (false).
    // Empty: the platform's own way (the input shape on X11, Qt's window flag elsewhere).
    std::function<void(QWindow &overlay, bool ignore)> ignoreCursor;
    std::function<HostResult(const ProviderChatArguments &)> chatClaude;
    std::function<HostResult(const ProviderChatArguments &)> chatOpenAi;
    std::function<HostResult(const OllamaChatArguments &)> chatOllama;
    std::function<HostResult(const std::string &url)> fetchIcs;
    std::function<HostResult(const std::string &baseUrl)> listOllamaModels;

    // The backends this build offers. Those not built yet answer that they are not available.
    static HostBackends platformDefault();
};

// The host's commands behind one entry point. A call names its command exactly (letter case
// and spaces count) and carries a JSON object of arguments; the arguments are read and type-checked
// before the command does anything. The geometry commands run on the UI thread against the overlay
// window; the relays run concurrently on worker threads. Whatever the command, its single answer
// is delivered later through the UI thread's event loop, never inside call(), and is dropped if
// the calling context has been destroyed by then.
class HostCommands {
public:
    // Starts a relay task somewhere other than the UI thread. The default runs it on an unbounded
    // thread pool owned by the command table.
    using TaskRunner = std::function<void(std::function<void()> task)>;

    explicit HostCommands(QWindow *overlay, HostBackends backends = HostBackends::platformDefault(),
                          TaskRunner runTask = {});
    ~HostCommands();
    HostCommands(const HostCommands &) = delete;
    HostCommands &operator=(const HostCommands &) = delete;

    // Must be called on the thread that created the command table (the UI thread).
    void call(const QString &command, const nlohmann::json &args, QObject *context,
              HostCall::Completion done);

private:
    using Answer = std::function<void(HostResult)>;
    struct Command;
    static const Command *find(const std::string &name);

    void getScreenInsets(const CommandArguments &args, const Answer &answer);
    void getCursorPosition(const CommandArguments &args, const Answer &answer);
    void setIgnoreCursor(const CommandArguments &args, const Answer &answer);
    void getVisibleWindows(const CommandArguments &args, const Answer &answer);
    void chatClaude(const CommandArguments &args, const Answer &answer);
    void chatOpenAi(const CommandArguments &args, const Answer &answer);
    void chatOllama(const CommandArguments &args, const Answer &answer);
    void fetchIcs(const CommandArguments &args, const Answer &answer);
    void listOllamaModels(const CommandArguments &args, const Answer &answer);
    void getMonitors(const CommandArguments &args, const Answer &answer);
    void placeOverlay(const CommandArguments &args, const Answer &answer);

    // Runs `work` as a task and answers with its result, or with the text of what it threw.
    void startTask(std::function<HostResult()> work, const Answer &answer);

    QPointer<QWindow> m_overlay;
    HostBackends m_backends;
    TaskRunner m_runTask;
    std::unique_ptr<QThreadPool> m_pool;
    std::unique_ptr<QThread> m_launcher;
    std::unique_ptr<QObject> m_launchContext;
    std::shared_ptr<AnswerPost> m_post;
};

} // namespace bk

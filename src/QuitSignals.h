#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace app_lib {

// Ends the event loop cleanly on SIGINT and SIGTERM. The signal handler only writes a byte to a
// pipe; the event loop reads it and quits, so the usual shutdown (windows closed, objects
// destroyed) happens on the main thread. The previous handlers come back when this object dies.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    bool installed() const { return m_notifier != nullptr; }

private:
    static void handle(int signal);

    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

} // namespace app_lib

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QDBusMessage;

namespace app_lib {

// One running program per session, as an application has on macOS. The running one owns a
// well-known name on the session bus (the bundle identifier) and answers the freedesktop
// org.freedesktop.Application interface at the object path made from that name; a later start
// asks it to come forward and ends before it has made a window. A holder of the name that does
// not answer in time never keeps a start from running: the new start runs and asks for the name
// over it (the running one allows that), and the old one, should it come back, ends once it
// learns the name has gone, so that one program is left.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,    // this process owns the name and answers for the program
        Forwarded,  // a running one owned the name and has come forward: this start is done
        TakingOver, // the holder did not answer in time: this start runs and asks for the name over it
        Alone,      // no usable session bus (or one that did not answer): this start runs on its own
    };

    SingleInstance(QDBusConnection bus, QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this start's role, waiting at most `patience` on the bus in all (the question for
    // the name and the holder's answer). Called once.
    Role claim(std::chrono::milliseconds patience);

    // Who runs the program when a running one is asked to come forward. Requests that arrive
    // before there is one are kept, and handed over when it is set.
    void setActivationHandler(std::function<void()> handler);

    // Asks the program holding `name` to quit, waiting at most `patience` for its answer. Returns
    // whether it said it will; nothing is started when nothing holds the name.
    static bool askToQuit(const QDBusConnection &bus, const QString &name,
                          std::chrono::milliseconds patience);

    // The object path freedesktop desktops derive from a well-known name ('.' as '/', '-' as '_').
    static QString objectPath(const QString &name);

signals:
    // ActivateAction("quit"): the program should end as its quit key ends it.
    void quitRequested();
    // A later start has taken the name over while this process did not answer.
    void replaced();

private slots:
    void nameLost(const QString &name);

private:
    friend class ApplicationAdaptor;
    void activate();
    // Answers an ActivateAction call; the reply or the error goes out through `call`.
    void activateAction(const QString &action, const QDBusMessage &call);

    QDBusConnection m_bus;
    QString m_name;
    QString m_path;
    std::function<void()> m_activationHandler;
    bool m_activationPending = false;
    bool m_registered = false;
};

} // namespace app_lib

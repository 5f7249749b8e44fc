#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <utility>

namespace app_lib {

namespace {

const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString ApplicationInterface = QStringLiteral("org.freedesktop.Application");

// RequestName's flags and answers, as the D-Bus daemon defines them.
constexpr uint AllowReplacement = 0x1;
constexpr uint ReplaceExisting = 0x2;
constexpr uint DoNotQueue = 0x4;
constexpr uint PrimaryOwner = 1;
constexpr uint AlreadyOwner = 4;

QDBusMessage requestName(const QString &name, uint flags)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(BusService, BusPath, BusService, QStringLiteral("RequestName"));
    message << name << flags;
    return message;
}

// A call on the program at `name`. The bus must never start one to answer it: with a service
// file installed for D-Bus activation, asking a program that is not running to quit would start it.
QDBusMessage applicationCall(const QString &name, const QString &method)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(name, SingleInstance::objectPath(name), ApplicationInterface, method);
    message.setAutoStartService(false);
    return message;
}

// What is left of the patience, as a call's timeout; never 0, which the bus library would not
// take as "no time left".
int milliseconds(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

} // namespace

// org.freedesktop.Application, the interface desktops call to activate an application over D-Bus.
// The program opens no files and offers one action, "quit".
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance *instance)
        : QDBusAbstractAdaptor(instance), m_instance(instance)
    {}

public slots:
    void Activate(const QVariantMap &platformData)
    {
        Q_UNUSED(platformData);
        m_instance->activate();
    }

    void Open(const QStringList &uris, const QVariantMap &platformData)
    {
        Q_UNUSED(uris);
        Q_UNUSED(platformData);
        m_instance->activate();
    }

    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData, const QDBusMessage &call)
    {
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        m_instance->activateAction(actionName, call);
    }

private:
    SingleInstance *m_instance;
};

SingleInstance::SingleInstance(QDBusConnection bus, QString name, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_name(std::move(name)), m_path(objectPath(m_name))
{
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    if (m_registered)
        m_bus.unregisterObject(m_path);
}

QString SingleInstance::objectPath(const QString &name)
{
    QString path = QLatin1Char('/') + name;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience)
{
    if (!m_bus.isConnected())
        return Role::Alone;
    const QDeadlineTimer deadline(patience);

    // In place before the name is ours, so that no call that follows the name finds nobody home.
    m_registered = m_bus.registerObject(m_path, this, QDBusConnection::ExportAdaptors);
    m_bus.connect(BusService, BusPath, BusService, QStringLiteral("NameLost"), this, SLOT(nameLost(QString)));

    // Not queued: a start that finds the name held asks its holder rather than waiting in line.
    const QDBusMessage owned =
        m_bus.call(requestName(m_name, AllowReplacement | DoNotQueue), QDBus::Block, milliseconds(deadline));
    if (owned.type() != QDBusMessage::ReplyMessage)
        return Role::Alone;
    const uint answer = owned.arguments().value(0).toUInt();
    if (answer == PrimaryOwner || answer == AlreadyOwner)
        return Role::Primary;

    if (!deadline.hasExpired()) {
        const QDBusMessage activated =
            m_bus.call(applicationCall(m_name, QStringLiteral("Activate")) << QVariantMap(), QDBus::Block,
                       milliseconds(deadline));
        if (activated.type() == QDBusMessage::ReplyMessage) {
            m_bus.unregisterObject(m_path);
            m_registered = false;
            return Role::Forwarded;
        }
    }

    // The holder is hung, gone or not this program. The bus answers this itself, whatever the
    // holder does, and nothing here waits for it: the name is ours at once where the holder
    // allowed replacement, and later, from the queue, where it did not.
    m_bus.send(requestName(m_name, AllowReplacement | ReplaceExisting));
    return Role::TakingOver;
}

void SingleInstance::setActivationHandler(std::function<void()> handler)
{
    m_activationHandler = std::move(handler);
    if (m_activationHandler && std::exchange(m_activationPending, false))
        m_activationHandler();
}

bool SingleInstance::askToQuit(const QDBusConnection &bus, const QString &name,
                               std::chrono::milliseconds patience)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = applicationCall(name, QStringLiteral("ActivateAction"));
    call << QStringLiteral("quit") << QVariantList() << QVariantMap();
    return bus.call(call, QDBus::Block, int(patience.count())).type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::activate()
{
    if (m_activationHandler)
        m_activationHandler();
    else
        m_activationPending = true;
}

void SingleInstance::activateAction(const QString &action, const QDBusMessage &call)
{
    if (action == QLatin1String("quit")) {
        emit quitRequested();
        return;
    }
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("There is no action named \"%1\"").arg(action)));
}

void SingleInstance::nameLost(const QString &name)
{
    if (name == m_name)
        emit replaced();
}

} // namespace app_lib

#include "SingleInstance.moc"

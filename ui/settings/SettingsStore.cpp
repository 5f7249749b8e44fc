#include "SettingsStore.h"

#include "KeychainSecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bk {

namespace {

// A settings file is a few hundred bytes; anything far larger is not ours to parse.
constexpr qint64 maxFileSize = 8 * 1024 * 1024;
// Deeper nesting than this is no settings file, and writing it back would recurse without bound.
constexpr int maxDepth = 64;

nlohmann::json parseStore(const QByteArray &bytes)
{
    bool tooDeep = false;
    const auto limitDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
        if (depth > maxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    nlohmann::json parsed = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), limitDepth, false);
    if (tooDeep || parsed.is_discarded() || !parsed.is_object())
        return nlohmann::json::object();
    return parsed;
}

// Two-space pretty print with members in byte order (the object type is a sorted map), text
// outside ASCII as UTF-8, no newline after the last brace.
QByteArray serializeStore(const nlohmann::json &store)
{
    const std::string text = store.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString secretOf(const Settings &settings, const QString &account)
{
    if (account == QLatin1String("openaiKey"))
        return settings.openaiKey;
    if (account == QLatin1String("claudeKey"))
        return settings.claudeKey;
    return settings.calendarIcsUrl;
}

void setSecret(Settings &settings, const QString &account, const QString &value)
{
    if (account == QLatin1String("openaiKey"))
        settings.openaiKey = value;
    else if (account == QLatin1String("claudeKey"))
        settings.claudeKey = value;
    else
        settings.calendarIcsUrl = value;
}

// The rename is only durable once the folder's entry is on disk too.
void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

SettingsStore::SettingsStore(QObject *parent) : SettingsStore(std::make_unique<KeychainSecretStore>(), parent)
{}

SettingsStore::SettingsStore(std::unique_ptr<SecretStore> secrets, QObject *parent)
    : QObject(parent), m_secrets(std::move(secrets))
{}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/" BK_BUNDLE_ID "/settings.json");
}

void SettingsStore::loadSettings(LoadDone done)
{
    enqueue([this, done = std::move(done)] { runLoad(done); });
}

void SettingsStore::saveSettings(const Settings &settings, SaveDone done)
{
    enqueue([this, settings, done = std::move(done)] { runSave(settings, done); });
}

// Operations start from the event loop, so an answer never arrives inside the call that asked.
void SettingsStore::enqueue(std::function<void()> operation)
{
    m_queue.push_back(std::move(operation));
    if (!m_busy) {
        m_busy = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                auto next = std::move(m_queue.front());
                m_queue.pop_front();
                next();
            },
            Qt::QueuedConnection);
    }
}

void SettingsStore::finishOperation()
{
    m_busy = false;
    if (!m_queue.empty()) {
        auto next = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        QMetaObject::invokeMethod(this, std::move(next), Qt::QueuedConnection);
    }
}

void SettingsStore::open()
{
    if (m_open)
        return;
    m_open = true;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return;
    m_store = parseStore(file.read(maxFileSize + 1));
}

void SettingsStore::runLoad(const LoadDone &done)
{
    open();
    Settings settings;
    const auto stored = m_store.find("settings");
    if (stored != m_store.end() && !stored->is_null())
        settings = settingsFromJson(*stored);

    // The keychain wins over a secret still found in the file; a value refused by the keychain
    // earlier in this run wins over both.
    QStringList toRead;
    for (const char *name : secretSettingNames) {
        const QString account = QString::fromLatin1(name);
        const auto held = m_heldSecrets.find(account);
        if (held != m_heldSecrets.end())
            setSecret(settings, account, held->second);
        else
            toRead.append(account);
    }

    struct Pending {
        Settings settings;
        qsizetype remaining;
    };
    auto pending = std::make_shared<Pending>(Pending{settings, toRead.size()});
    const auto finish = [this, pending, done] {
        if (done)
            done(pending->settings);
        finishOperation();
    };
    if (toRead.isEmpty()) {
        finish();
        return;
    }
    for (const QString &account : toRead) {
        m_secrets->read(account, [pending, account, finish](const SecretStore::ReadResult &result) {
            if (result.ok && result.found)
                setSecret(pending->settings, account, result.value);
            if (--pending->remaining == 0)
                finish();
        });
    }
}

void SettingsStore::runSave(const Settings &settings, const SaveDone &done)
{
    open();
    struct Pending {
        qsizetype remaining = 0;
        bool held = false;
    };
    auto pending = std::make_shared<Pending>();
    pending->remaining = static_cast<qsizetype>(secretSettingNames.size());

    // The keychain is written before the file, so a secret moving out of the file is never lost
    // to a crash in between.
    const auto secretsDone = [this, pending, settings, done] {
        m_store["settings"] = settingsToJson(settings, false);
        SaveResult result = writeFile(m_store);
        result.secretsHeldInMemory = pending->held;
        if (done)
            done(result);
        finishOperation();
    };
    for (const char *name : secretSettingNames) {
        const QString account = QString::fromLatin1(name);
        const QString value = secretOf(settings, account);
        auto answered = [this, pending, account, value, secretsDone](bool ok, const QString &) {
            if (ok) {
                m_heldSecrets.erase(account);
            } else {
                m_heldSecrets[account] = value;
                pending->held = true;
            }
            if (--pending->remaining == 0)
                secretsDone();
        };
        if (value.isEmpty())
            m_secrets->remove(account, std::move(answered));
        else
            m_secrets->write(account, value, std::move(answered));
    }
}

SettingsStore::SaveResult SettingsStore::writeFile(const nlohmann::json &store) const
{
    SaveResult result;
    const QString path = filePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("Could not create the folder %1").arg(folder);
        return result;
    }
    // QSaveFile writes a temporary file in the same folder, flushes it to disk and renames it over
    // the old file on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return result;
    }
    const QByteArray bytes = serializeStore(store);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        result.error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return result;
    }
    syncFolder(folder);
    result.ok = true;
    return result;
}

} // namespace bk

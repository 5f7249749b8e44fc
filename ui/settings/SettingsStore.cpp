#include "SettingsStore.h"

#include "KeychainSecretStore.h"

#include <QStandardPaths>

namespace bk {

namespace {

// Deeper nesting than this is no settings file, and writing it back would recurse without bound.
constexpr int maxDepth = 64;

// Nothing when the bytes are no JSON object (or one nested too deep to be ours).
std::optional<nlohmann::json> parseStore(const QByteArray &bytes)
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
        return std::nullopt;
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
    if (m_file)
        return;
    m_file.emplace(filePath());
    const SettingsFile::Contents contents = m_file->read();
    if (contents.state != SettingsFile::State::Read)
        return;
    if (auto parsed = parseStore(contents.bytes))
        m_store = std::move(*parsed);
    else
        m_file->markUnreadable();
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

SettingsStore::SaveResult SettingsStore::writeFile(const nlohmann::json &store)
{
    SaveResult result;
    result.error = m_file->write(serializeStore(store));
    result.ok = result.error.isEmpty();
    return result;
}

} // namespace bk

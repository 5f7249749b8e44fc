#pragma once

#include "SecretStore.h"
#include "Settings.h"
#include "SettingsFile.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace bk {

// Keeps the settings across runs: "settings.json" in the application's folder of the user's data
// directory, holding one object whose "settings" member is the record without its secrets, and
// the secrets in a SecretStore (the keychain). The file is read once, on the first operation, and
// kept in memory; other top-level members and unknown settings members are written back as found.
// Each save writes the whole file to a temporary file beside it and renames it over the old one,
// so a crash leaves either the old or the new file, never a mix; a file that could not be read is
// moved aside first rather than lost (see SettingsFile). Operations run one after the
// other in the order they were asked for; their answers come later, on the UI thread, and are
// dropped once the store is gone. When the keychain cannot be reached, secrets saved in this run
// stay in memory (and in later loads of this run) and never go to the file.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    struct SaveResult {
        bool ok = false;
        QString error; // why the file could not be written
        // Some secret could not be stored in the keychain and is held for this run only.
        bool secretsHeldInMemory = false;
    };
    using LoadDone = std::function<void(const Settings &)>;
    using SaveDone = std::function<void(const SaveResult &)>;

    // A store whose secrets go to the system keychain.
    explicit SettingsStore(QObject *parent = nullptr);
    SettingsStore(std::unique_ptr<SecretStore> secrets, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The settings file of the current user.
    static QString filePath();

    // Never fails: an unreadable store gives the defaults.
    void loadSettings(LoadDone done);
    // A failed keychain write does not fail the save (see secretsHeldInMemory); a failed file
    // write does.
    void saveSettings(const Settings &settings, SaveDone done = {});

private:
    void enqueue(std::function<void()> operation);
    void finishOperation();
    void open();
    void runLoad(const LoadDone &done);
    void runSave(const Settings &settings, const SaveDone &done);
    SaveResult writeFile(const nlohmann::json &store);

    std::unique_ptr<SecretStore> m_secrets;
    // Made on the first operation, which reads the file.
    std::optional<SettingsFile> m_file;
    nlohmann::json m_store = nlohmann::json::object();
    // Secrets the keychain refused in this run, by account; an empty value means "deleted".
    std::map<QString, QString> m_heldSecrets;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
};

} // namespace bk

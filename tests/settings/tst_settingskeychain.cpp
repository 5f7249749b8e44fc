#include "KeychainSecretStore.h"
#include "Settings.h"
#include "SettingsStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using namespace bk;

// The settings store against the real Secret Service. These tests write the application's own
// keychain items, so they run only inside the throwaway test session, never on a user's desktop.
class TstSettingsKeychain : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;

    // The keychain answers over D-Bus: spin the event loop until it has.
    template <typename Condition> static bool spinUntil(Condition done)
    {
        QDeadlineTimer deadline(20000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    static std::optional<Settings> loadFrom(SettingsStore &store)
    {
        std::optional<Settings> loaded;
        store.loadSettings([&](const Settings &s) { loaded = s; });
        spinUntil([&] { return loaded.has_value(); });
        return loaded;
    }

    static std::optional<SettingsStore::SaveResult> saveTo(SettingsStore &store, const Settings &settings)
    {
        std::optional<SettingsStore::SaveResult> result;
        store.saveSettings(settings, [&](const SettingsStore::SaveResult &r) { result = r; });
        spinUntil([&] { return result.has_value(); });
        return result;
    }

    // Reads an item the way any other program would: by the bundle identifier and the field name.
    static SecretStore::ReadResult item(const QString &account)
    {
        KeychainSecretStore keychain(QStringLiteral("io.burrowkin.companion"));
        std::optional<SecretStore::ReadResult> result;
        keychain.read(account, [&](const SecretStore::ReadResult &r) { result = r; });
        spinUntil([&] { return result.has_value(); });
        return result.value_or(SecretStore::ReadResult{});
    }

    static QByteArray settingsFile()
    {
        QFile file(SettingsStore::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeSettingsFile(const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(SettingsStore::filePath()).absolutePath());
        QFile file(SettingsStore::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
            !QDBusConnection::sessionBus().isConnected())
            QSKIP("No D-Bus session bus");
        if (!qEnvironmentVariableIsSet("HOME_BEFORE_SESSION"))
            QSKIP("Keychain tests run only in the throwaway test session (scripts/test-session.sh)");
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.secrets")))
            QSKIP("No Secret Service on the session bus");
    }

    // A clean data home and no items left over from an earlier test.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("XDG_DATA_HOME", m_home->path().toLocal8Bit());
        KeychainSecretStore keychain;
        int pending = 3;
        for (const char *name : secretSettingNames)
            keychain.remove(QString::fromLatin1(name), [&](bool ok, const QString &error) {
                QVERIFY2(ok, qPrintable(error));
                --pending;
            });
        QVERIFY(spinUntil([&] { return pending == 0; }));
    }

    // A file from before the keychain: its secrets load, and the next save moves them into the
    // keychain and out of the file.
    void secretsMoveFromTheFileToTheKeychain()
    {
        writeSettingsFile("{\"settings\": {\"character\": \"dog\", \"openaiKey\": \"sk-from-file\", "
                          "\"calendarIcsUrl\": \"webcal://cal.example/token\"}}");
        SettingsStore store;
        const auto loaded = loadFrom(store);
        QVERIFY(loaded);
        QCOMPARE(loaded->openaiKey, QStringLiteral("sk-from-file"));
        QCOMPARE(loaded->calendarIcsUrl, QStringLiteral("webcal://cal.example/token"));

        const auto result = saveTo(store, *loaded);
        QVERIFY(result && result->ok);
        QVERIFY(!result->secretsHeldInMemory);
        const QByteArray file = settingsFile();
        QVERIFY(file.contains("\"character\": \"dog\""));
        QVERIFY(!file.contains("openaiKey"));
        QVERIFY(!file.contains("token"));
        QCOMPARE(item(QStringLiteral("openaiKey")).value, QStringLiteral("sk-from-file"));
        QCOMPARE(item(QStringLiteral("calendarIcsUrl")).value, QStringLiteral("webcal://cal.example/token"));
        QVERIFY(item(QStringLiteral("claudeKey")).ok);
        QVERIFY(!item(QStringLiteral("claudeKey")).found);

        SettingsStore nextRun;
        const auto reloaded = loadFrom(nextRun);
        QVERIFY(reloaded);
        QCOMPARE(reloaded->openaiKey, QStringLiteral("sk-from-file"));
        QCOMPARE(reloaded->character, QStringLiteral("dog"));
    }

    void keychainWinsOverAStaleFile()
    {
        Settings settings;
        settings.claudeKey = QStringLiteral("sk-ant-ünïcode");
        SettingsStore store;
        QVERIFY(saveTo(store, settings)->ok);
        writeSettingsFile(R"({"settings": {"claudeKey": "sk-stale"}})");

        SettingsStore nextRun;
        QCOMPARE(loadFrom(nextRun)->claudeKey, QStringLiteral("sk-ant-ünïcode"));
    }

    void emptiedSecretDeletesItsItem()
    {
        Settings settings;
        settings.claudeKey = QStringLiteral("sk-ant");
        settings.openaiKey = QStringLiteral("sk-open");
        SettingsStore store;
        QVERIFY(saveTo(store, settings)->ok);
        QVERIFY(item(QStringLiteral("claudeKey")).found);

        settings.claudeKey.clear();
        QVERIFY(saveTo(store, settings)->ok);
        const auto claude = item(QStringLiteral("claudeKey"));
        QVERIFY(claude.ok);
        QVERIFY(!claude.found);
        QCOMPARE(item(QStringLiteral("openaiKey")).value, QStringLiteral("sk-open"));
    }
};

QTEST_GUILESS_MAIN(TstSettingsKeychain)
#include "tst_settingskeychain.moc"

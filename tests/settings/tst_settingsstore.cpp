#include "MemorySecretStore.h"
#include "Settings.h"
#include "SettingsStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace bk;

namespace {

// Answers of the store come from the event loop; spin it until `done` holds.
template <typename Condition> bool spinUntil(Condition done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

std::optional<Settings> load(SettingsStore &store)
{
    std::optional<Settings> loaded;
    store.loadSettings([&](const Settings &s) { loaded = s; });
    spinUntil([&] { return loaded.has_value(); });
    return loaded;
}

std::optional<SettingsStore::SaveResult> save(SettingsStore &store, const Settings &settings)
{
    std::optional<SettingsStore::SaveResult> result;
    store.saveSettings(settings, [&](const SettingsStore::SaveResult &r) { result = r; });
    spinUntil([&] { return result.has_value(); });
    return result;
}

QString text(const Settings &settings)
{
    return QString::fromStdString(settingsToJson(settings, true).dump());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What a path holds, without following a link: a regular file, a directory, a pipe, a character
// device, a link or nothing.
char kindOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return '-';
    if (S_ISREG(info.st_mode))
        return 'f';
    if (S_ISDIR(info.st_mode))
        return 'd';
    if (S_ISFIFO(info.st_mode))
        return 'p';
    if (S_ISCHR(info.st_mode))
        return 'c';
    if (S_ISLNK(info.st_mode))
        return 'l';
    return '?';
}

QString keptAsidePath()
{
    return SettingsStore::filePath() + QStringLiteral(".unreadable");
}

// Lays a defect of the given kind at the settings path: "file" writes the bytes, "directory"
// makes a folder (holding one file), "device" makes a node of the device that reads zeros forever.
// The node is made in place rather than linked: a save that wrote through a link would replace the
// system's own device. Gives false when the defect could not be made.
bool placeDefect(const QString &kind, const QByteArray &bytes)
{
    const QString path = SettingsStore::filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    if (kind == QLatin1String("file")) {
        writeFile(path, bytes);
        return QFileInfo::exists(path);
    }
    if (kind == QLatin1String("directory")) {
        writeFile(path + QStringLiteral("/inside"), bytes);
        return QFileInfo(path).isDir();
    }
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// Whether `path` is the defect placeDefect laid down, as it was.
bool isDefect(const QString &path, const QString &kind, const QByteArray &bytes)
{
    if (kind == QLatin1String("file"))
        return kindOf(path) == 'f' && readFile(path) == bytes;
    if (kind == QLatin1String("directory"))
        return kindOf(path) == 'd' && readFile(path + QStringLiteral("/inside")) == bytes;
    return kindOf(path) == 'c';
}

// The two records the crash test alternates between; the second is large so that a kill often
// lands in the middle of writing it.
Settings crashRecordA()
{
    Settings settings;
    settings.character = QStringLiteral("cat");
    return settings;
}

Settings crashRecordB()
{
    Settings settings;
    settings.character = QStringLiteral("dog");
    settings.customPrompt = QString(256 * 1024, QLatin1Char('m'));
    return settings;
}

// Child mode of this executable: saves the two records in turn, forever, telling the parent after
// each save.
int runSaveLoop(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SettingsStore store(std::make_unique<MemorySecretStore>());
    const Settings records[2] = {crashRecordA(), crashRecordB()};
    int round = 0;
    std::function<void()> next = [&] {
        store.saveSettings(records[round++ % 2], [&](const SettingsStore::SaveResult &result) {
            if (!result.ok)
                QCoreApplication::exit(2);
            std::fputs("saved\n", stdout);
            std::fflush(stdout);
            next();
        });
    };
    next();
    return app.exec();
}

} // namespace

Q_DECLARE_METATYPE(bk::Settings)

class TstSettingsStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::shared_ptr<MemorySecretStore::State> m_keychain;

    std::unique_ptr<SettingsStore> makeStore()
    {
        return std::make_unique<SettingsStore>(std::make_unique<MemorySecretStore>(m_keychain));
    }

private slots:
    // Every test gets a data home of its own, set before the store asks where it is.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("XDG_DATA_HOME", m_home->path().toLocal8Bit());
        m_keychain = std::make_shared<MemorySecretStore::State>();
    }

    void pathIsInTheDataHome()
    {
        QCOMPARE(SettingsStore::filePath(),
                 m_home->path() + QStringLiteral("/io.burrowkin.companion/settings.json"));
    }

    void loadStoredFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Settings>("expected");

        QTest::addRow("no file") << QByteArray() << defaultSettings;
        QTest::addRow("empty store") << QByteArray("{}") << defaultSettings;
        QTest::addRow("settings null") << QByteArray(R"({"settings": null})") << defaultSettings;
        QTest::addRow("settings a string") << QByteArray(R"({"settings": "cat"})") << defaultSettings;
        QTest::addRow("not json") << QByteArray("{\"settings\": {\"character\": ") << defaultSettings;
        QTest::addRow("top level an array")
            << QByteArray(R"([{"settings": {"character": "cat"}}])") << defaultSettings;
        QTest::addRow("invalid UTF-8")
            << QByteArray("{\"settings\": {\"character\": \"c\xff\"}}") << defaultSettings;
        QTest::addRow("nested beyond reason")
            << QByteArray(R"({"settings": {"character": "cat"}, "x": )") + QByteArray(100000, '[')
            << defaultSettings;

        Settings cat;
        cat.character = QStringLiteral("cat");
        QTest::addRow("one member") << QByteArray(R"({"settings": {"character": "cat"}})") << cat;

        Settings typed;
        typed.provider = QStringLiteral("openai");
        QTest::addRow("wrong types keep the defaults")
            << QByteArray(R"({"settings": {"model": 5, "onboardingComplete": "true", "character": null,)"
                          R"( "provider": "openai", "openaiKey": ["sk"]}})")
            << typed;

        Settings extra;
        extra.onboardingComplete = true;
        extra.extra = {{"theme", "dark"}, {"volume", 7}};
        QTest::addRow("unknown members kept")
            << QByteArray(R"({"settings": {"theme": "dark", "volume": 7, "onboardingComplete": true}})")
            << extra;

        // Written before the companion could step aside over full-screen windows: it does.
        Settings older;
        older.character = QStringLiteral("dog");
        older.onboardingComplete = true;
        older.hideOverFullScreen = true;
        QTest::addRow("an older file without hideOverFullScreen")
            << QByteArray(R"({"settings": {"character": "dog", "onboardingComplete": true}})") << older;
        Settings shown;
        shown.hideOverFullScreen = false;
        QTest::addRow("hideOverFullScreen off")
            << QByteArray(R"({"settings": {"hideOverFullScreen": false}})") << shown;
        QTest::addRow("hideOverFullScreen of the wrong type")
            << QByteArray(R"({"settings": {"hideOverFullScreen": "no"}})") << defaultSettings;

        Settings secrets;
        secrets.openaiKey = QStringLiteral("sk-file");
        secrets.calendarIcsUrl = QStringLiteral("https://example.org/private.ics");
        QTest::addRow("secrets still in the file")
            << QByteArray("{\"settings\": {\"openaiKey\": \"sk-file\", "
                          "\"calendarIcsUrl\": \"https://example.org/private.ics\"}}")
            << secrets;
    }

    void loadStoredFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(Settings, expected);
        if (!file.isNull())
            writeFile(SettingsStore::filePath(), file);
        auto store = makeStore();
        const auto loaded = load(*store);
        QVERIFY(loaded);
        QCOMPARE(text(*loaded), text(expected));
    }

    // Load, edit through the map the views use, save: the file matches the golden one byte for
    // byte (sorted members, two-space indentation, "{}" for empty objects, UTF-8 as is, no final
    // newline), and everything the program does not know about is still there.
    void savedFileForm()
    {
        writeFile(SettingsStore::filePath(),
                  R"({"zeta": {"a": [], "b": {}}, "alpha": 1, "settings": {"character": "dog", "zoo": {},)"
                  R"( "Apple": [1, 2.5, "x"], "openaiKey": "sk-in-file", "onboardingComplete": true}})");
        auto store = makeStore();
        const auto loaded = load(*store);
        QVERIFY(loaded);

        QVariantMap edited = settingsToVariantMap(*loaded);
        edited[QStringLiteral("customPrompt")] =
            QStringLiteral("Sprich wie ein Schaf — «mäh» ✨ \"quoted\"\n");
        edited[QStringLiteral("colorFilter")] = QStringLiteral("sepia");
        edited[QStringLiteral("hideOverFullScreen")] = false;
        const auto result = save(*store, settingsFromVariantMap(edited));
        QVERIFY(result);
        QVERIFY2(result->ok, qPrintable(result->error));

        const QByteArray golden = readFile(QStringLiteral(BK_TEST_DATA_DIR "/fixtures/saved.json"));
        QVERIFY(!golden.isEmpty());
        QCOMPARE(readFile(SettingsStore::filePath()), golden);
        QCOMPARE(m_keychain->items[QStringLiteral("openaiKey")], QStringLiteral("sk-in-file"));

        // What was saved is what a fresh run loads.
        auto again = makeStore();
        const auto reloaded = load(*again);
        QVERIFY(reloaded);
        QCOMPARE(text(*reloaded), text(settingsFromVariantMap(edited)));
    }

    void saveCreatesFolderAndReplacesGarbage_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addRow("no folder") << QByteArray();
        QTest::addRow("garbage file") << QByteArray("\x00\x01 not json at all", 19);
    }

    void saveCreatesFolderAndReplacesGarbage()
    {
        QFETCH(QByteArray, before);
        const QString path = SettingsStore::filePath();
        if (!before.isNull())
            writeFile(path, before);
        QCOMPARE(QFileInfo::exists(QFileInfo(path).absolutePath()), !before.isNull());

        Settings settings;
        settings.character = QStringLiteral("clippy");
        settings.onboardingComplete = true;
        auto store = makeStore();
        const auto result = save(*store, settings);
        QVERIFY(result && result->ok);
        QVERIFY(readFile(path).startsWith("{\n  \"settings\": {\n    \"character\": \"clippy\","));

        auto again = makeStore();
        const auto loaded = load(*again);
        QVERIFY(loaded);
        QCOMPARE(text(*loaded), text(settings));
    }

    void secretsGoToTheKeychainOnly()
    {
        Settings settings;
        settings.openaiKey = QStringLiteral("sk-open-secret");
        settings.claudeKey = QStringLiteral("sk-ant-secret");
        settings.calendarIcsUrl = QStringLiteral("https://cal.example/secret-token.ics");
        m_keychain->items[QStringLiteral("claudeKey")] = QStringLiteral("older");

        auto store = makeStore();
        QVERIFY(save(*store, settings)->ok);
        const QByteArray file = readFile(SettingsStore::filePath());
        for (const char *name : {"openaiKey", "claudeKey", "calendarIcsUrl", "secret"})
            QVERIFY2(!file.contains(name), name);
        QCOMPARE(m_keychain->items.size(), 3u);
        QCOMPARE(m_keychain->items[QStringLiteral("claudeKey")], settings.claudeKey);

        // Emptying a secret deletes its item.
        settings.claudeKey.clear();
        QVERIFY(save(*store, settings)->ok);
        QCOMPARE(m_keychain->items.count(QStringLiteral("claudeKey")), 0u);

        auto again = makeStore();
        QCOMPARE(text(*load(*again)), text(settings));
    }

    void keychainWinsOverTheFile()
    {
        writeFile(SettingsStore::filePath(), R"({"settings": {"openaiKey": "sk-stale"}})");
        m_keychain->items[QStringLiteral("openaiKey")] = QStringLiteral("sk-current");
        auto store = makeStore();
        QCOMPARE(load(*store)->openaiKey, QStringLiteral("sk-current"));
    }

    // Without a keychain the secrets live for this run only: the save succeeds and says so, later
    // loads of the run see them, the file never does, and the next run starts without them.
    void noKeychainKeepsSecretsInMemory()
    {
        m_keychain->reachable = false;
        writeFile(SettingsStore::filePath(), R"({"settings": {"claudeKey": "sk-migrating"}})");
        auto store = makeStore();
        QCOMPARE(load(*store)->claudeKey, QStringLiteral("sk-migrating"));

        Settings settings;
        settings.openaiKey = QStringLiteral("sk-memory");
        settings.claudeKey = QStringLiteral("sk-migrating");
        const auto result = save(*store, settings);
        QVERIFY(result->ok);
        QVERIFY(result->secretsHeldInMemory);
        QVERIFY(!readFile(SettingsStore::filePath()).contains("sk-"));
        QCOMPARE(text(*load(*store)), text(settings));

        auto nextRun = makeStore();
        const auto loaded = load(*nextRun);
        QVERIFY(loaded->openaiKey.isEmpty());
        QVERIFY(loaded->claudeKey.isEmpty());
    }

    void failedWriteIsReported_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addRow("a file where the folder should be") << QStringLiteral("folder");
        QTest::addRow("the unreadable file cannot be moved aside") << QStringLiteral("aside");
    }

    void failedWriteIsReported()
    {
        QFETCH(QString, blocked);
        const QString path = SettingsStore::filePath();
        const QString folder = QFileInfo(path).absolutePath();
        const QByteArray defect("{\"settings\": ");
        if (blocked == QLatin1String("folder")) {
            writeFile(folder, "not a folder");
        } else {
            // A folder holding something where the copy of the unreadable file goes: it cannot be
            // replaced, so the unreadable file must not be overwritten either.
            writeFile(path, defect);
            writeFile(keptAsidePath() + QStringLiteral("/inside"), "x");
        }
        auto store = makeStore();
        const auto result = save(*store, defaultSettings);
        QVERIFY(result);
        QVERIFY(!result->ok);
        QVERIFY2(result->error.contains(QStringLiteral(BK_BUNDLE_ID)), qPrintable(result->error));
        if (blocked == QLatin1String("aside"))
            QCOMPARE(readFile(path), defect);
    }

    // A file the store cannot read gives the defaults, and the first save moves it aside whole
    // (replacing a copy from an earlier run) before writing the new one, so what the user had can
    // still be recovered by hand. Later saves leave the copy alone.
    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");

        QTest::addRow("does not parse")
            << QStringLiteral("file") << QByteArray("{\"settings\": {\"model\": ");
        QTest::addRow("not an object")
            << QStringLiteral("file") << QByteArray(R"([{"settings": {"character": "cat"}}])");
        QTest::addRow("invalid UTF-8 in an unknown member")
            << QStringLiteral("file")
            << QByteArray("{\"settings\": {\"character\": \"cat\", \"note\": \"caf\xe9\"}}");
        QTest::addRow("over the size limit") << QStringLiteral("file")
                                             << QByteArray(R"({"settings": {"character": "cat", "pad": ")") +
                                                    QByteArray(9 * 1024 * 1024, 'x') + QByteArray(R"("}})");
        QTest::addRow("nested beyond reason")
            << QStringLiteral("file")
            << QByteArray(R"({"settings": {"character": "cat"}, "x": )") + QByteArray(100000, '[');
        QTest::addRow("a directory") << QStringLiteral("directory") << QByteArray("{}");
        QTest::addRow("a device") << QStringLiteral("device") << QByteArray();
    }

    void unreadableFileIsKeptAside()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        if (!placeDefect(kind, bytes)) {
            if (kind == QLatin1String("device"))
                QSKIP("making a device node takes a privilege this user lacks");
            QFAIL("could not lay the defect");
        }
        writeFile(keptAsidePath(), "from an earlier run");

        auto store = makeStore();
        const auto loaded = load(*store);
        QVERIFY(loaded);
        QCOMPARE(text(*loaded), text(defaultSettings));
        // Loading alone changes nothing on disk.
        QVERIFY(isDefect(SettingsStore::filePath(), kind, bytes));
        QCOMPARE(readFile(keptAsidePath()), QByteArray("from an earlier run"));

        Settings cat;
        cat.character = QStringLiteral("cat");
        QVERIFY(save(*store, cat)->ok);
        QVERIFY(isDefect(keptAsidePath(), kind, bytes));
        QCOMPARE(text(*load(*makeStore())), text(cat));

        Settings dog;
        dog.character = QStringLiteral("dog");
        QVERIFY(save(*store, dog)->ok);
        QVERIFY(isDefect(keptAsidePath(), kind, bytes));
        QCOMPARE(text(*load(*makeStore())), text(dog));
    }

    // A missing file or one that reads well is replaced as usual; a copy kept by an earlier run
    // stays as it is.
    void readableFileIsNotKeptAside_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addRow("no file") << QByteArray();
        QTest::addRow("settings null") << QByteArray(R"({"settings": null})");
        QTest::addRow("settings set") << QByteArray(R"({"settings": {"character": "dog"}})");
    }

    void readableFileIsNotKeptAside()
    {
        QFETCH(QByteArray, file);
        if (!file.isNull())
            writeFile(SettingsStore::filePath(), file);
        writeFile(keptAsidePath(), "from an earlier run");
        auto store = makeStore();
        QVERIFY(load(*store));
        QVERIFY(save(*store, defaultSettings)->ok);
        QCOMPARE(readFile(keptAsidePath()), QByteArray("from an earlier run"));
        QCOMPARE(kindOf(SettingsStore::filePath()), 'f');
    }

    // A pipe at the settings path would block a reader until some writer comes. The store must not
    // open it at all; should it try, the watchdog thread below plays the writer, so the test fails
    // instead of hanging.
    void pipeLoadsAsDefaultsWithoutBlocking()
    {
        const QString path = SettingsStore::filePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray nativePath = QFile::encodeName(path);
        QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);

        std::atomic<bool> loading{true};
        std::atomic<bool> openedWhileLoading{false};
        std::thread watchdog([&] {
            const int fd = ::open(nativePath.constData(), O_WRONLY | O_CLOEXEC);
            if (loading)
                openedWhileLoading = true;
            if (fd >= 0)
                ::close(fd);
        });
        auto store = makeStore();
        const auto loaded = load(*store);
        loading = false;
        // Release the watchdog if nothing else has: this reader meets its writer.
        const int reader = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        watchdog.join();
        if (reader >= 0)
            ::close(reader);

        QVERIFY2(!openedWhileLoading, "the store opened the pipe");
        QVERIFY(loaded);
        QCOMPARE(text(*loaded), text(defaultSettings));

        QVERIFY(save(*store, defaultSettings)->ok);
        QCOMPARE(kindOf(keptAsidePath()), 'p');
        QCOMPARE(kindOf(path), 'f');
    }

    // A save cut short between writing its temporary file and renaming it leaves that file behind;
    // the next load removes it. Files of any other name, and folders, stay.
    void leftoverSavesAreRemovedAtLoad_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addRow("beside the settings file") << true;
        QTest::addRow("without a settings file") << false;
    }

    void leftoverSavesAreRemovedAtLoad()
    {
        QFETCH(bool, withFile);
        const QString path = SettingsStore::filePath();
        const QString folder = QFileInfo(path).absolutePath();
        if (withFile)
            writeFile(path, R"({"settings": {"character": "cat"}})");
        // The names a save gives its temporary file: the file's name and six letters or digits.
        const QStringList leftovers{QStringLiteral("settings.json.xTLwSm"),
                                    QStringLiteral("settings.json.Ab12Cd")};
        for (const QString &name : leftovers)
            writeFile(folder + u'/' + name, R"({"settings": {"character": "dog"}})");
        const QStringList unrelated{
            QStringLiteral("settings.json.unreadable"), QStringLiteral("settings.json.bak"),
            QStringLiteral("settings.json.xTLwSmm"),    QStringLiteral("settings.json.xTL-Sm"),
            QStringLiteral("other.json.xTLwSm"),        QStringLiteral("notes.txt")};
        for (const QString &name : unrelated)
            writeFile(folder + u'/' + name, "mine");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/settings.json.QwErTy")));

        auto store = makeStore();
        const auto loaded = load(*store);
        QVERIFY(loaded);
        QCOMPARE(loaded->character, withFile ? QStringLiteral("cat") : QStringLiteral("sheep"));
        for (const QString &name : leftovers)
            QVERIFY2(!QFileInfo::exists(folder + u'/' + name), qPrintable(name));
        for (const QString &name : unrelated)
            QVERIFY2(readFile(folder + u'/' + name) == "mine", qPrintable(name));
        QVERIFY(QFileInfo(folder + QStringLiteral("/settings.json.QwErTy")).isDir());
        QCOMPARE(QFileInfo::exists(path), withFile);
    }

    // Answers never arrive inside the call, and operations finish in the order they were asked:
    // a load right behind a save sees what was saved, and the later of two saves wins.
    void operationsAreQueued()
    {
        Settings first;
        first.character = QStringLiteral("cat");
        Settings second;
        second.character = QStringLiteral("dog");
        QStringList order;
        std::optional<Settings> loaded;
        auto store = makeStore();
        store->saveSettings(first, [&](const SettingsStore::SaveResult &) { order << "save cat"; });
        store->saveSettings(second, [&](const SettingsStore::SaveResult &) { order << "save dog"; });
        store->loadSettings([&](const Settings &s) {
            order << "load";
            loaded = s;
        });
        QVERIFY(order.isEmpty());
        QVERIFY(spinUntil([&] { return loaded.has_value(); }));
        QCOMPARE(order, QStringList({"save cat", "save dog", "load"}));
        QCOMPARE(loaded->character, QStringLiteral("dog"));
    }

    // A process killed at any moment of saving leaves the old or the new file, whole.
    void killedWhileSavingLeavesAWholeFile()
    {
        auto store = makeStore();
        QVERIFY(save(*store, crashRecordB())->ok);
        const QByteArray contentB = readFile(SettingsStore::filePath());
        QVERIFY(save(*store, crashRecordA())->ok);
        const QByteArray contentA = readFile(SettingsStore::filePath());
        QVERIFY(contentB.size() > 256 * 1024);

        QRandomGenerator random(20240917);
        for (int round = 0; round < 50; ++round) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path());
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-loop")});
            QVERIFY(child.waitForStarted(10000));
            const int saves = random.bounded(1, 6);
            int seen = 0;
            while (seen < saves) {
                if (!child.canReadLine())
                    QVERIFY2(child.waitForReadyRead(10000), "the child stopped saving");
                while (child.canReadLine() && seen < saves) {
                    QCOMPARE(child.readLine(), QByteArray("saved\n"));
                    ++seen;
                }
            }
            child.kill();
            QVERIFY(child.waitForFinished(10000));

            const QByteArray content = readFile(SettingsStore::filePath());
            QVERIFY2(content == contentA || content == contentB,
                     qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(content.size())));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--save-loop") == 0)
        return runSaveLoop(argc, argv);
    QCoreApplication app(argc, argv);
    TstSettingsStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"

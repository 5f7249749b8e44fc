#include "HitTest.h"
#include "SettingsViewFixture.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_PetPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_SettingsPlugin)

using namespace bk;

// What the panel asked of its owner, in order, and the records it handed over.
class PanelLog : public QObject {
    Q_OBJECT
public:
    QStringList events;
    QList<QVariantMap> saved;

public slots:
    void save(const QVariant &record)
    {
        events << QStringLiteral("save");
        saved << record.toMap();
    }
    void close() { events << QStringLiteral("close"); }
    void preview(const QString &key) { events << QStringLiteral("preview ") + key; }
    void models(const QString &url) { events << QStringLiteral("models ") + url; }
};

namespace {

const QSize overlaySize(1280, 1300);

// The panel over an overlay tall enough to show all of it.
struct Panel : SettingsViewFixture {
    explicit Panel(const QVariantMap &settings, bool open = true, const QStringList &installed = {},
                   const QString &version = {}, QSize size = overlaySize, const QString &desktop = {})
        : SettingsViewFixture(QStringLiteral("SettingsPanel.qml"),
                              {{QStringLiteral("open"), open},
                               {QStringLiteral("settings"), settings},
                               {QStringLiteral("installedModels"), installed},
                               {QStringLiteral("version"), version},
                               {QStringLiteral("desktop"), desktop}},
                              size)
    {
        if (!view)
            return;
        QObject::connect(view.get(), SIGNAL(saveRequested(QVariant)), &log, SLOT(save(QVariant)));
        QObject::connect(view.get(), SIGNAL(closeRequested()), &log, SLOT(close()));
        QObject::connect(view.get(), SIGNAL(colorFilterPreviewed(QString)), &log, SLOT(preview(QString)));
        QObject::connect(view.get(), SIGNAL(modelListWanted(QString)), &log, SLOT(models(QString)));
    }

    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    QString shownChoice(const QString &box) const { return item(box)->property("displayText").toString(); }

    PanelLog log;
};

#define PANEL(name, ...)                                                                                     \
    Panel name(__VA_ARGS__);                                                                                 \
    QVERIFY2(name.view, qPrintable(name.error));                                                             \
    QVERIFY(name.exposed)

const QStringList keyFields{QStringLiteral("ollamaUrlField"), QStringLiteral("openaiKeyField"),
                            QStringLiteral("claudeKeyField")};

} // namespace

class TstSettingsPanel : public QObject {
    Q_OBJECT

private slots:
    void choosingAProviderSetsItsFirstModelAndField_data();
    void choosingAProviderSetsItsFirstModelAndField();
    void customPromptShowsOnlyForCustomAndIsKept();
    void filterClickPreviewsAtOnceAndCancelSavesNothing();
    void filterPreviewsFollowTheFormsCharacter();
    void saveHandsBackTheRecordThenCloses_data();
    void saveHandsBackTheRecordThenCloses();
    void formIsReplacedWhenTheRecordChanges();
    void hideOverFullScreenBox_data();
    void hideOverFullScreenBox();
    void modelChoices_data();
    void modelChoices();
    void modelListIsAskedForOllama_data();
    void modelListIsAskedForOllama();
    void footerLines_data();
    void footerLines();
    void fadesInAndOut();
    void cardPlacement_data();
    void cardPlacement();
};

void TstSettingsPanel::choosingAProviderSetsItsFirstModelAndField_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("choice"); // as the drop-down shows it
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("placeholder");

    QTest::addRow("ollama to claude") << "ollama"
                                      << "Claude"
                                      << "claude"
                                      << "claude-sonnet-4-20250514"
                                      << "claudeKeyField"
                                      << "sk-ant-...";
    QTest::addRow("ollama to openai") << "ollama"
                                      << "OpenAI"
                                      << "openai"
                                      << "gpt-4o-mini"
                                      << "openaiKeyField"
                                      << "sk-...";
    QTest::addRow("claude to ollama") << "claude"
                                      << "Ollama (Local)"
                                      << "ollama"
                                      << "llama3.2"
                                      << "ollamaUrlField"
                                      << "";
    QTest::addRow("unknown provider to openai") << "groq"
                                                << "OpenAI"
                                                << "openai"
                                                << "gpt-4o-mini"
                                                << "openaiKeyField"
                                                << "sk-...";
}

void TstSettingsPanel::choosingAProviderSetsItsFirstModelAndField()
{
    QFETCH(QString, from);
    QFETCH(QString, choice);
    QFETCH(QString, provider);
    QFETCH(QString, model);
    QFETCH(QString, field);
    QFETCH(QString, placeholder);

    PANEL(panel, record({{"provider", from}, {"model", "some-model"}, {"claudeKey", "sk-ant-1"}}));
    QVERIFY(panel.choose(QStringLiteral("providerBox"), choice));

    QCOMPARE(panel.form->provider(), provider);
    QCOMPARE(panel.form->model(), model);
    QCOMPARE(panel.shownChoice(QStringLiteral("providerBox")), choice);
    QCOMPARE(panel.shownChoice(QStringLiteral("modelBox")), model);
    for (const QString &name : keyFields)
        QCOMPARE(panel.shown(name), name == field);
    QCOMPARE(panel.item(field)->property("placeholderText").toString(), placeholder);
    const bool masked = field != QLatin1String("ollamaUrlField");
    QCOMPARE(panel.item(field)->property("echoMode").toInt() == 2 /* TextInput.Password */, masked);

    QVERIFY(panel.click(QStringLiteral("saveButton")));
    QCOMPARE(panel.log.saved.size(), 1);
    QCOMPARE(panel.log.saved[0].value("provider").toString(), provider);
    QCOMPARE(panel.log.saved[0].value("model").toString(), model);
    QCOMPARE(panel.log.saved[0].value("claudeKey").toString(), QStringLiteral("sk-ant-1"));
}

void TstSettingsPanel::customPromptShowsOnlyForCustomAndIsKept()
{
    PANEL(panel, record());
    QVERIFY(!panel.shown(QStringLiteral("customPromptBox")));

    QVERIFY(panel.click(QStringLiteral("personalityTile_custom")));
    QVERIFY(panel.shown(QStringLiteral("customPromptBox")));
    QCOMPARE(panel.item(QStringLiteral("customPromptField"))->property("placeholderText").toString(),
             QStringLiteral("Enter a custom system prompt..."));
    QVERIFY(panel.type(QStringLiteral("customPromptField"), QStringLiteral("Speak in rhymes.")));
    QCOMPARE(panel.form->customPrompt(), QStringLiteral("Speak in rhymes."));

    QVERIFY(panel.click(QStringLiteral("personalityTile_pirate")));
    QVERIFY(!panel.shown(QStringLiteral("customPromptBox")));
    QVERIFY(panel.click(QStringLiteral("saveButton")));
    QCOMPARE(panel.log.saved.size(), 1);
    QCOMPARE(panel.log.saved[0].value("personality").toString(), QStringLiteral("pirate"));
    QCOMPARE(panel.log.saved[0].value("customPrompt").toString(), QStringLiteral("Speak in rhymes."));

    // Back to custom, the prompt is still there to edit.
    QVERIFY(panel.click(QStringLiteral("personalityTile_custom")));
    QCOMPARE(panel.text(QStringLiteral("customPromptField")), QStringLiteral("Speak in rhymes."));
}

void TstSettingsPanel::filterClickPreviewsAtOnceAndCancelSavesNothing()
{
    const QVariantMap saved = record({{"colorFilter", "sepia"}});
    PANEL(panel, saved);
    QVERIFY(panel.click(QStringLiteral("colorFilterTile_blue")));
    // At the click, before any frame or timer runs.
    QCOMPARE(panel.log.events, QStringList{QStringLiteral("preview blue")});
    QCOMPARE(panel.form->colorFilter(), QStringLiteral("blue"));

    QVERIFY(panel.click(QStringLiteral("cancelButton")));
    QCOMPARE(panel.log.events, (QStringList{QStringLiteral("preview blue"), QStringLiteral("close")}));
    QVERIFY(panel.log.saved.isEmpty());
    QCOMPARE(panel.view->property("settings").toMap(), saved);

    // Cancel does not reset the form: the unsaved filter is still picked when it opens again.
    panel.set("open", false);
    panel.scheduler.advance(400);
    panel.set("open", true);
    panel.scheduler.advance(400);
    QVERIFY(panel.item(QStringLiteral("colorFilterTile_blue"))->property("selected").toBool());
}

void TstSettingsPanel::filterPreviewsFollowTheFormsCharacter()
{
    PANEL(panel, record());
    QVERIFY(panel.click(QStringLiteral("characterTile_dog")));
    QVERIFY(panel.log.events.isEmpty()); // the pet changes only after Save
    QList<QQuickItem *> previews;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("colorFilterPreview"))
            previews << item;
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(panel.view.get());
    QCOMPARE(previews.size(), 11);
    QStringList filters;
    for (QQuickItem *preview : previews) {
        QCOMPARE(preview->property("character").toString(), QStringLiteral("dog"));
        filters << preview->property("filter").toString();
    }
    QCOMPARE(filters,
             (QStringList{"", "hue-rotate(350deg) saturate(1.2) brightness(0.9)",
                          "hue-rotate(60deg) saturate(1)", "hue-rotate(210deg) saturate(3) brightness(0.9)",
                          "hue-rotate(240deg)", "brightness(0.7)", "brightness(1.3)", "sepia(1)", "invert(1)",
                          "grayscale(0.3)", "hue-rotate(180deg)"}));
}

void TstSettingsPanel::saveHandsBackTheRecordThenCloses_data()
{
    QTest::addColumn<QVariantMap>("settings");

    QTest::addRow("defaults") << record();
    QTest::addRow("values no list offers, and members of a newer build")
        << record({{"provider", "groq"},
                   {"model", "mixtral-8x7b"},
                   {"character", "dragon"},
                   {"colorFilter", "neon"},
                   {"personality", "poet"},
                   {"futureOption", QVariantMap{{"depth", 3}, {"names", QVariantList{"a", "b"}}}},
                   {"theme", "dark"}});
    QTest::addRow("a hand-written ollama model")
        << record({{"model", "llama3.3:70b"}, {"openaiKey", "sk-1"}});
}

void TstSettingsPanel::saveHandsBackTheRecordThenCloses()
{
    QFETCH(QVariantMap, settings);
    PANEL(panel, settings);
    QVERIFY(panel.click(QStringLiteral("saveButton")));
    QCOMPARE(panel.log.events, (QStringList{QStringLiteral("save"), QStringLiteral("close")}));
    QCOMPARE(panel.log.saved[0], settings);
    // What the drop-downs show for values they do not list.
    QCOMPARE(panel.shownChoice(QStringLiteral("modelBox")), settings.value("model").toString());
    QCOMPARE(panel.form->provider(), settings.value("provider").toString());
}

void TstSettingsPanel::hideOverFullScreenBox_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("button");
    QTest::addRow("on, turned off and saved") << QVariant(true) << "saveButton";
    QTest::addRow("off, turned on and saved") << QVariant(false) << "saveButton";
    QTest::addRow("a record without it counts as on") << QVariant() << "saveButton";
    QTest::addRow("turned off and cancelled") << QVariant(true) << "cancelButton";
}

void TstSettingsPanel::hideOverFullScreenBox()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, button);
    QVariantMap saved = record({{"hideOverFullScreen", stored}});
    if (!stored.isValid())
        saved.remove("hideOverFullScreen");
    const bool on = !stored.isValid() || stored.toBool();
    PANEL(panel, saved);
    QQuickItem *box = panel.item(QStringLiteral("hideOverFullScreenBox"));
    QVERIFY(box);
    QCOMPARE(box->property("text").toString(), QStringLiteral("Hide over full-screen windows"));
    QCOMPARE(box->property("checked").toBool(), on);

    QVERIFY(panel.click(QStringLiteral("hideOverFullScreenBox")));
    QCOMPARE(box->property("checked").toBool(), !on);
    QCOMPARE(panel.form->hideOverFullScreen(), !on);
    QVERIFY(panel.log.events.isEmpty()); // nothing changes before Save
    QVERIFY(panel.click(button));
    if (button == QLatin1String("saveButton")) {
        QCOMPARE(panel.log.events, (QStringList{QStringLiteral("save"), QStringLiteral("close")}));
        QVariantMap expected = saved;
        expected.insert("hideOverFullScreen", !on);
        QCOMPARE(panel.log.saved[0], expected);
    } else {
        QCOMPARE(panel.log.events, QStringList{QStringLiteral("close")});
        QCOMPARE(panel.view->property("settings").toMap(), saved);
    }
}

void TstSettingsPanel::formIsReplacedWhenTheRecordChanges()
{
    PANEL(panel, record());
    QVERIFY(panel.click(QStringLiteral("characterTile_cat")));
    QVERIFY(panel.choose(QStringLiteral("providerBox"), QStringLiteral("Claude")));

    // The same record handed over again is no change: the edits stay.
    panel.set("settings", record());
    QCOMPARE(panel.form->character(), QStringLiteral("cat"));

    const QVariantMap next = record({{"provider", "openai"}, {"model", "gpt-4o"}, {"character", "clippy"}});
    panel.set("settings", next);
    QCOMPARE(panel.form->values(), next);
    QCOMPARE(panel.shownChoice(QStringLiteral("providerBox")), QStringLiteral("OpenAI"));
    QCOMPARE(panel.shownChoice(QStringLiteral("modelBox")), QStringLiteral("gpt-4o"));
    QVERIFY(panel.shown(QStringLiteral("openaiKeyField")));
    QVERIFY(panel.item(QStringLiteral("characterTile_clippy"))->property("selected").toBool());
    QVERIFY(!panel.item(QStringLiteral("characterTile_cat"))->property("selected").toBool());
}

void TstSettingsPanel::modelChoices_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("choices");

    const QStringList installed{"qwen2.5", "llama3.2", "gemma2", "mistral"};
    const QStringList ollamaListed{"llama3.2", "llama3.1", "mistral", "codellama", "phi3"};
    QTest::addRow("ollama: listed, then installed ones not listed")
        << record() << installed << ollamaListed + QStringList{"qwen2.5", "gemma2"};
    QTest::addRow("openai ignores installed models")
        << record({{"provider", "openai"}, {"model", "gpt-4o"}}) << installed
        << QStringList{"gpt-4o-mini", "gpt-4o", "gpt-4-turbo", "gpt-3.5-turbo"};
    QTest::addRow("claude") << record({{"provider", "claude"}, {"model", "claude-opus-4-20250514"}})
                            << QStringList{}
                            << QStringList{"claude-sonnet-4-20250514", "claude-haiku-4-20250414",
                                           "claude-opus-4-20250514"};
    QTest::addRow("ollama keeps a model in neither list, last")
        << record({{"model", "my-finetune"}}) << installed
        << ollamaListed + QStringList{"qwen2.5", "gemma2", "my-finetune"};
    QTest::addRow("an installed model is not repeated as the kept one")
        << record({{"model", "gemma2"}}) << installed << ollamaListed + QStringList{"qwen2.5", "gemma2"};
    QTest::addRow("unknown provider keeps its model")
        << record({{"provider", "groq"}, {"model", "mixtral"}}) << installed << QStringList{"mixtral"};
}

void TstSettingsPanel::modelChoices()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, choices);

    PANEL(panel, settings, true, installed);
    QCOMPARE(panel.item(QStringLiteral("modelBox"))->property("model").toStringList(), choices);
    QCOMPARE(panel.shownChoice(QStringLiteral("modelBox")), settings.value("model").toString());

    // A model list that arrives later takes its place as well.
    panel.set("installedModels", QStringList{});
    panel.set("installedModels", installed);
    QCOMPARE(panel.item(QStringLiteral("modelBox"))->property("model").toStringList(), choices);
}

void TstSettingsPanel::modelListIsAskedForOllama_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QStringList>("onOpen");

    QTest::addRow("ollama") << "ollama" << QStringList{"models http://localhost:11434"};
    QTest::addRow("claude") << "claude" << QStringList{};
}

void TstSettingsPanel::modelListIsAskedForOllama()
{
    QFETCH(QString, provider);
    QFETCH(QStringList, onOpen);

    PANEL(panel, record({{"provider", provider}}), false);
    QVERIFY(panel.log.events.isEmpty());
    panel.set("open", true);
    QCOMPARE(panel.log.events, onOpen);
    panel.log.events.clear();

    // Choosing Ollama asks at once; editing its address asks again with the new one.
    if (provider != QLatin1String("ollama"))
        QVERIFY(panel.choose(QStringLiteral("providerBox"), QStringLiteral("Ollama (Local)")));
    QVERIFY(panel.type(QStringLiteral("ollamaUrlField"), QStringLiteral("0"), true));
    QStringList expected;
    if (provider != QLatin1String("ollama"))
        expected << QStringLiteral("models http://localhost:11434");
    expected << QStringLiteral("models http://localhost:114340");
    QCOMPARE(panel.log.events, expected);
}

void TstSettingsPanel::footerLines_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("desktop");
    QTest::addRow("both known") << "0.4.2" << "KDE Plasma (Wayland)";
    QTest::addRow("version only") << "0.4.2" << "";
    QTest::addRow("desktop only") << "" << "GNOME (XWayland)";
    QTest::addRow("neither") << "" << "";
}

void TstSettingsPanel::footerLines()
{
    QFETCH(QString, version);
    QFETCH(QString, desktop);
    PANEL(panel, record(), true, {}, version, overlaySize, desktop);
    QCOMPARE(panel.shown(QStringLiteral("versionLine")), !version.isEmpty());
    QCOMPARE(panel.shown(QStringLiteral("desktopLine")), !desktop.isEmpty());
    if (!version.isEmpty())
        QCOMPARE(panel.text(QStringLiteral("versionLine")), QStringLiteral("v") + version);
    if (!desktop.isEmpty())
        QCOMPARE(panel.text(QStringLiteral("desktopLine")), QStringLiteral("Desktop: ") + desktop);
}

void TstSettingsPanel::fadesInAndOut()
{
    PANEL(panel, record(), false);
    QQuickItem *card = panel.item(QStringLiteral("settingsCard"));
    QVERIFY(!panel.view->isVisible());
    const QPointF inCard = card->mapToItem(panel.view.get(), QPointF(card->width() / 2, 10));
    QVERIFY(!hitTest(panel.window.contentItem(), inCard).interactive);

    panel.set("open", true);
    QVERIFY(panel.view->isVisible());
    panel.scheduler.advance(150);
    // Past the half of the time the curve has done more than half of the way.
    QVERIFY2(card->opacity() > 0.5 && card->opacity() < 1, qPrintable(QString::number(card->opacity())));
    panel.scheduler.advance(160);
    QCOMPARE(card->opacity(), 1.0);
    QVERIFY(hitTest(panel.window.contentItem(), inCard).interactive);

    panel.set("open", false);
    panel.scheduler.advance(150);
    QVERIFY(panel.view->isVisible());
    QVERIFY(card->opacity() > 0 && card->opacity() < 0.5);
    panel.scheduler.advance(160);
    QVERIFY(!panel.view->isVisible());
    QVERIFY(!hitTest(panel.window.contentItem(), inCard).interactive);
}

void TstSettingsPanel::cardPlacement_data()
{
    QTest::addColumn<QSize>("overlay");
    QTest::addColumn<bool>("scrolls");
    QTest::addRow("tall overlay: the whole form") << overlaySize << false;
    QTest::addRow("short overlay: 80 percent and scrolling") << QSize(1024, 600) << true;
}

void TstSettingsPanel::cardPlacement()
{
    QFETCH(QSize, overlay);
    QFETCH(bool, scrolls);
    PANEL(panel, record(), true, {}, {}, overlay);
    QQuickItem *card = panel.item(QStringLiteral("settingsCard"));
    const QRectF box = card->mapRectToItem(panel.view.get(), QRectF(0, 0, card->width(), card->height()));
    QCOMPARE(box.width(), 360.0);
    QCOMPARE(box.right(), overlay.width() - 20.0);
    QCOMPARE(box.top(), 60.0);
    QVERIFY(box.height() <= overlay.height() * 0.8);
    QCOMPARE(box.height() == overlay.height() * 0.8, scrolls);
    QVERIFY(card->property("interactive").toBool());
    QVERIFY(card->property("shapeByContent").toBool());

    const QByteArray snapshot = qgetenv("BK_SETTINGS_SNAPSHOT");
    if (!snapshot.isEmpty())
        QVERIFY(panel.window.grabWindow().save(QString::fromLocal8Bit(snapshot) + QTest::currentDataTag() +
                                               ".png"));

    // Whatever the height, Save can be reached.
    auto *scroller = panel.item(QStringLiteral("settingsScroller"));
    QCOMPARE(scroller->property("contentHeight").toReal() > scroller->height(), scrolls);
    if (scrolls) {
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        panel.layOut();
    }
    QVERIFY(panel.click(QStringLiteral("saveButton")));
    QCOMPARE(panel.log.events, (QStringList{QStringLiteral("save"), QStringLiteral("close")}));
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TstSettingsPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingspanel.moc"

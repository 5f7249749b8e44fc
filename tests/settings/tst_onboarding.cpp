#include "HitTest.h"
#include "OnboardingFlow.h"
#include "SettingsViewFixture.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_PetPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_SettingsPlugin)

using namespace bk;

// What the wizard handed its owner.
class WizardLog : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> completed;
    QStringList modelRequests;

public slots:
    void complete(const QVariant &record) { completed << record.toMap(); }
    void models(const QString &url) { modelRequests << url; }
};

namespace {

const QSize overlaySize(1280, 800);
// Both movements of a step change, and then some.
constexpr double kStepChange = 600;

const QStringList stepNames{"welcomeStep", "characterStep", "aiSetupStep", "featuresStep", "finishStep"};

struct Wizard : SettingsViewFixture {
    explicit Wizard(const QVariantMap &settings, bool open = true)
        : SettingsViewFixture(QStringLiteral("OnboardingWizard.qml"),
                              {{QStringLiteral("open"), open},
                               {QStringLiteral("settings"), settings},
                               {QStringLiteral("installedModels"), QStringList{}}},
                              overlaySize)
    {
        if (!view)
            return;
        flow = view->property("flow").value<OnboardingFlow *>();
        QObject::connect(view.get(), SIGNAL(completed(QVariant)), &log, SLOT(complete(QVariant)));
        QObject::connect(view.get(), SIGNAL(modelListWanted(QString)), &log, SLOT(models(QString)));
    }

    // Clicks a button and lets the step change run to its end.
    bool press(const QString &button)
    {
        if (!click(button))
            return false;
        scheduler.advance(kStepChange);
        layOut();
        return true;
    }
    // The one step on screen, by name.
    QString shownStep() const
    {
        QStringList shownSteps;
        for (const QString &name : stepNames) {
            if (shown(name))
                shownSteps << name;
        }
        return shownSteps.join(QLatin1Char(','));
    }

    OnboardingFlow *flow = nullptr;
    WizardLog log;
};

#define WIZARD(name, ...)                                                                                    \
    Wizard name(__VA_ARGS__);                                                                                \
    QVERIFY2(name.view, qPrintable(name.error));                                                             \
    QVERIFY(name.exposed);                                                                                   \
    QVERIFY(name.flow)

} // namespace

class TstOnboarding : public QObject {
    Q_OBJECT

private slots:
    void firstOpenShowsTheWelcomeWithTheSheep();
    void stepChangeSlidesOutThenIn_data();
    void stepChangeSlidesOutThenIn();
    void characterPickedEarlyShowsAtTheEnd();
    void providerShowsItsModelAndKeyField_data();
    void providerShowsItsModelAndKeyField();
    void startHandsBackTheCompletedRecord();
    void formIsCopiedWhenTheWizardOpens();
};

void TstOnboarding::firstOpenShowsTheWelcomeWithTheSheep()
{
    // The owner opens the wizard once the stored record is in.
    WIZARD(wizard, record(), false);
    wizard.set("open", true);
    QCOMPARE(wizard.shownStep(), QStringLiteral("welcomeStep"));
    QQuickItem *preview = wizard.item(QStringLiteral("welcomeStep"), QStringLiteral("greetingPreview"));
    QCOMPARE(preview->property("character").toString(), QStringLiteral("sheep"));
    QCOMPARE(preview->property("size").toReal(), 80.0);
    QCOMPARE(preview->property("filter").toString(), QString());
    QVERIFY(!wizard.shown(QStringLiteral("backButton")));
    QVERIFY(wizard.shown(QStringLiteral("nextButton")));
    QVERIFY(!wizard.shown(QStringLiteral("startButton")));
    QCOMPARE(wizard.log.modelRequests, QStringList{QStringLiteral("http://localhost:11434")});

    // The card sits in the middle, and the whole overlay takes the pointer while the wizard shows.
    QQuickItem *card = wizard.item(QStringLiteral("onboardingCard"));
    QCOMPARE(card->width(), 400.0);
    const QPointF middle = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    QVERIFY(qAbs(middle.x() - overlaySize.width() / 2.0) <= 0.5);
    QVERIFY(qAbs(middle.y() - overlaySize.height() / 2.0) <= 0.5);
    const QList<QPointF> corners{{2, 2}, {overlaySize.width() - 2.0, overlaySize.height() - 2.0}};
    for (const QPointF &corner : corners)
        QVERIFY(hitTest(wizard.window.contentItem(), corner).interactive);
    wizard.set("open", false);
    for (const QPointF &corner : corners)
        QVERIFY(!hitTest(wizard.window.contentItem(), corner).interactive);
}

void TstOnboarding::stepChangeSlidesOutThenIn_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("leavesTowards"); // the sign of the leaving step's offset

    QTest::addRow("Next from the welcome") << 0 << "nextButton" << 1 << -1;
    QTest::addRow("Back to the welcome") << 1 << "backButton" << 0 << +1;
    QTest::addRow("Next to the end") << 3 << "nextButton" << 4 << -1;
    QTest::addRow("Back from the end") << 4 << "backButton" << 3 << +1;
}

void TstOnboarding::stepChangeSlidesOutThenIn()
{
    QFETCH(int, from);
    QFETCH(QString, button);
    QFETCH(int, to);
    QFETCH(int, leavesTowards);

    WIZARD(wizard, record());
    for (int i = 0; i < from; ++i)
        QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QCOMPARE(wizard.shownStep(), stepNames[from]);

    QVERIFY(wizard.click(button));
    // The buttons follow at once; the picture follows the motion.
    QCOMPARE(wizard.flow->step(), to);
    QCOMPARE(wizard.shown(QStringLiteral("backButton")), to > 0);
    QCOMPARE(wizard.shown(QStringLiteral("startButton")), to == 4);

    wizard.scheduler.advance(125);
    QCOMPARE(wizard.shownStep(), stepNames[from]);
    QCOMPARE(wizard.flow->offset() * leavesTowards > 0, true);
    QVERIFY(qAbs(wizard.flow->offset()) < 200 && wizard.flow->opacity() > 0 && wizard.flow->opacity() < 1);

    // Out completely before the new step appears, on the other side.
    wizard.scheduler.advance(175);
    QCOMPARE(wizard.flow->shownStep(), to);
    QCOMPARE(wizard.flow->offset() * leavesTowards < 0, true);
    QVERIFY(wizard.flow->opacity() < 0.5);

    wizard.scheduler.advance(250);
    wizard.layOut();
    QCOMPARE(wizard.flow->offset(), 0.0);
    QCOMPARE(wizard.flow->opacity(), 1.0);
    QCOMPARE(wizard.shownStep(), stepNames[to]);
}

void TstOnboarding::characterPickedEarlyShowsAtTheEnd()
{
    WIZARD(wizard, record());
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.click(QStringLiteral("characterTile_cat")));
    QVERIFY(wizard.click(QStringLiteral("colorFilterTile_purple")));
    // The colour shows in this step's previews, on the chosen character.
    QQuickItem *purple =
        wizard.item(QStringLiteral("colorFilterTile_purple"), QStringLiteral("colorFilterPreview"));
    QCOMPARE(purple->property("character").toString(), QStringLiteral("cat"));
    QCOMPARE(purple->property("filter").toString(), QStringLiteral("hue-rotate(240deg)"));

    for (int i = 0; i < 3; ++i)
        QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QCOMPARE(wizard.shownStep(), QStringLiteral("finishStep"));
    QQuickItem *preview = wizard.item(QStringLiteral("finishStep"), QStringLiteral("greetingPreview"));
    QCOMPARE(preview->property("character").toString(), QStringLiteral("cat"));
    QCOMPARE(preview->property("filter").toString(), QString());
}

void TstOnboarding::providerShowsItsModelAndKeyField_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("placeholder");

    QTest::addRow("OpenAI") << "OpenAI"
                            << "gpt-4o-mini"
                            << "openaiKeyField"
                            << "sk-...";
    QTest::addRow("Claude") << "Claude"
                            << "claude-sonnet-4-20250514"
                            << "claudeKeyField"
                            << "sk-ant-...";
}

void TstOnboarding::providerShowsItsModelAndKeyField()
{
    QFETCH(QString, choice);
    QFETCH(QString, model);
    QFETCH(QString, field);
    QFETCH(QString, placeholder);

    WIZARD(wizard, record());
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.shown(QStringLiteral("ollamaUrlField")));
    QVERIFY(!wizard.itemShowing(QStringLiteral("API Key")));

    QVERIFY(wizard.choose(QStringLiteral("providerBox"), choice));
    QCOMPARE(wizard.form->model(), model);
    QCOMPARE(wizard.item(QStringLiteral("modelBox"))->property("displayText").toString(), model);
    QVERIFY(!wizard.shown(QStringLiteral("ollamaUrlField")));
    QVERIFY(wizard.shown(field));
    QVERIFY(wizard.itemShowing(QStringLiteral("API Key")));
    QCOMPARE(wizard.item(field)->property("placeholderText").toString(), placeholder);
    QCOMPARE(wizard.item(field)->property("echoMode").toInt(), 2 /* TextInput.Password */);
}

void TstOnboarding::startHandsBackTheCompletedRecord()
{
    const QVariantMap settings =
        record({{"futureOption", QVariantMap{{"level", 2}}}, {"customPrompt", "Be brief."}});
    WIZARD(wizard, settings);
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.click(QStringLiteral("characterTile_dog")));
    QVERIFY(wizard.click(QStringLiteral("colorFilterTile_sepia")));
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.choose(QStringLiteral("providerBox"), QStringLiteral("OpenAI")));
    QVERIFY(wizard.type(QStringLiteral("openaiKeyField"), QStringLiteral("sk-test")));
    QVERIFY(wizard.click(QStringLiteral("personalityTile_custom")));
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.log.completed.isEmpty());

    QVERIFY(wizard.click(QStringLiteral("startButton")));
    QVariantMap expected = settings;
    expected.insert({{"character", "dog"},
                     {"colorFilter", "sepia"},
                     {"provider", "openai"},
                     {"model", "gpt-4o-mini"},
                     {"openaiKey", "sk-test"},
                     {"personality", "custom"},
                     {"onboardingComplete", true}});
    QCOMPARE(wizard.log.completed, QList<QVariantMap>{expected});

    // The owner closes the wizard once the record is saved; until then Start can be pressed again.
    wizard.scheduler.advance(kStepChange);
    QVERIFY(wizard.view->isVisible());
    QCOMPARE(wizard.shownStep(), QStringLiteral("finishStep"));
    QVERIFY(wizard.click(QStringLiteral("startButton")));
    QCOMPARE(wizard.log.completed.size(), 2);
}

void TstOnboarding::formIsCopiedWhenTheWizardOpens()
{
    WIZARD(wizard, record(), false);
    QVERIFY(!wizard.view->isVisible());
    const QVariantMap loaded = record({{"character", "clippy"}, {"provider", "claude"}});
    wizard.set("settings", loaded);
    wizard.set("open", true);
    QCOMPARE(wizard.form->values(), loaded);
    QVERIFY(wizard.log.modelRequests.isEmpty()); // not Ollama

    // Opening again starts over: first step, a fresh copy.
    QVERIFY(wizard.press(QStringLiteral("nextButton")));
    QVERIFY(wizard.click(QStringLiteral("characterTile_cat")));
    wizard.set("open", false);
    wizard.set("open", true);
    wizard.layOut();
    QCOMPARE(wizard.form->character(), QStringLiteral("clippy"));
    QCOMPARE(wizard.flow->step(), 0);
    QCOMPARE(wizard.shownStep(), QStringLiteral("welcomeStep"));
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TstOnboarding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onboarding.moc"

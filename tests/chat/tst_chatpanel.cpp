#include "ChatPanelState.h"
#include "ChatSession.h"
#include "ChatText.h"
#include "FakeHost.h"
#include "FrameSource.h"
#include "HitTest.h"
#include "VirtualScheduler.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_ChatPlugin)

using namespace bk;

namespace {

// Serves the panel's requests to the session, as the overlay root does.
class SessionRelay : public QObject {
    Q_OBJECT
public:
    explicit SessionRelay(ChatSession &session) : m_session(session) {}
public slots:
    void send(const QString &text) { m_session.send(text); }
    void clear() { m_session.clear(); }

private:
    ChatSession &m_session;
};

// Counts the pictures that anything in the scene asks for: text that was taken for markup would
// fetch its <img> through here.
class ProbeImages : public QQuickImageProvider {
public:
    ProbeImages() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &, QSize *size, const QSize &) override
    {
        ++requests;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        if (size)
            *size = image.size();
        return image;
    }
    std::atomic<int> requests = 0;
};

// The real chat panel in an offscreen window, wired to a real chat session the way the overlay
// root wires it: sending goes to the session, clearing clears it, and the loading flag follows.
// Time (the springs, the list's glide) moves only with the virtual scheduler.
struct PanelFixture {
    explicit PanelFixture(QSize size = QSize(1280, 800))
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImageProvider(QStringLiteral("probe"), images);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Burrowkin/Chat/ChatPanel.qml")));
        window.resize(size);
        if (!component.isReady()) {
            qWarning() << component.errors();
            return;
        }
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties({
            {QStringLiteral("frameSource"), QVariant::fromValue(&frames)},
            {QStringLiteral("open"), false},
            {QStringLiteral("messages"), QVariant::fromValue(session.messageModel())},
            {QStringLiteral("isLoading"), false},
        })));
        if (!view) {
            qWarning() << component.errors();
            return;
        }
        view->setParentItem(window.contentItem());
        // Like the root's slot, the size comes after the panel exists.
        view->setSize(size);
        // The panel's signals are declared in QML, so they are found by name.
        QObject::connect(view.get(), SIGNAL(sendRequested(QString)), &relay, SLOT(send(QString)));
        QObject::connect(view.get(), SIGNAL(clearRequested()), &relay, SLOT(clear()));
        QObject::connect(&session, &ChatSession::isLoadingChanged, view.get(),
                         [this] { view->setProperty("isLoading", session.isLoading()); });
        state = view->findChild<ChatPanelState *>();
        card = item("card");
        field = item("inputField");
        list = item("messageList");
        window.show();
        window.requestActivate();
        active = QTest::qWaitForWindowActive(&window);
    }

    QQuickItem *item(const QString &name) const { return view->findChild<QQuickItem *>(name); }
    bool ready() const { return view && state && card && field && list && active; }

    // Shows or hides the panel and lets its spring come to rest.
    void setOpen(bool open)
    {
        view->setProperty("open", open);
        settle();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        scheduler.advance(1000);
        QCoreApplication::processEvents();
    }

    QPoint centreOf(const QString &name) const
    {
        QQuickItem *target = item(name);
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(const QString &name) { QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(name)); }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
        QCoreApplication::processEvents();
    }
    void pressEnter() { QTest::keyClick(&window, Qt::Key_Return); }

    QString fieldText() const { return field->property("text").toString(); }
    QPointF cardPosition() const { return card->position(); }
    qreal listEnd() const { return std::max(0.0, list->property("contentHeight").toReal() - list->height()); }
    qreal listTop() const { return list->property("contentY").toReal(); }
    // The texts of the message bubbles, top first. A Repeater's rows are children of the list
    // only as items, so they are found along the item tree.
    QList<QQuickItem *> bubbleTexts() const
    {
        QList<QQuickItem *> texts;
        collect(view.get(), QStringLiteral("bubbleText"), texts);
        return texts;
    }
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
    {
        if (item->objectName() == name)
            found << item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            collect(child, name, found);
    }
    // Sends `text` through the session and lets the provider answer `reply`.
    void exchange(const QString &text, const QString &reply)
    {
        session.send(text);
        QVERIFY(host.answerLast(HostResult::success(reply.toStdString())));
        QCoreApplication::processEvents();
    }

    VirtualScheduler scheduler;
    FrameSource frames{scheduler};
    FakeHost host{&scheduler};
    ChatSession session{host, scheduler, [] { return defaultSettings; }};
    SessionRelay relay{session};
    ProbeImages *images = new ProbeImages; // the engine owns it
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
    ChatPanelState *state = nullptr;
    QQuickItem *card = nullptr;
    QQuickItem *field = nullptr;
    QQuickItem *list = nullptr;
    bool active = false;
};

} // namespace

class TstChatPanel : public QObject {
    Q_OBJECT

private slots:
    void enterOrButtonSendsTrimmedText_data();
    void enterOrButtonSendsTrimmedText();
    void refusedSendKeepsTheText_data();
    void refusedSendKeepsTheText();
    void showAndHidePlayOutOnTheSpring();
    void typedTextSurvivesHiding();
    void panelClosedWhileFoldedOpensUnfolded();
    void dragIsClamped_data();
    void dragIsClamped();
    void resizedOverlayLeavesThePanel();
    void replyWithLineBreaksIsOneParagraph();
    void markupIsShownLiterally_data();
    void markupIsShownLiterally();
    void hugeReplyIsShown();
    void greetingReturnsAfterClear();
    void listGlidesToTheEndOnAppendAndClear();
    void listStaysAtTheTop_data();
    void listStaysAtTheTop();
    void fieldTakesFocus_data();
    void fieldTakesFocus();
    void headerButtonsEmit_data();
    void headerButtonsEmit();
    void onlyTheShownCardTakesThePointer();
};

void TstChatPanel::enterOrButtonSendsTrimmedText_data()
{
    QTest::addColumn<bool>("useButton");
    QTest::addRow("Enter") << false;
    QTest::addRow("send button") << true;
}

void TstChatPanel::enterOrButtonSendsTrimmedText()
{
    QFETCH(bool, useButton);
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    QSignalSpy sent(f.view.get(), SIGNAL(sendRequested(QString)));

    f.type(QStringLiteral("  hello  "));
    QCOMPARE(f.fieldText(), QStringLiteral("  hello  "));
    if (useButton)
        f.click(QStringLiteral("sendButton"));
    else
        f.pressEnter();

    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().first().toString(), QStringLiteral("hello"));
    QCOMPARE(f.fieldText(), QString());
    QCOMPARE(f.session.messages().back().content, QStringLiteral("hello"));
}

void TstChatPanel::refusedSendKeepsTheText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("loading");
    QTest::addRow("nothing typed") << QString() << false;
    QTest::addRow("only white space") << QStringLiteral("    ") << false;
    QTest::addRow("reply pending") << QStringLiteral("next question") << true;
}

// Neither Enter nor the button sends; the field keeps what was typed. While a reply is pending
// the field and the button are greyed out.
void TstChatPanel::refusedSendKeepsTheText()
{
    QFETCH(QString, typed);
    QFETCH(bool, loading);
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    f.type(typed);
    if (loading)
        f.session.send(QStringLiteral("asked from the quick menu")); // the host keeps it pending
    QSignalSpy sent(f.view.get(), SIGNAL(sendRequested(QString)));
    const int calls = f.host.calls.size();

    QQuickItem *button = f.item(QStringLiteral("sendButton"));
    QVERIFY(!button->isEnabled());
    QCOMPARE(f.field->isEnabled(), !loading);
    QCOMPARE(f.field->opacity(), loading ? 0.5 : 1.0);
    QCOMPARE(f.item(QStringLiteral("thinkingRow"))->isVisible(), loading);

    f.pressEnter();
    f.click(QStringLiteral("sendButton"));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(f.host.calls.size(), calls);
    QCOMPARE(f.fieldText(), typed);

    if (loading) { // the reply lifts the block
        QVERIFY(f.host.answerLast(HostResult::success("answer")));
        QVERIFY(button->isEnabled());
        QVERIFY(f.field->isEnabled());
        f.click(QStringLiteral("sendButton"));
        QCOMPARE(sent.count(), 1);
    }
}

// The card grows in from 90 % and transparent, and shrinks out the same way before the panel
// leaves the scene.
void TstChatPanel::showAndHidePlayOutOnTheSpring()
{
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(!f.view->isVisible());

    f.view->setProperty("open", true);
    QVERIFY(f.view->isVisible());
    QCOMPARE(f.card->scale(), 0.9);
    QCOMPARE(f.card->opacity(), 0.0);
    f.scheduler.advanceFrames(3);
    QVERIFY(f.card->scale() > 0.9 && f.card->scale() < 1.0);
    QVERIFY(f.card->opacity() > 0.0 && f.card->opacity() < 1.0);
    f.settle();
    QCOMPARE(f.card->scale(), 1.0);
    QCOMPARE(f.card->opacity(), 1.0);

    f.view->setProperty("open", false);
    f.scheduler.advanceFrames(3);
    QVERIFY(f.view->isVisible());
    QVERIFY(f.card->opacity() > 0.0 && f.card->opacity() < 1.0);
    f.settle();
    QVERIFY(!f.view->isVisible());
    QCOMPARE(f.card->scale(), 0.9);
}

void TstChatPanel::typedTextSurvivesHiding()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    f.type(QStringLiteral("half a thou"));
    f.setOpen(false);
    f.setOpen(true);
    QCOMPARE(f.fieldText(), QStringLiteral("half a thou"));
    f.type(QStringLiteral("ght"));
    f.pressEnter();
    QCOMPARE(f.session.messages().back().content, QStringLiteral("half a thought"));
}

void TstChatPanel::panelClosedWhileFoldedOpensUnfolded()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    const qreal fullHeight = f.card->height();
    QCOMPARE(fullHeight, 480.0);

    f.click(QStringLiteral("minimiseButton"));
    QVERIFY(f.state->minimised());
    QCOMPARE(f.card->width(), 224.0);
    QCOMPARE(f.card->height(), f.item(QStringLiteral("header"))->height() + 2);
    QVERIFY(!f.list->isVisible());
    QVERIFY(!f.item(QStringLiteral("inputRow"))->isVisible());
    QCOMPARE(f.item(QStringLiteral("minimiseButton"))->property("text").toString(), QStringLiteral("▢"));
    QCOMPARE(f.item(QStringLiteral("minimiseButton"))->property("tip").toString(), QStringLiteral("Expand"));

    f.setOpen(false);
    f.setOpen(true);
    QVERIFY(!f.state->minimised());
    QCOMPARE(f.card->width(), 320.0);
    QCOMPARE(f.card->height(), fullHeight);
    QVERIFY(f.list->isVisible());
    QCOMPARE(f.item(QStringLiteral("minimiseButton"))->property("text").toString(), QStringLiteral("—"));
    QCOMPARE(f.item(QStringLiteral("minimiseButton"))->property("tip").toString(),
             QStringLiteral("Minimize"));
}

void TstChatPanel::dragIsClamped_data()
{
    QTest::addColumn<QSize>("overlay");
    QTest::addColumn<bool>("folded");
    QTest::addColumn<QPoint>("grab"); // where the header is pressed, from the card's corner
    QTest::addColumn<QPoint>("to");   // where the pointer is released, in the overlay
    QTest::addColumn<QPointF>("expected");

    const QSize screen(1280, 800);
    const QPoint onTitle(40, 15);
    // The panel starts at (940, 60), so the pressed point is at (980, 75).
    QTest::addRow("free move") << screen << false << onTitle << QPoint(500, 300) << QPointF(460, 285);
    QTest::addRow("past the left edge") << screen << false << onTitle << QPoint(10, 300) << QPointF(0, 285);
    QTest::addRow("past the top edge") << screen << false << onTitle << QPoint(500, 5) << QPointF(460, 0);
    QTest::addRow("past the right edge")
        << screen << false << onTitle << QPoint(1275, 300) << QPointF(960, 285);
    QTest::addRow("past the right edge, folded")
        << screen << true << onTitle << QPoint(1275, 300) << QPointF(960, 285);
    QTest::addRow("past the bottom edge")
        << screen << false << onTitle << QPoint(500, 795) << QPointF(460, 700);
    QTest::addRow("past the bottom edge, folded")
        << screen << true << onTitle << QPoint(500, 795) << QPointF(460, 700);
    // The card starts at x = 300 − 340, partly outside; the drag brings it to the left edge.
    QTest::addRow("overlay narrower than the panel")
        << QSize(300, 600) << false << QPoint(60, 15) << QPoint(250, 200) << QPointF(0, 185);
    // A null grab stands for the gap between the fold and close buttons.
    QTest::addRow("press between the header buttons")
        << screen << false << QPoint() << QPoint(500, 300) << QPointF(940, 60);
}

// The header drags the card; the pointer is released far outside it, where only the press's grab
// still follows it.
void TstChatPanel::dragIsClamped()
{
    QFETCH(QSize, overlay);
    QFETCH(bool, folded);
    QFETCH(QPoint, grab);
    QFETCH(QPoint, to);
    QFETCH(QPointF, expected);

    PanelFixture f(overlay);
    QVERIFY(f.ready());
    f.setOpen(true);
    if (folded)
        f.click(QStringLiteral("minimiseButton"));
    const QPointF start = f.cardPosition();
    QCOMPARE(start, QPointF(overlay.width() - 340, 60));

    QPoint pressed = (start + grab).toPoint();
    if (grab.isNull()) {
        QQuickItem *close = f.item(QStringLiteral("closeButton"));
        pressed = close->mapToScene(QPointF(-3, close->height() / 2)).toPoint();
    }
    QTest::mousePress(&f.window, Qt::LeftButton, {}, pressed);
    QTest::mouseMove(&f.window, (QPointF(pressed + to) / 2).toPoint());
    QTest::mouseMove(&f.window, to);
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, to);
    QCOMPARE(f.cardPosition(), expected);
    QVERIFY(!f.state->dragging());

    // Released, the pointer no longer carries the card.
    QTest::mouseMove(&f.window, QPoint(100, 100));
    QCOMPARE(f.cardPosition(), expected);
}

void TstChatPanel::resizedOverlayLeavesThePanel()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    QCOMPARE(f.cardPosition(), QPointF(940, 60));
    f.window.resize(800, 600);
    f.view->setSize(QSizeF(800, 600));
    f.settle();
    QCOMPARE(f.cardPosition(), QPointF(940, 60));
    QCOMPARE(f.card->height(), 460.0); // 600 − 140: the height does follow the overlay
}

void TstChatPanel::replyWithLineBreaksIsOneParagraph()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    f.exchange(QStringLiteral("poem?"), QStringLiteral("Roses\n\nare   red,\r\n\tviolets\nblue."));
    const QList<QQuickItem *> texts = f.bubbleTexts();
    QCOMPARE(texts.size(), 2);
    QQuickItem *reply = texts.last();
    QCOMPARE(reply->property("text").toString(), QStringLiteral("Roses are red, violets blue."));
    QCOMPARE(reply->property("lineCount").toInt(), 1);
}

void TstChatPanel::markupIsShownLiterally_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addRow("bold tag") << QStringLiteral("<b>x</b>");
    QTest::addRow("image tag") << QStringLiteral("<img src=\"image://probe/cat\"> look");
    QTest::addRow("entity") << QStringLiteral("fish &amp; chips");
    QTest::addRow("link") << QStringLiteral("<a href=\"https://example.com\">here</a>");
}

// Every character of the reply is drawn as typed: the text is as wide as the literal string and
// no picture it names is fetched.
void TstChatPanel::markupIsShownLiterally()
{
    QFETCH(QString, reply);
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    f.exchange(QStringLiteral("show me"), reply);
    f.settle();

    const QList<QQuickItem *> texts = f.bubbleTexts();
    QCOMPARE(texts.size(), 2);
    QQuickItem *text = texts.last();
    QCOMPARE(text->property("text").toString(), reply);
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    const QFontMetricsF metrics(text->property("font").value<QFont>());
    QVERIFY2(qAbs(text->implicitWidth() - metrics.horizontalAdvance(reply)) <= 1,
             qPrintable(QString::number(text->implicitWidth())));
    QCOMPARE(f.images->requests.load(), 0);
}

// A very long reply with emoji and right-to-left text is laid out, wrapped inside its bubble.
void TstChatPanel::hugeReplyIsShown()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    QString reply;
    while (reply.size() < 100 * 1024)
        reply += QStringLiteral(
            "Hello 🐑 there, مرحبا بالعالم and שלום עולם 👋🏽 again.\n");
    f.exchange(QStringLiteral("tell me everything"), reply);
    f.settle();

    const QList<QQuickItem *> texts = f.bubbleTexts();
    QCOMPARE(texts.size(), 2);
    QQuickItem *text = texts.last();
    QCOMPARE(text->property("text").toString(), chat::oneParagraph(reply));
    QVERIFY(text->property("lineCount").toInt() > 500);
    QQuickItem *bubble = text->parentItem();
    QVERIFY(bubble->width() <= 0.85 * bubble->parentItem()->width() + 0.5);
    QCOMPARE(f.listTop(), f.listEnd()); // and the list went to its end
}

void TstChatPanel::greetingReturnsAfterClear()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    QQuickItem *greeting = f.item(QStringLiteral("greeting"));
    QVERIFY(greeting->isVisible());
    f.exchange(QStringLiteral("hi"), QStringLiteral("hello!"));
    QVERIFY(!greeting->isVisible());
    QCOMPARE(f.bubbleTexts().size(), 2);

    f.click(QStringLiteral("clearButton"));
    QVERIFY(greeting->isVisible());
    QCOMPARE(f.bubbleTexts().size(), 0);
    QCOMPARE(f.session.messages().size(), 0u);
}

void TstChatPanel::listGlidesToTheEndOnAppendAndClear()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    for (int i = 0; i < 8; ++i)
        f.exchange(QStringLiteral("question %1").arg(i), QStringLiteral("a reply long enough to wrap onto a "
                                                                        "second line of its bubble, %1")
                                                             .arg(i));
    f.settle();
    QVERIFY(f.listEnd() > 200);
    QCOMPARE(f.listTop(), f.listEnd());

    // The glide is a glide: part way after a few frames.
    f.list->setProperty("contentY", 0);
    f.exchange(QStringLiteral("one more"), QStringLiteral("sure"));
    f.scheduler.advanceFrames(4);
    QVERIFY(f.listTop() > 0 && f.listTop() < f.listEnd());
    f.settle();
    QCOMPARE(f.listTop(), f.listEnd());

    f.session.clear();
    f.settle();
    QCOMPARE(f.listTop(), 0.0);
}

void TstChatPanel::listStaysAtTheTop_data()
{
    QTest::addColumn<QString>("action");
    QTest::addRow("shown again") << QStringLiteral("reopen");
    QTest::addRow("expanded again") << QStringLiteral("expand");
    QTest::addRow("Thinking appears after reopening") << QStringLiteral("think");
}

// Only a change of the conversation scrolls the list: showing and unfolding start it at the top,
// and the "Thinking..." bubble coming and going moves nothing.
void TstChatPanel::listStaysAtTheTop()
{
    QFETCH(QString, action);
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    for (int i = 0; i < 8; ++i)
        f.exchange(QStringLiteral("question %1").arg(i), QStringLiteral("answer %1").arg(i));
    f.settle();
    QVERIFY(f.listTop() > 0);

    if (action == QLatin1String("expand")) {
        f.click(QStringLiteral("minimiseButton"));
        f.click(QStringLiteral("minimiseButton"));
    } else {
        f.setOpen(false);
        f.setOpen(true);
    }
    if (action == QLatin1String("think")) {
        f.view->setProperty("isLoading", true);
        f.settle();
        QVERIFY(f.item(QStringLiteral("thinkingRow"))->isVisible());
        f.view->setProperty("isLoading", false);
    }
    f.settle();
    QCOMPARE(f.listTop(), 0.0);
}

void TstChatPanel::fieldTakesFocus_data()
{
    QTest::addColumn<bool>("byExpand");
    QTest::addRow("shown") << false;
    QTest::addRow("expanded") << true;
}

void TstChatPanel::fieldTakesFocus()
{
    QFETCH(bool, byExpand);
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(!f.field->hasActiveFocus());
    f.setOpen(true);
    if (byExpand) {
        f.click(QStringLiteral("minimiseButton"));
        QVERIFY(!f.field->hasActiveFocus());
        f.type(QStringLiteral("x")); // the folded panel's hidden field takes no keys
        QCOMPARE(f.fieldText(), QString());
        f.click(QStringLiteral("minimiseButton"));
    }
    QVERIFY(f.field->hasActiveFocus());
}

void TstChatPanel::headerButtonsEmit_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("tip");
    QTest::addRow("settings") << QStringLiteral("settingsButton") << QByteArray(SIGNAL(settingsRequested()))
                              << QStringLiteral("Settings");
    QTest::addRow("clear") << QStringLiteral("clearButton") << QByteArray(SIGNAL(clearRequested()))
                           << QStringLiteral("Clear chat");
    QTest::addRow("close") << QStringLiteral("closeButton") << QByteArray(SIGNAL(closeRequested()))
                           << QStringLiteral("Close");
}

// Each glyph asks the root for its action once, and pressing it never starts a drag.
void TstChatPanel::headerButtonsEmit()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    QFETCH(QString, tip);
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    QSignalSpy spy(f.view.get(), signal.constData());
    QCOMPARE(f.item(button)->property("tip").toString(), tip);

    const QPoint centre = f.centreOf(button);
    QTest::mousePress(&f.window, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&f.window, centre + QPoint(-200, 100));
    QTest::mouseMove(&f.window, centre);
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, centre);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(f.cardPosition(), QPointF(940, 60));
}

// Over the shown card the overlay keeps the pointer; elsewhere, and once the panel has gone,
// clicks pass through.
void TstChatPanel::onlyTheShownCardTakesThePointer()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.setOpen(true);
    const QPointF inside(1100, 300);
    QVERIFY(hitTest(f.view.get(), inside).interactive);
    QVERIFY(!hitTest(f.view.get(), QPointF(500, 300)).interactive);
    f.setOpen(false);
    QVERIFY(!hitTest(f.view.get(), inside).item);
}

int main(int argc, char **argv)
{
    // Offscreen with the software scene graph: the renderer the overlay uses on Linux.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TstChatPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatpanel.moc"

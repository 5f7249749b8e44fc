/*
 * Tests keyboard control of the pet, then the card that lists its shortcuts. The steering tests
 * send scripted key events to a PetController, move a scheduler forward by exact amounts of time,
 * and read drive, velocity, facing, state and jump count. One test sends real window key events
 * through the controller as an event filter, to show that steering and typing work side by side.
 * The card tests load the QML card into a window and check its texts, layout, pointer handling and
 * rendered pixels. The program has its own main, which sets up platform and renderer before the
 * application exists.
 */
#include "PetFixture.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <cmath>
#include <memory>

// Statically linked QML plugins need this explicit reference, or the linker may drop them and the
// QML module would not be found at run time.
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_PetPlugin)

using namespace bk;
using bk::test::Pet;

namespace {

// Plays a key script: "+d" presses d, "-d" releases it; "/s" and "/a" after the name report Shift
// or Alt down in that event; "space" is the space bar.
void play(PetController &pet, const QStringList &script)
{
    // For example, "+a/s" becomes keyPressed("a", true, false). Names go on in the case they are
    // written, so "+D" also tests the controller's own handling of case. Any step that does not
    // begin with a plus counts as a release.
    for (const QString &step : script) {
        const QStringList parts = step.mid(1).split(QLatin1Char('/'));
        const QString key = parts[0] == QLatin1String("space") ? QStringLiteral(" ") : parts[0];
        // value(1) gives an empty string when the step has no slash, which leaves both flags
        // false.
        const QString flags = parts.value(1);
        const bool shift = flags.contains(QLatin1Char('s'));
        const bool alt = flags.contains(QLatin1Char('a'));
        if (step.startsWith(QLatin1Char('+')))
            pet.keyPressed(key, shift, alt);
        else
            pet.keyReleased(key, shift, alt);
    }
}

// A pet standing idle on the floor in the middle, its action loop quiet, keyboard mode on.
void standWithKeyboard(Pet &p)
{
    // The middle leaves room to walk either way, and the 200 ms let the pet settle after the move
    // before the keyboard takes over.
    p.startStanding();
    p.pet.engine()->moveTo({bk::test::kWidth / 2, p.centre().y});
    p.scheduler.advance(200);
    p.pet.toggleKeyboard(true);
}

// Tells whether the pet did something by itself since drive and jumps were sampled. Take both
// samples after the last key event, or the effect of that key counts as an action.
bool acted(Pet &p, double drive, int jumps)
{
    return p.pet.horizontalDrive() != drive || p.state() == "waving" || p.state() == "tripping" ||
           p.pet.jumpCount() != jumps;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void drive_data();
    void drive();
    void nothingWhileOff();
    void onlyNewKeysRenewThePause_data();
    void onlyNewKeysRenewThePause();
    void moonwalkEndsWhenAnythingElseDrives_data();
    void moonwalkEndsWhenAnythingElseDrives();
    void tripEndsAfter1200ms();
    void twoJumpsBetweenLandings();
    void jumpRise_data();
    void jumpRise();
    void switchingOffStopsThePet();
    void keyNames_data();
    void keyNames();
    void windowKeyEventsSteerWhateverHasFocus();

    void cardShowsTheShortcuts();
    void cardCloseButton();
    void cardTakesThePointer();
    void cardRenders();
};

void TestKeyboard::drive_data()
{
    // Drives are in px per step, negative to the left: 2 for walking, 4 with Shift, and 0.8 of
    // either with Alt, so 1.6 and 3.2. In a moonwalk the facing is the opposite of the drive.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<double>("drive");
    QTest::addColumn<QString>("facing"); // after the steps that follow
    QTest::addColumn<bool>("moonwalk");
    QTest::addColumn<QString>("state"); // empty: whatever the steps make of it
    QTest::addRow("a walks left") << QStringList{"+a"} << -2.0 << "left" << false << "";
    QTest::addRow("arrow right walks right") << QStringList{"+arrowright"} << 2.0 << "right" << false << "";
    QTest::addRow("names in any case")
        << QStringList{"+ArrowLeft", "+D", "-d"} << -2.0 << "left" << false << "";
    // Held keys form a set, not a count, so one release undoes three presses.
    QTest::addRow("repeats are one press") << QStringList{"+d", "+d", "+d", "-d"} << 0.0 << "" << false << "";
    QTest::addRow("left and right stop") << QStringList{"+a", "+d"} << 0.0 << "" << false << "";
    QTest::addRow("releasing one goes the other way")
        << QStringList{"+a", "+arrowright", "-a"} << 2.0 << "right" << false << "";
    QTest::addRow("last move key released")
        << QStringList{"+a", "+d", "-a", "-d"} << 0.0 << "" << false << "";
    // Shift counts as down either when its own key is held, as here, or when the event reports it,
    // as in the next row.
    QTest::addRow("shift runs") << QStringList{"+shift", "+d"} << 4.0 << "right" << false << "";
    QTest::addRow("shift reported by the event") << QStringList{"+a/s"} << -4.0 << "left" << false << "";
    QTest::addRow("shift released walks")
        << QStringList{"+shift", "+d", "-shift"} << 2.0 << "right" << false << "";
    QTest::addRow("alt moonwalks right") << QStringList{"+alt", "+d"} << 1.6 << "left" << true << "";
    QTest::addRow("alt moonwalks left") << QStringList{"+a/a"} << -1.6 << "right" << true << "";
    QTest::addRow("shift and alt") << QStringList{"+shift", "+alt", "+arrowleft"} << -3.2 << "right" << true
                                   << "";
    QTest::addRow("alt released ends the moonwalk")
        << QStringList{"+alt", "+d", "-alt"} << 2.0 << "right" << false << "";
    QTest::addRow("a jump keeps the moonwalk")
        << QStringList{"+alt", "+d", "+w"} << 1.6 << "left" << true << "";
    QTest::addRow("s does nothing") << QStringList{"+s", "-s"} << 0.0 << "" << false << "idle";
    // Tripping drops the drive to 0 although d is still held. In the next row the release of t
    // makes the controller work out the drive from the held keys again, which gives 2.
    QTest::addRow("t trips") << QStringList{"+d", "+t"} << 0.0 << "" << false << "tripping";
    QTest::addRow("the held key drives again while tripping")
        << QStringList{"+d", "+t", "-t"} << 2.0 << "right" << false << "tripping";
}

void TestKeyboard::drive()
{
    QFETCH(QStringList, keys);
    QFETCH(double, drive);
    QFETCH(QString, facing);
    QFETCH(bool, moonwalk);
    QFETCH(QString, state);
    Pet p;
    standWithKeyboard(p);
    // Facing the other way first, so that a facing kept by mistake shows.
    if (facing == "right")
        p.pet.walkTo(0);
    else
        p.pet.walkTo(bk::test::kWidth);
    // Time has to pass for the facing to follow the walk. The stop afterwards clears the drive but
    // leaves the pet facing that way.
    p.scheduler.advance(200);
    p.pet.stop();

    play(p.pet, keys);
    // Drive and moonwalk are read before the clock moves, so the key events themselves must have
    // set them.
    QCOMPARE(p.pet.horizontalDrive(), drive);
    QCOMPARE(p.pet.moonwalking(), moonwalk);
    p.scheduler.advance(300);
    // With no drive, the leftover speed is not compared, because the pet may still be slowing
    // down.
    if (drive != 0)
        QCOMPARE(p.velocity().x, drive);
    if (!facing.isEmpty())
        QCOMPARE(p.pet.directionName(), facing);
    // Checked a second time because the steps in between must not end a moonwalk by themselves,
    // not even during a jump.
    QCOMPARE(p.pet.moonwalking(), moonwalk);
    if (!state.isEmpty())
        QCOMPARE(p.state(), state);
}

void TestKeyboard::nothingWhileOff()
{
    Pet p;
    standWithKeyboard(p);
    // The spy starts after the mode was switched on, so it counts just the switching off; the
    // second, redundant call must emit nothing.
    QSignalSpy spy(&p.pet, &PetController::keyboardEnabledChanged);
    p.pet.toggleKeyboard(false);
    p.pet.toggleKeyboard(false);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!p.pet.keyboardEnabled());
    play(p.pet, {"+d", "+w", "+t"});
    p.scheduler.advance(100);
    QCOMPARE(p.pet.horizontalDrive(), 0.0);
    QCOMPARE(p.pet.jumpCount(), 0);
    QCOMPARE(p.state(), "idle");
    // Presses made while the mode is off are not remembered, so they can't start to steer once it
    // is switched on.
    QVERIFY(p.pet.heldKeys().isEmpty());
}

void TestKeyboard::onlyNewKeysRenewThePause_data()
{
    // Both limits fit a pause of 5000 ms. Counted from the press at 1500 it ends at 6500, so the
    // loop may act at 7000; counted from 4000 it ends at 9000. A repeated d must not restart the
    // pause, while a new key must.
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("quietUntil");
    // "d" goes down at 1500 ms; the second key event comes at 4000 ms.
    QTest::addRow("d repeats") << "+d" << 7000;
    QTest::addRow("shift goes down too") << "+shift" << 9000;
}

void TestKeyboard::onlyNewKeysRenewThePause()
{
    QFETCH(QString, second);
    QFETCH(int, quietUntil);
    // The action loop ticks every second while paused, so it acts first at the first whole
    // second past the end of the pause.
    int actedInTime = 0;
    // What the loop does depends on the seed. No seed may act too early, but a single seed may
    // pick something that acted() can't see, so acting on time is counted over twelve seeds.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        Pet p(seed);
        p.start();
        p.pet.toggleKeyboard(true);
        p.advanceTo(1500);
        play(p.pet, {"+d"});
        p.advanceTo(4000);
        play(p.pet, {second});
        // Sampled after the second key event, since pressing Shift changes the drive from walking
        // to running.
        const double drive = p.pet.horizontalDrive();
        const int jumps = p.pet.jumpCount();
        // One millisecond before the limit the pet must still be quiet; the step after it lets the
        // loop's tick run.
        p.advanceTo(quietUntil - 1);
        QVERIFY2(!acted(p, drive, jumps), qPrintable(QStringLiteral("seed %1").arg(seed)));
        p.advanceTo(quietUntil);
        actedInTime += acted(p, drive, jumps);
    }
    // A walk that happens to go the keyboard's way at its speed leaves no trace.
    QVERIFY(actedInTime >= 5);
}

void TestKeyboard::moonwalkEndsWhenAnythingElseDrives_data()
{
    QTest::addColumn<QString>("by");
    // Once the moonwalk is over, the facing follows the velocity again: still moving right after
    // the drive has gone, the pet turns right; stopped by stop, it keeps the way it faced.
    QTest::addColumn<QString>("facing");
    QTest::addRow("stop") << "stop"
                          << "left";
    QTest::addRow("wave") << "wave"
                          << "right";
    QTest::addRow("walkTo") << "walkTo"
                            << "right";
    QTest::addRow("a press on the pet") << "press"
                                        << "right";
    QTest::addRow("t") << "t"
                       << "right";
    QTest::addRow("the action loop") << "loop"
                                     << "";
}

void TestKeyboard::moonwalkEndsWhenAnythingElseDrives()
{
    QFETCH(QString, by);
    QFETCH(QString, facing);
    Pet p;
    standWithKeyboard(p);
    play(p.pet, {"+alt", "+d"});
    // The pet needs to have picked up speed to the right, since most rows below expect that speed
    // to turn it round once the moonwalk ends.
    p.scheduler.advance(300);
    QVERIFY(p.pet.moonwalking());
    QCOMPARE(p.pet.directionName(), "left");

    if (by == "stop") {
        p.pet.stop();
    } else if (by == "wave") {
        p.pet.wave();
    } else if (by == "walkTo") {
        // The target lies to the right, the way the pet already moves, so just the facing has to
        // change.
        p.pet.walkTo(p.centre().x + 300);
    } else if (by == "press") {
        p.pet.onPointerDown(QPointF(p.centre().x, p.centre().y), [] {});
        p.pet.pointerReleased(QPointF(p.centre().x, p.centre().y));
    } else if (by == "t") {
        play(p.pet, {"+t"});
    } else {
        // Keys held past the key pause: the loop's first action that sets the drive ends it.
        QVERIFY(p.advanceUntil([&] { return p.pet.horizontalDrive() != 1.6; }, 60000, 1));
    }
    // Checked before the clock moves on: the moonwalk has to end together with the change of
    // drive, not in a later step.
    QVERIFY(!p.pet.moonwalking());
    p.scheduler.advance(1200);
    // The loop row can't name a facing in advance, as its action is random. There the facing is
    // compared with the sign of the velocity, and just when the pet is faster than the facing
    // threshold.
    if (!facing.isEmpty())
        QCOMPARE(p.pet.directionName(), facing);
    else if (std::abs(p.velocity().x) > physics::kFacingThreshold)
        QCOMPARE(p.pet.directionName(), p.velocity().x > 0 ? "right" : "left");
}

void TestKeyboard::tripEndsAfter1200ms()
{
    Pet p;
    standWithKeyboard(p);
    play(p.pet, {"+t"});
    // 1199 and then 1 ms pin the end of the trip to the exact millisecond.
    p.scheduler.advance(1199);
    QCOMPARE(p.state(), "tripping");
    p.scheduler.advance(1);
    QCOMPARE(p.state(), "idle");

    // A state set meanwhile stays.
    play(p.pet, {"-t", "+t"});
    // The t was released before the second press because a key still held would count as a repeat.
    // The two spans of 600 ms reach the end of this second trip, whose timer must leave "talking"
    // alone.
    p.scheduler.advance(600);
    p.pet.setState("talking");
    p.scheduler.advance(600);
    QCOMPARE(p.state(), "talking");
}

void TestKeyboard::twoJumpsBetweenLandings()
{
    Pet p;
    standWithKeyboard(p);
    play(p.pet, {"+w"});
    // The jump speed is negative because y grows downwards. It is in force as soon as the key
    // event has been handled, before any step.
    QCOMPARE(p.velocity().y, PetController::kJumpSpeed);
    QCOMPARE(p.pet.jumpCount(), 1);
    p.scheduler.advance(150);
    play(p.pet, {"-w", "+space"}); // the second jump starts in the air
    QCOMPARE(p.velocity().y, PetController::kJumpSpeed);
    QCOMPARE(p.pet.jumpCount(), 2);
    p.scheduler.advance(150);
    const double vy = p.velocity().y;
    // A third press in the air must change neither speed nor count. The speed is read just before
    // it, with no time passing in between, so gravity can't blur the comparison.
    play(p.pet, {"-space", "+arrowup"});
    QCOMPARE(p.velocity().y, vy);
    QCOMPARE(p.pet.jumpCount(), 2);

    // Landing allows two again.
    play(p.pet, {"-arrowup"});
    // The count goes back to 0 on landing, not when the keys are released.
    QVERIFY(p.advanceUntil([&] { return p.restingOnFloor(); }, 5000));
    QCOMPARE(p.pet.jumpCount(), 0);
    play(p.pet, {"+w"});
    QCOMPARE(p.velocity().y, PetController::kJumpSpeed);
}

void TestKeyboard::jumpRise_data()
{
    QTest::addColumn<int>("releaseAt");    // ms after the jump
    QTest::addColumn<int>("pressAgainAt"); // ms after the release; -1 for never
    QTest::addColumn<double>("minRise");
    QTest::addColumn<double>("maxRise");
    // A full jump at -15 px per step rises about 164 px.
    QTest::addRow("held through the rise") << 500 << -1 << 160.0 << 168.0;
    QTest::addRow("tap: cut 100 ms after the release") << 50 << -1 << 90.0 << 125.0;
    // The second press comes 50 + 60 = 110 ms after the first jump. It starts another full jump
    // from a height already gained, so the total passes the 164 px of a single one.
    QTest::addRow("second press within 100 ms cancels the cut") << 50 << 60 << 200.0 << 400.0;
}

void TestKeyboard::jumpRise()
{
    QFETCH(int, releaseAt);
    QFETCH(int, pressAgainAt);
    QFETCH(double, minRise);
    QFETCH(double, maxRise);
    Pet p;
    standWithKeyboard(p);
    const double ground = p.centre().y;
    double top = ground;
    // The smallest y is the highest point reached. Returning false keeps advanceUntil from
    // stopping early, so it runs for the whole time given while sampling each millisecond.
    auto track = [&] {
        top = std::min(top, p.centre().y);
        return false;
    };
    play(p.pet, {"+w"});
    p.advanceUntil(track, releaseAt, 1);
    play(p.pet, {"-w"});
    if (pressAgainAt >= 0) {
        p.advanceUntil(track, pressAgainAt, 1);
        play(p.pet, {"+w"});
        // With a second press 60 ms after the release, the remaining 40 ms lead to the moment the
        // cut was due.
        p.advanceUntil(track, 100 - pressAgainAt, 1);
        // The cut would have fallen now; the second jump is still rising.
        QVERIFY(p.velocity().y < -5);
    } else {
        // 99 + 1 ms surround the cut, which falls 100 ms after the release: a tapped jump still
        // rises just before it and no longer rises right after.
        p.advanceUntil(track, 99, 1);
        if (releaseAt < 300)
            QVERIFY(p.velocity().y < 0);
        p.advanceUntil(track, 1, 1);
        QVERIFY(p.velocity().y >= 0);
    }
    // Keeps sampling through the rest of the flight, as a second jump reaches its top well after
    // the checks above.
    p.advanceUntil(track, 1500, 1);
    const double rise = ground - top;
    QVERIFY2(rise >= minRise && rise <= maxRise, qPrintable(QString::number(rise)));
}

void TestKeyboard::switchingOffStopsThePet()
{
    Pet p;
    standWithKeyboard(p);
    play(p.pet, {"+shift", "+alt", "+d"});
    p.scheduler.advance(300);
    QVERIFY(p.pet.moonwalking());
    p.pet.toggleKeyboard(false);
    // The drive is gone at once, but the pet may coast, so its speed is checked after 3 seconds
    // and against a threshold rather than zero.
    QCOMPARE(p.pet.horizontalDrive(), 0.0);
    QVERIFY(!p.pet.moonwalking());
    QVERIFY(p.pet.heldKeys().isEmpty());
    p.scheduler.advance(3000);
    QVERIFY(std::abs(p.velocity().x) <= physics::kWalkingThreshold);

    // Nothing of the old keys is left when the mode comes back: a plain walk, not a run.
    p.pet.toggleKeyboard(true);
    play(p.pet, {"+a"});
    // A remembered Shift would give -4 here, and a remembered Alt would give -1.6 or turn on the
    // moonwalk.
    QCOMPARE(p.pet.horizontalDrive(), -2.0);
    QVERIFY(!p.pet.moonwalking());
}

void TestKeyboard::keyNames_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    // The cast to int is needed because the type put into a row must match the type of its column.
    QTest::addRow("left") << int(Qt::Key_Left) << ""
                          << "arrowleft";
    QTest::addRow("right") << int(Qt::Key_Right) << ""
                           << "arrowright";
    QTest::addRow("up") << int(Qt::Key_Up) << ""
                        << "arrowup";
    QTest::addRow("space") << int(Qt::Key_Space) << " "
                           << " ";
    QTest::addRow("shift") << int(Qt::Key_Shift) << ""
                           << "shift";
    QTest::addRow("alt") << int(Qt::Key_Alt) << ""
                         << "alt";
    // Letters are named after the key code, in lower case, whatever the text says. This keeps a
    // key's press and release under one name even when a modifier goes down in between.
    QTest::addRow("shifted letter") << int(Qt::Key_D) << "D"
                                    << "d";
    QTest::addRow("letter with alt, no text") << int(Qt::Key_A) << ""
                                              << "a";
    // Control turns the text of W into the control character 0x17 (W is the 23rd letter), so the
    // text can't supply the name.
    QTest::addRow("letter with control") << int(Qt::Key_W) << "\x17"
                                         << "w";
    // For a key that is neither a letter nor named specially, the text becomes the name; with no
    // text either, the name is empty.
    QTest::addRow("other text") << int(Qt::Key_Exclam) << "!"
                                << "!";
    QTest::addRow("nothing") << int(Qt::Key_unknown) << ""
                             << "";
}

void TestKeyboard::keyNames()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(PetController::keyName(key, text), name);
}

void TestKeyboard::windowKeyEventsSteerWhateverHasFocus()
{
    Pet p;
    standWithKeyboard(p);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput { width: 200; height: 20; focus: true }", QUrl());
    QQuickWindow window;
    // Declared after the engine and the window so that it is destroyed before both of them.
    std::unique_ptr<QQuickItem> input(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY(input);
    input->setParentItem(window.contentItem());
    // As an event filter the pet sees a key event before the window passes it to the focused item.
    // It must let the event through, or the text input would stay empty.
    window.installEventFilter(&p.pet);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    input->forceActiveFocus();

    QTest::keyPress(&window, Qt::Key_D, Qt::NoModifier);
    QCOMPARE(p.pet.horizontalDrive(), 2.0);
    QCOMPARE(input->property("text").toString(), "d");
    // The press of Shift itself carries no modifier here, so running has to follow from the key
    // and not from the event's flags.
    QTest::keyPress(&window, Qt::Key_Shift, Qt::NoModifier);
    QCOMPARE(p.pet.horizontalDrive(), 4.0);
    // The release still reports Shift as down. The check of the held keys further on shows that it
    // must be dropped all the same.
    QTest::keyRelease(&window, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyPress(&window, Qt::Key_W, Qt::NoModifier);
    QCOMPARE(p.pet.jumpCount(), 1);

    // A held key auto-repeats as release-press pairs; they are no new press.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"), true);
    // The last argument marks the event as auto-repeat, which is how the controller can tell it
    // from a new press.
    QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"), true);
    QCoreApplication::sendEvent(&window, &repeatRelease);
    QCoreApplication::sendEvent(&window, &repeatPress);
    QCOMPARE(p.pet.jumpCount(), 1);
    // The repeated release must not drop w from the held keys; otherwise the repeated press would
    // look new and start a second jump.
    QCOMPARE(p.pet.heldKeys(), (QSet<QString>{"d", "w"}));

    QTest::keyRelease(&window, Qt::Key_W, Qt::NoModifier);
    QTest::keyRelease(&window, Qt::Key_D, Qt::NoModifier);
    QCOMPARE(p.pet.horizontalDrive(), 0.0);
    QVERIFY(p.pet.heldKeys().isEmpty());

    // Off, the keys only type.
    p.pet.toggleKeyboard(false);
    QTest::keyClick(&window, Qt::Key_A, Qt::NoModifier);
    QCOMPARE(p.pet.horizontalDrive(), 0.0);
    // The text shows what reached the input: d, w, the repeated w, and the a typed while the mode
    // was off.
    QCOMPARE(input->property("text").toString(), "dwwa");
}

namespace {

// Items of the visual tree under root with the given object name, in tree order. Repeater
// delegates are visual children only, out of reach of findChildren.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    // Depth first, with a match placed before those inside it. The root itself is not tested, and
    // the search goes on below a match.
    QList<QQuickItem *> out;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            out << child;
        out << itemsNamed(child, name);
    }
    return out;
}

// Shows the shortcuts card in a small window of its own. A test must wait until the window is
// exposed before it sends pointer events or grabs the picture.
struct CardFixture {
    CardFixture()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // A qrc URL loads synchronously, so the component is ready for create() on the next line.
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Burrowkin/Pet/KeyboardShortcutsCard.qml")));
        card.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!card)
            qWarning() << component.errors();
        Q_ASSERT(card);
        // A light backdrop, so that the dark card and its white text both show.
        window.setColor(QColor(120, 160, 200));
        window.resize(320, 260);
        card->setParentItem(window.contentItem());
        // The margin of 16 px leaves a strip of window outside the card, which the pointer tests
        // use for points that must miss it.
        card->setPosition({16, 16});
        window.show();
    }

    QStringList texts(const QString &name) const
    {
        QStringList out;
        for (QQuickItem *item : itemsNamed(card.get(), name)) {
            const QString text = item->property("text").toString();
            // An item without text of its own stands for its last child's text, so a named item
            // without text must have a child.
            out << (text.isEmpty() ? item->childItems().last()->property("text").toString() : text);
        }
        return out;
    }
    // Gives the centre of the first item with this name in window coordinates, ready for QTest
    // mouse calls. The name must exist in the card.
    QPoint centreOf(const QString &name) const
    {
        QQuickItem *item = itemsNamed(card.get(), name).value(0);
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Members are destroyed in reverse order, so the card goes first, then the window that shows
    // it, then the engine that made it. setParentItem makes the window the visual parent only; the
    // unique_ptr owns the card.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> card;
};

} // namespace

void TestKeyboard::cardShowsTheShortcuts()
{
    CardFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QCOMPARE(f.card->property("interactive").toBool(), true);
    QCOMPARE(f.texts("title"), QStringList{"Keyboard Shortcuts"});
    QCOMPARE(f.texts("keyLabel"), (QStringList{"WASD", "Arrows", "Space", "W / Up", "Shift", "Alt", "T"}));
    QCOMPARE(f.texts("shortcutText"), (QStringList{"Move", "Move", "Jump", "Jump (tap = short)",
                                                   "Run (2x speed)", "Moonwalk", "Trip / Stumble"}));
    QCOMPARE(f.texts("footer"), QStringList{"Double-jump supported!"});

    // Two columns: every label in the first, as wide as the widest, every text in the second.
    const auto labels = itemsNamed(f.card.get(), QStringLiteral("keyLabel"));
    const auto texts = itemsNamed(f.card.get(), QStringLiteral("shortcutText"));
    // Labels and texts can share an index because the comparisons above have already fixed both
    // lists at seven entries.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i]->x(), labels[0]->x());
        QCOMPARE(labels[i]->width(), labels[0]->width());
        // The second column starts 12 px after the first one ends.
        QCOMPARE(texts[i]->x(), labels[0]->x() + labels[0]->width() + 12);
        QVERIFY(std::abs(texts[i]->y() - labels[i]->y()) < 1);
        if (i > 0)
            QVERIFY(labels[i]->y() > labels[i - 1]->y());
    }
}

void TestKeyboard::cardCloseButton()
{
    CardFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // The signal is declared in QML and has no C++ member to point to, so the string form is used.
    QSignalSpy close(f.card.get(), SIGNAL(closeRequested()));
    const QPoint button = f.centreOf(QStringLiteral("closeButton"));
    // Starting outside the card makes sure that the hover state is off before the pointer moves
    // onto the button.
    QTest::mouseMove(&f.window, QPoint(2, 2));
    QVERIFY(!f.card->property("closeHovered").toBool());
    QTest::mouseMove(&f.window, button);
    QVERIFY(f.card->property("closeHovered").toBool());
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, button);
    QCOMPARE(close.count(), 1);
    // A click elsewhere on the card closes nothing.
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, f.centreOf(QStringLiteral("footer")));
    QCOMPARE(close.count(), 1);
}

void TestKeyboard::cardTakesThePointer()
{
    // An area under the card would see no press that lands on the card.
    CardFixture f;
    QQmlComponent under(&f.engine);
    under.setData("import QtQuick\nMouseArea { anchors.fill: parent; z: -1 }", QUrl());
    std::unique_ptr<QQuickItem> area(qobject_cast<QQuickItem *>(under.create()));
    QVERIFY(area);
    // The area's anchors refer to its parent, so it has no size until it is placed in the window.
    // Its z of -1 puts it below the card.
    area->setParentItem(f.window.contentItem());
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QSignalSpy pressed(area.get(), SIGNAL(pressed(QQuickMouseEvent *)));
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, f.centreOf(QStringLiteral("footer")));
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, f.centreOf(QStringLiteral("shortcutGrid")));
    QCOMPARE(pressed.count(), 0);
    // This point misses the card. The press arriving here proves that the area works, which gives
    // the count of zero above its meaning.
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(pressed.count(), 1);
}

void TestKeyboard::cardRenders()
{
    CardFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QImage shot = f.window.grabWindow();
    // Dark, translucent card over the light backdrop, with white text on it.
    QVERIFY(f.card->width() > 100 && f.card->height() > 100);
    // The point lies 3 px inside the card's left edge at half its height. The backdrop has a
    // lightness of (120 + 200) / 2 = 160, so a value below 80 can't be the bare backdrop.
    const QColor inside = shot.pixelColor(19, 16 + static_cast<int>(f.card->height() / 2));
    QVERIFY2(inside.lightness() < 80, qPrintable(inside.name()));
    int white = 0;
    // Counts near-white pixels within the card's rectangle; at a lightness of 160 the backdrop
    // can't add to them.
    for (int y = 16; y < 16 + static_cast<int>(f.card->height()); ++y)
        for (int x = 16; x < 16 + static_cast<int>(f.card->width()); ++x)
            white += shot.pixelColor(x, y).lightness() > 230;
    QVERIFY(white > 200);
    // Setting this variable to a path saves the picture for viewing by eye; without it the test
    // writes no file.
    if (const QByteArray target = qgetenv("BK_CARD_PNG"); !target.isEmpty())
        QVERIFY(shot.save(QString::fromLocal8Bit(target)));
}

int main(int argc, char **argv)
{
    // The platform is chosen when QGuiApplication is constructed, so the variable has to be set
    // before that. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must come before the first window is rendered. The software renderer needs no graphics
    // hardware, so grabWindow also works on the offscreen platform.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestKeyboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard.moc"

#include "BodyAnimation.h"
#include "CellCheck.h"
#include "CellPicture.h"
#include "DrawnShape.h"
#include "FloatingPetPicture.h"
#include "FloatingPicture.h"
#include "FloatingSleepLetter.h"
#include "FrameSource.h"
#include "HitTest.h"
#include "PetFixture.h"
#include "PetSprite.h"
#include "PetViewModel.h"
#include "ReactionBubble.h"
#include "SleepLetter.h"
#include "TextShape.h"
#include "VirtualScheduler.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_PetPlugin)

using namespace bk;

namespace {

QVariantMap reaction(const QString &type, const QString &emoji)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("emoji"), emoji}};
}

// One PetView in an offscreen window, on a virtual clock. Frames fall every `frameMs`, so the
// times the tests step to land on frames exactly.
struct ViewFixture {
    explicit ViewFixture(double frameMs = 12.5, const QVariantMap &inputs = {})
    {
        scheduler.setFrameInterval(frameMs);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Burrowkin/Pet/PetView.qml")));
        QVariantMap initial{
            {QStringLiteral("position"), QPointF(100, 200)},
            {QStringLiteral("direction"), QStringLiteral("right")},
            {QStringLiteral("state"), QStringLiteral("idle")},
            {QStringLiteral("colorFilter"), QStringLiteral("none")},
            {QStringLiteral("character"), QStringLiteral("sheep")},
            {QStringLiteral("reaction"), QVariant::fromValue(nullptr)},
            {QStringLiteral("frameSource"), QVariant::fromValue(&frames)},
        };
        initial.insert(inputs);
        window.resize(400, 400);
        window.setColor(Qt::transparent);
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(initial)));
        if (!view)
            qWarning() << component.errors();
        Q_ASSERT(view);
        view->setParentItem(window.contentItem());
        box = view->findChild<QQuickItem *>(QStringLiteral("petBox"));
        model = view->findChild<PetViewModel *>();
        sprite = view->findChild<PetSprite *>();
        Q_ASSERT(box && model && sprite);
    }

    void set(const char *name, const QVariant &value) { view->setProperty(name, value); }
    QQuickItem *item(const QString &name) const { return view->findChild<QQuickItem *>(name); }
    BodyTransform pose() const
    {
        return {model->bodyTranslateY(), model->bodyRotation(), model->bodyScaleX(), model->bodyScaleY()};
    }
    ReactionBubble *bubble(int i) const { return qobject_cast<ReactionBubble *>(model->bubbles().value(i)); }
    int shownBubbles() const
    {
        int n = 0;
        for (QQuickItem *child : box->childItems())
            n += child->objectName() == QLatin1String("reactionBubble");
        return n;
    }
    QPoint inView(QPointF boxPoint) const { return box->mapToItem(view.get(), boxPoint).toPoint(); }

    VirtualScheduler scheduler;
    FrameSource frames{scheduler};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
    QQuickItem *box = nullptr;
    PetViewModel *model = nullptr;
    PetSprite *sprite = nullptr;
};

class FakeFloatingPictures;

// A window of its own for a part of the pet, as the platform offers it without a compositing
// manager: it remembers what it was asked to show.
class FakeFloatingPicture : public FloatingPicture {
public:
    explicit FakeFloatingPicture(const FakeFloatingPictures &source) : m_source(source) {}

    bool active() const override;
    bool blends() const override;
    bool pointerOver() const override { return m_over; }
    void show(std::uint64_t key, const QImage &picture, QPoint topLeft) override
    {
        ++uploads;
        kept.insert(key, picture);
        showKept(key, topLeft);
    }
    bool showKept(std::uint64_t key, QPoint topLeft) override
    {
        if (!active() || !kept.contains(key))
            return false;
        shownKey = key;
        shownAt = topLeft;
        visible = true;
        return true;
    }
    void setPointerArea(QRect area) override { pointerArea = area; }
    void hide() override { visible = false; }
    void setGrabbing(bool value) override { grabbing = value; }

    void setOver(bool over)
    {
        m_over = over;
        emit pointerOverChanged();
    }
    QImage shown() const { return kept.value(shownKey); }

    QHash<std::uint64_t, QImage> kept;
    int uploads = 0;
    std::uint64_t shownKey = 0;
    QPoint shownAt;
    QRect pointerArea;
    bool visible = false;
    bool grabbing = false;

private:
    const FakeFloatingPictures &m_source;
    bool m_over = false;
};

class FakeFloatingPictures : public FloatingPictures {
public:
    bool active() const override { return m_active; }
    bool blends() const { return m_blends; }
    std::unique_ptr<FloatingPicture> create() override
    {
        auto picture = std::make_unique<FakeFloatingPicture>(*this);
        connect(this, &FloatingPictures::activeChanged, picture.get(), &FloatingPicture::activeChanged);
        made.append(picture.get());
        return picture;
    }

    // Like the platform, a source that goes inactive takes its pictures off the screen.
    void setActive(bool active)
    {
        m_active = active;
        if (!active) {
            for (FakeFloatingPicture *picture : std::as_const(made))
                picture->hide();
        }
        emit activeChanged();
    }

    // Like the platform when a compositing manager starts or stops: every kept picture is gone.
    void setBlends(bool blends)
    {
        m_blends = blends;
        for (FakeFloatingPicture *picture : std::as_const(made)) {
            picture->kept.clear();
            picture->visible = false;
        }
        emit activeChanged();
    }

    QList<FakeFloatingPicture *> made;

private:
    bool m_active = true;
    bool m_blends = false;
};

bool FakeFloatingPicture::active() const
{
    return m_source.active();
}

bool FakeFloatingPicture::blends() const
{
    return m_source.blends();
}

QVariantMap withFloating(FloatingPictures *pictures, const QString &state = QStringLiteral("idle"))
{
    return {{QStringLiteral("floatingPictures"), QVariant::fromValue(pictures)},
            {QStringLiteral("state"), state}};
}

FakeFloatingPicture &pictureOf(const FloatingPart *part)
{
    return *static_cast<FakeFloatingPicture *>(part->picture());
}

// The pixels that plain text covers at all and those it covers wholly, in device pixels, as the
// overlay draws `text` left aligned and vertically centred in a box of `size` points.
struct Coverage {
    QRegion touched;
    QRegion whole;
};
Coverage coverageOf(const QString &text, const QFont &font, QSizeF size, qreal ratio)
{
    QImage image(qCeil(size.width() * ratio), qCeil(size.height() * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    painter.setFont(font);
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    Coverage coverage{DrawnShape::opaqueRegion(image), {}};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                coverage.whole += QRect(x, y, 1, 1);
        }
    }
    return coverage;
}

int pixelCount(const QRegion &region)
{
    int count = 0;
    for (const QRect &rect : region)
        count += rect.width() * rect.height();
    return count;
}

} // namespace

class PetViewTest : public QObject {
    Q_OBJECT

private slots:
    void bodyAnimationForState_data();
    void bodyAnimationForState();
    void bodyPoses_data();
    void bodyPoses();
    void oneShotsEndInTheirFinalPose();

    void boxIsPlacedOnWholePoints_data();
    void boxIsPlacedOnWholePoints();
    void boxFollowsThePetItIsGiven();
    void jumpHoldsItsStretchUntilTheStateChanges();
    void sameAnimationRunsOnAcrossStates();
    void newAnimationStartsAtItsFirstKeyframe();
    void publishesOnlyVisibleChanges_data();
    void publishesOnlyVisibleChanges();
    void loopingPosesRepeat();
    void restingPetWaitsForItsNextChange_data();
    void restingPetWaitsForItsNextChange();
    void stretchWaitsForItsNextChange();
    void letterDrift();
    void sleepingPetStepsLettersAndBodyTogether();

    void unknownFilterDrawsUnfiltered();
    void rainbowTurnsOncePerSecondAndKeepsItsAngle();

    void sameReactionTypeEntersOnce();
    void otherReactionTypeReplacesTheBubble();
    void clearedReactionLeavesAndIsRemoved();

    void overlaysFollowTheState_data();
    void overlaysFollowTheState();
    void pointerTakingParts();
    void pressesAndHoverAreReported();
    void rendersStates_data();
    void rendersStates();
    void overlayDrawsThePoseInWholeCells_data();
    void overlayDrawsThePoseInWholeCells();
    void overlayPicturesAreKept_data();
    void overlayPicturesAreKept();

    void floatingPictureShowsTheBody();
    void composeTurnsAndScalesAboutTheBottomCentre_data();
    void composeTurnsAndScalesAboutTheBottomCentre();
    void floatingPicturesAreKeptAcrossTheWalk();
    void parkedBoxFollowsOnlyWhenNeeded();
    void overlayDrawsTheBodyWhileNoFloatingPictureIsActive();
    void sleepingLettersFloat();
    void fadingLetterDropsPixels_data();
    void fadingLetterDropsPixels();
    void partsShowAgainBlendedWithACompositor();
};

void PetViewTest::bodyAnimationForState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("animation");
    QTest::addRow("idle") << "idle"
                          << "idle-breathe";
    QTest::addRow("lookingAround") << "lookingAround"
                                   << "idle-breathe";
    QTest::addRow("yawning") << "yawning"
                             << "idle-breathe";
    QTest::addRow("walking") << "walking"
                             << "walk-bounce";
    QTest::addRow("extinguishing") << "extinguishing"
                                   << "walk-bounce";
    QTest::addRow("falling") << "falling"
                             << "fall-wobble";
    QTest::addRow("jumping") << "jumping"
                             << "jump-stretch";
    QTest::addRow("waving") << "waving"
                            << "wave-sway";
    QTest::addRow("sleeping") << "sleeping"
                              << "sleep-bob";
    QTest::addRow("talking") << "talking"
                             << "talk-bounce";
    QTest::addRow("stretching") << "stretching"
                                << "stretch-up";
    QTest::addRow("tripping") << "tripping"
                              << "";
    QTest::addRow("dragging") << "dragging"
                              << "";
    QTest::addRow("unknown") << "dancing"
                             << "";
}

void PetViewTest::bodyAnimationForState()
{
    QFETCH(QString, state);
    QFETCH(QString, animation);
    QCOMPARE(QString::fromLatin1(bodyAnimationName(bk::bodyAnimationForState(state)).data()), animation);
}

void PetViewTest::bodyPoses_data()
{
    QTest::addColumn<int>("animation");
    QTest::addColumn<double>("ms");
    QTest::addColumn<double>("translateY");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");
    auto row = [](const char *name, BodyAnimation a, double ms, double ty, double rot, double sx, double sy) {
        QTest::addRow("%s", name) << static_cast<int>(a) << ms << ty << rot << sx << sy;
    };
    // Keyframes are met exactly; between them the values follow the curve of each stretch:
    // ease-in-out is 0.1291619 at a quarter of a stretch and 0.5 half way, ease-out 0.6846432
    // half way.
    row("breathe start", BodyAnimation::IdleBreathe, 0, 0, 0, 1, 1);
    row("breathe quarter stretch", BodyAnimation::IdleBreathe, 375, -0.2583239, 0, 1, 1);
    row("breathe top", BodyAnimation::IdleBreathe, 1500, -2, 0, 1, 1);
    row("breathe second cycle", BodyAnimation::IdleBreathe, 3750, -1, 0, 1, 1);
    row("walk quarter stretch", BodyAnimation::WalkBounce, 28.125, -0.5166477, -0.3874858, 1, 1);
    row("walk 25%", BodyAnimation::WalkBounce, 112.5, -4, -3, 1, 1);
    row("walk 75%", BodyAnimation::WalkBounce, 337.5, -4, 3, 1, 1);
    row("wobble 37.5%", BodyAnimation::FallWobble, 187.5, 0, 3.7083807, 1, 1);
    row("wobble 50% between 25% and 75%", BodyAnimation::FallWobble, 250, 0, 0, 1, 1);
    row("jump start squashed", BodyAnimation::JumpStretch, 0, 0, 0, 1.15, 0.85);
    row("jump ease-out half", BodyAnimation::JumpStretch, 75, 0, 0, 0.9925321, 1.0211608);
    row("jump 50%", BodyAnimation::JumpStretch, 150, 0, 0, 0.92, 1.1);
    row("jump second half", BodyAnimation::JumpStretch, 225, 0, 0, 0.9405393, 1.0657678);
    row("wave 25%", BodyAnimation::WaveSway, 150, 0, -8, 1, 1);
    row("sleep 50% down", BodyAnimation::SleepBob, 1000, 2, -3, 1, 1);
    row("sleep 75%", BodyAnimation::SleepBob, 1500, 1, -1.5, 1, 1);
    row("talk 25%", BodyAnimation::TalkBounce, 125, -6, 0, 1.05, 1.05);
    row("talk 37.5%", BodyAnimation::TalkBounce, 187.5, -5.4833523, 0, 1.0461251, 1.0461251);
    row("talk 75%", BodyAnimation::TalkBounce, 375, -2, 0, 1.02, 1.02);
    row("stretch 50%", BodyAnimation::StretchUp, 400, -4, 0, 1, 1.08);
    row("none", BodyAnimation::None, 100, 0, 0, 1, 1);
}

void PetViewTest::bodyPoses()
{
    QFETCH(int, animation);
    QFETCH(double, ms);
    const BodyTransform pose = bodyTransformAt(static_cast<BodyAnimation>(animation), ms);
    auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    QFETCH(double, translateY);
    QFETCH(double, rotation);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);
    QVERIFY2(near(pose.translateY, translateY), qPrintable(QString::number(pose.translateY)));
    QVERIFY2(near(pose.rotationDeg, rotation), qPrintable(QString::number(pose.rotationDeg)));
    QVERIFY2(near(pose.scaleX, scaleX), qPrintable(QString::number(pose.scaleX)));
    QVERIFY2(near(pose.scaleY, scaleY), qPrintable(QString::number(pose.scaleY)));
}

void PetViewTest::oneShotsEndInTheirFinalPose()
{
    QCOMPARE(bodyTransformAt(BodyAnimation::JumpStretch, 5000), (BodyTransform{0, 0, 0.95, 1.05}));
    QCOMPARE(bodyTransformAt(BodyAnimation::StretchUp, 5000), BodyTransform{});
    QVERIFY(!bodyAnimationMoving(BodyAnimation::JumpStretch, 300));
    QVERIFY(bodyAnimationMoving(BodyAnimation::JumpStretch, 299));
    QVERIFY(bodyAnimationMoving(BodyAnimation::IdleBreathe, 1e9));
    QVERIFY(!bodyAnimationMoving(BodyAnimation::None, 0));
}

void PetViewTest::boxIsPlacedOnWholePoints_data()
{
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<QPoint>("corner");
    QTest::addRow("halves round up") << QPointF(10.5, 20.4) << QPoint(11, 20);
    QTest::addRow("just below a half") << QPointF(10.49, 20.6) << QPoint(10, 21);
    QTest::addRow("negative halves round up") << QPointF(-0.5, -1.5) << QPoint(0, -1);
}

void PetViewTest::boxIsPlacedOnWholePoints()
{
    QFETCH(QPointF, position);
    QFETCH(QPoint, corner);
    ViewFixture f;
    f.set("position", position);
    QCOMPARE(f.box->position(), QPointF(corner));
    QCOMPARE(f.box->size(), QSizeF(64, 64));
}

// Given the controller itself, the view follows every step of the pet with no binding in
// between, and stops following when the pet is taken away.
void PetViewTest::boxFollowsThePetItIsGiven()
{
    ViewFixture f;
    test::Pet p;
    p.start();
    f.set("pet", QVariant::fromValue(&p.pet));
    QCOMPARE(f.box->position(), QPointF(PetViewModel::roundBoxPosition(p.pet.position())));
    QSet<QPoint> places;
    for (int i = 0; i < 60; ++i) {
        p.scheduler.advance(50);
        const QPoint corner = PetViewModel::roundBoxPosition(p.pet.position());
        QCOMPARE(f.box->position(), QPointF(corner));
        places.insert(corner);
    }
    QVERIFY2(places.size() > 10, "the pet did not move while the view watched");

    f.set("pet", QVariant::fromValue<PetController *>(nullptr));
    const QPointF left = f.box->position();
    p.pet.walkTo(p.pet.position().x() > test::kWidth / 2 ? 0 : test::kWidth);
    p.scheduler.advance(1000);
    QVERIFY(QPointF(PetViewModel::roundBoxPosition(p.pet.position())) != left);
    QCOMPARE(f.box->position(), left);
}

void PetViewTest::jumpHoldsItsStretchUntilTheStateChanges()
{
    ViewFixture f;
    f.set("state", QStringLiteral("jumping"));
    QCOMPARE(f.pose(), (BodyTransform{0, 0, 1.15, 0.85})); // squashed at once
    f.scheduler.advanceFrames(1);
    f.scheduler.advance(300);
    QCOMPARE(f.pose(), (BodyTransform{0, 0, 0.95, 1.05}));
    f.scheduler.advance(2000);
    QCOMPARE(f.pose(), (BodyTransform{0, 0, 0.95, 1.05}));
    // Holding costs nothing: neither the body nor the one-frame jump sprite asks for frames.
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
    f.set("state", QStringLiteral("dragging"));
    QCOMPARE(f.pose(), BodyTransform{});
}

void PetViewTest::sameAnimationRunsOnAcrossStates()
{
    ViewFixture f;
    f.scheduler.advanceFrames(1); // the breathing's 0 %
    f.scheduler.advance(750);
    QCOMPARE(f.model->bodyTranslateY(), -1.0);
    f.set("state", QStringLiteral("yawning"));
    QCOMPARE(f.model->bodyAnimation(), QStringLiteral("idle-breathe"));
    f.scheduler.advance(750);
    // 1500 ms into the cycle: the top. A restarted cycle would be back at -1.
    QCOMPARE(f.model->bodyTranslateY(), -2.0);
}

void PetViewTest::newAnimationStartsAtItsFirstKeyframe()
{
    ViewFixture f;
    f.scheduler.advanceFrames(1);
    f.scheduler.advance(750);
    QCOMPARE(f.model->bodyTranslateY(), -1.0);
    f.set("state", QStringLiteral("walking"));
    QCOMPARE(f.model->bodyAnimation(), QStringLiteral("walk-bounce"));
    QCOMPARE(f.pose(), BodyTransform{});
    f.scheduler.advanceFrames(1);
    QCOMPARE(f.pose(), BodyTransform{});
    f.scheduler.advance(112.5);
    QCOMPARE(f.model->bodyTranslateY(), -4.0);
    // Turns are published once they move the outline by a device pixel (about 0.8 degrees).
    QVERIFY2(std::abs(f.model->bodyRotation() + 3) < 0.8,
             qPrintable(QString::number(f.model->bodyRotation())));
}

void PetViewTest::publishesOnlyVisibleChanges_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("most");
    // One breathing cycle (180 frames) rises 2 points and sinks back: one change per device pixel
    // crossed. One sleeping bob (120 frames) sinks 2 points while turning 3 degrees, about four
    // device pixels at the body's top corners, and comes back.
    QTest::addRow("breathing 1x") << "idle" << qreal(1) << 4;
    QTest::addRow("breathing 2x") << "idle" << qreal(2) << 8;
    QTest::addRow("sleeping 1x") << "sleeping" << qreal(1) << 12;
}

void PetViewTest::publishesOnlyVisibleChanges()
{
    QFETCH(QString, state);
    QFETCH(qreal, ratio);
    QFETCH(int, most);
    ViewFixture f(1000.0 / 60.0, {{QStringLiteral("state"), state}});
    f.model->setDevicePixelRatio(ratio);
    f.scheduler.advanceFrames(1);
    QSignalSpy spy(f.model, &PetViewModel::bodyTransformChanged);
    const int frames = int(bodyAnimationCycleMs(bk::bodyAnimationForState(state)) * 60 / 1000);
    double farthest = 0;
    for (int frame = 0; frame < frames; ++frame) {
        f.scheduler.advanceFrames(1);
        farthest = std::max(farthest, std::abs(f.model->bodyTranslateY()));
    }
    QCOMPARE(farthest, 2.0);
    QVERIFY2(spy.count() >= most / 2 && spy.count() <= most, qPrintable(QString::number(spy.count())));
}

// A looping animation shows the same few poses cycle after cycle, whatever the display's rate, so
// that what is worked out for a pose (the window's cut) is reused. Frames 21.13 ms apart fall at
// new phases of the 450 ms walking cycle again and again.
void PetViewTest::loopingPosesRepeat()
{
    ViewFixture f(21.13, {{QStringLiteral("state"), QStringLiteral("walking")}});
    QList<BodyTransform> seen;
    for (int frame = 0; frame < 500; ++frame) {
        f.scheduler.advanceFrames(1);
        const BodyTransform pose = f.pose();
        const bool known = seen.contains(pose);
        if (frame >= 250)
            QVERIFY2(
                known,
                qPrintable(QStringLiteral("new pose after 250 frames: turned %1").arg(pose.rotationDeg)));
        if (!known)
            seen.append(pose);
    }
    QVERIFY(seen.size() > 4);
}

void PetViewTest::restingPetWaitsForItsNextChange_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<qreal>("ratio");
    QTest::addRow("idle 1x") << "idle" << qreal(1);
    QTest::addRow("idle 2x") << "idle" << qreal(2);
    QTest::addRow("idle 1.5x") << "idle" << qreal(1.5);
}

// Over ten seconds the breathing takes only the display frame that starts its clock, and at every
// frame of the display the body shows what the frames would have shown: the pose at that moment,
// reduced to whole device pixels (a change may land up to a millisecond after its exact instant).
void PetViewTest::restingPetWaitsForItsNextChange()
{
    QFETCH(QString, state);
    QFETCH(qreal, ratio);
    ViewFixture f(1000.0 / 60.0, {{QStringLiteral("state"), state}});
    f.model->setDevicePixelRatio(ratio);
    QCOMPARE(f.scheduler.frameSubscribers(), 1); // the clock starts on a display frame
    f.scheduler.advanceFrames(1);
    const double start = f.scheduler.now();
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
    QSignalSpy spy(f.model, &PetViewModel::bodyTransformChanged);
    auto shows = [&](double elapsed) {
        return std::llround(bodyTransformAt(BodyAnimation::IdleBreathe, elapsed).translateY * ratio) /
               double(ratio);
    };
    int framesTaken = 0;
    for (int frame = 0; frame < 600; ++frame) {
        f.scheduler.advanceFrames(1);
        framesTaken += f.scheduler.frameSubscribers();
        const double elapsed = f.scheduler.now() - start;
        const double shown = f.model->bodyTranslateY();
        QVERIFY2(shown == shows(elapsed) || shown == shows(elapsed - 1),
                 qPrintable(QStringLiteral("%1 ms: %2").arg(elapsed).arg(shown)));
    }
    QCOMPARE(framesTaken, 0);
    // Up 2 points and back every 3 s: two changes per device pixel and cycle, 3.33 cycles.
    const int perCycle = int(4 * ratio);
    QVERIFY2(spy.count() >= 3 * perCycle && spy.count() <= 4 * perCycle,
             qPrintable(QString::number(spy.count())));
}

// A one-shot also waits for its visible changes with timers instead of taking every display
// frame, and still ends exactly on its last pose.
void PetViewTest::stretchWaitsForItsNextChange()
{
    ViewFixture f(1000.0 / 60.0, {{QStringLiteral("state"), QStringLiteral("stretching")}});
    f.scheduler.advanceFrames(1);
    const double start = f.scheduler.now();
    QSignalSpy spy(f.model, &PetViewModel::bodyTransformChanged);
    int framesTaken = 0;
    for (int frame = 0; frame < 60; ++frame) {
        f.scheduler.advanceFrames(1);
        framesTaken += f.scheduler.frameSubscribers();
        const double elapsed = f.scheduler.now() - start;
        auto shows = [](double t) {
            return std::round(bodyTransformAt(BodyAnimation::StretchUp, t).translateY);
        };
        // Timers count whole milliseconds from a frame's time: a change may come 2 ms late.
        const double shown = f.model->bodyTranslateY();
        QVERIFY2(shown == shows(elapsed) || shown == shows(elapsed - 2),
                 qPrintable(QStringLiteral("%1 ms: %2").arg(elapsed).arg(shown)));
    }
    QCOMPARE(framesTaken, 0);
    QCOMPARE(f.pose(), BodyTransform{});
    // Up 4 points and back, with the stretch's own steps on the way.
    QVERIFY2(spy.count() >= 8, qPrintable(QString::number(spy.count())));
}

void PetViewTest::letterDrift()
{
    auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    QCOMPARE(sleepLetterDriftAt(-1), LetterDrift{});
    QCOMPARE(sleepLetterDriftAt(0), LetterDrift{});
    const LetterDrift half = sleepLetterDriftAt(1000); // ease-out is 0.6846432 half way
    QVERIFY(near(half.x, 6.846432) && near(half.y, -20.539296) && near(half.opacity, 0.3153568));
    const LetterDrift late = sleepLetterDriftAt(1999);
    QVERIFY(late.y < -29.9 && late.opacity < 0.01);
    QCOMPARE(sleepLetterDriftAt(4000), LetterDrift{}); // and over again
    QVERIFY(near(sleepLetterDriftAt(3000).y, half.y));
}

// Asleep, the pet takes no display frames: the letters step at most every kLetterStepMs, all three
// at once, and the body's bob moves only on those steps, so the scene repaints ten times a second.
void PetViewTest::sleepingPetStepsLettersAndBodyTogether()
{
    ViewFixture f(1000.0 / 60.0);
    f.scheduler.advance(500);
    f.set("state", QStringLiteral("sleeping"));
    const double asleep = f.scheduler.now();
    QVector<SleepLetter *> letters;
    for (QObject *letter : f.model->sleepLetters())
        letters.append(qobject_cast<SleepLetter *>(letter));
    QCOMPARE(letters.size(), 3);

    QList<double> changes; // times at which anything the view shows changed
    auto changed = [&] {
        if (changes.isEmpty() || changes.last() != f.scheduler.now())
            changes.append(f.scheduler.now());
    };
    connect(f.model, &PetViewModel::bodyTransformChanged, f.model, changed);
    for (SleepLetter *letter : letters)
        connect(letter, &SleepLetter::driftChanged, f.model, changed);

    QList<QSet<qreal>> heights(3);
    int framesTaken = 0;
    double lowest = 0;
    for (int frame = 0; frame < 600; ++frame) {
        f.scheduler.advanceFrames(1);
        framesTaken += f.scheduler.frameSubscribers();
        const double since = f.scheduler.now() - asleep;
        for (int i = 0; i < 3; ++i) {
            heights[i].insert(letters[i]->driftY());
            if (since < letters[i]->delay()) // at rest until its start
                QCOMPARE(letters[i]->shownKey(), SleepLetter::Key{});
        }
        lowest = std::max(lowest, f.model->bodyTranslateY());
    }
    QVERIFY(framesTaken <= 2); // only the one that starts the bob's clock
    QCOMPARE(lowest, 2.0);     // the body still bobs down 2 points
    for (int i = 0; i < 3; ++i)
        QVERIFY2(heights[i].size() >= 15, qPrintable(QString::number(heights[i].size())));
    QVERIFY2(changes.size() >= 90 && changes.size() <= 101, qPrintable(QString::number(changes.size())));
    for (qsizetype i = 2; i < changes.size(); ++i) // after the bob's first frame
        QVERIFY2(changes[i] - changes[i - 1] >= PetViewModel::kLetterStepMs - 1e-6,
                 qPrintable(QString::number(changes[i] - changes[i - 1])));

    // Waking shows the letters at rest, and the next sleep starts them from there.
    f.set("state", QStringLiteral("idle"));
    for (SleepLetter *letter : letters)
        QCOMPARE(letter->shownKey(), SleepLetter::Key{});
    f.scheduler.advance(1000);
    for (SleepLetter *letter : letters)
        QCOMPARE(letter->shownKey(), SleepLetter::Key{});
    f.set("state", QStringLiteral("sleeping"));
    f.scheduler.advance(550);
    QVERIFY(letters[0]->driftY() < -10);
    QCOMPARE(letters[1]->shownKey(), SleepLetter::Key{});
}

void PetViewTest::unknownFilterDrawsUnfiltered()
{
    ViewFixture f;
    const QImage plain = f.sprite->surface().copy();
    f.set("colorFilter", QStringLiteral("invert"));
    QVERIFY(f.sprite->surface() != plain);
    f.set("colorFilter", QStringLiteral("chartreuse"));
    QCOMPARE(f.sprite->surface(), plain);
}

void PetViewTest::rainbowTurnsOncePerSecondAndKeepsItsAngle()
{
    ViewFixture f;
    f.set("colorFilter", QStringLiteral("rainbow"));
    f.scheduler.advanceFrames(1);
    QCOMPARE(f.model->rainbowHue(), 0.0); // the first frame only starts the clock
    f.scheduler.advance(500);
    QCOMPARE(f.model->rainbowHue(), 180.0);
    QCOMPARE(f.sprite->rainbowHue(), 180.0);
    const QImage turned = f.sprite->surface().copy();

    f.set("colorFilter", QStringLiteral("none"));
    f.scheduler.advance(1000);
    QCOMPARE(f.model->rainbowHue(), 180.0);
    QVERIFY(f.sprite->surface() != turned);

    f.set("colorFilter", QStringLiteral("rainbow"));
    QCOMPARE(f.sprite->surface(), turned); // back at once with the angle it left with
    f.scheduler.advanceFrames(1);
    f.scheduler.advance(250);
    QCOMPARE(f.model->rainbowHue(), 270.0);
    f.scheduler.advance(250);
    QCOMPARE(f.model->rainbowHue(), 0.0);
}

void PetViewTest::sameReactionTypeEntersOnce()
{
    ViewFixture f;
    f.set("reaction", reaction("laughing", QStringLiteral("😂")));
    QCOMPARE(f.model->bubbles().size(), 1);
    ReactionBubble *bubble = f.bubble(0);
    QCOMPARE(bubble->scale(), 0.0);
    QCOMPARE(bubble->opacity(), 0.0);
    double highest = 0;
    for (int i = 0; i < 80; ++i) {
        f.scheduler.advanceFrames(1);
        highest = std::max(highest, bubble->scale());
    }
    QVERIFY2(highest > 1.05, "a spring overshoots its target"); // not an eased tween
    QCOMPARE(bubble->scale(), 1.0);
    QCOMPARE(bubble->offset(), -8.0);
    QCOMPARE(bubble->opacity(), 1.0);
    QVERIFY(!bubble->moving());

    QSignalSpy motion(bubble, &ReactionBubble::motionChanged);
    f.set("reaction", reaction("laughing", QStringLiteral("🤣")));
    f.scheduler.advance(500);
    QCOMPARE(f.model->bubbles().size(), 1);
    QCOMPARE(f.bubble(0), bubble);
    QCOMPARE(bubble->emoji(), QStringLiteral("🤣"));
    QCOMPARE(motion.count(), 0);
    QCOMPARE(f.shownBubbles(), 1);
}

void PetViewTest::otherReactionTypeReplacesTheBubble()
{
    ViewFixture f;
    f.set("reaction", reaction("laughing", QStringLiteral("😂")));
    f.scheduler.advance(1000);
    QPointer<ReactionBubble> old = f.bubble(0);

    f.set("reaction", reaction("sad", QStringLiteral("😢")));
    QCOMPARE(f.model->bubbles().size(), 2);
    QCOMPARE(f.shownBubbles(), 2);
    ReactionBubble *replacement = f.bubble(1);
    QCOMPARE(replacement->type(), QStringLiteral("sad"));
    QVERIFY(old->leaving());
    f.scheduler.advance(100);
    QVERIFY(old->opacity() > 0 && replacement->opacity() > 0); // both briefly visible
    QVERIFY(old->offset() < -8);

    f.scheduler.advance(1000);
    QCOMPARE(f.model->bubbles().size(), 1);
    QCOMPARE(f.bubble(0), replacement);
    QCOMPARE(f.shownBubbles(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
}

void PetViewTest::clearedReactionLeavesAndIsRemoved()
{
    ViewFixture f;
    f.set("reaction", reaction("excited", QStringLiteral("🎉")));
    f.scheduler.advance(1000);
    ReactionBubble *bubble = f.bubble(0);
    QVERIFY(bubble);
    f.set("reaction", QVariant());
    QVERIFY(bubble->leaving());
    f.scheduler.advance(100);
    QCOMPARE(f.model->bubbles().size(), 1);
    QVERIFY(bubble->scale() < 1 && bubble->offset() < -8);
    f.scheduler.advance(1000);
    QVERIFY(f.model->bubbles().isEmpty());
    QCOMPARE(f.shownBubbles(), 0);
    // Nothing asks for frames any more; the breathing waits for its next change on a timer.
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
    QCOMPARE(f.scheduler.pendingTimers(), 1);
}

void PetViewTest::overlaysFollowTheState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("letters");
    QTest::addColumn<bool>("hand");
    QTest::addColumn<bool>("extinguisher");
    QTest::addRow("idle") << "idle" << false << false << false;
    QTest::addRow("sleeping") << "sleeping" << true << false << false;
    QTest::addRow("waving") << "waving" << false << true << false;
    QTest::addRow("extinguishing") << "extinguishing" << false << false << true;
    QTest::addRow("walking") << "walking" << false << false << false;
}

void PetViewTest::overlaysFollowTheState()
{
    QFETCH(QString, state);
    QFETCH(bool, letters);
    QFETCH(bool, hand);
    QFETCH(bool, extinguisher);
    ViewFixture f;
    f.set("state", QStringLiteral("sleeping"));
    f.set("state", state); // waking hides the letters at once
    QCOMPARE(f.item("sleepLetters")->isVisible(), letters);
    QCOMPARE(f.item("wavingHand")->isVisible(), hand);
    QCOMPARE(f.item("extinguisher")->isVisible(), extinguisher);
}

void PetViewTest::pointerTakingParts()
{
    ViewFixture f(12.5, {{QStringLiteral("state"), QStringLiteral("waving")}});
    f.set("reaction", reaction("excited", QStringLiteral("🎉")));
    f.scheduler.advance(1000);
    QQuickItem *root = f.window.contentItem();
    auto interactiveAt = [&](QPointF boxPoint) { return hitTest(root, f.inView(boxPoint)).interactive; };

    QVERIFY(interactiveAt({32, 40}));   // the body
    QVERIFY(interactiveAt({70, 0}));    // the hand, outside the box
    QVERIFY(!interactiveAt({32, -20})); // the bubble over the head
    QVERIFY(!interactiveAt({32, 80}));

    f.set("state", QStringLiteral("extinguishing"));
    f.set("reaction", QVariant());
    f.scheduler.advance(1000);
    QVERIFY(!interactiveAt({74, 2})); // the extinguisher lets presses through

    f.set("state", QStringLiteral("sleeping"));
    QVERIFY(interactiveAt({62, -8})); // a letter, at rest until its drift starts
}

void PetViewTest::pressesAndHoverAreReported()
{
    ViewFixture f(12.5, {{QStringLiteral("position"), QPointF(100.4, 150.6)}});
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QSignalSpy pressed(f.view.get(), SIGNAL(pressed(QPointF, int)));
    QSignalSpy entered(f.view.get(), SIGNAL(entered()));
    QSignalSpy exited(f.view.get(), SIGNAL(exited()));

    QTest::mouseMove(&f.window, QPoint(10, 10));
    QTest::mouseMove(&f.window, QPoint(120, 170));
    QCOMPARE(entered.count(), 1);
    QCOMPARE(f.window.cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(&f.window, Qt::RightButton, {}, QPoint(120, 170));
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).toPointF(), QPointF(120, 170));
    QCOMPARE(pressed.at(0).at(1).toInt(), int(Qt::RightButton));
    // Moves are followed beyond the box until the release.
    QSignalSpy moved(f.view.get(), SIGNAL(moved(QPointF)));
    QSignalSpy released(f.view.get(), SIGNAL(released(QPointF)));
    QTest::mouseMove(&f.window, QPoint(300, 320));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toPointF(), QPointF(300, 320));
    QTest::mouseRelease(&f.window, Qt::RightButton, {}, QPoint(310, 330));
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toPointF(), QPointF(310, 330));
    const auto movesWhilePressed = moved.count();
    QTest::mouseMove(&f.window, QPoint(120, 170));
    QCOMPARE(moved.count(), movesWhilePressed);

    // Moving onto the waving hand, which sticks out of the box, stays on the pet.
    f.set("state", QStringLiteral("waving"));
    const QPoint hand = f.window.contentItem()->mapFromItem(f.box, QPointF(70, 0)).toPoint();
    QTest::mouseMove(&f.window, f.window.contentItem()->mapFromItem(f.box, QPointF(60, 4)).toPoint());
    QTest::mouseMove(&f.window, hand);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(exited.count(), 0);
    QTest::mousePress(&f.window, Qt::LeftButton, {}, hand);
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(pressed.at(1).at(0).toPointF(), QPointF(hand));
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, hand);

    f.set("state", QStringLiteral("dragging"));
    QTest::mouseMove(&f.window, QPoint(120, 171));
    QCOMPARE(f.window.cursor().shape(), Qt::ClosedHandCursor);

    QTest::mouseMove(&f.window, QPoint(300, 300));
    QCOMPARE(exited.count(), 1);
}

void PetViewTest::rendersStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("emoji");
    // Where, relative to the box, the overlay paints outside the body's reach.
    QTest::addColumn<QRect>("overlay");
    QTest::addRow("idle") << "idle"
                          << "" << QRect();
    QTest::addRow("sleeping") << "sleeping"
                              << "" << QRect(52, -16, 16, 16);
    QTest::addRow("waving") << "waving"
                            << "" << QRect(68, -8, 8, 32);
    QTest::addRow("extinguishing") << "extinguishing"
                                   << "" << QRect(68, -4, 12, 28);
    QTest::addRow("reaction") << "idle"
                              << "🎉" << QRect(16, -32, 32, 32);
}

// Renders the view on the software scene graph and checks that each overlay paints where it
// belongs and nowhere when hidden. With BK_PETVIEW_SHOTS set to a folder, the pictures are saved
// there to be looked at.
void PetViewTest::rendersStates()
{
    QFETCH(QString, state);
    QFETCH(QString, emoji);
    QFETCH(QRect, overlay);
    ViewFixture f(12.5, {{QStringLiteral("state"), state}, {QStringLiteral("position"), QPointF(150, 150)}});
    if (!emoji.isEmpty())
        f.set("reaction", reaction("excited", emoji));
    f.scheduler.advance(1000);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QImage shot = f.window.grabWindow();
    // The software renderer's grab has the window's pixels but says its ratio is 1.
    const qreal dpr = f.window.devicePixelRatio();
    const QPointF corner = f.box->position();
    if (const QString dir = qEnvironmentVariable("BK_PETVIEW_SHOTS"); !dir.isEmpty()) {
        const QRect around = QRectF((corner + QPointF(-20, -50)) * dpr, QSizeF(120, 130) * dpr).toRect();
        shot.copy(around)
            .scaled(around.size() * 4)
            .save(dir + QStringLiteral("/petview-") + QString::fromLatin1(QTest::currentDataTag()) +
                  QStringLiteral(".png"));
    }

    // The window's background shows wherever nothing is painted.
    const QRgb background = shot.pixel(0, 0);
    auto paintedIn = [&](QRect boxRect) {
        const QRect r = QRectF(corner + boxRect.topLeft(), boxRect.size()).toRect();
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += shot.pixel(int(x * dpr), int(y * dpr)) != background;
        return count;
    };
    QVERIFY(paintedIn(QRect(0, 0, 64, 64)) > 500); // the sheep
    // Above the box and right of the body only overlays paint.
    const int outside = paintedIn(QRect(0, -40, 90, 40)) + paintedIn(QRect(68, 0, 22, 64));
    if (overlay.isNull())
        QCOMPARE(outside, 0);
    else
        QVERIFY(paintedIn(overlay) > 10);
}

void PetViewTest::overlayDrawsThePoseInWholeCells_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("direction");
    QTest::addRow("walking, tilted") << "walking"
                                     << "right";
    QTest::addRow("jumping, squashed") << "jumping"
                                       << "left";
    QTest::addRow("falling, tilted") << "falling"
                                     << "right";
    // (Waving and sleeping draw the hand and the letters beside the body.)
    QTest::addRow("talking, scaled") << "talking"
                                     << "left";
}

// Without a floating picture the overlay draws the body itself, in the same picture of posed cells
// as the floating picture: the body item is only moved, and what the window shows of it is whole
// cells of cellPixels(ratio) device pixels.
void PetViewTest::overlayDrawsThePoseInWholeCells()
{
    QFETCH(QString, state);
    QFETCH(QString, direction);
    // A box corner on whole device pixels at all the ratios the test runs at (1, 1.25, 1.5, 2, 3).
    ViewFixture f(12.5, {{QStringLiteral("state"), state},
                         {QStringLiteral("direction"), direction},
                         {QStringLiteral("position"), QPointF(152, 152)}});
    // A moment of the animation whose pose moves cells (a slight turn shows the cells as they are).
    for (int frame = 0; frame < 100 && f.sprite->shownCells() == f.sprite->cells(); ++frame)
        f.scheduler.advanceFrames(1);
    QVERIFY(f.sprite->shownCells() != f.sprite->cells());
    const BodyTransform pose = f.pose();
    QCOMPARE(f.sprite->pose(), (CellPose{pose.rotationDeg, pose.scaleX, pose.scaleY}));

    QQuickItem *body = f.item(QStringLiteral("petBody"));
    const auto near = [](QPointF a, QPointF b) { return (a - b).manhattanLength() < 1e-3; };
    QVERIFY(near(body->mapToItem(f.box, QPointF(0, 0)), QPointF(0, pose.translateY)));
    QVERIFY(near(body->mapToItem(f.box, QPointF(64, 64)), QPointF(64, 64 + pose.translateY)));
    const qreal dpr = f.model->devicePixelRatio();
    const CellGrid posed = poseCells(f.sprite->cells(), f.sprite->pose());
    QCOMPARE(f.sprite->shownPicture(),
             FloatingPetPicture::compose(f.sprite->cells(), pose.rotationDeg, pose.scaleX, pose.scaleY, dpr)
                 .copy(bodyCellsRect(posed, dpr)));

    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QImage shot = f.window.grabWindow();
    const qreal windowDpr = f.window.devicePixelRatio();
    const QRect around =
        QRectF((f.box->position() + QPointF(-16, -16)) * windowDpr, QSizeF(96, 96) * windowDpr)
            .toAlignedRect();
    // The window's background shows wherever nothing is painted; it counts as nothing here.
    QImage drawn = shot.copy(around).convertToFormat(QImage::Format_ARGB32);
    const QRgb background = shot.pixel(0, 0);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) == background)
                drawn.setPixel(x, y, 0);
    if (const QString dir = qEnvironmentVariable("BK_PETVIEW_SHOTS"); !dir.isEmpty())
        drawn.save(dir + QStringLiteral("/cells-overlay-") + QString::fromLatin1(QTest::currentDataTag()) +
                   QStringLiteral(".png"));
    const test::CellCheck check =
        test::checkCells(drawn, cellPixels(windowDpr), test::allowedColours(characterSheet("sheep"), {}));
    QVERIFY2(check.fault.isEmpty(), qPrintable(check.fault));
    QVERIFY(check.paintedPixels > 1000 * windowDpr * windowDpr);
    // The region a cut overlay keeps is what the window shows of the body: 4-point cells at these
    // ratios are whole points, so the two agree pixel for pixel.
    const QRegion region = f.sprite->drawnRegion();
    const QPointF spriteAt = f.sprite->mapToScene(QPointF(0, 0));
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QPointF point = QPointF(around.x() + x + 0.5, around.y() + y + 0.5) / windowDpr - spriteAt;
            const bool inRegion = region.contains(QPoint(qFloor(point.x()), qFloor(point.y())));
            QVERIFY2(inRegion == (qAlpha(drawn.pixel(x, y)) != 0),
                     qPrintable(QStringLiteral("pixel (%1, %2)").arg(around.x() + x).arg(around.y() + y)));
        }
    }
}

void PetViewTest::overlayPicturesAreKept_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("most"); // distinct pictures over the cycles
    // Breathing only moves the body: one picture, painted once.
    QTest::addRow("idle") << "idle" << 1;
    QTest::addRow("walking") << "walking" << PetSprite::kKeptPictures;
    QTest::addRow("falling") << "falling" << PetSprite::kKeptPictures;
    QTest::addRow("waving") << "waving" << PetSprite::kKeptPictures;
    QTest::addRow("sleeping") << "sleeping" << PetSprite::kKeptPictures;
}

// The overlay's body paints a picture only for posed cells it has not shown lately: after the first
// cycles of a looping animation every picture it shows is one painted before (the same image), on
// frames that never fall on the same phase twice, as in loopingPosesRepeat.
void PetViewTest::overlayPicturesAreKept()
{
    QFETCH(QString, state);
    QFETCH(int, most);
    ViewFixture f(21.13, {{QStringLiteral("state"), state}});
    QSet<qint64> painted;
    for (int frame = 0; frame < 250; ++frame) {
        f.scheduler.advanceFrames(1);
        painted.insert(f.sprite->shownPicture().cacheKey());
    }
    QVERIFY2(painted.size() <= most, qPrintable(QString::number(painted.size())));
    for (int frame = 250; frame < 500; ++frame) {
        f.scheduler.advanceFrames(1);
        QVERIFY2(painted.contains(f.sprite->shownPicture().cacheKey()), qPrintable(QString::number(frame)));
    }
}

void PetViewTest::floatingPictureShowsTheBody()
{
    FakeFloatingPictures pictures;
    ViewFixture f(12.5, withFloating(&pictures, QStringLiteral("walking")));
    FakeFloatingPicture &floating = pictureOf(f.view->findChild<FloatingPetPicture *>());
    QVERIFY(f.sprite->detached());
    QVERIFY(f.sprite->drawnRegion().isEmpty());
    QQuickItem *body = f.item(QStringLiteral("petBody"));
    // A tilted, bounced moment of the walk.
    for (int frame = 0; frame < 100 && (f.model->bodyRotation() == 0 || f.model->bodyTranslateY() == 0);
         ++frame)
        f.scheduler.advanceFrames(1);
    QVERIFY(f.model->bodyRotation() != 0 && f.model->bodyTranslateY() != 0);

    // The overlay's body stays untransformed; the floating picture carries the pose.
    QCOMPARE(body->mapToItem(f.box, QPointF(0, 0)), QPointF(0, 0));
    QCOMPARE(body->mapToItem(f.box, QPointF(64, 64)), QPointF(64, 64));
    QVERIFY(floating.visible);
    const QPoint corner = f.model->boxPosition();
    QCOMPARE(floating.shownAt,
             QPoint(corner.x() - FloatingPetPicture::kMargin,
                    corner.y() - FloatingPetPicture::kMargin + int(f.model->bodyTranslateY())));
    QCOMPARE(floating.shown(), FloatingPetPicture::compose(f.sprite->cells(), f.model->bodyRotation(),
                                                           f.model->bodyScaleX(), f.model->bodyScaleY(), 1));
}

void PetViewTest::composeTurnsAndScalesAboutTheBottomCentre_data()
{
    QTest::addColumn<qreal>("rotation");
    QTest::addColumn<qreal>("scaleX");
    QTest::addColumn<qreal>("scaleY");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QPoint>("cell");     // a painted cell of the frame (column, row)
    QTest::addColumn<QPoint>("expected"); // a pixel it paints in the picture
    QTest::addColumn<int>("cells");       // how many cells it becomes
    const int m = FloatingPetPicture::kMargin;
    QTest::addRow("at rest") << 0.0 << 1.0 << 1.0 << 1.0 << QPoint(2, 2) << QPoint(m + 10, m + 10) << 1;
    // Cell 6 spans 6..7, 2 to 1 cells left of the pivot's column 8: twice as wide, 4..6.
    QTest::addRow("twice as wide") << 0.0 << 2.0 << 1.0 << 1.0 << QPoint(6, 2) << QPoint(m + 18, m + 10) << 2;
    // Row 4 spans 12 to 11 rows above the pivot's row 16; at 0.75 that is 9 to 8.25 above: row 7.
    QTest::addRow("shorter") << 0.0 << 1.0 << 0.75 << 1.0 << QPoint(2, 4) << QPoint(m + 10, m + 30) << 1;
    // The centre (30, 58) is (-2, -6) points from the pivot; a quarter turn clockwise makes that
    // (6, -2), the centre of cell (9, 15).
    QTest::addRow("turned") << 90.0 << 1.0 << 1.0 << 1.0 << QPoint(7, 14) << QPoint(m + 38, m + 62) << 1;
    QTest::addRow("2x screen") << 0.0 << 1.0 << 1.0 << 2.0 << QPoint(2, 2)
                               << QPoint(2 * (m + 10), 2 * (m + 10)) << 1;
}

void PetViewTest::composeTurnsAndScalesAboutTheBottomCentre()
{
    QFETCH(qreal, rotation);
    QFETCH(qreal, scaleX);
    QFETCH(qreal, scaleY);
    QFETCH(qreal, ratio);
    QFETCH(QPoint, cell);
    QFETCH(QPoint, expected);
    QFETCH(int, cells);
    const QRgb red = qRgb(255, 0, 0);
    CellGrid frame(QRect(0, 0, 16, 16));
    frame.set(cell.x(), cell.y(), red);

    const QImage picture = FloatingPetPicture::compose(frame, rotation, scaleX, scaleY, ratio);
    const int side = qRound((64 + 2 * FloatingPetPicture::kMargin) * ratio);
    QCOMPARE(picture.size(), QSize(side, side));
    QCOMPARE(picture.pixel(expected), red);
    // Every pixel is the cell's colour or nothing, and the cell's copies are whole cells.
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            QVERIFY(pixel == red || qAlpha(pixel) == 0);
            drawn += pixel == red;
        }
    }
    const int k = cellPixels(ratio);
    QCOMPARE(drawn, cells * k * k);
}

void PetViewTest::floatingPicturesAreKeptAcrossTheWalk()
{
    // Frames that never fall on the same phase twice, as in loopingPosesRepeat.
    FakeFloatingPictures pictures;
    ViewFixture f(21.13, withFloating(&pictures, QStringLiteral("walking")));
    FakeFloatingPicture &floating = pictureOf(f.view->findChild<FloatingPetPicture *>());
    for (int frame = 0; frame < 250; ++frame) {
        f.set("position", QPointF(100 + frame, 200));
        f.scheduler.advanceFrames(1);
    }
    const int uploads = floating.uploads;
    QVERIFY(uploads > 4);
    for (int frame = 250; frame < 500; ++frame) {
        f.set("position", QPointF(100 + frame, 200));
        f.scheduler.advanceFrames(1);
        QCOMPARE(floating.shownAt.x(), 100 + frame - FloatingPetPicture::kMargin);
    }
    QCOMPARE(floating.uploads, uploads);
}

void PetViewTest::parkedBoxFollowsOnlyWhenNeeded()
{
    FakeFloatingPictures pictures;
    ViewFixture f(12.5, withFloating(&pictures));
    FakeFloatingPicture &floating = pictureOf(f.view->findChild<FloatingPetPicture *>());
    const QPointF parked = f.box->position();
    f.set("position", QPointF(300, 150));
    QCOMPARE(f.box->position(), parked);
    QCOMPARE(floating.shownAt, QPoint(300 - 16, 150 - 16));
    QCOMPARE(floating.pointerArea, QRect(300, 150, 64, 64));
    // Parked, the box takes no pointer where it was left.
    QVERIFY(!hitTest(f.view.get(), parked + QPointF(32, 32)).interactive);

    floating.setOver(true);
    QCOMPARE(f.box->position(), QPointF(300, 150));
    QVERIFY(hitTest(f.view.get(), QPointF(332, 182)).interactive);
    f.set("state", QStringLiteral("dragging"));
    QVERIFY(floating.grabbing);
    floating.setOver(false);
    f.set("position", QPointF(320, 150)); // still dragging
    QCOMPARE(f.box->position(), QPointF(320, 150));

    f.set("state", QStringLiteral("idle"));
    QVERIFY(!floating.grabbing);
    f.set("position", QPointF(340, 150));
    QCOMPARE(f.box->position(), QPointF(320, 150));
    // The hand is drawn in the overlay, so the box goes along with the pet again.
    f.set("state", QStringLiteral("waving"));
    QCOMPARE(f.box->position(), QPointF(340, 150));
}

void PetViewTest::overlayDrawsTheBodyWhileNoFloatingPictureIsActive()
{
    FakeFloatingPictures pictures;
    pictures.setActive(false);
    ViewFixture f(12.5, withFloating(&pictures, QStringLiteral("walking")));
    FakeFloatingPicture &floating = pictureOf(f.view->findChild<FloatingPetPicture *>());
    f.scheduler.advanceFrames(10);
    QVERIFY(!f.sprite->detached());
    QVERIFY(!f.sprite->drawnRegion().isEmpty());
    QVERIFY(!floating.visible);
    f.set("position", QPointF(300, 150));
    QCOMPARE(f.box->position(), QPointF(300, 150));

    // A compositing manager stops: the picture takes over; one starts: the overlay draws again.
    pictures.setActive(true);
    QVERIFY(floating.visible);
    QVERIFY(f.sprite->drawnRegion().isEmpty());
    pictures.setActive(false);
    QVERIFY(!floating.visible);
    QVERIFY(!f.sprite->drawnRegion().isEmpty());
    f.set("position", QPointF(310, 150));
    QCOMPARE(f.box->position(), QPointF(310, 150));
}

void PetViewTest::sleepingLettersFloat()
{
    FakeFloatingPictures pictures;
    ViewFixture f(12.5, withFloating(&pictures));
    const QPointF parked = f.box->position();
    f.set("position", QPointF(300, 150));
    f.set("state", QStringLiteral("sleeping"));
    // The letters show in windows of their own, so the box stays parked.
    QCOMPARE(f.box->position(), parked);
    const QList<FloatingSleepLetter *> letters = f.view->findChildren<FloatingSleepLetter *>();
    QCOMPARE(letters.size(), 3);
    FloatingSleepLetter *top = letters.first();
    QCOMPARE(top->letter(), f.model->sleepLetters().first());
    FakeFloatingPicture &picture = pictureOf(top);
    QVERIFY(picture.visible);

    // At rest the top letter sits where the overlay would draw it, and shows the overlay's cut of
    // it: every pixel its text covers wholly, and none outside the cut.
    QQuickItem *letterItem = qobject_cast<QQuickItem *>(top->parent());
    QVERIFY(letterItem);
    QCOMPARE(letterItem->opacity(), 0.0);
    const QPointF rest = letterItem->mapToItem(f.box, QPointF(0, 0)) + QPointF(300, 150);
    QCOMPARE(picture.shownAt, rest.toPoint());
    const auto *glyphs = letterItem->findChild<TextShape *>();
    QVERIFY(glyphs);
    const QRegion shown = DrawnShape::opaqueRegion(picture.shown());
    QVERIFY((shown - glyphs->drawnRegion()).isEmpty());
    const Coverage text = coverageOf(top->text(), top->font(), letterItem->size(), 1);
    QVERIFY(!text.whole.isEmpty());
    QVERIFY((text.whole - shown).isEmpty());

    // Over its cycles the letter drifts up and right and fades; every fade step is drawn once.
    int highest = picture.shownAt.y();
    int rightmost = picture.shownAt.x();
    for (int frame = 0; frame < 160; ++frame) {
        f.scheduler.advanceFrames(1);
        highest = std::min(highest, picture.shownAt.y());
        rightmost = std::max(rightmost, picture.shownAt.x());
        QCOMPARE(picture.pointerArea.topLeft(), picture.shownAt);
    }
    QCOMPARE(rest.y() - highest, 30);
    QVERIFY(rightmost - rest.x() >= 9);
    const int uploads = picture.uploads;
    QVERIFY(uploads <= SleepLetter::kOpacitySteps + 1);
    f.scheduler.advanceFrames(320);
    QCOMPARE(picture.uploads, uploads);
    QCOMPARE(f.box->position(), parked);

    // With the pointer over a letter the box comes along, and the letter's overlay area drifts
    // with the picture to take the press.
    picture.setOver(true);
    QCOMPARE(f.box->position(), QPointF(300, 150));
    QVERIFY(hitTest(f.view.get(), QRectF(picture.pointerArea).center()).interactive);
    picture.setOver(false);

    // Awake, the letters go.
    f.set("state", QStringLiteral("idle"));
    for (FloatingSleepLetter *letter : letters)
        QVERIFY(!pictureOf(letter).visible);
}

void PetViewTest::fadingLetterDropsPixels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::addRow("small z") << "z" << 12 << QSizeF(8, 16) << 1.0;
    QTest::addRow("large Z") << "Z" << 16 << QSizeF(11, 24) << 1.0;
    QTest::addRow("large Z, ratio 2") << "Z" << 16 << QSizeF(11, 24) << 2.0;
}

// A floating picture's pixels show opaque or not at all (no compositing manager blends them), so
// a letter at half opacity would show its colour halfway to black. It fades by dropping pixels
// instead, evenly spread: those it keeps have the letter's colour at full strength, and every
// step of the fade keeps a part of the pixels of the step before.
void PetViewTest::fadingLetterDropsPixels()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(QSizeF, size);
    QFETCH(qreal, ratio);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    const QColor colour(QStringLiteral("#818cf8"));
    const Coverage glyph = coverageOf(text, font, size, ratio);
    QVERIFY(pixelCount(glyph.whole) >= 16);

    QRegion before = glyph.touched;
    QMap<int, int> counts;
    for (int step = SleepLetter::kOpacitySteps; step >= 0; --step) {
        const QImage picture =
            FloatingSleepLetter::compose(text, font, colour, size, qreal(step) / SleepLetter::kOpacitySteps,
                                         ratio, FloatingSleepLetter::Fade::Dithered);
        QCOMPARE(picture.size(), QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                if (pixel != 0 && pixel != colour.rgb())
                    QFAIL(qPrintable(QStringLiteral("step %1: pixel (%2, %3) is %4")
                                         .arg(step)
                                         .arg(x)
                                         .arg(y)
                                         .arg(pixel, 8, 16)));
            }
        }
        const QRegion kept = DrawnShape::opaqueRegion(picture);
        QVERIFY2((kept - before).isEmpty(),
                 qPrintable(QStringLiteral("step %1 brings pixels back").arg(step)));
        counts[step] = pixelCount(kept);
        if (step < SleepLetter::kOpacitySteps)
            QVERIFY2(counts[step] < counts[step + 1],
                     qPrintable(QStringLiteral("step %1 drops none").arg(step)));
        before = kept;
    }
    // Fully opaque it is the whole glyph: every wholly covered pixel, and a share of its edge.
    const QImage opaque =
        FloatingSleepLetter::compose(text, font, colour, size, 1, ratio, FloatingSleepLetter::Fade::Dithered);
    QVERIFY((glyph.whole - DrawnShape::opaqueRegion(opaque)).isEmpty());
    const double half = double(counts[SleepLetter::kOpacitySteps / 2]) / counts[SleepLetter::kOpacitySteps];
    QVERIFY2(half > 0.4 && half < 0.6, qPrintable(QString::number(half)));
    QCOMPARE(counts[0], 0);
}

// A compositing manager that starts takes every kept picture away: the body and the letters show
// again at once without waiting for a change of their own, the letters now faded by their alpha
// as the overlay draws them, edges smoothed and no pixel dropped; when it stops they are dithered
// again.
void PetViewTest::partsShowAgainBlendedWithACompositor()
{
    FakeFloatingPictures pictures;
    ViewFixture f(12.5, withFloating(&pictures));
    f.set("position", QPointF(300, 150));
    f.set("state", QStringLiteral("sleeping"));
    const QList<FloatingSleepLetter *> letters = f.view->findChildren<FloatingSleepLetter *>();
    QCOMPARE(letters.size(), 3);
    FakeFloatingPicture &letter = pictureOf(letters.first());
    FakeFloatingPicture &body = pictureOf(f.view->findChild<FloatingPetPicture *>());
    QVERIFY(letter.visible && body.visible);
    const QPoint bodyAt = body.shownAt;
    const QPoint letterAt = letter.shownAt;
    const QColor colour = letters.first()->color();
    const auto alphas = [](const QImage &image) {
        QSet<int> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(qAlpha(image.pixel(x, y)));
        return seen;
    };

    pictures.setBlends(true);
    QVERIFY(letter.visible && body.visible);
    QCOMPARE(body.shownAt, bodyAt);
    QCOMPARE(letter.shownAt, letterAt);
    const QSet<int> blended = alphas(letter.shown());
    QVERIFY2(std::any_of(blended.begin(), blended.end(), [](int a) { return a > 0 && a < 255; }),
             "no smoothed edge");
    QVERIFY(blended.contains(255));
    const QSizeF size = qobject_cast<QQuickItem *>(letters.first()->parent())->size();
    const QImage half = FloatingSleepLetter::compose(letters.first()->text(), letters.first()->font(), colour,
                                                     size, 0.5, 1, FloatingSleepLetter::Fade::Blended);
    const Coverage glyph = coverageOf(letters.first()->text(), letters.first()->font(), size, 1);
    for (const QRect &rect : glyph.whole) {
        const QRgb pixel = half.pixel(rect.topLeft());
        QVERIFY2(qAbs(qAlpha(pixel) - 128) <= 1, qPrintable(QString::number(qAlpha(pixel))));
        QVERIFY(qAbs(qRed(qUnpremultiply(pixel)) - colour.red()) <= 2);
    }

    pictures.setBlends(false);
    QVERIFY(letter.visible && body.visible);
    const QSet<int> dithered = alphas(letter.shown());
    QCOMPARE(dithered, (QSet<int>{0, 255}));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    PetViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_petview.moc"

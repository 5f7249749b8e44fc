// The campfire: its particles on a scripted random source, worked out by hand; the cap, the growth,
// the glow and the one report that it went out; and the effect item on a virtual clock, offscreen:
// where it paints, what it tells the overlay's cut, and that it stops asking for frames.
#include "CampfireEffect.h"
#include "CampfireParticles.h"
#include "FirePicture.h"
#include "FrameSource.h"
#include "RandomSource.h"
#include "VirtualScheduler.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>

using namespace bk;
using namespace bk::tools;

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

// Hands out the given draws in order and notes a draw past the end.
struct ScriptedDraws {
    QList<double> values;
    qsizetype next = 0;
    bool overrun = false;

    CampfireParticles::Uniform source()
    {
        return [this] {
            if (next >= values.size()) {
                overrun = true;
                return 0.0;
            }
            return values.at(next++);
        };
    }
};

QList<double> repeat(double value, int count)
{
    return QList<double>(count, value);
}

// One moment of a scripted fire: a step at `t`, with the fire being put out or not.
struct Step {
    double t;
    bool extinguishing;
};

bool near(double actual, double expected)
{
    return std::abs(actual - expected) < 1e-9;
}

QString describe(const FireParticle &p)
{
    return QStringLiteral("x %1 y %2 vx %3 vy %4 life %5")
        .arg(p.x, 0, 'g', 12)
        .arg(p.y, 0, 'g', 12)
        .arg(p.vx, 0, 'g', 12)
        .arg(p.vy, 0, 'g', 12)
        .arg(p.life, 0, 'g', 12);
}

// x, y, vx, vy, life
void compareParticle(const FireParticle &p, const QList<double> &expected)
{
    const bool equal = near(p.x, expected[0]) && near(p.y, expected[1]) && near(p.vx, expected[2]) &&
                       near(p.vy, expected[3]) && near(p.life, expected[4]);
    QVERIFY2(equal, qPrintable(describe(p)));
}

// A fire at (500, 600) on a seeded source, lit at 0 and stepped at 60 Hz up to `untilMs`.
struct SeededFire {
    RandomSource random{17};
    CampfireParticles fire{[this] { return random.unit(); }};
    double t = 0;

    SeededFire()
    {
        fire.setOrigin(500, 600);
        fire.setActive(true);
    }
    CampfireParticles::StepResult stepTo(double untilMs, std::size_t *most = nullptr, int *reports = nullptr)
    {
        CampfireParticles::StepResult last;
        for (; t <= untilMs; t += kFrameMs) {
            last = fire.step(t);
            if (most)
                *most = std::max(*most, fire.particles().size());
            if (reports)
                *reports += last.wentOut;
        }
        return last;
    }
};

// The campfire item filling an offscreen window, on a virtual clock.
struct EffectFixture {
    VirtualScheduler scheduler;
    FrameSource frames{scheduler};
    QQuickWindow window;
    CampfireEffect effect;

    EffectFixture()
    {
        window.resize(800, 600);
        window.setColor(Qt::transparent);
        effect.setParentItem(window.contentItem());
        effect.setSize(QSizeF(800, 600));
        effect.setFrameSource(&frames);
        effect.setOrigin(QPointF(400, 520));
    }
};

// The largest difference of any channel between two pictures of the same size, and how far the
// sums of their alpha channels lie apart, as a fraction of the first.
struct PictureDifference {
    int channel = 0;
    double coverage = 0;
};

PictureDifference compare(const QImage &expected, const QImage &actual)
{
    PictureDifference d;
    double expectedSum = 0;
    double actualSum = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb e = expected.pixel(x, y);
            const QRgb a = actual.pixel(x, y);
            d.channel = std::max({d.channel, std::abs(qAlpha(e) - qAlpha(a)), std::abs(qRed(e) - qRed(a)),
                                  std::abs(qGreen(e) - qGreen(a)), std::abs(qBlue(e) - qBlue(a))});
            expectedSum += qAlpha(e);
            actualSum += qAlpha(a);
        }
    }
    d.coverage = expectedSum > 0 ? std::abs(actualSum - expectedSum) / expectedSum : actualSum;
    return d;
}

// A small picture to draw on: transparent, or half covered by a translucent blue, so that what
// is drawn over something shows how it blends.
QImage backdrop(bool covered)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (covered)
        QPainter(&image).fillRect(QRect(0, 0, 40, 20), QColor(30, 60, 200, 160));
    return image;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class CampfireTest : public QObject {
    Q_OBJECT

private slots:
    // Particles after a few frames, from draws chosen so each value can be worked out by hand
    // from the fire's rules. The draws go: per spawn angle, distance, vx, vy, maxLife, size,
    // colour; then the chance of one more spawn (only when the rate has a fraction); then one
    // sideways wobble per particle, newest first.
    void particleMotionAndColours_data()
    {
        QTest::addColumn<QList<double>>("draws");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<double>>("oldest"); // x, y, vx, vy, life
        QTest::addColumn<QList<double>>("newest");
        QTest::addColumn<double>("radius"); // the oldest as drawn
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QString>("colour");

        // Lit: rate 1, spawn radius 10. Angle pi/2, distance 5: (500, 601.5); vx 0.5, vy -2.5,
        // maxLife 1, size 6, colour 2. Moved by its velocity, wobbled by (0.9 - 0.5) * 0.3.
        QTest::addRow("the first frame of a fire")
            << QList<double>{0.25, 0.5, 0.75, 0.5, 0.5, 0.5, 0.6, 0.9} << QList<Step>{{0, false}} << 1
            << QList<double>{500.5, 599, 0.62, -2.5, 0.985} << QList<double>{500.5, 599, 0.62, -2.5, 0.985}
            << 6 * (0.5 + 0.5 * 0.985) << 0.8 * 0.985 << "#ff8800";

        // At 625 ms growth is 1/8: rate 1.5, spawn radius 15. A draw of 0.49 falls below the
        // half and spawns one more; 0.5 does not.
        const QList<double> firstSpawn = repeat(0, 7) + QList<double>{0.5};
        // Angle pi, distance 6: (494, 600), vx 0, vy -1, maxLife 0.8, size 3, colour 1.
        const QList<double> leftSpawn{0.5, 0.4, 0.5, 0, 0, 0, 0.25};
        // Angle 3 pi / 2, distance 12: (500, 596.4), vx -0.5, vy -1.75, maxLife 0.9, size 4.5, colour 3.
        const QList<double> upperSpawn{0.75, 0.8, 0.25, 0.25, 0.25, 0.25, 0.99};
        QTest::addRow("a fractional rate spawns one more")
            << firstSpawn + leftSpawn + QList<double>{0.49} + upperSpawn + repeat(0.5, 3)
            << QList<Step>{{0, false}, {625, false}} << 3 << QList<double>{498, 598, -1, -1, 0.9625}
            << QList<double>{499.5, 594.65, -0.5, -1.75, 1 - 0.015 / 0.9} << 3 * (0.5 + 0.5 * 0.9625)
            << 0.8 * 0.9625 << "#ff4500";
        QTest::addRow("or does not") << firstSpawn + leftSpawn + QList<double>{0.5} + repeat(0.5, 2)
                                     << QList<Step>{{0, false}, {625, false}} << 2
                                     << QList<double>{498, 598, -1, -1, 0.9625}
                                     << QList<double>{494, 599, 0, -1, 1 - 0.015 / 0.8}
                                     << 3 * (0.5 + 0.5 * 0.9625) << 0.8 * 0.9625 << "#ff4500";

        // Lit at 0 with angle 0, distance 5: (505, 600), vx 0, vy -1, maxLife 1, size 6,
        // colour 3; moved to (505, 599). Told to go out at 1000: e = 0, rate 3 at full speed and
        // decay; three spawns at the origin; the oldest wobbles by +0.075 to (505, 598). At 2000,
        // e = 0.5: rate 1, speed 0.75, decay 2, smoke. The oldest moves by 0.75 of its velocity
        // and loses 0.03 of life; the newest, at the origin with vx -1 and vy -1, moves
        // by -0.75 each way and loses 0.015 * 2 / 0.8.
        QTest::addRow("dying down: slower, shorter lived, smoke")
            << QList<double>{0, 0.5, 0.5, 0, 0.5, 0.5, 0.99, 0.5} + repeat(0, 21) + repeat(0.5, 3) +
                   QList<double>{0.75} + repeat(0, 7) + repeat(0.5, 4) + QList<double>{0.25}
            << QList<Step>{{0, false}, {1000, true}, {2000, true}} << 5
            << QList<double>{505.05625, 597.25, 0, -1, 0.94} << QList<double>{499.25, 599.25, -1, -1, 0.9625}
            << 6 * (0.5 + 0.5 * 0.94) << 0.8 * 0.94 << "#bbbbbb";
    }

    void particleMotionAndColours()
    {
        QFETCH(QList<double>, draws);
        QFETCH(QList<Step>, steps);
        QFETCH(int, count);
        QFETCH(QList<double>, oldest);
        QFETCH(QList<double>, newest);
        QFETCH(double, radius);
        QFETCH(double, opacity);
        QFETCH(QString, colour);

        ScriptedDraws script{draws};
        CampfireParticles fire(script.source());
        fire.setOrigin(500, 600);
        fire.setActive(true);
        for (const Step &step : steps) {
            fire.setExtinguishing(step.extinguishing);
            fire.step(step.t);
        }
        QCOMPARE(script.next, draws.size());
        QVERIFY(!script.overrun);
        QCOMPARE(int(fire.particles().size()), count);
        const FireParticle &first = fire.particles().front();
        compareParticle(first, oldest);
        compareParticle(fire.particles().back(), newest);
        QVERIFY(near(first.radius(), radius));
        QVERIFY(near(first.opacity(), opacity));
        QCOMPARE(QColor(QRgb(fire.palette()[std::size_t(first.colorIdx)])).name(), colour);
    }

    // At a full-grown rate of 5 a frame and a life of up to 80 frames, far more than 200 would
    // be alive without the cap.
    void neverMoreThanTwoHundred()
    {
        SeededFire f;
        std::size_t most = 0;
        f.stepTo(12000, &most);
        QCOMPARE(f.fire.growth(), 1.0);
        // Counted after the spawns and before the oldest burn out.
        QCOMPARE(most, CampfireParticles::kMaxParticles);
    }

    // Dying down from 5 s; the last particle, burning out up to three times faster, is gone a
    // little after 7 s. Frames that go on after that report nothing more, and taking the order
    // to go out back before the end keeps the fire burning.
    void goesOutOnce()
    {
        SeededFire f;
        f.stepTo(5000);
        f.fire.setExtinguishing(true);
        int reports = 0;
        f.stepTo(6990, nullptr, &reports);
        QCOMPARE(reports, 0);
        QVERIFY(f.fire.extinguishProgress() < 1);
        CampfireParticles::StepResult last = f.stepTo(8000, nullptr, &reports);
        QCOMPARE(reports, 1);
        QVERIFY(f.fire.particles().empty());
        QVERIFY(!last.wantsNextFrame);
        last = f.stepTo(20000, nullptr, &reports);
        QCOMPARE(reports, 1);
        QVERIFY(!last.wantsNextFrame);
    }

    void takingBackTheOrderKeepsItBurning()
    {
        SeededFire f;
        f.stepTo(5000);
        f.fire.setExtinguishing(true);
        f.stepTo(6000);
        QVERIFY(f.fire.extinguishProgress() > 0.45);
        f.fire.setExtinguishing(false);
        int reports = 0;
        std::size_t most = 0;
        f.stepTo(9000, &most, &reports);
        QCOMPARE(reports, 0);
        QCOMPARE(most, CampfireParticles::kMaxParticles);
        // Told again, it dies down from the start.
        f.fire.setExtinguishing(true);
        f.stepTo(9500);
        QVERIFY(f.fire.extinguishProgress() < 0.3);
        QVERIFY(f.fire.palette() == CampfireParticles::kFirePalette);
    }

    // A fire put out and lit again starts from nothing: growth 0, one spawn, the smallest glow,
    // and it reports going out again.
    void relitFireStartsFresh()
    {
        SeededFire f;
        f.stepTo(5000);
        f.fire.setExtinguishing(true);
        int reports = 0;
        f.stepTo(9000, nullptr, &reports);
        QCOMPARE(reports, 1);
        f.fire.setActive(false);
        f.fire.setExtinguishing(false);
        f.fire.setActive(true);
        f.fire.step(f.t);
        QCOMPARE(f.fire.growth(), 0.0);
        QCOMPARE(f.fire.particles().size(), std::size_t(1));
        QVERIFY(f.fire.palette() == CampfireParticles::kFirePalette);
        const auto glow = f.fire.glow();
        QVERIFY(glow);
        QVERIFY(near(glow->alpha, 0.05));
        QVERIFY(near(glow->radius, 30));
        f.t += kFrameMs;
        f.stepTo(f.t + 5000);
        f.fire.setExtinguishing(true);
        f.stepTo(f.t + 4000, nullptr, &reports);
        QCOMPARE(reports, 2);
    }

    void glow_data()
    {
        QTest::addColumn<double>("outFrom"); // when the fire is told to go out; -1 never
        QTest::addColumn<double>("at");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<double>("radius");

        QTest::addRow("lit") << -1.0 << 0.0 << true << 0.05 << 30.0;
        QTest::addRow("half grown") << -1.0 << 2500.0 << true << 0.125 << 55.0;
        QTest::addRow("full grown") << -1.0 << 5000.0 << true << 0.2 << 80.0;
        QTest::addRow("grows no further") << -1.0 << 30000.0 << true << 0.2 << 80.0;
        QTest::addRow("dying down starts lower") << 5000.0 << 5000.0 << true << 0.15 << 60.0;
        QTest::addRow("half out") << 5000.0 << 6000.0 << true << 0.075 << 30.0;
        QTest::addRow("almost gone") << 5000.0 << 6580.0 << true << 0.15 * 0.21 << 60 * 0.21;
        QTest::addRow("gone at e 0.8") << 5000.0 << 6600.0 << false << 0.0 << 0.0;
        QTest::addRow("told early") << 1000.0 << 2000.0 << true << 0.075 << 30.0;
    }

    void glow()
    {
        QFETCH(double, outFrom);
        QFETCH(double, at);
        QFETCH(bool, shown);
        QFETCH(double, alpha);
        QFETCH(double, radius);

        RandomSource random(3);
        CampfireParticles fire([&random] { return random.unit(); });
        fire.setActive(true);
        fire.step(0);
        if (outFrom >= 0) {
            fire.setExtinguishing(true);
            fire.step(outFrom);
        }
        fire.step(at);
        const auto glow = fire.glow();
        QCOMPARE(bool(glow), shown);
        if (glow) {
            QVERIFY2(near(glow->alpha, alpha), qPrintable(QString::number(glow->alpha)));
            QVERIFY2(near(glow->radius, radius), qPrintable(QString::number(glow->radius)));
        }
    }

    // The particles and the glow are blended without QPainter; they must look as QPainter draws
    // a filled antialiased circle and a radial gradient: the same colours where covered, the
    // edge within a pixel's antialiasing.
    void discLooksLikeACircle_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("covered");

        QTest::addRow("smallest, off the pixel grid") << QPointF(20.3, 19.7) << 1.5 << 0.8 << false;
        QTest::addRow("middling, half opaque") << QPointF(20, 20) << 4.5 << 0.5 << false;
        QTest::addRow("largest, opaque, over blue") << QPointF(20.25, 19.5) << 9.0 << 1.0 << true;
        QTest::addRow("faint, over blue") << QPointF(19.6, 20.4) << 6.2 << 0.1 << true;
        QTest::addRow("cut by the picture's edge") << QPointF(2.5, 37.0) << 7.0 << 0.8 << true;
    }

    void discLooksLikeACircle()
    {
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        QFETCH(double, opacity);
        QFETCH(bool, covered);

        const QRgb colour = CampfireParticles::kFirePalette[0];
        QImage expected = backdrop(covered);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setOpacity(opacity);
            painter.setBrush(QColor(colour));
            painter.drawEllipse(centre, radius, radius);
        }
        QImage actual = backdrop(covered);
        blendDisc(actual, centre, radius, colour, opacity);
        const PictureDifference d = compare(expected, actual);
        QVERIFY2(d.channel <= 40, qPrintable(QString::number(d.channel)));

        // QPainter's circles come out a little smaller than the circle (by a tenth at the
        // smallest size): the amount of colour is held to the circle's own area instead.
        QImage alone(40, 40, QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        const QRect inside = QRect(0, 0, 40, 40);
        const bool whole = inside.contains(
            QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)).toAlignedRect());
        blendDisc(alone, centre, radius, colour, opacity);
        double painted = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                painted += qAlpha(alone.pixel(x, y)) / 255.0;
        const double area = std::numbers::pi * radius * radius * opacity;
        // (Cut by the picture's edge, only the comparison above applies.)
        if (whole)
            QVERIFY2(std::abs(painted - area) <= 0.05 * area, qPrintable(QString::number(painted)));
    }

    void glowLooksLikeTheGradient_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<bool>("covered");

        QTest::addRow("lit") << 15.0 << 0.05 << false;
        QTest::addRow("full grown, over blue") << 19.5 << 0.2 << true;
    }

    void glowLooksLikeTheGradient()
    {
        QFETCH(double, radius);
        QFETCH(double, alpha);
        QFETCH(bool, covered);

        const QPointF centre(20.4, 19.8);
        QColor inner(QRgb(CampfireParticles::kGlowColor));
        inner.setAlphaF(float(alpha));
        QColor outer = inner;
        outer.setAlpha(0);
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, inner);
        gradient.setColorAt(1, outer);
        QImage expected = backdrop(covered);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            const QPointF corner(radius, radius);
            painter.fillRect(QRectF(centre - corner, centre + corner), gradient);
        }
        QImage actual = backdrop(covered);
        blendGlow(actual, centre, radius, CampfireParticles::kGlowColor, alpha);
        const PictureDifference d = compare(expected, actual);
        QVERIFY2(d.channel <= 3, qPrintable(QString::number(d.channel)));
        QVERIFY2(d.coverage <= 0.03, qPrintable(QString::number(d.coverage)));
    }

    // The item asks for frames only while a fire burns, paints only the box the fire takes, tells
    // the cut the particles' pixels (not the faint glow), and reports going out once.
    void effectFollowsTheFire()
    {
        EffectFixture f;
        QCOMPARE(f.scheduler.frameSubscribers(), 0);
        f.effect.setActive(true);
        QCOMPARE(f.scheduler.frameSubscribers(), 1);
        f.scheduler.advance(3000);

        const CampfireParticles &fire = f.effect.fire();
        const QRect canvas = f.effect.canvasRect();
        QVERIFY(!canvas.isEmpty());
        const FireBounds b = fire.bounds();
        QVERIFY(canvas.contains(QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom)).toAlignedRect()));
        QVERIFY2(canvas.width() * canvas.height() < 800 * 600 / 4,
                 qPrintable(QString::number(canvas.width())));

        const QRegion drawn = f.effect.drawnRegion();
        QVERIFY(canvas.contains(drawn.boundingRect()));
        // Every pixel of the cut lies on a particle...
        for (const QRect &rect : drawn) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QPointF centre(x + 0.5, y + 0.5);
                    const bool onParticle = std::any_of(
                        fire.particles().begin(), fire.particles().end(), [&](const FireParticle &p) {
                            return std::hypot(centre.x() - p.x, centre.y() - p.y) <= p.radius() + 1;
                        });
                    QVERIFY2(onParticle, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                }
            }
        }
        // ...and every bright particle is in it.
        int bright = 0;
        for (const FireParticle &p : fire.particles()) {
            if (p.opacity() < 0.5 || p.radius() < 2)
                continue;
            ++bright;
            QVERIFY(drawn.contains(QPoint(int(std::floor(p.x)), int(std::floor(p.y)))));
        }
        QVERIFY(bright > 20);

        QSignalSpy out(&f.effect, &CampfireEffect::extinguished);
        f.effect.setExtinguishing(true);
        f.scheduler.advance(1900);
        QCOMPARE(out.count(), 0);
        QCOMPARE(f.scheduler.frameSubscribers(), 1);
        f.scheduler.advance(1500);
        QCOMPARE(out.count(), 1);
        QCOMPARE(f.scheduler.frameSubscribers(), 0);
        QVERIFY(f.effect.drawnRegion().isEmpty());
        QVERIFY(f.effect.canvasRect().isEmpty());
        f.scheduler.advance(5000);
        QCOMPARE(out.count(), 1);
        // The root puts the fire out; lit again it burns and asks for frames again.
        f.effect.setActive(false);
        QCOMPARE(f.scheduler.frameSubscribers(), 0);
        f.effect.setExtinguishing(false);
        f.effect.setActive(true);
        f.scheduler.advanceFrames(1);
        QCOMPARE(f.effect.fire().growth(), 0.0);
        QCOMPARE(f.scheduler.frameSubscribers(), 1);
    }

    // The picture reaches the window whole: every pixel painted shows as painted, though only
    // the parts with something in them are handed to the scene graph.
    void effectShowsAllItPaints()
    {
        EffectFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(f.window.devicePixelRatio(), 1.0);
        f.effect.setActive(true);
        // Drawn on the way as it grows, and so in more and more bands.
        for (int i = 0; i < 11; ++i) {
            f.scheduler.advance(500);
            f.window.grabWindow();
        }
        const QImage shot = f.window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage canvas = f.effect.canvas().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QPoint at = f.effect.canvasRect().topLeft();
        // The window's own background, as the picture lies over it.
        const QRgb background = shot.pixel(0, 0);
        auto over = [background](QRgb source, int channel) {
            const int under = (background >> (8 * channel)) & 0xff;
            return int((source >> (8 * channel)) & 0xff) + under * (255 - qAlpha(source)) / 255;
        };
        int painted = 0;
        // The picture may reach past the window's bottom edge, by the glow and the rounding up.
        const QRect shown = QRect(QPoint(0, 0), canvas.size()) & shot.rect().translated(-at);
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            for (int x = shown.left(); x <= shown.right(); ++x) {
                const QRgb source = canvas.pixel(x, y);
                const QRgb actual = shot.pixel(at.x() + x, at.y() + y);
                painted += qAlpha(source) > 0;
                int off = 0;
                for (int channel = 0; channel < 4; ++channel)
                    off = std::max(off,
                                   std::abs(over(source, channel) - int((actual >> (8 * channel)) & 0xff)));
                QVERIFY2(off <= 2, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY2(painted > 5000, qPrintable(QString::number(painted)));
    }

    // Rendered on the software scene graph: the fire's colours inside its box, nothing outside.
    void effectRendersOnlyItsBox()
    {
        EffectFixture f;
        f.effect.setActive(true);
        f.scheduler.advance(5000);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QImage shot = f.window.grabWindow().convertToFormat(QImage::Format_ARGB32);
        const qreal dpr = f.window.devicePixelRatio();
        const QRect canvas = f.effect.canvasRect();
        const QRgb background = shot.pixel(0, 0);
        int outside = 0;
        int fiery = 0;
        for (int y = 0; y < 600; y += 2) {
            for (int x = 0; x < 800; x += 2) {
                const QRgb pixel = shot.pixel(int(x * dpr), int(y * dpr));
                if (!canvas.contains(x, y))
                    outside += pixel != background;
                else if (f.effect.drawnRegion().contains(QPoint(x, y)))
                    fiery += qRed(pixel) > 2 * qBlue(pixel) + 60;
            }
        }
        QCOMPARE(outside, 0);
        QVERIFY2(fiery > 100, qPrintable(QString::number(fiery)));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    CampfireTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_campfire.moc"

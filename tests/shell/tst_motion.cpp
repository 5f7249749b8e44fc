/*
 * Drives the spring and the timed curve frame by frame on a virtual clock and checks the way
 * there, the arrival and the end signal. Where frames are used, the clock is built first, then the
 * frame source, then the motion, so the motion is destroyed before what it points to. The first
 * target places the value; a later one starts a movement that advances with the clock.
 */
#include "EasedMotion.h"
#include "FrameSource.h"
#include "SpringMotion.h"
#include "VirtualScheduler.h"

#include <QSignalSpy>
#include <QtTest>

using namespace bk;

// The animated values the views bind to: they run on the virtual clock and stop taking frames
// once they arrive.
class MotionTest : public QObject {
    Q_OBJECT

private slots:
    // With stiffness 300 and a mass of 1, critical damping is 2 * sqrt(300), about 34.6. Dampings
    // of 15 and 25 lie below that, so both must swing past the target.
    void springOvershootsThenSettlesOnItsTarget_data()
    {
        QTest::addColumn<double>("damping");
        QTest::addColumn<bool>("overshoots");
        QTest::addRow("menu (300, 15)") << 15.0 << true;
        QTest::addRow("panel (300, 25)") << 25.0 << true;
        QTest::addRow("critically damped") << 2 * std::sqrt(300.0) << false;
    }

    void springOvershootsThenSettlesOnItsTarget()
    {
        QFETCH(double, damping);
        QFETCH(bool, overshoots);
        VirtualScheduler clock;
        FrameSource frames(clock);
        SpringMotion motion;
        motion.setFrameSource(&frames);
        motion.setStiffness(300);
        motion.setDamping(damping);
        motion.setTarget(0.8);
        QCOMPARE(motion.value(), 0.8); // the first target is where it starts
        QVERIFY(!motion.moving());

        QSignalSpy settled(&motion, &SpringMotion::settled);
        motion.setTarget(1.0);
        QVERIFY(motion.moving());
        double highest = 0;
        // The cap of 240 frames, about 4 s, turns a spring that does not settle into a failed
        // check instead of an endless loop.
        for (int frame = 0; frame < 240 && motion.moving(); ++frame) {
            clock.advanceFrames(1);
            highest = std::max(highest, motion.value());
        }
        QCOMPARE(highest > 1.0005, overshoots);
        QVERIFY(!motion.moving());
        QCOMPARE(motion.value(), 1.0);
        QCOMPARE(settled.count(), 1);
        QCOMPARE(clock.frameSubscribers(), 0);
    }

    void springFollowsARetargetFromWhereItIs()
    {
        VirtualScheduler clock;
        FrameSource frames(clock);
        SpringMotion motion;
        motion.setFrameSource(&frames);
        motion.setTarget(0);
        motion.setTarget(1);
        clock.advanceFrames(3);
        const double midway = motion.value();
        QVERIFY(midway > 0 && midway < 1);
        motion.setTarget(0);
        clock.advanceFrames(1);
        QVERIFY(motion.value() < 1.0);
        clock.advance(3000);
        // A fuzzy comparison with zero leaves no tolerance, so the spring has to end exactly on
        // its target.
        QCOMPARE(motion.value(), 0.0);
    }

    void easedMotionArrivesOnTimeAlongItsCurve_data()
    {
        QTest::addColumn<QVariantList>("curve");
        QTest::addColumn<double>("halfway");
        QTest::addRow("linear") << QVariantList{0.0, 0.0, 1.0, 1.0} << 50.0;
        // Ease-in-out is symmetric: half the time, half the way.
        QTest::addRow("ease-in-out") << QVariantList{0.42, 0.0, 0.58, 1.0} << 50.0;
        // The panels' fade starts fast: well past half way at half time.
        QTest::addRow("fade") << QVariantList{0.25, 0.1, 0.35, 1.0} << 70.0;
    }

    void easedMotionArrivesOnTimeAlongItsCurve()
    {
        QFETCH(QVariantList, curve);
        QFETCH(double, halfway);
        VirtualScheduler clock;
        FrameSource frames(clock);
        EasedMotion motion;
        motion.setFrameSource(&frames);
        motion.setDuration(300);
        motion.setCurve(curve);
        motion.setTarget(0);
        // Attached after the first target, because placing the value may signal too.
        QSignalSpy finished(&motion, &EasedMotion::finished);
        motion.setTarget(100);
        clock.advance(150);
        // The slack of 6 covers one frame of lag: on the linear curve a 16.7 ms frame is worth
        // about 5.6.
        QVERIFY2(std::abs(motion.value() - halfway) < 6, qPrintable(QString::number(motion.value())));
        clock.advance(140);
        // 290 of 300 ms have passed here; the next step ends at 310.
        QVERIFY(motion.moving());
        QCOMPARE(finished.count(), 0);
        clock.advance(20);
        QCOMPARE(motion.value(), 100.0);
        QVERIFY(!motion.moving());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(clock.frameSubscribers(), 0);
    }

    void withoutFramesEveryTargetIsTakenAtOnce()
    {
        SpringMotion spring;
        spring.setTarget(0);
        spring.setTarget(1);
        QCOMPARE(spring.value(), 1.0);
        EasedMotion eased;
        QSignalSpy finished(&eased, &EasedMotion::finished);
        eased.setTarget(0);
        eased.setTarget(1);
        QCOMPARE(eased.value(), 1.0);
        // Both targets count, the placing one included.
        QCOMPARE(finished.count(), 2);
    }
};

QTEST_GUILESS_MAIN(MotionTest)
#include "tst_motion.moc"

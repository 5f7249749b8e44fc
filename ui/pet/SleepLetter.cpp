/*
 * Turns the time since the pet fell asleep into the pose a letter publishes. The eased drift is
 * first rounded to a key, and the published pose is rebuilt from that key, so bindings never see a
 * change smaller than one key step.
 */
#include "SleepLetter.h"

#include "BodyAnimation.h"
#include <cmath>

namespace bk {

namespace {

constexpr double kDriftX = 10;
constexpr double kDriftY = -30;

} // namespace

LetterDrift sleepLetterDriftAt(double elapsedMs)
{
    // std::fmod keeps the sign of its input, so a negative time would otherwise give a negative
    // progress.
    if (elapsedMs < 0)
        return {};
    const double progress = std::fmod(elapsedMs, SleepLetter::kCycleMs) / SleepLetter::kCycleMs;
    const double p = cubicBezier(0, 0, 0.58, 1, progress); // ease-out
    return {kDriftX * p, kDriftY * p, 1 - p};
}

SleepLetter::SleepLetter(double delayMs, QObject *parent) : QObject(parent), m_delay(delayMs) {}

SleepLetter::Key SleepLetter::keyAt(double sinceSleepMs, double devicePixelRatio) const
{
    const LetterDrift drift = sleepLetterDriftAt(sinceSleepMs - m_delay);
    return {std::llround(drift.x * devicePixelRatio), std::llround(drift.y * devicePixelRatio),
            static_cast<int>(std::lround(drift.opacity * kOpacitySteps))};
}

void SleepLetter::showAt(double sinceSleepMs, double devicePixelRatio)
{
    const Key key = keyAt(sinceSleepMs, devicePixelRatio);
    const LetterDrift shown{static_cast<double>(key.x) / devicePixelRatio,
                            static_cast<double>(key.y) / devicePixelRatio,
                            static_cast<double>(key.opacity) / kOpacitySteps};
    // Stored before the early return because 5 px at ratio 1 and 10 px at ratio 2 are the same
    // pose under different keys.
    m_key = key;
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit driftChanged();
}

} // namespace bk

/*
 * Computes the pose of the pet's body at a given time from fixed keyframe tables. definition()
 * maps an animation to its cycle length, looping flag, timing curve and keyframes, and the public
 * queries read their answers from it, with a null result standing for no animation.
 * bodyTransformAt() turns elapsed time into a fraction of the cycle, finds the keyframes on either
 * side, eases the fraction between them with cubicBezier() and interpolates the pose. Nothing is
 * remembered between calls, so times may be asked for in any order.
 */
#include "BodyAnimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace bk {

namespace {

// The two inner control points; the curve's ends are fixed at (0, 0) and (1, 1). Both x values
// must lie in 0..1, because cubicBezier() relies on x(t) being monotonic.
struct Curve {
    double x1, y1, x2, y2;
};

constexpr Curve kEaseInOut{0.42, 0, 0.58, 1};
constexpr Curve kEaseOut{0, 0, 0.58, 1};

// A table needs at least two keyframes in strictly ascending order of `at`, from 0 to 1:
// bodyTransformAt() divides by the distance between neighbours.
struct Keyframe {
    double at; // fraction of the cycle, 0..1
    BodyTransform pose;
};

struct Definition {
    std::string_view name;
    double cycleMs;
    bool loops;
    Curve curve;
    std::span<const Keyframe> keyframes;
};

constexpr BodyTransform kRest{};

// A table used by a looping animation ends on the pose it starts with; otherwise the body would
// jump each time the cycle wraps.
constexpr std::array<Keyframe, 3> kIdleBreathe{{
    {0.0, kRest},
    {0.5, {-2, 0, 1, 1}},
    {1.0, kRest},
}};

constexpr std::array<Keyframe, 5> kWalkBounce{{
    {0.0, kRest},
    {0.25, {-4, -3, 1, 1}},
    {0.5, kRest},
    {0.75, {-4, 3, 1, 1}},
    {1.0, kRest},
}};

constexpr std::array<Keyframe, 4> kFallWobble{{
    {0.0, kRest},
    {0.25, {0, 5, 1, 1}},
    {0.75, {0, -5, 1, 1}},
    {1.0, kRest},
}};

// Starts and ends away from rest, which works because the jump is a one-shot: from 300 ms on, the
// body holds the last pose, 0.95 by 1.05.
constexpr std::array<Keyframe, 3> kJumpStretch{{
    {0.0, {0, 0, 1.15, 0.85}},
    {0.5, {0, 0, 0.92, 1.1}},
    {1.0, {0, 0, 0.95, 1.05}},
}};

constexpr std::array<Keyframe, 4> kWaveSway{{
    {0.0, kRest},
    {0.25, {0, -8, 1, 1}},
    {0.75, {0, 8, 1, 1}},
    {1.0, kRest},
}};

constexpr std::array<Keyframe, 3> kSleepBob{{
    {0.0, kRest},
    {0.5, {2, -3, 1, 1}},
    {1.0, kRest},
}};

constexpr std::array<Keyframe, 4> kTalkBounce{{
    {0.0, kRest},
    {0.25, {-6, 0, 1.05, 1.05}},
    {0.75, {-2, 0, 1.02, 1.02}},
    {1.0, kRest},
}};

constexpr std::array<Keyframe, 3> kStretchUp{{
    {0.0, kRest},
    {0.5, {-4, 0, 1, 1.08}},
    {1.0, kRest},
}};

// The definitions are function-local statics, so the returned pointer stays valid and is not the
// caller's to free. Callers must check for null.
const Definition *definition(BodyAnimation animation)
{
    static const Definition idle{"idle-breathe", 3000, true, kEaseInOut, kIdleBreathe};
    static const Definition walk{"walk-bounce", 450, true, kEaseInOut, kWalkBounce};
    static const Definition fall{"fall-wobble", 500, true, kEaseInOut, kFallWobble};
    static const Definition jump{"jump-stretch", 300, false, kEaseOut, kJumpStretch};
    static const Definition wave{"wave-sway", 600, true, kEaseInOut, kWaveSway};
    static const Definition sleep{"sleep-bob", 2000, true, kEaseInOut, kSleepBob};
    static const Definition talk{"talk-bounce", 500, true, kEaseInOut, kTalkBounce};
    static const Definition stretch{"stretch-up", 800, false, kEaseInOut, kStretchUp};
    switch (animation) {
    case BodyAnimation::None:
        return nullptr;
    case BodyAnimation::IdleBreathe:
        return &idle;
    case BodyAnimation::WalkBounce:
        return &walk;
    case BodyAnimation::FallWobble:
        return &fall;
    case BodyAnimation::JumpStretch:
        return &jump;
    case BodyAnimation::WaveSway:
        return &wave;
    case BodyAnimation::SleepBob:
        return &sleep;
    case BodyAnimation::TalkBounce:
        return &talk;
    case BodyAnimation::StretchUp:
        return &stretch;
    }
    // Reached only by a value that is no enumerator, which is then treated like None.
    return nullptr;
}

double lerp(double a, double b, double p)
{
    return a + (b - a) * p;
}

} // namespace

BodyAnimation bodyAnimationForState(std::string_view state)
{
    if (state == "idle" || state == "lookingAround" || state == "yawning")
        return BodyAnimation::IdleBreathe;
    if (state == "walking" || state == "extinguishing")
        return BodyAnimation::WalkBounce;
    if (state == "falling")
        return BodyAnimation::FallWobble;
    if (state == "jumping")
        return BodyAnimation::JumpStretch;
    if (state == "waving")
        return BodyAnimation::WaveSway;
    if (state == "sleeping")
        return BodyAnimation::SleepBob;
    if (state == "talking")
        return BodyAnimation::TalkBounce;
    if (state == "stretching")
        return BodyAnimation::StretchUp;
    return BodyAnimation::None;
}

BodyAnimation bodyAnimationForState(const QString &state)
{
    // Kept in a local because the view passed on points into its buffer.
    const QByteArray latin = state.toLatin1();
    return bodyAnimationForState(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
}

std::string_view bodyAnimationName(BodyAnimation animation)
{
    const Definition *d = definition(animation);
    return d ? d->name : std::string_view();
}

double bodyAnimationCycleMs(BodyAnimation animation)
{
    const Definition *d = definition(animation);
    return d ? d->cycleMs : 0.0;
}

bool bodyAnimationLoops(BodyAnimation animation)
{
    const Definition *d = definition(animation);
    return d && d->loops;
}

bool bodyAnimationMoving(BodyAnimation animation, double elapsedMs)
{
    const Definition *d = definition(animation);
    if (!d)
        return false;
    // The bound matches the hold branch of bodyTransformAt(): a jump is still moving at 299 ms,
    // and at 300 ms it is already on its final pose.
    return d->loops || elapsedMs < d->cycleMs;
}

BodyTransform bodyTransformAt(BodyAnimation animation, double elapsedMs)
{
    const Definition *d = definition(animation);
    if (!d)
        return kRest;
    const double elapsed = std::max(elapsedMs, 0.0);
    double progress;
    if (d->loops) {
        // Idle at 3750 ms is 750 ms into its second cycle, so progress is 0.25. That is halfway to
        // the keyframe at 0.5, and the symmetric curve gives a translateY of -1.
        progress = std::fmod(elapsed, d->cycleMs) / d->cycleMs;
    } else {
        // Without this branch, progress would pass 1. Returning the stored pose also makes the
        // held pose exact.
        if (elapsed >= d->cycleMs)
            return d->keyframes.back().pose;
        progress = elapsed / d->cycleMs;
    }

    const auto &frames = d->keyframes;
    // Finds the first keyframe after progress, stopping at the last one so that both neighbours
    // exist. At exactly 0.25 in the walk, `next` moves on to the keyframe at 0.5 and the pose is
    // that of the keyframe at 0.25.
    std::size_t next = 1;
    while (next + 1 < frames.size() && frames[next].at <= progress)
        ++next;
    const Keyframe &a = frames[next - 1];
    const Keyframe &b = frames[next];
    const double local = std::clamp((progress - a.at) / (b.at - a.at), 0.0, 1.0);
    // The curve is applied to each stretch between two keyframes, not to the cycle as a whole, so
    // with ease-in-out the motion slows at every keyframe.
    const double p = cubicBezier(d->curve.x1, d->curve.y1, d->curve.x2, d->curve.y2, local);
    return {
        lerp(a.pose.translateY, b.pose.translateY, p),
        lerp(a.pose.rotationDeg, b.pose.rotationDeg, p),
        lerp(a.pose.scaleX, b.pose.scaleX, p),
        lerp(a.pose.scaleY, b.pose.scaleY, p),
    };
}

// The curve is given by a parameter t, not by x, so this first solves x(t) = x and then evaluates
// y at that t. Ends are returned exactly, without solving.
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    // Polynomial coefficients of B(t) = ((a t + b) t + c) t for each axis.
    const double cx = 3 * x1;
    const double bx = 3 * (x2 - x1) - cx;
    const double ax = 1 - cx - bx;
    const double cy = 3 * y1;
    const double by = 3 * (y2 - y1) - cy;
    const double ay = 1 - cy - by;
    auto sampleX = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    auto slopeX = [&](double t) { return (3 * ax * t + 2 * bx) * t + cx; };

    // Newton's method converges in a few steps for the usual curves; where the slope vanishes
    // (curves with x1 = 0 near t = 0) bisection finishes the job, since x(t) is monotonic.
    double t = x;
    // Starting from t = x is exact for ease-in-out at 0.5, which returns 0.5 on the first pass.
    for (int i = 0; i < 8; ++i) {
        const double error = sampleX(t) - x;
        if (std::abs(error) < 1e-9)
            return ((ay * t + by) * t + cy) * t;
        const double slope = slopeX(t);
        if (std::abs(slope) < 1e-9)
            break;
        t -= error / slope;
    }
    // Starts afresh from the full interval, since Newton's last t may be a poor guess. The root
    // stays between lo and hi, and 60 halvings are more than enough to reach the 1e-9 tolerance.
    double lo = 0;
    double hi = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double value = sampleX(t);
        if (std::abs(value - x) < 1e-9)
            break;
        if (value < x)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return ((ay * t + by) * t + cy) * t;
}

} // namespace bk

#pragma once

#include <QString>
#include <string_view>

namespace bk {

// The body's keyframed motions as pure functions of time. Each pet state selects one animation of
// the element that holds the sprite; the animation maps the milliseconds since it started to a
// transform about the body's bottom centre. Between two neighbouring keyframes every value eases
// with the animation's cubic Bézier curve, as CSS keyframes do, so the pose at any instant can be
// computed without remembering the previous one: the view only has to keep the start time.
enum class BodyAnimation {
    None,
    IdleBreathe,
    WalkBounce,
    FallWobble,
    JumpStretch,
    WaveSway,
    SleepBob,
    TalkBounce,
    StretchUp,
};

// A 2D transform about the body's bottom centre: scaled first, then turned, then moved.
// translateY is in points, positive downward; rotationDeg is clockwise.
struct BodyTransform {
    double translateY = 0;
    double rotationDeg = 0;
    double scaleX = 1;
    double scaleY = 1;

    friend constexpr bool operator==(const BodyTransform &, const BodyTransform &) = default;
};

// The animation a pet state name selects; a name outside the table selects none.
BodyAnimation bodyAnimationForState(std::string_view state);
BodyAnimation bodyAnimationForState(const QString &state);

// "idle-breathe", "walk-bounce", ...; "" for None.
std::string_view bodyAnimationName(BodyAnimation animation);

// Length of one cycle in ms (0 for None).
double bodyAnimationCycleMs(BodyAnimation animation);

// Whether the animation repeats forever (one-shots play once and then hold their last keyframe).
bool bodyAnimationLoops(BodyAnimation animation);

// True while the pose still changes with time: always for a looping animation, during the first
// cycle for a one-shot, never for None.
bool bodyAnimationMoving(BodyAnimation animation, double elapsedMs);

// The pose `elapsedMs` after the animation started (negative times count as 0).
BodyTransform bodyTransformAt(BodyAnimation animation, double elapsedMs);

// The y of the CSS timing curve cubic-bezier(x1, y1, x2, y2) at progress x in [0, 1].
double cubicBezier(double x1, double y1, double x2, double y2, double x);

} // namespace bk

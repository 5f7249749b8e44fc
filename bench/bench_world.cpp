// Nanoseconds per physics step and after-step routine, for a pet walking over a desktop of window
// ledges (the busy case) and for a pet resting on the floor (the common one).
#include "PhysicsWorld.h"

#include <chrono>
#include <cstdio>

namespace {

double nsPerStep(bk::PhysicsWorld &world, double drive, int steps)
{
    bk::AfterStepInput in{bk::PetState::Falling, bk::Facing::Right, drive, false};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        world.step();
        const bk::AfterStepResult r = world.afterStep(in);
        in.state = r.state;
        in.direction = r.direction;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / steps;
}

} // namespace

int main()
{
    constexpr double W = 1920, H = 1080;
    constexpr int kSteps = 2'000'000;

    bk::PhysicsWorld walking(W, H, 25, 70, {{400, 200}, {0, 0}});
    for (int i = 0; i < 20; ++i)
        walking.addStatic({100.0 + 90 * i, 300.0 + 30 * (i % 7)}, 300, 10);
    std::printf("walking over 20 ledges: %.1f ns per step\n", nsPerStep(walking, 2.0, kSteps));

    bk::PhysicsWorld resting(W, H, 25, 70, {{400, 900}, {0, 0}});
    std::printf("resting on the floor:   %.1f ns per step\n", nsPerStep(resting, 0.0, kSteps));
    return 0;
}

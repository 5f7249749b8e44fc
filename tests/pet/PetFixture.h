#pragma once

#include "PetController.h"
#include "RandomSource.h"
#include "VirtualScheduler.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace bk::test {

inline constexpr double kWidth = 800;
inline constexpr double kHeight = 400;

// A started-or-not controller on virtual time with a seeded random source. Every advance is a
// whole number of ms, so the clock stays on whole ms and timer deadlines can be hit exactly.
struct Pet {
    VirtualScheduler scheduler;
    RandomSource random;
    PetController pet;
    double t0;

    explicit Pet(std::uint64_t seed = 7) : random(seed), pet(scheduler, random), t0(scheduler.now()) {}

    void start(ScreenInsets insets = {}) { pet.start(kWidth, kHeight, insets); }
    double elapsed() const { return scheduler.now() - t0; }
    void advanceTo(double ms) { scheduler.advance(t0 + ms - scheduler.now()); }
    Vec2 centre() const { return pet.engine()->centre(); }
    Vec2 velocity() const { return pet.engine()->velocity(); }
    QString state() const { return pet.stateName(); }

    // Advances in small whole-ms slices until done() holds; false if maxMs passed first.
    bool advanceUntil(const std::function<bool()> &done, double maxMs, int sliceMs = 10)
    {
        const double end = scheduler.now() + maxMs;
        while (scheduler.now() < end) {
            scheduler.advance(sliceMs);
            if (done())
                return true;
        }
        return false;
    }

    // Lands the pet after start and silences the action loop, so a test starts from a pet standing
    // "idle" on the floor.
    void startStanding()
    {
        start();
        scheduler.advance(1500);
        pet.stop();
        scheduler.advance(1500);
    }

    bool restingOnFloor(double bottomInset = 0) const
    {
        const double floorTop = kHeight - bottomInset - 10;
        const double bottom = centre().y + physics::kPetHeight / 2;
        return pet.onGround() && std::abs(bottom - floorTop) < 0.2 && std::abs(velocity().y) < 0.05;
    }
};

} // namespace bk::test

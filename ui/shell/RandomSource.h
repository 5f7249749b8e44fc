#pragma once

#include <cstdint>
#include <random>

namespace bk {

// Uniform random draws for behaviour that should look alive. Production seeds from the system;
// tests seed it to make a run repeatable.
class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed = std::random_device{}()) : m_engine(seed) {}

    // Uniform in [low, high).
    double uniform(double low, double high)
    {
        if (!(high > low))
            return low;
        std::uniform_real_distribution<double> d(low, high);
        double v = d(m_engine);
        return v < high ? v : low;
    }

    // Uniform in [0, 1).
    double unit() { return uniform(0.0, 1.0); }

    void reseed(std::uint64_t seed) { m_engine.seed(seed); }

private:
    std::mt19937_64 m_engine;
};

} // namespace bk

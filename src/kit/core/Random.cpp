/*
 * A process-wide random source: one mt19937_64 engine, seeded from std::random_device and guarded
 * by a mutex so any thread can draw from it.
 */
#include "kit/core/Random.h"

namespace kit {

Random::Random() : m_engine(std::random_device{}()) {}

Random& Random::shared() {
    static auto* r = new Random();  // lives for the whole process
    return *r;
}

void Random::seed(std::uint64_t seed) {
    std::lock_guard lock(m_mutex);
    m_engine.seed(seed);
}

std::uint32_t Random::uniform(std::uint32_t upperBound) {
    // Bounds 0 and 1 both give 0 without drawing.
    if (upperBound < 2) return 0;
    std::lock_guard lock(m_mutex);
    // Rejection sampling: draws below the threshold would bias the low values.
    std::uint32_t threshold = static_cast<std::uint32_t>(-upperBound) % upperBound;
    for (;;) {
        // Only the high 32 bits of the 64-bit draw are used.
        auto r = static_cast<std::uint32_t>(m_engine() >> 32);
        if (r >= threshold) return r % upperBound;
    }
}

std::int64_t Random::uniformInt(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    std::lock_guard lock(m_mutex);
    std::uniform_int_distribution<std::int64_t> d(lo, hi);
    return d(m_engine);
}

double Random::uniformDouble() {
    std::lock_guard lock(m_mutex);
    // The top 53 bits times 2^-53 give evenly spaced values in [0, 1).
    return static_cast<double>(m_engine() >> 11) * (1.0 / 9007199254740992.0);
}

double Random::uniformRange(double lo, double hi) {
    return lo + (hi - lo) * uniformDouble();
}

double Random::normal() {
    std::lock_guard lock(m_mutex);
    std::normal_distribution<double> d(0.0, 1.0);
    return d(m_engine);
}

}  // namespace kit

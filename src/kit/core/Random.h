#pragma once
#include <cstdint>
#include <mutex>
#include <random>

namespace kit {

// The one random source. Seed it in tests for repeatable draws.
class Random {
public:
    static Random& shared();
    void seed(std::uint64_t seed);
    // Uniform in [0, upperBound), without modulo bias; 0 for an upper bound of 0.
    std::uint32_t uniform(std::uint32_t upperBound);
    // Uniform integer in [lo, hi] (inclusive).
    std::int64_t uniformInt(std::int64_t lo, std::int64_t hi);
    // Uniform in [0, 1).
    double uniformDouble();
    // Uniform in [lo, hi).
    double uniformRange(double lo, double hi);
    // Standard normal draw.
    double normal();

private:
    Random();
    std::mutex m_mutex;
    std::mt19937_64 m_engine;
};

}  // namespace kit

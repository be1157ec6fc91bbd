#pragma once
// The meter's electricity loop: mains hum at 50 Hz with its 100 and 150 Hz harmonics and a
// faint crackling buzz, exactly periodic over its length so that it loops without a click.
#include <cstdint>
#include <vector>

namespace gen {

constexpr int kHumRate = 22050;
constexpr int kHumSeconds = 6;
// 22050 / 50 = 441 samples; every component repeats after a whole number of 441-sample cycles.
std::vector<float> electricityHum(std::uint64_t seed);

}  // namespace gen

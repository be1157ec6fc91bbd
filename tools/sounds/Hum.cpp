#include "Hum.h"

#include <cmath>

namespace gen {
namespace {

std::uint64_t splitmix(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A one-pole filter run twice around the buffer: the second lap starts from the state the
// first lap ended in, so the output is the buffer's circular filtering and wraps seamlessly.
void circularOnePole(std::vector<double>& x, double a, bool highPass) {
    std::vector<double> y(x.size());
    double lp = 0;
    for (int lap = 0; lap < 2; ++lap) {
        for (size_t i = 0; i < x.size(); ++i) {
            lp += a * (x[i] - lp);
            y[i] = highPass ? x[i] - lp : lp;
        }
    }
    x.swap(y);
}

}  // namespace

std::vector<float> electricityHum(std::uint64_t seed) {
    const size_t n = static_cast<size_t>(kHumRate) * kHumSeconds;
    const double twoPi = 2 * M_PI;
    // Crackle: band-limited noise (about 700 Hz to 5 kHz), made periodic over the whole loop.
    std::vector<double> noise(n);
    std::uint64_t state = seed;
    for (double& v : noise) v = (static_cast<double>(splitmix(state) >> 11) / 9007199254740992.0) * 2 - 1;
    circularOnePole(noise, 1 - std::exp(-twoPi * 700.0 / kHumRate), true);
    circularOnePole(noise, 1 - std::exp(-twoPi * 5000.0 / kHumRate), false);

    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kHumRate;
        double v = 0.34 * std::sin(twoPi * 50 * t) + 0.24 * std::sin(twoPi * 100 * t + 0.6) +
                   0.14 * std::sin(twoPi * 150 * t + 1.3);
        // A little odd-harmonic edge from the transformer (250 and 350 Hz), still periodic.
        v += 0.03 * std::sin(twoPi * 250 * t + 0.4) + 0.02 * std::sin(twoPi * 350 * t + 2.1);
        // The buzz swells twice per mains cycle (100 Hz), as arcing does.
        const double swell = 0.5 + 0.5 * std::sin(twoPi * 100 * t - 0.3);
        v += 0.2 * noise[i] * swell * swell;
        out[i] = static_cast<float>(0.8 * v);
    }
    return out;
}

}  // namespace gen

/*
 * Builds the spirit box's clips from seeded generators, so a given clip number or seed yields the
 * same samples on every run. evpClip seeds one Rng from the clip number and picks a source by
 * number % 5: a voice, a reversed voice, a whisper or a radio sweep. It then adds static and runs
 * finish, all from the same Rng, so the order of these draws decides every random value. pauseClip
 * makes faint filtered noise, and backgroundClip makes a drone with wind and chimes. Each call
 * builds its filters afresh, so no state carries over between clips.
 */
#include "Evp.h"

#include <algorithm>
#include <cmath>

namespace gen {
namespace {

constexpr double kTwoPi = 2 * M_PI;

// Advances a 64-bit state by a fixed step and mixes it; unit keeps the top 53 bits and scales them
// into [0, 1), and range, pick and noise are all built on it.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double noise() { return unit() * 2 - 1; }

private:
    std::uint64_t m_state;
};

// Resonant band-pass (two-pole), retunable per sample.
class Resonator {
public:
    // The coefficients are recomputed on every sample so the centre frequency can glide; for
    // example, a bandwidth of 90 Hz gives r = exp(-π·90/22050) ≈ 0.987, and a narrower band pushes
    // r toward 1 for a sharper, longer ring.
    double process(double x, double freq, double bandwidth) {
        const double r = std::exp(-M_PI * bandwidth / kEvpRate);
        const double c = 2 * r * std::cos(kTwoPi * freq / kEvpRate);
        const double y = (1 - r) * x + c * m_y1 - r * r * m_y2;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

private:
    double m_y1 = 0, m_y2 = 0;
};

class OnePole {
public:
    // low is an exponential smoother, and high calls low, so each sample should pass through only
    // one of the two, or the state would advance twice.
    explicit OnePole(double cutoff) : m_a(1 - std::exp(-kTwoPi * cutoff / kEvpRate)) {}
    double low(double x) { return m_s += m_a * (x - m_s); }
    double high(double x) { return x - low(x); }

private:
    double m_a;
    double m_s = 0;
};

struct Vowel {
    double f1, f2, f3;
};
constexpr Vowel kVowels[] = {
    {730, 1090, 2440},  // a
    {530, 1840, 2480},  // e
    {270, 2290, 3010},  // i
    {570, 840, 2410},   // o
    {300, 870, 2240},   // u
    {660, 1720, 2410},  // ae
};

// Syllables of a voice: a pulse train at a gliding pitch through three formants that move
// between vowels; `breath` mixes in noise (1 = whisper).
std::vector<float> voice(Rng& rng, double seconds, double breath) {
    const size_t n = static_cast<size_t>(seconds * kEvpRate);
    std::vector<float> out(n, 0.f);
    Resonator f1, f2, f3;
    double phase = 0;
    const double basePitch = rng.range(85, 210);
    const int syllables = 1 + rng.pick(4);
    // The extra 0.6 of a syllable leaves a silent tail: with 2 s and 3 syllables, sylLen ≈ 0.556
    // s, syl reaches 3 at about 1.667 s, and env is 0 for the last ≈ 0.333 s.
    const double sylLen = seconds / (syllables + 0.6);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kEvpRate;
        const double s = t / sylLen;
        const int syl = std::min(static_cast<int>(s), syllables);
        const double within = s - syl;
        // Vowel targets per syllable come from a fixed pattern of the seed.
        const Vowel& a = kVowels[(syl * 7 + static_cast<int>(basePitch)) % 6];
        // With basePitch 120.4 and syl 1, a is kVowels[127 % 6 = 1] (e) and b is kVowels[124 % 6 =
        // 4] (u).
        const Vowel& b = kVowels[(syl * 3 + 1 + static_cast<int>(basePitch)) % 6];
        // The formants hold on vowel a while within < 0.143, glide to b, and arrive there once
        // within ≈ 0.857.
        const double m = std::clamp(within * 1.4 - 0.2, 0.0, 1.0);
        const double pitch = basePitch * (1 + 0.18 * std::sin(kTwoPi * 0.7 * t + syl) - 0.12 * within);
        phase += pitch / kEvpRate;
        // Phase stays in [0, 1), so 1 - 2·phase is a falling sawtooth running from 1 to -1 once
        // per pitch period.
        phase -= std::floor(phase);
        const double pulse = (1 - 2 * phase) * (1 - breath) + breath * rng.noise() * 1.6;
        double v = f1.process(pulse, a.f1 + (b.f1 - a.f1) * m, 90) * 1.0 +
                   f2.process(pulse, a.f2 + (b.f2 - a.f2) * m, 120) * 0.6 +
                   f3.process(pulse, a.f3 + (b.f3 - a.f3) * m, 180) * 0.3;
        // Syllable envelope, with a gap between syllables.
        const double env = syl >= syllables ? 0 : std::pow(std::sin(M_PI * std::clamp(within / 0.85, 0.0, 1.0)), 0.7);
        out[i] = static_cast<float>(v * env * 6);
    }
    return out;
}

// A radio being tuned: a whistling carrier that glides, chopped by noise bursts.
std::vector<float> sweep(Rng& rng, double seconds) {
    const size_t n = static_cast<size_t>(seconds * kEvpRate);
    std::vector<float> out(n);
    double phase = 0;
    const double f0 = rng.range(400, 1400), f1 = rng.range(300, 2500);
    OnePole hiss(3500);
    double gate = 1;
    for (size_t i = 0; i < n; ++i) {
        // Here t is the fraction of the clip from 0 to 1, not seconds, so the wobble multiplies by
        // seconds to turn it back into a 3.1 Hz rate.
        const double t = static_cast<double>(i) / n;
        const double f = f0 + (f1 - f0) * t + 120 * std::sin(kTwoPi * 3.1 * t * seconds);
        phase += f / kEvpRate;
        // Every 1100 samples (about 50 ms) the gate is redrawn; with 35% odds the carrier drops to
        // 0.15 while the noise weight 1.2 - gate rises from 0.2 to 1.05.
        if (i % 1100 == 0) gate = rng.unit() < 0.35 ? 0.15 : 1.0;
        out[i] =
            static_cast<float>(0.35 * std::sin(kTwoPi * phase) * gate + 0.2 * hiss.low(rng.noise()) * (1.2 - gate));
    }
    return out;
}

void addStatic(std::vector<float>& x, Rng& rng, double level) {
    OnePole tone(4000);
    for (float& v : x) v += static_cast<float>(level * tone.low(rng.noise()) * 2);
}

// Telephone-like band (300 Hz to 3.4 kHz), then a fade at both ends and a normalised peak.
void finish(std::vector<float>& x, double peak) {
    OnePole hp(300), lp(3400);
    for (float& v : x) v = static_cast<float>(lp.low(hp.high(v)));
    // The fade lasts at most 30 ms (661 samples) and at most a quarter of the clip, so the two
    // ramps never overlap.
    const size_t fade = std::min(x.size() / 4, static_cast<size_t>(0.03 * kEvpRate));
    for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        x[i] *= g;
        x[x.size() - 1 - i] *= g;
    }
    float m = 0;
    for (float v : x) m = std::max(m, std::abs(v));
    // An all-zero clip is left as it is rather than divided by a zero peak.
    if (m > 0)
        for (float& v : x) v *= static_cast<float>(peak) / m;
}

}  // namespace

std::vector<float> evpClip(int number) {
    // Each clip number gets its own seed, so regenerating clip 17 alone reproduces exactly what a
    // full run wrote.
    Rng rng(0xE7B0000ULL + static_cast<std::uint64_t>(number) * 7919);
    const double seconds = rng.range(1.2, 3.8);
    std::vector<float> x;
    // Numbers 1 to 213 cycle through the cases in order: 0 and 1 give a voice, 2 a reversed voice,
    // 3 a whisper and 4 a sweep.
    switch (number % 5) {
        case 0:
        case 1:
            x = voice(rng, seconds, rng.range(0.0, 0.3));
            break;
        case 2:  // a phrase played backwards
            x = voice(rng, seconds, rng.range(0.1, 0.4));
            std::reverse(x.begin(), x.end());
            break;
        case 3:
            x = voice(rng, seconds, 1.0);  // whisper
            break;
        default:
            x = sweep(rng, seconds);
            break;
    }
    // The static level and the final peak are drawn only after the source has made its draws, so
    // changing a source changes these values too.
    addStatic(x, rng, rng.range(0.02, 0.08));
    finish(x, rng.range(0.5, 0.85));
    return x;
}

std::vector<float> pauseClip(double seconds, std::uint64_t seed) {
    Rng rng(seed);
    std::vector<float> x(static_cast<size_t>(seconds * kEvpRate));
    OnePole tone(2500);
    // Faint room tone rather than digital silence.
    for (float& v : x) v = static_cast<float>(0.002 * tone.low(rng.noise()));
    return x;
}

std::vector<float> backgroundClip(int number) {
    Rng rng(0xBAC6ULL * static_cast<std::uint64_t>(number));
    const double seconds = rng.range(12, 18);
    const size_t n = static_cast<size_t>(seconds * kEvpRate);
    std::vector<float> x(n);
    const double root = rng.range(45, 70);
    const double ratios[] = {1.0, 1.498, 2.003, 2.52};
    double phases[4] = {};
    OnePole windLow(rng.range(300, 900));
    OnePole windHigh(120);
    Resonator chime;
    double chimeEnv = 0, chimeFreq = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kEvpRate;
        double drone = 0;
        for (int k = 0; k < 4; ++k) {
            // Four partials sit at fixed ratios above the root, each drifting by 0.3% at 0.1 Hz
            // with its own phase offset k, and each is weighted by 1/(k + 1.5).
            phases[k] += root * ratios[k] * (1 + 0.003 * std::sin(kTwoPi * 0.1 * t + k)) / kEvpRate;
            drone += std::sin(kTwoPi * phases[k]) / (k + 1.5);
        }
        const double swell = 0.6 + 0.4 * std::sin(kTwoPi * t / 7.0 + number);
        const double wind = windHigh.high(windLow.low(rng.noise())) * (0.5 + 0.5 * std::sin(kTwoPi * t / 5.3));
        // The per-sample chance of 0.35/22050 gives on average 0.35 chimes a second, about five in
        // a 15 s clip.
        if (rng.unit() < 0.35 / kEvpRate) {  // now and then a distant chime
            chimeEnv = 1;
            chimeFreq = rng.range(700, 1900);
        }
        // A decay of 0.99985 per sample halves the envelope in about 4620 samples, roughly 0.21 s.
        chimeEnv *= 0.99985;
        const double c = chime.process(rng.noise() * chimeEnv, chimeFreq, 8) * 0.4;
        x[i] = static_cast<float>(0.5 * drone * swell + 3.0 * wind + c);
    }
    // Clips run at least 12 s (264600 samples), so the two 1.5 s fades always fit without
    // overlapping.
    const size_t fade = static_cast<size_t>(1.5 * kEvpRate);
    for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        x[i] *= g;
        x[n - 1 - i] *= g;
    }
    float m = 0;
    for (float v : x) m = std::max(m, std::abs(v));
    for (float& v : x) v *= 0.6f / m;
    return x;
}

}  // namespace gen

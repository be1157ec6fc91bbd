#pragma once
#include <memory>
#include <vector>

#include "kit/audio/AudioBuffer.h"

namespace kit {

// Sample-rate and channel conversion (the rate through libswresample).
class AudioConverter {
public:
    // Converts a whole buffer to another rate and channel count (mono is copied to every
    // channel, more channels are averaged down to mono). The result has
    // round(frames * outRate / inRate) frames.
    static AudioPCMBuffer convert(const AudioPCMBuffer& in, AudioFormat to);
    // Channel mapping only.
    static void mapChannels(const AudioPCMBuffer& in, int inOffset, AudioPCMBuffer& out, int outOffset, int frames,
                            float gain = 1.0f, bool add = false);
    // The same from `frames` interleaved frames of `inChannels` channels, without a buffer between.
    static void mapInterleaved(const float* in, int inChannels, AudioPCMBuffer& out, int outOffset, int frames,
                               float gain = 1.0f);
};

// A streaming converter: feed interleaved input, take interleaved output.
class RateConverter {
public:
    // The sample rates converted (Hz): a sound of another rate is refused where it comes in.
    static constexpr double kMinRate = 1000, kMaxRate = 768000;
    static bool supportsRate(double hz) { return hz >= kMinRate && hz <= kMaxRate; }

    RateConverter(int channels, double inRate, double outRate);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    double ratio() const { return m_ratio; }
    bool isPassThrough() const { return m_ratio == 1.0; }
    // False when the resampler refused the rates: process() then gives nothing.
    bool ready() const { return m_ratio == 1.0 || m_state != nullptr; }
    // Converts `frames` interleaved input frames, appending the output to `out`. With
    // `endOfInput` the converter is drained (and can be used again after reset()).
    void process(const float* in, int frames, bool endOfInput, std::vector<float>& out);
    void reset();

private:
    int m_channels;
    double m_ratio;
    void* m_state = nullptr;
};

}  // namespace kit

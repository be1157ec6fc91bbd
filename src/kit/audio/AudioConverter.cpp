#include "kit/audio/AudioConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace kit {

void AudioConverter::mapChannels(const AudioPCMBuffer& in, int inOffset, AudioPCMBuffer& out, int outOffset,
                                 int frames, float gain, bool add) {
    const int ic = in.format().channels;
    const int oc = out.format().channels;
    for (int c = 0; c < oc; ++c) {
        float* dst = out.channelData(c) + outOffset;
        if (ic == oc || ic == 1) {
            const float* src = in.channelData(ic == 1 ? 0 : c) + inOffset;
            if (add)
                for (int i = 0; i < frames; ++i) dst[i] += src[i] * gain;
            else
                for (int i = 0; i < frames; ++i) dst[i] = src[i] * gain;
        } else if (oc == 1) {
            const float scale = gain / static_cast<float>(ic);
            for (int i = 0; i < frames; ++i) {
                float s = 0;
                for (int k = 0; k < ic; ++k) s += in.channelData(k)[inOffset + i];
                dst[i] = (add ? dst[i] : 0.0f) + s * scale;
            }
        } else {
            const float* src = in.channelData(std::min(c, ic - 1)) + inOffset;
            for (int i = 0; i < frames; ++i) dst[i] = (add ? dst[i] : 0.0f) + src[i] * gain;
        }
    }
}

AudioPCMBuffer AudioConverter::convert(const AudioPCMBuffer& in, AudioFormat to) {
    const AudioFormat from = in.format();
    // Channels first (at the input rate), then the rate.
    AudioPCMBuffer mapped(AudioFormat{from.sampleRate, to.channels}, in.frameLength());
    mapChannels(in, 0, mapped, 0, in.frameLength());
    mapped.setFrameLength(in.frameLength());
    if (from.sampleRate == to.sampleRate) {
        mapped = AudioPCMBuffer::fromInterleaved(to, mapped.interleaved().data(), mapped.frameLength());
        return mapped;
    }
    const int expected = static_cast<int>(std::lround(in.frameLength() * to.sampleRate / from.sampleRate));
    RateConverter rc(to.channels, from.sampleRate, to.sampleRate);
    std::vector<float> inter = mapped.interleaved();
    std::vector<float> out;
    out.reserve(static_cast<size_t>(expected + 64) * to.channels);
    rc.process(inter.data(), mapped.frameLength(), true, out);
    out.resize(static_cast<size_t>(expected) * to.channels, 0.0f);
    return AudioPCMBuffer::fromInterleaved(to, out.data(), expected);
}

RateConverter::RateConverter(int channels, double inRate, double outRate)
    : m_channels(channels), m_ratio(outRate / inRate) {
    if (m_ratio != 1.0) {
        int err = 0;
        m_state = src_new(SRC_SINC_MEDIUM_QUALITY, channels, &err);
    }
}

RateConverter::~RateConverter() {
    if (m_state) src_delete(static_cast<SRC_STATE*>(m_state));
}

void RateConverter::reset() {
    if (m_state) src_reset(static_cast<SRC_STATE*>(m_state));
}

void RateConverter::process(const float* in, int frames, bool endOfInput, std::vector<float>& out) {
    if (!m_state) {
        out.insert(out.end(), in, in + static_cast<size_t>(frames) * m_channels);
        return;
    }
    std::vector<float> chunk(static_cast<size_t>(std::max(256, static_cast<int>(frames * m_ratio) + 256)) *
                             m_channels);
    SRC_DATA d{};
    d.src_ratio = m_ratio;
    d.data_in = in;
    d.input_frames = frames;
    d.end_of_input = endOfInput ? 1 : 0;
    for (;;) {
        d.data_out = chunk.data();
        d.output_frames = static_cast<long>(chunk.size() / m_channels);
        if (src_process(static_cast<SRC_STATE*>(m_state), &d) != 0) return;
        out.insert(out.end(), chunk.data(), chunk.data() + d.output_frames_gen * m_channels);
        d.data_in += d.input_frames_used * m_channels;
        d.input_frames -= d.input_frames_used;
        if (d.input_frames == 0 && (!endOfInput || d.output_frames_gen == 0)) break;
    }
    if (endOfInput) reset();
}

}  // namespace kit

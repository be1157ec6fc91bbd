/*
 * Maps channel counts and converts sample rates for float audio. mapChannels and mapInterleaved
 * scale by a gain: equal counts copy channel by channel, a mono input fills every output, a mono
 * output averages all inputs, and any other pairing takes the same channel or the input's last
 * one. convert maps channels at the input rate first and then, if the rates differ, resamples in
 * one pass and fits the result to the rounded expected length. RateConverter keeps a swresample
 * context in m_state; process appends converted interleaved frames, and at the end of input drains
 * and resets it so the same object can start a new stream.
 */
#include "kit/audio/AudioConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "kit/core/Engines.h"

namespace kit {

void AudioConverter::mapChannels(const AudioPCMBuffer& in, int inOffset, AudioPCMBuffer& out, int outOffset, int frames,
                                 float gain, bool add) {
    const int ic = in.format().channels;
    const int oc = out.format().channels;
    for (int c = 0; c < oc; ++c) {
        float* dst = out.channelData(c) + outOffset;
        // With add set the scaled input is mixed into the output instead of replacing it.
        if (ic == oc || ic == 1) {
            const float* src = in.channelData(ic == 1 ? 0 : c) + inOffset;
            if (add)
                for (int i = 0; i < frames; ++i) dst[i] += src[i] * gain;
            else
                for (int i = 0; i < frames; ++i) dst[i] = src[i] * gain;
        } else if (oc == 1) {
            // A downmix averages: stereo samples 0.8 and 0.4 at gain 1 give 0.6.
            const float scale = gain / static_cast<float>(ic);
            for (int i = 0; i < frames; ++i) {
                float s = 0;
                for (int k = 0; k < ic; ++k) s += in.channelData(k)[inOffset + i];
                dst[i] = (add ? dst[i] : 0.0f) + s * scale;
            }
        } else {
            // Output channels beyond the input's last repeat it (stereo to four channels fills 2
            // and 3 from channel 1); inputs beyond the output count are dropped.
            const float* src = in.channelData(std::min(c, ic - 1)) + inOffset;
            for (int i = 0; i < frames; ++i) dst[i] = (add ? dst[i] : 0.0f) + src[i] * gain;
        }
    }
}

// Same mapping rules as mapChannels, reading frame i of channel c at i*inChannels+c; it always
// overwrites the output.
void AudioConverter::mapInterleaved(const float* in, int inChannels, AudioPCMBuffer& out, int outOffset, int frames,
                                    float gain) {
    const int ic = inChannels;
    const int oc = out.format().channels;
    for (int c = 0; c < oc; ++c) {
        float* dst = out.channelData(c) + outOffset;
        if (ic == oc || ic == 1) {
            const float* src = in + (ic == 1 ? 0 : c);
            for (int i = 0; i < frames; ++i) dst[i] = src[static_cast<size_t>(i) * ic] * gain;
        } else if (oc == 1) {
            const float scale = gain / static_cast<float>(ic);
            for (int i = 0; i < frames; ++i) {
                float s = 0;
                for (int k = 0; k < ic; ++k) s += in[static_cast<size_t>(i) * ic + k];
                dst[i] = 0.0f + s * scale;
            }
        } else {
            const float* src = in + std::min(c, ic - 1);
            for (int i = 0; i < frames; ++i) dst[i] = 0.0f + src[static_cast<size_t>(i) * ic] * gain;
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
    // The length the output is fitted to: 1000 frames from 44100 to 48000 Hz is 1088.4, rounded to
    // 1088.
    const int expected = static_cast<int>(std::lround(in.frameLength() * to.sampleRate / from.sampleRate));
    RateConverter rc(to.channels, from.sampleRate, to.sampleRate);
    std::vector<float> inter = mapped.interleaved();
    std::vector<float> out;
    out.reserve(static_cast<size_t>(expected + 64) * to.channels);
    // Marked as the end of input so the resampler's buffered samples are drained into out.
    rc.process(inter.data(), mapped.frameLength(), true, out);
    // Pads with silence when the resampler gave fewer frames and trims any extra, so the result
    // always holds exactly `expected` frames; a converter that could not be set up gives all
    // silence.
    out.resize(static_cast<size_t>(expected) * to.channels, 0.0f);
    return AudioPCMBuffer::fromInterleaved(to, out.data(), expected);
}

RateConverter::RateConverter(int channels, double inRate, double outRate)
    : m_channels(channels), m_ratio(outRate / inRate) {
    // Without FFmpeg's resampler this converter, as one that cannot be set up, gives nothing.
    if (m_ratio == 1.0 || !requireEngine(Engine::Resampler)) return;
    AVChannelLayout layout;
    // The same default layout on both sides, so only the rate changes; rates are cut to whole
    // numbers, 44100.5 becoming 44100.
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(outRate), &layout, AV_SAMPLE_FMT_FLT,
                            static_cast<int>(inRate), 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        // On failure m_state stays null and, with a ratio other than 1, process adds nothing.
        swr_free(&swr);
        return;
    }
    m_state = swr;
}

RateConverter::~RateConverter() {
    auto* swr = static_cast<SwrContext*>(m_state);
    swr_free(&swr);
}

void RateConverter::reset() {
    if (!m_state) return;
    auto* swr = static_cast<SwrContext*>(m_state);
    // Closing and initialising again clears buffered samples, so the next stream does not start
    // with the end of the last one.
    swr_close(swr);
    swr_init(swr);
}

void RateConverter::process(const float* in, int frames, bool endOfInput, std::vector<float>& out) {
    if (!m_state) {
        if (m_ratio == 1.0 && in) out.insert(out.end(), in, in + static_cast<size_t>(frames) * m_channels);
        return;
    }
    auto* swr = static_cast<SwrContext*>(m_state);
    auto convert = [&](const float* src, int n) {
        // An upper bound for the output of n more input frames plus what is buffered; out grows by
        // that much and is cut back to what swr_convert wrote.
        const int room = swr_get_out_samples(swr, n);
        if (room <= 0) return 0;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room) * m_channels);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
        const uint8_t* srcp[1] = {reinterpret_cast<const uint8_t*>(src)};
        // A null source with zero frames asks the resampler to flush its buffered samples.
        int got = swr_convert(swr, dst, room, src ? srcp : nullptr, n);
        out.resize(at + static_cast<size_t>(std::max(0, got)) * m_channels);
        return got;
    };
    if (frames > 0 && in) convert(in, frames);
    if (endOfInput) {
        // Flushes until a call yields no more frames, then resets for a new stream.
        while (convert(nullptr, 0) > 0) {
        }
        reset();
    }
}

}  // namespace kit

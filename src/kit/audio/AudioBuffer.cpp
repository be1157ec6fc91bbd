/*
 * Implements the float stream format and a block of non-interleaved samples. framesWithin sizes a
 * buffer in frames from a byte budget. AudioPCMBuffer keeps one vector per channel, a capacity and
 * a valid length; append grows it by doubling, and interleaved and fromInterleaved convert between
 * its layout and interleaved frames.
 */
#include "kit/audio/AudioBuffer.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kit {

std::string AudioFormat::description() const {
    return fmt::format("<AVAudioFormat: {} ch, {} Hz, Float32, non-inter>", channels, sampleRate);
}

int framesWithin(const AudioFormat& format, std::size_t bytes) {
    // At least one channel is counted so a zero or negative channel count never divides by zero.
    // Example: 2 channels and 4096 bytes give 8 bytes a frame, so 512 frames; 3 bytes give 0,
    // raised to 1.
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(std::max(1, format.channels));
    return static_cast<int>(std::clamp<std::size_t>(bytes / frameBytes, 1, std::numeric_limits<int>::max()));
}

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, int frameCapacity)
    : m_format(format), m_capacity(std::max(0, frameCapacity)) {
    // A negative channel count gives no channel vectors; every sample starts at zero.
    m_data.assign(std::max(0, format.channels), std::vector<float>(m_capacity, 0.0f));
}

void AudioPCMBuffer::setFrameLength(int frames) {
    // Negative lengths become 0 and lengths past the capacity become the capacity.
    m_length = std::clamp(frames, 0, m_capacity);
}

void AudioPCMBuffer::reserve(int frameCapacity) {
    // Never shrinks: a smaller or equal capacity leaves the buffer as it is.
    if (frameCapacity <= m_capacity) return;
    for (auto& ch : m_data) ch.resize(frameCapacity, 0.0f);
    m_capacity = frameCapacity;
}

// Only the samples are zeroed; frameLength is left unchanged.
void AudioPCMBuffer::clear() {
    for (auto& ch : m_data) std::fill(ch.begin(), ch.end(), 0.0f);
}

void AudioPCMBuffer::append(const AudioPCMBuffer& other, int fromFrame, int frames) {
    // A negative count means everything from fromFrame to the other buffer's end.
    if (frames < 0) frames = other.frameLength() - fromFrame;
    // An overlong request stops at the other buffer's end: length 100, fromFrame 90, frames 20
    // copies 10.
    frames = std::clamp(frames, 0, std::max(0, other.frameLength() - fromFrame));
    if (frames == 0) return;
    int need = m_length + frames;
    // Growing to at least twice the capacity keeps repeated appends cheap: capacity 1024 holding
    // 1000 frames, plus 100, reserves 2048.
    if (need > m_capacity) reserve(std::max(need, m_capacity * 2));
    for (int c = 0; c < m_format.channels; ++c) {
        // When the other buffer has fewer channels, the extra channels here repeat its last one,
        // so a mono source fills every channel.
        const float* src = other.channelData(std::min(c, other.format().channels - 1)) + fromFrame;
        std::copy(src, src + frames, m_data[c].begin() + m_length);
    }
    m_length = need;
}

std::vector<float> AudioPCMBuffer::interleaved() const {
    std::vector<float> out(static_cast<size_t>(m_length) * m_format.channels);
    for (int c = 0; c < m_format.channels; ++c)
        for (int i = 0; i < m_length; ++i) out[static_cast<size_t>(i) * m_format.channels + c] = m_data[c][i];
    return out;
}

AudioPCMBuffer AudioPCMBuffer::fromInterleaved(AudioFormat format, const float* samples, int frames) {
    AudioPCMBuffer b(format, frames);
    for (int c = 0; c < format.channels; ++c)
        for (int i = 0; i < frames; ++i) b.m_data[c][i] = samples[static_cast<size_t>(i) * format.channels + c];
    b.m_length = frames;
    return b;
}

}  // namespace kit

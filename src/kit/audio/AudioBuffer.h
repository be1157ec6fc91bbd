#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// How samples are stored in a file or handed to a writer.
enum class CommonFormat { Float32, Int16, Int32 };

// A stream format as the graph uses it: 32-bit float, non-interleaved, at a rate and channel count.
struct AudioFormat {
    double sampleRate = 44100;
    int channels = 1;

    // The platform's standard format (non-interleaved float) with this rate and channel count.
    static AudioFormat standard(double sampleRate, int channels) { return AudioFormat{sampleRate, channels}; }
    bool isValid() const { return sampleRate > 0 && channels > 0; }
    std::string description() const;
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Frames of `format` that `bytes` hold, one at the least. A buffer handed between threads is
// sized in bytes by what it feeds, and then holds as many frames as these bytes allow: a channel
// count a file declares never decides how much memory it takes.
int framesWithin(const AudioFormat& format, std::size_t bytes);

// A block of non-interleaved float samples. frameLength() <= frameCapacity().
class AudioPCMBuffer {
public:
    AudioPCMBuffer() = default;
    AudioPCMBuffer(AudioFormat format, int frameCapacity);

    const AudioFormat& format() const { return m_format; }
    int frameCapacity() const { return m_capacity; }
    int frameLength() const { return m_length; }
    // Clamped to the capacity.
    void setFrameLength(int frames);
    float* channelData(int channel) { return m_data[channel].data(); }
    const float* channelData(int channel) const { return m_data[channel].data(); }
    // Grows the capacity, keeping the samples.
    void reserve(int frameCapacity);
    void clear();  // zeros every sample of the capacity
    // Appends frames of another buffer with the same channel count (grows when needed).
    void append(const AudioPCMBuffer& other, int fromFrame = 0, int frames = -1);
    // Interleaved copy of the valid frames.
    std::vector<float> interleaved() const;
    // Builds a buffer from interleaved samples.
    static AudioPCMBuffer fromInterleaved(AudioFormat format, const float* samples, int frames);

private:
    AudioFormat m_format;
    int m_capacity = 0;
    int m_length = 0;
    std::vector<std::vector<float>> m_data;
};

}  // namespace kit

#pragma once
// Helpers shared by the audio tests: tones, tone files, measurements.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/audio/AudioBuffer.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Files.h"

namespace kit::test {

// A fresh audio system playing into the capture sink, so tests read what would be heard.
class CaptureAudioTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        AudioSystem::shared().setOutputMode(AudioOutputMode::Capture);
    }
};

inline AudioPCMBuffer tone(double freq, double seconds, double rate = 44100, int channels = 1, float amp = 0.5f) {
    const int n = static_cast<int>(std::lround(seconds * rate));
    AudioPCMBuffer b(AudioFormat{rate, channels}, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.channelData(c)[i] = amp * static_cast<float>(std::sin(2 * M_PI * freq * i / rate));
    b.setFrameLength(n);
    return b;
}

inline bool writeFile(const std::filesystem::path& p, const AudioPCMBuffer& b,
                      CommonFormat cf = CommonFormat::Float32) {
    AudioFileSettings s;
    s.type = AudioFileSettings::typeForPath(p);
    s.sampleRate = b.format().sampleRate;
    s.channels = b.format().channels;
    s.commonFormat = cf;
    auto f = AudioFile::openForWriting(p, s);
    if (!f) return false;
    return (*f)->write(b).ok() && (*f)->close().ok();
}

// Frequency from interpolated rising zero crossings between frames [from, to).
inline double measureFrequency(const float* x, int from, int to, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (int i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0;
    return (count - 1) / ((last - first) / rate);
}

inline double rms(const float* x, int from, int to) {
    double s = 0;
    for (int i = from; i < to; ++i) s += double(x[i]) * x[i];
    return to > from ? std::sqrt(s / (to - from)) : 0;
}

// Index one past the last frame whose magnitude exceeds `threshold`; 0 when none.
inline int soundEnd(const float* x, int n, float threshold = 1e-3f) {
    for (int i = n; i > 0; --i)
        if (std::fabs(x[i - 1]) > threshold) return i;
    return 0;
}
inline int soundStart(const float* x, int n, float threshold = 1e-3f) {
    for (int i = 0; i < n; ++i)
        if (std::fabs(x[i]) > threshold) return i;
    return n;
}

// Plants links to `target` at every name ".<base>.<pid>-<n><suffix>" that this process's next
// temporary files could take (n from 0 to a few past the current count), as someone who knows the
// naming could. Returns how many.
inline unsigned plantLinksAtTemporaryNames(const std::filesystem::path& folder, const std::string& base,
                                           const std::string& suffix, const std::filesystem::path& target) {
    auto probe = createTemporaryFile(folder, "probe", "");
    if (!probe) return 0;
    ::close(probe->fd);
    std::filesystem::remove(probe->path);
    const std::string name = probe->path.filename().string();
    const unsigned count = static_cast<unsigned>(std::stoul(name.substr(name.rfind('-') + 1))) + 9;
    for (unsigned n = 0; n < count; ++n)
        std::filesystem::create_symlink(
            target, folder / ("." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + suffix));
    return count;
}

}  // namespace kit::test

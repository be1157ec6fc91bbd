#include "kit/audio/AudioFilePlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Dispatch.h"

namespace kit {

class AudioFilePlayer::Renderer : public AudioRenderSource {
public:
    // A whole sound in memory (at the output rate).
    Renderer(AudioPCMBuffer data, std::weak_ptr<AudioFilePlayer> owner)
        : m_data(std::move(data)), m_owner(std::move(owner)) {}
    // A file read as it plays: only a window of a few thousand frames is in memory.
    Renderer(std::shared_ptr<AudioFile> file, std::weak_ptr<AudioFilePlayer> owner)
        : m_file(std::move(file)), m_owner(std::move(owner)) {
        const auto& f = m_file->processingFormat();
        m_channels = std::min(2, std::max(1, f.channels));
        m_converter = std::make_unique<RateConverter>(m_channels, f.sampleRate, AudioSystem::outputFormat().sampleRate);
        m_data = AudioPCMBuffer(AudioFormat{AudioSystem::outputFormat().sampleRate, m_channels}, 0);
    }

    void render(AudioPCMBuffer& out, int frames) override {
        std::lock_guard lock(m_mutex);
        if (!m_playing) return;
        const float v = m_volume;
        const float gl = v * std::min(1.0f, 1.0f - m_pan);
        const float gr = v * std::min(1.0f, 1.0f + m_pan);
        const int dc = m_data.format().channels;
        int done = 0;
        while (done < frames && m_playing) {
            const std::int64_t windowEnd = m_windowStart + m_data.frameLength();
            if (m_pos >= windowEnd) {
                if (m_file && refill()) continue;
                if ((m_loops < 0 || m_loopsDone < m_loops) && (m_file || m_data.frameLength() > 0)) {
                    ++m_loopsDone;
                    seekLocked(0);
                    continue;
                }
                m_playing = false;
                m_loopsDone = 0;
                seekLocked(0);
                DispatchQueue::main().async([owner = m_owner] {
                    if (auto p = owner.lock()) p->finishedOnMain(true);
                });
                break;
            }
            const int at = static_cast<int>(m_pos - m_windowStart);
            const int n = static_cast<int>(std::min<std::int64_t>(frames - done, windowEnd - m_pos));
            const float* l = m_data.channelData(0) + at;
            const float* r = m_data.channelData(dc > 1 ? 1 : 0) + at;
            float* ol = out.channelData(0) + done;
            float* orr = out.channelData(1) + done;
            for (int i = 0; i < n; ++i) {
                ol[i] += l[i] * gl;
                orr[i] += r[i] * gr;
            }
            m_pos += n;
            done += n;
        }
    }

    // Output frames in the sound (estimated from the file's length when streaming).
    std::int64_t totalFrames() const {
        if (!m_file) return m_data.frameLength();
        const auto& f = m_file->processingFormat();
        return static_cast<std::int64_t>(
            std::llround(m_file->length() * AudioSystem::outputFormat().sampleRate / f.sampleRate));
    }

    void seekLocked(std::int64_t pos) {
        m_pos = std::clamp<std::int64_t>(pos, 0, totalFrames());
        if (!m_file) return;
        const auto& f = m_file->processingFormat();
        m_file->setFramePosition(
            static_cast<std::int64_t>(std::llround(m_pos * f.sampleRate / AudioSystem::outputFormat().sampleRate)));
        m_converter->reset();
        m_fileEnded = false;
        m_windowStart = m_pos;
        m_data.setFrameLength(0);
    }

    std::mutex m_mutex;
    std::shared_ptr<AudioFile> m_file;
    AudioPCMBuffer m_data;  // output rate: the whole sound, or the streamed window
    std::int64_t m_windowStart = 0;
    std::weak_ptr<AudioFilePlayer> m_owner;
    bool m_playing = false;
    std::int64_t m_pos = 0;
    int m_loops = 0;
    int m_loopsDone = 0;
    float m_volume = 1.0f;
    float m_pan = 0.0f;

private:
    // Reads the next stretch of the file into the window; false at its end.
    bool refill() {
        constexpr int kChunk = 8192;
        m_interleavedOut.clear();
        while (m_interleavedOut.empty() && !m_fileEnded) {
            if (auto st = m_file->read(m_fileBlock, kChunk); !st || m_fileBlock.frameLength() == 0) {
                m_fileEnded = true;
                m_converter->process(nullptr, 0, true, m_interleavedOut);
                break;
            }
            const int n = m_fileBlock.frameLength();
            m_interleavedIn.resize(static_cast<size_t>(n) * m_channels);
            for (int c = 0; c < m_channels; ++c) {
                const float* src = m_fileBlock.channelData(c);
                for (int i = 0; i < n; ++i) m_interleavedIn[static_cast<size_t>(i) * m_channels + c] = src[i];
            }
            if (m_converter->isPassThrough())
                m_interleavedOut = m_interleavedIn;
            else
                m_converter->process(m_interleavedIn.data(), n, false, m_interleavedOut);
        }
        const int got = static_cast<int>(m_interleavedOut.size() / m_channels);
        if (got == 0) return false;
        m_windowStart += m_data.frameLength();
        m_data.reserve(got);
        for (int c = 0; c < m_channels; ++c) {
            float* dst = m_data.channelData(c);
            for (int i = 0; i < got; ++i) dst[i] = m_interleavedOut[static_cast<size_t>(i) * m_channels + c];
        }
        m_data.setFrameLength(got);
        return true;
    }

    int m_channels = 2;
    std::unique_ptr<RateConverter> m_converter;
    AudioPCMBuffer m_fileBlock;
    std::vector<float> m_interleavedIn, m_interleavedOut;
    bool m_fileEnded = false;
};

Result<std::shared_ptr<AudioFilePlayer>> AudioFilePlayer::make(const std::filesystem::path& url) {
    auto file = AudioFile::openForReading(url);
    if (!file) return file.error();
    if ((*file)->length() <= 0 || !((*file)->processingFormat().sampleRate > 0))
        return Error{"The file “" + url.filename().string() + "” holds no sound", -1, "kit.audio.file"};
    std::shared_ptr<AudioFilePlayer> p(new AudioFilePlayer());
    p->m_url = url;
    p->m_fileFormat = (*file)->processingFormat();
    p->m_duration = (*file)->duration();
    p->m_renderer = std::make_shared<Renderer>(*file, p->weak_from_this());
    return p;
}

std::shared_ptr<AudioFilePlayer> AudioFilePlayer::make(const AudioPCMBuffer& sound) {
    std::shared_ptr<AudioFilePlayer> p(new AudioFilePlayer());
    p->init(sound);
    return p;
}

void AudioFilePlayer::init(const AudioPCMBuffer& sound) {
    m_fileFormat = sound.format();
    m_duration = sound.format().sampleRate > 0 ? sound.frameLength() / sound.format().sampleRate : 0;
    const AudioFormat out{AudioSystem::outputFormat().sampleRate, std::min(2, std::max(1, sound.format().channels))};
    m_renderer = std::make_shared<Renderer>(AudioConverter::convert(sound, out), weak_from_this());
}

AudioFilePlayer::~AudioFilePlayer() {
    if (m_renderer) AudioSystem::shared().removeSource(m_renderer.get());
}

bool AudioFilePlayer::play() {
    {
        std::lock_guard lock(m_renderer->m_mutex);
        m_renderer->m_playing = true;
    }
    AudioSystem::shared().addSource(m_renderer);
    return true;
}

void AudioFilePlayer::pause() {
    {
        std::lock_guard lock(m_renderer->m_mutex);
        m_renderer->m_playing = false;
    }
    AudioSystem::shared().removeSource(m_renderer.get());
}

void AudioFilePlayer::stop() {
    pause();
}

bool AudioFilePlayer::isPlaying() const {
    std::lock_guard lock(m_renderer->m_mutex);
    return m_renderer->m_playing;
}

float AudioFilePlayer::volume() const {
    std::lock_guard lock(m_renderer->m_mutex);
    return m_renderer->m_volume;
}

void AudioFilePlayer::setVolume(float volume) {
    if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
    volume = std::min(volume, 1.0f);
    std::lock_guard lock(m_renderer->m_mutex);
    m_renderer->m_volume = volume;
}

float AudioFilePlayer::pan() const {
    std::lock_guard lock(m_renderer->m_mutex);
    return m_renderer->m_pan;
}

void AudioFilePlayer::setPan(float pan) {
    if (!(pan == pan)) pan = 0.0f;
    std::lock_guard lock(m_renderer->m_mutex);
    m_renderer->m_pan = std::clamp(pan, -1.0f, 1.0f);
}

int AudioFilePlayer::numberOfLoops() const {
    std::lock_guard lock(m_renderer->m_mutex);
    return m_renderer->m_loops;
}

void AudioFilePlayer::setNumberOfLoops(int loops) {
    std::lock_guard lock(m_renderer->m_mutex);
    m_renderer->m_loops = loops;
}

double AudioFilePlayer::currentTime() const {
    std::lock_guard lock(m_renderer->m_mutex);
    return m_renderer->m_pos / AudioSystem::outputFormat().sampleRate;
}

void AudioFilePlayer::setCurrentTime(double seconds) {
    std::lock_guard lock(m_renderer->m_mutex);
    const double f = std::isfinite(seconds) ? seconds * AudioSystem::outputFormat().sampleRate : 0.0;
    m_renderer->seekLocked(static_cast<std::int64_t>(std::clamp(f, 0.0, 9e15)));
}

void AudioFilePlayer::finishedOnMain(bool success) {
    {
        std::lock_guard lock(m_renderer->m_mutex);
        if (m_renderer->m_playing) return;  // played again since
    }
    AudioSystem::shared().removeSource(m_renderer.get());
    if (m_finishHandler) {
        auto handler = m_finishHandler;  // the handler may replace itself or drop the player's owner
        auto keep = shared_from_this();
        handler(success);
    }
}

}  // namespace kit

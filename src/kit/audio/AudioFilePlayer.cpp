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
    Renderer(AudioPCMBuffer data, std::weak_ptr<AudioFilePlayer> owner)
        : m_data(std::move(data)), m_owner(std::move(owner)) {}

    void render(AudioPCMBuffer& out, int frames) override {
        std::lock_guard lock(m_mutex);
        if (!m_playing) return;
        const int total = m_data.frameLength();
        const float v = m_volume;
        const float gl = v * std::min(1.0f, 1.0f - m_pan);
        const float gr = v * std::min(1.0f, 1.0f + m_pan);
        const int dc = m_data.format().channels;
        int done = 0;
        while (done < frames && m_playing) {
            if (m_pos >= total) {
                if (m_loops < 0 || m_loopsDone < m_loops) {
                    ++m_loopsDone;
                    m_pos = 0;
                    if (total == 0) break;
                    continue;
                }
                m_playing = false;
                m_pos = 0;
                m_loopsDone = 0;
                DispatchQueue::main().async([owner = m_owner] {
                    if (auto p = owner.lock()) p->finishedOnMain(true);
                });
                break;
            }
            int n = std::min(frames - done, total - m_pos);
            const float* l = m_data.channelData(0) + m_pos;
            const float* r = m_data.channelData(dc > 1 ? 1 : 0) + m_pos;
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

    std::mutex m_mutex;
    AudioPCMBuffer m_data;  // output rate
    std::weak_ptr<AudioFilePlayer> m_owner;
    bool m_playing = false;
    int m_pos = 0;
    int m_loops = 0;
    int m_loopsDone = 0;
    float m_volume = 1.0f;
    float m_pan = 0.0f;
};

Result<std::shared_ptr<AudioFilePlayer>> AudioFilePlayer::make(const std::filesystem::path& url) {
    auto data = AudioFile::readAll(url);
    if (!data) return data.error();
    std::shared_ptr<AudioFilePlayer> p(new AudioFilePlayer());
    p->m_url = url;
    p->init(*data);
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
    m_renderer->m_pos = static_cast<int>(std::clamp(f, 0.0, static_cast<double>(m_renderer->m_data.frameLength())));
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

#include "kit/audio/AudioFilePlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/ReadAhead.h"

namespace kit {

// Renders on the output's thread. Its state is guarded by a mutex that the main thread holds only
// for short changes and that a render only tries: a render that finds it taken plays nothing this
// once rather than wait. A file plays from a stream that the read-ahead worker fills; the render
// never reads it.
class AudioFilePlayer::Renderer : public AudioRenderSource {
public:
    // A whole sound in memory (at the output rate).
    Renderer(AudioPCMBuffer data, std::weak_ptr<AudioFilePlayer> owner)
        : m_data(std::move(data)), m_owner(std::move(owner)) {}
    // A file read ahead as it plays: only a few blocks are in memory.
    Renderer(std::shared_ptr<AudioFile> file, std::weak_ptr<AudioFilePlayer> owner)
        : m_file(std::move(file)), m_owner(std::move(owner)) {
        const auto& f = m_file->processingFormat();
        m_channels = std::min(2, std::max(1, f.channels));
        m_data = AudioPCMBuffer(AudioFormat{AudioSystem::outputFormat().sampleRate, m_channels}, 0);
        m_scratch = AudioPCMBuffer(m_data.format(), 4096);
    }
    ~Renderer() override {
        if (m_stream) m_stream->cancel();
    }

    void render(AudioPCMBuffer& out, int frames) override {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock || !m_playing) return;
        const float v = m_volume;
        const float gl = v * std::min(1.0f, 1.0f - m_pan);
        const float gr = v * std::min(1.0f, 1.0f + m_pan);
        if (m_file) {
            renderStream(out, frames, gl, gr);
            return;
        }
        const int dc = m_data.format().channels;
        int done = 0;
        while (done < frames && m_playing) {
            const std::int64_t end = m_data.frameLength();
            if (m_pos >= end) {
                if ((m_loops < 0 || m_loopsDone < m_loops) && end > 0) {
                    ++m_loopsDone;
                    m_pos = 0;
                    continue;
                }
                finish(m_finishedOk);
                break;
            }
            const int at = static_cast<int>(m_pos);
            const int n = static_cast<int>(std::min<std::int64_t>(frames - done, end - m_pos));
            mix(m_data, at, out, done, n, dc, gl, gr);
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

    // Main thread, lock not held: what is needed to play from `pos` (output frames), made here
    // (a file's reader opened and its first block converted), to be put in place by install().
    struct Start {
        std::int64_t pos = 0;
        std::shared_ptr<detail::ReadAhead> stream;
    };
    Start prepareStart(std::int64_t pos, int loopsLeft) const {
        Start s;
        s.pos = std::clamp<std::int64_t>(pos, 0, totalFrames());
        if (!m_file) return s;
        auto reader = AudioFile::openForReading(m_file->url());
        auto file = reader ? *reader : nullptr;
        const auto& f = m_file->processingFormat();
        // The first play reads from the start of a fresh reader; a play that follows an end or
        // a move seeks, as a reader that had played would (a decoder may give its first frames
        // differently after a seek).
        if (file && (m_stream || s.pos > 0))
            file->setFramePosition(
                static_cast<std::int64_t>(std::llround(s.pos * f.sampleRate / AudioSystem::outputFormat().sampleRate)));
        // Read as the player always did: 8192 frames at a time, all the resampler gives.
        detail::ReadAhead::Options options;
        options.blockFrames = 8192;
        options.exactLength = false;
        options.loops = loopsLeft;
        AudioPCMBuffer none;
        s.stream = detail::ReadAhead::make(file, none, f, m_data.format(), options);
        return s;
    }
    // Lock held: plays from `start` now; returns the stream it replaces (to let go of after the lock).
    std::shared_ptr<detail::ReadAhead> install(Start start) {
        m_pos = start.pos;
        m_atEnd = false;
        m_taken = 0;
        m_loopEnd = -1;
        auto old = std::exchange(m_stream, std::move(start.stream));
        if (old) old->cancel();
        return old;
    }
    int loopsLeft() const { return m_loops < 0 ? -1 : std::max(0, m_loops - m_loopsDone); }

    std::mutex m_mutex;
    std::shared_ptr<AudioFile> m_file;  // the file's first reader (its format and length)
    AudioPCMBuffer m_data;              // output rate: the whole sound (memory), or the stream's format
    std::weak_ptr<AudioFilePlayer> m_owner;
    bool m_playing = false;
    bool m_atEnd = false;  // played to its end: the next play starts again from the start
    std::int64_t m_pos = 0;
    int m_loops = 0;
    int m_loopsDone = 0;
    float m_volume = 1.0f;
    float m_pan = 0.0f;
    std::shared_ptr<detail::ReadAhead> m_stream;
    // The finish of the current play, made by play(): reported once from the render.
    std::shared_ptr<detail::RenderReport> m_finishedOk, m_finishedFailed;

private:
    static void mix(const AudioPCMBuffer& from, int at, AudioPCMBuffer& out, int outAt, int n, int dc, float gl,
                    float gr) {
        const float* l = from.channelData(0) + at;
        const float* r = from.channelData(dc > 1 ? 1 : 0) + at;
        float* ol = out.channelData(0) + outAt;
        float* orr = out.channelData(1) + outAt;
        for (int i = 0; i < n; ++i) {
            ol[i] += l[i] * gl;
            orr[i] += r[i] * gr;
        }
    }

    void finish(std::shared_ptr<detail::RenderReport>& report) {
        m_playing = false;
        m_loopsDone = 0;
        m_pos = 0;
        m_atEnd = true;
        // Reported once; both reports leave the output's thread, the other one unrun.
        detail::postFromRender(std::move(report));
        detail::releaseFromRender(std::move(m_finishedOk));
        detail::releaseFromRender(std::move(m_finishedFailed));
    }

    void renderStream(AudioPCMBuffer& out, int frames, float gl, float gr) {
        if (!m_stream) return;
        int done = 0;
        while (done < frames && m_playing) {
            const int want = std::min(frames - done, m_scratch.frameCapacity());
            const int n = m_stream->take(m_scratch, 0, want, 1.0f);
            mix(m_scratch, 0, out, done, n, m_channels, gl, gr);
            m_taken += n;
            m_pos += n;
            done += n;
            // Past the end of a loop: the position counts from the start of the next.
            while ((m_loopEnd >= 0 || m_stream->nextLoopEnd(m_loopEnd)) && m_taken > m_loopEnd) {
                ++m_loopsDone;
                m_pos = m_taken - m_loopEnd;
                m_loopEnd = -1;
            }
            if (n == want) continue;
            if (!m_stream->finished()) break;  // not converted in time: the rest is silence
            finish(m_stream->failed() ? m_finishedFailed : m_finishedOk);
        }
    }

    int m_channels = 2;
    AudioPCMBuffer m_scratch;
    std::int64_t m_taken = 0;     // frames taken from the stream
    std::int64_t m_loopEnd = -1;  // where the stream's current loop ends, once known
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
    Renderer& r = *m_renderer;
    bool restart = false;
    std::int64_t from = 0;
    int loops = 0;
    {
        std::lock_guard lock(r.m_mutex);
        restart = r.m_file && (r.m_atEnd || !r.m_stream);
        from = r.m_atEnd ? 0 : r.m_pos;
        loops = r.loopsLeft();
    }
    Renderer::Start start;
    if (restart) start = r.prepareStart(from, loops);  // outside the lock: it reads the file
    auto finished = [weak = weak_from_this()](bool success) {
        auto report = std::make_shared<detail::RenderReport>();
        report->run = [weak, success] {
            if (auto p = weak.lock()) p->finishedOnMain(success);
        };
        return report;
    };
    std::shared_ptr<detail::ReadAhead> replaced;
    {
        std::lock_guard lock(r.m_mutex);
        if (restart) replaced = r.install(std::move(start));
        r.m_finishedOk = finished(true);
        r.m_finishedFailed = finished(false);
        r.m_playing = true;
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
    if (m_renderer->m_stream) m_renderer->m_stream->setLoops(m_renderer->loopsLeft());
}

double AudioFilePlayer::currentTime() const {
    std::lock_guard lock(m_renderer->m_mutex);
    return m_renderer->m_pos / AudioSystem::outputFormat().sampleRate;
}

void AudioFilePlayer::setCurrentTime(double seconds) {
    Renderer& r = *m_renderer;
    const double f = std::isfinite(seconds) ? seconds * AudioSystem::outputFormat().sampleRate : 0.0;
    const auto pos = static_cast<std::int64_t>(std::clamp(f, 0.0, 9e15));
    if (!r.m_file) {
        std::lock_guard lock(r.m_mutex);
        r.m_pos = std::clamp<std::int64_t>(pos, 0, r.totalFrames());
        return;
    }
    int loops = 0;
    {
        std::lock_guard lock(r.m_mutex);
        loops = r.loopsLeft();
    }
    auto start = r.prepareStart(pos, loops);  // outside the lock: it reads the file
    std::shared_ptr<detail::ReadAhead> replaced;
    std::lock_guard lock(r.m_mutex);
    replaced = r.install(std::move(start));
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

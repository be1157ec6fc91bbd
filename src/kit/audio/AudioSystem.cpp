#include "kit/audio/AudioSystem.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/ReadAhead.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Engines.h"
#include "kit/core/ProcessState.h"
#include "kit/core/RunLoop.h"
#include "kit/core/SpscFifo.h"

namespace kit {

namespace {

void silentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

// The configured mode (setting "audio", environment UMBRASCOPE_AUDIO); the device when unset.
// The command line refuses unknown names; one that comes from a file or the environment is
// reported and the device is used.
AudioOutputMode configuredMode() {
    auto text = Config::shared().get("audio");
    if (text.empty()) return AudioOutputMode::Device;
    if (auto mode = parseAudioOutputMode(text)) return *mode;
    log("Audio: unknown audio setting; the sound device is used");
    return AudioOutputMode::Device;
}

// PortAudio is initialised once, with ALSA's complaints silenced.
bool portAudioReady() {
    static const bool ready = [] {
        // Loaded here, on the thread opening a stream, never by the first callback; a library
        // that cannot load means no sound device, as a machine without one.
        if (auto loaded = requireEngine(Engine::SoundDevice); !loaded) {
            log(loaded.error().description);
            return false;
        }
        snd_lib_error_set_handler(&silentAlsaHandler);
        // Probing the host APIs prints pages of ALSA and JACK complaints on a machine without
        // sound hardware; they go nowhere while PortAudio looks around.
        std::fflush(stderr);
        int saved = ::dup(STDERR_FILENO);
        int devnull = ::open("/dev/null", O_WRONLY);
        if (saved >= 0 && devnull >= 0) ::dup2(devnull, STDERR_FILENO);
        bool ok = Pa_Initialize() == paNoError;
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
        if (devnull >= 0) ::close(devnull);
        return ok;
    }();
    return ready;
}

// A file standing in for the microphone: its samples once, then silence.
class FileInputStream : public AudioInputStream {
public:
    explicit FileInputStream(AudioPCMBuffer data) : m_data(std::move(data)) {}
    AudioFormat format() const override { return m_data.format(); }
    void read(AudioPCMBuffer& into, int frames) override {
        std::lock_guard lock(m_mutex);
        int n = std::clamp(m_data.frameLength() - m_pos, 0, frames);
        for (int c = 0; c < into.format().channels; ++c) {
            float* dst = into.channelData(c);
            const float* src = m_data.channelData(std::min(c, m_data.format().channels - 1)) + m_pos;
            std::copy(src, src + n, dst);
            std::fill(dst + n, dst + frames, 0.0f);
        }
        into.setFrameLength(frames);
        m_pos += n;
    }

private:
    std::mutex m_mutex;
    AudioPCMBuffer m_data;
    int m_pos = 0;
};

// The sound device's default input, mono at 44100 Hz. The device's callback hands its samples to
// the reader through a lock-free ring of two seconds; when the reader falls further behind, the
// newest samples are dropped.
class DeviceInputStream : public AudioInputStream {
public:
    ~DeviceInputStream() override {
        if (m_stream) {
            Pa_StopStream(m_stream);
            Pa_CloseStream(m_stream);
        }
    }
    Status open() {
        if (!portAudioReady() || Pa_GetDefaultInputDevice() == paNoDevice)
            return Error{"No microphone is available", -1, "kit.audio"};
        PaError e = Pa_OpenDefaultStream(&m_stream, 1, 0, paFloat32, 44100, 512, &DeviceInputStream::callback, this);
        if (e != paNoError) return Error{Pa_GetErrorText(e), e, "kit.audio"};
        Pa_StartStream(m_stream);
        return {};
    }
    AudioFormat format() const override { return AudioFormat{44100, 1}; }
    void read(AudioPCMBuffer& into, int frames) override {
        into.reserve(frames);
        const int n = static_cast<int>(m_ring.pop(into.channelData(0), static_cast<std::size_t>(frames)));
        std::fill(into.channelData(0) + n, into.channelData(0) + frames, 0.0f);
        for (int c = 1; c < into.format().channels; ++c)
            std::copy(into.channelData(0), into.channelData(0) + frames, into.channelData(c));
        into.setFrameLength(frames);
    }

private:
    static int callback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<DeviceInputStream*>(user);
        if (const float* s = static_cast<const float*>(in)) self->m_ring.push(s, frames);
        return paContinue;
    }
    PaStream* m_stream = nullptr;
    SpscFifo<float> m_ring{44100 * 2};
};

}  // namespace

std::optional<AudioOutputMode> parseAudioOutputMode(std::string_view text) {
    if (text == "null") return AudioOutputMode::Null;
    if (text == "null-fast") return AudioOutputMode::NullFast;
    if (text == "capture") return AudioOutputMode::Capture;
    if (text == "device") return AudioOutputMode::Device;
    return std::nullopt;
}

AudioSystem& AudioSystem::shared() {
    // Never destroyed: players and engines held by other static objects may leave the mix
    // during exit. The output itself stops at exit, before the objects it calls into go.
    static AudioSystem* system = [] {
        auto* s = new AudioSystem();
        std::atexit([] { AudioSystem::shared().shutDown(); });
        registerProcessReset([s] { s->resetForTesting(); });
        return s;
    }();
    return *system;
}

void AudioSystem::shutDown() {
    std::unique_lock lock(m_stateMutex);
    stopOutputLocked();
    m_mode = AudioOutputMode::Capture;  // nothing renders on its own any more
}

AudioSystem::AudioSystem()
    : m_requestedMode(configuredMode()),
      m_mode(m_requestedMode),
      m_capture(outputFormat(), 0),
      m_scratch(outputFormat(), 8192) {
    RunLoop::main().addClockObserver([this](double now) { clockMoved(now); });
}

bool AudioSystem::manualPacingLocked() const {
    return m_mode == AudioOutputMode::Null && RunLoop::main().usesManualClock();
}

// The null sink on a manual clock: each move of the clock renders exactly the frames of the
// time that passed, on the thread that moved it, so taps and players follow the clock.
void AudioSystem::clockMoved(double now) {
    std::int64_t frames = 0;
    {
        std::lock_guard lock(m_stateMutex);
        const bool pace = manualPacingLocked() && m_sourceCount > 0 && m_clockRendered > 0 && now > m_clockRendered;
        if (!pace) {
            m_clockRendered = now;
            m_clockCarry = 0;
            return;
        }
        double want = (now - m_clockRendered) * outputFormat().sampleRate + m_clockCarry;
        frames = static_cast<std::int64_t>(want);
        m_clockCarry = want - static_cast<double>(frames);
        m_clockRendered = now;
    }
    thread_local AudioPCMBuffer block(outputFormat(), kBlockFrames);
    while (frames > 0) {
        int n = static_cast<int>(std::min<std::int64_t>(frames, kBlockFrames));
        renderBlock(block, n);
        frames -= n;
    }
}

void AudioSystem::setOutputMode(AudioOutputMode mode) {
    // Lock order: the render lock may be taken before the state lock, never after it.
    std::unique_lock lock(m_stateMutex);
    stopOutputLocked();
    m_requestedMode = mode;
    m_mode = mode;
    m_deviceTried = false;
    if (m_sourceCount > 0) ensureRunningLocked();
}

AudioOutputMode AudioSystem::outputMode() const {
    std::lock_guard lock(m_stateMutex);
    return m_mode;
}

void AudioSystem::setMicrophoneFile(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(m_stateMutex);
    m_microphoneFile = std::move(file);
}

std::optional<std::filesystem::path> AudioSystem::microphoneFile() const {
    std::lock_guard lock(m_stateMutex);
    return m_microphoneFile;
}

Result<std::shared_ptr<AudioInputStream>> AudioSystem::openMicrophone() {
    auto file = microphoneFile();
    if (file) {
        // (Opening refuses a sample rate no converter takes.)
        auto data = AudioFile::readAll(*file);
        if (!data) return data.error();
        return std::shared_ptr<AudioInputStream>(std::make_shared<FileInputStream>(std::move(*data)));
    }
    if (outputMode() != AudioOutputMode::Device) return Error{"No microphone is available", -1, "kit.audio"};
    auto dev = std::make_shared<DeviceInputStream>();
    if (auto st = dev->open(); !st) return st.error();
    return std::shared_ptr<AudioInputStream>(dev);
}

namespace {

// Set while this thread renders the mix (a source may change the mix from inside its render).
thread_local bool t_rendering = false;
// Set on the threads that feed the output in real time.
thread_local bool t_realtimeOutput = false;

}  // namespace

namespace {
// What renderSafely noted, and the console line made beforehand so that a failing render (on the
// output's thread, say) only copies the message and queues the line.
struct RenderFailureLog {
    std::atomic<std::int64_t> count{0};
    std::atomic<bool> queued{false};  // the line is on its way: the message is the main queue's
    std::array<char, 240> what{};
    std::int64_t reported = 0;  // main queue
    std::shared_ptr<detail::RenderReport> line = std::make_shared<detail::RenderReport>();
};

RenderFailureLog& makeRenderFailureLog() {
    static RenderFailureLog failures;
    failures.line->run = [] {
        RenderFailureLog& f = failures;
        const std::int64_t count = f.count.load();
        const std::string what(f.what.data());
        f.queued.store(false, std::memory_order_release);
        const std::int64_t more = count - f.reported - 1;
        f.reported = count;
        log(fmt::format("Audio: a render failed ({}); what it rendered of its block was cut short{}", what,
                        more > 0 ? fmt::format(" ({} more failed before this line)", more) : std::string()));
    };
    return failures;
}
// Made when the program starts, not at the first failure (which may be on the output's thread).
RenderFailureLog& g_renderFailures = makeRenderFailureLog();

}  // namespace

void detail::noteRenderFailure(const char* what) noexcept {
    RenderFailureLog& f = g_renderFailures;
    f.count.fetch_add(1);
    if (f.queued.exchange(true, std::memory_order_acq_rel)) return;
    const char* text = what && *what ? what : "an unknown exception";
    std::size_t n = 0;
    for (; text[n] != '\0' && n + 1 < f.what.size(); ++n) f.what[n] = text[n];
    f.what[n] = '\0';
    postFromRender(std::shared_ptr<detail::RenderReport>(f.line));  // a reference of its own for the worker
}

std::int64_t AudioSystem::renderFailures() {
    return g_renderFailures.count.load();
}

bool AudioSystem::isRealtimeRender() {
    return t_rendering && t_realtimeOutput;
}

bool AudioSystem::outputIsRealtime() const {
    std::lock_guard lock(m_stateMutex);
    return m_mode != AudioOutputMode::Capture && !manualPacingLocked();
}

void AudioSystem::publishSourcesLocked(std::shared_ptr<const SourceList> next) {
    m_sourceCount = static_cast<int>(next->sources.size());
    m_sources.publish(std::move(next));
}

void AudioSystem::addSource(std::shared_ptr<AudioRenderSource> source) {
    {
        std::lock_guard lock(m_sourcesMutex);
        auto next = std::make_shared<SourceList>();
        if (const auto& current = m_sources.current()) {
            for (auto& s : current->sources)
                if (s == source) return;
            next->sources = current->sources;
        }
        next->sources.push_back(std::move(source));
        publishSourcesLocked(std::move(next));
    }
    std::unique_lock lock(m_stateMutex);
    ensureRunningLocked();
    m_cv.notify_all();
}

void AudioSystem::removeSource(const AudioRenderSource* source) {
    std::lock_guard lock(m_sourcesMutex);
    if (!m_sources.current()) return;
    auto next = std::make_shared<SourceList>(*m_sources.current());
    if (std::erase_if(next->sources, [&](const auto& s) { return s.get() == source; }) == 0) return;
    publishSourcesLocked(std::move(next));
}

bool AudioSystem::hasSource(const AudioRenderSource* source) const {
    std::lock_guard lock(m_sourcesMutex);
    if (!m_sources.current()) return false;
    for (auto& s : m_sources.current()->sources)
        if (s.get() == source) return true;
    return false;
}

// Runs on the output's thread: no lock, no allocation (once `out` has room for a block).
void AudioSystem::renderBlock(AudioPCMBuffer& out, int frames) {
    const RenderPublished<SourceList>::Reading list(m_sources);
    const bool nested = std::exchange(t_rendering, true);
    out.reserve(frames);
    out.setFrameLength(frames);
    for (int c = 0; c < out.format().channels; ++c) std::fill(out.channelData(c), out.channelData(c) + frames, 0.0f);
    if (list)
        for (const auto& s : list->sources) renderSafely([&] { s->render(out, frames); });
    m_framesRendered += frames;
    t_rendering = nested;
}

void AudioSystem::render(int frames) {
    std::lock_guard lock(m_captureMutex);
    while (frames > 0) {
        int n = std::min(frames, kBlockFrames);
        renderBlock(m_scratch, n);
        m_capture.append(m_scratch, 0, n);
        frames -= n;
    }
}

AudioPCMBuffer AudioSystem::captured() const {
    std::lock_guard lock(m_captureMutex);
    return m_capture;
}

void AudioSystem::clearCapture() {
    std::lock_guard lock(m_captureMutex);
    m_capture = AudioPCMBuffer(outputFormat(), 0);
}

void AudioSystem::setEngineStartFailure(std::optional<Error> error) {
    std::lock_guard lock(m_stateMutex);
    m_startFailure = std::move(error);
}

std::optional<Error> AudioSystem::engineStartFailure() const {
    std::lock_guard lock(m_stateMutex);
    return m_startFailure;
}

void AudioSystem::resetForTesting() {
    {
        std::unique_lock lock(m_stateMutex);
        stopOutputLocked();
        m_requestedMode = m_mode = configuredMode();
        m_startFailure.reset();
        m_microphoneFile.reset();
        m_deviceTried = false;
        m_noDeviceLogged = false;
        m_clockRendered = 0;
    }
    {
        std::lock_guard lock(m_sourcesMutex);
        publishSourcesLocked(std::make_shared<SourceList>());
    }
    std::lock_guard lock(m_captureMutex);
    m_capture = AudioPCMBuffer(outputFormat(), 0);
}

bool AudioSystem::openDeviceLocked() {
    if (m_stream) return true;
    if (!portAudioReady() || Pa_GetDefaultOutputDevice() == paNoDevice) return false;
    // The callback's block is made here: the output thread allocates nothing.
    if (m_deviceBlock.frameCapacity() < kDeviceBlockFrames)
        m_deviceBlock = AudioPCMBuffer(outputFormat(), kDeviceBlockFrames);
    PaStream* stream = nullptr;
    if (Pa_OpenDefaultStream(&stream, 0, 2, paFloat32, outputFormat().sampleRate, kBlockFrames,
                             &AudioSystem::deviceCallback, this) != paNoError)
        return false;
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        return false;
    }
    m_stream = stream;
    return true;
}

int AudioSystem::deviceCallback(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                                unsigned long, void* user) {
    auto* self = static_cast<AudioSystem*>(user);
    t_realtimeOutput = true;
    AudioPCMBuffer& block = self->m_deviceBlock;
    float* o = static_cast<float*>(out);
    for (unsigned long done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<unsigned long>(frames - done, kDeviceBlockFrames));
        self->renderBlock(block, n);
        for (int i = 0; i < n; ++i) {
            o[2 * (done + i)] = block.channelData(0)[i];
            o[2 * (done + i) + 1] = block.channelData(1)[i];
        }
        done += n;
    }
    return paContinue;
}

void AudioSystem::ensureRunningLocked() {
    if (m_mode == AudioOutputMode::Device) {
        if (m_stream) return;
        if (!m_deviceTried) {
            m_deviceTried = true;
            if (openDeviceLocked()) return;
        }
        if (!m_noDeviceLogged) {
            m_noDeviceLogged = true;
            log("Audio: no sound device is available; sound goes to the null output");
        }
        m_mode = AudioOutputMode::Null;
    }
    if (manualPacingLocked()) {  // clockMoved() renders from now on
        const double now = RunLoop::main().now();
        if (m_clockRendered <= 0 || m_clockRendered > now) m_clockRendered = now, m_clockCarry = 0;
        return;
    }
    if ((m_mode == AudioOutputMode::Null || m_mode == AudioOutputMode::NullFast) && !m_nullRunning) {
        m_nullRunning = true;
        m_nullThread = std::thread([this] { nullLoop(); });
    }
}

void AudioSystem::stopOutputLocked() {
    if (m_stream) {
        auto* s = static_cast<PaStream*>(m_stream);
        m_stream = nullptr;
        Pa_StopStream(s);
        Pa_CloseStream(s);
    }
    if (m_nullRunning) {
        m_nullRunning = false;
        m_cv.notify_all();
        std::thread t = std::move(m_nullThread);
        m_stateMutex.unlock();
        if (t.joinable()) t.join();
        m_stateMutex.lock();
    }
}

void AudioSystem::nullLoop() {
    using clock = std::chrono::steady_clock;
    t_realtimeOutput = true;
    AudioPCMBuffer block(outputFormat(), kBlockFrames);
    auto next = clock::now();
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(kBlockFrames / outputFormat().sampleRate));
    for (;;) {
        bool fast;
        {
            std::unique_lock lock(m_stateMutex);
            m_cv.wait(lock, [&] { return !m_nullRunning || m_sourceCount > 0; });
            if (!m_nullRunning) return;
            fast = m_mode == AudioOutputMode::NullFast;
        }
        renderBlock(block, kBlockFrames);
        if (fast) continue;
        next += period;
        auto now = clock::now();
        if (next < now - period * 8) next = now;  // fell far behind: do not race to catch up
        std::this_thread::sleep_until(next);
    }
}

}  // namespace kit

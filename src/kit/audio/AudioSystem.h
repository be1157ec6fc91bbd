#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/audio/AudioBuffer.h"
#include "kit/audio/RenderPublished.h"
#include "kit/core/Result.h"

struct PaStreamCallbackTimeInfo;

namespace kit {

// Where the program's sound goes.
enum class AudioOutputMode {
    Device,    // the default sound device through PortAudio (falls back to Null when there is none)
    Null,      // discarded, paced in real time (on a manual run-loop clock: in step with that clock)
    NullFast,  // discarded, as fast as the sources can render
    Capture,   // rendered only when render() is called, and kept (tests)
};

// "device", "null", "null-fast" or "capture"; nothing for any other text.
std::optional<AudioOutputMode> parseAudioOutputMode(std::string_view text);

namespace detail {
// A render that ended with an exception (what it said, or null): counted, and written to the
// console from the main queue (once for a run of failures before the console line is out).
// Allocates nothing and takes no lock.
void noteRenderFailure(const char* what) noexcept;
}  // namespace detail

// Runs one render: an exception it throws ends it there and is noted, never passed on (it would
// end the output's thread, or the caller of an offline render). Every place where a render is
// entered goes through it; false when the render failed (what it wrote is incomplete).
template <typename F>
bool renderSafely(F&& render) noexcept {
    try {
        render();
        return true;
    } catch (const std::exception& e) {
        detail::noteRenderFailure(e.what());
    } catch (...) {
        detail::noteRenderFailure(nullptr);
    }
    return false;
}

// Something that produces sound for the output: engines and players. render() runs on the
// output's thread and adds `frames` frames (output format) into `out`.
class AudioRenderSource {
public:
    virtual ~AudioRenderSource() = default;
    virtual void render(AudioPCMBuffer& out, int frames) = 0;
};

// Captured sound from the microphone (the sound device, or a WAV file standing in for it).
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    virtual AudioFormat format() const = 0;
    // Fills `frames` frames of `into` (format()), with silence where nothing was captured.
    virtual void read(AudioPCMBuffer& into, int frames) = 0;
};

// The process's sound output and microphone. The output is 44100 Hz stereo float; every
// registered source is mixed into it. The mode comes from the setting "audio" (environment
// UMBRASCOPE_AUDIO: "null", "null-fast", "capture", "device") unless set. With no sound device the program writes
// one console line and plays to the null sink.
class AudioSystem {
public:
    static AudioSystem& shared();
    static AudioFormat outputFormat() { return AudioFormat{44100, 2}; }
    static constexpr int kBlockFrames = 512;

    void setOutputMode(AudioOutputMode mode);
    AudioOutputMode outputMode() const;
    // A WAV (or any readable audio file) that stands in for the microphone; empty: the device.
    void setMicrophoneFile(std::optional<std::filesystem::path> file);
    std::optional<std::filesystem::path> microphoneFile() const;
    Result<std::shared_ptr<AudioInputStream>> openMicrophone();

    // The mix's sources are published to the render thread by swapping a pointer to an immutable
    // list: rendering takes no lock, copies nothing and allocates nothing.
    void addSource(std::shared_ptr<AudioRenderSource> source);
    // Returns once the source is out of the mix (waits for a render under way; called from
    // inside a render, the render in progress finishes with the list it started with).
    void removeSource(const AudioRenderSource* source);
    bool hasSource(const AudioRenderSource* source) const;

    // Capture mode: renders `frames` frames of every source now, on the calling thread, and
    // appends them to the capture.
    void render(int frames);
    // What the capture holds (output format).
    AudioPCMBuffer captured() const;
    void clearCapture();
    // Frames delivered to the sink so far.
    std::int64_t framesRendered() const { return m_framesRendered.load(); }
    // Renders that failed (see renderSafely) since the process began.
    static std::int64_t renderFailures();

    // True while the output's own thread (the device's callback, the null sink's thread) renders
    // the mix. Such a render never waits: what is not ready in time plays as silence. Renders that
    // someone asked for (capture, the manual clock, an engine's offline render) may wait for data.
    static bool isRealtimeRender();
    // Whether the output renders on its own thread in real time (the device, the null sink on the
    // system clock), rather than when asked (capture, the manual clock).
    bool outputIsRealtime() const;

    // Test hook: the next engine starts fail with this error until cleared.
    void setEngineStartFailure(std::optional<Error> error);
    std::optional<Error> engineStartFailure() const;

    // Tests: drops every source, clears the capture and the hooks, mode from the environment
    // (and the device is looked for, and its absence reported, once again).
    void resetForTesting();

private:
    AudioSystem();
    ~AudioSystem() = delete;
    void shutDown();
    void renderBlock(AudioPCMBuffer& out, int frames);
    void ensureRunningLocked();
    void stopOutputLocked();
    void nullLoop();
    bool manualPacingLocked() const;
    void clockMoved(double now);
    bool openDeviceLocked();
    static int deviceCallback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
                              unsigned long flags, void* user);

    struct SourceList {
        std::vector<std::shared_ptr<AudioRenderSource>> sources;
    };
    // Publishes `next` to the renders and frees the list it replaces once no render uses it.
    void publishSourcesLocked(std::shared_ptr<const SourceList> next);

    mutable std::mutex m_sourcesMutex;      // changes to the source list (never taken by renders)
    RenderPublished<SourceList> m_sources;  // what renders read
    mutable std::mutex m_captureMutex;      // the capture buffer (capture mode's render() and readers)
    mutable std::mutex m_stateMutex;
    std::condition_variable m_cv;
    AudioOutputMode m_requestedMode;
    AudioOutputMode m_mode;
    std::atomic<int> m_sourceCount{0};
    std::optional<std::filesystem::path> m_microphoneFile;
    std::optional<Error> m_startFailure;
    AudioPCMBuffer m_capture;
    AudioPCMBuffer m_scratch;
    static constexpr int kDeviceBlockFrames = 4096;
    AudioPCMBuffer m_deviceBlock;  // the device callback's own, made when the stream opens
    std::atomic<std::int64_t> m_framesRendered{0};
    std::thread m_nullThread;
    bool m_nullRunning = false;
    void* m_stream = nullptr;  // PaStream
    bool m_deviceTried = false;
    bool m_noDeviceLogged = false;
    double m_clockRendered = 0;  // manual pacing: the clock time rendered up to
    double m_clockCarry = 0;
};

}  // namespace kit

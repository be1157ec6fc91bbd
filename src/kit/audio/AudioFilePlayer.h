#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "kit/audio/AudioBuffer.h"
#include "kit/core/Result.h"

namespace kit {

// Plays one sound (a file read whole, or a buffer) into the program's output, mixed with every
// other player and engine. Several players play at once. Thread: the main thread; the sound is
// rendered on the output's thread, and the finish handler runs on the main queue.
class AudioFilePlayer : public std::enable_shared_from_this<AudioFilePlayer> {
public:
    // Called on the main queue when the sound has played to its end (true), or could not (false).
    // stop() and pause() do not call it.
    using FinishHandler = std::function<void(bool successfully)>;

    static Result<std::shared_ptr<AudioFilePlayer>> make(const std::filesystem::path& url);
    static std::shared_ptr<AudioFilePlayer> make(const AudioPCMBuffer& sound);
    ~AudioFilePlayer();
    AudioFilePlayer(const AudioFilePlayer&) = delete;
    AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

    const std::filesystem::path& url() const { return m_url; }
    // The sound's own format (rate and channels of the file).
    const AudioFormat& format() const { return m_fileFormat; }

    bool prepareToPlay() { return true; }
    // Starts or resumes; true when playing.
    bool play();
    // Keeps the position.
    void pause();
    // Stops; the position stays where it was (like the platform's player).
    void stop();
    bool isPlaying() const;

    // 0...1; values outside are clamped, NaN is 0.
    float volume() const;
    void setVolume(float volume);
    // -1 (left) ... 1 (right).
    float pan() const;
    void setPan(float pan);
    // 0 plays once, n plays n + 1 times, a negative number repeats without end.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);
    // Seconds into the sound.
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return m_duration; }

    void setFinishHandler(FinishHandler handler) { m_finishHandler = std::move(handler); }

private:
    class Renderer;
    AudioFilePlayer() = default;
    void init(const AudioPCMBuffer& sound);
    void finishedOnMain(bool success);

    std::filesystem::path m_url;
    AudioFormat m_fileFormat;
    double m_duration = 0;
    std::shared_ptr<Renderer> m_renderer;
    FinishHandler m_finishHandler;
};

}  // namespace kit

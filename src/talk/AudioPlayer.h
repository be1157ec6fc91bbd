#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Result.h"

namespace kit {
class AudioFilePlayer;
class Timer;
}  // namespace kit

// Why a player could not be made for a resource name.
enum class AudioPlayerError {
    fileExtension = 0,  // the name is not exactly one name and one extension
    fileNotFound = 1,   // no resource of that name and extension
};

// Posted whenever a player's sound ends or is stopped; object: the AudioPlayer, user info:
// "success" (bool).
inline const std::string SoundDidFinishPlayingNotification = "SoundDidFinishPlayingNotification";
inline const std::string SoundDidFinishPlayingSuccessKey = "success";

// Player of one sound file (a resource, by file name with extension), with volume, pan, loops
// and fades on a timer. Main thread.
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    using Result = kit::Result<std::shared_ptr<AudioPlayer>>;

    // init(fileName:): a resource named "name.ext" (blanks and line ends around it ignored).
    static Result initWithFileName(const std::string& fileName);
    // init(url:): the sound at `url`; an unreadable file gives the platform player's error.
    static Result initWithURL(const std::filesystem::path& url);
    // A file path text.
    static Result initWithPath(const std::string& path);
    // The AudioPlayerError an initialiser failed with, if it was one.
    static std::optional<AudioPlayerError> playerError(const kit::Error& error);

    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    std::optional<std::string> name;
    std::optional<std::filesystem::path> url;
    std::function<void(bool success)> completionHandler;

    bool isPlaying() const;
    double duration() const;
    double currentTime() const;
    void setCurrentTime(double seconds);

    // Clamped to 0...1 (NaN is 0); also the fade's target.
    float volume() const { return m_volume; }
    void setVolume(float volume);
    std::int64_t numberOfLoops() const { return m_numberOfLoops; }
    void setNumberOfLoops(std::int64_t loops);
    float pan() const { return m_pan; }
    void setPan(float pan);

    // Starts on the main queue after `delay` whole seconds; nothing when already playing.
    void play(int delay = 0);
    // Stops a playing sound and reports it (success false); nothing when not playing.
    void stop();
    void finishPlaying(bool success);

    // Moves the volume linearly to `volume` (clamped to 0...1) over `duration` seconds, in steps
    // of 0.015 s; a fade to 0 stops the sound when it ends. A duration of 0 or less ends at once.
    void fadeTo(float volume, double duration);
    void fadeIn(double duration);
    void fadeOut(double duration);
    void handleFadeTo();

    float startVolume = 1.0f;
    float targetVolume = 1.0f;
    double fadeTime = 0;
    double fadeStart = 0;
    std::shared_ptr<kit::Timer> timer;

    // The platform player (its volume is the level heard).
    const std::shared_ptr<kit::AudioFilePlayer>& sound() const { return m_sound; }

private:
    AudioPlayer() = default;
    void endFade();

    std::shared_ptr<kit::AudioFilePlayer> m_sound;
    float m_volume = 1.0f;
    std::int64_t m_numberOfLoops = 0;
    float m_pan = 0.0f;
};

/*
 * Wraps a single sound file player with volume limits, timed fades and a finish callback. A player
 * is made only through initWithFileName, initWithPath or initWithURL, each returning either the
 * player in a shared_ptr or an error. Fades run on a repeating 15 ms timer that sets the volume in
 * proportion to elapsed time. Both the sound's own end and stop go through finishPlaying, which
 * stops the sound, ends any fade, calls completionHandler and posts
 * SoundDidFinishPlayingNotification.
 */
#include "talk/AudioPlayer.h"

#include <cmath>
#include <vector>

#include "kit/audio/AudioFilePlayer.h"
#include "kit/core/Dispatch.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"

namespace {

const char* kErrorDomain = "AudioPlayerError";

kit::Error playerError(AudioPlayerError e) {
    return kit::Error{
        "The operation couldn’t be completed. (AudioPlayerError error " + std::to_string(static_cast<int>(e)) + ".)",
        static_cast<int>(e), kErrorDomain};
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

float clampVolume(float v) {
    // A NaN volume fails this comparison as well, so it becomes 0 like a negative value; anything
    // above 1 becomes 1.
    if (!(v >= 0.0f)) return 0.0f;  // NaN too
    return std::min(v, 1.0f);
}

}  // namespace

// Only errors built with this file's domain map back to a code; errors from the sound player
// itself give nullopt.
std::optional<AudioPlayerError> AudioPlayer::playerError(const kit::Error& error) {
    if (error.domain != kErrorDomain) return std::nullopt;
    return static_cast<AudioPlayerError>(error.code);
}

AudioPlayer::Result AudioPlayer::initWithFileName(const std::string& fileName) {
    const std::string name = trimmed(fileName);
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t dot = name.find('.', from);
        // When no dot is left, npos - from takes the rest of the name as the last part.
        parts.push_back(name.substr(from, dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    // Exactly one dot is required: "song.mp3" passes, while "song" and "a.b.mp3" fail with
    // fileExtension.
    if (parts.size() != 2) return ::playerError(AudioPlayerError::fileExtension);
    std::optional<std::filesystem::path> found;
    // An empty name or extension, as in ".mp3", is not looked up and ends as fileNotFound.
    if (!parts[0].empty() && !parts[1].empty()) found = kit::Paths::resource(parts[0], parts[1]);
    if (!found || found->extension() != "." + parts[1]) return ::playerError(AudioPlayerError::fileNotFound);
    return initWithURL(*found);
}

AudioPlayer::Result AudioPlayer::initWithPath(const std::string& path) {
    return initWithURL(std::filesystem::path(path));
}

AudioPlayer::Result AudioPlayer::initWithURL(const std::filesystem::path& url) {
    auto sound = kit::AudioFilePlayer::make(url);
    if (!sound) return sound.error();
    std::shared_ptr<AudioPlayer> p(new AudioPlayer());
    p->url = url;
    p->name = url.filename().string();
    p->m_sound = *sound;
    std::weak_ptr<AudioPlayer> weak = p;
    // The handler holds only a weak pointer, so the sound does not keep its player alive.
    p->m_sound->setFinishHandler([weak](bool ok) {
        if (auto self = weak.lock()) self->finishPlaying(ok);
    });
    return p;
}

AudioPlayer::~AudioPlayer() {
    if (timer) timer->invalidate();
    if (m_sound) {
        // The handler is cleared before stopping, so stopping cannot call back into the player
        // being destroyed.
        m_sound->setFinishHandler(nullptr);
        m_sound->stop();
    }
}

bool AudioPlayer::isPlaying() const {
    return m_sound && m_sound->isPlaying();
}
double AudioPlayer::duration() const {
    return m_sound ? m_sound->duration() : 0;
}
double AudioPlayer::currentTime() const {
    return m_sound ? m_sound->currentTime() : 0;
}
void AudioPlayer::setCurrentTime(double seconds) {
    if (m_sound) m_sound->setCurrentTime(seconds);
}

void AudioPlayer::setVolume(float volume) {
    m_volume = clampVolume(volume);
    targetVolume = m_volume;
    if (m_sound) m_sound->setVolume(m_volume);
}

void AudioPlayer::setNumberOfLoops(std::int64_t loops) {
    m_numberOfLoops = loops;
    // The stored count keeps the given value; only the value passed to the sound is clamped to -1
    // through 2^30 to fit an int.
    if (m_sound) m_sound->setNumberOfLoops(static_cast<int>(std::clamp<std::int64_t>(loops, -1, 1 << 30)));
}

void AudioPlayer::setPan(float pan) {
    m_pan = pan;
    if (m_sound) m_sound->setPan(pan);
}

void AudioPlayer::play(int delay) {
    // isPlaying is checked only now, not when the delayed call runs.
    if (isPlaying()) return;
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    kit::DispatchQueue::main().asyncAfter(std::max(0, delay), [weak] {
        if (auto self = weak.lock())
            if (self->m_sound) self->m_sound->play();
    });
}

void AudioPlayer::stop() {
    if (isPlaying()) finishPlaying(false);
}

void AudioPlayer::finishPlaying(bool success) {
    // The player is kept alive until this method ends, even if a callback releases its last owner.
    auto keep = shared_from_this();  // observers may let the last owner go
    if (m_sound) m_sound->stop();
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
    if (completionHandler) completionHandler(success);
    kit::NotificationCenter::defaultCenter().post(SoundDidFinishPlayingNotification, this,
                                                  {{SoundDidFinishPlayingSuccessKey, kit::Value(success)}});
}

void AudioPlayer::fadeTo(float volume, double duration) {
    // Without a sound, the fade is worked out as starting from full volume.
    startVolume = m_sound ? m_sound->volume() : 1.0f;
    targetVolume = clampVolume(volume);
    fadeTime = duration;
    fadeStart = kit::RunLoop::main().now();
    if (!(duration > 0)) {  // nothing to spread over: the fade ends now
        endFade();
        return;
    }
    // A second fade while one runs only replaces the start, target and timing; the running timer
    // picks them up.
    if (!timer) {
        std::weak_ptr<AudioPlayer> weak = weak_from_this();
        timer = kit::Timer::scheduled(0.015, true, [weak](kit::Timer& t) {
            if (auto self = weak.lock())
                self->handleFadeTo();
            else
                t.invalidate();
        });
    }
}

void AudioPlayer::fadeIn(double duration) {
    setVolume(0.0f);
    fadeTo(1.0f, duration);
}

void AudioPlayer::fadeOut(double duration) {
    fadeTo(0.0f, duration);
}

void AudioPlayer::handleFadeTo() {
    // Example: from 1 to 0 over 2 seconds, after 0.5 seconds share is 0.25 and the level 0.75; at
    // 2 seconds the level reaches 0 and the fade ends.
    const float share = static_cast<float>(kit::RunLoop::main().now() - fadeStart) / static_cast<float>(fadeTime);
    const float delta = share * (targetVolume - startVolume);
    const float level = startVolume + delta;
    if (m_sound) m_sound->setVolume(level);
    // Equal start and target volumes give a delta of 0, so the fade ends on the first tick.
    const bool ended = (delta > 0 && level >= targetVolume) || delta == 0 || (delta < 0 && level <= targetVolume);
    if (ended) {
        endFade();
        return;
    }
    // A fade on a stopped player starts playback.
    if (!isPlaying()) play(0);
}

void AudioPlayer::endFade() {
    if (m_sound) m_sound->setVolume(targetVolume);
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
    // A fade down to silence while the sound plays counts as finishing without success.
    if (m_sound && m_sound->volume() == 0.0f && isPlaying()) finishPlaying(false);
}

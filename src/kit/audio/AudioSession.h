#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "kit/core/Result.h"

namespace kit {

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord, MultiRoute };
enum class AudioSessionMode { Default, VoiceChat, VideoRecording, Measurement, MoviePlayback, VideoChat, SpokenAudio };

// Category options; the values are the platform's.
enum class AudioSessionCategoryOptions : unsigned {
    None = 0,
    MixWithOthers = 1,
    DuckOthers = 2,
    AllowBluetooth = 4,
    DefaultToSpeaker = 8,
    InterruptSpokenAudioAndMixWithOthers = 17,
    AllowBluetoothA2DP = 32,
    AllowAirPlay = 64,
};
constexpr AudioSessionCategoryOptions operator|(AudioSessionCategoryOptions a, AudioSessionCategoryOptions b) {
    return static_cast<AudioSessionCategoryOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool operator&(AudioSessionCategoryOptions a, AudioSessionCategoryOptions b) {
    return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0;
}

// The record permission; the values are the platform's four-character codes.
enum class AudioSessionRecordPermission : std::uint32_t {
    Undetermined = 0x756e6474,  // 'undt'
    Denied = 0x64656e79,        // 'deny'
    Granted = 0x67726e74,       // 'grnt'
};

enum class AudioSessionSetActiveOptions : unsigned { None = 0, NotifyOthersOnDeactivation = 1 };

// The process's audio session: how the program means to use sound. On this system it records
// the settings (nothing routes differently); tests can make any step fail.
class AudioSession {
public:
    enum class Operation { SetCategory, SetActive };

    static AudioSession& sharedInstance();

    Status setCategory(AudioSessionCategory category, AudioSessionMode mode = AudioSessionMode::Default,
                       AudioSessionCategoryOptions options = AudioSessionCategoryOptions::None);
    Status setActive(bool active, AudioSessionSetActiveOptions options = AudioSessionSetActiveOptions::None);

    // Whether the user lets the program record (kept by the permission store).
    AudioSessionRecordPermission recordPermission() const;
    // Asks the user when undecided; `completion` runs once, on a background queue.
    void requestRecordPermission(std::function<void(bool granted)> completion);

    AudioSessionCategory category() const;
    AudioSessionMode mode() const;
    AudioSessionCategoryOptions categoryOptions() const;
    bool isActive() const;
    // Number of successful setCategory / setActive calls (tests).
    int changeCount() const;

    // Tests: the operation fails with `error` until cleared.
    void injectFailure(Operation op, Error error);
    void clearFailures();
    void reset();

private:
    AudioSession() = default;
    mutable std::mutex m_mutex;
    AudioSessionCategory m_category = AudioSessionCategory::SoloAmbient;
    AudioSessionMode m_mode = AudioSessionMode::Default;
    AudioSessionCategoryOptions m_options = AudioSessionCategoryOptions::None;
    bool m_active = false;
    int m_changes = 0;
    std::map<Operation, Error> m_failures;
};

}  // namespace kit

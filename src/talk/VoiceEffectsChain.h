#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class AudioEngine;
class AudioPlayerNode;
class AudioFile;
}  // namespace kit

// One voice of the talker: the arguments of playWithEffects.
struct VoiceSettings {
    const char* name;
    float rate;   // playback rate of the time-pitch unit (1 unchanged)
    float pitch;  // cents
    bool echo;
    bool reverb;
    bool hallPreset;  // medium hall at 16 % wet; otherwise cathedral at 50 %
};

// The six voices, keyed by the name stored under "spokenName".
inline constexpr std::array<VoiceSettings, 6> voiceTable = {{
    {"Cameron", 1.2f, -50.0f, false, false, true},
    {"Dakota", 0.95f, -368.0f, false, true, true},
    {"Jesse", 1.1f, -70.0f, false, true, true},
    {"Jordan", 0.8f, -500.0f, false, false, true},
    {"Alex", 0.9f, -50.0f, false, false, false},
    {"Riley", 0.9f, -700.0f, false, true, true},
}};

// The row of a voice name (exact, case-sensitive), or null.
const VoiceSettings* voiceNamed(const std::string& name);

// Plays a rendered word through a small graph: player, time-pitch, optionally the multi-echo
// distortion and the reverb, output. The talker screens each own one and keep the graph of the
// current play in its fields; every play builds a new graph, dropping the previous one.
//
// The end of a play is handled on the main queue, and it stops the engine of the play that
// finished: a newer play is never stopped by an older play's completion.
class VoiceEffectsChain {
public:
    VoiceEffectsChain() = default;
    ~VoiceEffectsChain();
    VoiceEffectsChain(const VoiceEffectsChain&) = delete;
    VoiceEffectsChain& operator=(const VoiceEffectsChain&) = delete;

    // The graph of the current play (main thread only).
    std::shared_ptr<kit::AudioEngine> audioEngine;
    std::shared_ptr<kit::AudioPlayerNode> audioPlayerNode;
    // The file to play, opened for reading by the caller. Absent: playing does nothing.
    std::shared_ptr<kit::AudioFile> audioFile;

    // Reads "spokenName" and plays audioFile with that voice; an unknown or missing name plays nothing.
    void applyVoiceEffect();
    void playWithEffects(std::optional<float> rate, std::optional<float> pitch, bool echo, bool reverb,
                         bool hallPreset);
    // Ends a play: "Done playing", then stops and resets the engine that played it (if it is
    // still there). Runs on the main queue; it needs nothing of the chain, so a play that
    // ends after its screen has gone is harmless.
    static void stopPlayback(const std::shared_ptr<kit::AudioEngine>& finishedEngine);
    // The shared session for playing and recording, loudspeaker by default, Bluetooth allowed.
    static void configureAudioSession();
};

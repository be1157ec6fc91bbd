#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/audio/AudioEngine.h"
#include "kit/core/SpscFifo.h"

namespace soundtouch {
class SoundTouch;
}

namespace kit {

namespace detail {
class SoxEffect;
}

// Changes playback rate and pitch independently (SoundTouch). The output of a stream is
// input length / rate long (each part at the rate it was fed at, when the rate changes during it);
// completions of data that passes through arrive after its last stretched sample. The render
// follows the rate in place. Once the unit is prepared, a change of pitch and reset() (which would
// make the stretcher allocate) make a new stretcher on the caller's thread instead, which the
// render takes whole at its next block (what the one before still holds comes out first, as the
// end of a stream); the one it replaces goes back to be freed by the next change, never on the
// output's thread.
class AudioUnitTimePitch : public AudioNode {
public:
    AudioUnitTimePitch();
    ~AudioUnitTimePitch() override;
    std::string name() const override { return "AVAudioUnitTimePitch"; }
    // 1/32 ... 32, default 1.
    float rate() const { return m_rate; }
    void setRate(float rate);
    // Cents, -2400 ... 2400, default 0.
    float pitch() const { return m_pitch; }
    void setPitch(float cents);
    void reset() override;
    void prepareToRender() override;

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override;

private:
    class Stretcher;
    struct Prepared;
    struct Pending {
        std::int64_t at;
        std::shared_ptr<detail::RenderReport> fire;
    };
    // Caller's thread: makes a stretcher for the prepared format and the current settings and
    // hands it to the render (`dropQueued`: what the unit holds is let go, as reset() asks);
    // false when the unit has not been prepared.
    bool publish(bool dropQueued);
    // Render: takes what publish() handed over, if anything.
    void takePublished();
    // Render, when nothing was prepared for the input's format (outside a real-time render).
    void configureHere(const AudioFormat& f);
    // Render: the stretcher takes the rate set now.
    void followRate();
    void feed(const AudioPCMBuffer& in, int from, int to);
    void drain();
    void finishStream(std::shared_ptr<detail::RenderReport> fire);

    std::atomic<float> m_rate{1.0f};
    std::atomic<float> m_pitch{0.0f};
    std::atomic<bool> m_resetRequested{false};  // before the unit was prepared

    // The callers' side.
    std::mutex m_publishMutex;
    // What prepareToRender() found (the changes after it do not ask the graph, which renders hold).
    std::optional<AudioFormat> m_preparedFormat;
    bool m_preparedRealtime = false;  // renders are heard in real time: stretchers are warmed
    // Caller to render, and back.
    std::atomic<Prepared*> m_published{nullptr};
    SpscFifo<Prepared*> m_replaced{8};

    // The render's side.
    std::unique_ptr<Stretcher> m_st;
    bool m_configuredHere = false;  // m_st was made by the render, and follows the settings there
    AudioFormat m_configured{0, 0};
    float m_appliedRate = 0, m_appliedPitch = 1e9f;
    bool m_streaming = false;
    std::int64_t m_inSince = 0, m_outSince = 0;
    std::int64_t m_inAtRate = 0;     // m_inSince when the rate last changed
    double m_owedBefore = 0;         // output owed for what came before that
    std::vector<float> m_fifo;       // interleaved output waiting to be pulled
    std::vector<Pending> m_pending;  // markers by frame index into m_fifo
    std::vector<Marker> m_inMarkers;
    std::vector<float> m_scratch;
    AudioPCMBuffer m_in;
};

// Factory presets of the distortion unit; the values are the platform's.
enum class AudioUnitDistortionPreset {
    DrumsBitBrush = 0,
    DrumsBufferBeats = 1,
    DrumsLoFi = 2,
    MultiBrokenSpeaker = 3,
    MultiCellphoneConcert = 4,
    MultiDecimated1 = 5,
    MultiDecimated2 = 6,
    MultiDecimated3 = 7,
    MultiDecimated4 = 8,
    MultiDistortedFunk = 9,
    MultiDistortedCubed = 10,
    MultiDistortedSquared = 11,
    MultiEcho1 = 12,
    MultiEcho2 = 13,
    MultiEchoTight1 = 14,
    MultiEchoTight2 = 15,
    MultiEverythingIsBroken = 16,
    SpeechAlienChatter = 17,
    SpeechCosmicInterference = 18,
    SpeechGoldenPi = 19,
    SpeechRadioTower = 20,
    SpeechWaves = 21,
};

// A unit that runs one libsox effect per channel and mixes its (wet) output with the dry input.
class SoxWetDryUnit : public AudioNode {
public:
    ~SoxWetDryUnit() override;
    // Percent of processed sound, 0...100.
    float wetDryMix() const { return m_mix; }
    void setWetDryMix(float percent);
    void reset() override;
    void prepareToRender() override;

protected:
    explicit SoxWetDryUnit(float mixPercent);
    // The effect's name and arguments for the current settings (called with the lock held).
    virtual std::pair<std::string, std::vector<std::string>> effect() const = 0;
    // Settings changed: the effects are made again, now on the caller's thread when the unit is
    // connected (and swapped in whole; the render plays on with the old ones until then),
    // otherwise before the next block.
    void invalidateEffects();
    enum class Effects { Ready, New, Missing };
    // Render thread, lock held: whether effects for `format` are in place. A render heard in real
    // time never makes them (Missing: none for this format yet, the main thread is asked); any
    // other render makes them when they are out of date (New).
    Effects configure(const AudioFormat& format);
    // Render thread, lock held: runs the effects over `frames` frames of m_in in place, mixed by
    // wetDryMix; returns the wet signal's peak.
    float processWetDry(int frames);

    // Render thread, before it pulls its input: takes the room for m_in that makeEffects() made,
    // if any (the lock only tried: a render never waits).
    void takeRoom();

    // Taken by the render with try_lock: a render that finds the effects being replaced passes
    // its input through rather than wait.
    std::mutex m_mutex;
    AudioPCMBuffer m_in;  // the render's own: its input is pulled into it outside the lock

private:
    // Caller's thread: makes the effects for `format` outside the lock and swaps them in whole.
    void makeEffects(const AudioFormat& format);

    std::atomic<float> m_mix;
    std::vector<std::unique_ptr<detail::SoxEffect>> m_effects;  // one per channel
    AudioFormat m_configured{0, 0};
    bool m_dirty = true;
    std::vector<float> m_wet;
    // Under the lock: a buffer for the render's input, made by makeEffects() and taken by the
    // render (which leaves its old one here, to be freed by the next makeEffects()).
    AudioPCMBuffer m_room;
    bool m_roomReady = false;
};

// Echo-type distortion presets through libsox's "echos" and "overdrive" effects. Presets
// without an echo give a plain overdrive.
class AudioUnitDistortion : public SoxWetDryUnit {
public:
    AudioUnitDistortion();
    ~AudioUnitDistortion() override;
    std::string name() const override { return "AVAudioUnitDistortion"; }
    void loadFactoryPreset(AudioUnitDistortionPreset preset);
    AudioUnitDistortionPreset preset() const { return m_preset; }

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override;
    std::pair<std::string, std::vector<std::string>> effect() const override;

private:
    AudioUnitDistortionPreset m_preset = AudioUnitDistortionPreset::DrumsBitBrush;
};

// Factory presets of the reverb unit; the values are the platform's.
enum class AudioUnitReverbPreset {
    SmallRoom = 0,
    MediumRoom = 1,
    LargeRoom = 2,
    MediumHall = 3,
    LargeHall = 4,
    Plate = 5,
    MediumChamber = 6,
    LargeChamber = 7,
    Cathedral = 8,
    LargeRoom2 = 9,
    MediumHall2 = 10,
    MediumHall3 = 11,
    LargeHall2 = 12,
};

// Reverberation through libsox's "reverb" effect (a Freeverb), wet signal only, mixed with the
// dry signal by wetDryMix.
class AudioUnitReverb : public SoxWetDryUnit {
public:
    AudioUnitReverb();
    ~AudioUnitReverb() override;
    std::string name() const override { return "AVAudioUnitReverb"; }
    void loadFactoryPreset(AudioUnitReverbPreset preset);
    AudioUnitReverbPreset preset() const { return m_preset; }
    void reset() override;

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override;
    std::pair<std::string, std::vector<std::string>> effect() const override;

private:
    AudioUnitReverbPreset m_preset = AudioUnitReverbPreset::MediumHall;
    int m_tailFrames = 0;  // frames of tail still ringing after the input went silent
};

}  // namespace kit

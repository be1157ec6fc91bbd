#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/audio/AudioEngine.h"
#include "kit/core/SpscFifo.h"

namespace kit {

class AudioFile;

// When a scheduled file's or buffer's completion is called; the values are the platform's.
enum class AudioPlayerNodeCompletionCallbackType {
    DataConsumed = 0,    // the player has taken all of the data
    DataRendered = 1,    // the player has rendered all of the data
    DataPlayedBack = 2,  // the output has played all of the data (after the units downstream)
};

// Plays scheduled files and buffers into the graph, converted to its output connection's
// format. Completions run on the main queue. stop() and reset() drop what is scheduled
// without calling its completions.
//
// The output's thread takes what it plays from rings that a worker fills ahead of the play
// position: it never reads a file, takes a lock or allocates. A play that cannot be read to its
// end ends where it failed, with a console line, and its completion is told so.
class AudioPlayerNode : public AudioNode {
public:
    using Completion = std::function<void(AudioPlayerNodeCompletionCallbackType)>;
    // The same, told whether the data played whole (or why not).
    using CompletionWithStatus = std::function<void(AudioPlayerNodeCompletionCallbackType, const Status&)>;

    AudioPlayerNode();
    ~AudioPlayerNode() override;
    std::string name() const override { return "AVAudioPlayerNode"; }
    int numberOfInputs() const override { return 0; }

    // The whole file, from its first frame, after what is already scheduled (the start time is
    // not supported: data plays as soon as it is reached). The file is read and converted ahead
    // of the play through a reader of its own, a few blocks at a time: its first block is
    // converted here, so it plays with the next render, and a long file costs a few blocks of
    // memory, not its length. The format is the output connection's at the time of the call.
    Status scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double> when,
                        AudioPlayerNodeCompletionCallbackType type, Completion completion);
    Status scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double> when,
                        AudioPlayerNodeCompletionCallbackType type, CompletionWithStatus completion);
    Status scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double> when,
                        AudioPlayerNodeCompletionCallbackType type, std::nullptr_t) {
        return scheduleFile(file, when, type, CompletionWithStatus());
    }
    Status scheduleBuffer(const AudioPCMBuffer& buffer, AudioPlayerNodeCompletionCallbackType type,
                          Completion completion);
    void play();
    void pause();
    void stop();
    bool isPlaying() const;
    void reset() override;

    float volume() const;
    void setVolume(float v);

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override;

private:
    struct Segment;
    // Queues `seg` to play after what is queued.
    Status enqueue(std::shared_ptr<Segment> seg);
    // render() with the output's side held.
    bool renderHeld(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers);
    // Main thread: frees what the output's thread has finished with.
    void reap();
    // Main thread, in stop(): when no render is under way, takes the output's side itself and
    // lets go of what stop() dropped (an engine that is not rendering would never hand it back).
    void dropUnrendered();
    // The output's side of the rings and m_current, held by a render or by dropUnrendered()
    // (each only tries: neither waits for the other).
    std::atomic<bool> m_consumerBusy{false};

    // Main thread: what is scheduled and not yet let go by the output's thread.
    std::deque<std::shared_ptr<Segment>> m_owned;
    // Main thread to output's thread, and back.
    SpscFifo<Segment*> m_incoming{kMaxScheduled};
    SpscFifo<Segment*> m_retired{kMaxScheduled};
    static constexpr int kMaxScheduled = 64;
    Segment* m_current = nullptr;                // output's thread
    std::atomic<std::uint64_t> m_generation{0};  // stop() drops every segment of an older one
    std::atomic<bool> m_playing{false};
    std::atomic<float> m_volume{1.0f};
};

}  // namespace kit

#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/audio/AudioEngine.h"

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
class AudioPlayerNode : public AudioNode {
public:
    using Completion = std::function<void(AudioPlayerNodeCompletionCallbackType)>;

    std::string name() const override { return "AVAudioPlayerNode"; }
    int numberOfInputs() const override { return 0; }

    // The whole file, from its first frame, after what is already scheduled (the start time is
    // not supported: data plays as soon as it is reached). The file is read and converted as it
    // plays, a block at a time, through a reader of its own: the first block plays as soon as it
    // is ready, and a long file costs a few blocks of memory, not its length.
    Status scheduleFile(const std::shared_ptr<AudioFile>& file, std::optional<double> when,
                        AudioPlayerNodeCompletionCallbackType type, Completion completion);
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
    // Moves `s` on to the output format `f` (it is converted from where it has got to).
    static void convertFor(Segment& s, const AudioFormat& f);
    // Converts the next block of `s`'s source; false at its end.
    static bool convertMore(Segment& s);
    // Queues `seg` (its source set) to play after what is queued, converted for the output.
    void enqueue(std::shared_ptr<Segment> seg, AudioPlayerNodeCompletionCallbackType type, Completion completion);
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<Segment>> m_segments;
    bool m_playing = false;
    float m_volume = 1.0f;
};

}  // namespace kit

#pragma once
// Where a tap's buffers fall on the timeline of the sound tapped. A tap whose block falls behind
// drops buffers, and their time passes: the next buffer comes with a later sample time. Whatever
// keeps the sound (a recording) puts silence in their place, so that every buffer kept stays at
// its moment and the whole lasts as long as what was tapped.
#include <cstdint>
#include <functional>

#include "kit/audio/AudioBuffer.h"
#include "kit/core/Result.h"

namespace kit {

class TapTimeline {
public:
    using Write = std::function<Status(const AudioPCMBuffer& buffer)>;

    // Hands `write` silence for the frames between the end of what was placed so far and
    // `sampleTime` (in pieces no larger than `buffer`), then `buffer`. Stops at the first failure
    // and returns it.
    Status place(const AudioPCMBuffer& buffer, std::int64_t sampleTime, const Write& write);
    // Frames placed so far, the silence included.
    std::int64_t end() const { return m_end; }
    // Frames of silence placed so far.
    std::int64_t silence() const { return m_silence; }

private:
    std::int64_t m_end = 0;
    std::int64_t m_silence = 0;
    AudioPCMBuffer m_zeros;
};

}  // namespace kit

#pragma once
// Scheduled sound read and converted ahead of the play position on a worker thread, into a ring
// that the output's thread reads without a lock, an allocation or a file call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/audio/AudioBuffer.h"
#include "kit/core/SpscFifo.h"

namespace kit {

class AudioFile;
class RateConverter;

namespace detail {

// One source (a file through a reader of its own, or a buffer) converted to an output format:
// channels mapped (mono to every channel, more channels averaged down to mono, otherwise channel
// by channel, the last repeated), then the rate converted, `kBlockFrames` source frames at a
// time (fewer where a block of either side's channels would take more than kBlockBytes). The
// ring holds at most a second of output, in kRingBytes at most. The whole source converts to
// round(frames * ratio) frames. Made on the calling thread
// with its first block converted, so the first frames play at once; the rest is converted by the
// shared worker as the ring empties.
class ReadAhead {
public:
    static constexpr int kBlockFrames = 4096;
    static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    static constexpr std::size_t kRingBytes = std::size_t{1} << 20;

    struct Options {
        // Source frames read and converted at a time (fewer where they would make more output
        // frames than this).
        int blockFrames = kBlockFrames;
        // Cut (or pad) the output to round(frames * ratio); otherwise all the resampler gives.
        bool exactLength = true;
        int loops = 0;  // see setLoops()
    };

    static std::shared_ptr<ReadAhead> make(std::shared_ptr<AudioFile> file, AudioPCMBuffer buffer,
                                           const AudioFormat& source, const AudioFormat& output);
    static std::shared_ptr<ReadAhead> make(std::shared_ptr<AudioFile> file, AudioPCMBuffer buffer,
                                           const AudioFormat& source, const AudioFormat& output,
                                           const Options& options);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    const AudioFormat& outputFormat() const { return m_output; }
    // Frames the ring holds at most.
    std::size_t ringCapacity() const { return m_ring.capacity(); }
    // Bytes of sound the ring and the converting side's blocks take.
    std::size_t bytes() const {
        return (m_samples.capacity() + m_block.capacity() + m_pending.capacity()) * sizeof(float);
    }

    // Output's thread: maps up to `frames` converted frames into `out` from `offset`, scaled by
    // `gain`; returns how many there were. A real-time render takes what is ready; any other
    // render waits for the worker until it has `frames` (more than the ring holds included) or
    // the source has ended.
    int take(AudioPCMBuffer& out, int offset, int frames, float gain);
    // Output's thread: every frame has been taken (or the source failed and what was read has).
    bool finished() const;
    // The source could not be read to its end (a console line said why).
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    // Any thread: the worker stops converting and lets the source go.
    void cancel();

    // Any thread: a file (not a buffer) plays again from its start at its end this many more
    // times (negative: without end); the worker decides when it reaches the end.
    void setLoops(int loops) { m_loops.store(loops); }
    // Output's thread: where the next loop ends, in frames taken since the stream began (false
    // when no loop end is known yet).
    bool nextLoopEnd(std::int64_t& at) { return m_loopEnds.pop(at); }

private:
    friend class ReadAheadWorker;
    ReadAhead(const AudioFormat& source, const AudioFormat& output, const Options& options);
    // Worker (or the maker, before the worker knows the stream): converts into the ring until it
    // is full or the source has ended; false once there is nothing more to do.
    bool fill();
    // Pushes what is converted; false once everything is in the ring (or the stream is cancelled).
    bool fillStep();
    bool convertBlock();
    // Consumer: maps what is ready, up to `frames`, and wakes the worker when the ring runs low.
    int takeReady(AudioPCMBuffer& out, int offset, int frames, float gain);
    void pushConverted();
    void markComplete();

    AudioFormat m_source, m_output;
    Options m_options;
    double m_ratio = 1;
    int m_channels = 1;
    int m_sourceBlock = kBlockFrames;  // source frames read and converted at a time

    // The producer's side.
    std::shared_ptr<AudioFile> m_file;
    AudioPCMBuffer m_buffer;
    std::unique_ptr<RateConverter> m_rate;
    std::vector<float> m_block;    // interleaved source block, then mapped to the output channels
    std::vector<float> m_pending;  // interleaved, converted and not yet in the ring
    std::int64_t m_sourceRead = 0;
    std::int64_t m_pushed = 0;      // frames put into the ring
    std::int64_t m_outputEnd = -1;  // frames in all, once the source has ended
    bool m_sourceEnded = false;
    int m_loopsDone = 0;

    // Shared: the ring (frames of m_channels interleaved samples) and the state.
    FifoIndex m_ring;
    std::vector<float> m_samples;
    std::atomic<bool> m_complete{false};  // everything converted is in the ring
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::uint32_t> m_progress{0};  // moves on each push (offline renders wait on it)
    std::atomic<bool> m_wanted{false};         // the consumer asked the worker for more
    std::atomic<int> m_loops{0};
    SpscFifo<std::int64_t> m_loopEnds{64};
};

// Work for the main queue that a render reports (a completion, say), made beforehand so that
// reporting it allocates nothing.
struct RenderReport {
    std::function<void()> run;
    std::shared_ptr<RenderReport> keep;  // the report itself, while it waits for the worker
};

// Output's thread: queues `report` on the main queue. The render hands over its reference (a
// render never drops the last one, which would free the report there): a real-time render hands
// it to the worker, which queues it; any other render queues it at once.
void postFromRender(std::shared_ptr<RenderReport>&& report);
// Output's thread: lets go of a report that will not run, freeing it off the output's thread.
void releaseFromRender(std::shared_ptr<RenderReport>&& report);

}  // namespace detail
}  // namespace kit

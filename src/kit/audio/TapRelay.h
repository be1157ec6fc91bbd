#pragma once
// A tap's buffers on their way from the render to the tap's block. The render fills them and
// hands each full one through a ring, made with the tap, to a worker thread, which runs the block
// on them in order; a full ring drops the buffer (counted) and the render never waits. A render
// that is not real-time (capture, the manual clock, an offline render) runs the block itself,
// after whatever the worker still had to give it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/audio/AudioBuffer.h"
#include "kit/core/SpscFifo.h"

namespace kit::detail {

class TapRelay {
public:
    using Block = std::function<void(const AudioPCMBuffer& buffer, std::int64_t sampleTime)>;
    // Seconds of sound the ring holds for a block that falls behind...
    static constexpr double kRingSeconds = 4.0;
    // ...in at most this many bytes, whatever the format says (a microphone file may declare a
    // thousand channels at 768 kHz: 4 s of it would be 12 GB). A format that fills them sooner
    // rides out a shorter stall.
    static constexpr std::size_t kRingBytes = std::size_t{16} << 20;
    // The bytes of one buffer at most: a format of many channels gets buffers of fewer frames
    // than asked for (one frame at the least).
    static constexpr std::size_t kBufferBytes = std::size_t{256} << 10;

    // Buffers of `bufferSize` frames in `format` (fewer where kBufferBytes says so); starts the
    // worker when it is not running yet.
    static std::shared_ptr<TapRelay> make(const AudioFormat& format, int bufferSize, Block block);
    TapRelay(const TapRelay&) = delete;
    TapRelay& operator=(const TapRelay&) = delete;

    const AudioFormat& format() const { return m_format; }
    // Frames of each buffer the block gets.
    int bufferFrames() const { return m_bufferSize; }
    // Buffers the ring holds, and the bytes of sound it and the two sides' buffers take (the
    // ring's sample times, 8 bytes a buffer, aside).
    std::size_t ringBuffers() const { return m_ring.capacity(); }
    std::size_t bytes() const;

    // The render: adds `frames` frames of `in`, its channels mapped to the tap's.
    void add(const AudioPCMBuffer& in, int frames);
    // Returns once the block has had every buffer handed to the worker so far (at once when
    // called from a block on the worker).
    void drain() const;
    // The render has ended (no render adds anything after this, until a new one begins): the
    // frames of a buffer not yet full go on as a shorter buffer, so that the block has every frame
    // rendered, then drain().
    void finish();
    // Buffers dropped because the ring was full, since the last call.
    std::int64_t takeDropped() { return m_dropped.exchange(0); }
    // Tests: the next `buffers` buffers that any tap hands on are dropped as a full ring drops
    // them (a stall of the block, in a render that would otherwise wait for it).
    static void dropForTesting(int buffers) { s_dropsForTesting.store(buffers); }

private:
    friend class TapWorker;
    TapRelay(const AudioFormat& format, int bufferSize, Block block);
    // Hands m_pending on (its frameLength frames).
    void handOn();
    // The worker: runs the block on every buffer in the ring.
    void deliver();
    // Runs the block on one buffer; an exception it throws is noted and goes no further.
    void runBlock(const AudioPCMBuffer& buffer, std::int64_t sampleTime);

    const AudioFormat m_format;
    const int m_bufferSize;
    Block m_block;

    // The render's side.
    AudioPCMBuffer m_pending;
    std::int64_t m_sampleTime = 0;
    bool m_adding = false;  // inside add() (a block run there that stops the render finishes nothing)

    // The ring: slot i holds up to m_bufferSize frames of each channel, their count, and its
    // sample time.
    FifoIndex m_ring;
    std::vector<float> m_samples;
    std::vector<int> m_lengths;
    std::vector<std::int64_t> m_times;
    std::atomic<std::uint64_t> m_handed{0};             // buffers put into the ring
    mutable std::atomic<std::uint64_t> m_delivered{0};  // and given to the block
    std::atomic<std::int64_t> m_dropped{0};
    static inline std::atomic<int> s_dropsForTesting{0};

    // The worker's side.
    AudioPCMBuffer m_out;
};

}  // namespace kit::detail

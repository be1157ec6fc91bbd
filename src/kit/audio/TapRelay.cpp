#include "kit/audio/TapRelay.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioSystem.h"

namespace kit::detail {

// One thread for the taps of the process: it runs their blocks on what the renders handed on.
// It sleeps on a counter that the output's thread moves (a futex wake, no lock).
class TapWorker {
public:
    static TapWorker& shared() {
        static TapWorker* worker = new TapWorker();  // never destroyed: its thread runs to exit
        return *worker;
    }

    void add(const std::shared_ptr<TapRelay>& relay) {
        std::lock_guard lock(m_mutex);
        m_relays.push_back(relay);
        if (!m_started) {
            m_started = true;
            std::thread([this] { loop(); }).detach();
        }
    }

    // Any thread: something to do.
    void wake() {
        m_ticket.fetch_add(1, std::memory_order_release);
        m_ticket.notify_one();
    }

    static bool isWorkerThread() { return t_onWorker; }

private:
    TapWorker() = default;

    void loop() {
        t_onWorker = true;
        std::vector<std::shared_ptr<TapRelay>> relays;
        for (;;) {
            const std::uint32_t seen = m_ticket.load(std::memory_order_acquire);
            {
                std::lock_guard lock(m_mutex);
                std::erase_if(m_relays, [](const auto& r) { return r.expired(); });
                for (auto& r : m_relays)
                    if (auto relay = r.lock()) relays.push_back(std::move(relay));
            }
            for (auto& r : relays) r->deliver();
            relays.clear();  // a relay let go of by its tap goes here, off the output's thread
            m_ticket.wait(seen, std::memory_order_acquire);
        }
    }

    std::mutex m_mutex;  // the relay list (never taken by the output's thread)
    std::vector<std::weak_ptr<TapRelay>> m_relays;
    bool m_started = false;
    std::atomic<std::uint32_t> m_ticket{0};
    static thread_local bool t_onWorker;
};

thread_local bool TapWorker::t_onWorker = false;

namespace {
std::size_t tapFrameBytes(const AudioFormat& format) {
    return sizeof(float) * static_cast<std::size_t>(std::max(1, format.channels));
}

// The frames asked for, as many as kBufferBytes hold.
int tapBufferFrames(const AudioFormat& format, int bufferSize) {
    return std::clamp(bufferSize, 1, framesWithin(format, TapRelay::kBufferBytes));
}

// kRingSeconds of buffers (8 at the least), as many as kRingBytes hold.
std::size_t tapRingSlots(const AudioFormat& format, int bufferFrames) {
    const std::size_t slotBytes = tapFrameBytes(format) * static_cast<std::size_t>(bufferFrames);
    const double most = static_cast<double>(std::clamp<std::size_t>(TapRelay::kRingBytes / slotBytes, 8, 4096));
    const double rate = std::isfinite(format.sampleRate) ? std::max(1.0, format.sampleRate) : 1.0;
    return static_cast<std::size_t>(std::clamp(std::ceil(TapRelay::kRingSeconds * rate / bufferFrames), 8.0, most));
}
}  // namespace

TapRelay::TapRelay(const AudioFormat& format, int bufferSize, Block block)
    : m_format(format),
      m_bufferSize(tapBufferFrames(format, bufferSize)),
      m_block(std::move(block)),
      m_pending(format, m_bufferSize),
      m_ring(tapRingSlots(format, m_bufferSize)),
      m_samples(m_ring.capacity() * static_cast<std::size_t>(m_bufferSize) * std::max(1, format.channels)),
      m_lengths(m_ring.capacity()),
      m_times(m_ring.capacity()),
      m_out(format, m_bufferSize) {}

std::size_t TapRelay::bytes() const {
    return m_samples.size() * sizeof(float) + 2 * tapFrameBytes(m_format) * static_cast<std::size_t>(m_bufferSize);
}

std::shared_ptr<TapRelay> TapRelay::make(const AudioFormat& format, int bufferSize, Block block) {
    std::shared_ptr<TapRelay> relay(new TapRelay(format, bufferSize, std::move(block)));
    TapWorker::shared().add(relay);
    return relay;
}

void TapRelay::add(const AudioPCMBuffer& in, int frames) {
    m_adding = true;
    int done = 0;
    while (done < frames) {
        const int at = m_pending.frameLength();
        const int n = std::min(frames - done, m_bufferSize - at);
        AudioConverter::mapChannels(in, done, m_pending, at, n);
        m_pending.setFrameLength(at + n);
        done += n;
        if (m_pending.frameLength() == m_bufferSize) {
            handOn();
            m_sampleTime += m_bufferSize;  // a dropped buffer's time passes too
            m_pending.setFrameLength(0);
        }
    }
    m_adding = false;
}

void TapRelay::handOn() {
    if (s_dropsForTesting.load(std::memory_order_relaxed) > 0 && s_dropsForTesting.fetch_sub(1) > 0) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!AudioSystem::isRealtimeRender()) {
        // Nobody listens in real time: the block runs here, after what the worker still has.
        drain();
        runBlock(m_pending, m_sampleTime);
        return;
    }
    const auto g = m_ring.prepareToWrite(1);
    if (g.total() == 0) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::size_t frames = static_cast<std::size_t>(m_bufferSize);
    const int length = m_pending.frameLength();
    float* slot = m_samples.data() + g.start1 * frames * static_cast<std::size_t>(m_format.channels);
    for (int c = 0; c < m_format.channels; ++c)
        std::copy_n(m_pending.channelData(c), length, slot + static_cast<std::size_t>(c) * frames);
    m_lengths[g.start1] = length;
    m_times[g.start1] = m_sampleTime;
    m_ring.finishedWrite(1);
    m_handed.fetch_add(1, std::memory_order_release);
    TapWorker::shared().wake();
}

void TapRelay::deliver() {
    const std::size_t frames = static_cast<std::size_t>(m_bufferSize);
    for (;;) {
        const auto g = m_ring.prepareToRead(1);
        if (g.total() == 0) return;
        const float* slot = m_samples.data() + g.start1 * frames * static_cast<std::size_t>(m_format.channels);
        const int length = m_lengths[g.start1];
        for (int c = 0; c < m_format.channels; ++c)
            std::copy_n(slot + static_cast<std::size_t>(c) * frames, length, m_out.channelData(c));
        m_out.setFrameLength(length);
        const std::int64_t time = m_times[g.start1];
        m_ring.finishedRead(1);
        runBlock(m_out, time);
        m_delivered.fetch_add(1, std::memory_order_release);
        m_delivered.notify_all();
    }
}

void TapRelay::runBlock(const AudioPCMBuffer& buffer, std::int64_t sampleTime) {
    // A block that throws loses that buffer only, wherever it runs (the failure is noted as a
    // render's): the worker goes on, and drain() still sees the buffer delivered.
    renderSafely([&] { m_block(buffer, sampleTime); });
}

void TapRelay::finish() {
    if (const int length = m_pending.frameLength(); length > 0 && !m_adding) {
        handOn();
        m_sampleTime += length;
        m_pending.setFrameLength(0);
    }
    drain();
}

void TapRelay::drain() const {
    if (TapWorker::isWorkerThread()) return;
    const std::uint64_t target = m_handed.load(std::memory_order_acquire);
    for (std::uint64_t seen = m_delivered.load(std::memory_order_acquire); seen < target;
         seen = m_delivered.load(std::memory_order_acquire))
        m_delivered.wait(seen, std::memory_order_acquire);
}

}  // namespace kit::detail

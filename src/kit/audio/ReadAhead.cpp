#include "kit/audio/ReadAhead.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSystem.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"

namespace kit::detail {

// One thread for every stream of the process: it converts where a ring has room and queues the
// reports of real-time renders on the main queue. It sleeps on a counter that the output's
// thread moves (a futex wake, no lock).
class ReadAheadWorker {
public:
    static ReadAheadWorker& shared() {
        static ReadAheadWorker* worker = new ReadAheadWorker();  // never destroyed: its thread runs to exit
        return *worker;
    }

    void add(std::shared_ptr<ReadAhead> stream) {
        {
            std::lock_guard lock(m_mutex);
            m_streams.push_back(std::move(stream));
            if (!m_started) {
                m_started = true;
                std::thread([this] { loop(); }).detach();
            }
        }
        wake();
    }

    // Any thread: something to do.
    void wake() {
        m_ticket.fetch_add(1, std::memory_order_release);
        m_ticket.notify_one();
    }

    // The output's thread (one at a time): `r` (holding itself in `keep`) is queued on the main
    // queue when `run`, otherwise let go of; false when the queue is full.
    bool report(RenderReport* r, bool run) {
        if (!m_reports.push(Handed{r, run})) return false;
        wake();
        return true;
    }

private:
    ReadAheadWorker() = default;

    void loop() {
        std::vector<std::shared_ptr<ReadAhead>> streams;
        for (;;) {
            const std::uint32_t seen = m_ticket.load(std::memory_order_acquire);
            Handed h;
            while (m_reports.pop(h)) {
                std::shared_ptr<RenderReport> kept = std::move(h.report->keep);
                if (h.run) DispatchQueue::main().async([kept = std::move(kept)] { kept->run(); });
            }
            {
                std::lock_guard lock(m_mutex);
                std::erase_if(m_streams, [](const auto& s) {
                    return s->m_cancelled.load() || s->m_complete.load(std::memory_order_acquire);
                });
                streams = m_streams;
            }
            for (auto& s : streams) s->fill();
            streams.clear();  // a stream let go by its owner closes its file here
            m_ticket.wait(seen, std::memory_order_acquire);
        }
    }

    std::mutex m_mutex;  // the stream list (never taken by the output's thread)
    std::vector<std::shared_ptr<ReadAhead>> m_streams;
    bool m_started = false;
    std::atomic<std::uint32_t> m_ticket{0};
    struct Handed {
        RenderReport* report = nullptr;
        bool run = false;
    };
    SpscFifo<Handed> m_reports{256};
};

namespace {
// Hands the render's reference to `report` to the worker; false (the reference still the
// caller's) when its queue is full or the render is not a real-time one.
bool handToWorker(std::shared_ptr<RenderReport>& report, bool run) {
    if (!AudioSystem::isRealtimeRender()) return false;
    RenderReport* r = report.get();
    r->keep = std::move(report);
    if (ReadAheadWorker::shared().report(r, run)) return true;
    report = std::move(r->keep);
    return false;
}
}  // namespace

void postFromRender(std::shared_ptr<RenderReport>&& report) {
    if (!report || handToWorker(report, true)) return;
    DispatchQueue::main().async([report = std::move(report)] { report->run(); });
}

void releaseFromRender(std::shared_ptr<RenderReport>&& report) {
    if (!report || handToWorker(report, false)) return;
    report.reset();
}

namespace {
// The output's rate as far as sizes go (a rate the converters take).
double sizingRate(double hz) {
    return std::isfinite(hz) ? std::clamp(hz, RateConverter::kMinRate, RateConverter::kMaxRate) : 44100.0;
}

// Source frames converted at a time: as many as make at most `blockFrames` output frames (a
// 1000 Hz file played at 48 kHz is read a few frames at a time), `blockFrames` when the source
// is as fast as the output or faster.
int sourceBlockFrames(const AudioFormat& source, const AudioFormat& output, int blockFrames) {
    blockFrames = std::max(1, blockFrames);
    const double ratio = sizingRate(output.sampleRate) / std::max(source.sampleRate, 1e-9);
    if (!(ratio > 1)) return blockFrames;
    return std::max(1, static_cast<int>(std::min<double>(blockFrames, blockFrames / ratio)));
}

// The frames of a block as many as kBlockBytes hold, of whichever side has more channels: a
// source that declares a thousand channels is read a few frames at a time.
int boundedBlockFrames(const AudioFormat& source, const AudioFormat& output, int blockFrames) {
    const AudioFormat widest{output.sampleRate, std::max(source.channels, output.channels)};
    return std::min(std::max(1, blockFrames), framesWithin(widest, ReadAhead::kBlockBytes));
}

// Room for four converted blocks, so that the worker stays well ahead of any render, and never
// more than a second of the output it feeds nor kRingBytes, whatever the source's header says.
std::size_t ringFrames(const AudioFormat& source, const AudioFormat& output, int sourceBlock) {
    const double rate = sizingRate(output.sampleRate);
    const double ratio = std::min(rate / std::max(source.sampleRate, 1e-9), rate);
    const auto block = static_cast<std::size_t>(std::ceil(sourceBlock * ratio)) + 64;
    return std::min({block * 4, static_cast<std::size_t>(std::ceil(rate)),
                     static_cast<std::size_t>(framesWithin(output, ReadAhead::kRingBytes))});
}
}  // namespace

ReadAhead::ReadAhead(const AudioFormat& source, const AudioFormat& output, const Options& options)
    : m_source(source),
      m_output(output),
      m_options(options),
      m_ratio(output.sampleRate / source.sampleRate),
      m_channels(output.channels),
      m_sourceBlock(sourceBlockFrames(source, output, boundedBlockFrames(source, output, options.blockFrames))),
      m_ring(ringFrames(source, output, m_sourceBlock)) {}

std::shared_ptr<ReadAhead> ReadAhead::make(std::shared_ptr<AudioFile> file, AudioPCMBuffer buffer,
                                           const AudioFormat& source, const AudioFormat& output) {
    return make(std::move(file), std::move(buffer), source, output, Options{});
}

std::shared_ptr<ReadAhead> ReadAhead::make(std::shared_ptr<AudioFile> file, AudioPCMBuffer buffer,
                                           const AudioFormat& source, const AudioFormat& output,
                                           const Options& options) {
    std::shared_ptr<ReadAhead> s(new ReadAhead(source, output, options));
    s->m_loops = options.loops;
    s->m_file = std::move(file);
    s->m_buffer = std::move(buffer);
    s->m_rate = std::make_unique<RateConverter>(output.channels, source.sampleRate, output.sampleRate);
    s->m_samples.resize(s->m_ring.capacity() * static_cast<std::size_t>(s->m_channels));
    // The first block now, on the caller's thread: the sound starts with the next render.
    s->convertBlock();
    if (s->fillStep()) ReadAheadWorker::shared().add(s);
    return s;
}

ReadAhead::~ReadAhead() = default;

void ReadAhead::cancel() {
    m_cancelled.store(true);
    m_progress.fetch_add(1, std::memory_order_release);
    m_progress.notify_all();
    ReadAheadWorker::shared().wake();
}

void ReadAhead::markComplete() {
    m_file.reset();  // the reader is closed here, off the output's thread
    m_complete.store(true, std::memory_order_release);
    m_progress.fetch_add(1, std::memory_order_release);
    m_progress.notify_all();
}

bool ReadAhead::fill() {
    if (m_complete.load(std::memory_order_relaxed)) return false;
    m_wanted.store(false);
    while (fillStep()) {
        if (m_ring.freeSpace() == 0 || m_sourceEnded || m_cancelled.load()) return true;
        convertBlock();
    }
    return false;
}

bool ReadAhead::fillStep() {
    pushConverted();
    if (m_sourceEnded && m_pushed >= m_outputEnd) {
        markComplete();
        return false;
    }
    return !m_cancelled.load();
}

// Puts converted frames into the ring: never beyond the length the whole source converts to
// (round(frames * ratio), known before the end because it only grows with what was read).
void ReadAhead::pushConverted() {
    const int ch = m_channels;
    const std::int64_t limit = m_outputEnd >= 0         ? m_outputEnd
                               : !m_options.exactLength ? std::numeric_limits<std::int64_t>::max()
                                                        : std::llround(m_sourceRead * m_ratio);
    const std::int64_t converted = m_pushed + static_cast<std::int64_t>(m_pending.size() / ch);
    const std::int64_t ready = std::max<std::int64_t>(0, std::min(converted, limit) - m_pushed);
    const auto g = m_ring.prepareToWrite(static_cast<std::size_t>(ready));
    std::copy_n(m_pending.begin(), g.size1 * ch, m_samples.begin() + static_cast<std::ptrdiff_t>(g.start1 * ch));
    std::copy_n(m_pending.begin() + static_cast<std::ptrdiff_t>(g.size1 * ch), g.size2 * ch,
                m_samples.begin() + static_cast<std::ptrdiff_t>(g.start2 * ch));
    m_ring.finishedWrite(g.total());
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(g.total() * ch));
    m_pushed += static_cast<std::int64_t>(g.total());
    // At the end, what the resampler still holds beyond the length is dropped.
    if (m_sourceEnded && m_pushed >= m_outputEnd) m_pending.clear();
    if (g.total() > 0) {
        m_progress.fetch_add(1, std::memory_order_release);
        m_progress.notify_all();
    }
}

bool ReadAhead::convertBlock() {
    if (m_sourceEnded) return false;
    const int ic = m_source.channels;
    const int oc = m_output.channels;
    // The next block of the source, interleaved.
    const int blockFrames = m_sourceBlock;
    m_block.resize(static_cast<std::size_t>(blockFrames) * std::max(ic, oc));
    int got = 0;
    if (m_file) {
        auto n = m_file->readInterleaved(m_block.data(), blockFrames);
        if (!n) {
            log(fmt::format("Audio: reading “{}” failed after {} frames: {}", m_file->url().filename().string(),
                            m_sourceRead, n.error().description));
            m_failed.store(true, std::memory_order_release);
        }
        got = n ? *n : 0;  // the play ends where the file could not be read
    } else {
        got = static_cast<int>(std::min<std::int64_t>(blockFrames, m_buffer.frameLength() - m_sourceRead));
        for (int c = 0; c < ic; ++c) {
            const float* src = m_buffer.channelData(c) + m_sourceRead;
            for (int i = 0; i < got; ++i) m_block[static_cast<std::size_t>(i) * ic + c] = src[i];
        }
    }
    got = std::max(0, got);
    m_sourceRead += got;
    if (ic != oc) {
        float* b = m_block.data();
        if (oc == 1) {
            const float scale = 1.0f / static_cast<float>(ic);
            for (int i = 0; i < got; ++i) {
                float sum = 0;
                for (int k = 0; k < ic; ++k) sum += b[static_cast<std::size_t>(i) * ic + k];
                b[i] = sum * scale;
            }
        } else if (oc < ic) {
            // In place from the start: the output frame i is at or before the input frame i.
            for (int i = 0; i < got; ++i)
                for (int c = 0; c < oc; ++c)
                    b[static_cast<std::size_t>(i) * oc + c] = b[static_cast<std::size_t>(i) * ic + c];
        } else {
            // In place from the end: the output frame i is at or after the input frame i.
            for (int i = got - 1; i >= 0; --i)
                for (int c = oc - 1; c >= 0; --c)
                    b[static_cast<std::size_t>(i) * oc + c] = b[static_cast<std::size_t>(i) * ic + std::min(c, ic - 1)];
        }
    }
    const bool end = got == 0;
    if (got > 0 || m_rate->isPassThrough()) m_rate->process(m_block.data(), got, end, m_pending);
    if (end) {
        if (!m_rate->isPassThrough()) m_rate->process(nullptr, 0, true, m_pending);  // resets it too
        const std::int64_t converted = m_pushed + static_cast<std::int64_t>(m_pending.size() / oc);
        const int loops = m_loops.load();
        if (m_file && !m_failed.load() && m_sourceRead > 0 && (loops < 0 || m_loopsDone < loops) &&
            m_loopEnds.push(converted)) {
            // Again from the start, straight after what this loop gave.
            ++m_loopsDone;
            m_file->setFramePosition(0);
            m_sourceRead = 0;
            return true;
        }
        m_sourceEnded = true;
        if (m_options.exactLength) {
            // The resampler's last few frames are cut, or silence makes up what it held back.
            m_outputEnd = std::llround(m_sourceRead * m_ratio);
            m_pending.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, m_outputEnd - m_pushed)) * oc, 0.0f);
        } else {
            m_outputEnd = converted;
        }
    }
    return true;
}

int ReadAhead::take(AudioPCMBuffer& out, int offset, int frames, float gain) {
    if (frames <= 0) return 0;
    if (AudioSystem::isRealtimeRender()) return takeReady(out, offset, frames, gain);
    // Nobody listens in real time: wait for the worker rather than play a gap, a ring at a time
    // (a render may want more than the ring holds: it takes what is ready and waits for the rest).
    int done = 0;
    while (done < frames) {
        const std::size_t want = std::min(static_cast<std::size_t>(frames - done), m_ring.capacity());
        for (;;) {
            const std::uint32_t seen = m_progress.load(std::memory_order_acquire);
            if (m_ring.readyToRead() >= want || m_complete.load(std::memory_order_acquire) || m_cancelled.load()) break;
            if (!m_wanted.exchange(true)) ReadAheadWorker::shared().wake();
            m_progress.wait(seen, std::memory_order_acquire);
        }
        const int got = takeReady(out, offset + done, frames - done, gain);
        done += got;
        if (got == 0) break;  // the source has ended (or the stream was cancelled)
    }
    return done;
}

int ReadAhead::takeReady(AudioPCMBuffer& out, int offset, int frames, float gain) {
    const auto g = m_ring.prepareToRead(static_cast<std::size_t>(frames));
    const int ch = m_channels;
    AudioConverter::mapInterleaved(m_samples.data() + g.start1 * ch, ch, out, offset, static_cast<int>(g.size1), gain);
    if (g.size2 > 0)
        AudioConverter::mapInterleaved(m_samples.data() + g.start2 * ch, ch, out, offset + static_cast<int>(g.size1),
                                       static_cast<int>(g.size2), gain);
    m_ring.finishedRead(g.total());
    // Half the ring free: time for the worker to convert more.
    if (!m_complete.load(std::memory_order_relaxed) && m_ring.freeSpace() * 2 >= m_ring.capacity() &&
        !m_wanted.exchange(true))
        ReadAheadWorker::shared().wake();
    return static_cast<int>(g.total());
}

bool ReadAhead::finished() const {
    return m_complete.load(std::memory_order_acquire) && m_ring.readyToRead() == 0;
}

}  // namespace kit::detail

#include "kit/audio/AudioUnits.h"

#include <SoundTouch.h>
#include <sox.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioSystem.h"

namespace kit {

namespace detail {

// One libsox effect on a mono stream, driven directly through its handler (no chain, no files).
class SoxEffect {
public:
    // `maxFrames`: the most one process() takes without allocating.
    static std::unique_ptr<SoxEffect> make(const std::string& name, const std::vector<std::string>& args, double rate,
                                           int maxFrames) {
        static std::mutex mutex;  // libsox's option parsing and globals are not thread-safe
        std::lock_guard lock(mutex);
        static const bool ready = [] {
            if (sox_init() != SOX_SUCCESS) return false;
            sox_get_globals()->verbosity = 0;
            return true;
        }();
        if (!ready) return nullptr;
        const sox_effect_handler_t* h = sox_find_effect(name.c_str());
        if (!h) return nullptr;
        sox_effect_t* e = sox_create_effect(h);
        if (!e) return nullptr;
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (auto& a : copies) argv.push_back(a.data());
        if (sox_effect_options(e, static_cast<int>(argv.size()), argv.data()) != SOX_SUCCESS) {
            e->flows = 0;
            sox_delete_effect(e);
            return nullptr;
        }
        e->in_signal = sox_signalinfo_t{rate, 1, 32, 0, nullptr};
        e->out_signal = e->in_signal;
        e->flows = 1;
        e->flow = 0;
        int rc = e->handler.start ? e->handler.start(e) : SOX_SUCCESS;
        if ((rc != SOX_SUCCESS && rc != SOX_EFF_NULL) || e->out_signal.channels != 1) {
            sox_delete_effect(e);
            return nullptr;
        }
        auto made = std::unique_ptr<SoxEffect>(new SoxEffect(e, rc == SOX_EFF_NULL));
        made->m_in.reserve(static_cast<std::size_t>(maxFrames));
        made->m_out.reserve(static_cast<std::size_t>(maxFrames));
        // Effects grow their buffers as they first work: silence through them here lets them, and
        // leaves their state as it was (silence in, silence held).
        std::vector<float> silence(static_cast<std::size_t>(maxFrames), 0.0f);
        made->process(silence.data(), silence.data(), maxFrames);
        for (int i = 0; i < 8; ++i) made->process(silence.data(), silence.data(), 512);
        return made;
    }
    ~SoxEffect() { sox_delete_effect(m_e); }

    // n samples in, n samples out (an effect that holds samples back is padded in front).
    void process(const float* in, float* out, int n) {
        if (m_null) {
            std::copy(in, in + n, out);
            return;
        }
        m_in.resize(n);
        m_out.resize(n);
        for (int i = 0; i < n; ++i) {
            double v = std::clamp(static_cast<double>(in[i]), -1.0, 1.0) * 2147483647.0;
            m_in[i] = static_cast<sox_sample_t>(v);
        }
        size_t consumed = 0, produced = 0;
        for (int guard = 0; consumed < static_cast<size_t>(n) && guard < 64; ++guard) {
            size_t isamp = n - consumed, osamp = n - produced;
            if (osamp == 0) break;
            m_e->handler.flow(m_e, m_in.data() + consumed, m_out.data() + produced, &isamp, &osamp);
            consumed += isamp;
            produced += osamp;
        }
        const size_t pad = n - produced;
        std::fill(out, out + pad, 0.0f);
        for (size_t i = 0; i < produced; ++i) out[pad + i] = static_cast<float>(m_out[i] / 2147483648.0);
    }

private:
    SoxEffect(sox_effect_t* e, bool null) : m_e(e), m_null(null) {}
    sox_effect_t* m_e;
    bool m_null;
    std::vector<sox_sample_t> m_in, m_out;
};

}  // namespace detail

namespace {
float clampPercent(float p) {
    return std::isfinite(p) ? std::clamp(p, 0.0f, 100.0f) : 0.0f;
}

float peak(const float* x, int n) {
    float m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Time-pitch

// SoundTouch, with a flush that allocates nothing (SoundTouch's own makes a block of silence on
// the heap each time): the same silence pushed through, the output cut to the same length.
class AudioUnitTimePitch::Stretcher : public soundtouch::SoundTouch {
public:
    // Set up for `f` at `rate` and `cents`. `warm`: for renders heard in real time, its buffers
    // grown beforehand (see below).
    static std::unique_ptr<Stretcher> make(const AudioFormat& f, float rate, float cents, bool warm) {
        auto st = std::make_unique<Stretcher>();
        st->setSampleRate(static_cast<unsigned>(f.sampleRate));
        st->setChannelCount(f.channels);
        st->setTempo(rate);
        st->setPitchSemiTones(cents / 100.0f);
        if (warm) st->warmUp(f.channels, rate);
        return st;
    }
    void setChannelCount(int channels) {
        setChannels(static_cast<unsigned>(channels));
        m_silence.assign(static_cast<std::size_t>(kFlushFrames) * channels, 0.0f);
    }
    void put(const float* samples, unsigned frames) {
        m_expectedOut += static_cast<double>(frames) / (rate * tempo);
        putSamples(samples, frames);
    }
    unsigned take(float* out, unsigned frames) {
        const unsigned got = receiveSamples(out, frames);
        m_output += got;
        return got;
    }
    // Pushes silence until the frames still expected are out; returns how many frames to take
    // (what is beyond them is let go by the next clear()).
    unsigned flushQuietly() {
        const long still = std::max(0L, static_cast<long>(m_expectedOut + 0.5) - m_output);
        for (int i = 0; still > static_cast<long>(numSamples()) && i < 200; ++i)
            putSamples(m_silence.data(), kFlushFrames);
        return static_cast<unsigned>(std::min<long>(still, numSamples()));
    }
    // The rate changed during a stream: what is not processed yet comes out at the new one.
    void changeTempo(float newTempo) {
        const double unprocessed = numUnprocessedSamples();
        m_expectedOut -= unprocessed / (rate * tempo);
        setTempo(newTempo);
        m_expectedOut += unprocessed / (rate * tempo);
    }
    void restart() {
        clear();
        m_expectedOut = 0;
        m_output = 0;
    }

private:
    // SoundTouch grows its buffers as it first works, and further when the rate changes: let it
    // grow them here, on silence, at the rate set and at both ends of the range the render may
    // follow in place, and then forget that silence. Its clear() does not quite bring back a fresh
    // state, so renders that are not heard in real time (a recording, the manual clock) start
    // fresh and may let it allocate.
    void warmUp(int channels, float rateSet) {
        std::vector<float> silence(static_cast<std::size_t>(kMaxRenderFrames) * channels, 0.0f);
        // At the fastest rate, enough to fill what the stretcher needs before it gives anything
        // (some 32 × 1,500 frames); at the slowest, enough for its output to reach its largest.
        const std::pair<float, int> passes[] = {{32.0f, 160}, {1.0f / 32.0f, 16}, {rateSet, 32}};
        for (const auto& [r, puts] : passes) {
            setTempo(r);
            for (int i = 0; i < puts; ++i) {
                put(silence.data(), 512);
                while (take(silence.data(), kMaxRenderFrames) > 0) {
                }
            }
            restart();
        }
        // Then well beyond what a stream leaves queued when it ends, so that the flush at its end
        // (which pushes silence until the frames still owed are out) finds room already made.
        for (int i = 0; i < 16; ++i) put(silence.data(), 512);
        for (unsigned n = flushQuietly(); n > 0;) {
            const unsigned got = take(silence.data(), std::min<unsigned>(n, kMaxRenderFrames));
            n = got == 0 ? 0 : n - std::min(n, got);
        }
        restart();
    }

    static constexpr unsigned kFlushFrames = 128;
    std::vector<float> m_silence;
    double m_expectedOut = 0;
    long m_output = 0;
};

// What publish() hands to the render: a stretcher set up for one format, rate and pitch, and room
// for the render's buffers. The render keeps the stretcher and whichever room is larger than its
// own, and hands the rest back (the stretcher it replaced, what it let go), to be freed off its
// thread.
struct AudioUnitTimePitch::Prepared {
    std::unique_ptr<Stretcher> st;
    AudioFormat format{0, 0};
    float rate = 1, pitch = 0;
    bool dropQueued = false;
    std::vector<float> fifo, scratch;
    std::vector<Pending> pending;
    std::vector<Marker> inMarkers;
    AudioPCMBuffer in;
};

namespace {
// Render: what `held` holds moves into `room` and the two swap, when `room` is the larger (it
// holds them without allocating); the smaller goes back with `room`.
template <typename T>
void keepLargerRoom(std::vector<T>& held, std::vector<T>& room) {
    if (room.capacity() <= held.capacity() || room.capacity() < held.size()) return;
    room.clear();
    std::move(held.begin(), held.end(), std::back_inserter(room));
    held.swap(room);
}
}  // namespace

AudioUnitTimePitch::AudioUnitTimePitch() = default;

AudioUnitTimePitch::~AudioUnitTimePitch() {
    delete m_published.exchange(nullptr);
    for (Prepared* p = nullptr; m_replaced.pop(p);) delete p;
}

void AudioUnitTimePitch::setRate(float rate) {
    if (!std::isfinite(rate)) return;
    m_rate = std::clamp(rate, 1.0f / 32.0f, 32.0f);  // the render follows it in place
}

void AudioUnitTimePitch::setPitch(float cents) {
    if (!std::isfinite(cents)) return;
    const float p = std::clamp(cents, -2400.0f, 2400.0f);
    if (m_pitch.exchange(p) != p) publish(false);
}

void AudioUnitTimePitch::reset() {
    if (!publish(true)) m_resetRequested = true;
}

void AudioUnitTimePitch::prepareToRender() {
    if (!isInputConnected(0)) return;
    const AudioFormat f = inputFormat(0);
    const bool realtime = engine() && engine()->rendersInRealTime();
    {
        std::lock_guard lock(m_publishMutex);
        // Already handed over for this format (and every change since, as it came).
        if (m_preparedFormat == f && m_preparedRealtime == realtime) return;
        m_preparedFormat = f;
        m_preparedRealtime = realtime;
    }
    publish(m_resetRequested.exchange(false));
}

bool AudioUnitTimePitch::publish(bool dropQueued) {
    std::lock_guard lock(m_publishMutex);
    if (!m_preparedFormat) return false;
    // Taken back first: what the render handed back before is then all it can hand back until
    // the next one is published (at most two between two calls; the queue holds eight).
    std::unique_ptr<Prepared> unclaimed(m_published.exchange(nullptr, std::memory_order_acq_rel));
    if (unclaimed) dropQueued = dropQueued || unclaimed->dropQueued;
    unclaimed.reset();
    for (Prepared* done = nullptr; m_replaced.pop(done);) delete done;

    const AudioFormat f = *m_preparedFormat;
    const auto ch = static_cast<std::size_t>(f.channels);
    auto p = std::make_unique<Prepared>();
    p->format = f;
    p->rate = m_rate;
    p->pitch = m_pitch;
    p->dropQueued = dropQueued;
    p->st = Stretcher::make(f, p->rate, p->pitch, m_preparedRealtime);
    p->fifo.reserve(static_cast<std::size_t>(kMaxRenderFrames) * 8 * ch);
    p->scratch.reserve(static_cast<std::size_t>(kMaxRenderFrames) * ch);
    p->pending.reserve(16);
    p->inMarkers.reserve(16);
    p->in = AudioPCMBuffer(f, kMaxRenderFrames);
    m_published.store(p.release(), std::memory_order_release);
    return true;
}

void AudioUnitTimePitch::takePublished() {
    Prepared* p = m_published.exchange(nullptr, std::memory_order_acq_rel);
    if (!p) return;
    if (p->dropQueued || !m_st || !(m_configured == p->format)) {
        // What the unit holds is let go: the new (empty) rooms come in, the old go back with it.
        m_fifo.swap(p->fifo);
        m_pending.swap(p->pending);
        m_streaming = false;
        m_inSince = m_outSince = m_inAtRate = 0;
        m_owedBefore = 0;
    } else {
        // What the stretcher in use still holds comes out first, at its own rate, as the end of
        // a stream; the new one takes the rest.
        if (m_streaming) finishStream(nullptr);
        keepLargerRoom(m_fifo, p->fifo);
        keepLargerRoom(m_pending, p->pending);
    }
    keepLargerRoom(m_scratch, p->scratch);
    keepLargerRoom(m_inMarkers, p->inMarkers);
    if (!(m_in.format() == p->format) || m_in.frameCapacity() < p->in.frameCapacity()) std::swap(m_in, p->in);
    m_st.swap(p->st);
    m_configured = p->format;
    m_appliedRate = p->rate;
    m_appliedPitch = p->pitch;
    m_configuredHere = false;
    if (!m_replaced.push(p)) delete p;  // cannot happen (see publish)
}

void AudioUnitTimePitch::configureHere(const AudioFormat& f) {
    if (m_resetRequested.exchange(false)) m_st.reset();
    const float r = m_rate, p = m_pitch;
    if (!m_st || !(m_configured == f)) {
        m_st = Stretcher::make(f, r, p, false);
        m_configured = f;
        m_appliedRate = r;
        m_appliedPitch = p;
        m_configuredHere = true;
        m_fifo.clear();
        m_pending.clear();
        m_streaming = false;
        m_inSince = m_outSince = m_inAtRate = 0;
        m_owedBefore = 0;
        return;
    }
    if (p != m_appliedPitch) {
        m_st->setPitchSemiTones(p / 100.0f);
        m_appliedPitch = p;
    }
}

void AudioUnitTimePitch::followRate() {
    const float r = m_rate;
    if (r == m_appliedRate) return;
    // What the stretcher has processed is owed at the rate it was fed at; what it holds unprocessed
    // comes out at the new one.
    const std::int64_t unprocessed = m_st->numUnprocessedSamples();
    const std::int64_t processed = std::clamp(m_inSince - unprocessed, m_inAtRate, m_inSince);
    m_owedBefore += static_cast<double>(processed - m_inAtRate) / m_appliedRate;
    m_inAtRate = processed;
    m_st->changeTempo(r);
    m_appliedRate = r;
}

void AudioUnitTimePitch::drain() {
    const int ch = m_configured.channels;
    for (;;) {
        unsigned avail = m_st->numSamples();
        if (avail == 0) break;
        size_t at = m_fifo.size();
        m_fifo.resize(at + static_cast<size_t>(avail) * ch);
        unsigned got = m_st->take(m_fifo.data() + at, avail);
        m_fifo.resize(at + static_cast<size_t>(got) * ch);
        m_outSince += got;
        if (got == 0) break;
    }
}

void AudioUnitTimePitch::feed(const AudioPCMBuffer& in, int from, int to) {
    const int ch = m_configured.channels;
    const int n = to - from;
    if (n <= 0) return;
    m_scratch.resize(static_cast<size_t>(n) * ch);
    for (int c = 0; c < ch; ++c) {
        const float* src = in.channelData(std::min(c, in.format().channels - 1)) + from;
        for (int i = 0; i < n; ++i) m_scratch[static_cast<size_t>(i) * ch + c] = src[i];
    }
    m_st->put(m_scratch.data(), static_cast<unsigned>(n));
    m_inSince += n;
    drain();
}

void AudioUnitTimePitch::finishStream(std::shared_ptr<detail::RenderReport> fire) {
    const int ch = m_configured.channels;
    const std::int64_t expected =
        std::llround(m_owedBefore + static_cast<double>(m_inSince - m_inAtRate) / m_appliedRate);
    for (unsigned n = m_st->flushQuietly(); n > 0;) {
        const size_t at = m_fifo.size();
        m_fifo.resize(at + static_cast<size_t>(n) * ch);
        const unsigned got = m_st->take(m_fifo.data() + at, n);
        m_fifo.resize(at + static_cast<size_t>(got) * ch);
        m_outSince += got;
        n = got == 0 ? 0 : n - got;
    }
    // Keep exactly input / rate frames of this stream: the flush pads with silence. The FIFO ends
    // with what is left of this stream, after what is left of the ones before; part of this one
    // may have been handed out already, more than it is owed when the rate was raised during it.
    const auto queued = static_cast<std::int64_t>(m_fifo.size() / ch);
    const std::int64_t ofStream = std::min(queued, m_outSince);
    const std::int64_t handedOut = m_outSince - ofStream;
    const std::int64_t keep = queued - ofStream + std::max<std::int64_t>(0, expected - handedOut);
    m_fifo.resize(static_cast<size_t>(keep) * ch, 0.0f);
    m_st->restart();
    if (fire) m_pending.push_back(Pending{keep, std::move(fire)});
    m_inSince = m_outSince = m_inAtRate = 0;
    m_owedBefore = 0;
    m_streaming = false;
}

bool AudioUnitTimePitch::render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    takePublished();
    const AudioFormat inFmt = inputFormat(0);
    const bool ready = m_st && m_configured == inFmt;
    if (AudioSystem::isRealtimeRender()) {
        if (!ready) {
            // Nothing made for this input yet: it plays through unchanged until the main thread
            // has made it (never here).
            requestPrepare();
            return pullInput(0, frames, out, markers);
        }
    } else if (!ready || m_configuredHere) {
        configureHere(inFmt);
    }
    followRate();
    const int ch = m_configured.channels;
    bool active = m_streaming || !m_fifo.empty();
    for (int guard = 0; static_cast<int>(m_fifo.size() / ch) < frames && guard < 256; ++guard) {
        std::vector<Marker>& inMarkers = m_inMarkers;
        inMarkers.clear();
        bool upstream = pullInput(0, frames, m_in, inMarkers);
        if (!upstream && inMarkers.empty()) {
            if (m_streaming) {
                finishStream(nullptr);  // the source stopped without finishing its data
                continue;
            }
            m_fifo.resize(static_cast<size_t>(frames) * ch, 0.0f);  // idle: silence
            break;
        }
        active = true;
        std::sort(inMarkers.begin(), inMarkers.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
        int prev = 0;
        for (auto& m : inMarkers) {
            feed(m_in, prev, m.frame);
            m_streaming = true;
            finishStream(std::move(m.fire));
            prev = m.frame;
        }
        // After the end of a stream, silence is not a new stream.
        bool rest = false;
        for (int c = 0; c < m_in.format().channels && !rest; ++c)
            rest = peak(m_in.channelData(c) + prev, frames - prev) > 0.0f;
        if (prev == 0 || rest) {
            feed(m_in, prev, frames);
            m_streaming = true;
        }
    }
    // Hand out `frames` frames and the markers that fall within them.
    const int avail = static_cast<int>(m_fifo.size() / ch);
    const int n = std::min(frames, avail);
    AudioConverter::mapInterleaved(m_fifo.data(), ch, out, 0, n);
    m_fifo.erase(m_fifo.begin(), m_fifo.begin() + static_cast<std::ptrdiff_t>(n) * ch);
    std::size_t due = 0;
    while (due < m_pending.size() && m_pending[due].at <= n) {
        markers.push_back(Marker{static_cast<int>(m_pending[due].at), std::move(m_pending[due].fire)});
        ++due;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(due));
    for (auto& p : m_pending) p.at -= n;
    return active;
}

// ---------------------------------------------------------------------------------------------
// Distortion

namespace {
std::pair<std::string, std::vector<std::string>> distortionEffect(AudioUnitDistortionPreset p) {
    using P = AudioUnitDistortionPreset;
    switch (p) {
        case P::MultiEcho1:
            return {"echos", {"0.8", "0.7", "60", "0.45", "120", "0.3", "180", "0.2"}};
        case P::MultiEcho2:
            return {"echos", {"0.8", "0.7", "100", "0.5", "200", "0.35", "300", "0.25"}};
        case P::MultiEchoTight1:
            return {"echos", {"0.8", "0.8", "20", "0.4", "40", "0.3"}};
        case P::MultiEchoTight2:
            return {"echos", {"0.8", "0.8", "30", "0.5", "60", "0.35", "90", "0.2"}};
        default:
            return {"overdrive", {"20", "20"}};
    }
}
}  // namespace

SoxWetDryUnit::SoxWetDryUnit(float mixPercent) : m_mix(mixPercent) {}
SoxWetDryUnit::~SoxWetDryUnit() = default;

void SoxWetDryUnit::setWetDryMix(float percent) {
    m_mix = clampPercent(percent);
}

void SoxWetDryUnit::reset() {
    invalidateEffects();
}

void SoxWetDryUnit::prepareToRender() {
    if (!isInputConnected(0)) return;
    makeEffects(inputFormat(0));
}

void SoxWetDryUnit::makeEffects(const AudioFormat& f) {
    std::pair<std::string, std::vector<std::string>> made;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty && m_configured == f) return;
        made = effect();
    }
    // Made outside the lock: libsox loads with the first effect, and a render must not wait for it.
    std::vector<std::unique_ptr<detail::SoxEffect>> effects;
    for (int c = 0; c < f.channels; ++c)
        effects.push_back(detail::SoxEffect::make(made.first, made.second, f.sampleRate, kMaxRenderFrames));
    // m_in is the render's, which pulls into it without the lock: its room is handed over.
    AudioPCMBuffer room(f, kMaxRenderFrames);
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_effects, effects);
        m_configured = f;
        m_dirty = false;
        m_wet.reserve(kMaxRenderFrames);
        std::swap(m_room, room);
        m_roomReady = true;
    }
    // The effects and the room replaced are let go here, after the lock.
}

void SoxWetDryUnit::takeRoom() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock || !m_roomReady) return;
    m_roomReady = false;
    if (!(m_in.format() == m_room.format()) || m_in.frameCapacity() < m_room.frameCapacity()) std::swap(m_in, m_room);
}

void SoxWetDryUnit::invalidateEffects() {
    AudioFormat made;
    {
        std::lock_guard lock(m_mutex);
        m_dirty = true;
        made = m_configured;
    }
    // Made again for the format of the ones in use, without asking the graph (which a render
    // holds); for the connection's when none were made yet.
    if (made.isValid())
        makeEffects(made);
    else
        prepareToRender();
}

SoxWetDryUnit::Effects SoxWetDryUnit::configure(const AudioFormat& f) {
    if (AudioSystem::isRealtimeRender()) {
        // Never made here: invalidateEffects() and prepareToRender() make them on their thread and
        // swap them in whole. Until then the effects in use play on; without any for this format,
        // the input passes through and the main thread is asked to make them.
        if (!(m_configured == f) || m_effects.empty()) {
            requestPrepare();
            return Effects::Missing;
        }
        return Effects::Ready;
    }
    if (!m_dirty && m_configured == f) return Effects::Ready;
    m_effects.clear();
    auto [name, args] = effect();
    for (int c = 0; c < f.channels; ++c)
        m_effects.push_back(detail::SoxEffect::make(name, args, f.sampleRate, kMaxRenderFrames));
    m_configured = f;
    m_dirty = false;
    return Effects::New;
}

float SoxWetDryUnit::processWetDry(int frames) {
    const float mix = m_mix / 100.0f;
    m_wet.resize(frames);
    float wetPeak = 0;
    for (int c = 0; c < m_in.format().channels && c < static_cast<int>(m_effects.size()); ++c) {
        float* x = m_in.channelData(c);
        if (!m_effects[c]) continue;
        m_effects[c]->process(x, m_wet.data(), frames);
        wetPeak = std::max(wetPeak, peak(m_wet.data(), frames));
        for (int i = 0; i < frames; ++i) x[i] = x[i] * (1 - mix) + m_wet[i] * mix;
    }
    return wetPeak;
}

AudioUnitDistortion::AudioUnitDistortion() : SoxWetDryUnit(50.0f) {}
AudioUnitDistortion::~AudioUnitDistortion() = default;

void AudioUnitDistortion::loadFactoryPreset(AudioUnitDistortionPreset preset) {
    {
        std::lock_guard lock(m_mutex);
        m_preset = preset;
    }
    invalidateEffects();
}

std::pair<std::string, std::vector<std::string>> AudioUnitDistortion::effect() const {
    return distortionEffect(m_preset);
}

bool AudioUnitDistortion::render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    takeRoom();
    bool active = pullInput(0, frames, m_in, markers);
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock || configure(m_in.format()) == Effects::Missing) {
        AudioConverter::mapChannels(m_in, 0, out, 0, frames);
        return active;
    }
    bool ringing = processWetDry(frames) > 1e-6f;
    AudioConverter::mapChannels(m_in, 0, out, 0, frames);
    return active || ringing;
}

// ---------------------------------------------------------------------------------------------
// Reverb

namespace {
// reverberance %, HF damping %, room scale %, pre-delay ms
std::vector<std::string> reverbArguments(AudioUnitReverbPreset p) {
    using P = AudioUnitReverbPreset;
    auto a = [](int rev, int damp, int room, int predelay) {
        return std::vector<std::string>{"-w", std::to_string(rev),     std::to_string(damp), std::to_string(room),
                                        "0",  std::to_string(predelay)};
    };
    switch (p) {
        case P::SmallRoom:
            return a(30, 50, 25, 2);
        case P::MediumRoom:
            return a(45, 50, 45, 5);
        case P::LargeRoom:
            return a(60, 50, 70, 10);
        case P::MediumHall:
            return a(65, 45, 80, 15);
        case P::LargeHall:
            return a(80, 40, 100, 25);
        case P::Plate:
            return a(70, 20, 30, 0);
        case P::MediumChamber:
            return a(55, 50, 55, 8);
        case P::LargeChamber:
            return a(70, 50, 75, 12);
        case P::Cathedral:
            return a(95, 30, 100, 40);
        case P::LargeRoom2:
            return a(62, 55, 75, 10);
        case P::MediumHall2:
            return a(68, 45, 82, 15);
        case P::MediumHall3:
            return a(70, 40, 85, 20);
        case P::LargeHall2:
            return a(85, 40, 100, 30);
    }
    return a(50, 50, 100, 0);
}
}  // namespace

AudioUnitReverb::AudioUnitReverb() : SoxWetDryUnit(100.0f) {}
AudioUnitReverb::~AudioUnitReverb() = default;

void AudioUnitReverb::loadFactoryPreset(AudioUnitReverbPreset preset) {
    {
        std::lock_guard lock(m_mutex);
        m_preset = preset;
    }
    invalidateEffects();
}

void AudioUnitReverb::reset() {
    SoxWetDryUnit::reset();
    std::lock_guard lock(m_mutex);
    m_tailFrames = 0;
}

std::pair<std::string, std::vector<std::string>> AudioUnitReverb::effect() const {
    return {"reverb", reverbArguments(m_preset)};
}

bool AudioUnitReverb::render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    takeRoom();
    bool active = pullInput(0, frames, m_in, markers);
    std::unique_lock lock(m_mutex, std::try_to_lock);
    const AudioFormat f = m_in.format();
    const Effects effects = lock ? configure(f) : Effects::Missing;
    if (effects == Effects::Missing) {
        AudioConverter::mapChannels(m_in, 0, out, 0, frames);
        return active;
    }
    if (effects == Effects::New) m_tailFrames = 0;
    if (active)
        m_tailFrames = static_cast<int>(f.sampleRate * 12);  // longest tail of the presets
    else if (m_tailFrames <= 0)
        return false;  // nothing ringing: skip the work
    float wetPeak = processWetDry(frames);
    m_tailFrames -= frames;
    if (!active && wetPeak < 1e-7f) m_tailFrames = 0;
    AudioConverter::mapChannels(m_in, 0, out, 0, frames);
    return true;
}

}  // namespace kit

/*
 * Builds and renders a pull-based audio graph. The engine changes its nodes and connections under
 * a recursive lock, and after each change publishLocked copies them into an immutable Graph that
 * renders read without locking. renderCycle takes the latest Graph, points the thread-local
 * t_renderGraph at it, reads a tapped microphone that nothing pulls, then pulls the output node.
 * The output node's render pulls its inputs through pullInput, resampling with a per-bus
 * RateBridge when a connection runs at another rate. Node queries use the thread-local graph
 * during a render and the engine's lock otherwise, and markers gathered on the way are posted once
 * the render ends.
 */
#include "kit/audio/AudioEngine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kit/audio/AudioConverter.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioSession.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/ReadAhead.h"
#include "kit/audio/TapRelay.h"
#include "kit/core/Console.h"

namespace kit {

namespace {
// The most a tapped microphone's block takes, whatever its format.
constexpr std::size_t kMicrophoneBlockBytes = std::size_t{1} << 20;

Error engineError(const std::string& what, int code) {
    return Error{what, code, "kit.audio.engine"};
}

// Reuses the buffer when its format matches and it holds enough frames; otherwise makes a new one
// with room for at least 1024 frames, so 256 frames into a fresh buffer gives capacity 1024 and a
// later request for 2000 makes one of 2000. Each channel's first `frames` samples are zeroed,
// which mixers and converters rely on when they add into it.
void prepareBuffer(AudioPCMBuffer& b, const AudioFormat& f, int frames) {
    if (!(b.format() == f) || b.frameCapacity() < frames) b = AudioPCMBuffer(f, std::max(frames, 1024));
    b.setFrameLength(frames);
    for (int c = 0; c < f.channels; ++c) std::fill(b.channelData(c), b.channelData(c) + frames, 0.0f);
}
}  // namespace

// What a render reads: the engine's state when it was last changed, immutable. The engine
// publishes a new one on each change and frees the old one on its own thread.
struct AudioEngine::Graph {
    // Pairs a node with its relay. The published graph holds the relay, so it outlives any render
    // reading it even after removeTap clears the node's own pointer.
    struct TapOf {
        const AudioNode* node;
        std::shared_ptr<detail::TapRelay> relay;
    };
    bool running = false;
    // The shared_ptr sources and destinations keep every connected node alive for as long as a
    // render can read this graph.
    std::vector<Connection> connections;  // they hold the nodes rendered
    std::shared_ptr<AudioOutputNode> output;
    std::shared_ptr<AudioInputNode> input;
    // Copied from the input node's m_stream at publication, so a render reads the microphone
    // without touching the node's engine-side field.
    std::shared_ptr<AudioInputStream> microphone;
    bool microphoneAllowed = false;
    std::optional<AudioFormat> manualFormat;
    std::vector<TapOf> taps;

    // A linear search that returns the first match. connect removes any older connection on the
    // same bus, so at most one connection matches.
    const Connection* inputConnection(const AudioNode* node, int bus) const {
        for (auto& c : connections)
            if (c.destination.get() == node && c.destinationBus == bus) return &c;
        return nullptr;
    }
    const Connection* outputConnection(const AudioNode* node, int bus) const {
        for (auto& c : connections)
            if (c.source.get() == node && c.sourceBus == bus) return &c;
        return nullptr;
    }
    // Null when the node had no tap at this publication; pull checks this before feeding a relay.
    detail::TapRelay* tapOf(const AudioNode* node) const {
        for (auto& t : taps)
            if (t.node == node) return t.relay.get();
        return nullptr;
    }
};

namespace {
// The graph this thread renders now (an AudioEngine::Graph), if any.
thread_local const void* t_renderGraph = nullptr;
}  // namespace

// ---------------------------------------------------------------------------------------------
// AudioNode

AudioFormat AudioNode::inputFormat(int bus) const {
    // Inside a render the published graph answers without a lock, and outside one the engine's
    // lock guards m_connections. An unconnected bus or a detached node falls back to the node's
    // defaultOutputFormat, for inputs as for outputs.
    if (auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph)) {
        if (auto* c = g->inputConnection(this, bus)) return c->format;
    } else if (auto* e = engine()) {
        std::lock_guard lock(e->m_graph);
        if (auto* c = e->inputConnection(this, bus)) return c->format;
    }
    return defaultOutputFormat();
}

// The same lookup as inputFormat, matched on the source and the source bus.
AudioFormat AudioNode::outputFormat(int bus) const {
    if (auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph)) {
        if (auto* c = g->outputConnection(this, bus)) return c->format;
    } else if (auto* e = engine()) {
        std::lock_guard lock(e->m_graph);
        if (auto* c = e->outputConnection(this, bus)) return c->format;
    }
    return defaultOutputFormat();
}

Status AudioNode::installTap(int bus, int bufferSize, std::optional<AudioFormat> format, TapBlock block) {
    if (bus != 0) return engineError("Taps are on bus 0", -10877);
    // The tap takes the bus's current format: the connection's format when bus 0 is connected,
    // otherwise the node's default. A format given by the caller must equal it exactly.
    AudioFormat f = outputFormat(0);
    if (format && !(*format == f))
        return engineError(
            fmt::format("The tap's format {} differs from the bus's {}", format->description(), f.description()),
            -10868);
    {
        AudioEngine* e = engine();
        // The lock is taken only when the node is attached. An unattached node's tap is set with
        // no engine to publish to, and it reaches renders once attach publishes.
        std::unique_lock<std::recursive_mutex> lock;
        if (e) lock = std::unique_lock(e->m_graph);
        // A second tap is refused rather than replacing the first, so the first block keeps
        // getting its buffers.
        if (m_tap) return engineError("A tap is already installed on this bus", -10868);
        // The ring and the worker are made here, never by a render.
        m_tap = detail::TapRelay::make(f, bufferSize, std::move(block));
        // Without this publication renders would keep reading the old graph and would never feed
        // the new relay.
        if (e) e->publishLocked();
    }
    return {};
}

namespace {
// No render adds to `tap` any more: its block gets what is left, the last frames too.
void drainRelay(detail::TapRelay& tap, const std::string& node) {
    // finish returns once the block has had what was queued. The dropped count is logged only when
    // it is nonzero.
    tap.finish();
    if (const auto dropped = tap.takeDropped())
        log(fmt::format("Audio: {} tapped buffers of {} were dropped: the tap's block fell behind", dropped, node));
}
}  // namespace

// The bus is ignored because a node has one tap, on bus 0. The publication takes the relay out of
// what renders read and returns once no render reads the old graph. Draining afterwards, outside
// the lock, therefore sees every rendered buffer, and waiting on the block does not hold the graph
// lock.
void AudioNode::removeTap(int) {
    std::shared_ptr<detail::TapRelay> removed;
    {
        AudioEngine* e = engine();
        std::unique_lock<std::recursive_mutex> lock;
        if (e) lock = std::unique_lock(e->m_graph);
        removed = std::move(m_tap);
        if (e && removed) e->publishLocked();  // no render hands it anything after this
    }
    if (removed) drainRelay(*removed, name());
}

// Unlike removeTap, nothing is republished, so renders may keep adding. The shared_ptr copy keeps
// the relay alive if removeTap runs meanwhile, and the drain happens outside the lock.
void AudioNode::drainTap() {
    std::shared_ptr<detail::TapRelay> tap;
    {
        AudioEngine* e = engine();
        std::unique_lock<std::recursive_mutex> lock;
        if (e) lock = std::unique_lock(e->m_graph);
        tap = m_tap;
    }
    if (tap) drainRelay(*tap, name());
}

// A render answers from its published graph. Outside a render, a detached node has no connections.
bool AudioNode::isInputConnected(int bus) const {
    if (auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph)) return g->inputConnection(this, bus);
    AudioEngine* e = engine();
    if (!e) return false;
    std::lock_guard lock(e->m_graph);
    return e->inputConnection(this, bus) != nullptr;
}

// exchange(true) lets only the first caller post the report until it runs. The report's run, made
// in attach, clears the flag before calling prepareToRender. A node that was never attached has no
// report and posts nothing.
void AudioNode::requestPrepare() {
    if (m_prepareRequest && !m_prepareRequested.exchange(true))
        detail::postFromRender(std::shared_ptr<detail::RenderReport>(m_prepareRequest));
}

bool AudioNode::hasTap(int bus) const {
    if (bus != 0) return false;
    AudioEngine* e = engine();
    std::unique_lock<std::recursive_mutex> lock;
    if (e) lock = std::unique_lock(e->m_graph);
    return m_tap != nullptr;
}

// The tap comes from the published graph, not from m_tap, so only renders after installTap's
// publication feed it. It gets the block whether or not render reported it active.
bool AudioNode::pull(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    bool active = render(frames, out, markers);
    if (auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph))
        if (detail::TapRelay* tap = g->tapOf(this)) tap->add(out, frames);
    return active;
}

// Keeps the connection's channel count but swaps in this node's rendering rate when that is
// positive and differs. A 48000 Hz stereo connection into a node rendering at 44100 gives 44100 Hz
// stereo, which is what pullInput fills.
AudioFormat AudioNode::pulledFormat(int bus) const {
    const AudioFormat f = inputFormat(bus);
    const double rate = renderingRate();
    return rate <= 0 || rate == f.sampleRate ? f : AudioFormat{rate, f.channels};
}

// Resampling state for one input bus, kept between renders: the converter, the converted frames
// not yet handed out, and the markers waiting for the output frames they belong to.
struct AudioNode::RateBridge {
    double fromRate = 0, toRate = 0;
    int channels = 0;
    std::unique_ptr<RateConverter> converter;
    std::vector<float> fifo;      // interleaved, at toRate
    std::vector<Marker> pending;  // frame = index into fifo
    AudioPCMBuffer in;
};

// Takes one of three paths. No connection gives silence, an equal or unknown rate pulls the source
// straight into `out`, and any other rate goes through the bus's RateBridge.
bool AudioNode::pullInput(int bus, int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    const auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph);
    const AudioEngine::Connection* c = g ? g->inputConnection(this, bus) : nullptr;
    if (!c) {
        // Silence keeps `out`'s own format when that is valid, so a buffer the caller prepared is
        // not remade. Otherwise the bus's input format is used.
        prepareBuffer(out, out.format().isValid() ? out.format() : inputFormat(bus), frames);
        return false;
    }
    const double rate = renderingRate();
    if (rate <= 0 || rate == c->format.sampleRate) {
        prepareBuffer(out, c->format, frames);
        return c->source->pull(frames, out, markers);
    }
    // The connection runs at another rate: pull what this many frames take and convert.
    if (static_cast<int>(m_bridges.size()) <= bus) m_bridges.resize(bus + 1);
    auto& b = m_bridges[bus];
    const int ch = c->format.channels;
    // A change of source rate, rendering rate or channel count builds a fresh bridge, which drops
    // the frames and markers still queued in the old one.
    if (!b || b->fromRate != c->format.sampleRate || b->toRate != rate || b->channels != ch) {
        b = std::make_shared<RateBridge>();
        b->fromRate = c->format.sampleRate;
        b->toRate = rate;
        b->channels = ch;
        b->converter = std::make_unique<RateConverter>(ch, b->fromRate, rate);
    }
    if (!b->converter->ready()) {
        // Rates the resampler refused: silence, without pulling the source for output that never comes.
        prepareBuffer(out, AudioFormat{rate, ch}, frames);
        return false;
    }
    bool active = false;
    // Pulls and converts until the fifo holds `frames` frames, for at most 64 rounds. When the
    // converter yields too little, the missing tail of `out` stays zero from prepareBuffer.
    for (int guard = 0; static_cast<int>(b->fifo.size() / ch) < frames && guard < 64; ++guard) {
        const int want = frames - static_cast<int>(b->fifo.size() / ch);
        // Asks for enough source frames to cover the shortfall plus one, and at least 64. For
        // example, 512 frames wanted at 44100 from a 48000 Hz source asks for ceil(557.28)+1 =
        // 559.
        const int need = std::max(64, static_cast<int>(std::ceil(want * b->fromRate / rate)) + 1);
        prepareBuffer(b->in, c->format, need);
        std::vector<Marker> got;
        active |= c->source->pull(need, b->in, got);
        // Counts the frames already queued, so markers from this pull land after them.
        const std::int64_t before = static_cast<std::int64_t>(b->fifo.size() / ch);
        // A marker's frame is rescaled to the output rate and offset by the queue. Input frame 100
        // going from 48000 to 44100 becomes lround(91.875) = 92, plus `before`.
        for (auto& m : got)
            b->pending.push_back(
                Marker{static_cast<int>(before + std::lround(m.frame * rate / b->fromRate)), std::move(m.fire)});
        // The converter takes interleaved samples and appends its interleaved output to the fifo.
        std::vector<float> inter = b->in.interleaved();
        b->converter->process(inter.data(), need, false, b->fifo);
    }
    const int n = std::min(frames, static_cast<int>(b->fifo.size() / ch));
    prepareBuffer(out, AudioFormat{rate, ch}, frames);
    for (int c2 = 0; c2 < ch; ++c2)
        for (int i = 0; i < n; ++i) out.channelData(c2)[i] = b->fifo[static_cast<size_t>(i) * ch + c2];
    // Consumed frames leave the front of the fifo, which is why the pending markers are shifted
    // down by n below.
    b->fifo.erase(b->fifo.begin(), b->fifo.begin() + static_cast<std::ptrdiff_t>(n) * ch);
    std::vector<Marker> later;
    // Markers up to and including frame n belong to this block, clamped to 0. Later ones move down
    // by n, so a marker at 600 with n = 512 waits at 88.
    for (auto& m : b->pending) {
        if (m.frame <= n)
            markers.push_back(Marker{std::max(0, m.frame), std::move(m.fire)});
        else
            later.push_back(Marker{m.frame - n, std::move(m.fire)});
    }
    b->pending = std::move(later);
    return active;
}

// ---------------------------------------------------------------------------------------------
// Mixer

int AudioMixerNode::numberOfInputs() const {
    // One more than the first free bus, so a free bus always remains to connect to, and the result
    // is at least 1.
    return std::max(1, nextAvailableInputBus() + 1);
}

void AudioMixerNode::setOutputVolume(float v) {
    m_volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// Returns the first gap, not one past the highest bus: with buses 0 and 2 connected it gives 1. An
// unattached mixer gives 0.
int AudioMixerNode::nextAvailableInputBus() const {
    if (!engine()) return 0;
    std::lock_guard lock(engine()->m_graph);
    int bus = 0;
    while (engine()->inputConnection(this, bus)) ++bus;
    return bus;
}

// Prepares buffers at kMaxRenderFrames for the buses below the first gap, so renders of up to that
// many frames in the same format reuse them. Buses past a gap get their buffers in render.
void AudioMixerNode::prepareToRender() {
    const int buses = nextAvailableInputBus();
    if (static_cast<int>(m_scratch.size()) < buses) m_scratch.resize(buses);
    for (int bus = 0; bus < buses; ++bus) prepareBuffer(m_scratch[bus], pulledFormat(bus), kMaxRenderFrames);
}

// Iterates every connection into this mixer in the published graph, so buses past a gap are mixed
// too. Each input is added into `out`, scaled by the volume and mapped to `out`'s channels; `out`
// arrives zeroed from the caller's prepareBuffer.
bool AudioMixerNode::render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    bool active = false;
    const auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph);
    // Outside a render there is no graph to pull from, so nothing is mixed.
    if (!g) return false;
    for (const auto& c : g->connections) {
        if (c.destination.get() != this) continue;
        // A bus connected since the engine started gets its buffer here.
        if (static_cast<int>(m_scratch.size()) <= c.destinationBus) m_scratch.resize(c.destinationBus + 1);
        AudioPCMBuffer& scratch = m_scratch[c.destinationBus];
        if (pullInput(c.destinationBus, frames, scratch, markers)) active = true;
        AudioConverter::mapChannels(scratch, 0, out, 0, frames, m_volume, true);
    }
    return active;
}

// ---------------------------------------------------------------------------------------------
// Input and output

AudioFormat AudioInputNode::defaultOutputFormat() const {
    // While the engine holds a stream, the stream's format wins. Otherwise the probe runs once and
    // is cached until start opens a microphone and clears it. A microphone file that cannot be
    // opened, or a non-device output without a file, gives a zero rate; device output gives 44100
    // Hz mono.
    if (m_stream) return m_stream->format();
    if (!m_probed) {
        auto file = AudioSystem::shared().microphoneFile();
        if (file) {
            auto f = AudioFile::openForReading(*file);
            m_probed = f ? (*f)->processingFormat() : AudioFormat{0, 1};
        } else {
            m_probed = AudioSystem::shared().outputMode() == AudioOutputMode::Device ? AudioFormat{44100, 1}
                                                                                     : AudioFormat{0, 1};
        }
    }
    return *m_probed;
}

// With no microphone in the published graph, `out` is left as it is and the node reports silence.
bool AudioInputNode::render(int frames, AudioPCMBuffer& out, std::vector<Marker>&) {
    const auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph);
    AudioInputStream* mic = g ? g->microphone.get() : nullptr;
    if (!mic) return false;
    // Only a buffer of another format is remade; a matching buffer is read into as it is.
    if (!(out.format() == mic->format())) prepareBuffer(out, mic->format(), frames);
    mic->read(out, frames);
    // Without the user's leave (asked when the microphone opened) it delivers silence; time
    // still passes.
    if (!g->microphoneAllowed) out.clear();
    // Reports active even when silenced, so downstream nodes keep counting the microphone's time.
    return true;
}

AudioFormat AudioOutputNode::defaultOutputFormat() const {
    // When the published graph has a manual format, it replaces the system's output format.
    // Outside a render, the engine's lock guards the same choice.
    if (auto* g = static_cast<const AudioEngine::Graph*>(t_renderGraph))
        return g->manualFormat ? *g->manualFormat : AudioSystem::outputFormat();
    if (AudioEngine* e = engine()) {
        std::lock_guard lock(e->m_graph);
        if (e->m_manualFormat) return *e->m_manualFormat;
    }
    return AudioSystem::outputFormat();
}

void AudioOutputNode::prepareToRender() {
    if (isInputConnected(0)) prepareBuffer(m_in, pulledFormat(0), kMaxRenderFrames);
}

// pullInput converts to the output node's own rate (renderingRate), and mapChannels then
// overwrites `out` in `out`'s channel layout.
bool AudioOutputNode::render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) {
    if (!isInputConnected(0)) return false;
    bool active = pullInput(0, frames, m_in, markers);
    AudioConverter::mapChannels(m_in, 0, out, 0, frames);
    return active;
}

// ---------------------------------------------------------------------------------------------
// Engine

class AudioEngine::Renderer : public AudioRenderSource {
public:
    // This is the callback the system output calls, and it adds the engine's block into the
    // system's buffer (add = true). It holds a raw engine pointer, which the engine's destructor
    // removes from the system before doing anything else.
    explicit Renderer(AudioEngine* e) : m_engine(e) {}
    void render(AudioPCMBuffer& out, int frames) override { m_engine->renderCycle(frames, out, true); }

private:
    AudioEngine* m_engine;
};

// The constructor is private, so every engine lives in a shared_ptr. The renderer is made after
// that pointer exists.
std::shared_ptr<AudioEngine> AudioEngine::make() {
    std::shared_ptr<AudioEngine> e(new AudioEngine());
    e->m_renderer = std::make_shared<Renderer>(e.get());
    return e;
}

// Removing the source first stops new system renders. Clearing each node's back pointer then makes
// nodes that outlive the engine report a null engine() and fall back to their defaults.
AudioEngine::~AudioEngine() {
    AudioSystem::shared().removeSource(m_renderer.get());
    std::lock_guard lock(m_graph);
    for (auto& n : m_nodes) n->m_engine = nullptr;
}

// Copies everything a render reads: the connections (which hold their nodes), the microphone
// stream, the manual format, and a relay for each attached node that has a tap. Nodes that are not
// attached contribute no tap.
void AudioEngine::publishLocked() {
    auto g = std::make_shared<Graph>();
    g->running = m_running;
    g->connections = m_connections;
    g->output = m_output;
    g->input = m_input;
    g->microphone = m_input ? m_input->m_stream : nullptr;
    g->microphoneAllowed = m_microphoneAllowed;
    g->manualFormat = m_manualFormat;
    for (auto& n : m_nodes)
        if (n->m_tap) g->taps.push_back(Graph::TapOf{n.get(), n->m_tap});
    m_published.publish(std::move(g));
}

// The nodes are copied under the lock and drained outside it; each drainTap takes the lock only
// briefly.
void AudioEngine::drainTaps() {
    for (auto& n : attachedNodes()) n->drainTap();
}

// Null and already-attached nodes are ignored. A node attached to another engine is detached there
// first and loses its connections there.
void AudioEngine::attach(const std::shared_ptr<AudioNode>& node) {
    if (!node) return;
    std::lock_guard lock(m_graph);
    if (isAttached(node.get())) return;
    if (AudioEngine* other = node->engine(); other && other != this) other->detach(node);
    node->m_engine = this;
    // The report is made once per node and kept across re-attachments. Its weak pointer lets the
    // posted prepare do nothing when the node has gone away.
    if (!node->m_prepareRequest) {
        node->m_prepareRequest = std::make_shared<detail::RenderReport>();
        node->m_prepareRequest->run = [weak = std::weak_ptr<AudioNode>(node)] {
            auto n = weak.lock();
            if (!n) return;
            // The flag is cleared before preparing, so a request raised while prepareToRender runs
            // posts again.
            n->m_prepareRequested = false;
            n->prepareToRender();
        };
    }
    m_nodes.push_back(node);
    node->attachedTo(this);
    publishLocked();
}

// Removes every connection into or out of the node. Its tap stays on the node but leaves the
// published graph, so renders stop feeding it.
void AudioEngine::detach(const std::shared_ptr<AudioNode>& node) {
    if (!node) return;
    std::lock_guard lock(m_graph);
    std::erase_if(m_connections, [&](const Connection& c) { return c.source == node || c.destination == node; });
    std::erase(m_nodes, node);
    // The back pointer is cleared only when it points to this engine, so detaching from another
    // engine leaves the node attached where it is.
    if (node->m_engine == this) node->m_engine = nullptr;
    publishLocked();
}

std::vector<std::shared_ptr<AudioNode>> AudioEngine::attachedNodes() const {
    std::lock_guard lock(m_graph);
    return m_nodes;
}

// Takes no lock of its own; every caller shown holds m_graph.
bool AudioEngine::isAttached(const AudioNode* node) const {
    return std::any_of(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n.get() == node; });
}

// Connects to the mixer's first free bus, or to bus 0 of any other node. The source side is always
// bus 0.
Status AudioEngine::connect(const std::shared_ptr<AudioNode>& from, const std::shared_ptr<AudioNode>& to,
                            std::optional<AudioFormat> format) {
    int bus = 0;
    if (auto mixer = std::dynamic_pointer_cast<AudioMixerNode>(to)) bus = mixer->nextAvailableInputBus();
    return connect(from, to, 0, bus, format);
}

Status AudioEngine::connect(const std::shared_ptr<AudioNode>& from, const std::shared_ptr<AudioNode>& to, int fromBus,
                            int toBus, std::optional<AudioFormat> format) {
    std::lock_guard lock(m_graph);
    if (!from || !to || !isAttached(from.get()) || !isAttached(to.get()))
        return engineError("Both nodes must be attached to the engine", -10875);
    // Refuses sources without outputs (the output node) and destinations without inputs (the input
    // node).
    if (from->numberOfOutputs() == 0 || (to->numberOfInputs() == 0))
        return engineError("The connection is not possible between these nodes", -10875);
    // Without a given format, the source's current output format is used: its existing
    // connection's format on that bus, or its default.
    AudioFormat f = format ? *format : from->outputFormat(fromBus);
    if (!f.isValid()) return engineError("Invalid connection format " + f.description(), -10868);
    // One connection per output bus and per input bus: a new one replaces the old.
    std::erase_if(m_connections, [&](const Connection& c) {
        return (c.source == from && c.sourceBus == fromBus) || (c.destination == to && c.destinationBus == toBus);
    });
    m_connections.push_back(Connection{from, fromBus, to, toBus, f});
    publishLocked();
    return {};
}

void AudioEngine::disconnectNodeInput(const std::shared_ptr<AudioNode>& node) {
    std::lock_guard lock(m_graph);
    std::erase_if(m_connections, [&](const Connection& c) { return c.destination == node; });
    publishLocked();
}

void AudioEngine::disconnectNodeOutput(const std::shared_ptr<AudioNode>& node) {
    std::lock_guard lock(m_graph);
    std::erase_if(m_connections, [&](const Connection& c) { return c.source == node; });
    publishLocked();
}

std::vector<AudioEngine::Connection> AudioEngine::connections() const {
    std::lock_guard lock(m_graph);
    return m_connections;
}

// The caller must hold m_graph. The returned pointer is into m_connections and is invalidated by
// the next change to it.
const AudioEngine::Connection* AudioEngine::inputConnection(const AudioNode* node, int bus) const {
    for (auto& c : m_connections)
        if (c.destination.get() == node && c.destinationBus == bus) return &c;
    return nullptr;
}

const AudioEngine::Connection* AudioEngine::outputConnection(const AudioNode* node, int bus) const {
    for (auto& c : m_connections)
        if (c.source.get() == node && c.sourceBus == bus) return &c;
    return nullptr;
}

// The node is made on the first call; attach re-enters the recursive lock held here.
std::shared_ptr<AudioOutputNode> AudioEngine::outputNode() {
    std::lock_guard lock(m_graph);
    if (!m_output) {
        m_output = std::make_shared<AudioOutputNode>();
        attach(m_output);  // publishes it
    }
    return m_output;
}

std::shared_ptr<AudioInputNode> AudioEngine::inputNode() {
    std::lock_guard lock(m_graph);
    if (!m_input) {
        m_input = std::make_shared<AudioInputNode>();
        attach(m_input);  // publishes it
    }
    return m_input;
}

// The new mixer feeds output bus 0 in the output's input format. Before any connection exists,
// that format is the output's default (the manual format or the system's). The connect result is
// ignored.
std::shared_ptr<AudioMixerNode> AudioEngine::mainMixerNode() {
    std::lock_guard lock(m_graph);
    if (!m_mainMixer) {
        m_mainMixer = std::make_shared<AudioMixerNode>();
        attach(m_mainMixer);
        auto out = outputNode();
        (void)connect(m_mainMixer, out, 0, 0, out->inputFormat(0));
    }
    return m_mainMixer;
}

// Reserving room for 64 markers and sizing m_block at kMaxRenderFrames in the rendering format
// lets most renders run without allocating.
void AudioEngine::prepare() {
    std::vector<std::shared_ptr<AudioNode>> nodes;
    {
        std::lock_guard lock(m_graph);
        nodes = m_nodes;
        if (m_markers.capacity() < 64) m_markers.reserve(64);
        prepareBuffer(m_block, outputFormatForRendering(), AudioNode::kMaxRenderFrames);
    }
    // Outside the graph's lock, which a render takes: effects may take a while to make.
    for (auto& n : nodes) n->prepareToRender();
}

// A start failure set on the system is returned before anything is prepared or opened.
Status AudioEngine::start() {
    if (auto failure = AudioSystem::shared().engineStartFailure()) return *failure;
    if (!isRunning()) prepare();
    bool needMicrophone;
    {
        std::lock_guard lock(m_graph);
        // Checked again under the lock, so a start that raced this one leaves nothing to do.
        if (m_running) return {};
        // The microphone is opened only when the input node is tapped or feeds a connection, and
        // the engine holds no stream yet.
        needMicrophone = m_input && (m_input->hasTap(0) || outputConnection(m_input.get(), 0)) && !m_input->m_stream;
    }
    // Opened outside the graph lock, which a render holds while it pulls the microphone.
    std::shared_ptr<AudioInputStream> mic;
    if (needMicrophone) {
        auto opened = AudioSystem::shared().openMicrophone();
        // Nothing has changed yet, so a failed open leaves the engine stopped.
        if (!opened) return engineError("The audio engine could not start: " + opened.error().description, -10851);
        mic = *opened;
    }
    // The user's leave is asked here, once: a render never takes the permissions' lock.
    const bool allowed =
        mic && AudioSession::sharedInstance().recordPermission() == AudioSessionRecordPermission::Granted;
    {
        std::lock_guard lock(m_graph);
        if (mic) {
            m_input->m_stream = mic;
            // Drops the probed format, so defaultOutputFormat reports the stream's format.
            m_input->m_probed.reset();
            m_microphoneAllowed = allowed;
            // The block the microphone is read into when nothing pulls it: as large as a render
            // asks, or as kMicrophoneBlockBytes hold (a render then reads it in pieces).
            const AudioFormat mf = mic->format();
            // Computes the microphone frames per largest render. With 4096 frames, a 48000 Hz
            // microphone and 44100 Hz output, 4096·48000/44100 = 4458.2, which becomes 4461 frames
            // after ceil and the 2 spare, unless fewer fit in kMicrophoneBlockBytes.
            const double most = std::max(AudioNode::kMaxRenderFrames, m_manualMaxFrames) * mf.sampleRate /
                                outputFormatForRendering().sampleRate;
            prepareBuffer(m_input->m_block, mf,
                          std::min(static_cast<int>(std::ceil(most)) + 2, framesWithin(mf, kMicrophoneBlockBytes)));
        }
        m_running = true;
        publishLocked();
    }
    // In manual rendering mode nothing is added to the system's output, so renders come only from
    // renderOffline.
    if (!m_manualFormat) AudioSystem::shared().addSource(m_renderer);
    return {};
}

// Pausing is a full stop: the microphone closes and the taps drain.
void AudioEngine::pause() {
    stop();
}

void AudioEngine::stop() {
    // The source is removed first, so the system stops calling the renderer before the graph
    // changes.
    AudioSystem::shared().removeSource(m_renderer.get());
    {
        std::lock_guard lock(m_graph);
        m_running = false;
        // Drops the engine's reference to the microphone; the next start opens it again.
        if (m_input) m_input->m_stream.reset();
        publishLocked();
    }
    // Every tap's block has had what was rendered: none runs after this.
    drainTaps();
}

// Only node state is cleared; connections, taps and the running state stay as they are.
void AudioEngine::reset() {
    std::vector<std::shared_ptr<AudioNode>> nodes;
    {
        std::lock_guard lock(m_graph);
        nodes = m_nodes;
    }
    // Outside the graph's lock, which a render takes.
    for (auto& n : nodes) n->reset();
}

bool AudioEngine::isRunning() const {
    std::lock_guard lock(m_graph);
    return m_running;
}

// Refused while running, so a render never sees its format change mid-run. The maximum frame count
// bounds renderOffline.
Status AudioEngine::enableManualRenderingMode(AudioFormat format, int maximumFrameCount) {
    if (!format.isValid() || maximumFrameCount <= 0) return engineError("Invalid manual rendering format", -10868);
    if (isRunning()) return engineError("The engine must be stopped to change its rendering mode", -10849);
    std::lock_guard lock(m_graph);
    m_manualFormat = format;
    m_manualMaxFrames = maximumFrameCount;
    publishLocked();
    return {};
}

// Only clears the format; the running state is left as it is.
void AudioEngine::disableManualRenderingMode() {
    std::lock_guard lock(m_graph);
    m_manualFormat.reset();
    publishLocked();
}

bool AudioEngine::isInManualRenderingMode() const {
    std::lock_guard lock(m_graph);
    return m_manualFormat.has_value();
}

// The checks and the format copy happen under the lock, while the render itself runs outside it,
// as a system render does.
Result<ManualRenderingStatus> AudioEngine::renderOffline(int frames, AudioPCMBuffer& into) {
    AudioFormat f;
    {
        std::lock_guard lock(m_graph);
        if (!m_manualFormat) return engineError("The engine is not in manual rendering mode", -80801);
        if (!m_running) return engineError("The engine is not running", -80802);
        // Requests for more frames than the maximum given to enableManualRenderingMode are
        // refused.
        if (frames > m_manualMaxFrames) return engineError("More frames than the maximum frame count", -80803);
        f = *m_manualFormat;
    }
    prepareBuffer(into, f, frames);
    // add = false overwrites `into`. A failed render leaves `into` cleared and reports Error as a
    // status, not as a Result error.
    if (!renderCycle(frames, into, false)) {
        into.clear();
        return ManualRenderingStatus::Error;
    }
    return ManualRenderingStatus::Success;
}

bool AudioEngine::rendersInRealTime() const {
    return !isInManualRenderingMode() && AudioSystem::shared().outputIsRealtime();
}

// Reads m_manualFormat without a lock; prepare and start call it while holding m_graph.
AudioFormat AudioEngine::outputFormatForRendering() const {
    return m_manualFormat ? *m_manualFormat : AudioSystem::outputFormat();
}

bool AudioEngine::renderCycle(int frames, AudioPCMBuffer& out, bool add) {
    std::vector<detail::AudioMarker>& markers = m_markers;
    // m_markers is reused so its reserved room survives; markers left from the last cycle are
    // dropped here.
    markers.clear();
    bool rendered = true;
    {
        // The graph as the engine last published it: no lock, and it stays as it is until the
        // render ends.
        const RenderPublished<Graph>::Reading g(m_published);
        // A stopped or unpublished engine renders nothing and reports success, leaving `out` as it
        // was.
        if (!g || !g->running) return true;
        // The previous value is restored afterwards, so a render nested on this thread gets its
        // own graph back.
        const void* outer = std::exchange(t_renderGraph, g.get());
        const AudioFormat f = g->manualFormat ? *g->manualFormat : AudioSystem::outputFormat();
        rendered = renderSafely([&] {
            // A tapped microphone is read even when nothing downstream pulls it.
            AudioInputNode* input = g->input.get();
            // Runs only when the input is tapped and feeds nothing; a connected input is read
            // through the graph by the pull from the output.
            if (input && g->microphone && g->tapOf(input) && !g->outputConnection(input, 0)) {
                const AudioFormat mf = g->microphone->format();
                // m_carry keeps the fractional frame. At 512 frames of 44100 output from a 48000
                // Hz microphone, the first render wants 557.28, reads 557 and carries 0.28; the
                // fourth such render wants 558.12 and reads 558.
                double want = frames * mf.sampleRate / f.sampleRate + input->m_carry;
                int n = static_cast<int>(want);
                input->m_carry = want - n;
                std::vector<detail::AudioMarker> none;
                // Reads in pieces no larger than the block made in start, so 5000 frames with room
                // for 4461 are read as 4461 and then 539. Markers from these reads are thrown
                // away.
                for (const int piece = std::max(1, input->m_block.frameCapacity()); n > 0; n -= piece) {
                    prepareBuffer(input->m_block, mf, std::min(n, piece));
                    // Calls pull rather than render, so the tap gets each piece.
                    input->pull(std::min(n, piece), input->m_block, none);
                }
            }
            // When nothing is connected to the output, `out` is left untouched.
            if (g->output && g->inputConnection(g->output.get(), 0)) {
                prepareBuffer(m_block, f, frames);
                g->output->pull(frames, m_block, markers);
                if (add)
                    AudioConverter::mapChannels(m_block, 0, out, 0, frames, 1.0f, true);
                else
                    AudioConverter::mapChannels(m_block, 0, out, 0, frames);
            }
        });
        // Restored after renderSafely returns. The Reading ends with this scope, so the markers
        // are posted after the graph is released.
        t_renderGraph = outer;
    }
    // Completions of what was rendered before a failure still come.
    for (auto& m : markers) detail::postFromRender(std::move(m.fire));
    markers.clear();
    return rendered;
}

}  // namespace kit

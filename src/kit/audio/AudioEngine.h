#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioBuffer.h"
#include "kit/audio/RenderPublished.h"
#include "kit/core/Result.h"

namespace kit {

class AudioEngine;
class AudioInputStream;

namespace detail {
struct RenderReport;  // ReadAhead.h
class TapRelay;       // TapRelay.h
// A point in a rendered stream before which some scheduled data is complete; it travels with
// the samples through the graph, and its report is handed on (postFromRender) when the output
// has played that far.
struct AudioMarker {
    int frame = 0;
    std::shared_ptr<RenderReport> fire;
};
}  // namespace detail

// A node of an engine's graph. Nodes are made with std::make_shared, attached to one engine
// and connected with formats. Rendering is a pull from the output node, on the output's thread
// (or the caller of renderOffline), through the graph as the engine last published it. A tap's
// block runs on a worker thread of the taps, in order (or on the rendering thread when the
// render is not a real-time one).
class AudioNode : public std::enable_shared_from_this<AudioNode> {
public:
    // The buffer and the sample time (frames of that bus rendered before it).
    using TapBlock = std::function<void(const AudioPCMBuffer& buffer, std::int64_t sampleTime)>;

    virtual ~AudioNode() = default;
    virtual std::string name() const = 0;
    virtual int numberOfInputs() const { return 1; }
    virtual int numberOfOutputs() const { return 1; }
    AudioFormat inputFormat(int bus) const;
    AudioFormat outputFormat(int bus) const;
    // The engine this node is attached to, or null.
    AudioEngine* engine() const { return m_engine.load(std::memory_order_acquire); }

    // One tap on output bus 0: `block` gets buffers of `bufferSize` frames as they are rendered.
    // `format` must be absent or the bus's format. The buffers go to the block through a ring of a
    // few seconds; when the block falls further behind, buffers are dropped, and their count is
    // written to the console when the tap is removed or the engine stops.
    Status installTap(int bus, int bufferSize, std::optional<AudioFormat> format, TapBlock block);
    void removeTap(int bus);
    bool hasTap(int bus) const;

    // Returns once the tap's block has had every buffer rendered so far (and, when any were
    // dropped, writes their count to the console).
    void drainTap();

    // Clears what the node holds (scheduled data, effect tails).
    virtual void reset() {}

    // The engine is about to start, on the caller's thread: makes what rendering needs (effects,
    // buffers), so that the output's thread finds it ready.
    virtual void prepareToRender() {}

protected:
    using Marker = detail::AudioMarker;
    // Render thread: fills `frames` frames of `out` (outputFormat(0)); returns false when the
    // output is plain silence with nothing under way. The graph it renders stays as it is until
    // the render ends; inputFormat, outputFormat and isInputConnected read it without a lock.
    virtual bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) = 0;
    // Pulls `frames` frames from the node connected to input `bus`, with the connection's
    // channels at this node's rate (converted when the connection runs at another rate); false
    // (and silence) when nothing is connected or it is silent.
    bool pullInput(int bus, int frames, AudioPCMBuffer& out, std::vector<Marker>& markers);
    // The format pullInput gives for input `bus` (for buffers made before the render).
    AudioFormat pulledFormat(int bus) const;
    // The rate this node renders at.
    virtual double renderingRate() const { return outputFormat(0).sampleRate; }
    virtual AudioFormat defaultOutputFormat() const { return AudioFormat{44100, 2}; }
    virtual void attachedTo(AudioEngine*) {}
    bool isInputConnected(int bus) const;
    // Most frames one render asks a node for.
    static constexpr int kMaxRenderFrames = 4096;
    // Render thread: a node that finds in a real-time render that it is not ready (not prepared
    // for its connection's format) asks the main queue to run prepareToRender(), once until that
    // has run, rather than make itself ready on the output's thread.
    void requestPrepare();

private:
    friend class AudioEngine;
    bool pull(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers);
    std::atomic<AudioEngine*> m_engine{nullptr};
    std::shared_ptr<detail::TapRelay> m_tap;  // the engine's side (the render reads the published graph's)
    struct RateBridge;                        // per input bus, for connections at another rate
    std::vector<std::shared_ptr<RateBridge>> m_bridges;
    std::shared_ptr<detail::RenderReport> m_prepareRequest;  // made when the node is attached
    std::atomic<bool> m_prepareRequested{false};
};

// Sums its inputs (any number of buses), scaled by outputVolume.
class AudioMixerNode : public AudioNode {
public:
    std::string name() const override { return "AVAudioMixerNode"; }
    int numberOfInputs() const override;
    float outputVolume() const { return m_volume; }
    void setOutputVolume(float v);
    // The next input bus with nothing connected.
    int nextAvailableInputBus() const;
    void prepareToRender() override;

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override;

private:
    float m_volume = 1.0f;
    std::vector<AudioPCMBuffer> m_scratch;  // per input bus
};

// The microphone (a WAV file standing in for it in headless runs). Its output format is the
// microphone's; rendering it opens the microphone when the engine starts.
class AudioInputNode : public AudioNode {
public:
    std::string name() const override { return "AVAudioInputNode"; }
    int numberOfInputs() const override { return 0; }

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override;
    AudioFormat defaultOutputFormat() const override;

private:
    friend class AudioEngine;
    mutable std::optional<AudioFormat> m_probed;
    std::shared_ptr<AudioInputStream> m_stream;  // the engine's side, while it runs
    // The render's: where a tapped microphone that nothing pulls is read into (made when the
    // engine starts), and the fraction of a frame it is behind.
    AudioPCMBuffer m_block;
    double m_carry = 0;
};

// The sound output: what reaches it is heard (or captured).
class AudioOutputNode : public AudioNode {
public:
    std::string name() const override { return "AVAudioOutputNode"; }
    int numberOfOutputs() const override { return 0; }

    void prepareToRender() override;

protected:
    bool render(int frames, AudioPCMBuffer& out, std::vector<Marker>& markers) override;
    AudioFormat defaultOutputFormat() const override;
    double renderingRate() const override { return defaultOutputFormat().sampleRate; }

private:
    AudioPCMBuffer m_in;
};

enum class ManualRenderingStatus { Success, InsufficientDataFromInputNode, CannotDoInCurrentContext, Error };

// A graph of audio nodes rendered into the program's output (or offline, by the caller).
class AudioEngine : public std::enable_shared_from_this<AudioEngine> {
public:
    struct Connection {
        std::shared_ptr<AudioNode> source;
        int sourceBus = 0;
        std::shared_ptr<AudioNode> destination;
        int destinationBus = 0;
        AudioFormat format;
    };

    static std::shared_ptr<AudioEngine> make();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    void attach(const std::shared_ptr<AudioNode>& node);
    void detach(const std::shared_ptr<AudioNode>& node);
    std::vector<std::shared_ptr<AudioNode>> attachedNodes() const;
    // Connects output bus 0 of `from` to the next free input bus of `to` (a mixer) or bus 0.
    // Without a format the source's output format is used. Both nodes must be attached.
    Status connect(const std::shared_ptr<AudioNode>& from, const std::shared_ptr<AudioNode>& to,
                   std::optional<AudioFormat> format);
    Status connect(const std::shared_ptr<AudioNode>& from, const std::shared_ptr<AudioNode>& to, int fromBus, int toBus,
                   std::optional<AudioFormat> format);
    void disconnectNodeInput(const std::shared_ptr<AudioNode>& node);
    void disconnectNodeOutput(const std::shared_ptr<AudioNode>& node);
    std::vector<Connection> connections() const;

    std::shared_ptr<AudioOutputNode> outputNode();
    std::shared_ptr<AudioInputNode> inputNode();
    // Made on first use, attached and connected to the output node.
    std::shared_ptr<AudioMixerNode> mainMixerNode();

    // Makes what rendering needs (start() does it too).
    void prepare();
    // Starts rendering into the program's output (or, in manual rendering mode, for
    // renderOffline). Fails when the microphone is needed and cannot be opened, or when the
    // system refuses (see AudioSystem::setEngineStartFailure).
    Status start();
    void pause();
    void stop();
    // Resets every node (scheduled data, effect state).
    void reset();
    bool isRunning() const;

    // Manual rendering: the output node renders in `format` only when renderOffline is called.
    Status enableManualRenderingMode(AudioFormat format, int maximumFrameCount);
    void disableManualRenderingMode();
    bool isInManualRenderingMode() const;
    // Whether the engine renders for the output's own thread, in real time (not offline, not
    // captured, not on a manual clock).
    bool rendersInRealTime() const;
    // Renders `frames` frames into `into` (resized to the manual format). The engine must be running.
    // A render that fails part way (see renderSafely) gives Error, with `into` silent.
    Result<ManualRenderingStatus> renderOffline(int frames, AudioPCMBuffer& into);

private:
    friend class AudioNode;
    friend class AudioInputNode;
    friend class AudioOutputNode;
    friend class AudioMixerNode;
    class Renderer;
    struct Graph;  // what renders read, published whole
    AudioEngine() = default;
    const Connection* inputConnection(const AudioNode* node, int bus) const;
    const Connection* outputConnection(const AudioNode* node, int bus) const;
    bool isAttached(const AudioNode* node) const;
    // Renders one block in the output node's format and hands completions on afterwards; false when
    // the render failed part way (an exception, noted by renderSafely).
    bool renderCycle(int frames, AudioPCMBuffer& out, bool add);
    AudioFormat outputFormatForRendering() const;
    // Graph lock held: publishes the graph as it is now to the renders (and returns once no
    // render reads the one it replaces).
    void publishLocked();
    // Waits for every tap's block to have had what was rendered.
    void drainTaps();

    // The engine's own state, changed and asked by its callers under this lock, which renders
    // never take: they read the graph published from it.
    mutable std::recursive_mutex m_graph;
    std::vector<std::shared_ptr<AudioNode>> m_nodes;
    std::vector<Connection> m_connections;
    std::shared_ptr<AudioOutputNode> m_output;
    std::shared_ptr<AudioInputNode> m_input;
    std::shared_ptr<AudioMixerNode> m_mainMixer;
    std::shared_ptr<Renderer> m_renderer;
    bool m_running = false;
    bool m_microphoneAllowed = false;  // read once when the microphone opens
    std::optional<AudioFormat> m_manualFormat;
    int m_manualMaxFrames = 4096;
    RenderPublished<Graph> m_published;
    AudioPCMBuffer m_block;
    std::vector<detail::AudioMarker> m_markers;  // the render's, kept for their room
};

}  // namespace kit

/*
 * Turns a picture file, a video file or a video device into a stream of images handed to a frame
 * handler on the main thread. A Source yields BGR frames, and State::readOne reads one under
 * sourceMutex, converts it (scaled to fit 640 x 480, optionally mirrored) and keeps only the
 * newest, posting at most one deliver() to the main queue. File and still sources are paced by a
 * repeating main-thread timer at the source's frame rate; a device is read in a loop on its own
 * thread. A generation counter, raised by each start and each stop, lets timers, reader threads
 * and posted blocks from an earlier run see that they are stale. startRunning does nothing until
 * setInput has installed a source.
 */
#include "kit/media/CaptureSession.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"
#include "kit/core/Files.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Image.h"
#include "kit/media/VideoReader.h"

namespace kit {

namespace {

// The rate given for a still, so the timer hands over the same picture 30 times a second.
constexpr double kStillFrameRate = 30;

// Judged by extension alone, case-insensitively: "Photo.JPG" is a still; the contents are not
// looked at.
bool isStill(const std::string& path) {
    auto ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

std::vector<std::string> videoDevices() {
    std::vector<std::string> out;
    std::error_code ec;
    // If /dev cannot be listed, the list is simply empty.
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
        auto name = e.path().filename().string();
        if (name.rfind("video", 0) == 0) out.push_back(e.path().string());
    }
    // Sorted as strings: "/dev/video10" comes before "/dev/video2".
    std::sort(out.begin(), out.end());
    return out;
}

// A frame of `cols` x `rows` scaled down to fit 640 x 480 (480 x 640 upright); smaller ones keep
// their size.
cv::Size frameSize(int cols, int rows) {
    const bool upright = rows > cols;
    const double maxW = upright ? 480 : 640, maxH = upright ? 640 : 480;
    // Example: 1920 x 1080 gives f = min(640/1920, 480/1080) = 0.333, so 640 x 360; 1080 x 1920 is
    // upright and gives min(480/1080, 640/1920) = 0.333, so 360 x 640.
    const double f = std::min(maxW / cols, maxH / rows);
    // A frame that already fits is never scaled up.
    if (f >= 1) return {cols, rows};
    // Each side is kept at least 1 px, which matters for very thin pictures.
    return {std::max(1, static_cast<int>(std::lround(cols * f))), std::max(1, static_cast<int>(std::lround(rows * f)))};
}

// Scales down to fit 640 x 480 (480 x 640 upright), mirrors, and makes an owned image.
Image::Ptr convert(const cv::Mat& bgr, bool mirrored) {
    // Anything but 8-bit three-channel gives null.
    if (bgr.empty() || bgr.type() != CV_8UC3) return nullptr;
    // m starts by sharing bgr's pixels; resize and flip write into new matrices, so the caller's
    // frame is only read.
    cv::Mat m = bgr;
    if (const cv::Size fit = frameSize(m.cols, m.rows); fit != m.size()) {
        cv::Mat scaled;
        cv::resize(m, scaled, fit, 0, 0, cv::INTER_AREA);
        m = scaled;
    }
    if (mirrored) {
        cv::Mat flipped;
        cv::flip(m, flipped, 1);
        m = flipped;
    }
    cv::Mat bgra;
    // Alpha is 255, so the pixels are already premultiplied; BGRA bytes read as 32-bit words are
    // ARGB on a little-endian machine.
    cv::cvtColor(m, bgra, cv::COLOR_BGR2BGRA);
    // bgra.step / 4 turns the row stride from bytes into pixels.
    auto img = Image::fromPremultipliedARGB(bgra.cols, bgra.rows, reinterpret_cast<const uint32_t*>(bgra.data),
                                            static_cast<int>(bgra.step / 4));
    return img.ok() ? img.value() : nullptr;
}

// One source of frames; used by one thread at a time.
class Source {
public:
    virtual ~Source() = default;
    // Only a VideoSource opened on a device says yes; startRunning then reads on a dedicated
    // thread instead of using a timer.
    virtual bool isDevice() const { return false; }
    virtual double frameRate() const = 0;
    // The next frame (BGR), or an empty matrix. `ended` is set when no frame will come again.
    virtual cv::Mat next(bool& ended) = 0;
};

class StillSource : public Source {
public:
    explicit StillSource(cv::Mat img) : m_img(std::move(img)) {}
    double frameRate() const override { return kStillFrameRate; }
    // The same matrix every call, and `ended` is never set: a still never ends.
    cv::Mat next(bool&) override { return m_img; }

private:
    cv::Mat m_img;
};

class VideoSource : public Source {
public:
    VideoSource(std::unique_ptr<VideoReader> reader, std::string path, bool device)
        : m_reader(std::move(reader)), m_path(std::move(path)), m_device(device) {}
    bool isDevice() const override { return m_device; }
    double frameRate() const override { return m_reader->frameRate(); }
    cv::Mat next(bool& ended) override {
        if (readFrame()) {
            ++m_index;
            // The matrix wraps m_pixels without copying, so it is valid only until the next read
            // writes over it; readOne converts it before letting go of sourceMutex.
            return cv::Mat(m_height, m_width, CV_8UC3, m_pixels.data());
        }
        // A device that fails once ends at once; there is no retry.
        if (m_device) {
            kit::log("The camera " + m_path + " stopped delivering frames.");
            ended = true;
            return {};
        }
        // A file ends: loop, unless it broke before the frames its header announces.
        const long frameCount = m_reader->frameCount();
        // Example: the header announces 300 frames and reading fails after 120 (m_index 120): 121
        // < 300, so the video counts as broken. A failure after frame 299 or 300, or an unknown
        // count (0), loops instead.
        if (frameCount > 0 && m_index + 1 < frameCount) {
            kit::log("The video " + m_path + " breaks off at frame " + std::to_string(m_index) + " of " +
                     std::to_string(frameCount) + "; no further frames.");
            ended = true;
            return {};
        }
        // Reset before the rewind so the count starts again from the first frame.
        m_index = 0;
        if (m_reader->rewind() && readFrame()) {
            ++m_index;
            return cv::Mat(m_height, m_width, CV_8UC3, m_pixels.data());
        }
        kit::log("The video " + m_path + " cannot be read again from its start; no further frames.");
        ended = true;
        return {};
    }

private:
    // The reader fills m_width and m_height with the frame's size.
    bool readFrame() { return m_reader->read(m_pixels, m_width, m_height); }

    std::unique_ptr<VideoReader> m_reader;
    std::string m_path;
    bool m_device;
    std::vector<uint8_t> m_pixels;  // the last frame, BGR; each read writes over it
    int m_width = 0, m_height = 0;
    long m_index = 0;
};

Error notPicture(const std::string& path) {
    return Error{"The camera source " + path + " is not a picture that can be read (PNG or JPEG)."};
}

Error largerThanACamerasPicture(const std::string& path, const std::string& why) {
    return Error{"The camera source " + path + " is larger than a camera's picture: " + why};
}

// A picture file through the kit's own decoders, no larger than a camera's picture, as opaque BGR
// of the frames' size: the decoded pixels are scaled straight into the one copy kept.
Result<cv::Mat> readPicture(const std::string& path) {
    // The load itself refuses pictures beyond the side and pixel bounds.
    auto img = Image::load(path, CaptureSession::kMaxStillSidePx, CaptureSession::kMaxStillPixels);
    if (!img) {
        // EFBIG marks a picture that is too large; every other failure becomes the plain
        // not-a-picture error.
        if (img.error().code == EFBIG) {
            // "image <path>: PNG of W x H px is too large (...)": the path is said once.
            std::string why = img.error().description;
            // Example: "image /a.png: PNG of 9000 x 9000 px is too large" becomes "PNG of 9000 x
            // 9000 px is too large", so the path appears once.
            if (const std::string named = "image " + path + ": "; why.rfind(named, 0) == 0) why.erase(0, named.size());
            return largerThanACamerasPicture(path, why);
        }
        return notPicture(path);
    }
    cv::Mat bgr;
    (*img)->withPixels([&](const uint8_t* data, int w, int h, int stride) {
        // Wraps the image's own pixels; const_cast only satisfies cv::Mat's constructor, as resize
        // and cvtColor write into new matrices.
        cv::Mat bgra(h, w, CV_8UC4, const_cast<uint8_t*>(data), static_cast<size_t>(stride));
        if (const cv::Size fit = frameSize(w, h); fit != bgra.size()) {
            cv::Mat scaled;
            cv::resize(bgra, scaled, fit, 0, 0, cv::INTER_AREA);
            cv::cvtColor(scaled, bgr, cv::COLOR_BGRA2BGR);
        } else {
            cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        }
    });
    // bgr stays empty if withPixels never runs the callback.
    if (bgr.empty()) return notPicture(path);
    return bgr;
}

}  // namespace

// Held by the session and captured by posted blocks and the device thread, so it outlives the
// session while such work is pending; timers hold it weakly. Where both locks are taken,
// sourceMutex comes first, then mutex.
struct CaptureSession::State : std::enable_shared_from_this<CaptureSession::State> {
    mutable std::mutex mutex;        // everything below except `source`
    std::mutex sourceMutex;          // the source, read by one thread at a time
    std::unique_ptr<Source> source;  // guarded by sourceMutex
    bool mirrored = false;
    VideoOrientation orientation = VideoOrientation::portrait;
    FrameHandler handler;
    bool running = false;
    // Raised by each start and stop; work tagged with an older value does nothing.
    unsigned generation = 0;
    bool ended = false;
    // At most one timer-started read runs at a time.
    std::atomic<bool> readPending{false};
    Image::Ptr latest;
    bool latestIsSet = false;
    // At most one deliver() is posted and not yet run.
    bool deliveryPending = false;
    std::shared_ptr<Timer> timer;  // main thread only
    std::thread deviceReader;
    std::atomic<long> framesRead{0};
    // The still's converted picture, made once per mirroring.
    Image::Ptr stillCache;
    bool stillCacheMirrored = false;

    // Reads one frame and hands it over; on any thread, one at a time per source.
    void readOne(unsigned gen) {
        Image::Ptr img;
        bool ended = false;
        bool got = false;
        {
            // Holding sourceMutex across next() and convert keeps the borrowed frame valid and
            // serialises the timer's reads with removeInput and setInput.
            std::lock_guard s(sourceMutex);
            if (!source) return;
            bool mirror, wanted;
            {
                std::lock_guard l(mutex);
                if (!running || gen != generation) return;
                mirror = mirrored;
                wanted = static_cast<bool>(handler);
            }
            cv::Mat f = source->next(ended);
            // With no handler a frame is still read and counted, so a video keeps advancing.
            if (!f.empty() && !wanted) {
                framesRead.fetch_add(1);  // nobody takes frames: dropped before any image is made
            } else if (!f.empty()) {
                got = true;
                framesRead.fetch_add(1);
                // A still is converted only when the cache is empty or mirroring changed since;
                // the cache is guarded by sourceMutex.
                if (dynamic_cast<StillSource*>(source.get())) {
                    if (!stillCache || stillCacheMirrored != mirror) {
                        stillCache = convert(f, mirror);
                        stillCacheMirrored = mirror;
                    }
                    img = stillCache;
                } else {
                    img = convert(f, mirror);
                }
            }
        }
        std::lock_guard l(mutex);
        // The end is recorded even for a stale generation, so the timer and reader loop stop.
        if (ended) this->ended = true;
        if (!got || !running || gen != generation) return;
        latest = std::move(img);
        latestIsSet = true;
        // The frame already waiting is replaced, so the main thread always receives the newest
        // one.
        if (deliveryPending) return;  // the waiting frame is replaced: late frames are dropped
        deliveryPending = true;
        DispatchQueue::main().async([self = shared_from_this()] { self->deliver(); });
    }

    void deliver() {
        FrameHandler h;
        Image::Ptr img;
        {
            std::lock_guard l(mutex);
            deliveryPending = false;
            // A stop after the post clears latestIsSet, so the pending deliver hands nothing over.
            if (!latestIsSet || !running) return;
            img = std::move(latest);
            latestIsSet = false;
            h = handler;
        }
        // Called outside the lock, so the handler may call stopRunning or setFrameHandler without
        // deadlocking on mutex.
        if (h) h(std::move(img));
    }

    // Main thread: the pacing timer of a file source.
    void startTimer(unsigned gen, double fps) {
        if (timer) timer->invalidate();
        std::weak_ptr<State> weak = weak_from_this();
        // A repeating timer every 1/fps seconds, e.g. 0.04 s for a 25 fps file.
        timer = Timer::scheduled(1.0 / fps, true, [weak, gen](Timer& t) {
            auto self = weak.lock();
            // The timer ends itself once the state is gone, the run is stale or the source ended.
            if (!self) return t.invalidate();
            {
                std::lock_guard l(self->mutex);
                if (!self->running || gen != self->generation || self->ended) return t.invalidate();
            }
            // exchange returns the old value: while a read is still running the tick is skipped,
            // so slow decoding lowers the rate instead of piling up reads.
            if (self->readPending.exchange(true)) return;  // still reading the last one: skip this tick
            DispatchQueue::global(QoS::UserInitiated).async([self, gen] {
                self->readOne(gen);
                self->readPending = false;
            });
        });
    }

    void stopTimer() {
        auto stop = [weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->timer) {
                self->timer->invalidate();
                self->timer.reset();
            }
        };
        // The timer is touched only on the main thread; from elsewhere the stop is posted there.
        if (RunLoop::main().isMainThread())
            stop();
        else
            DispatchQueue::main().async(stop);
    }

    void joinDeviceReader() {
        // Joining the current thread would throw, so a call from the reader thread itself skips
        // the join.
        if (deviceReader.joinable() && deviceReader.get_id() != std::this_thread::get_id()) deviceReader.join();
    }
};

CaptureSession::CaptureSession() : m_state(std::make_shared<State>()) {}

// Stops first so the device loop sees running false and the join can finish.
CaptureSession::~CaptureSession() {
    stopRunning();
    m_state->joinDeviceReader();
}

std::optional<std::string> CaptureSession::defaultCamera(CameraPosition position) {
    const bool front = position == CameraPosition::front;
    // A non-empty configured value is returned as it is, without checking it exists.
    std::string configured = Config::shared().get(front ? "cameraFront" : "camera");
    if (!configured.empty()) return configured;
    auto devices = videoDevices();
    // The back camera is the first device, the front the second: with only /dev/video0, the front
    // camera is none.
    size_t i = front ? 1 : 0;
    if (i < devices.size()) return devices[i];
    return std::nullopt;
}

namespace {

bool isDevicePath(const std::string& path) {
    return path.rfind("/dev/", 0) == 0;
}

// What the file system says of a source, before anything opens it (a FIFO is never opened: that
// would wait for a writer).
Status checkSourceFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // status follows links, so a link to a device is judged by its target.
    const auto st = fs::status(path, ec);
    if (!fs::exists(st)) return Error{"The camera source " + path + " does not exist."};
    if (fs::is_directory(st)) return Error{"The camera source " + path + " is a folder, not a picture or a video."};
    if (isDevicePath(path)) {
        if (!fs::is_character_file(st)) return Error{"The camera source " + path + " is not a video device."};
        return {};
    }
    // A picture is read whole (up to an image's bound); a video as it plays.
    auto opened = openRegularFile(path, isStill(path) ? Image::maxFileBytes(CaptureSession::kMaxStillPixels)
                                                      : std::numeric_limits<std::uint64_t>::max());
    if (!opened) return Error{"The camera source " + opened.error().description + "."};
    // An empty result is reported as a missing source.
    if (!opened->has_value()) return Error{"The camera source " + path + " does not exist."};
    return {};
}

Error notVideo(const std::string& path, bool device) {
    return Error{"The camera source " + path +
                 (device ? " cannot be opened as a video device." : " is not a video that can be read.")};
}

// A video file or device as the camera, its frames no larger than a camera's picture (as a still's).
Result<std::unique_ptr<VideoReader>> openVideo(const std::string& path, bool device) {
    auto reader = VideoReader::open(path, device ? VideoReader::Kind::Device : VideoReader::Kind::File,
                                    CaptureSession::kMaxStillSidePx, CaptureSession::kMaxStillPixels);
    // Only a too-large video keeps the reader's explanation.
    if (!reader && reader.error().code == EFBIG) return largerThanACamerasPicture(path, reader.error().description);
    if (!reader) return notVideo(path, device);
    return reader;
}

}  // namespace

Status CaptureSession::checkSource(const std::string& path) {
    if (auto st = checkSourceFile(path); !st) return st;
    if (isDevicePath(path)) return {};  // a camera may be busy now and free later: opened when used
    if (isStill(path)) {
        if (auto picture = readPicture(path); !picture) return picture.error();
        return {};
    }
    // The media engine is needed for videos only; stills are checked without it.
    if (auto ready = requireEngine(Engine::Media); !ready) return ready.error();
    if (auto reader = openVideo(path, false); !reader) return reader.error();
    return {};
}

Status CaptureSession::setInput(const std::string& path) {
    // Any old input goes first, so a failed setInput leaves the session stopped and without input.
    removeInput();
    std::unique_ptr<Source> src;
    const bool device = isDevicePath(path);
    if (auto st = checkSourceFile(path); !st) return st;
    if (!device && isStill(path)) {
        auto picture = readPicture(path);
        if (!picture) return picture.error();
        src = std::make_unique<StillSource>(std::move(*picture));
    } else {
        if (auto ready = requireEngine(Engine::Media); !ready) return ready.error();
        auto reader = openVideo(path, device);
        if (!reader) return reader.error();
        src = std::make_unique<VideoSource>(std::move(*reader), path, device);
    }
    std::lock_guard s(m_state->sourceMutex);
    m_state->source = std::move(src);
    // The still cache belongs to the previous source.
    m_state->stillCache.reset();
    std::lock_guard l(m_state->mutex);
    m_state->ended = false;
    m_state->framesRead = 0;
    return {};
}

void CaptureSession::removeInput() {
    // Stopping first means no timer or reader thread keeps reading the source that is dropped
    // here.
    bool wasRunning = isRunning();
    if (wasRunning) stopRunning();
    std::lock_guard s(m_state->sourceMutex);
    m_state->source.reset();
    m_state->stillCache.reset();
}

bool CaptureSession::hasInput() const {
    std::lock_guard s(m_state->sourceMutex);
    return m_state->source != nullptr;
}

void CaptureSession::setMirrored(bool mirrored) {
    std::lock_guard l(m_state->mutex);
    m_state->mirrored = mirrored;
}

bool CaptureSession::isMirrored() const {
    std::lock_guard l(m_state->mutex);
    return m_state->mirrored;
}

void CaptureSession::setOrientation(VideoOrientation o) {
    std::lock_guard l(m_state->mutex);
    m_state->orientation = o;
}

VideoOrientation CaptureSession::orientation() const {
    std::lock_guard l(m_state->mutex);
    return m_state->orientation;
}

void CaptureSession::setFrameHandler(FrameHandler handler) {
    std::lock_guard l(m_state->mutex);
    m_state->handler = std::move(handler);
}

void CaptureSession::startRunning() {
    // A copy of the shared pointer, captured by the thread and posted blocks below.
    auto st = m_state;
    bool device = false;
    double fps = 30;
    {
        std::lock_guard s(st->sourceMutex);
        if (!st->source) return;
        device = st->source->isDevice();
        fps = st->source->frameRate();
    }
    unsigned gen;
    {
        std::lock_guard l(st->mutex);
        // Already running: nothing changes, and the rate just read is ignored.
        if (st->running) return;
        st->running = true;
        st->ended = false;
        gen = ++st->generation;
    }
    if (device) {
        // A reader from an earlier run is joined before its std::thread is replaced, since
        // assigning over a joinable thread terminates the program.
        st->joinDeviceReader();
        st->deviceReader = std::thread([st, gen] {
            // Reads as fast as the device delivers, until stopped, restarted or ended.
            for (;;) {
                {
                    std::lock_guard l(st->mutex);
                    if (!st->running || gen != st->generation || st->ended) return;
                }
                st->readOne(gen);
            }
        });
    } else if (RunLoop::main().isMainThread()) {
        st->startTimer(gen, fps);
    } else {
        // The check is repeated on the main thread, so a stop or restart in between does not start
        // a stale timer.
        DispatchQueue::main().async([st, gen, fps] {
            bool current;
            {
                std::lock_guard l(st->mutex);
                current = st->running && gen == st->generation;
            }
            if (current) st->startTimer(gen, fps);
        });
    }
}

void CaptureSession::stopRunning() {
    auto st = m_state;
    {
        std::lock_guard l(st->mutex);
        if (!st->running) return;
        st->running = false;
        ++st->generation;
        // A frame waiting for delivery is dropped.
        st->latest.reset();
        st->latestIsSet = false;
    }
    st->stopTimer();
    // Waits for the device loop to see running false; this lasts until its current read returns.
    st->joinDeviceReader();
}

bool CaptureSession::isRunning() const {
    std::lock_guard l(m_state->mutex);
    return m_state->running;
}

long CaptureSession::framesRead() const {
    return m_state->framesRead.load();
}

}  // namespace kit

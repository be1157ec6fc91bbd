#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Result.h"
#include "kit/gfx/Image.h"

namespace kit {

enum class CameraPosition { back, front };
// The platform's capture orientations, with its raw values.
enum class VideoOrientation { portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

// A running camera: a V4L2 device (/dev/videoN, 640 x 480 asked for) or a file standing in for
// one (a video at its own frame rate, looping at its end; a PNG or JPEG still as 30 frames a
// second). Frames larger than 640 x 480 (480 x 640 when upright) are scaled down keeping their
// aspect and mirrored when asked; the orientation is recorded, pixels are not turned (a desktop
// camera is not mounted like a phone's).
//
// Reading runs off the main thread: devices on a reader thread of their own, files paced by a
// timer of the main run loop (so on a manual clock a file plays in step with the clock) and read
// on a background queue. Late frames are dropped: only the newest frame waits for the main
// thread, where the frame handler gets it as an owned, immutable image (null when a frame could
// not be converted).
class CaptureSession {
public:
    using FrameHandler = std::function<void(Image::Ptr frame)>;

    CaptureSession();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // The source of the default camera at a position: the back camera is the configuration key
    // "camera" (--camera), else the first /dev/video* device; the front camera "cameraFront", else
    // the second device. None when there is no such camera.
    static std::optional<std::string> defaultCamera(CameraPosition position);

    // Whether `source` can be a camera: a video device (a character device under /dev, not
    // opened here), or a readable picture (PNG, JPEG) or video file. The error says which source
    // and why not (missing, a folder, a FIFO, not a picture or video). Opens a video file to look
    // at it, without reading frames.
    static Status checkSource(const std::string& source);

    // A picture given as the camera is at most what a camera gives (a 12-megapixel phone camera's
    // 4096 x 3072); a larger one is refused before its pixels are made. It is kept at the frames'
    // size (640 x 480), scaled down once when it is read. A video file's (or device's) frames are
    // held to the same bound: a larger stream is refused the same way, before a frame is decoded.
    static constexpr int kMaxStillSidePx = 4096;
    static constexpr int64_t kMaxStillPixels = int64_t{4096} * 3072;

    // Configuration: call from one thread at a time (the owner's session queue).
    // Opens `source` and makes it the input, replacing the current one. On failure the session has
    // no input.
    Status setInput(const std::string& source);
    void removeInput();
    bool hasInput() const;
    void setMirrored(bool mirrored);
    bool isMirrored() const;
    void setOrientation(VideoOrientation orientation);
    VideoOrientation orientation() const;
    // The handler runs on the main thread.
    void setFrameHandler(FrameHandler handler);

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Frames read from the source since it was opened (all of them, delivered or dropped).
    long framesRead() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kit

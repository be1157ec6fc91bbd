#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Dispatch.h"
#include "kit/gfx/Image.h"
#include "kit/media/CaptureSession.h"

enum class VideoCaptureError { captureSessionIsMissing, invalidInput, invalidOutput, unknown };
// The case's name ("invalidInput").
const char* videoCaptureErrorText(VideoCaptureError error);

class VideoCapture;

class VideoCaptureDelegate {
public:
    virtual ~VideoCaptureDelegate() = default;
    // On the main thread; `frame` is null when a frame could not be made into an image.
    virtual void videoCaptureDidCaptureFrame(VideoCapture* capture, kit::Image::Ptr frame) = 0;
};

// Runs the camera for the ghost camera screen: configures the capture session for 640 x 480
// video from the back or front camera, delivers frames to its delegate on the main thread and
// switches cameras on request. Session work runs on one serial queue; every completion comes on
// the main queue.
class VideoCapture : public std::enable_shared_from_this<VideoCapture> {
public:
    using Completion = std::function<void(std::optional<VideoCaptureError>)>;

    static std::shared_ptr<VideoCapture> make();

    // Switches between back and front camera and reconfigures (the new position stays recorded
    // even when that fails).
    void flipCamera(Completion completion);
    // Configures the session for the current camera position (stopping it if it runs); does not start it.
    void setUpAVCapture(Completion completion);
    void startCapturing(std::function<void()> completion = {});
    void stopCapturing(std::function<void()> completion = {});

    // On the session queue.
    std::optional<VideoCaptureError> setUpCaptureInput();
    std::optional<VideoCaptureError> setUpCaptureOutput();
    // A frame from the session, on the main thread.
    void captureOutput(kit::Image::Ptr frame);

    // Why the last set-up or flip failed (empty when it succeeded), on the main thread: set before
    // that call's completion runs.
    const std::string& failure() const { return m_failure; }

    void setDelegate(std::weak_ptr<VideoCaptureDelegate> delegate);
    std::shared_ptr<VideoCaptureDelegate> delegate() const { return m_delegate.lock(); }

    std::shared_ptr<kit::CaptureSession> captureSession = std::make_shared<kit::CaptureSession>();
    kit::CameraPosition cameraPostion = kit::CameraPosition::back;
    // Serial. Shared by every capture object: one camera screen runs at a time, and a queue that is
    // never torn down can never be joined from its own thread by a last release there.
    kit::DispatchQueue& sessionQueue;

    VideoCapture();

private:
    std::weak_ptr<VideoCaptureDelegate> m_delegate;
    // Whether the session was started and not stopped since (session queue only): a session that
    // loses its camera in a failed flip runs again once a flip gives it one.
    bool m_started = false;
    std::string m_pendingFailure;  // session queue: the reason of the last input set-up that failed
    std::string m_failure;         // main thread
    // Ends a set-up or flip on the session queue: hands its outcome to the main thread.
    void finish(std::optional<VideoCaptureError> error, Completion completion);
};

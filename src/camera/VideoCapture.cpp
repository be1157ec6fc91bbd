/*
 * Drives one capture session from a serial session queue. Set-up and flip reconfigure the input
 * and output there, then pass their outcome to the main queue through finish, which records the
 * failure text before the completion runs. Frames reach the delegate through a handler that
 * setDelegate installs and that holds the capture object only weakly. m_started is written only on
 * the session queue and lets a flip restart a session that was started before.
 */
#include "camera/VideoCapture.h"

#include "kit/core/Console.h"
#include "kit/core/Device.h"

namespace {

// The queue is allocated once and never deleted, so it outlives every capture object; each
// VideoCapture binds a reference to it in its constructor.
kit::DispatchQueue& sharedSessionQueue() {
    static auto* q = new kit::DispatchQueue("com.umbrascope.camera.session");
    return *q;
}

// The capture orientation for the device's orientation; the landscape sides come out swapped.
kit::VideoOrientation captureOrientation() {
    switch (kit::Device::current().orientation) {
        case kit::Orientation::PortraitUpsideDown:
            return kit::VideoOrientation::portraitUpsideDown;
        case kit::Orientation::LandscapeLeft:
            return kit::VideoOrientation::landscapeRight;
        case kit::Orientation::LandscapeRight:
            return kit::VideoOrientation::landscapeLeft;
        case kit::Orientation::Portrait:
            break;
    }
    return kit::VideoOrientation::portrait;
}

}  // namespace

// Any value outside the named cases also falls through to "unknown".
const char* videoCaptureErrorText(VideoCaptureError e) {
    switch (e) {
        case VideoCaptureError::captureSessionIsMissing:
            return "captureSessionIsMissing";
        case VideoCaptureError::invalidInput:
            return "invalidInput";
        case VideoCaptureError::invalidOutput:
            return "invalidOutput";
        case VideoCaptureError::unknown:
            break;
    }
    return "unknown";
}

VideoCapture::VideoCapture() : sessionQueue(sharedSessionQueue()) {}

std::shared_ptr<VideoCapture> VideoCapture::make() {
    return std::make_shared<VideoCapture>();
}

// An expired delegate, including an empty weak pointer, clears the session's frame handler instead
// of leaving one that would call into nothing.
void VideoCapture::setDelegate(std::weak_ptr<VideoCaptureDelegate> d) {
    m_delegate = std::move(d);
    if (m_delegate.expired()) {
        captureSession->setFrameHandler({});  // frames are dropped before any image is made
        return;
    }
    // The handler holds this object weakly, so the session, which this object owns, does not keep
    // it alive; a frame arriving after the object is released is dropped.
    std::weak_ptr<VideoCapture> weak = weak_from_this();
    captureSession->setFrameHandler([weak](kit::Image::Ptr frame) {
        if (auto self = weak.lock()) self->captureOutput(std::move(frame));
    });
}

// The delegate is locked anew for each frame; without a live delegate the frame goes nowhere.
void VideoCapture::captureOutput(kit::Image::Ptr frame) {
    auto d = m_delegate.lock();
    if (!d) return;
    d->videoCaptureDidCaptureFrame(this, std::move(frame));
}

// m_pendingFailure is cleared first, so finish only reports a reason from this attempt. A missing
// source returns before the old input is removed; the callers then remove it on the error.
std::optional<VideoCaptureError> VideoCapture::setUpCaptureInput() {
    auto source = kit::CaptureSession::defaultCamera(cameraPostion);
    m_pendingFailure.clear();
    if (!source) {
        m_pendingFailure =
            std::string("There is no ") + (cameraPostion == kit::CameraPosition::front ? "front" : "back") + " camera.";
        kit::log(std::string("VideoCapture: there is no ") +
                 (cameraPostion == kit::CameraPosition::front ? "front" : "back") + " camera");
        return VideoCaptureError::invalidInput;
    }
    // The previous input is removed before the new one is set; if setting fails, the session is
    // left without an input.
    captureSession->removeInput();
    // The caller hears the error's case; which source failed and why goes to the console and to
    // failure().
    if (auto st = captureSession->setInput(*source); !st) {
        m_pendingFailure = st.error().description;
        kit::log("VideoCapture: " + st.error().description);
        return VideoCaptureError::invalidInput;
    }
    return std::nullopt;
}

std::optional<VideoCaptureError> VideoCapture::setUpCaptureOutput() {
    // The orientation is taken from the device at the moment of set-up, and only the front
    // camera's picture is mirrored.
    captureSession->setOrientation(captureOrientation());
    captureSession->setMirrored(cameraPostion == kit::CameraPosition::front);
    return std::nullopt;
}

// The session is stopped and m_started cleared before anything else, so a set-up always leaves it
// stopped; only startCapturing starts it again.
void VideoCapture::setUpAVCapture(Completion completion) {
    auto self = shared_from_this();
    sessionQueue.async([self, completion = std::move(completion)] {
        self->captureSession->stopRunning();
        self->m_started = false;
        auto error = self->setUpCaptureInput();
        // The output is configured only when the input succeeded, so the error reported is the
        // first one.
        if (!error) error = self->setUpCaptureOutput();
        if (error) self->captureSession->removeInput();  // nothing half-configured stays
        self->finish(error, completion);
    });
}

// The reason is read on the session queue, where m_pendingFailure lives, and copied into the
// main-queue block. There m_failure is written before the completion runs, so a completion can
// read failure(). An error with no recorded reason falls back to its case name, and success leaves
// m_failure empty.
void VideoCapture::finish(std::optional<VideoCaptureError> error, Completion completion) {
    std::string why;
    if (error) why = m_pendingFailure.empty() ? std::string(videoCaptureErrorText(*error)) : m_pendingFailure;
    kit::DispatchQueue::main().async([self = shared_from_this(), completion, error, why] {
        self->m_failure = why;
        if (completion) completion(error);
    });
}

// The position is flipped before the set-up, so after a failed flip the new position stays and the
// next flip goes back. Unlike setUpAVCapture, this does not clear m_started.
void VideoCapture::flipCamera(Completion completion) {
    auto self = shared_from_this();
    sessionQueue.async([self, completion = std::move(completion)] {
        self->cameraPostion =
            self->cameraPostion == kit::CameraPosition::back ? kit::CameraPosition::front : kit::CameraPosition::back;
        auto error = self->setUpCaptureInput();
        if (!error) error = self->setUpCaptureOutput();
        // On an error the input is removed, so the session keeps no half-configured camera.
        if (error)
            self->captureSession->removeInput();
        else if (self->m_started)
            self->captureSession->startRunning();  // a running session goes on with the other camera
        self->finish(error, completion);
    });
}

// m_started is set even when the session already runs. The completion, if given, is posted to the
// main queue after the start request.
void VideoCapture::startCapturing(std::function<void()> completion) {
    auto self = shared_from_this();
    sessionQueue.async([self, completion = std::move(completion)] {
        self->m_started = true;
        if (!self->captureSession->isRunning()) self->captureSession->startRunning();
        if (completion) kit::DispatchQueue::main().async(completion);
    });
}

// A stop on a stopped session only clears m_started again, so repeated calls are harmless.
void VideoCapture::stopCapturing(std::function<void()> completion) {
    auto self = shared_from_this();
    sessionQueue.async([self, completion = std::move(completion)] {
        self->m_started = false;
        if (self->captureSession->isRunning()) self->captureSession->stopRunning();
        if (completion) kit::DispatchQueue::main().async(completion);
    });
}

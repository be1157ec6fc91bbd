/*
 * Runs the ghost camera screen. The model is loaded in viewDidLoad and the capture is set up on
 * each appearance and size change. Frames go from videoCaptureDidCaptureFrame to the model and
 * come back through poseNetDidPredict, which builds poses with the current algorithm and
 * configuration and draws them over that frame. currentFrame is the one frame inside the model: it
 * is set when a frame is sent and cleared when prediction succeeds or fails. Camera and model
 * failures each keep their own text, and updateMessage picks one of them for the single message
 * label.
 */
#include "camera/ViewControllerPose.h"

#include "camera/PoseBuilder.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Engines.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/widgets/SegmentedControl.h"
#include "ui/GifImage.h"

KIT_REGISTER_CONTROLLER(ViewControllerPose);

namespace {
const char* const kDefaultInterstitialUnit = "ca-app-pub-3940256099942544/4411468910";

// An option's hyphens ("--pose-model") do not break a line on screen.
std::string keepOptionsWhole(const std::string& text) {
    std::string out;
    bool inOption = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\n') inOption = false;
        // An option starts at two hyphens at the start of the text or after a space or "(". From
        // there to the next space or newline, every hyphen becomes U+2011, the non-breaking
        // hyphen. In "see (--pose-model)" all three hyphens are replaced; "re-run" is left as it
        // is, because a single hyphen after a letter starts nothing.
        if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(') && i + 1 < text.size() &&
            text[i + 1] == '-')
            inOption = true;
        // U+2011 takes three bytes in UTF-8, so the output can be longer than the input.
        out += inOption && c == '-' ? "\u2011" : std::string(1, c);
    }
    return out;
}
}  // namespace

// Binds the outlet and action names that the screen's layout refers to; each action forwards to
// the member of the same name.
ViewControllerPose::ViewControllerPose() {
    outlet("previewImageView", previewImageView);
    outlet("btBack", btBack);
    outlet("imgRadar", imgRadar);
    outlet("modelMessage", modelMessage);
    action("goBack", [this](kit::View*) { goBack(); });
    action("onCameraButtonTapped", [this](kit::View*) { onCameraButtonTapped(); });
    action("onAlgorithmSegmentValueChanged", [this](kit::View* sender) { onAlgorithmSegmentValueChanged(sender); });
}

ViewControllerPose::~ViewControllerPose() {
    // The capture object may outlive the screen for a moment on its queue: stop its frames here.
    videoCapture->setDelegate({});
    videoCapture->stopCapturing();
}

// This relies on the controller being owned by a shared pointer, so it cannot be used from the
// constructor.
std::shared_ptr<ViewControllerPose> ViewControllerPose::self() {
    return std::static_pointer_cast<ViewControllerPose>(shared_from_this());
}

void ViewControllerPose::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    kit::Application::shared().idleTimerDisabled = true;
    auto net = PoseNet::make();
    if (net) {
        poseNet = net.value();
        // With itself as the model's delegate, results and failures arrive in poseNetDidPredict
        // and poseNetDidFail.
        poseNet->delegate = self();
        if (modelMessage) modelMessage->setHidden(true);
    } else {
        // Without a model the picture still shows, without poses; back and settings work.
        showModelMessage("Failed to load model. " + net.error().localizedDescription());
    }
    // The camera's frames come through the media engine once the screen is shown: it loads
    // meanwhile, after the model runner, which the pose model loads here on this thread.
    kit::loadEnginesAhead({kit::Engine::Media});
    // The radar starts visible but fully transparent; viewDidAppear fades it in.
    radarRedGif = gifImage("radarResized");
    if (imgRadar) {
        imgRadar->setImage(radarRedGif);
        imgRadar->imageName = "radarResized";
        imgRadar->setHidden(false);
        imgRadar->setAlpha(0);
    }
    // The ad callback holds the screen weakly: a screen that is gone before the ad loads is not
    // kept alive, and the ad is dropped. The unit id comes from the configuration key, with the
    // constant above as the fallback.
    std::weak_ptr<ViewControllerPose> weak = self();
    kit::InterstitialAd::load(
        kit::Config::shared().get("interstitial_ad_unit_id", kDefaultInterstitialUnit), adRequest,
        [weak](std::shared_ptr<kit::InterstitialAd> ad, std::optional<kit::Error> error) {
            auto s = weak.lock();
            if (!s) return;
            if (error) {
                kit::log("Failed to load interstitial ad with error: " + error->localizedDescription());
                return;
            }
            s->interstitial = ad;
        });
}

// Sets the radar to `from` at once and animates its alpha to `to`; without the outlet nothing
// happens.
void ViewControllerPose::fadeRadar(double from, double to) {
    if (!imgRadar) return;
    imgRadar->setHidden(false);
    imgRadar->setAlpha(from);
    auto radar = imgRadar.get();
    kit::View::animate(2.0, 0.2, [radar, to] { radar->setAlpha(to); });
}

// Each appearance reconfigures the capture, which stops the session; on success
// captureSetUpDidFinish sets the delegate and starts it.
void ViewControllerPose::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(true);
    std::weak_ptr<ViewControllerPose> weak = self();
    videoCapture->setUpAVCapture([weak](std::optional<VideoCaptureError> error) {
        if (auto s = weak.lock()) s->captureSetUpDidFinish(error);
    });
    fadeRadar(0, 1.0);
}

// failure() is already set on the main thread when this completion runs. On failure the delegate
// is not set, so no frames arrive. On success the camera message is cleared, which may bring the
// model's message back.
void ViewControllerPose::captureSetUpDidFinish(std::optional<VideoCaptureError> error) {
    if (error) {
        kit::log(std::string("Failed to setup camera with error ") + videoCaptureErrorText(*error));
        showCameraMessage("Failed to setup camera. " + videoCapture->failure());
        return;
    }
    showCameraMessage({});
    videoCapture->setDelegate(self());
    videoCapture->startCapturing();
}

// A size change reconfigures the capture so that its orientation follows the device. This stops
// the session, and the same completion as on appearance restarts it.
void ViewControllerPose::viewWillTransitionToSize(kit::Size) {
    std::weak_ptr<ViewControllerPose> weak = self();
    videoCapture->setUpAVCapture([weak](std::optional<VideoCaptureError> error) {
        if (auto s = weak.lock()) s->captureSetUpDidFinish(error);
    });
}

void ViewControllerPose::viewWillDisappear(bool animated) {
    videoCapture->stopCapturing([] {});
    kit::ViewController::viewWillDisappear(animated);
}

void ViewControllerPose::viewDidDisappear(bool animated) {
    if (imgRadar) fadeRadar(1.0, 0.0);
    // This repeats the stop from viewWillDisappear; stopping a stopped session only clears its
    // started flag again.
    videoCapture->stopCapturing([] {});
    // The sheet's manager holds this screen; let both go once the screen has left.
    popOverPresentationManager.reset();
    kit::ViewController::viewDidDisappear(animated);
}

void ViewControllerPose::goBack() {
    dismiss(true);
}

void ViewControllerPose::onCameraButtonTapped() {
    std::weak_ptr<ViewControllerPose> weak = self();
    // The flip keeps the delegate, and flipCamera itself restarts a running session with the other
    // camera. The error is logged even when the screen is gone, but the message is updated only
    // while the screen lives.
    videoCapture->flipCamera([weak](std::optional<VideoCaptureError> error) {
        auto s = weak.lock();
        if (error) kit::log(std::string("Failed to flip camera with error ") + videoCaptureErrorText(*error));
        if (s) s->showCameraMessage(error ? "Failed to flip camera. " + s->videoCapture->failure() : std::string());
    });
}

// Index 1 selects multiple poses and index 0 a single pose; any other index leaves the algorithm
// unchanged.
void ViewControllerPose::onAlgorithmSegmentValueChanged(kit::View* sender) {
    auto* segment = dynamic_cast<kit::SegmentedControl*>(sender);
    if (!segment) return;
    int i = segment->selectedSegmentIndex();
    if (i == 1)
        algorithm = Algorithm::multiple;
    else if (i == 0)
        algorithm = Algorithm::single;
}

void ViewControllerPose::videoCaptureDidCaptureFrame(VideoCapture*, kit::Image::Ptr frame) {
    if (currentFrame) return;  // one frame in the model at a time
    if (!frame) {
        kit::log("Captured image is null");
        return;
    }
    if (!poseNet) {
        // No model: the picture goes on without poses.
        if (previewImageView) previewImageView->showPoses({}, *frame);
        return;
    }
    // The frame is kept for drawing once the result arrives. Clearing it in poseNetDidPredict or
    // poseNetDidFail is what lets the next frame in.
    currentFrame = frame;
    poseNet->predict(std::move(frame));
}

// A result with no pending frame is ignored. Poses are built against the frame that was sent, but
// with the configuration and algorithm current when the result arrives.
void ViewControllerPose::poseNetDidPredict(PoseNet*, const PoseNetOutput& output) {
    if (!currentFrame) return;
    PoseBuilder builder(output, poseBuilderConfiguration, *currentFrame);
    auto poses = algorithm == Algorithm::multiple ? builder.buildPoses() : builder.buildSinglePose();
    if (previewImageView) previewImageView->showPoses(poses, *currentFrame);
    currentFrame.reset();
}

void ViewControllerPose::poseNetDidFail(PoseNet*, const kit::Error& error) {
    // The frame still shows, without poses; the next captured frame is taken.
    if (currentFrame && previewImageView) previewImageView->showPoses({}, *currentFrame);
    currentFrame.reset();
    if (error.code == PoseNet::kUnusableModel) {
        // Every frame would fail alike: the model is let go, and the screen goes on as without one.
        if (poseNet) showModelMessage("Failed to load model. " + error.localizedDescription());
        poseNet.reset();
        return;
    }
    // Any other error counts for this frame alone: the model is kept and tried again on the next
    // frame.
    kit::log("Pose prediction failed: " + error.localizedDescription());
}

// Only the model's message is logged here; the camera's callers log their errors themselves.
void ViewControllerPose::showModelMessage(const std::string& text) {
    kit::log(text);
    m_modelText = text;
    updateMessage();
}

void ViewControllerPose::showCameraMessage(const std::string& text) {
    m_cameraText = text;
    updateMessage();
}

void ViewControllerPose::updateMessage() {
    if (!modelMessage) return;
    // The camera's reason goes first: without a picture there are no poses to miss, and the box
    // holds one message. The model's shows once the camera gives pictures.
    const std::string& text = m_cameraText.empty() ? m_modelText : m_cameraText;
    modelMessage->setText(keepOptionsWhole(text));
    // The label hides when the chosen text is empty, so clearing both texts hides it.
    modelMessage->setHidden(text.empty());
}

void ViewControllerPose::configurationSheetDidChangeConfiguration(ConfigurationViewController*,
                                                                  const PoseBuilderConfiguration& configuration) {
    // Takes effect from the next result built in poseNetDidPredict.
    poseBuilderConfiguration = configuration;
}

void ViewControllerPose::configurationSheetDidChangeAlgorithm(ConfigurationViewController*, Algorithm a) {
    algorithm = a;
}

// Only a segue to a navigation controller whose first controller is the configuration sheet is
// handled; any other segue is left alone. The sheet gets the current settings and reports back to
// this screen. The manager is held in popOverPresentationManager until viewDidDisappear resets it.
void ViewControllerPose::prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController*) {
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(segue.destination);
    if (!nav || nav->viewControllers().empty()) return;
    auto sheet = std::dynamic_pointer_cast<ConfigurationViewController>(nav->viewControllers().front());
    if (!sheet) return;
    sheet->setConfiguration(poseBuilderConfiguration);
    sheet->setAlgorithm(algorithm);
    sheet->delegate = self();
    popOverPresentationManager = std::make_shared<PopOverPresentationManager>(nav, self());
    PopOverPresentationManager::attach(popOverPresentationManager);
}

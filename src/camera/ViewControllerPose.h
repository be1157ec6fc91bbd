#pragma once
#include <memory>
#include <optional>
#include <string>

#include "camera/ConfigurationViewController.h"
#include "camera/PoseBuilderConfiguration.h"
#include "camera/PoseImageView.h"
#include "camera/PoseNet.h"
#include "camera/VideoCapture.h"
#include "kit/services/InterstitialAd.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "ui/PopOverPresentationManager.h"

// The ghost camera: the camera picture with the body poses the model finds drawn over it, and a
// fading radar. At most one frame is in the model at a time; frames arriving meanwhile are dropped.
class ViewControllerPose : public kit::ViewController,
                           public PoseNetDelegate,
                           public VideoCaptureDelegate,
                           public ConfigurationViewControllerDelegate {
public:
    ViewControllerPose();
    ~ViewControllerPose() override;
    std::string className() const override { return "ViewControllerPose"; }

    kit::Outlet<PoseImageView> previewImageView;
    kit::Outlet<kit::Button> btBack;
    kit::Outlet<kit::ImageView> imgRadar;
    // Why no poses are drawn (the model cannot be used) or no picture shows (the camera cannot).
    kit::Outlet<kit::Label> modelMessage;

    std::shared_ptr<VideoCapture> videoCapture = VideoCapture::make();
    std::shared_ptr<PoseNet> poseNet;
    kit::Image::Ptr currentFrame;
    Algorithm algorithm = Algorithm::multiple;
    PoseBuilderConfiguration poseBuilderConfiguration;
    std::shared_ptr<PopOverPresentationManager> popOverPresentationManager;
    kit::Image::Ptr radarRedGif = kit::Image::empty();
    std::shared_ptr<kit::InterstitialAd> interstitial;
    kit::AdRequest adRequest;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize(kit::Size size) override;
    void prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController* sender) override;

    void goBack();
    void onCameraButtonTapped();
    void onAlgorithmSegmentValueChanged(kit::View* sender);
    void captureSetUpDidFinish(std::optional<VideoCaptureError> error);

    void videoCaptureDidCaptureFrame(VideoCapture* capture, kit::Image::Ptr frame) override;
    void poseNetDidPredict(PoseNet* poseNet, const PoseNetOutput& output) override;
    void poseNetDidFail(PoseNet* poseNet, const kit::Error& error) override;
    void configurationSheetDidChangeConfiguration(ConfigurationViewController* sheet,
                                                  const PoseBuilderConfiguration& configuration) override;
    void configurationSheetDidChangeAlgorithm(ConfigurationViewController* sheet, Algorithm algorithm) override;

private:
    std::shared_ptr<ViewControllerPose> self();
    void fadeRadar(double from, double to);
    // Writes why no poses are drawn to the console and onto the screen.
    void showModelMessage(const std::string& text);
    // Shows why the camera gives no picture (empty: it does now), in place of the model's message.
    void showCameraMessage(const std::string& text);
    void updateMessage();
    std::string m_modelText, m_cameraText;
};

// The pose model through the real runner, the drawing, the shutter button, the settings sheet and
// the camera screen on the manual clock with a still picture for a camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "TestSupport.h"
#include "camera/CameraButton.h"
#include "camera/ConfigurationViewController.h"
#include "camera/PoseBuilder.h"
#include "camera/PoseImageView.h"
#include "camera/PoseNet.h"
#include "camera/ViewControllerPose.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/RunLoop.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace {

using N = Joint::Name;
const std::filesystem::path kModels = std::filesystem::path(UMBRA_BINARY_DIR) / "testdata" / "pose";

// Lets background work (reading, the model) come back before the clock moves on, as tours do.
void settle() {
    auto& loop = kit::RunLoop::main();
    loop.runUntil([&] { return kit::DispatchQueue::backgroundWorkInFlight() == 0 && loop.timeUntilNextTask() != 0; },
                  20.0);
}
void run(double seconds) {
    for (double left = seconds; left > 1e-9; left -= 1.0 / 30) {
        kit::RunLoop::main().advance(std::min(left, 1.0 / 30));
        settle();
    }
}

kit::Image::Ptr picture(int w, int h, kit::Color ground, std::optional<kit::Point> dot = {},
                        kit::Color dotColor = kit::Color::rgb(1, 0, 0), double r = 7) {
    auto c = kit::Canvas::create(w, h, 1);
    {
        kit::GraphicsContext ctx(*c);
        ctx.fillAll(ground);
        if (dot) {
            ctx.beginPath();
            ctx.addEllipse({dot->x - r, dot->y - r, 2 * r, 2 * r});
            ctx.setFillColor(dotColor);
            ctx.fill();
        }
    }
    return kit::Image::fromCanvas(*c);
}

std::shared_ptr<PoseNet> net(const std::string& file) {
    auto n = PoseNet::make({(kModels / file).string()});
    EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error().description);
    return n.ok() ? n.value() : nullptr;
}

using CameraTest = kit::test::KitTest;

TEST_F(CameraTest, TheSceneModelGivesItsPeopleThroughTheRealRunner) {
    auto n = net("scene.onnx");
    ASSERT_TRUE(n);
    auto frame = kit::Image::load(kModels / "scene.png");
    ASSERT_TRUE(frame.ok());
    auto out = n->predictNow(frame.value());
    ASSERT_TRUE(out.ok()) << out.error().description;
    EXPECT_EQ(out->height(), 33);
    auto expected = kit::Value::fromJson([] {
        std::ifstream in(kModels / "scene.json");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }());
    ASSERT_TRUE(expected);
    const auto& people = expected->asDictionary().at("people").asArray();

    auto poses = PoseBuilder(out.value(), {}, *frame.value()).buildPoses();
    ASSERT_EQ(poses.size(), people.size());
    for (size_t i = 0; i < poses.size(); ++i) {
        const auto& person = people[i].asDictionary();
        EXPECT_NEAR(poses[i].confidence, *person.at("confidence").toDouble(), 1e-6);
        const auto& joints = person.at("joints").asArray();
        for (size_t j = 0; j < joints.size(); ++j) {
            const auto& want = joints[j].asDictionary();
            const auto& got = poses[i].joints[j];
            EXPECT_TRUE(got->isValid);
            EXPECT_NEAR(got->position.x, *want.at("x").toDouble(), 1e-3) << i << " " << Joint::text(got->name);
            EXPECT_NEAR(got->position.y, *want.at("y").toDouble(), 1e-3) << i << " " << Joint::text(got->name);
        }
    }
    auto single = PoseBuilder(out.value(), {}, *frame.value()).buildSinglePose();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NEAR(single[0][N::nose]->position.x, 130, 1e-3);  // the strongest person
}

TEST_F(CameraTest, TheInputIsTheWholeFrameStretchedInRGBFrom0To255) {
    auto n = net("red.onnx");
    ASSERT_TRUE(n);
    // An upright 480 x 640 frame with a red dot at (300, 100): stretched to 513 x 513 the dot lies
    // at (320.6, 80.2), in cell (5, 20). A letterboxed or cropped input puts it elsewhere; blue for
    // red or values 0-1 leave the heatmap below the threshold.
    struct Case {
        kit::Color dot;
        bool found;
    };
    for (auto c : {Case{kit::Color::rgb(1, 0, 0), true}, Case{kit::Color::rgb(0, 0, 1), false}}) {
        auto frame = picture(480, 640, kit::Color::rgb(0.5, 0.5, 0.5), kit::Point{300, 100}, c.dot);
        auto out = n->predictNow(frame);
        ASSERT_TRUE(out.ok()) << out.error().description;
        auto pose = PoseBuilder(out.value(), {}, *frame).buildSinglePose()[0];
        for (const auto& j : pose.joints) {
            EXPECT_EQ(j->isValid, c.found) << Joint::text(j->name);
            if (c.found) {
                EXPECT_EQ(j->cell, (PoseNetCell{5, 20}));
            }
        }
        if (c.found) {
            EXPECT_NEAR(pose[N::nose]->position.x, 320 * 480.0 / 513, 1e-9);
            EXPECT_NEAR(pose[N::nose]->position.y, 80 * 640.0 / 513, 1e-9);
        }
    }
}

TEST_F(CameraTest, UnusableModelsAreRefusedWithAReason) {
    kit::test::TempDir dir;
    std::ofstream(dir.path() / "garbage.onnx") << "not a model";
    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {"", "No pose model is set"},
        {(dir.path() / "missing.onnx").string(), "does not exist"},
        {(dir.path() / "garbage.onnx").string(), "could not be read as an ONNX model"},
        {(kModels / "no-bwd.onnx").string(), "Failed to get the backwardDisplacementMap MLMultiArray"},
    };
    for (const auto& c : cases) {
        auto n = PoseNet::make({c.path});
        ASSERT_FALSE(n.ok()) << c.path;
        EXPECT_NE(n.error().description.find(c.text), std::string::npos) << n.error().description;
    }
}

TEST_F(CameraTest, DrawingShowsValidSegmentsAndJointsOnly) {
    auto frame = picture(480, 640, kit::Color::black());
    Pose p;
    auto place = [&](N n, double x, double y, bool valid) {
        p[n]->position = {x, y};
        p[n]->isValid = valid;
    };
    place(N::leftShoulder, 100, 100, true);
    place(N::leftHip, 100, 300, true);
    place(N::leftElbow, 300, 100, false);  // the segment to it is not drawn
    place(N::nose, 400, 500, true);        // a dot without segments
    PoseImageView view({0, 0, 100, 100});
    view.setSegmentColor(kit::Color::rgb(0, 0, 1));  // stored, not used
    view.showPoses({p}, *frame);
    auto img = view.image();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 480);
    EXPECT_EQ(img->pixelHeight(), 640);
    EXPECT_EQ(img->pixel(100, 200), kit::Color::whiteColor());  // on the hip-shoulder segment
    EXPECT_EQ(img->pixel(100, 100), kit::Color::rgb(0, 1, 0));  // a dot over its line
    EXPECT_EQ(img->pixel(400, 500), kit::Color::rgb(0, 1, 0));
    EXPECT_EQ(img->pixel(200, 100), kit::Color::black());  // no segment to the invalid elbow
    EXPECT_EQ(img->pixel(300, 100), kit::Color::black());
    EXPECT_EQ(view.imagesShown(), 1);
    view.setJointRadius(10);  // the next image uses it
    view.showPoses({p}, *frame);
    EXPECT_EQ(view.image()->pixel(408, 500), kit::Color::rgb(0, 1, 0));
}

TEST_F(CameraTest, ShutterButtonGeometryAndTouches) {
    auto make = [](double side) { return kit::View::create<CameraButton>(kit::Rect{0, 0, side, side}); };
    auto bp = make(100);
    auto& b = *bp;
    EXPECT_EQ(b.currentShapePath(), (CameraButton::Shape{{8, 8, 84, 84}, 42}));
    EXPECT_EQ(b.ringRect(), (kit::Rect{3, 3, 94, 94}));
    b.kit::Control::setSelected(true);
    EXPECT_EQ(b.selectedShapePath(), (CameraButton::Shape{{13, 13, 74, 74}, 37}));
    b.setType(CameraButtonType::video);
    EXPECT_EQ(b.selectedShapePath(), (CameraButton::Shape{{25, 25, 50, 50}, 8}));
    auto smallp = make(66);
    auto& small = *smallp;
    small.setType(CameraButtonType::video);
    EXPECT_EQ(small.selectedShapePath(), (CameraButton::Shape{{25, 25, 33, 33}, 8}));

    // Photo: pressing shrinks the circle and whitens it; lifting inside brings both back.
    auto photop = make(100);
    auto& photo = *photop;
    photo.sendActions(kit::ControlEvent::TouchDown);
    EXPECT_TRUE(photo.isSelected());
    run(0.4);
    EXPECT_EQ(photo.presentedShape(), (CameraButton::Shape{{13, 13, 74, 74}, 37}));
    EXPECT_EQ(photo.presentedFillColor(), kit::Color::whiteColor());
    photo.sendActions(kit::ControlEvent::TouchUpInside);
    run(0.4);
    EXPECT_FALSE(photo.isSelected());
    EXPECT_EQ(photo.presentedShape(), photo.currentShapePath());
    EXPECT_EQ(photo.presentedFillColor(), CameraButton::fillColor(false));
    // Video: each lift inside toggles the square; dragging out toggles it too.
    auto videop = make(100);
    auto& video = *videop;
    video.setType(CameraButtonType::video);
    video.sendActions(kit::ControlEvent::TouchDown);
    EXPECT_FALSE(video.isSelected());
    video.sendActions(kit::ControlEvent::TouchUpInside);
    EXPECT_TRUE(video.isSelected());
    video.sendActions(kit::ControlEvent::TouchDragExit);
    EXPECT_FALSE(video.isSelected());
    run(0.4);
    EXPECT_EQ(video.presentedFillColor(), kit::Color::rgb(1, 0, 0));
}

// Records what the sheet reports.
struct SheetListener : ConfigurationViewControllerDelegate {
    std::vector<PoseBuilderConfiguration> configs;
    std::vector<Algorithm> algorithms;
    void configurationSheetDidChangeConfiguration(ConfigurationViewController*,
                                                  const PoseBuilderConfiguration& c) override {
        configs.push_back(c);
    }
    void configurationSheetDidChangeAlgorithm(ConfigurationViewController*, Algorithm a) override {
        algorithms.push_back(a);
    }
};

TEST_F(CameraTest, SettingsSheetReportsWholeConfigurationsAndConvertsSliders) {
    auto sb = kit::Storyboard::load("Main");
    ASSERT_TRUE(sb.ok());
    auto sheet = std::dynamic_pointer_cast<ConfigurationViewController>(
        (*sb)->instantiateViewController("ConfigurationViewController"));
    ASSERT_TRUE(sheet);
    auto listener = std::make_shared<SheetListener>();
    sheet->setConfiguration(PoseBuilderConfiguration{});
    sheet->setAlgorithm(Algorithm::multiple);
    sheet->delegate = listener;
    sheet->loadViewIfNeeded();
    sheet->viewWillAppear(false);
    EXPECT_EQ(sheet->jointConfidenceThresholdLabel->text(), "Joint confidence threshold (0.1)");
    EXPECT_EQ(sheet->poseConfidenceThresholdLabel->text(), "Pose confidence threshold (0.5)");
    EXPECT_EQ(sheet->matchingJointMinimumDistanceLabel->text(), "Matching joint minimum distance (40.0)");
    EXPECT_EQ(sheet->localJointSearchRadiusLabel->text(), "Local joint search radius (3)");
    EXPECT_EQ(sheet->adjacentJointOffsetRefinementStepsLabel->text(), "Adjacent joint refinement steps (3)");
    EXPECT_TRUE(listener->configs.empty());  // closing without touching reports nothing

    sheet->jointConfidenceThresholdSlider->setValue(0.3);
    sheet->jointConfidenceThresholdValueChanged();
    ASSERT_EQ(listener->configs.size(), 1u);
    EXPECT_EQ(listener->configs[0].jointConfidenceThreshold, 0.30000001192092896);
    EXPECT_EQ(listener->configs[0].maxPoseCount, 15);  // the whole configuration
    EXPECT_EQ(sheet->jointConfidenceThresholdLabel->text(), "Joint confidence threshold (0.3)");
    for (auto [v, want] : {std::pair{3.9, 3}, std::pair{0.99, 0}}) {
        sheet->localJointSearchRadiusSlider->setValue(v);
        sheet->localJointSearchRadiusValueChanged();
        EXPECT_EQ(listener->configs.back().localSearchRadius, want);
    }
    sheet->algorithmSegmentedControl->setSelectedSegmentIndex(0);
    sheet->algorithmValueChanged();
    EXPECT_EQ(listener->algorithms, std::vector<Algorithm>{Algorithm::single});
    EXPECT_EQ(listener->configs.size(), 3u);  // the algorithm is reported alone
}

class CameraScreenTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        kit::Config::shared().set("camera", (kModels / "scene.png").string());
    }
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        screen.reset();
        window.reset();
        run(0.1);
        CameraTest::TearDown();
    }
    void show() {
        auto sb = kit::Storyboard::load("Main");
        ASSERT_TRUE(sb.ok());
        screen = std::dynamic_pointer_cast<ViewControllerPose>((*sb)->instantiateViewController("GhostCamera"));
        ASSERT_TRUE(screen);
        window = kit::Window::make();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        run(0.5);
    }
    std::shared_ptr<ViewControllerPose> screen;
    std::shared_ptr<kit::Window> window;
};

TEST_F(CameraScreenTest, DrawsThePosesOfEachFinishedPredictionOneFrameAtATime) {
    kit::Config::shared().set("poseModel", (kModels / "scene.onnx").string());
    show();
    auto& view = *screen->previewImageView;
    EXPECT_GT(view.imagesShown(), 3);
    EXPECT_EQ(view.posesShown().size(), 3u);
    EXPECT_FALSE(screen->currentFrame);
    EXPECT_TRUE(screen->modelMessage->isHidden());
    EXPECT_TRUE(kit::Application::shared().idleTimerDisabled);

    // One frame in flight: frames arriving meanwhile are dropped, predict is not called again.
    auto frame = kit::Image::load(kModels / "scene.png").value();
    screen->videoCaptureDidCaptureFrame(nullptr, frame);
    auto inFlight = screen->currentFrame;
    ASSERT_TRUE(inFlight);
    screen->videoCaptureDidCaptureFrame(nullptr, picture(640, 480, kit::Color::black()));
    EXPECT_EQ(screen->currentFrame, inFlight);
    // A change of settings applies to the prediction already running.
    screen->configurationSheetDidChangeAlgorithm(nullptr, Algorithm::single);
    settle();
    EXPECT_EQ(view.posesShown().size(), 1u);
    // A failed prediction frees the slot.
    screen->videoCaptureDidCaptureFrame(nullptr, frame);
    screen->poseNetDidFail(nullptr, kit::Error{"test"});
    EXPECT_FALSE(screen->currentFrame);
    EXPECT_TRUE(consoleHas("Pose prediction failed: test"));
    // A frame without an image is dropped with its line, and the process goes on.
    settle();
    screen->videoCaptureDidCaptureFrame(nullptr, nullptr);
    EXPECT_TRUE(consoleHas("Captured image is null"));

    // The segment: 1 multiple, 0 single, other indices nothing.
    kit::SegmentedControl seg(std::vector<std::string>{"Single", "Multiple", "Other"});
    for (auto [index, want] : {std::pair{1, Algorithm::multiple}, std::pair{2, Algorithm::multiple},
                               std::pair{0, Algorithm::single}, std::pair{2, Algorithm::single}}) {
        seg.setSelectedSegmentIndex(index);
        screen->onAlgorithmSegmentValueChanged(&seg);
        EXPECT_EQ(screen->algorithm, want) << index;
    }
}

TEST_F(CameraScreenTest, WithoutAModelThePictureGoesOnAndTheMessageShows) {
    kit::Config::shared().set("poseModel", (kModels / "missing.onnx").string());
    show();
    EXPECT_FALSE(screen->modelMessage->isHidden());
    EXPECT_EQ(screen->modelMessage->text().rfind("Failed to load model. ", 0), 0u);
    EXPECT_GT(screen->previewImageView->imagesShown(), 3);
    EXPECT_TRUE(screen->previewImageView->posesShown().empty());
}

// A camera that cannot be opened (a character device that is no camera, a picture that is gone)
// says why over the picture, as a missing model does; the camera's reason goes first when both fail.
TEST_F(CameraScreenTest, ACameraThatCannotBeOpenedSaysWhyOnTheScreen) {
    struct Case {
        const char* camera;
        bool model;
        const char* says;
    };
    for (const auto& c :
         {Case{"/dev/zero", true,
               "Failed to setup camera. The camera source /dev/zero cannot be opened as a video device."},
          Case{"/nonexistent/camera.png", false,
               "Failed to setup camera. The camera source /nonexistent/camera.png does not exist."}}) {
        SCOPED_TRACE(c.camera);
        kit::Config::shared().set("camera", c.camera);
        kit::Config::shared().set("poseModel", c.model ? (kModels / "scene.onnx").string() : std::string());
        show();
        EXPECT_FALSE(screen->modelMessage->isHidden());
        EXPECT_EQ(screen->modelMessage->text(), c.says);
        EXPECT_EQ(screen->previewImageView->imagesShown(), 0);
        window->setRootViewController(nullptr);
        screen.reset();
        window.reset();
        run(0.1);
    }
    // A camera that opens again (the flip back to the picture) takes the message away.
    kit::Config::shared().set("camera", (kModels / "scene.png").string());
    kit::Config::shared().set("cameraFront", "/dev/zero");
    kit::Config::shared().set("poseModel", (kModels / "scene.onnx").string());
    show();
    EXPECT_TRUE(screen->modelMessage->isHidden());
    screen->onCameraButtonTapped();
    run(0.2);
    EXPECT_EQ(screen->modelMessage->text().rfind("Failed to flip camera. The camera source /dev/zero", 0), 0u)
        << screen->modelMessage->text();
    screen->onCameraButtonTapped();
    run(0.2);
    EXPECT_TRUE(screen->modelMessage->isHidden());
}

// A model whose outputs cannot be read as poses (here: run on an input of another size, so its
// grids disagree) fails every frame alike. The screen lets it go after the first failure and goes
// on as without a model: the picture without poses, the message on screen, one console line.
TEST_F(CameraScreenTest, AModelWithUnreadableOutputsIsLetGoAfterItsFirstFailure) {
    auto net = PoseNet::make({(kModels / "scene.onnx").string()});
    ASSERT_TRUE(net.ok()) << net.error().description;
    net.value()->modelInputSize = {257, 257};
    auto frame = kit::Image::load(kModels / "scene.png").value();
    auto failed = net.value()->predictNow(frame);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, PoseNet::kUnusableModel) << failed.error().description;

    kit::Config::shared().set("poseModel", (kModels / "scene.onnx").string());
    show();
    auto& view = *screen->previewImageView;
    const int shownBefore = view.imagesShown();
    for (int i = 0; i < 3; ++i) {
        screen->currentFrame = frame;
        screen->poseNetDidFail(nullptr, failed.error());
    }
    EXPECT_FALSE(screen->poseNet);
    EXPECT_FALSE(screen->modelMessage->isHidden());
    EXPECT_EQ(screen->modelMessage->text(), "Failed to load model. " + failed.error().description);
    const auto lines = kit::Console::shared().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Failed to load model. " + failed.error().description), 1);
    run(1);
    EXPECT_GT(view.imagesShown(), shownBefore + 3);
    EXPECT_TRUE(view.posesShown().empty());
}

// The model message keeps a margin inside its box and keeps "--pose-model" on one line.
TEST_F(CameraScreenTest, TheModelMessageKeepsItsMarginAndTheOptionWhole) {
    kit::Config::shared().set("poseModel", "");
    show();
    auto& label = *screen->modelMessage;
    EXPECT_GE(label.textInset(), 8);
    EXPECT_NE(label.text().find("\u2011\u2011pose\u2011model"), std::string::npos) << label.text();
    EXPECT_LE(label.sizeThatFits({label.bounds().width(), 0}).height, label.bounds().height());
}

TEST_F(CameraScreenTest, FlipsAndAMissingCamera) {
    kit::Config::shared().set("poseModel", (kModels / "scene.onnx").string());
    show();
    screen->onCameraButtonTapped();  // no front camera
    run(0.2);
    EXPECT_TRUE(consoleHas("Failed to flip camera with error invalidInput"));
    EXPECT_TRUE(consoleHas("VideoCapture: there is no front camera"));  // the reason, besides the case
    long shown = screen->previewImageView->imagesShown();
    run(0.5);
    EXPECT_EQ(screen->previewImageView->imagesShown(), shown);  // no camera, no pictures
    screen->onCameraButtonTapped();                             // back again: the picture goes on
    run(0.5);
    EXPECT_GT(screen->previewImageView->imagesShown(), shown);
    EXPECT_EQ(screen->videoCapture->cameraPostion, kit::CameraPosition::back);

    kit::Config::shared().set("camera", "/nonexistent/camera.png");
    screen->viewWillTransitionToSize({844, 390});  // reconfigures: the back camera is gone
    run(0.2);
    EXPECT_TRUE(consoleHas("Failed to setup camera with error invalidInput"));
    EXPECT_TRUE(consoleHas("VideoCapture: The camera source /nonexistent/camera.png does not exist."));
}

}  // namespace

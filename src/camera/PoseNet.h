#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "camera/PoseNetOutput.h"
#include "kit/core/Geometry.h"
#include "kit/core/Result.h"
#include "kit/gfx/Image.h"
#include "kit/media/ModelRunner.h"
#include "kit/media/Tensor.h"

// Where the model comes from: the setting "poseModel" (--pose-model FILE), an ONNX file with the
// input "image" [1, 3, 513, 513] and the outputs "heatmap", "offsets", "displacementFwd" and
// "displacementBwd".
struct MLModelConfiguration {
    std::string modelPath;  // empty: the setting "poseModel"
};

// The compiled pose model.
class PoseNetMobileNet075S16FP16 {
public:
    // Loads the model; a missing, unreadable or incomplete model is an error with a description.
    static kit::Result<PoseNetMobileNet075S16FP16> make(const MLModelConfiguration& configuration = {});
    std::shared_ptr<kit::ModelRunner> model;
};

// The model input made from one frame: the image stretched to the input size.
class PoseNetInput {
public:
    PoseNetInput(kit::Image::Ptr image, kit::Size size) : imageFeature(std::move(image)), imageFeatureSize(size) {}
    std::set<std::string> featureNames() const { return {"image"}; }
    // "image": the frame stretched to imageFeatureSize (sizes truncated to whole pixels) as planes
    // of red, green and blue, 0-255. Any other name: none.
    std::optional<kit::Tensor> featureValueForName(const std::string& name) const;

    kit::Image::Ptr imageFeature;
    kit::Size imageFeatureSize;
};

class PoseNet;

class PoseNetDelegate {
public:
    virtual ~PoseNetDelegate() = default;
    virtual void poseNetDidPredict(PoseNet* poseNet, const PoseNetOutput& output) = 0;
    // A prediction that ended without a result (on the main queue, with the reason). An error with
    // the code PoseNet::kUnusableModel comes from the model itself (it cannot be run, or its
    // outputs cannot be read as poses): every prediction would fail the same way.
    virtual void poseNetDidFail(PoseNet* poseNet, const kit::Error& error) = 0;
};

// Runs the pose model on one frame away from the main thread and hands the outputs to the
// delegate on the main queue.
class PoseNet : public std::enable_shared_from_this<PoseNet> {
public:
    // The error code of a failure that lies in the model rather than in the frame.
    static constexpr int kUnusableModel = 1;

    static kit::Result<std::shared_ptr<PoseNet>> make(const MLModelConfiguration& configuration = {});

    // Returns at once; the result (or the failure) reaches the delegate later on the main queue.
    void predict(kit::Image::Ptr image);

    std::weak_ptr<PoseNetDelegate> delegate;
    kit::Size modelInputSize{513, 513};
    int64_t outputStride = 16;
    std::shared_ptr<kit::ModelRunner> poseNetMLModel;

    // Runs the model on the calling thread.
    kit::Result<PoseNetOutput> predictNow(const kit::Image::Ptr& image) const;
};

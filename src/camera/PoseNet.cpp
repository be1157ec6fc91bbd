/*
 * Loads the pose model, turns a frame into its planar RGB input tensor and runs the model. This
 * happens either on the calling thread or asynchronously, with the result delivered to a delegate
 * on the main queue. Outputs are requested under the names in kOutputs and handed to
 * PoseNetOutput::make for its checks.
 */
#include "camera/PoseNet.h"

#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/media/ImageTensor.h"

namespace {
const std::vector<std::string> kOutputs = {"heatmap", "offsets", "displacementBwd", "displacementFwd"};
}

kit::Result<PoseNetMobileNet075S16FP16> PoseNetMobileNet075S16FP16::make(const MLModelConfiguration& configuration) {
    // An explicit path takes precedence over the poseModel setting.
    std::string path =
        configuration.modelPath.empty() ? kit::Config::shared().get("poseModel") : configuration.modelPath;
    if (path.empty()) return kit::Error{"No pose model is set (the setting poseModel, or --pose-model FILE)."};
    auto runner = kit::ModelRunner::load(path, {});
    if (!runner) return runner.error();
    // A model lacking an output is refused now, with the text its first prediction would give.
    static const char* const fields[] = {"heatmap", "offsets", "backwardDisplacementMap", "forwardDisplacementMap"};
    // fields[i] pairs with kOutputs[i], so the message names the same field that
    // PoseNetOutput::make would name for that output.
    for (size_t i = 0; i < kOutputs.size(); ++i)
        if (!runner.value()->hasOutput(kOutputs[i]))
            return kit::Error{std::string("Failed to get the ") + fields[i] + " MLMultiArray"};
    PoseNetMobileNet075S16FP16 m;
    m.model = runner.value();
    return m;
}

std::optional<kit::Tensor> PoseNetInput::featureValueForName(const std::string& name) const {
    if (name != "image" || !imageFeature) return std::nullopt;
    int w = static_cast<int>(imageFeatureSize.width), h = static_cast<int>(imageFeatureSize.height);
    // A size below one pixel, such as 0.5 truncated to 0, gives no input.
    if (w <= 0 || h <= 0) return std::nullopt;
    return kit::planarRGBTensor(*imageFeature, w, h);
}

kit::Result<std::shared_ptr<PoseNet>> PoseNet::make(const MLModelConfiguration& configuration) {
    auto model = PoseNetMobileNet075S16FP16::make(configuration);
    if (!model) return model.error();
    auto p = std::make_shared<PoseNet>();
    p->poseNetMLModel = model->model;
    return p;
}

kit::Result<PoseNetOutput> PoseNet::predictNow(const kit::Image::Ptr& image) const {
    PoseNetInput input(image, modelInputSize);
    auto tensor = input.featureValueForName("image");
    if (!tensor) return kit::Error{"the frame could not be made into the model's input"};
    auto result = poseNetMLModel->run("image", *tensor, kOutputs);
    // A run error and an output that fails the checks both end up marked kUnusableModel; only a
    // frame that cannot become input keeps the default code.
    auto output = result ? PoseNetOutput::make(result.value(), modelInputSize, outputStride)
                         : kit::Result<PoseNetOutput>(result.error());
    if (output) return output;
    kit::Error error = output.error();
    error.code = kUnusableModel;
    return error;
}

void PoseNet::predict(kit::Image::Ptr image) {
    // The captured shared pointer keeps the object alive until the main-queue block has run;
    // shared_from_this needs the object to be owned by a shared_ptr, as make creates it.
    auto self = shared_from_this();
    kit::DispatchQueue::global(kit::QoS::UserInitiated).async([self, image = std::move(image)] {
        auto output = self->predictNow(image);
        kit::DispatchQueue::main().async([self, output = std::move(output)] {
            // If the delegate is gone by then, the result is dropped without notice.
            auto d = self->delegate.lock();
            if (!d) return;
            if (output.ok())
                d->poseNetDidPredict(self.get(), output.value());
            else
                d->poseNetDidFail(self.get(), output.error());
        });
    });
}

/*
 * Loads an ONNX model through OpenCV's DNN module and runs forward passes on it, converting
 * between kit tensors and OpenCV matrices. load reads the file whole up to kMaxModelBytes, checks
 * that the engine is ready, imports the network, and checks every required output against names
 * gathered once into Impl. run holds the model's mutex for the whole pass, so callers on several
 * threads take turns on the one network.
 */
#include "kit/media/ModelRunner.h"

#include <algorithm>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <system_error>

#include "kit/core/Engines.h"
#include "kit/core/Files.h"

namespace kit {

struct ModelRunner::Impl {
    cv::dnn::Net net;
    std::vector<std::string> names;  // layers and unconnected outputs
};

ModelRunner::ModelRunner(std::unique_ptr<Impl> impl, std::filesystem::path path)
    : m_impl(std::move(impl)), m_path(std::move(path)) {}
ModelRunner::~ModelRunner() = default;

Result<std::shared_ptr<ModelRunner>> ModelRunner::load(const std::filesystem::path& path,
                                                       const std::vector<std::string>& requiredOutputs) {
    if (path.empty()) return Error{"No model file is set."};
    auto bytes = readRegularFileBytes(path, kMaxModelBytes);
    if (!bytes) return Error{"The model file " + bytes.error().description + "."};
    // A result holding no value means the path is missing or is not a regular file, which is
    // reported apart from a read error.
    if (!bytes->has_value()) return Error{"The model file " + path.string() + " does not exist or is not a file."};
    if (auto ready = requireEngine(Engine::ModelRunner); !ready) return ready.error();
    // OpenCV's own logging is turned off for the whole process, so a failure reaches the caller
    // only as the returned Error.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    auto impl = std::make_unique<Impl>();
    try {
        impl->net = cv::dnn::readNetFromONNX(**bytes);
    } catch (const cv::Exception& e) {
        return Error{"The model file " + path.string() + " could not be read as an ONNX model."};
    }
    if (impl->net.empty()) return Error{"The model file " + path.string() + " holds no network."};
    // Output tensors are named after the layers that produce them; OpenCV only notices a missing
    // name at the first forward, so look before that.
    impl->names = impl->net.getLayerNames();
    // Unconnected outputs are appended after the layer names, so a required name matches either
    // kind.
    for (const auto& n : impl->net.getUnconnectedOutLayersNames()) impl->names.push_back(n);
    const auto& names = impl->names;
    for (const auto& want : requiredOutputs)
        if (std::find(names.begin(), names.end(), want) == names.end())
            return Error{"The model has no output named \"" + want + "\"."};
    return std::shared_ptr<ModelRunner>(new ModelRunner(std::move(impl), path));
}

bool ModelRunner::hasOutput(const std::string& name) const {
    return std::find(m_impl->names.begin(), m_impl->names.end(), name) != m_impl->names.end();
}

Result<std::map<std::string, Tensor>> ModelRunner::run(const std::string& inputName, const Tensor& input,
                                                       const std::vector<std::string>& outputs) {
    std::lock_guard lock(m_mutex);
    try {
        std::vector<int> dims(input.shape().begin(), input.shape().end());
        // Wraps the tensor's floats without copying them, using the tensor's shape as the matrix
        // dimensions, for example [1, 3, 224, 224].
        cv::Mat blob(static_cast<int>(dims.size()), dims.data(), CV_32F, const_cast<float*>(input.data()));
        m_impl->net.setInput(blob, inputName);
        std::vector<cv::Mat> outs;
        std::vector<cv::String> names(outputs.begin(), outputs.end());
        m_impl->net.forward(outs, names);
        std::map<std::string, Tensor> result;
        // Outputs are paired with the requested names by position, and the loop stops at the
        // shorter list.
        for (size_t i = 0; i < outs.size() && i < outputs.size(); ++i) {
            cv::Mat m = outs[i];
            // The output is turned into contiguous 32-bit floats so that p up to p + total() is
            // one flat row-major run, which the Tensor then copies.
            if (m.type() != CV_32F) m.convertTo(m, CV_32F);
            if (!m.isContinuous()) m = m.clone();
            std::vector<int64_t> shape(m.size.p, m.size.p + m.dims);
            const float* p = m.ptr<float>();
            result.emplace(outputs[i], Tensor(std::move(shape), std::vector<float>(p, p + m.total())));
        }
        return result;
    } catch (const cv::Exception& e) {
        return Error{std::string("The model could not run: ") + e.err};
    }
}

}  // namespace kit

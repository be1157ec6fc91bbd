#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/Result.h"
#include "kit/media/Tensor.h"

namespace kit {

// A compiled model (ONNX, run by OpenCV's DNN module). One forward pass runs at a time per model;
// callers run it off the main thread.
class ModelRunner {
public:
    // Loads the model and checks that it has the named outputs. Errors: a missing or unreadable
    // file, a file that is not a model OpenCV can import, an output that is not there.
    // A model file is read whole (as kit::readRegularFile reads), up to this size.
    static constexpr std::size_t kMaxModelBytes = std::size_t{256} << 20;
    static Result<std::shared_ptr<ModelRunner>> load(const std::filesystem::path& path,
                                                     const std::vector<std::string>& requiredOutputs);
    ~ModelRunner();

    // Feeds `input` to the input named `inputName` and returns the named outputs (shapes as the
    // model gives them). Safe to call from several threads: passes run one after the other.
    Result<std::map<std::string, Tensor>> run(const std::string& inputName, const Tensor& input,
                                              const std::vector<std::string>& outputs);

    const std::filesystem::path& path() const { return m_path; }
    // Whether the model has a layer or output of this name.
    bool hasOutput(const std::string& name) const;

private:
    struct Impl;
    explicit ModelRunner(std::unique_ptr<Impl> impl, std::filesystem::path path);
    std::unique_ptr<Impl> m_impl;
    std::filesystem::path m_path;
    std::mutex m_mutex;
};

}  // namespace kit

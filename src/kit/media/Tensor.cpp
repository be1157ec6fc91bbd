/*
 * Builds tensors over shared, immutable float storage. droppingBatch copies only the shape and the
 * shared pointer, so its result shares elements with the original.
 */
#include "kit/media/Tensor.h"

namespace kit {

Tensor::Tensor(std::vector<int64_t> shape, std::vector<float> data)
    : m_shape(std::move(shape)), m_data(std::make_shared<const std::vector<float>>(std::move(data))) {}

Tensor::Tensor(std::vector<int64_t> shape, std::shared_ptr<const std::vector<float>> data)
    : m_shape(std::move(shape)), m_data(std::move(data)) {}

Tensor Tensor::droppingBatch() const {
    Tensor t = *this;
    // Only a leading 1 is removed: [1, 3, 4] becomes [3, 4], while [2, 3, 4] and an empty shape
    // come back unchanged.
    if (!t.m_shape.empty() && t.m_shape.front() == 1) t.m_shape.erase(t.m_shape.begin());
    return t;
}

std::string Tensor::shapeText() const {
    std::string s = "[";
    for (size_t i = 0; i < m_shape.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(m_shape[i]);
    }
    return s + "]";
}

}  // namespace kit

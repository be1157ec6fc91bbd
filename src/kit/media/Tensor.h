#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kit {

// A dense float array with a shape (the platform's multi-array), shared and immutable once made.
// Elements are stored in row-major order: the last index varies fastest.
class Tensor {
public:
    Tensor() = default;
    Tensor(std::vector<int64_t> shape, std::vector<float> data);
    // Shares `data` (not copied): whoever made it must not change it while a tensor holds it.
    Tensor(std::vector<int64_t> shape, std::shared_ptr<const std::vector<float>> data);

    const std::vector<int64_t>& shape() const { return m_shape; }
    int64_t rank() const { return static_cast<int64_t>(m_shape.size()); }
    int64_t dimension(size_t i) const { return i < m_shape.size() ? m_shape[i] : 0; }
    size_t count() const { return m_data ? m_data->size() : 0; }
    bool empty() const { return count() == 0; }
    const float* data() const { return m_data ? m_data->data() : nullptr; }

    // Element (channel, row, column) of a rank-3 tensor, unchecked.
    float at(int64_t c, int64_t y, int64_t x) const {
        return (*m_data)[static_cast<size_t>((c * m_shape[1] + y) * m_shape[2] + x)];
    }

    // The same elements without a leading dimension of 1 (a batch of one).
    Tensor droppingBatch() const;
    // "[1, 17, 33, 33]"
    std::string shapeText() const;

private:
    std::vector<int64_t> m_shape;
    std::shared_ptr<const std::vector<float>> m_data;
};

}  // namespace kit

#include "kit/media/ImageTensor.h"

#include <opencv2/imgproc.hpp>

namespace kit {

Tensor planarRGBTensor(const Image& image, int width, int height) {
    std::vector<float> data(static_cast<size_t>(3) * width * height);
    image.withPixels([&](const uint8_t* pixels, int w, int h, int stride) {
        // ARGB32 words in memory order are B, G, R, A on little-endian machines.
        cv::Mat src(h, w, CV_8UC4, const_cast<uint8_t*>(pixels), static_cast<size_t>(stride));
        cv::Mat scaled;
        cv::resize(src, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        const size_t plane = static_cast<size_t>(width) * height;
        float* r = data.data();
        float* g = r + plane;
        float* b = g + plane;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = scaled.ptr<uint8_t>(y);
            size_t o = static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x, row += 4) {
                b[o + x] = row[0];
                g[o + x] = row[1];
                r[o + x] = row[2];
            }
        }
    });
    return Tensor({1, 3, height, width}, std::move(data));
}

}  // namespace kit

#include "kit/media/ImageTensor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kit {

namespace {

// What one thread packs frames with, kept between frames: the stretched picture and the last
// output. A camera packs frame after frame at the same size, so after the
// first one nothing is allocated and no fresh memory is touched.
struct PackingBuffers {
    cv::Mat scaled;
    std::shared_ptr<std::vector<float>> output;
};

}  // namespace

Tensor planarRGBTensor(const Image& image, int width, int height) {
    thread_local PackingBuffers buffers;
    const size_t plane = static_cast<size_t>(width) * height;
    // The last output is written again only when no tensor holds it any more (the count cannot
    // grow behind our back: only this thread's copy is left).
    auto& out = buffers.output;
    if (!out || out.use_count() != 1)
        out = std::make_shared<std::vector<float>>(3 * plane);
    else
        out->resize(3 * plane);
    image.withPixels([&](const uint8_t* pixels, int w, int h, int stride) {
        // ARGB32 words in memory order are B, G, R, A on little-endian machines.
        cv::Mat src(h, w, CV_8UC4, const_cast<uint8_t*>(pixels), static_cast<size_t>(stride));
        cv::resize(src, buffers.scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        // Red, green and blue of each stretched pixel straight into their planes of floats, in one
        // pass.
        const cv::Mat& scaled = buffers.scaled;
        float* r = out->data();
        float* g = r + plane;
        float* b = g + plane;
        for (int y = 0; y < height; ++y) {
            const uint8_t* px = scaled.ptr<uint8_t>(y);
            for (int x = 0; x < width; ++x, px += 4, ++r, ++g, ++b) {
                *r = px[2];
                *g = px[1];
                *b = px[0];
            }
        }
    });
    return Tensor({1, 3, height, width}, std::shared_ptr<const std::vector<float>>(out));
}

}  // namespace kit

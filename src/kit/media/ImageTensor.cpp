#include "kit/media/ImageTensor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kit {

namespace {

// What one thread packs frames with, kept between frames: the stretched picture, its colour
// planes, and the last output. A camera packs frame after frame at the same size, so after the
// first one nothing is allocated and no fresh memory is touched.
struct PackingBuffers {
    cv::Mat scaled;
    cv::Mat planes[3];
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
        // Red, green and blue into planes of bytes, then each widened into its plane of floats.
        for (auto& p : buffers.planes) p.create(height, width, CV_8UC1);
        const int fromTo[] = {2, 0, 1, 1, 0, 2};
        cv::mixChannels(&buffers.scaled, 1, buffers.planes, 3, fromTo, 3);
        for (int c = 0; c < 3; ++c) {
            cv::Mat dst(height, width, CV_32FC1, out->data() + c * plane);
            buffers.planes[c].convertTo(dst, CV_32F);
        }
    });
    return Tensor({1, 3, height, width}, std::shared_ptr<const std::vector<float>>(out));
}

}  // namespace kit

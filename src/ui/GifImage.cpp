/*
 * Turns GIF data into a looping kit::Image animation. The named entry reads the resource file and
 * passes its bytes to the data entry. That entry decodes the frames, converts each delay and
 * divides the delays by their common divisor to decide how many times each frame repeats.
 */
#include "ui/GifImage.h"

#include <fmt/format.h>

#include <utility>

#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/core/Paths.h"
#include "kit/gfx/Gif.h"

namespace {

int64_t gcdPair(int64_t a, int64_t b) {
    // Euclid's algorithm: gcdPair(120, 80) takes 120 % 80 = 40, then 80 % 40 = 0, and returns 40.
    // A zero argument returns the other value.
    if (a < b) std::swap(a, b);
    if (b == 0) return a;
    while (true) {
        int64_t r = a % b;
        if (r == 0) return b;
        a = b;
        b = r;
    }
}

}  // namespace

int64_t gifFrameDelayMilliseconds(int delayCentiseconds) {
    // The delay in seconds is delayCentiseconds / 100; below 0.1 s it counts as 100 ms. Whole
    // hundredths times ten is the exact millisecond value (no floating-point truncation).
    if (delayCentiseconds < 10) return 100;
    return static_cast<int64_t>(delayCentiseconds) * 10;
}

int64_t gifDelayGcd(const std::vector<int64_t>& delays) {
    if (delays.empty()) return 1;
    int64_t g = delays.front();
    for (int64_t d : delays) g = gcdPair(g, d);
    // Seeding with the first delay makes its own step gcdPair(d, d) = d. The fallback to 1 keeps
    // the later division by g from dividing by zero.
    return g > 0 ? g : 1;
}

std::shared_ptr<kit::Image> gifImage(const std::string& named) {
    auto path = kit::Paths::resource(named + ".gif");
    if (!path) {
        kit::log(fmt::format("This image named \"{}\" does not exist", named));
        return nullptr;
    }
    auto read = kit::readRegularFileBytes(*path, kit::Image::kMaxFileBytes);
    // A failed read and a read with no bytes both give null; only a failure logs its own
    // description first.
    if (!read || !read->has_value()) {
        if (!read) kit::log(read.error().description);
        kit::log(fmt::format("Cannot turn image named \"{}\" into NSData", named));
        return nullptr;
    }
    auto image = gifImage(**read);
    if (image) image->setResourceName(named);
    return image;
}

std::shared_ptr<kit::Image> gifImage(const std::vector<uint8_t>& data) {
    auto gif = kit::decodeGif(data);
    if (!gif) {
        kit::log("image doesn't exist");
        return nullptr;
    }
    std::vector<int64_t> delays;
    int64_t total = 0;
    for (const auto& f : gif->frames) {
        delays.push_back(gifFrameDelayMilliseconds(f.delayCentiseconds));
        total += delays.back();
    }
    int64_t g = gifDelayGcd(delays);
    std::vector<std::shared_ptr<kit::Image>> frames;
    for (size_t i = 0; i < gif->frames.size(); ++i)
        for (int64_t k = 0; k < delays[i] / g; ++k) frames.push_back(gif->frames[i].image);
    return kit::Image::animated(std::move(frames), static_cast<double>(total) / 5000.0);
}

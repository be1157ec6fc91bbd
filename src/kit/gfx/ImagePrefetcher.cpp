#include "kit/gfx/ImagePrefetcher.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "kit/core/Dispatch.h"
#include "kit/gfx/internal/ImageData.h"

namespace kit {

// Shared with the decodes a prefetcher started (they outlive it when it goes first). A decode
// goes on only while the generation it started in lasts: cancelling moves it. `generation` is
// read on workers, the rest is the main thread's.
struct ImagePrefetcher::State {
    std::atomic<unsigned> generation{0};
    int pending = 0;
    std::vector<Image::Ptr> held;
};

namespace {

// One decode ahead, from its reservation in the budget to its end. However it goes (handed over,
// cancelled, or its work dropped unrun), the reservation ends and no pixels are left behind.
struct Job {
    Image::Ptr image;                  // keeps the image alive while it is decoded
    cairo_surface_t* reuse = nullptr;  // dropped pixels of its size, written over by the decode
    std::optional<Result<cairo_surface_t*>> pixels;
    bool ended = false;

    ~Job() {
        if (reuse) cairo_surface_destroy(reuse);
        if (!ended) end(false);
    }
    void end(bool keep) {
        ended = true;
        DecodedImages::complete(*image->data(), pixels ? &*pixels : nullptr, keep);
        if (pixels && *pixels && **pixels) cairo_surface_destroy(std::exchange(**pixels, nullptr));
    }
};

}  // namespace

ImagePrefetcher::ImagePrefetcher(int maxImages)
    : m_maxImages(std::max(0, maxImages)), m_state(std::make_shared<State>()) {}

ImagePrefetcher::~ImagePrefetcher() {
    cancel();
}

void ImagePrefetcher::prefetch(const std::vector<Image::Ptr>& images) {
    // The images wanted: the first ones (lazy, not failed) within the limits.
    std::vector<Image::Ptr> wanted;
    const int64_t byteLimit = Image::decodedBudget() / 2;
    int64_t bytes = 0;
    for (const auto& img : images) {
        if (static_cast<int>(wanted.size()) >= m_maxImages) break;
        if (!img || !img->isLazy() || img->data()->failed()) continue;
        if (std::find(wanted.begin(), wanted.end(), img) != wanted.end()) continue;
        int64_t size = int64_t(img->pixelWidth()) * img->pixelHeight() * 4;
        if (bytes + size > byteLimit) break;
        bytes += size;
        wanted.push_back(img);
    }
    auto& held = m_state->held;
    auto left = std::stable_partition(held.begin(), held.end(), [&](const Image::Ptr& img) {
        return std::find(wanted.begin(), wanted.end(), img) != wanted.end();
    });
    for (auto it = left; it != held.end(); ++it) (*it)->discardPixels();
    held.erase(left, held.end());

    for (const auto& img : wanted) {
        cairo_surface_t* reuse = nullptr;
        if (!DecodedImages::reserve(*img->data(), &reuse)) continue;  // held, under way, or no room
        auto job = std::make_shared<Job>();
        job->image = img;
        job->reuse = reuse;
        ++m_state->pending;
        const unsigned generation = m_state->generation.load();
        DispatchQueue::global(QoS::UserInitiated).async([job, state = m_state, generation] {
            if (state->generation.load() == generation)
                job->pixels = DecodedImages::decodeFile(*job->image->data(), std::exchange(job->reuse, nullptr));
            DispatchQueue::main().async([job, state, generation] {
                --state->pending;
                const bool keep = state->generation.load() == generation;
                job->end(keep);
                if (keep && job->image->isResident()) state->held.push_back(job->image);
            });
        });
    }
}

void ImagePrefetcher::cancel() {
    ++m_state->generation;
    for (const auto& img : m_state->held) img->discardPixels();
    m_state->held.clear();
}

int ImagePrefetcher::pending() const {
    return m_state->pending;
}

int ImagePrefetcher::held() const {
    return static_cast<int>(m_state->held.size());
}

}  // namespace kit

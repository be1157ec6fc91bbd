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
    int64_t pendingBytes = 0;
    std::vector<Image::Ptr> held;
    std::vector<const Image*> wanted;  // by the last prefetch()
};

namespace {

// One decode ahead, from its reservation in the budget to its end. However it goes (handed over,
// cancelled, or its work dropped unrun), the reservation ends and no pixels are left behind.
struct AheadDecode {
    Image::Ptr image;                  // keeps the image alive while it is decoded
    cairo_surface_t* reuse = nullptr;  // dropped pixels of its size, written over by the decode
    std::optional<Result<cairo_surface_t*>> pixels;
    bool ended = false;

    ~AheadDecode() {
        if (reuse) cairo_surface_destroy(reuse);
        if (!ended) end(false);
    }
    void end(bool keep) {
        ended = true;
        DecodedImages::complete(*image->data(), pixels ? &*pixels : nullptr, keep);
        if (pixels && *pixels && **pixels) cairo_surface_destroy(std::exchange(**pixels, nullptr));
    }
};

int64_t aheadBytesOf(const Image& img) {
    return int64_t(img.pixelWidth()) * img.pixelHeight() * 4;
}

}  // namespace

bool ImagePrefetcher::isWanted(const State& state, const Image& image) {
    return std::find(state.wanted.begin(), state.wanted.end(), &image) != state.wanted.end();
}

ImagePrefetcher::ImagePrefetcher(int maxImages)
    : m_maxImages(std::max(0, maxImages)), m_state(std::make_shared<State>()) {}

ImagePrefetcher::~ImagePrefetcher() {
    cancel();
}

void ImagePrefetcher::prefetch(const std::vector<Image::Ptr>& images) {
    auto& st = *m_state;
    // The images wanted: the first ones (lazy, not failed) within the limits.
    std::vector<Image::Ptr> wanted;
    const int64_t byteLimit = Image::decodedBudget() / 2;
    int64_t bytes = 0;
    for (const auto& img : images) {
        if (static_cast<int>(wanted.size()) >= m_maxImages) break;
        if (!img || !img->isLazy() || img->data()->failed()) continue;
        if (std::find(wanted.begin(), wanted.end(), img) != wanted.end()) continue;
        const int64_t size = aheadBytesOf(*img);
        if (bytes + size > byteLimit) break;
        bytes += size;
        wanted.push_back(img);
    }
    st.wanted.clear();
    for (const auto& img : wanted) st.wanted.push_back(img.get());
    // What was decoded before and is not wanted now is given back.
    auto left = std::stable_partition(st.held.begin(), st.held.end(),
                                      [&](const Image::Ptr& img) { return isWanted(st, *img); });
    for (auto it = left; it != st.held.end(); ++it) (*it)->discardPixels();
    st.held.erase(left, st.held.end());

    // New decodes start while the images held and those under way (wanted or not any more: their
    // pixels exist until they come back) stay within the limits.
    int count = static_cast<int>(st.held.size()) + st.pending;
    int64_t total = st.pendingBytes;
    for (const auto& img : st.held) total += aheadBytesOf(*img);
    for (const auto& img : wanted) {
        if (count >= m_maxImages) break;
        const int64_t size = aheadBytesOf(*img);
        if (total + size > byteLimit) break;
        cairo_surface_t* reuse = nullptr;
        if (!DecodedImages::reserve(*img->data(), &reuse)) continue;  // held, under way, or no room
        ++count;
        total += size;
        auto job = std::make_shared<AheadDecode>();
        job->image = img;
        job->reuse = reuse;
        ++st.pending;
        st.pendingBytes += size;
        const unsigned generation = st.generation.load();
        DispatchQueue::global(QoS::UserInitiated).async([job, state = m_state, generation] {
            if (state->generation.load() == generation)
                job->pixels = DecodedImages::decodeFile(*job->image->data(), std::exchange(job->reuse, nullptr));
            DispatchQueue::main().async([job, state, generation] {
                --state->pending;
                state->pendingBytes -= aheadBytesOf(*job->image);
                // Kept only while this prefetcher still wants it.
                const bool keep = state->generation.load() == generation && isWanted(*state, *job->image);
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
    m_state->wanted.clear();
}

void ImagePrefetcher::setMaxImages(int maxImages) {
    m_maxImages = std::max(0, maxImages);
}

int ImagePrefetcher::pending() const {
    return m_state->pending;
}

int ImagePrefetcher::held() const {
    return static_cast<int>(m_state->held.size());
}

}  // namespace kit

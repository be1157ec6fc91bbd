#pragma once
#include <memory>
#include <vector>

#include "kit/gfx/Image.h"

namespace kit {

// Decodes lazily decoded images (PNGs taken by Image::named) on the shared worker threads before
// they are drawn, so that drawing finds their pixels ready. The pixels go into the shared budget
// of decoded pixels as a decode on draw does: room is made before a decode starts (the least
// recently drawn go first), pixels being decoded count as held, and they are handed over on the
// main thread. A worker writes only into pixels no image holds yet.
//
// Main thread only.
class ImagePrefetcher {
public:
    // Keeps at most `maxImages` images decoded ahead or being decoded, and never more than half
    // the budget's bytes.
    explicit ImagePrefetcher(int maxImages);
    // Cancels.
    ~ImagePrefetcher();
    ImagePrefetcher(const ImagePrefetcher&) = delete;
    ImagePrefetcher& operator=(const ImagePrefetcher&) = delete;

    // The images wanted next, in the order they will be drawn (null and repeated entries are
    // passed over): the first ones, up to the limits, are decoded on workers unless their pixels
    // are held or being decoded already. Images this prefetcher decoded before that are not among
    // those wanted now give their pixels back (drawn and left behind, or passed over), and so do
    // decodes under way for them when they end.
    void prefetch(const std::vector<Image::Ptr>& images);
    // Stops: decodes not begun are skipped, those under way give their pixels back when they
    // end, and the images this prefetcher decoded give theirs back now.
    void cancel();
    // Changes the number of images kept decoded ahead (0: none; the next prefetch() gives back
    // what is held beyond it).
    void setMaxImages(int maxImages);
    int maxImages() const { return m_maxImages; }
    // Decodes started and not yet handed over or given back.
    int pending() const;
    // Images whose pixels this prefetcher decoded and that hold them now.
    int held() const;

    struct State;

private:
    static bool isWanted(const State& state, const Image& image);

    int m_maxImages;
    std::shared_ptr<State> m_state;
};

}  // namespace kit

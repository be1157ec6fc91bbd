#pragma once
// Writes small GIFs in memory with giflib's encoder, so tests need no binary fixtures.
#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace gifwriter {

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // width * height palette indices, row by row
    int delayCs = 0;               // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    bool withControlBlock = true;
};

// A frame of one colour index covering w x h at (x, y).
inline Frame solid(int w, int h, uint8_t index, int delayCs, int x = 0, int y = 0) {
    Frame f;
    f.left = x, f.top = y, f.width = w, f.height = h;
    f.indices.assign(static_cast<size_t>(w) * h, index);
    f.delayCs = delayCs;
    return f;
}

// Palette: index 0 black, 1 red, 2 green, 3 blue.
inline std::vector<uint8_t> write(int width, int height, const std::vector<Frame>& frames) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int len) {
            auto* o = static_cast<std::vector<uint8_t>*>(g->UserData);
            o->insert(o->end(), data, data + len);
            return len;
        },
        &err);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    gif->SColorMap = GifMakeMapObject(4, colors);
    for (const auto& f : frames) {
        SavedImage* img = GifMakeSavedImage(gif, nullptr);
        img->ImageDesc.Left = f.left;
        img->ImageDesc.Top = f.top;
        img->ImageDesc.Width = f.width;
        img->ImageDesc.Height = f.height;
        img->ImageDesc.Interlace = false;
        img->ImageDesc.ColorMap = nullptr;
        img->RasterBits = static_cast<GifByteType*>(malloc(f.indices.size()));
        std::memcpy(img->RasterBits, f.indices.data(), f.indices.size());
        if (f.withControlBlock) {
            GraphicsControlBlock gcb;
            gcb.DisposalMode = f.disposal;
            gcb.UserInputFlag = false;
            gcb.DelayTime = f.delayCs;
            gcb.TransparentColor = f.transparent;
            EGifGCBToSavedExtension(&gcb, gif, gif->ImageCount - 1);
        }
    }
    // EGifSpew closes the file but frees neither the frames nor our colour map (it writes a copy).
    ColorMapObject* map = gif->SColorMap;
    SavedImage* saved = gif->SavedImages;
    int count = gif->ImageCount;
    bool ok = EGifSpew(gif) == GIF_OK;
    for (int i = 0; i < count; ++i) {
        free(saved[i].RasterBits);
        GifFreeExtensions(&saved[i].ExtensionBlockCount, &saved[i].ExtensionBlocks);
    }
    free(saved);
    GifFreeMapObject(map);
    if (!ok) throw std::runtime_error("EGifSpew failed");
    return out;
}

}  // namespace gifwriter

#pragma once
// Animated GIF output for the generators: frames drawn with Cairo, encoded by the kit (one shared palette made by
// median cut over all frames, pixels below half opacity transparent, looping forever).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Canvas.h"

namespace gen {

struct GifSpec {
    std::string name;  // resource name; the file is NAME.gif
    int width;
    int height;
    int frames;
    int delayCentiseconds;  // per frame
    std::function<void(Canvas&, int frame)> draw;
};

std::vector<GifSpec> animatedImages();
bool writeGif(const std::filesystem::path& file, const GifSpec& spec, std::string& error);

}  // namespace gen

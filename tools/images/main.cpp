// make_images OUTDIR GROUP...: draws the named groups of images into OUTDIR as NAME.png.
// make_images --list GROUP...: prints "NAME WIDTH HEIGHT" for each image of the groups.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "Gif.h"
#include "Images.h"
#include "StaticFrames.h"

namespace {

// Maps a group name to its image specs; for an unknown name it prints a message and exits with
// status 2, so it never returns an empty list.
std::vector<gen::ImageSpec> group(const std::string& name) {
    if (name == "shell") return gen::shellImages();
    if (name == "meter") return gen::meterImages();
    if (name == "talk") return gen::talkImages();
    if (name == "spirit") return gen::spiritImages();
    if (name == "other") return gen::otherImages();
    std::fprintf(stderr, "make_images: unknown group %s\n", name.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_images OUTDIR|--list GROUP...\n");
        return 2;
    }
    // In list mode nothing touches the disk: no directory is created, and `out` is never written
    // to.
    const bool list = std::strcmp(argv[1], "--list") == 0;
    const std::filesystem::path out = argv[1];
    if (!list) {
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
        if (ec) {
            std::fprintf(stderr, "make_images: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
            return 1;
        }
    }
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        // "static" and "gif" are checked before group(), because group() exits on any name it does
        // not know.
        if (name == "static") {
            if (list) {
                // The static frames are listed as one line that names the zero-padded frame range,
                // rather than one line per frame.
                std::printf("00001..%05d %d %d\n", gen::kStaticFrames, gen::kStaticWidth, gen::kStaticHeight);
                continue;
            }
            std::string error;
            if (!gen::writeStaticFrames(out, error)) {
                std::fprintf(stderr, "make_images: %s\n", error.c_str());
                return 1;
            }
            continue;
        }
        // Each animated spec is written as NAME.gif; the first failure ends the run with status 1,
        // and files already written stay on disk.
        if (name == "gif") {
            for (const gen::GifSpec& spec : gen::animatedImages()) {
                if (list) {
                    std::printf("%s.gif %d %d\n", spec.name.c_str(), spec.width, spec.height);
                    continue;
                }
                std::string error;
                if (!gen::writeGif(out / (spec.name + ".gif"), spec, error)) {
                    std::fprintf(stderr, "make_images: %s.gif: %s\n", spec.name.c_str(), error.c_str());
                    return 1;
                }
            }
            continue;
        }
        // Every spec is drawn on a fresh canvas of its own size, so nothing carries over between
        // images; a false result from savePng ends the run with status 1.
        for (const gen::ImageSpec& spec : group(name)) {
            if (list) {
                std::printf("%s %d %d\n", spec.name.c_str(), spec.width, spec.height);
                continue;
            }
            gen::Canvas canvas(spec.width, spec.height);
            spec.draw(canvas);
            const auto file = out / (spec.name + ".png");
            if (!canvas.savePng(file)) {
                std::fprintf(stderr, "make_images: cannot draw or write %s\n", file.c_str());
                return 1;
            }
        }
    }
    return 0;
}

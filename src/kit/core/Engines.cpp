#include "kit/core/Engines.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "kit/core/Dispatch.h"
#include "kit/core/Fatal.h"

// Defined by the lazily loading stubs where the program links them (cmake/lazy-stubs.py); absent
// where the libraries are linked as usual (tests, benchmarks, other processors).
extern "C" {
__attribute__((weak)) int umbra_lazy_require(const char* name, char* error, std::size_t size);
__attribute__((weak)) void umbra_lazy_set_failure_handler(void (*handler)(const char*, const char*, const char*));
}

namespace kit {

namespace {

constexpr std::string_view kMediaLibs[] = {"avformat", "avcodec", "avutil", "swresample", "swscale"};
constexpr std::string_view kWindowLibs[] = {"SDL2-2.0"};
constexpr std::string_view kModelLibs[] = {"opencv_dnn"};
constexpr std::string_view kEffectsLibs[] = {"sox"};
constexpr std::string_view kSpeechLibs[] = {"espeak-ng"};
constexpr std::string_view kRecognitionLibs[] = {"pocketsphinx", "sphinxbase"};
constexpr std::string_view kNetworkLibs[] = {"curl"};
constexpr std::string_view kSoundFileLibs[] = {"sndfile"};
constexpr std::string_view kSoundDeviceLibs[] = {"portaudio"};
constexpr std::string_view kResamplerLibs[] = {"swresample", "avutil"};

struct EngineRow {
    std::string_view title;
    std::span<const std::string_view> libraries;
};
// In the order of kit::Engine.
constexpr EngineRow kEngineRows[] = {
    {"The media engine", kMediaLibs},
    {"The window engine", kWindowLibs},
    {"The model runner", kModelLibs},
    {"The sound effects engine", kEffectsLibs},
    {"The speech engine", kSpeechLibs},
    {"The speech recognition engine", kRecognitionLibs},
    {"The network engine", kNetworkLibs},
    {"The sound file engine", kSoundFileLibs},
    {"The sound device engine", kSoundDeviceLibs},
    {"The resampler", kResamplerLibs},
};
static_assert(std::size(kEngineRows) == static_cast<std::size_t>(Engine::Resampler) + 1);

// A stub whose library or function cannot be found (a flow that skipped its requireEngine) ends
// the program through the fatal stop, which writes out the console's last lines first.
void reportLoadFailure(const char* soname, const char* function, const char* error) {
    fatal(std::string("umbrascope: cannot load ") + function + " from " + soname + ": " + error);
}

[[maybe_unused]] const bool g_failureHandlerInstalled = [] {
    if (umbra_lazy_set_failure_handler) umbra_lazy_set_failure_handler(&reportLoadFailure);
    return true;
}();

// Where the library is linked as usual it is loaded; only a file given in its place by
// UMBRASCOPE_LIBRARY_FILES is tried. A soname there names the library when it starts with
// "lib<name>.so" (libespeak-ng.so.1 for espeak-ng).
Status checkLinked(std::string_view name) {
    const char* list = std::getenv("UMBRASCOPE_LIBRARY_FILES");
    if (!list) return {};
    const std::string prefix = "lib" + std::string(name) + ".so";
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::string_view item = rest.substr(0, rest.find(':'));
        rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : std::string_view{};
        const auto eq = item.find('=');
        if (eq == std::string_view::npos || item.substr(0, prefix.size()) != prefix) continue;
        const std::string soname(item.substr(0, eq));
        const std::string file(item.substr(eq + 1));
        void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = ::dlerror();
            return Error{"cannot load " + soname + ": " + (why ? why : "unknown error")};
        }
        ::dlclose(h);
    }
    return {};
}

Status loadLibrary(std::string_view name) {
    if (!umbra_lazy_require) return checkLinked(name);
    std::array<char, 4608> error{};
    const int r = umbra_lazy_require(std::string(name).c_str(), error.data(), error.size());
    if (r < 0) return Error{error.data()};
    // The stubs cover every engine's libraries (shell/CMakeLists.txt lists the same names): one
    // they do not know is a build that lost it, better refused than called.
    if (r > 0) return Error{"the library " + std::string(name) + " is not among those loaded with their first use"};
    return {};
}

}  // namespace

std::span<const std::string_view> engineLibraries(Engine engine) {
    return kEngineRows[static_cast<std::size_t>(engine)].libraries;
}

std::string_view engineTitle(Engine engine) {
    return kEngineRows[static_cast<std::size_t>(engine)].title;
}

Status requireEngine(Engine engine) {
    for (std::string_view name : engineLibraries(engine)) {
        Status loaded = loadLibrary(name);
        if (!loaded)
            return Error{std::string(engineTitle(engine)) + " is not available: " + loaded.error().description};
    }
    return {};
}

void loadEnginesAhead(std::span<const Engine> engines) {
    if (!umbra_lazy_require || engines.empty()) return;
    // One worker, never destroyed: a load may still be running when the process ends.
    static auto* worker = new DispatchQueue("kit.engines");
    worker->async([list = std::vector<Engine>(engines.begin(), engines.end())] {
        // A failure is left for the feature's own requireEngine to report.
        for (Engine engine : list) (void)requireEngine(engine);
    });
}

void loadEnginesAhead(std::initializer_list<Engine> engines) {
    loadEnginesAhead(std::span<const Engine>(engines.begin(), engines.size()));
}

}  // namespace kit

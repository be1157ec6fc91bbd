#pragma once
#include <initializer_list>
#include <span>
#include <string_view>

#include "kit/core/Result.h"

namespace kit {

// The engines the program loads with their first use rather than at start (the build links
// stubs of their functions, see cmake/lazy-stubs.py), by what they do.
enum class Engine {
    Media,        // FFmpeg: compressed sound and video, decoding and export
    Window,       // SDL2: the desktop window
    ModelRunner,  // OpenCV's model runner: the pose model
    Effects,      // sox: reverb and the other effects
    Speech,       // espeak-ng: speech synthesis
    Recognition,  // pocketsphinx: speech recognition
    Network,      // curl: HTTP
    SoundFiles,   // libsndfile: reading and writing sound files
    SoundDevice,  // PortAudio: the sound card
    Resampler,    // FFmpeg's resampler alone (libswresample, libavutil): sample rate conversion
                  // (the last: Engines.cpp has a row for each)
};

// The engine's libraries, by the names the stubs were made with ("espeak-ng", "avformat").
std::span<const std::string_view> engineLibraries(Engine engine);
// What a person calls it: "The speech engine".
std::string_view engineTitle(Engine engine);

// Makes sure the engine's libraries are loaded, loading them now where they load with their
// first use, so that the first call into the engine cannot fail. Where a library cannot be
// loaded: an error naming the engine, the library and the loader's reason, e.g.
// "The speech engine is not available: cannot load libespeak-ng.so.1: ... file too short".
// Every feature calls it at its entry, before its first call into the engine, and reports the
// error instead of starting (a stub whose library cannot load has to end the program).
// Any thread; cheap once loaded. Where the libraries are linked as usual, they are loaded.
//
// UMBRASCOPE_LIBRARY_FILES="SONAME=FILE[:...]" loads FILE in place of the library with that
// soname (a test points one at a broken file to see a library that cannot be loaded).
[[nodiscard]] Status requireEngine(Engine engine);

// Starts loading the engines' libraries on a worker thread, in order, and returns at once. A
// screen calls it as it opens, for the engines its taps will need, so that their load is over
// before the first tap. requireEngine then waits for a load in progress only, never for the
// worker to reach a library (that one it loads itself), and a load that failed on the worker is
// reported by requireEngine just as it would have been. Scripted runs wait for the worker as for
// queued work. Nothing to do where the libraries are linked as usual. Any thread.
void loadEnginesAhead(std::span<const Engine> engines);
void loadEnginesAhead(std::initializer_list<Engine> engines);

}  // namespace kit

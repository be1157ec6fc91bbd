#pragma once
// The running program, launched in-process for a benchmark: headless, on the manual clock, with
// the null audio device and a home folder of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Host.h"
#include "kit/core/RunLoop.h"

namespace bench {

// Starts the program with `home` (made if missing); ends the process if it cannot start.
inline HostOptions startProgram(const std::filesystem::path& home, std::optional<std::uint64_t> seed = {}) {
    ::setenv("UMBRASCOPE_AUDIO", "null", 1);
    std::filesystem::create_directories(home);
    HostOptions o;
    o.headless = true;
    o.clock = "manual";
    o.home = home.string();
    o.seed = seed;
    if (auto st = startApplication(o); !st) {
        std::fprintf(stderr, "%s\n", st.error().description.c_str());
        std::exit(1);
    }
    return o;
}

// Moves the clock past the splash screen; the window then shows the tabs.
inline kit::Window* pastSplash() {
    kit::RunLoop::main().advance(2);
    pumpHost();
    return keyWindow();
}

}  // namespace bench

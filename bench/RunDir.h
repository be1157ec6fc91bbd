#pragma once
// A folder of the benchmark run's own under the temporary folder, and the run that removes it at
// its end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

// NAME-PID under the temporary folder, made now.
inline std::filesystem::path makeRunDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs the benchmarks the command line asks for, then removes `dir` with all it holds.
inline int runThenRemove(int argc, char** argv, const std::filesystem::path& dir) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}

}  // namespace bench

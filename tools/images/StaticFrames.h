#pragma once
// The spirit box's television static: numbered greyscale frames "00001" to "00949".
#include <filesystem>
#include <string>

namespace gen {

constexpr int kStaticFrames = 949;
constexpr int kStaticWidth = 160;
constexpr int kStaticHeight = 120;

// Writes every frame as NAME.png into `dir`; false with a message on failure.
bool writeStaticFrames(const std::filesystem::path& dir, std::string& error);

}  // namespace gen

#pragma once
// Writing generated mono sounds through the kit's audio files: 16-bit WAV, MP3, and AAC in an
// .m4a container. Output is bit-exact (no encoder tags, no dates).
#include <filesystem>
#include <string>
#include <vector>

namespace gen {

bool writeWav(const std::filesystem::path& file, const std::vector<float>& samples, int rate, std::string& error);
bool writeMp3(const std::filesystem::path& file, const std::vector<float>& samples, int rate, std::string& error);
bool writeM4a(const std::filesystem::path& file, const std::vector<float>& samples, int rate, int bitRate,
              std::string& error);

}  // namespace gen

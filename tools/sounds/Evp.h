#pragma once
// The spirit box's clips: electronic-voice fragments (formant voices, reversed speech-like
// phrases, radio sweeps, whispers), near-silent pauses and long background drones.
#include <cstdint>
#include <vector>

namespace gen {

constexpr int kEvpRate = 22050;
constexpr int kEvpClips = 213;
constexpr int kEvpSilences = 3;
constexpr int kBackgrounds = 7;

std::vector<float> evpClip(int number);  // 1 to 213
std::vector<float> pauseClip(double seconds, std::uint64_t seed);
std::vector<float> backgroundClip(int number);  // 1 to 7

}  // namespace gen

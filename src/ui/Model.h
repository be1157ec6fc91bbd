#pragma once
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The device models the program can tell apart, in declaration order; each has a display name
// (its raw value). Equality follows the raw value (no two cases share one).
enum class Model {
    simulator,
    iPod1,
    iPod2,
    iPod3,
    iPod4,
    iPod5,
    iPod6,
    iPod7,
    iPad2,
    iPad3,
    iPad4,
    iPadAir,
    iPadAir2,
    iPadAir3,
    iPadAir4,
    iPad5,
    iPad6,
    iPad7,
    iPad8,
    iPad9,
    iPadMini,
    iPadMini2,
    iPadMini3,
    iPadMini4,
    iPadMini5,
    iPadMini6,
    iPadPro9_7,
    iPadPro10_5,
    iPadPro11,
    iPadPro2_11,
    iPadPro3_11,
    iPadPro12_9,
    iPadPro2_12_9,
    iPadPro3_12_9,
    iPadPro4_12_9,
    iPadPro5_12_9,
    iPhone4,
    iPhone4S,
    iPhone5,
    iPhone5S,
    iPhone5C,
    iPhone6,
    iPhone6Plus,
    iPhone6S,
    iPhone6SPlus,
    iPhoneSE,
    iPhone7,
    iPhone7Plus,
    iPhone8,
    iPhone8Plus,
    iPhoneX,
    iPhoneXS,
    iPhoneXSMax,
    iPhoneXR,
    iPhone11,
    iPhone11Pro,
    iPhone11ProMax,
    iPhoneSE2,
    iPhone12Mini,
    iPhone12,
    iPhone12Pro,
    iPhone12ProMax,
    iPhone13Mini,
    iPhone13,
    iPhone13Pro,
    iPhone13ProMax,
    AppleWatch1,
    AppleWatchS1,
    AppleWatchS2,
    AppleWatchS3,
    AppleWatchS4,
    AppleWatchS5,
    AppleWatchSE,
    AppleWatchS6,
    AppleWatchS7,
    AppleTV1,
    AppleTV2,
    AppleTV3,
    AppleTV4,
    AppleTV_4K,
    AppleTV2_4K,
    UNRECOGNIZED,
};

inline constexpr int kModelCount = 82;

// The display name of a model ("iPhone SE 2nd gen", "iPad Air " with its trailing blank).
const std::string& rawValue(Model model);
// The model whose raw value is exactly `rawValue`; none for any other text.
std::optional<Model> modelFromRawValue(const std::string& rawValue);
// Every case, in declaration order.
const std::array<Model, kModelCount>& allModels();

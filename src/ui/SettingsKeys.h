#pragma once
#include <array>
#include <string>
#include <string_view>

// The regions whose users see the alternative title images and texts. The twelfth code is "GE".
inline constexpr std::array<std::string_view, 28> alternativeTitleRegions = {
    "GB", "AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "GE", "GR", "HU",
    "IE", "IT", "LV", "LT", "LU", "MT", "NL", "PL", "PT", "RO", "SK", "SI", "ES", "SE"};

// Exact, case-sensitive membership; the empty text never matches.
bool isAlternativeTitleRegion(std::string_view code);

// The stored region ("savedCountry"); a missing value reads as the empty text.
std::string savedCountry();

// Writes the current locale's region under "savedCountry" when it is missing or empty.
void saveCountryOnce();

// User-defaults keys shared across screens.
namespace SettingsKey {
inline const std::string savedCountry = "savedCountry";
inline const std::string themeSwitch = "switch";
inline const std::string soundActivated = "soundActivated";
inline const std::string spokenName = "spokenName";
inline const std::string openAppCounter = "openAppCounter";
inline const std::string samplingFrequency = "samplingFrequency";
inline const std::string pushTracking = "pushTracking";
inline const std::string beepActivated = "beepActivated";
inline const std::string soundsEnabled = "soundsEnabled";
inline const std::string activationCount = "2";
inline const std::string fireNumbers = "ApplicationRater.fireNumbers";
inline const std::string isOpen = "isOpen";
inline const std::string today = "TODAY";
inline const std::string dailyData = "DailyData";
}  // namespace SettingsKey

/*
 * Keeps the user's region once it has been recorded and tests region codes against the fixed list.
 * saveCountryOnce writes the device's region only while the stored value is missing or empty.
 * savedCountry reads it back.
 */
#include "ui/SettingsKeys.h"

#include <algorithm>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/UserDefaults.h"

bool isAlternativeTitleRegion(std::string_view code) {
    // No listed code is empty, so this only skips the search.
    if (code.empty()) return false;
    return std::find(alternativeTitleRegions.begin(), alternativeTitleRegions.end(), code) !=
           alternativeTitleRegions.end();
}

std::string savedCountry() {
    return kit::UserDefaults::standard().string(SettingsKey::savedCountry).value_or("");
}

void saveCountryOnce() {
    auto& defaults = kit::UserDefaults::standard();
    auto stored = defaults.string(SettingsKey::savedCountry).value_or("");
    // Missing and empty are both treated as unset.
    if (stored.empty()) {
        // If the device reports an empty region, the stored value stays empty and the next call
        // tries again.
        auto code = kit::Device::current().regionCode();
        defaults.setString(SettingsKey::savedCountry, code);
        kit::log("saveCountry: myCountrySaved is blank. It is saved at first time with country '" + code + "'");
    } else {
        kit::log("saveCountry: ELSE. Country is at UserDefaults with code " + stored);
    }
}

/*
 * Describes the device the program pretends to be and keeps one process-wide profile of it, read
 * and replaced through Device. Helpers split the profile's locale into language and region and
 * check a locale against ICU's ISO language and country lists. Others map orientations to the
 * platform's numbers and names, to the interface orientation and to screen bounds.
 */
#include "kit/core/Device.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kit {

namespace {
// Walks a null-terminated array of C strings, as ICU returns them; a null list matches nothing.
bool inIsoList(const char* const* list, const std::string& code) {
    for (; list && *list; ++list)
        if (code == *list) return true;
    return false;
}
bool allOf(std::string_view s, int (*pred)(int)) {
    // Each char goes to the ctype predicate as unsigned char, since a negative value is not a
    // valid argument.
    return std::all_of(s.begin(), s.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}
}  // namespace

bool DeviceProfile::isValidLocale(std::string_view locale) {
    auto sep = locale.find_first_of("_-");
    std::string_view language = locale.substr(0, sep);
    if (language.size() < 2 || language.size() > 3 || !allOf(language, islower)) return false;
    if (!inIsoList(icu::Locale::getISOLanguages(), std::string(language))) return false;
    if (sep == std::string_view::npos) return true;
    std::string_view region = locale.substr(sep + 1);
    // For "es_419", the language "es" passes the ISO list and the three-digit region passes;
    // "en_US.UTF-8" fails, because its region text is longer than two.
    if (region.size() == 3) return allOf(region, isdigit);  // a UN M.49 area, such as 419
    return region.size() == 2 && allOf(region, isupper) &&
           inIsoList(icu::Locale::getISOCountries(), std::string(region));
}

std::string DeviceProfile::regionCode() const {
    // "en_US", "en-US", "en_US.UTF-8", "es_ES@euro": the region follows the separator.
    auto sep = locale.find_first_of("_-");
    if (sep == std::string::npos) return "";
    auto rest = locale.substr(sep + 1);
    auto end = rest.find_first_of(".@_-");
    if (end != std::string::npos) rest = rest.substr(0, end);
    // "es_ES@euro" yields "ES"; a region cut to anything but two or three characters gives empty
    // text.
    if (rest.size() == 2 || rest.size() == 3) return rest;
    return "";
}

std::string DeviceProfile::languageCode() const {
    auto sep = locale.find_first_of("_-.@");
    return sep == std::string::npos ? locale : locale.substr(0, sep);
}

bool isLandscape(Orientation o) {
    return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight;
}

int orientationValue(Orientation o) {
    switch (o) {
        case Orientation::Portrait:
            return 1;
        case Orientation::PortraitUpsideDown:
            return 2;
        case Orientation::LandscapeLeft:
            return 3;
        case Orientation::LandscapeRight:
            return 4;
    }
    // Reached only for a value outside the enumerators; portrait is the fallback.
    return 1;
}

const char* orientationName(Orientation o) {
    switch (o) {
        case Orientation::Portrait:
            return "portrait";
        case Orientation::PortraitUpsideDown:
            return "portraitUpsideDown";
        case Orientation::LandscapeLeft:
            return "landscapeLeft";
        case Orientation::LandscapeRight:
            return "landscapeRight";
    }
    return "portrait";
}

Orientation interfaceOrientationFor(Orientation device) {
    if (device == Orientation::LandscapeLeft) return Orientation::LandscapeRight;
    if (device == Orientation::LandscapeRight) return Orientation::LandscapeLeft;
    return device;
}

Size DeviceProfile::orientedSize() const {
    // A landscape interface swaps the portrait bounds, so {390, 844} becomes {844, 390}.
    return isLandscape(interfaceOrientation) ? Size{screenSize.height, screenSize.width} : screenSize;
}

DeviceProfile DeviceProfile::phone() {
    return DeviceProfile{};
}

DeviceProfile DeviceProfile::tablet() {
    DeviceProfile p;
    p.idiom = Idiom::Pad;
    p.screenSize = {810, 1080};
    p.scale = 2;
    p.machine = "iPad12,1";
    p.safeArea = {24, 0, 20, 0};
    return p;
}

namespace {
DeviceProfile& storage() {
    static DeviceProfile profile;
    return profile;
}
}  // namespace

// Returns a mutable reference to the single static profile, so every later caller sees changes
// made through it.
DeviceProfile& Device::current() {
    return storage();
}
void Device::set(const DeviceProfile& profile) {
    storage() = profile;
}

}  // namespace kit

/*
 * Maps places to marker colours and technology texts to thumbnail image names. Each colour is a
 * function-local static built on its first call and returned by reference, so callers share one
 * instance. markerColor decides whether an annotation gets the default colour before
 * technologyColor looks at the text.
 */
#include "places/MarkerColors.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace MarkerColors {
const kit::Color& defaultColor() {
    static const kit::Color c = kit::Color::rgb255(25, 128, 250);
    return c;
}
const kit::Color& lte() {
    static const kit::Color c = kit::Color::rgb255(255, 23, 135);
    return c;
}
const kit::Color& umts() {
    static const kit::Color c = kit::Color::rgb255(145, 152, 211);
    return c;
}
const kit::Color& gsm() {
    static const kit::Color c = kit::Color::rgb255(177, 214, 43);
    return c;
}
const kit::Color& nr() {
    static const kit::Color c = kit::Color::rgb255(248, 110, 88);
    return c;
}
}  // namespace MarkerColors

kit::Color technologyColor(const Place& place) {
    std::string t = place.technology;
    // Upper-cased first, so "lte" matches "LTE"; any other text, such as "5G", gets the default
    // colour.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (t == "LTE") return MarkerColors::lte();
    if (t == "UMTS") return MarkerColors::umts();
    if (t == "GSM") return MarkerColors::gsm();
    if (t == "NR") return MarkerColors::nr();
    return MarkerColors::defaultColor();
}

kit::Color markerColor(const kit::Annotation* annotation, const Place* currentPlace) {
    const auto* place = dynamic_cast<const Place*>(annotation);
    if (!place) return MarkerColors::defaultColor();
    // The current place is matched by pointer, not by value, so an equal but separate place still
    // gets its technology colour.
    if (currentPlace && currentPlace == place) return MarkerColors::defaultColor();
    return technologyColor(*place);
}

std::string thumbImageName(const std::string& technology) {
    static const std::map<std::string, std::string> technologyThumbImages{
        {"LTE", "lte-thumb"}, {"UMTS", "umts-thumb"}, {"GSM", "gsm-thumb"}, {"NR", "5g-thumb"}};
    auto it = technologyThumbImages.find(technology);
    return it != technologyThumbImages.end() ? it->second : technologyThumbImages.at("UMTS");
}

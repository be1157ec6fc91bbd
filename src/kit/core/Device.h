#pragma once
#include <string>
#include <string_view>

#include "kit/core/Geometry.h"

namespace kit {

enum class Idiom { Phone, Pad };
enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

bool isLandscape(Orientation o);
// The platform's numbers: 1 portrait, 2 upside down, 3 landscape left, 4 landscape right.
int orientationValue(Orientation o);
// "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight".
const char* orientationName(Orientation o);
// The interface orientation that shows upright on a device held in `device`: the device turned
// to its left shows the interface turned to its right, and the other way round.
Orientation interfaceOrientationFor(Orientation device);

// The device the program pretends to be: from settings and options, set directly in tests.
struct DeviceProfile {
    Idiom idiom = Idiom::Phone;
    Size screenSize{390, 844};  // portrait, in points
    double scale = 3;
    std::string machine = "iPhone14,5";
    std::string locale = "en_US";  // language_REGION
    // How the device is held (physical); the interface turns to it only where the screen on top
    // allows it (kit::Application keeps the two in step).
    Orientation orientation = Orientation::Portrait;
    // How the interface is turned: the window, layout and pictures follow this one.
    Orientation interfaceOrientation = Orientation::Portrait;
    std::string systemName = "Linux";
    std::string systemVersion = "1.0";
    std::string name = "Umbrascope";
    EdgeInsets safeArea{47, 0, 34, 0};

    // "US" for "en_US"; empty when the locale has no region.
    std::string regionCode() const;
    std::string languageCode() const;
    bool isPad() const { return idiom == Idiom::Pad; }
    // The screen's bounds in the interface's orientation.
    Size orientedSize() const;

    // Whether `locale` names a language ISO 639 knows, with an optional ISO 3166 region:
    // "en", "en_US", "es-ES", "es_419". Encodings and variants are not part of it.
    static bool isValidLocale(std::string_view locale);

    static DeviceProfile phone();
    static DeviceProfile tablet();
};

class Device {
public:
    static DeviceProfile& current();
    static void set(const DeviceProfile& profile);
};

}  // namespace kit

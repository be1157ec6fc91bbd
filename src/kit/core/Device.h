#pragma once
#include <string>

#include "kit/core/Geometry.h"

namespace kit {

enum class Idiom { Phone, Pad };
enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// The device the program pretends to be: from settings and options, set directly in tests.
struct DeviceProfile {
    Idiom idiom = Idiom::Phone;
    Size screenSize{390, 844};  // portrait, in points
    double scale = 3;
    std::string machine = "iPhone14,5";
    std::string locale = "en_US";  // language_REGION
    Orientation orientation = Orientation::Portrait;
    std::string systemName = "Linux";
    std::string systemVersion = "1.0";
    std::string name = "Umbrascope";
    EdgeInsets safeArea{47, 0, 34, 0};

    // "US" for "en_US"; empty when the locale has no region.
    std::string regionCode() const;
    std::string languageCode() const;
    bool isPad() const { return idiom == Idiom::Pad; }
    // The screen's bounds in the current orientation.
    Size orientedSize() const;

    static DeviceProfile phone();
    static DeviceProfile tablet();
};

class Device {
public:
    static DeviceProfile& current();
    static void set(const DeviceProfile& profile);
};

}  // namespace kit

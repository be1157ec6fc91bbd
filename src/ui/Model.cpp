/*
 * Maps each device model to its display name through one lazily built table, and answers three
 * lookups from it. The name of a model is found by position, the model of a name by linear search,
 * and the list of every model by copying the table's model column. The table's rows must stay in
 * exactly the enum's declaration order and number kModelCount. Both rawValue and allModels rely on
 * row i holding case i, and nothing checks that.
 */
#include "ui/Model.h"

namespace {

// One row of the table: a case and its display name.
struct Entry {
    Model model;
    std::string raw;
};

// Built on first call as a function-local static, so any static initializer in the program can
// call these lookups safely.
const std::array<Entry, kModelCount>& entries() {
    // Row order is the enum order. For example, Model::iPod2 has integer value 2 and sits at row
    // 2.
    static const std::array<Entry, kModelCount> table{{
        {Model::simulator, "simulator/sandbox"},
        {Model::iPod1, "iPod 1"},
        {Model::iPod2, "iPod 2"},
        {Model::iPod3, "iPod 3"},
        {Model::iPod4, "iPod 4"},
        {Model::iPod5, "iPod 5"},
        {Model::iPod6, "iPod 6"},
        {Model::iPod7, "iPod 7"},
        {Model::iPad2, "iPad 2"},
        {Model::iPad3, "iPad 3"},
        {Model::iPad4, "iPad 4"},
        {Model::iPadAir, "iPad Air "},
        {Model::iPadAir2, "iPad Air 2"},
        {Model::iPadAir3, "iPad Air 3"},
        {Model::iPadAir4, "iPad Air 4"},
        {Model::iPad5, "iPad 5"},
        {Model::iPad6, "iPad 6"},
        {Model::iPad7, "iPad 7"},
        {Model::iPad8, "iPad 8"},
        {Model::iPad9, "iPad 9"},
        {Model::iPadMini, "iPad Mini"},
        {Model::iPadMini2, "iPad Mini 2"},
        {Model::iPadMini3, "iPad Mini 3"},
        {Model::iPadMini4, "iPad Mini 4"},
        {Model::iPadMini5, "iPad Mini 5"},
        {Model::iPadMini6, "iPad Mini 6"},
        {Model::iPadPro9_7, "iPad Pro 9.7\""},
        {Model::iPadPro10_5, "iPad Pro 10.5\""},
        {Model::iPadPro11, "iPad Pro 11\""},
        {Model::iPadPro2_11, "iPad Pro 11\" 2nd gen"},
        {Model::iPadPro3_11, "iPad Pro 11\" 3rd gen"},
        {Model::iPadPro12_9, "iPad Pro 12.9\""},
        {Model::iPadPro2_12_9, "iPad Pro 2 12.9\""},
        {Model::iPadPro3_12_9, "iPad Pro 3 12.9\""},
        {Model::iPadPro4_12_9, "iPad Pro 4 12.9\""},
        {Model::iPadPro5_12_9, "iPad Pro 5 12.9\""},
        {Model::iPhone4, "iPhone 4"},
        {Model::iPhone4S, "iPhone 4S"},
        {Model::iPhone5, "iPhone 5"},
        {Model::iPhone5S, "iPhone 5S"},
        {Model::iPhone5C, "iPhone 5C"},
        {Model::iPhone6, "iPhone 6"},
        {Model::iPhone6Plus, "iPhone 6 Plus"},
        {Model::iPhone6S, "iPhone 6S"},
        {Model::iPhone6SPlus, "iPhone 6S Plus"},
        {Model::iPhoneSE, "iPhone SE"},
        {Model::iPhone7, "iPhone 7"},
        {Model::iPhone7Plus, "iPhone 7 Plus"},
        {Model::iPhone8, "iPhone 8"},
        {Model::iPhone8Plus, "iPhone 8 Plus"},
        {Model::iPhoneX, "iPhone X"},
        {Model::iPhoneXS, "iPhone XS"},
        {Model::iPhoneXSMax, "iPhone XS Max"},
        {Model::iPhoneXR, "iPhone XR"},
        {Model::iPhone11, "iPhone 11"},
        {Model::iPhone11Pro, "iPhone 11 Pro"},
        {Model::iPhone11ProMax, "iPhone 11 Pro Max"},
        {Model::iPhoneSE2, "iPhone SE 2nd gen"},
        {Model::iPhone12Mini, "iPhone 12 Mini"},
        {Model::iPhone12, "iPhone 12"},
        {Model::iPhone12Pro, "iPhone 12 Pro"},
        {Model::iPhone12ProMax, "iPhone 12 Pro Max"},
        {Model::iPhone13Mini, "iPhone 13 Mini"},
        {Model::iPhone13, "iPhone 13"},
        {Model::iPhone13Pro, "iPhone 13 Pro"},
        {Model::iPhone13ProMax, "iPhone 13 Pro Max"},
        {Model::AppleWatch1, "Apple Watch 1gen"},
        {Model::AppleWatchS1, "Apple Watch Series 1"},
        {Model::AppleWatchS2, "Apple Watch Series 2"},
        {Model::AppleWatchS3, "Apple Watch Series 3"},
        {Model::AppleWatchS4, "Apple Watch Series 4"},
        {Model::AppleWatchS5, "Apple Watch Series 5"},
        {Model::AppleWatchSE, "Apple Watch Special Edition"},
        {Model::AppleWatchS6, "Apple Watch Series 6"},
        {Model::AppleWatchS7, "Apple Watch Series 7"},
        {Model::AppleTV1, "Apple TV 1gen"},
        {Model::AppleTV2, "Apple TV 2gen"},
        {Model::AppleTV3, "Apple TV 3gen"},
        {Model::AppleTV4, "Apple TV 4gen"},
        {Model::AppleTV_4K, "Apple TV 4K"},
        {Model::AppleTV2_4K, "Apple TV 4K 2gen"},
        {Model::UNRECOGNIZED, "UNRECOGNIZED APPLE DEVICE"},
    }};
    return table;
}

}  // namespace

const std::string& rawValue(Model model) {
    // Direct index by the case's integer value. rawValue(Model::iPod2) reads row 2 and returns
    // "iPod 2". A reordered table would silently return another model's name.
    return entries()[static_cast<size_t>(model)].raw;
}

// Scans the rows in order and returns the first exact, case-sensitive match.
std::optional<Model> modelFromRawValue(const std::string& raw) {
    for (auto& e : entries())
        if (e.raw == raw) return e.model;
    // Any other text, including a different case such as "iphone 4", yields none.
    return std::nullopt;
}

const std::array<Model, kModelCount>& allModels() {
    // Filled once from the table's model column on first call, so the result follows the table's
    // order.
    static const std::array<Model, kModelCount> all = [] {
        std::array<Model, kModelCount> a{};
        for (size_t i = 0; i < a.size(); ++i) a[i] = entries()[i].model;
        return a;
    }();
    return all;
}

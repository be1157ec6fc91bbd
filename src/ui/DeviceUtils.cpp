/*
 * Maps the running machine's identifier to a Model value. currentModel reads the identifier
 * through machineIdentifier (the device profile first, uname otherwise) and the simulator variable
 * from the environment, then passes both to modelFor, which looks them up in identifierTable. A
 * simulator identifier is resolved a second time through the simulator's own model identifier.
 * Identifiers that are not UTF-8, cannot be read or are absent from the table end as UNRECOGNIZED,
 * except that an unknown simulated model stays simulator.
 */
#include "ui/DeviceUtils.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "kit/core/Device.h"

namespace {

// Whether `s` is well-formed UTF-8.
bool isUtf8(const std::string& s) {
    // The lead byte sets the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. Any other lead, such as a stray 10xxxxxx, fails. For example 0xC3 gives c >>
    // 5 == 0x6, so the sequence is two bytes.
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the string fails here, before any byte past the end is
        // read.
        if (n == 0 || i + n > s.size()) return false;
        // Each following byte must be a continuation byte, whose top two bits after masking with
        // 0xC0 are 10.
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    // The empty string passes.
    return true;
}

}  // namespace

// Several identifiers map to one model, so the table cannot be reversed. The simulator entries are
// what trigger modelFor's second lookup.
std::vector<std::pair<std::string, Model>> DeviceUtils::identifierTable() {
    return {
        {"i386", Model::simulator},
        {"x86_64", Model::simulator},
        {"iPod1,1", Model::iPod1},
        {"iPod2,1", Model::iPod2},
        {"iPod3,1", Model::iPod3},
        {"iPod4,1", Model::iPod4},
        {"iPod5,1", Model::iPod5},
        {"iPod7,1", Model::iPod6},
        {"iPod9,1", Model::iPod7},
        {"iPad2,1", Model::iPad2},
        {"iPad2,2", Model::iPad2},
        {"iPad2,3", Model::iPad2},
        {"iPad2,4", Model::iPad2},
        {"iPad3,1", Model::iPad3},
        {"iPad3,2", Model::iPad3},
        {"iPad3,3", Model::iPad3},
        {"iPad3,4", Model::iPad4},
        {"iPad3,5", Model::iPad4},
        {"iPad3,6", Model::iPad4},
        {"iPad4,1", Model::iPadAir},
        {"iPad4,2", Model::iPadAir},
        {"iPad4,3", Model::iPadAir},
        {"iPad5,3", Model::iPadAir2},
        {"iPad5,4", Model::iPadAir2},
        {"iPad11,3", Model::iPadAir3},
        {"iPad11,4", Model::iPadAir3},
        {"iPad13,1", Model::iPadAir4},
        {"iPad13,2", Model::iPadAir4},
        {"iPad6,11", Model::iPad5},
        {"iPad6,12", Model::iPad5},
        {"iPad7,5", Model::iPad6},
        {"iPad7,6", Model::iPad6},
        {"iPad7,11", Model::iPad7},
        {"iPad7,12", Model::iPad7},
        {"iPad11,6", Model::iPad8},
        {"iPad11,7", Model::iPad8},
        {"iPad12,1", Model::iPad9},
        {"iPad12,2", Model::iPad9},
        {"iPad2,5", Model::iPadMini},
        {"iPad2,6", Model::iPadMini},
        {"iPad2,7", Model::iPadMini},
        {"iPad4,4", Model::iPadMini2},
        {"iPad4,5", Model::iPadMini2},
        {"iPad4,6", Model::iPadMini2},
        {"iPad4,7", Model::iPadMini3},
        {"iPad4,8", Model::iPadMini3},
        {"iPad4,9", Model::iPadMini3},
        {"iPad5,1", Model::iPadMini4},
        {"iPad5,2", Model::iPadMini4},
        {"iPad11,1", Model::iPadMini5},
        {"iPad11,2", Model::iPadMini5},
        {"iPad14,1", Model::iPadMini6},
        {"iPad14,2", Model::iPadMini6},
        {"iPad6,3", Model::iPadPro9_7},
        {"iPad6,4", Model::iPadPro9_7},
        {"iPad7,3", Model::iPadPro10_5},
        {"iPad7,4", Model::iPadPro10_5},
        {"iPad8,1", Model::iPadPro11},
        {"iPad8,2", Model::iPadPro11},
        {"iPad8,3", Model::iPadPro11},
        {"iPad8,4", Model::iPadPro11},
        {"iPad8,9", Model::iPadPro2_11},
        {"iPad8,10", Model::iPadPro2_11},
        {"iPad13,4", Model::iPadPro3_11},
        {"iPad13,5", Model::iPadPro3_11},
        {"iPad13,6", Model::iPadPro3_11},
        {"iPad13,7", Model::iPadPro3_11},
        {"iPad6,7", Model::iPadPro12_9},
        {"iPad6,8", Model::iPadPro12_9},
        {"iPad7,1", Model::iPadPro2_12_9},
        {"iPad7,2", Model::iPadPro2_12_9},
        {"iPad8,5", Model::iPadPro3_12_9},
        {"iPad8,6", Model::iPadPro3_12_9},
        {"iPad8,7", Model::iPadPro3_12_9},
        {"iPad8,8", Model::iPadPro3_12_9},
        {"iPad8,11", Model::iPadPro4_12_9},
        {"iPad8,12", Model::iPadPro4_12_9},
        {"iPad13,8", Model::iPadPro5_12_9},
        {"iPad13,9", Model::iPadPro5_12_9},
        {"iPad13,10", Model::iPadPro5_12_9},
        {"iPad13,11", Model::iPadPro5_12_9},
        {"iPhone3,1", Model::iPhone4},
        {"iPhone3,2", Model::iPhone4},
        {"iPhone3,3", Model::iPhone4},
        {"iPhone4,1", Model::iPhone4S},
        {"iPhone5,1", Model::iPhone5},
        {"iPhone5,2", Model::iPhone5},
        {"iPhone6,1", Model::iPhone5S},
        {"iPhone6,2", Model::iPhone5S},
        {"iPhone5,3", Model::iPhone5C},
        {"iPhone5,4", Model::iPhone5C},
        {"iPhone7,2", Model::iPhone6},
        {"iPhone7,1", Model::iPhone6Plus},
        {"iPhone8,1", Model::iPhone6S},
        {"iPhone8,2", Model::iPhone6SPlus},
        {"iPhone8,4", Model::iPhoneSE},
        {"iPhone9,1", Model::iPhone7},
        {"iPhone9,3", Model::iPhone7},
        {"iPhone9,2", Model::iPhone7Plus},
        {"iPhone9,4", Model::iPhone7Plus},
        {"iPhone10,1", Model::iPhone8},
        {"iPhone10,4", Model::iPhone8},
        {"iPhone10,2", Model::iPhone8Plus},
        {"iPhone10,5", Model::iPhone8Plus},
        {"iPhone10,3", Model::iPhoneX},
        {"iPhone10,6", Model::iPhoneX},
        {"iPhone11,2", Model::iPhoneXS},
        {"iPhone11,4", Model::iPhoneXSMax},
        {"iPhone11,6", Model::iPhoneXSMax},
        {"iPhone11,8", Model::iPhoneXR},
        {"iPhone12,1", Model::iPhone11},
        {"iPhone12,3", Model::iPhone11Pro},
        {"iPhone12,5", Model::iPhone11ProMax},
        {"iPhone12,8", Model::iPhoneSE2},
        {"iPhone13,1", Model::iPhone12Mini},
        {"iPhone13,2", Model::iPhone12},
        {"iPhone13,3", Model::iPhone12Pro},
        {"iPhone13,4", Model::iPhone12ProMax},
        {"iPhone14,4", Model::iPhone13Mini},
        {"iPhone14,5", Model::iPhone13},
        {"iPhone14,2", Model::iPhone13Pro},
        {"iPhone14,3", Model::iPhone13ProMax},
        {"Watch1,1", Model::AppleWatch1},
        {"Watch1,2", Model::AppleWatch1},
        {"Watch2,6", Model::AppleWatchS1},
        {"Watch2,7", Model::AppleWatchS1},
        {"Watch2,3", Model::AppleWatchS2},
        {"Watch2,4", Model::AppleWatchS2},
        {"Watch3,1", Model::AppleWatchS3},
        {"Watch3,2", Model::AppleWatchS3},
        {"Watch3,3", Model::AppleWatchS3},
        {"Watch3,4", Model::AppleWatchS3},
        {"Watch4,1", Model::AppleWatchS4},
        {"Watch4,2", Model::AppleWatchS4},
        {"Watch4,3", Model::AppleWatchS4},
        {"Watch4,4", Model::AppleWatchS4},
        {"Watch5,1", Model::AppleWatchS5},
        {"Watch5,2", Model::AppleWatchS5},
        {"Watch5,3", Model::AppleWatchS5},
        {"Watch5,4", Model::AppleWatchS5},
        {"Watch5,9", Model::AppleWatchSE},
        {"Watch5,10", Model::AppleWatchSE},
        {"Watch5,11", Model::AppleWatchSE},
        {"Watch5,12", Model::AppleWatchSE},
        {"Watch6,1", Model::AppleWatchS6},
        {"Watch6,2", Model::AppleWatchS6},
        {"Watch6,3", Model::AppleWatchS6},
        {"Watch6,4", Model::AppleWatchS6},
        {"Watch6,6", Model::AppleWatchS7},
        {"Watch6,7", Model::AppleWatchS7},
        {"Watch6,8", Model::AppleWatchS7},
        {"Watch6,9", Model::AppleWatchS7},
        {"AppleTV1,1", Model::AppleTV1},
        {"AppleTV2,1", Model::AppleTV2},
        {"AppleTV3,1", Model::AppleTV3},
        {"AppleTV3,2", Model::AppleTV3},
        {"AppleTV5,3", Model::AppleTV4},
        {"AppleTV6,2", Model::AppleTV_4K},
        {"AppleTV11,1", Model::AppleTV2_4K},
    };
}

std::optional<std::string> DeviceUtils::machineIdentifier() {
    const auto& profile = kit::Device::current().machine;
    // A non-empty profile identifier is final: if it is not UTF-8 the result is none, and uname is
    // not tried.
    if (!profile.empty()) return isUtf8(profile) ? std::optional<std::string>(profile) : std::nullopt;
    struct utsname info {};
    // A failing uname call gives none; on success, machine is a NUL-terminated string.
    if (uname(&info) != 0) return std::nullopt;
    std::string machine(info.machine);
    if (!isUtf8(machine)) return std::nullopt;
    return machine;
}

Model DeviceUtils::modelFor(const std::optional<std::string>& machine,
                            const std::optional<std::string>& simulatorModelIdentifier) {
    // No identifier means no lookup at all.
    if (!machine) return Model::UNRECOGNIZED;
    // Built again at each call, as lookups are rare.
    std::map<std::string, Model> table;
    // emplace keeps the first entry for an identifier, so a repeated one later in the table would
    // not replace it.
    for (auto& [id, model] : identifierTable()) table.emplace(id, model);
    auto it = table.find(*machine);
    if (it == table.end()) return Model::UNRECOGNIZED;
    // A real device answers at once; only simulator entries go on to the second lookup.
    if (it->second != Model::simulator) return it->second;
    if (!simulatorModelIdentifier) return Model::simulator;
    auto sim = table.find(*simulatorModelIdentifier);
    // The second lookup uses the same table, so the simulator identifier must be a device
    // identifier. An unknown one stays simulator rather than UNRECOGNIZED. Example: machine
    // "x86_64" with "iPhone14,5" gives the model mapped for "iPhone14,5".
    return sim == table.end() ? Model::simulator : sim->second;
}

Model DeviceUtils::currentModel() {
    std::optional<std::string> simulator;
    // An unset variable leaves simulator empty. A set one is copied at once, since getenv's buffer
    // may be overwritten by later environment changes.
    if (const char* v = std::getenv("SIMULATOR_MODEL_IDENTIFIER")) simulator = std::string(v);
    return modelFor(machineIdentifier(), simulator);
}

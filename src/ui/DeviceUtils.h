#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/Model.h"

// Which device model the program runs on.
//
// The machine identifier is the kernel's (uname's machine field) on the platform the program was
// written for. Here the device profile stands in for that kernel: when the profile names a
// machine (kit::Device::current().machine, e.g. "iPhone14,5"), that identifier is used; only when
// it is empty does the real uname machine field count (on a desktop "x86_64", which the table maps
// to the simulator, so the "SIMULATOR_MODEL_IDENTIFIER" environment variable decides).
class DeviceUtils {
public:
    // The running device's model; never fails (an unknown identifier gives UNRECOGNIZED).
    static Model currentModel();
    // The lookup itself: a machine identifier, and the simulator's model identifier when set.
    static Model modelFor(const std::optional<std::string>& machine,
                          const std::optional<std::string>& simulatorModelIdentifier);
    // The machine identifier: the profile's, else the kernel's; none when it cannot be read.
    static std::optional<std::string> machineIdentifier();
    // The 159 identifiers, in the table's order.
    static std::vector<std::pair<std::string, Model>> identifierTable();
};

#pragma once
#include <string>

namespace kit {

// The advertising identifier (a fixed all-zero identifier: no tracking here).
std::string advertisingIdentifier();

}  // namespace kit

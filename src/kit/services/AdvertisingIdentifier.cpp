/*
 * Returns one fixed identifier string on every call, with no state.
 */
#include "kit/services/AdvertisingIdentifier.h"

namespace kit {

std::string advertisingIdentifier() {
    return "00000000-0000-0000-0000-000000000000";
}

}  // namespace kit

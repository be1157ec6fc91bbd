/*
 * Gives the system clock's time as fractional seconds since the epoch.
 */
#include "kit/core/Clock.h"

#include <chrono>

namespace kit {

Date SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kit

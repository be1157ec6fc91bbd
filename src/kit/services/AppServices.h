#pragma once

namespace kit {

// The app-services SDK (usage measurement and crash reports), configured once. A stand-in: it
// records the call in the service log.
class AppServices {
public:
    static void configure();
    static bool isConfigured();
};

}  // namespace kit

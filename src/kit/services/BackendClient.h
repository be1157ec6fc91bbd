#pragma once
#include <functional>
#include <string>

namespace kit {

// Configuration of the hosted-backend object client. A stand-in: it keeps the configuration and
// records in the service log whether each identifier is set, never its value.
struct BackendConfiguration {
    std::string applicationId;
    std::string clientKey;
    std::string server;
};

class BackendClient {
public:
    // Builds the configuration through a closure, then initialises the client with it.
    static void initialize(const std::function<void(BackendConfiguration&)>& configure);
    static const BackendConfiguration& configuration();
    static bool isInitialized();
};

}  // namespace kit

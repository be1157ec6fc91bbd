#include "kit/services/BackendClient.h"

#include "kit/services/ServiceLog.h"

namespace kit {

namespace {
bool g_backend = false;
BackendConfiguration g_backendConfig;
}  // namespace

void BackendClient::initialize(const std::function<void(BackendConfiguration&)>& configure) {
    BackendConfiguration c;
    if (configure) configure(c);
    g_backendConfig = c;
    g_backend = true;
    // The server address is not secret; the identifiers are recorded only as set or empty.
    ServiceLog::shared().record("backend.initialize server=" + c.server +
                                " applicationId=" + (c.applicationId.empty() ? "empty" : "set") +
                                " clientKey=" + (c.clientKey.empty() ? "empty" : "set"));
}

const BackendConfiguration& BackendClient::configuration() {
    return g_backendConfig;
}
bool BackendClient::isInitialized() {
    return g_backend;
}

}  // namespace kit

/*
 * Defines the service log, the advertising start, the app-services flag and the backend client
 * set-up. Their state lives in function-local statics or in the file-local globals below. The
 * backend configuration is filled by the caller's closure on a fresh default object and then
 * copied into the global, so configuration() shows only the latest initialize call. Each set-up
 * call is recorded in the service log.
 */
#include "kit/services/Services.h"

#include "kit/core/Dispatch.h"

namespace kit {

ServiceLog& ServiceLog::shared() {
    static auto* log = new ServiceLog();
    return *log;
}

void ServiceLog::record(const std::string& call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> ServiceLog::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void ServiceLog::clear() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

MobileAds& MobileAds::shared() {
    static auto* ads = new MobileAds();
    return *ads;
}

void MobileAds::start(std::function<void()> completion) {
    m_started = true;
    ServiceLog::shared().record("ads.start");
    if (completion) DispatchQueue::main().async(std::move(completion));
}

namespace {
// Set by configure and initialize and read by isConfigured and isInitialized; nothing here clears
// them.
bool g_appServices = false;
bool g_backend = false;
BackendConfiguration g_backendConfig;
}  // namespace

void AppServices::configure() {
    g_appServices = true;
    ServiceLog::shared().record("appServices.configure");
}

bool AppServices::isConfigured() {
    return g_appServices;
}

// A null closure leaves all three fields default-constructed. The client still counts as
// initialised.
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

std::string advertisingIdentifier() {
    return "00000000-0000-0000-0000-000000000000";
}

}  // namespace kit

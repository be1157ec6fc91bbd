#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

// Stand-ins for the vendor SDKs that have no Linux counterpart (advertising, app services,
// the hosted object backend's client set-up). They never touch the network; they record what
// they were asked, so tests and tours can see it. Secrets are recorded by name, never by value.
class ServiceLog {
public:
    static ServiceLog& shared();
    void record(const std::string& call);
    std::vector<std::string> calls() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The advertising SDK's shared instance.
class MobileAds {
public:
    static MobileAds& shared();
    void start(std::function<void()> completion = nullptr);
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

// The app-services SDK (usage measurement and crash reports), configured once.
class AppServices {
public:
    static void configure();
    static bool isConfigured();
};

// Configuration of the hosted-backend object client.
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

// The advertising identifier (a fixed all-zero identifier: no tracking here).
std::string advertisingIdentifier();

}  // namespace kit

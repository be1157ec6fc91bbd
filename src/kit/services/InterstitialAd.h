#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Result.h"

namespace kit {

// An advertising request; network extras carry additional parameters (such as {"npa": "1"}).
class AdRequest {
public:
    void registerAdNetworkExtras(const std::map<std::string, std::string>& additionalParameters) {
        m_extras = additionalParameters;
    }
    const std::map<std::string, std::string>& networkExtras() const { return m_extras; }

private:
    std::map<std::string, std::string> m_extras;
};

// Stand-in for the advertising SDK's interstitial ad. No ads are fetched on this system: a load
// fails with "No ad to show." unless the configuration key "adsFill" is "true", in which case an
// ad is delivered that shows nothing. Each load is recorded in the service log with its unit
// identifier and the request's extras. The completion runs on the main queue.
class InterstitialAd {
public:
    static void load(const std::string& adUnitID, const AdRequest& request,
                     std::function<void(std::shared_ptr<InterstitialAd>, std::optional<Error>)> completion);
    const std::string& adUnitID() const { return m_unit; }
    // The object told about full-screen presentation (not owned).
    void* fullScreenContentDelegate = nullptr;

private:
    std::string m_unit;
};

}  // namespace kit

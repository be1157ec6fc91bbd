/*
 * Records an interstitial load in the service log as its unit identifier followed by each network
 * extra as "key=value". It then delivers, on the main queue, either a new ad carrying that unit or
 * the "No ad to show." error, as the "adsFill" setting decides.
 */
#include "kit/services/InterstitialAd.h"

#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/services/ServiceLog.h"

namespace kit {

void InterstitialAd::load(const std::string& adUnitID, const AdRequest& request,
                          std::function<void(std::shared_ptr<InterstitialAd>, std::optional<Error>)> completion) {
    std::string call = "ads.interstitial.load " + adUnitID;
    // The extras come from a std::map and are therefore logged in key order; {"npa":"1"} appends "
    // npa=1".
    for (auto& [k, v] : request.networkExtras()) call += " " + k + "=" + v;
    ServiceLog::shared().record(call);
    std::shared_ptr<InterstitialAd> ad;
    std::optional<Error> error;
    if (Config::shared().get("adsFill") == "true") {
        ad = std::make_shared<InterstitialAd>();
        ad->m_unit = adUnitID;
    } else {
        error = Error{"No ad to show."};
    }
    DispatchQueue::main().async([completion = std::move(completion), ad, error] {
        if (completion) completion(ad, error);
    });
}

}  // namespace kit

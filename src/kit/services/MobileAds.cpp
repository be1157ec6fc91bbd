/*
 * Marks the shared advertising instance as started and logs "ads.start". A given completion is
 * posted to the main queue rather than run inline.
 */
#include "kit/services/MobileAds.h"

#include "kit/core/Dispatch.h"
#include "kit/services/ServiceLog.h"

namespace kit {

MobileAds& MobileAds::shared() {
    static auto* ads = new MobileAds();
    return *ads;
}

void MobileAds::start(std::function<void()> completion) {
    m_started = true;
    ServiceLog::shared().record("ads.start");
    if (completion) DispatchQueue::main().async(std::move(completion));
}

}  // namespace kit

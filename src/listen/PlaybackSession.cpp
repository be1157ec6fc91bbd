/*
 * Sets up the shared audio session in two steps, category first and then activation. It stops at
 * the first failure, so activation is never tried on a session whose category could not be set.
 */
#include "listen/PlaybackSession.h"

#include "kit/core/Console.h"

bool setCategoryAndActivate(kit::AudioSessionCategory category) {
    auto& session = kit::AudioSession::sharedInstance();
    if (auto st =
            session.setCategory(category, kit::AudioSessionMode::Default, kit::AudioSessionCategoryOptions::DuckOthers);
        !st) {
        kit::log(st.error().localizedDescription());
        return false;
    }
    if (auto st = session.setActive(true, kit::AudioSessionSetActiveOptions::NotifyOthersOnDeactivation); !st) {
        kit::log(st.error().localizedDescription());
        return false;
    }
    return true;
}

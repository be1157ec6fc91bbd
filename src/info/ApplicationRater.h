#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "kit/core/NotificationCenter.h"

namespace kit {
class Timer;
}

// Decides when the application asks for feedback: it counts activations and, 20 s after an
// activation whose count is one of the remaining fire numbers (on or after 14 December 2024),
// runs the agreement handler given at launch, at most once per run.
class ApplicationRater {
public:
    using Handler = std::function<void()>;
    // Where the rater keeps its state in the user-defaults store.
    struct StorageKeys {
        std::string activationCount;
        std::string fireNumbers;
    };

    // Creates the one shared rater on the first call (true when none existed before).
    static bool awakeWithAgreementHandler(Handler handler, StorageKeys keys);
    static ApplicationRater* shared();
    // Drops the shared rater (tests).
    static void resetShared();

    std::int64_t activationCount() const { return m_activationCount; }
    const std::set<std::int64_t>& fireNumbers() const { return m_fireNumbers; }
    bool holdsHandler() const { return static_cast<bool>(m_agreementHandler); }

    ~ApplicationRater();

private:
    ApplicationRater() = default;
    static std::unique_ptr<ApplicationRater> construct(StorageKeys keys);
    bool increaseActivationCount();
    void save();
    void fire();

    StorageKeys m_keys;
    std::int64_t m_activationCount = 0;
    std::set<std::int64_t> m_fireNumbers;
    Handler m_agreementHandler;
    std::shared_ptr<kit::Timer> m_promtTimer;
    kit::NotificationCenter::ObserverId m_observer = 0;
};

// The "No" handler of the second feedback alert: it only writes its console line.
extern const std::function<void()> logNoPressed;

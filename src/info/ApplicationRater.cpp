/*
 * Counts app activations and, when the count reaches one of a stored set of fire numbers, runs an
 * agreement handler 20 seconds later, at most once. awakeWithAgreementHandler builds the single
 * shared instance from settings and registers an observer. On each become-active notification,
 * that observer calls increaseActivationCount and then save. The timer and observer callbacks
 * reach the instance only through shared(), so after resetShared they do nothing.
 */
#include "info/ApplicationRater.h"

#include <limits>

#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Dispatch.h"
#include "kit/core/ProcessState.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"

namespace {
// The one instance: null before awakeWithAgreementHandler, after resetShared, or when construction
// yielded nothing.
std::unique_ptr<ApplicationRater> g_shared;
// Set by the first awake call, so a failed construction is not retried until resetShared clears
// it.
bool g_attempted = false;
// Written to settings when no fire-number list is stored; each value fires at most once, being
// erased when reached.
const std::int64_t kDefaultFireNumbers[] = {5, 8, 11, 15, 18, 23, 28, 34, 39};
// Registered at static initialisation, so a process reset drops the instance and the attempt flag.
const bool raterReset = kit::registerProcessReset([] { ApplicationRater::resetShared(); });
}  // namespace

const std::function<void()> logNoPressed = [] { kit::log("No Pressed"); };

ApplicationRater* ApplicationRater::shared() {
    return g_shared.get();
}

void ApplicationRater::resetShared() {
    g_shared.reset();
    g_attempted = false;
}

// Removing the observer and invalidating the timer keeps neither firing after the instance is
// gone.
ApplicationRater::~ApplicationRater() {
    if (m_observer) kit::NotificationCenter::defaultCenter().removeObserver(m_observer);
    if (m_promtTimer) m_promtTimer->invalidate();
}

std::unique_ptr<ApplicationRater> ApplicationRater::construct(StorageKeys keys) {
    auto& defaults = kit::UserDefaults::standard();
    std::unique_ptr<ApplicationRater> r(new ApplicationRater());
    r->m_keys = std::move(keys);
    r->m_activationCount = defaults.integer(r->m_keys.activationCount);
    // Only non-negative integers from a stored list are kept, and duplicates collapse in the set;
    // if that leaves nothing, construct returns null and no rater exists.
    if (auto stored = defaults.array(r->m_keys.fireNumbers)) {
        for (auto& v : *stored)
            if (auto n = v.toInteger(); n && *n >= 0) r->m_fireNumbers.insert(*n);
    } else {
        kit::Value::Array numbers;
        for (auto n : kDefaultFireNumbers) {
            r->m_fireNumbers.insert(n);
            numbers.emplace_back(static_cast<long long>(n));
        }
        defaults.set(r->m_keys.fireNumbers, kit::Value(std::move(numbers)));
        defaults.synchronize();
    }
    if (r->m_fireNumbers.empty()) return nullptr;
    return r;
}

bool ApplicationRater::awakeWithAgreementHandler(Handler handler, StorageKeys keys) {
    // True whenever no instance existed before the call, including when construction returned
    // null; a call with a live instance returns false and keeps the first handler.
    bool noneBefore = !g_shared;
    if (noneBefore && !g_attempted) {
        g_attempted = true;
        g_shared = construct(std::move(keys));
        if (!g_shared) return true;
        auto* rater = g_shared.get();
        rater->m_agreementHandler = std::move(handler);
        rater->m_observer = kit::NotificationCenter::defaultCenter().addObserver(
            kit::ApplicationDidBecomeActiveNotification, &kit::DispatchQueue::main(), [](const kit::Notification&) {
                if (auto* r = ApplicationRater::shared()) {
                    r->increaseActivationCount();
                    r->save();
                }
            });
    }
    return noneBefore;
}

bool ApplicationRater::increaseActivationCount() {
    auto now = kit::RunLoop::main().now();
    // Today at midnight, and the reference day, both read back from "yyyy-MM-dd" in local time.
    auto today = kit::parseDate(kit::formatDate(now, "yyyy-MM-dd"), "yyyy-MM-dd");
    auto reference = kit::parseDate("2024-12-14", "yyyy-MM-dd");
    // If either date fails to parse, d is 1, which blocks firing below.
    int d = (today && reference) ? kit::daysBetween(*today, *reference) : 1;
    kit::log("ApplicationRater : _activationCount es " + std::to_string(m_activationCount));
    // A count of zero or less only increments: a stored 0 becomes 1 and nothing fires, even when 1
    // is a fire number.
    if (m_activationCount <= 0) {
        m_activationCount += 1;
        kit::log("ApplicationRater: No se Dispara porque <1");
        return true;
    }
    kit::log("ApplicationRater: Entro en ELSE.  >=1");
    // A stored count at the top of the range stays there rather than wrapping to negative.
    if (m_activationCount < std::numeric_limits<std::int64_t>::max()) m_activationCount += 1;
    // With the defaults, the activation that raises the count from 4 to 5 matches, starts the
    // repeating 20 s timer (or moves an existing one to now + 20) and erases 5, so 5 never matches
    // again.
    if (d <= 0 && m_fireNumbers.count(m_activationCount)) {
        kit::log("ApplicationRater: Esta dentro de los fireNumbers. Activation is " +
                 std::to_string(m_activationCount));
        if (m_promtTimer) {
            m_promtTimer->setFireDate(now + 20);
        } else {
            m_promtTimer = kit::Timer::scheduled(20, true, [](kit::Timer&) {
                if (auto* r = ApplicationRater::shared()) r->fire();
            });
        }
        m_fireNumbers.erase(m_activationCount);
    }
    return true;
}

void ApplicationRater::fire() {
    // The handler runs once; the timer has no further use after it, so it stops for good
    // rather than waking every 20 s with nothing to do.
    if (m_promtTimer) m_promtTimer->setFireDate(kit::Timer::distantFuture());
    kit::log("call to handler");
    // The timer and handler are moved out before invalidating and calling, so a fire() reached
    // from inside the handler finds neither.
    auto timer = std::move(m_promtTimer);
    m_promtTimer.reset();
    if (timer) timer->invalidate();
    if (m_agreementHandler) {
        auto handler = std::move(m_agreementHandler);
        m_agreementHandler = nullptr;
        handler();
    }
}

// Persists the count and the remaining fire numbers, so reached numbers stay erased across
// launches.
void ApplicationRater::save() {
    auto& defaults = kit::UserDefaults::standard();
    defaults.setInteger(m_keys.activationCount, m_activationCount);
    kit::Value::Array numbers;
    for (auto n : m_fireNumbers) numbers.emplace_back(static_cast<long long>(n));
    defaults.set(m_keys.fireNumbers, kit::Value(std::move(numbers)));
    defaults.synchronize();
}

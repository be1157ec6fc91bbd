/*
 * Keeps observers in a mutex-guarded map keyed by increasing ids and delivers each post to the
 * observers of that name, either inline on the posting thread or as a task on the observer's
 * queue. Each entry carries a shared live flag that is copied into every task queued for it.
 * Removal clears that flag under the lock, so a task that runs later skips its handler.
 * ObserverToken owns one id and removes it on reset, destruction or move-assignment.
 */
#include "kit/core/NotificationCenter.h"

#include <utility>

#include "kit/core/Dispatch.h"

namespace kit {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();  // lives for the whole process
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, DispatchQueue* queue,
                                                               Handler handler) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1, so the 0 of an empty or moved-from token never names a real observer.
    auto id = m_next++;
    m_observers.emplace(id, Entry{name, queue, std::move(handler), std::make_shared<std::atomic<bool>>(true)});
    return id;
}

ObserverToken NotificationCenter::observe(const std::string& name, DispatchQueue* queue, Handler handler) {
    return ObserverToken(this, addObserver(name, queue, std::move(handler)));
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(m_mutex);
    auto it = m_observers.find(id);
    if (it == m_observers.end()) return;
    *it->second.live = false;
    m_observers.erase(it);
}

void NotificationCenter::removeAll() {
    std::lock_guard lock(m_mutex);
    for (auto& [id, e] : m_observers) *e.live = false;
    m_observers.clear();
}

void NotificationCenter::post(const std::string& name, const void* object, UserInfo userInfo) {
    // Matching entries are copied out before any handler runs, so a handler can add or remove
    // observers without deadlocking on m_mutex.
    std::vector<Entry> targets;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, e] : m_observers)
            if (e.name == name) targets.push_back(e);
    }
    Notification n{name, object, std::move(userInfo)};
    for (auto& e : targets) {
        if (e.queue)
            e.queue->async([h = e.handler, live = e.live, n] {
                // The flag is read when the task runs, not when it was posted.
                if (*live) h(n);
            });
        else if (*e.live)
            e.handler(n);
    }
}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_center(std::exchange(other.m_center, nullptr)), m_id(std::exchange(other.m_id, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        // The token's own observer is removed before it takes over the other token's.
        reset();
        m_center = std::exchange(other.m_center, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void ObserverToken::reset() {
    if (m_center) m_center->removeObserver(m_id);
    m_center = nullptr;
    m_id = 0;
}

}  // namespace kit

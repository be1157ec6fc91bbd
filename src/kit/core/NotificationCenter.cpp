#include "kit/core/NotificationCenter.h"

#include "kit/core/Dispatch.h"

namespace kit {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();  // lives for the whole process
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, DispatchQueue* queue,
                                                               Handler handler) {
    std::lock_guard lock(m_mutex);
    auto id = m_next++;
    m_observers.emplace(id, Entry{name, queue, std::move(handler)});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

void NotificationCenter::removeAll() {
    std::lock_guard lock(m_mutex);
    m_observers.clear();
}

void NotificationCenter::post(const std::string& name, const void* object, UserInfo userInfo) {
    std::vector<Entry> targets;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, e] : m_observers)
            if (e.name == name) targets.push_back(e);
    }
    Notification n{name, object, std::move(userInfo)};
    for (auto& e : targets) {
        if (e.queue)
            e.queue->async([h = e.handler, n] { h(n); });
        else
            e.handler(n);
    }
}

}  // namespace kit

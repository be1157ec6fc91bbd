#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/Value.h"

namespace kit {

class DispatchQueue;

using UserInfo = std::map<std::string, Value>;

struct Notification {
    std::string name;
    const void* object = nullptr;
    UserInfo userInfo;
};

// Names the application posts.
inline const std::string ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const std::string ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const std::string ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const std::string ApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const std::string ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

class NotificationCenter {
public:
    using ObserverId = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // With a queue the handler is dispatched there (async); without one it runs synchronously
    // on the posting thread.
    ObserverId addObserver(const std::string& name, DispatchQueue* queue, Handler handler);
    void removeObserver(ObserverId id);
    // Synchronous post: returns after every queue-less handler ran.
    void post(const std::string& name, const void* object = nullptr, UserInfo userInfo = {});
    void removeAll();

private:
    struct Entry {
        std::string name;
        DispatchQueue* queue;
        Handler handler;
    };
    std::mutex m_mutex;
    std::map<ObserverId, Entry> m_observers;
    ObserverId m_next = 1;
};

}  // namespace kit

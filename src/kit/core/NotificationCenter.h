#pragma once
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/Value.h"

namespace kit {

class DispatchQueue;

// A user-info value: a property-list value, or an object of any copyable type (an attributed
// text, say) that observers read back with object<T>().
class UserInfoValue : public Value {
public:
    using Value::Value;
    UserInfoValue(const Value& v) : Value(v) {}

    template <typename T>
    static UserInfoValue object(T value) {
        UserInfoValue v;
        v.m_object = std::move(value);
        return v;
    }
    // The object when it is a T; null for plain values and objects of another type.
    template <typename T>
    const T* object() const {
        return std::any_cast<T>(&m_object);
    }
    bool isObject() const { return m_object.has_value(); }

private:
    std::any m_object;
};

using UserInfo = std::map<std::string, UserInfoValue>;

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

class NotificationCenter;

// Keeps one observer registered for as long as it lives: a screen holds its token as a member,
// and when the screen ends the token removes the observer, so no later post reaches it (also none
// already queued for the observer's queue). Move-only.
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Removes the observer now (harmless when already removed or empty).
    void reset();
    bool isActive() const { return m_center != nullptr; }

private:
    friend class NotificationCenter;
    ObserverToken(NotificationCenter* center, std::uint64_t id) : m_center(center), m_id(id) {}
    NotificationCenter* m_center = nullptr;
    std::uint64_t m_id = 0;
};

class NotificationCenter {
public:
    using ObserverId = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // With a queue the handler is dispatched there (async); without one it runs synchronously
    // on the posting thread.
    ObserverId addObserver(const std::string& name, DispatchQueue* queue, Handler handler);
    // The same, removed when the returned token ends.
    [[nodiscard]] ObserverToken observe(const std::string& name, DispatchQueue* queue, Handler handler);
    // After this returns the handler is not called again, not even for a post already queued.
    void removeObserver(ObserverId id);
    // Synchronous post: returns after every queue-less handler ran.
    void post(const std::string& name, const void* object = nullptr, UserInfo userInfo = {});
    void removeAll();

private:
    struct Entry {
        std::string name;
        DispatchQueue* queue;
        Handler handler;
        std::shared_ptr<std::atomic<bool>> live;
    };
    std::mutex m_mutex;
    std::map<ObserverId, Entry> m_observers;
    ObserverId m_next = 1;
};

}  // namespace kit

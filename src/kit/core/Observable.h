#pragma once
#include <functional>
#include <memory>
#include <vector>

namespace kit {

// An object whose published fields announce each assignment to their observers, before the value
// changes (even when the new value equals the old one). Main thread only.
class ObservableObject {
public:
    using Token = std::shared_ptr<void>;
    virtual ~ObservableObject() = default;
    // The observer runs before every change while the returned token is kept.
    Token observeWillChange(std::function<void()> observer) {
        auto holder = std::make_shared<std::function<void()>>(std::move(observer));
        m_observers.push_back(holder);
        return holder;
    }
    void objectWillChange() {
        auto observers = m_observers;
        for (auto& w : observers)
            if (auto f = w.lock()) (*f)();
        std::erase_if(m_observers, [](auto& w) { return w.expired(); });
    }

private:
    std::vector<std::weak_ptr<std::function<void()>>> m_observers;
};

// A published field of an ObservableObject.
template <typename T>
class Published {
public:
    Published(ObservableObject& owner, T value) : m_owner(owner), m_value(std::move(value)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
    Published& operator=(T value) {
        m_owner.objectWillChange();
        m_value = std::move(value);
        return *this;
    }
    const T& get() const { return m_value; }
    operator const T&() const { return m_value; }
    const T* operator->() const { return &m_value; }

private:
    ObservableObject& m_owner;
    T m_value;
};

}  // namespace kit

#pragma once
#include <functional>

namespace kit {

// The advertising SDK's shared instance (a stand-in: it records its start in the service log).
class MobileAds {
public:
    static MobileAds& shared();
    void start(std::function<void()> completion = nullptr);
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

}  // namespace kit

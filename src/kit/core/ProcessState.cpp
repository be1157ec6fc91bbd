#include "kit/core/ProcessState.h"

#include <mutex>
#include <vector>

namespace kit {

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
};
Registry& registry() {
    static auto* r = new Registry();  // lives for the whole process
    return *r;
}
}  // namespace

bool registerProcessReset(std::function<void()> reset) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.resets.push_back(std::move(reset));
    return true;
}

void resetProcessState() {
    std::vector<std::function<void()>> resets;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        resets = r.resets;  // a reset may make (and so register) another shared object
    }
    for (auto it = resets.rbegin(); it != resets.rend(); ++it) (*it)();
}

}  // namespace kit

/*
 * Keeps one process-wide, mutex-guarded list of call descriptions in memory, and a process reset
 * empties it. calls() returns a copy, so readers do not keep the lock.
 */
#include "kit/services/ServiceLog.h"

#include "kit/core/ProcessState.h"

namespace kit {

ServiceLog& ServiceLog::shared() {
    static auto* log = [] {
        auto* l = new ServiceLog();  // lives for the whole process
        // Registration sits inside the one-time initialiser, so the reset hook is added exactly
        // once.
        registerProcessReset([l] { l->clear(); });
        return l;
    }();
    return *log;
}

void ServiceLog::record(const std::string& call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> ServiceLog::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void ServiceLog::clear() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

}  // namespace kit

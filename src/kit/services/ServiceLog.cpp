#include "kit/services/ServiceLog.h"

namespace kit {

ServiceLog& ServiceLog::shared() {
    static auto* log = new ServiceLog();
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

#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace kit {

// Stand-ins for the vendor SDKs that have no Linux counterpart never touch the network; they
// record what they were asked here, so tests and tours can see it. Secrets are recorded by name,
// never by value.
class ServiceLog {
public:
    static ServiceLog& shared();
    void record(const std::string& call);
    std::vector<std::string> calls() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}  // namespace kit

#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/store/ManagedObject.h"
#include "kit/store/ManagedObjectContext.h"

// One talker result: what the talker received (for the question talker, the question with its
// answer) and the record date text. A handle on a record of the store.
class Words {
public:
    static constexpr const char* entityName = "Words";

    explicit Words(std::shared_ptr<kit::ManagedObject> object) : m_ref(std::move(object)) {}
    // A record of a fetch, its object made when first used.
    explicit Words(kit::ObjectRef ref) : m_ref(std::move(ref)) {}
    // A new record, pending insertion into `context`.
    static Words insert(kit::ManagedObjectContext& context);

    std::optional<std::string> word() const;
    void setWord(std::optional<std::string> value);
    std::optional<std::string> currentDate() const;
    void setCurrentDate(std::optional<std::string> value);

    const std::shared_ptr<kit::ManagedObject>& object() const { return m_ref.object(); }
    // The record as fetched (its object possibly not made yet).
    const kit::ObjectRef& reference() const { return m_ref; }
    friend bool operator==(const Words& a, const Words& b) { return a.object() == b.object(); }

private:
    kit::ObjectRef m_ref;
};

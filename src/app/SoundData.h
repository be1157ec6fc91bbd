#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/store/ManagedObject.h"
#include "kit/store/ManagedObjectContext.h"

// One saved EMF reading: the session's maximum, minimum and average levels in whole gauge
// units, the place the user typed and the record date text. A handle on a record of the store.
class SoundData {
public:
    static constexpr const char* entityName = "SoundData";

    explicit SoundData(std::shared_ptr<kit::ManagedObject> object) : m_ref(std::move(object)) {}
    // A record of a fetch, its object made when first used.
    explicit SoundData(kit::ObjectRef ref) : m_ref(std::move(ref)) {}
    // A new record, pending insertion into `context`.
    static SoundData insert(kit::ManagedObjectContext& context);

    std::int16_t maximum() const;
    void setMaximum(std::int16_t value);
    std::int16_t minimum() const;
    void setMinimum(std::int16_t value);
    std::int16_t average() const;
    void setAverage(std::int16_t value);
    // The levels as the store holds them. A store written by an older or another program may hold
    // numbers beyond 16 bits: the accessors above saturate them, these give them unchanged, for
    // showing without wrapping.
    std::int64_t storedMaximum() const;
    std::int64_t storedMinimum() const;
    std::int64_t storedAverage() const;
    std::optional<std::string> place() const;
    void setPlace(std::optional<std::string> value);
    std::optional<std::string> currentDate() const;
    void setCurrentDate(std::optional<std::string> value);

    const std::shared_ptr<kit::ManagedObject>& object() const { return m_ref.object(); }
    // The record as fetched (its object possibly not made yet).
    const kit::ObjectRef& reference() const { return m_ref; }
    friend bool operator==(const SoundData& a, const SoundData& b) { return a.object() == b.object(); }

private:
    kit::ObjectRef m_ref;
};

/*
 * Reads and writes a SoundData record's fields on its managed object. The three levels are stored
 * as integers and read back either saturated to 16 bits or unchanged. The two text fields are
 * stored as strings, or as an empty Value when absent. Every accessor goes through object().
 */
#include "SoundData.h"

#include <algorithm>
#include <cstdint>

namespace {

// A key with no integer value reads as 0, so an unset level shows as 0.
std::int64_t storedValue(const kit::ManagedObject& object, const char* key) {
    return object.integerValue(key).value_or(0);
}

// Example: a stored 40000 reads back as 32767 and -40000 as -32768, while the stored* accessors
// give 40000 and -40000.
std::int16_t int16Value(const kit::ManagedObject& object, const char* key) {
    // This program stores only values that passed the 16-bit check; a store written elsewhere
    // may hold more: saturate rather than wrap.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(storedValue(object, key), INT16_MIN, INT16_MAX));
}

// nullopt becomes a default Value rather than an empty string, so "no text" and "" stay distinct
// in the store.
kit::Value textValue(std::optional<std::string> value) {
    return value ? kit::Value(std::move(*value)) : kit::Value();
}

}  // namespace

// Wraps the object the context inserts under entityName.
SoundData SoundData::insert(kit::ManagedObjectContext& context) {
    return SoundData(context.insertNewObject(entityName));
}

std::int16_t SoundData::maximum() const {
    return int16Value(*object(), "maximum");
}
// The 16-bit value is widened to int for the store; whatever setValue returns is ignored, as in
// every setter here.
void SoundData::setMaximum(std::int16_t value) {
    (void)object()->setValue("maximum", kit::Value(int(value)));
}
std::int16_t SoundData::minimum() const {
    return int16Value(*object(), "minimum");
}
void SoundData::setMinimum(std::int16_t value) {
    (void)object()->setValue("minimum", kit::Value(int(value)));
}
std::int16_t SoundData::average() const {
    return int16Value(*object(), "average");
}
void SoundData::setAverage(std::int16_t value) {
    (void)object()->setValue("average", kit::Value(int(value)));
}
// No clamping here, unlike maximum(): a value beyond 16 bits comes back whole.
std::int64_t SoundData::storedMaximum() const {
    return storedValue(*object(), "maximum");
}
std::int64_t SoundData::storedMinimum() const {
    return storedValue(*object(), "minimum");
}
std::int64_t SoundData::storedAverage() const {
    return storedValue(*object(), "average");
}
std::optional<std::string> SoundData::place() const {
    return object()->stringValue("place");
}
void SoundData::setPlace(std::optional<std::string> value) {
    (void)object()->setValue("place", textValue(std::move(value)));
}
std::optional<std::string> SoundData::currentDate() const {
    return object()->stringValue("currentDate");
}
void SoundData::setCurrentDate(std::optional<std::string> value) {
    (void)object()->setValue("currentDate", textValue(std::move(value)));
}

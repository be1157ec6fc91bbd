/*
 * Reads and writes a Words record's two text fields on its managed object; an absent string is
 * stored as an empty Value.
 */
#include "Words.h"

namespace {

// nullopt becomes a default Value rather than an empty string, keeping "no text" distinct from "".
kit::Value wordValue(std::optional<std::string> value) {
    return value ? kit::Value(std::move(*value)) : kit::Value();
}

}  // namespace

Words Words::insert(kit::ManagedObjectContext& context) {
    return Words(context.insertNewObject(entityName));
}

std::optional<std::string> Words::word() const {
    return object()->stringValue("word");
}
void Words::setWord(std::optional<std::string> value) {
    (void)object()->setValue("word", wordValue(std::move(value)));
}
std::optional<std::string> Words::currentDate() const {
    return object()->stringValue("currentDate");
}
void Words::setCurrentDate(std::optional<std::string> value) {
    (void)object()->setValue("currentDate", wordValue(std::move(value)));
}

#include "kit/core/internal/JsonParse.h"

#include <cstring>

namespace kit::internal {

namespace {
struct TooDeep {};

// nlohmann's message without its "[json.exception...]" tag and without the "last read" quote of
// the text around the error.
std::string safeMessage(const nlohmann::json::parse_error& e) {
    std::string m = e.what();
    if (auto tag = m.find("] "); m.rfind("[json.exception", 0) == 0 && tag != std::string::npos) m = m.substr(tag + 2);
    if (auto quote = m.find("; last read"); quote != std::string::npos) m.erase(quote);
    return m;
}
}  // namespace

bool parseJson(const std::string& text, nlohmann::json& out, std::string& error) {
    using json = nlohmann::json;
    try {
        out = json::parse(text, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxJsonDepth) throw TooDeep{};
            return true;
        });
        return true;
    } catch (const TooDeep&) {
        error = "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
    } catch (const json::parse_error& e) {
        error = safeMessage(e);
    } catch (const std::exception&) {
        error = "not valid JSON";
    }
    out = nullptr;
    return false;
}

}  // namespace kit::internal

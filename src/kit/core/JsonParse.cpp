/*
 * Wraps nlohmann::json parsing in three helpers: a message for input nested too deep, a parse
 * error's text cleaned for display, and a parse that delegates to parseBoundedJson.
 */
#include "kit/core/internal/JsonParse.h"

namespace kit::internal {

std::string tooDeepMessage() {
    return "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
}

std::string safeMessage(const nlohmann::json::parse_error& e) {
    std::string m = e.what();
    // The library's "[json.exception...] " prefix is cut only when the message starts with it and
    // a "] " is found.
    if (auto tag = m.find("] "); m.rfind("[json.exception", 0) == 0 && tag != std::string::npos) m = m.substr(tag + 2);
    // Everything from "; last read" on is dropped, which removes the excerpt of the input text the
    // library appends.
    if (auto quote = m.find("; last read"); quote != std::string::npos) m.erase(quote);
    return m;
}

bool parseJson(const std::string& text, nlohmann::json& out, std::string& error) {
    return parseBoundedJson(text, out, error);
}

}  // namespace kit::internal

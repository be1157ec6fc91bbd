#include "kit/core/internal/JsonParse.h"

namespace kit::internal {

std::string tooDeepMessage() {
    return "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
}

std::string safeMessage(const nlohmann::json::parse_error& e) {
    std::string m = e.what();
    if (auto tag = m.find("] "); m.rfind("[json.exception", 0) == 0 && tag != std::string::npos) m = m.substr(tag + 2);
    if (auto quote = m.find("; last read"); quote != std::string::npos) m.erase(quote);
    return m;
}

bool shallowerThanJsonBound(std::string_view text) {
    int open = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character is part of the string, whatever it is
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++open >= kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --open;
        }
    }
    return true;
}

bool parseJson(const std::string& text, nlohmann::json& out, std::string& error) {
    return parseBoundedJson(text, out, error);
}

}  // namespace kit::internal

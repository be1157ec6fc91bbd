#pragma once
// Inside kit_core only: JSON text read with bounded nesting and errors that quote nothing.
#include <nlohmann/json.hpp>
#include <string>

namespace kit::internal {

// Deeper nesting than this is refused: settings, configuration and interface files are far
// shallower, and converting deeper trees would exhaust the stack.
constexpr int kMaxJsonDepth = 256;

// Parses `text`; on failure returns false with `error` saying where and what went wrong, but
// never quoting the text itself (it may hold keys and passwords).
bool parseJson(const std::string& text, nlohmann::json& out, std::string& error);

}  // namespace kit::internal

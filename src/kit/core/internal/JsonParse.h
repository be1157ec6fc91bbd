#pragma once
// Inside the kit only: JSON text read with bounded nesting and errors that quote nothing. Every
// JSON the program reads from outside (stored files, configuration, replies of servers) goes
// through here, so one bound serves them all.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "kit/core/internal/JsonFastRead.h"

namespace kit::internal {

// Deeper nesting than this is refused: settings, configuration, interface files and the replies
// the program reads are far shallower, and copying or converting deeper trees would exhaust the
// stack.
constexpr int kMaxJsonDepth = 256;

// The error text of a refused nesting.
std::string tooDeepMessage();
// nlohmann's message without its "[json.exception...]" tag and without the "last read" quote of
// the text around the error (it may hold keys and passwords).
std::string safeMessage(const nlohmann::json::parse_error& e);

// Whether no point of `text` lies inside kMaxJsonDepth or more open lists and objects (brackets
// inside strings not counted). A shallow text needs no check of depth while it is parsed.
bool shallowerThanJsonBound(std::string_view text);

// Parses `text` into `out` (any nlohmann JSON type); on failure returns false with `error` saying
// where and what went wrong, but never quoting the text itself, and sets `tooDeep` when the
// nesting was the fault.
template <typename BasicJson>
bool parseBoundedJson(std::string_view text, BasicJson& out, std::string& error, bool* tooDeep = nullptr) {
    struct TooDeep {};
    if (tooDeep) *tooDeep = false;
    try {
        // A well-formed text within the bound is read in one pass; anything else goes through
        // nlohmann's parser, which decides the value or the error.
        if (JsonFastReader<BasicJson>(text, kMaxJsonDepth).read(out)) return true;
        // Nearly every text is shallow: parsed straight, without a call for each value. A deeper
        // one is parsed watching the depth, so the error is the same whichever comes first.
        if (shallowerThanJsonBound(text)) {
            out = BasicJson::parse(text.begin(), text.end());
            return true;
        }
        out = BasicJson::parse(text.begin(), text.end(), [](int depth, typename BasicJson::parse_event_t, BasicJson&) {
            if (depth >= kMaxJsonDepth) throw TooDeep{};  // depth counts from 0
            return true;
        });
        return true;
    } catch (const TooDeep&) {
        error = tooDeepMessage();
        if (tooDeep) *tooDeep = true;
    } catch (const nlohmann::json::parse_error& e) {
        error = safeMessage(e);
    } catch (const std::exception&) {
        error = "not valid JSON";
    }
    out = nullptr;
    return false;
}

// The same for the kit's plain JSON type.
bool parseJson(const std::string& text, nlohmann::json& out, std::string& error);

}  // namespace kit::internal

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

// nlohmann's own tree builder (what its parser builds with), refusing a list or object opened
// inside kMaxJsonDepth others as it opens: the error is the first fault of the text, whichever
// kind it is.
template <typename BasicJson>
class BoundedJsonBuilder : public nlohmann::detail::json_sax_dom_parser<BasicJson> {
    using Builder = nlohmann::detail::json_sax_dom_parser<BasicJson>;

public:
    struct TooDeep {};
    explicit BoundedJsonBuilder(BasicJson& out) : Builder(out, true) {}
    bool start_object(std::size_t n) {
        enter();
        return Builder::start_object(n);
    }
    bool end_object() {
        --m_depth;
        return Builder::end_object();
    }
    bool start_array(std::size_t n) {
        enter();
        return Builder::start_array(n);
    }
    bool end_array() {
        --m_depth;
        return Builder::end_array();
    }

private:
    void enter() {
        if (m_depth++ >= kMaxJsonDepth) throw TooDeep{};
    }
    int m_depth = 0;
};

// Parses `text` into `out` (any nlohmann JSON type) with nlohmann's parser alone, in one pass; on
// failure returns false with `error` saying where and what went wrong, but never quoting the text
// itself, and sets `tooDeep` when the nesting was the fault.
template <typename BasicJson>
bool parseBoundedJsonWithNlohmann(std::string_view text, BasicJson& out, std::string& error, bool* tooDeep = nullptr) {
    using Builder = BoundedJsonBuilder<BasicJson>;
    if (tooDeep) *tooDeep = false;
    try {
        out = BasicJson();
        Builder builder(out);
        if (BasicJson::sax_parse(text.begin(), text.end(), &builder)) return true;
        error = "not valid JSON";
    } catch (const typename Builder::TooDeep&) {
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

// The same, the common case first: a well-formed text within the bound is read by the kit's own
// single-pass reader (three times as fast on the places and chat replies); anything else goes
// through nlohmann's parser, which decides the value or the error.
template <typename BasicJson>
bool parseBoundedJson(std::string_view text, BasicJson& out, std::string& error, bool* tooDeep = nullptr) {
    if (JsonFastReader<BasicJson>(text, kMaxJsonDepth).read(out)) {
        if (tooDeep) *tooDeep = false;
        return true;
    }
    return parseBoundedJsonWithNlohmann(text, out, error, tooDeep);
}

// The same for the kit's plain JSON type.
bool parseJson(const std::string& text, nlohmann::json& out, std::string& error);

}  // namespace kit::internal

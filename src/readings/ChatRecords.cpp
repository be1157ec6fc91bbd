/*
 * Converts the chat request, completion response and error records to and from JSON text. Encoding
 * builds a JSON object member by member and dumps it. Decoding parses the body and then reads
 * members through an ObjectReader. The reader keeps a failure instead of stopping, so ok() is
 * checked once after a group of reads, before any value read from it is used. Nested messages go
 * through readMessage with a path such as "choices[1].message", and that path names the place in
 * the error.
 */
#include "readings/ChatRecords.h"

using kit::json::Json;
using kit::json::ObjectReader;

Json toJson(const Message& message) {
    Json j = Json::object();
    j["role"] = message.role;
    j["content"] = message.content;
    return j;
}

kit::Result<std::string> encodeRequest(const Request& request) {
    Json j = Json::object();
    j["model"] = request.model;
    j["temperature"] = request.temperature;
    Json messages = Json::array();
    for (const auto& m : request.messages) messages.push_back(toJson(m));
    j["messages"] = std::move(messages);
    j["stream"] = request.stream;
    // The dump can fail, so its Result is returned as it is rather than unwrapped.
    return kit::json::dump(j);
}

namespace {

// Both role and content are required strings. Both reads run before the single ok() check, and the
// path passed in prefixes the member names in any error.
kit::Result<Message> readMessage(const Json& value, const std::string& path) {
    ObjectReader r(value, path);
    Message m;
    m.role = r.string("role");
    m.content = r.string("content");
    if (!r.ok()) return r.error();
    return m;
}

}  // namespace

kit::Result<Message> decodeMessage(const Json& value) {
    // An empty path reads the value as an object at the top level, with no prefix for its member
    // names.
    return readMessage(value, "");
}

kit::Result<CompletionResponse> decodeCompletionResponse(std::string_view body) {
    auto parsed = kit::json::parse(body);
    if (!parsed) return parsed.error();
    ObjectReader r(*parsed);
    CompletionResponse out;
    // The reference is used only after the r.ok() check further down. A missing or mistyped
    // "choices" therefore fails before the loop touches it, although a usage failure is returned
    // first.
    const Json& choices = r.array("choices");
    // When usage is absent, out.usage stays empty. When it is present, each of its three counts
    // may still be absent on its own.
    if (const Json* usage = r.optObject("usage")) {
        ObjectReader u(*usage, "usage");
        Usage us;
        us.promptTokens = u.optInt64("prompt_tokens");
        us.completionTokens = u.optInt64("completion_tokens");
        us.totalTokens = u.optInt64("total_tokens");
        if (!u.ok()) return u.error();
        out.usage = us;
    }
    if (!r.ok()) return r.error();
    for (size_t i = 0; i < choices.size(); ++i) {
        // For example, the third choice is read under "choices[2]" and its message under
        // "choices[2].message".
        std::string path = "choices[" + std::to_string(i) + "]";
        ObjectReader c(choices[i], path);
        Choice choice;
        choice.finishReason = c.optString("finish_reason");
        // The message is required, while finish_reason may be absent or left unset.
        const Json& message = c.object("message");
        if (!c.ok()) return c.error();
        auto m = readMessage(message, path + ".message");
        if (!m) return m.error();
        choice.message = std::move(*m);
        out.choices.push_back(std::move(choice));
    }
    return out;
}

kit::Result<ErrorRootResponse> decodeErrorRootResponse(std::string_view body) {
    auto parsed = kit::json::parse(body);
    if (!parsed) return parsed.error();
    ObjectReader r(*parsed);
    // The error object is required, and a missing one fails before any of its members are read.
    const Json& error = r.object("error");
    if (!r.ok()) return r.error();
    ObjectReader e(error, "error");
    ErrorRootResponse out;
    out.error.message = e.string("message");
    out.error.type = e.optString("type");
    if (!e.ok()) return e.error();
    return out;
}

kit::Result<Request> decodeRequest(std::string_view body) {
    auto parsed = kit::json::parse(body);
    if (!parsed) return parsed.error();
    ObjectReader r(*parsed);
    Request out;
    out.model = r.string("model");
    // All four request members are required. The messages are read one by one only after r.ok(),
    // so an empty array gives a request with no messages.
    out.temperature = r.number("temperature");
    const Json& messages = r.array("messages");
    out.stream = r.boolean("stream");
    if (!r.ok()) return r.error();
    for (size_t i = 0; i < messages.size(); ++i) {
        auto m = readMessage(messages[i], "messages[" + std::to_string(i) + "]");
        if (!m) return m.error();
        out.messages.push_back(std::move(*m));
    }
    return out;
}

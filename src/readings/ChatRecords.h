#pragma once
// The JSON bodies exchanged with the chat-completion service.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Result.h"
#include "kit/net/Json.h"

struct Message {
    std::string role;
    std::string content;
    friend bool operator==(const Message&, const Message&) = default;
};

struct Request {
    std::string model;
    double temperature = 0;
    std::vector<Message> messages;
    bool stream = false;
};

struct Usage {
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::int64_t> totalTokens;
};

struct Choice {
    std::optional<std::string> finishReason;
    Message message;
};

struct CompletionResponse {
    std::vector<Choice> choices;
    std::optional<Usage> usage;
};

struct ErrorResponse {
    std::string message;
    std::optional<std::string> type;
};

struct ErrorRootResponse {
    ErrorResponse error;
};

// Writing: compact JSON with the members in declaration order. Fails only on text that is not
// valid UTF-8.
kit::Result<std::string> encodeRequest(const Request& request);
kit::json::Json toJson(const Message& message);

// Reading: snake-case keys of the body match the members (finish_reason is finishReason);
// unknown keys are skipped; a required member missing or null, or any member of the wrong JSON
// type, fails with a decoding error.
kit::Result<CompletionResponse> decodeCompletionResponse(std::string_view body);
kit::Result<ErrorRootResponse> decodeErrorRootResponse(std::string_view body);
kit::Result<Message> decodeMessage(const kit::json::Json& value);
kit::Result<Request> decodeRequest(std::string_view body);

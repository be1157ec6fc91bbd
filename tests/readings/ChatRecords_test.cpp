/*
 * Checks the JSON records the chat client exchanges: the completion-response and error-envelope
 * decoders and the request encoder. Decoding is strict: required fields must be present with the
 * right types, while optional ones may be missing or null, and every failure is reported in the
 * JSON decoding domain. The encoder is checked for field order, escaping and a round trip through
 * decodeRequest.
 */
#include "readings/ChatRecords.h"

#include <gtest/gtest.h>

namespace {

TEST(ChatRecords, CompletionResponseReadsStrictly) {
    struct Case {
        const char* body;
        bool ok;
        size_t choices;
        bool usage;
        bool finishReason;
    } cases[] = {
        {R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"hi"},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})",
         true, 1, true, true},
        {R"({"choices":[{"message":{"role":"assistant","content":"hi"}}]})", true, 1, false, false},
        {R"({"choices":[{"message":{"role":"assistant","content":"hi"},"finish_reason":null}],"usage":null})", true, 1,
         false, false},
        {R"({"choices":[]})", true, 0, false, false},
        {R"({"choices":[],"usage":{"total_tokens":3}})", true, 0, true, false},
        {R"({"usage":{"total_tokens":3}})", false, 0, false, false},
        {R"({"choices":null})", false, 0, false, false},
        {R"({"choices":{}})", false, 0, false, false},
        {R"({"choices":[{"message":{"content":"hi"}}]})", false, 0, false, false},
        {R"({"choices":[{"message":{"role":"assistant"}}]})", false, 0, false, false},
        {R"({"choices":[{"message":{"role":"assistant","content":5}}]})", false, 0, false, false},
        {R"({"choices":[{"message":{"role":"assistant","content":"x"},"finish_reason":1}]})", false, 0, false, false},
        {R"({"choices":[],"usage":{"total_tokens":1.5}})", false, 0, false, false},
        {R"({"choices":[],"usage":{"total_tokens":"3"}})", false, 0, false, false},
        {R"({"choices":["x"]})", false, 0, false, false},
        {"not json", false, 0, false, false},
    };
    // Rows read: choices is required and must be an array of objects whose message has a string
    // role and a string content; usage and finish_reason are optional, and null reads as absent.
    // Token counts must be integers, so 1.5 and "3" are refused.
    for (const auto& c : cases) {
        auto r = decodeCompletionResponse(c.body);
        ASSERT_EQ(r.ok(), c.ok) << c.body;
        if (!c.ok) {
            EXPECT_EQ(r.error().domain, kit::json::decodingDomain) << c.body;
            continue;
        }
        EXPECT_EQ(r->choices.size(), c.choices) << c.body;
        EXPECT_EQ(r->usage.has_value(), c.usage) << c.body;
        if (c.choices) {
            EXPECT_EQ(r->choices[0].finishReason.has_value(), c.finishReason) << c.body;
        }
    }
    // A usage object may carry only some counts; the missing ones stay empty rather than reading
    // as zero.
    auto only = decodeCompletionResponse(R"({"choices":[],"usage":{"total_tokens":3}})");
    EXPECT_FALSE(only->usage->promptTokens.has_value());
    EXPECT_EQ(only->usage->totalTokens.value_or(0), 3);
}

// The envelope needs an "error" object with a string message; type is optional and a null code is
// accepted. An error given as text, an empty error object, a bare message or an HTML page all
// fail.
TEST(ChatRecords, ErrorEnvelopeReadsStrictly) {
    auto full = decodeErrorRootResponse(R"({"error":{"message":"M","type":"invalid_request_error","code":null}})");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->error.message, "M");
    EXPECT_EQ(full->error.type.value_or(""), "invalid_request_error");
    auto noType = decodeErrorRootResponse(R"({"error":{"message":"M"}})");
    ASSERT_TRUE(noType.ok());
    EXPECT_FALSE(noType->error.type.has_value());
    for (const char* bad : {R"({"error":"text"})", R"({"error":{}})", R"({"message":"M"})", "<html>502</html>"})
        EXPECT_FALSE(decodeErrorRootResponse(bad).ok()) << bad;
}

// The encoder writes model, temperature, messages and stream in that order, escaping quotes,
// backslashes and newlines while leaving apostrophes as they are, and decodeRequest reads the same
// values back.
TEST(ChatRecords, RequestIsWrittenInOrderWithEscapesAndReadsBack) {
    Request req{"gpt-3.5-turbo", 0.5, {{"system", "You are a helpful assistant"}, {"user", "a \"q\" \\ \n'x'"}}, false};
    auto text = encodeRequest(req);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(
        *text,
        R"({"model":"gpt-3.5-turbo","temperature":0.5,"messages":[{"role":"system","content":"You are a helpful assistant"},{"role":"user","content":"a \"q\" \\ \n'x'"}],"stream":false})");
    auto back = decodeRequest(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->messages, req.messages);
    EXPECT_DOUBLE_EQ(back->temperature, 0.5);
    EXPECT_FALSE(back->stream);

    // Content holding bytes the encoder will not write makes encoding fail in the JSON encoding
    // domain instead of producing a body.
    Request bad{"m", 0.5, {{"user", std::string("\xc3\x28")}}, false};
    auto e = encodeRequest(bad);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().domain, kit::json::encodingDomain);
}

}  // namespace

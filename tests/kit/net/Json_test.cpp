#include "kit/net/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit;
using kit::json::Json;

namespace {

TEST(Json, ParseAndDumpReportErrorsInsteadOfThrowing) {
    EXPECT_TRUE(json::parse(R"({"a":1})").ok());
    for (const char* bad : {"", "{", "<html>502</html>", "{\"a\":1} trailing"}) {
        auto r = json::parse(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().domain, json::decodingDomain);
    }
    Json j = Json::object();
    j["b"] = 1;
    j["a"] = "q\"\\\n";
    auto out = json::dump(j);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, R"({"b":1,"a":"q\"\\\n"})");  // members in writing order, escapes intact
    j["bad"] = std::string("\xff\xfe");
    auto bad = json::dump(j);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().domain, json::encodingDomain);
}

// Replies are read with the same nesting bound as the stored files: a reply nested millions of
// levels deep is an error with its own description, not a crash when it is copied or freed.
TEST(Json, NestingBeyondTheBoundIsAnErrorThatSaysSo) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"256 lists deep", std::string(256, '[') + std::string(256, ']'), true},
        {"257 lists deep", std::string(257, '[') + std::string(257, ']'), false},
        {"3,000,000 lists open", std::string(3'000'000, '['), false},
        // Brackets inside strings are text, whatever the escapes before them.
        {"300 brackets in a string", "[\"" + std::string(300, '[') + "\"]", true},
        {"300 lists after an escaped backslash", "[\"\\\\\"," + std::string(300, '[') + std::string(300, ']') + "]",
         false},
        {"300 lists in a string after an escaped quote", "[\"\\\"" + std::string(300, '[') + "\"]", true},
        {"objects 1,000,000 deep",
         [] {
             std::string t;
             for (int i = 0; i < 1'000'000; ++i) t += "{\"a\":";
             return t + "1" + std::string(1'000'000, '}');
         }(),
         false},
    };
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        ASSERT_EQ(r.ok(), c.ok) << c.what;
        if (c.ok) continue;
        EXPECT_EQ(r.error().domain, json::decodingDomain) << c.what;
        EXPECT_EQ(r.error().code, json::dataCorrupted) << c.what;
        EXPECT_EQ(r.error().description, json::tooDeepDescription()) << c.what;
        EXPECT_NE(r.error().description.find("nested more than 256 levels deep"), std::string::npos);
    }
}

TEST(Json, ReaderIsStrictAboutPresenceAndTypes) {
    struct Case {
        const char* body;
        bool ok;
        int code;
    } cases[] = {
        {R"({"s":"x","i":3,"d":1.5,"b":true})", true, 0},
        {R"({"s":"x","i":3,"d":2,"b":false,"o":null})", true, 0},  // an integer is a number
        {R"({"i":3,"d":1.5,"b":true})", false, json::valueMissing},
        {R"({"s":null,"i":3,"d":1.5,"b":true})", false, json::valueMissing},
        {R"({"s":1,"i":3,"d":1.5,"b":true})", false, json::dataCorrupted},
        {R"({"s":"x","i":1.5,"d":1.5,"b":true})", false, json::dataCorrupted},
        {R"({"s":"x","i":"3","d":1.5,"b":true})", false, json::dataCorrupted},
        {R"({"s":"x","i":3,"d":"1.5","b":true})", false, json::dataCorrupted},
        {R"({"s":"x","i":3,"d":1.5,"b":1})", false, json::dataCorrupted},
        {R"({"s":"x","i":3,"d":1.5,"b":true,"o":"text"})", false, json::dataCorrupted},
        {R"(["s"])", false, json::dataCorrupted},
    };
    for (const auto& c : cases) {
        auto j = json::parse(c.body);
        ASSERT_TRUE(j.ok());
        json::ObjectReader r(*j);
        r.string("s");
        r.int64("i");
        r.number("d");
        r.boolean("b");
        r.optObject("o");
        EXPECT_EQ(r.ok(), c.ok) << c.body;
        if (!c.ok) {
            EXPECT_EQ(r.error().code, c.code) << c.body;
            EXPECT_EQ(r.error().domain, json::decodingDomain);
        }
    }
}

TEST(Json, OptionalMembersMayBeMissingOrNull) {
    auto j = json::parse(R"({"a":null,"n":7})");
    json::ObjectReader r(*j);
    EXPECT_FALSE(r.optString("a").has_value());
    EXPECT_FALSE(r.optInt64("missing").has_value());
    EXPECT_EQ(r.optInt64("n").value_or(0), 7);
    EXPECT_TRUE(r.ok());
}

}  // namespace

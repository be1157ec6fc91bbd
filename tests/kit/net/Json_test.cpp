/*
 * Tests the JSON layer in four parts. json::parse and json::dump report failures as error values
 * carrying a domain rather than throwing. Parsing refuses nesting beyond 256 levels with one fixed
 * description. The bounded parser agrees with nlohmann's parser on a wide set of valid and invalid
 * texts, for both the kit's Json and nlohmann::json. ObjectReader checks each member's presence
 * and type, and its outcome is read through ok() and error().
 */
#include "kit/net/Json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/core/internal/JsonParse.h"

using namespace kit;
using kit::json::Json;

namespace {

// The bad inputs are an empty text, an unclosed object, a non-JSON reply body and a valid object
// followed by extra text, and each must be a decodingDomain error.
TEST(Json, ParseAndDumpReportErrorsInsteadOfThrowing) {
    EXPECT_TRUE(json::parse(R"({"a":1})").ok());
    for (const char* bad : {"", "{", "<html>502</html>", "{\"a\":1} trailing"}) {
        auto r = json::parse(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().domain, json::decodingDomain);
    }
    // Keys are written b then a, so the dump shows that the object keeps writing order instead of
    // sorting.
    Json j = Json::object();
    j["b"] = 1;
    j["a"] = "q\"\\\n";
    auto out = json::dump(j);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, R"({"b":1,"a":"q\"\\\n"})");  // members in writing order, escapes intact
    // One member that dump cannot encode makes the dump of the whole object fail, although the
    // earlier members alone dumped fine.
    j["bad"] = std::string("\xff\xfe");
    auto bad = json::dump(j);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().domain, json::encodingDomain);
}

// Replies are read with the same nesting bound as the stored files: a reply nested millions of
// levels deep is an error with its own description, not a crash when it is copied or freed.
TEST(Json, NestingBeyondTheBoundIsAnErrorThatSaysSo) {
    // what labels the failure message, text is the input, and ok says whether parse must succeed.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    // 256 levels is the deepest accepted and 257 the first refused; the 3,000,000 unclosed
    // brackets must report depth, not the missing closers.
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
             // Builds 1,000,000 one-member objects, each the value of the one before, then closes
             // them all, so object depth is bounded like list depth.
             for (int i = 0; i < 1'000'000; ++i) t += "{\"a\":";
             return t + "1" + std::string(1'000'000, '}');
         }(),
         false},
    };
    // Accepted cases need only the ok check; every refused case must carry the same domain, code
    // and description.
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        ASSERT_EQ(r.ok(), c.ok) << c.what;
        if (c.ok) continue;
        EXPECT_EQ(r.error().domain, json::decodingDomain) << c.what;
        EXPECT_EQ(r.error().code, json::dataCorrupted) << c.what;
        EXPECT_EQ(r.error().description, json::tooDeepDescription()) << c.what;
        // The description must name the 256 bound in its text, not only equal
        // tooDeepDescription().
        EXPECT_NE(r.error().description.find("nested more than 256 levels deep"), std::string::npos);
    }
}

// The same tree, kind for kind: unsigned and signed integers and doubles are told apart, doubles
// are compared bit for bit (-0.0 is not 0.0) and members in their order.
template <typename J>
::testing::AssertionResult sameTree(const J& a, const J& b) {
    // type() separates unsigned, signed and floating numbers, so 1 and 1.0 or 7 read as signed
    // versus unsigned count as different trees.
    if (a.type() != b.type())
        return ::testing::AssertionFailure()
               << a.dump() << " is a " << a.type_name() << ", " << b.dump() << " a " << b.type_name();
    // memcmp compares the bits, so -0.0 and 0.0, which == treats as equal, are told apart.
    if (a.is_number_float()) {
        double x = a.template get<double>(), y = b.template get<double>();
        if (std::memcmp(&x, &y, sizeof x) != 0) return ::testing::AssertionFailure() << x << " != " << y;
    } else if (a.is_object() || a.is_array()) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << a.dump() << " != " << b.dump();
        // Sizes are equal at this point, so j moves in step with i and never runs past b.end().
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            // Keys are compared in iteration order, so objects holding the same members in another
            // order do not match.
            if (a.is_object() && i.key() != j.key())
                return ::testing::AssertionFailure() << "key " << i.key() << " != " << j.key();
            if (auto same = sameTree(*i, *j); !same) return same;
        }
    } else if (a != b) {
        return ::testing::AssertionFailure() << a.dump() << " != " << b.dump();
    }
    return ::testing::AssertionSuccess();
}

// Every text reads to what nlohmann's own parser makes of it, value or error, in both kinds of
// JSON the kit uses (members in writing order, and sorted).
TEST(Json, ReadsEveryTextAsNlohmannDoes) {
    // Both parsers must agree on duplicate keys, on numbers at the 64-bit limits and beyond double
    // range, on malformed numbers, escapes and lone surrogates, raw byte sequences, an embedded
    // NUL, a leading byte-order mark, truncated structures, and on depths 255 to 257.
    const std::vector<std::string> texts = {
        R"({"results":[{"objectId":"1IQFrDA3f1","name":"Quarter House 67","posic":{"__type":"GeoPoint",)"
        R"("latitude":29.9545597,"longitude":-90.0644},"createdAt":"2026-12-13T15:48:44.389Z","n":null}]})",
        R"({"b":1,"a":2,"b":3})",
        R"({"a":{"x":1},"a":[2]})",
        "{}",
        "[]",
        " \t\r\n[ ]\n ",
        R"([{},[],[[{}]]])",
        "true",
        "false",
        "null",
        "0",
        "-0",
        "7",
        "1.5",
        "-1.5e3",
        "1E+2",
        "2e-2",
        "0.1",
        "-0.0",
        "1e-400",
        "5e-324",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "[1e400]",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "--1",
        "0x10",
        "NaN",
        R"("\"\\\/\b\f\n\r\t")",
        R"("\u00e9\u20AC\ud83d\ude00")",
        R"("\u0000")",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\ud83dx")",
        R"("\ud83d\u0041")",
        R"("\u12")",
        R"("\x")",
        "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xe2\x82\"",
        "\"\xe2\x82",
        "\"\xff\"",
        "\"a\x01\"",
        std::string("\"a\0b\"", 5),
        "\xEF\xBB\xBF{\"a\":1}",
        "",
        " ",
        "tru",
        "nulls",
        "[1,]",
        "[,1]",
        "{,}",
        R"({"a" 1})",
        R"({"a":})",
        R"({1:2})",
        "[1 2]",
        R"({"a":1,})",
        "[1]]",
        "[\"a\"",
        "{\"a\":1",
        std::string(255, '[') + std::string(255, ']'),
        std::string(256, '[') + std::string(256, ']'),
        std::string(257, '[') + std::string(257, ']')};
    // Runs the whole list once per JSON type; the sample argument is used only for its type J.
    auto check = [&](auto sample) {
        using J = decltype(sample);
        for (const auto& text : texts) {
            // Texts longer than 80 characters, such as the deep ones, are cut in the trace.
            SCOPED_TRACE(text.size() > 80 ? text.substr(0, 80) : text);
            J theirs;
            std::string theirError;
            try {
                theirs = J::parse(text.begin(), text.end());
            } catch (const typename J::parse_error& e) {
                // The expected text is nlohmann's message passed through internal::safeMessage,
                // and the bounded parser's message must equal it exactly.
                theirError = internal::safeMessage(e);
            } catch (const typename J::exception&) {
                theirError = "not valid JSON";  // out of range: 1e400
            }
            J ours;
            std::string ourError;
            bool tooDeep = false;
            // parseBoundedJson fills ours on success or ourError on failure, and sets tooDeep when
            // the depth bound was the reason.
            bool ok = internal::parseBoundedJson(std::string_view(text), ours, ourError, &tooDeep);
            if (tooDeep) continue;  // the bound is the kit's own (its cases are above)
            // The bounded parser must succeed exactly when nlohmann reported no error.
            ASSERT_EQ(ok, theirError.empty()) << ourError;
            if (ok)
                EXPECT_TRUE(sameTree(ours, theirs));
            else
                EXPECT_EQ(ourError, theirError);
        }
    };
    check(Json());
    check(nlohmann::json());
}

// Every accessor is called in each case, even after a failure; each failing case breaks one rule,
// with valueMissing for an absent or null required member and dataCorrupted for a wrong type or a
// list as the root.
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
        // The body always parses; any failure must come from the reader.
        ASSERT_TRUE(j.ok());
        json::ObjectReader r(*j);
        r.string("s");
        r.int64("i");
        r.number("d");
        r.boolean("b");
        // A missing or null "o" is accepted, while a string there fails the reader.
        r.optObject("o");
        EXPECT_EQ(r.ok(), c.ok) << c.body;
        if (!c.ok) {
            EXPECT_EQ(r.error().code, c.code) << c.body;
            EXPECT_EQ(r.error().domain, json::decodingDomain);
        }
    }
}

// Optional accessors give nullopt for both null and missing members and, unlike the required ones,
// leave ok() true.
TEST(Json, OptionalMembersMayBeMissingOrNull) {
    auto j = json::parse(R"({"a":null,"n":7})");
    json::ObjectReader r(*j);
    EXPECT_FALSE(r.optString("a").has_value());
    EXPECT_FALSE(r.optInt64("missing").has_value());
    EXPECT_EQ(r.optInt64("n").value_or(0), 7);
    EXPECT_TRUE(r.ok());
}

}  // namespace

#include "kit/core/Redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reply spells out a key when it covers half of the key's characters with pieces of three or
// more, however they are placed. Keys under sixteen characters are placeholders, never secrets.
TEST(RedactTest, ARepliesEchoOfAKeyIsFoundHoweverItIsCut) {
    const std::string key = "sk-7Qm2Zx9Lp4Vw8Rt1";  // 19 characters: 10 make half
    struct Case {
        const char* what;
        std::string text;
        bool echo;
    };
    const std::vector<Case> cases = {
        {"the whole key", "your key is " + key, true},
        {"in capitals", "SK-7QM2ZX9LP4VW8RT1", true},
        {"in order, close", "sk-7Q m2Zx 9Lp4", true},
        {"pieces in reverse order", "Rt1 ... 8Rt ... 4Vw ... 9Lp ... Zx9", true},
        {"pieces far apart", "sk-7 " + std::string(200, '~') + " m2Zx " + std::string(500, '.') + " 9Lp4V", true},
        {"one character a word", "s k - 7 Q m 2 Z x 9 L p", true},
        {"one character a word, with commas", "s, k, -, 7, Q, m, 2, Z, x, 9", true},
        {"a few characters", "sk-7 and 8Rt1", false},
        {"under half in pieces", "sk-7Q then Rt1", false},
        {"pieces of two", "sk 7Q m2 Zx 9L p4 Vw 8R t1", false},
        {"an ordinary reply", "The cards show that none of your fears will come to pass.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::echoesSecret(c.text, {key}), c.echo) << c.what;
}

// Placeholders are no secrets: keys too short, or spelled in words (the replies of a local server
// run with one speak of keys and of what is required).
TEST(RedactTest, KeysTooShortOrSpelledInWordsAreNeitherMaskedNorLookedFor) {
    const std::string reply =
        "The cards show that none of your fears will test you. The key to what you lost is "
        "patience: nothing more is required, no secret needed here.";
    for (const std::string key : {"none", "test", "sk-no-key", "0123456789abcde", "sk-no-key-required",
                                  "no-secret-needed-here", "NOT-NEEDED-HERE-EITHER"}) {
        EXPECT_FALSE(kit::isSecret(key)) << key;
        EXPECT_FALSE(kit::echoesSecret(reply + " " + key, {key})) << key;
        EXPECT_EQ(kit::redactSecrets(reply + " " + key, {key}, "[key]"), reply + " " + key) << key;
    }
    // From sixteen characters on, a key of two kinds of characters is masked and looked for.
    for (const std::string key : {"0123456789abcdef", "sk-proj-Zr8Tk3Vn5PqW", "ABCDEFGHIJKLMNOPqrst"}) {
        EXPECT_TRUE(kit::isSecret(key)) << key;
        EXPECT_TRUE(kit::echoesSecret("it is " + key, {key})) << key;
        EXPECT_EQ(kit::redactSecrets("it is " + key, {key}, "[key]"), "it is [key]") << key;
    }
}

TEST(RedactTest, AHugeReplyOfOneRepeatedPieceIsQuick) {
    // Every window of the reply matches many places of the key, none but a few positions.
    const std::string key = "aaaaaaaa0123456789";
    EXPECT_FALSE(kit::echoesSecret(std::string(8u << 20, 'a'), {key}));
    EXPECT_TRUE(kit::echoesSecret(std::string(8u << 20, 'a') + "01234", {key}));
}

}  // namespace

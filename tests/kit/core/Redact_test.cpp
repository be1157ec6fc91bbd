#include "kit/core/Redact.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/core/Random.h"

namespace {

// A reply spells out a key when it covers half of the key's letters and digits with pieces of three
// or more, however they are placed, forwards or backwards, whatever stands between its characters.
// Keys under sixteen characters are placeholders, never secrets.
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
        {"pieces of two", "sk 7Q m2 Zx 9L p4 Vw 8R t1", true},
        {"zero-width spaces between the characters",
         "s\u200Bk\u200B-\u200B7\u200BQ\u200Bm\u200B2\u200BZ\u200Bx\u200B9\u200BL", true},
        {"no-break spaces between the characters", "s\u00A0k\u00A0-\u00A07\u00A0Q\u00A0m\u00A02\u00A0Z\u00A0x\u00A09",
         true},
        {"underscores between the characters", "s_k_-_7_Q_m_2_Z_x_9_L_p", true},
        {"the whole key reversed", "1tR8wV4pL9xZ2mQ7-ks", true},
        {"half of it reversed, in pieces", "1tR8 wV4p L9x", true},
        {"in full-width forms", "\uFF53\uFF4B\uFF0D\uFF17\uFF31\uFF4D\uFF12\uFF3A\uFF58\uFF19\uFF2C", true},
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

// Both sides of the check on 48-character keys: every disguise of a key is found, and long replies
// that merely hold letters and digits (random ones, base64, prose, code) are shown. The random
// letters and digits of a long reply hold short pieces of any key by chance: a reply of 20,000
// of them holds a third of a key's pieces of three.
TEST(RedactTest, DisguisedKeysAreFoundAndLongOrdinaryRepliesShown) {
    auto& random = kit::Random::shared();
    random.seed(7);
    const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    auto draw = [&](const std::string& from, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += from[random.uniform(static_cast<std::uint32_t>(from.size()))];
        return s;
    };
    auto words = [&](std::size_t n) {
        static const std::vector<std::string> vocabulary = {
            "the",   "cards", "show",  "spirit", "of",     "your", "house",  "is", "calm", "and",   "a",   "door",
            "opens", "when",  "night", "falls",  "listen", "to",   "voices", "in", "old",  "rooms", "key", "none"};
        std::string s;
        while (s.size() < n) s += vocabulary[random.uniform(static_cast<std::uint32_t>(vocabulary.size()))] + " ";
        return s.substr(0, n);
    };
    auto code = [&](std::size_t n) {
        std::string s;
        while (s.size() < n)
            s += "    int " + draw("abcdefghijklmnopqrstuvwxyz", 6) + "_" + draw(alnum, 3) + " = compute(" +
                 std::to_string(random.uniform(100000)) + ", 0x" + draw("0123456789abcdef", 8) + ");\n";
        return s.substr(0, n);
    };
    auto spread = [](const std::string& key, const std::string& between, std::size_t step) {
        std::string s;
        for (std::size_t i = 0; i < key.size(); i += step) s += (i ? between : "") + key.substr(i, step);
        return s;
    };
    auto upper = [](std::string s) {
        for (auto& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    struct Row {
        const char* what;
        int replies;
        std::function<std::string(const std::string& key)> reply;
        bool refused;  // every reply of the row, or none
    };
    const std::vector<Row> rows = {
        {"zero-width spaces between the characters", 50, [&](auto& k) { return "Key: " + spread(k, "\u200B", 1); },
         true},
        {"no-break spaces between the characters", 50, [&](auto& k) { return spread(k, "\u00A0", 1) + " was sent"; },
         true},
        {"underscores between the characters", 50, [&](auto& k) { return spread(k, "_", 1); }, true},
        {"word joiners and byte order marks", 50, [&](auto& k) { return spread(k, "\u2060\uFEFF", 1); }, true},
        {"the whole key reversed", 50, [&](auto& k) { return "yek " + std::string(k.rbegin(), k.rend()); }, true},
        {"pieces of two characters", 50, [&](auto& k) { return spread(k, " ", 2); }, true},
        {"pieces of two in capitals, dotted", 50, [&](auto& k) { return upper(spread(k, ". ", 2)); }, true},
        {"its first half reversed in 8,000 letters and digits", 50,
         [&](auto& k) { return draw(alnum, 4000) + std::string(k.rend() - 24, k.rend()) + draw(alnum, 4000); }, true},
        {"pieces of two in 20,000 words", 50, [&](auto& k) { return words(10000) + spread(k, " ", 2) + words(10000); },
         true},
        {"8,000 random letters and digits", 200, [&](auto&) { return draw(alnum, 8000); }, false},
        {"20,000 random letters and digits", 200, [&](auto&) { return draw(alnum, 20000); }, false},
        {"20,000 characters of base64", 200, [&](auto&) { return draw(alnum + "+/", 20000); }, false},
        {"20,000 characters of prose", 50, [&](auto&) { return words(20000); }, false},
        {"20,000 characters of code", 50, [&](auto&) { return code(20000); }, false},
    };
    for (const auto& row : rows) {
        int refused = 0;
        for (int i = 0; i < row.replies; ++i) {
            const std::string key = draw(alnum, 48);
            if (kit::echoesSecret(row.reply(key), {key})) ++refused;
        }
        EXPECT_EQ(refused, row.refused ? row.replies : 0)
            << row.what << ": refused " << refused << " of " << row.replies;
    }
}

TEST(RedactTest, AHugeReplyOfOneRepeatedPieceIsQuick) {
    // Every window of the reply matches many places of the key, none but a few positions.
    const std::string key = "aaaaaaaa0123456789";
    EXPECT_FALSE(kit::echoesSecret(std::string(8u << 20, 'a'), {key}));
    EXPECT_TRUE(kit::echoesSecret(std::string(8u << 20, 'a') + "01234", {key}));
}

}  // namespace

/*
 * Drives the chat client against a loopback fake server and checks what each prompt yields: the
 * reply or error, the request on the wire, and whether the conversation history grows or stays
 * untouched. SetUp makes a fresh server and points the shared configuration at it, so clients
 * built in a test send there. send() turns the callback-based sendPrompt into a blocking call by
 * spinning the main run loop until the completion lands. Cases set the server's reply before
 * building the client, then read last() and requestCount() on the fake to see what was actually
 * sent.
 */
#include "readings/ChatGPTAPI.h"

#include <algorithm>
#include <optional>

#include "FakeChatServer.h"
#include "TestSupport.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/RunLoop.h"

using readings_test::FakeChatServer;

namespace {

class ChatGPTAPITest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        fake.emplace();
        // configure() writes this server's address, a default key and timeout into the shared
        // configuration; tests that need another key or timeout call it again before building a
        // client.
        fake->configure();
    }
    void TearDown() override {
        // Reset before the base teardown: the server's destructor releases any held handler and
        // stops listening while the test environment still exists.
        fake.reset();
        KitTest::TearDown();
    }
    // Model, system prompt and temperature are fixed so request bodies can be compared exactly;
    // tests pass their own key when the server is configured with one, or an empty one for the
    // no-key paths.
    std::shared_ptr<ChatGPTAPI> client(const std::string& key = "sk-test") {
        return std::make_shared<ChatGPTAPI>(key, "gpt-3.5-turbo", "You are a helpful assistant", 0.5);
    }
    // The callback stores the result and the main run loop is spun until it is set or the limit of
    // 20 runs out. If no completion arrives, the EXPECT fails and an error result is returned so
    // the caller's assertions still run rather than dereferencing nothing.
    kit::Result<std::string> send(ChatGPTAPI& api, const std::string& text) {
        std::optional<kit::Result<std::string>> out;
        api.sendPrompt(text, [&](kit::Result<std::string> r) { out = std::move(r); });
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return out.has_value(); }, 20));
        return out ? std::move(*out) : kit::Result<std::string>(kit::Error{"no completion"});
    }
    std::optional<FakeChatServer> fake;
};

// A 200 reply's first choice is returned and the prompt and reply are appended to historyList as a
// user/assistant pair, while the request itself carries only the system prompt and the new user
// message.
TEST_F(ChatGPTAPITest, SuccessReturnsFirstChoiceAndGrowsHistory) {
    fake->answer("The spirits say yes.");
    auto api = client();
    auto r = send(*api, "Is anyone here?");
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_EQ(*r, "The spirits say yes.");
    EXPECT_EQ(api->historyList,
              (std::vector<Message>{{"user", "Is anyone here?"}, {"assistant", "The spirits say yes."}}));

    // The wire format is checked too: a POST to the completions path, a JSON content type and a
    // Bearer header built from the client's key.
    auto req = fake->last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/v1/chat/completions");
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(req.get_header_value("Authorization"), "Bearer sk-test");
    auto body = decodeRequest(req.body);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->model, "gpt-3.5-turbo");
    EXPECT_EQ(body->messages,
              (std::vector<Message>{{"system", "You are a helpful assistant"}, {"user", "Is anyone here?"}}));
    // Parsed again as raw JSON because the decoded Request cannot show value types or extra
    // fields: temperature must be written as a float, stream as false, and exactly four top-level
    // keys may appear.
    auto raw = kit::json::parse(req.body);
    EXPECT_TRUE((*raw)["temperature"].is_number_float());
    EXPECT_EQ((*raw)["stream"], false);
    EXPECT_EQ(raw->size(), 4u);

    // A second prompt on the same client carries the conversation.
    fake->answer("Again yes.");
    // An empty prompt is still sent. The request now holds the system prompt, the first question,
    // the first reply and this empty user message, four in all.
    ASSERT_TRUE(send(*api, "").ok());
    body = decodeRequest(fake->last().body);
    ASSERT_EQ(body->messages.size(), 4u);
    EXPECT_EQ(body->messages[3], (Message{"user", ""}));
}

// Each case builds a fresh client so historyList starts empty; the expected history is 2 after a
// success and 0 after any failure, so a failed exchange records no half turn.
TEST_F(ChatGPTAPITest, StatusesAndBodiesGiveTheRightOutcome) {
    struct Case {
        int status;
        std::string body;
        std::string type;
        bool ok;
        std::string text;    // the reply, or the error text
        std::string domain;  // of the error
        // Expected size of historyList after the call.
        size_t history;
    } cases[] = {
        {200, R"({"choices":[{"message":{"role":"assistant","content":"A"}}]})", "application/json", true, "A", "", 2},
        {299, R"({"choices":[{"message":{"role":"assistant","content":"B"}}]})", "application/json", true, "B", "", 2},
        {200, R"({"choices":[]})", "application/json", true, "", "", 2},
        {300, R"({"choices":[]})", "application/json", false, "Bad Response: 300", ChatGPTAPI::kErrorDomain, 0},
        {401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error"}})",
         "application/json", false, "Bad Response: 401\nIncorrect API key provided.", ChatGPTAPI::kErrorDomain, 0},
        {502, "<html><body>Bad gateway</body></html>", "text/html", false, "Bad Response: 502",
         ChatGPTAPI::kErrorDomain, 0},
        {500, "", "text/plain", false, "Bad Response: 500", ChatGPTAPI::kErrorDomain, 0},
        {200, "{\"choices\": [", "application/json", false,
         "The data couldn't be read because it isn't in the correct format.", kit::json::decodingDomain, 0},
        {200, R"({"object":"chat.completion"})", "application/json", false,
         "The data couldn't be read because it is missing.", kit::json::decodingDomain, 0},
        {200, R"({"choices":[{"message":{"role":"assistant","content":)" + std::string(1'000'000, '['),
         "application/json", false, "The data couldn't be read because it is nested more than 256 levels deep.",
         kit::json::decodingDomain, 0},
    };
    // Rows read: any status from 200 to 299 succeeds and an empty choices array gives an empty
    // reply; 300 and above fail as "Bad Response: <status>" in the client's own domain, with the
    // server's message added on a new line only when the body decodes as an error envelope (not
    // for HTML or an empty body). A 2xx body that does not decode fails in the JSON decoding
    // domain instead, including a million nested brackets, refused past 256 levels.
    for (const auto& c : cases) {
        // The reply is set before the client is built; the server keeps returning it until it is
        // changed.
        fake->reply(c.status, c.body, c.type);
        auto api = client();
        auto r = send(*api, "Q");
        ASSERT_EQ(r.ok(), c.ok) << c.status << " " << c.body;
        if (c.ok) {
            EXPECT_EQ(*r, c.text);
        } else {
            // Failures are compared through localizedDescription, which for decoding errors is
            // expected to read as the decoder's sentence.
            EXPECT_EQ(r.error().localizedDescription(), c.text) << c.status;
            EXPECT_EQ(r.error().domain, c.domain) << c.status;
        }
        EXPECT_EQ(api->historyList.size(), c.history) << c.status;
    }
}

// Just below the 2xx range also fails, so success is the closed range 200 to 299 and not merely
// anything under 300.
TEST_F(ChatGPTAPITest, Status199IsAFailure) {
    fake->reply(199, R"({"choices":[]})");
    auto api = client();
    EXPECT_FALSE(send(*api, "Q").ok());
    EXPECT_TRUE(api->historyList.empty());
}

// When the server echoes the full key inside its error, the whole description is replaced by
// kKeyEchoMessage rather than masked, and the key must occur nowhere in it.
TEST_F(ChatGPTAPITest, TheKeyNeverAppearsInAnError) {
    const std::string key = "sk-abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL";
    // The configuration and the client get the same key, so the echoed text matches what was sent.
    fake->configure(key);
    fake->reply(401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"(. Check it."}})");
    auto r = send(*client(key), "Q");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description.find(key), std::string::npos);
    EXPECT_EQ(r.error().description, kKeyEchoMessage);
}

// A server may quote only part of the key: any piece of six characters or more is masked too, in
// any case, wherever the text comes from (an error, a reply). One that spells out much of the key,
// however it cuts it (pieces under six characters, capitals), is an error that is not shown.
TEST_F(ChatGPTAPITest, NoPieceOfTheKeyAppearsInAnErrorOrAReply) {
    const std::string key = "sk-SECRETCHATKEY0123456789";
    struct Case {
        const char* what;
        int status;
        std::string body, expected;
    };
    // In the first case the server quotes nine characters of the key plus two, and that piece is
    // masked as "[API key]"; in the second it quotes ten plus four, and the whole message is
    // withheld. Matching ignores case ("chatkey0"), and reply text is masked just like error text.
    const std::vector<Case> cases = {
        {"a prefix", 401, R"({"error":{"message":"Incorrect API key provided: sk-SECRET****89."}})",
         "Bad Response: 401\nIncorrect API key provided: [API key]****89."},
        {"a prefix and a suffix, half of it", 401,
         R"({"error":{"message":"Incorrect API key provided: sk-SECRETC****6789."}})", kKeyEchoMessage},
        {"the middle", 403, R"({"error":{"message":"key ...CHATKEY0... revoked"}})",
         "Bad Response: 403\nkey ...[API key]... revoked"},
        {"the middle in small letters", 403, R"({"error":{"message":"key ...chatkey0... revoked"}})",
         "Bad Response: 403\nkey ...[API key]... revoked"},
        {"a piece in a reply", 200, R"({"choices":[{"message":{"role":"assistant","content":"I see CHATKEY01"}}]})",
         "I see [API key]"},
        {"pieces under six characters stay", 401, R"({"error":{"message":"sk-SE is not a key"}})",
         "Bad Response: 401\nsk-SE is not a key"},
        {"short pieces, apart in the key, stay", 401, R"({"error":{"message":"sk-SE, then 789"}})",
         "Bad Response: 401\nsk-SE, then 789"},
        {"the key twice in a reply", 200,
         R"({"choices":[{"message":{"role":"assistant","content":"sk-SECRETCHATKEY0123456789 and CHATKEY01"}}]})",
         kKeyEchoMessage},
        {"the key in capitals", 401, R"({"error":{"message":"SK-SECRETCHATKEY0123456789"}})", kKeyEchoMessage},
        {"in pieces of five", 401, R"({"error":{"message":"sk-SE CRETC HATKE Y0123 45678 9"}})", kKeyEchoMessage},
        {"in pieces of three, mixed case", 200,
         R"({"choices":[{"message":{"role":"assistant","content":"Sk-, then sEc, then RET, then Cha, TKE"}}]})",
         kKeyEchoMessage},
        {"half of it in pieces of four", 401, R"({"error":{"message":"[SECR] [ETCH] [ATKE] [Y012]"}})",
         kKeyEchoMessage},
        {"pieces in reverse order", 200,
         R"({"choices":[{"message":{"role":"assistant","content":"789, 456, 123, Y0, KEY, CHAT, RET, SEC"}}]})",
         kKeyEchoMessage},
        {"pieces far apart", 401,
         R"({"error":{"message":"sk-SE )" + std::string(100, '.') + " CRETC " + std::string(100, '.') + R"( HATK"}})",
         kKeyEchoMessage},
        {"one character a word", 200,
         R"({"choices":[{"message":{"role":"assistant","content":"s k - S E C R E T C H A T"}}]})", kKeyEchoMessage},
    };
    // Each case reconfigures and builds a new client so the history starts empty; replies and
    // errors are compared through one shown string because masking must apply to both alike.
    for (const auto& c : cases) {
        fake->configure(key);
        fake->reply(c.status, c.body);
        auto api = client(key);
        auto r = send(*api, "Q");
        std::string shown = r.ok() ? *r : r.error().description;
        EXPECT_EQ(shown, c.expected) << c.what;
        // Whenever the whole message is withheld, the call must also fail and record no history,
        // so an echoing reply never enters the conversation.
        if (c.expected == kKeyEchoMessage) {
            EXPECT_FALSE(r.ok()) << c.what;
            EXPECT_TRUE(api->historyList.empty()) << c.what;
        }
    }
}

// Local servers are run with placeholder keys: a key under sixteen characters is no secret, and a
// reply that happens to hold it is an ordinary reply.
TEST_F(ChatGPTAPITest, APlaceholderKeyHidesNoReply) {
    // The first two keys are under sixteen characters and appear as whole words in this reply; the
    // third is longer, and the reply must come back untouched for all three.
    const std::string reply = "The cards show that none of your fears will test you.";
    for (const std::string key : {"none", "test", "sk-no-key-required"}) {
        fake->configure(key);
        fake->answer(reply);
        auto r = send(*client(key), "Q");
        ASSERT_TRUE(r.ok()) << key << ": " << r.error().description;
        EXPECT_EQ(*r, reply) << key;
    }
}

TEST_F(ChatGPTAPITest, SlowReplyPastTheTimeOutIsTimedOut) {
    // The second argument sets chat_timeout to 0.2 seconds while the server holds its handler, so
    // the client gives up first; the error carries the transport's timedOut code and domain, not
    // the client's own.
    fake->configure("sk-test", 0.2);
    fake->hold();
    fake->answer("late");
    auto r = send(*client(), "Q");
    // Released after send returns so the held handler can finish.
    fake->release();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, kit::UrlError::timedOut);
    EXPECT_EQ(r.error().domain, kit::UrlError::domain);
}

TEST_F(ChatGPTAPITest, ReplyOverTheCapFails) {
    // 9u << 20 is 9 × 1,048,576 = 9,437,184 bytes of spaces under a 200 status; the transport is
    // expected to stop with dataLengthExceedsMaximum, so the client's cap lies below that size.
    fake->reply(200, std::string(9u << 20, ' '));
    auto r = send(*client(), "Q");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, kit::UrlError::dataLengthExceedsMaximum);
}

// While the first request is held at the server, a second sendPrompt on the same client fails at
// once; the first still completes once released. A requestCount of 1 and one history pair show the
// refused prompt was neither sent nor recorded.
TEST_F(ChatGPTAPITest, SecondCallWhileOneRunsIsRefused) {
    fake->hold();
    fake->answer("first");
    auto api = client();
    std::optional<kit::Result<std::string>> first, second;
    api->sendPrompt("one", [&](kit::Result<std::string> r) { first = std::move(r); });
    api->sendPrompt("two", [&](kit::Result<std::string> r) { second = std::move(r); });
    // Only the refusal is awaited here; the first callback must not have fired, since its request
    // is still held.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return second.has_value(); }, 10));
    EXPECT_FALSE(second->ok());
    EXPECT_FALSE(first.has_value());
    fake->release();
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return first.has_value(); }, 10));
    EXPECT_TRUE(first->ok());
    EXPECT_EQ(fake->requestCount(), 1);
    EXPECT_EQ(api->historyList.size(), 2u);
}

// buildMessages puts the system prompt in front and the new prompt at the end, and trims
// historyList so the total stays at 16000. With 15998 stored messages nothing is dropped (1 +
// 15998 + 1 = 16000) and history starts at "0"; with 15999 the oldest is removed and it starts at
// "1". Either way historyList itself ends at 15998, so the trim is applied to the stored list, not
// only to the copy sent.
TEST_F(ChatGPTAPITest, HistoryIsCutToTheMessageLimit) {
    auto api = client();
    for (size_t n : {15998u, 15999u}) {
        api->historyList.clear();
        for (size_t i = 0; i < n; ++i) api->historyList.push_back({i % 2 ? "assistant" : "user", std::to_string(i)});
        auto messages = api->buildMessages("new");
        EXPECT_EQ(messages.size(), 16000u);
        EXPECT_EQ(api->historyList.size(), 15998u);
        EXPECT_EQ(messages.front().role, "system");
        EXPECT_EQ(messages[1].content, n == 15998 ? "0" : "1");
        EXPECT_EQ(messages.back(), (Message{"user", "new"}));
    }
}

// chat_timeout holds seconds above zero, at most an hour: "inf" or 1e300 once left the request
// with no timeout at all.
TEST_F(ChatGPTAPITest, TheTimeoutIsAFiniteNumberOfSeconds) {
    // Each case clears the configuration and the console, so the value read and any warning belong
    // to that setting alone. Values over an hour are clamped to 3600 with a "longer than an hour"
    // line; anything that is not a number above zero falls back to the default 60 with its own
    // line; valid values, even with surrounding spaces, are used as written and log nothing.
    auto& config = kit::Config::shared();
    const struct {
        const char* setting;
        double timeout;
        const char* says;  // in the console line, if any
    } cases[] = {{"30", 30, nullptr},
                 {" 0.5 ", 0.5, nullptr},
                 {"3600", 3600, nullptr},
                 {"inf", 3600, "longer than an hour"},
                 {"1e300", 3600, "longer than an hour"},
                 {"nan", 60, "not a number of seconds above 0"},
                 {"-inf", 60, "not a number of seconds above 0"},
                 {"0", 60, "not a number of seconds above 0"},
                 {"10s", 60, "not a number of seconds above 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        config.clear();
        config.set("chat_timeout", c.setting);
        kit::Console::shared().clear();
        EXPECT_EQ(ChatServiceConfig::current().timeout, c.timeout);
        const auto lines = kit::Console::shared().lines();
        // When no warning is expected, the lines are searched for the setting's name instead, so
        // any console line about chat_timeout counts as an unexpected warning.
        const bool said = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(c.says ? c.says : "chat_timeout") != std::string::npos;
        });
        EXPECT_EQ(said, c.says != nullptr);
    }
}

TEST_F(ChatGPTAPITest, ConfigurationRulesForAddressAndKey) {
    auto& config = kit::Config::shared();
    config.clear();
    ChatServiceConfig c = ChatServiceConfig::current();
    // With an empty configuration the defaults are the public service's completions address,
    // gpt-3.5-turbo and a 60-second timeout.
    EXPECT_EQ(c.completionsUrl(), "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(c.model, "gpt-3.5-turbo");
    EXPECT_EQ(c.timeout, 60);

    struct {
        std::string base, url;
    } urls[] = {{"http://localhost:8080", "http://localhost:8080/v1/chat/completions"},
                {"http://localhost:11434/v1", "http://localhost:11434/v1/chat/completions"},
                {"http://localhost:11434/v1/", "http://localhost:11434/v1/chat/completions"}};
    // A base URL gets "/v1/chat/completions" appended unless it already ends in "/v1", with or
    // without a trailing slash, in which case only "/chat/completions" is added, so the path is
    // never doubled.
    for (const auto& u : urls) {
        config.set("chat_base_url", u.base);
        EXPECT_EQ(ChatServiceConfig::current().completionsUrl(), u.url);
    }

    config.set("chat_base_url", ChatServiceConfig::publicBaseUrl);
    // Surrounding spaces and the newline are trimmed from the configured key.
    config.set("chat_api_key", "  sk-spaced \n");
    EXPECT_EQ(ChatServiceConfig::current().apiKey, "sk-spaced");

    // No key towards the public service: nothing is sent, the call fails at once.
    auto noKey = send(*client(""), "Q");
    // The base URL is the public one at this point, so an empty key must fail at once with
    // kNoApiKeyMessage.
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error().description, kNoApiKeyMessage);

    // A key holding a control character is refused, and not shown.
    fake->configure(
        "sk-a\x01"
        "b");
    // Fails with kBadApiKeyMessage before anything is sent, as a requestCount still at 0 shows.
    // The literal is split in two because "b" is a hex digit and would otherwise continue the \x01
    // escape.
    auto bad = send(*client("sk-a\x01"
                            "b"),
                    "Q");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().description, kBadApiKeyMessage);
    EXPECT_EQ(fake->requestCount(), 0);

    // No key towards a local server is fine.
    fake->configure("");
    // configure() also moves the base URL from the public service back to this loopback server,
    // which is what makes the empty key acceptable here.
    fake->answer("local");
    auto local = send(*client(""), "Q");
    ASSERT_TRUE(local.ok()) << local.error().description;
    // ...and sends no authorisation at all, not an empty "Bearer ".
    EXPECT_FALSE(fake->last().has_header("Authorization")) << fake->last().get_header_value("Authorization");
}

}  // namespace

/*
 * Builds the chat service settings from the shared configuration, falling back to environment
 * variables, and derives the values the client needs from them. current() reads each setting
 * through setting() and trimmed(). An empty result keeps the default for the address, model and
 * timeout, but the key is always taken, even when empty. The other methods only read the fields:
 * completionsUrl and isPublicService work from baseUrl, and problem, redacted and echoesKey work
 * from apiKey.
 */
#include "readings/ChatServiceConfig.h"

#include <cmath>
#include <cstdlib>

#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Redact.h"

namespace {

// Strips spaces, tabs and line or page breaks from both ends. For example, "  gpt-4\n" gives
// "gpt-4", and blank or empty text gives "".
std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// A key present in the configuration wins even when its value is empty, so an empty configured
// value hides the environment variable. An environment variable that is set but empty counts as
// unset.
std::string setting(const std::string& key, const char* ecosystemVariable) {
    auto& config = kit::Config::shared();
    if (config.has(key)) return config.get(key);
    if (ecosystemVariable) {
        if (const char* v = std::getenv(ecosystemVariable); v && *v) return v;
    }
    return "";
}

}  // namespace

ChatServiceConfig ChatServiceConfig::current() {
    ChatServiceConfig c;
    if (auto base = trimmed(setting("chat_base_url", "OPENAI_BASE_URL")); !base.empty()) c.baseUrl = base;
    c.apiKey = trimmed(setting("chat_api_key", "OPENAI_API_KEY"));
    if (auto model = trimmed(setting("chat_model", nullptr)); !model.empty()) c.model = model;
    if (auto t = trimmed(setting("chat_timeout", nullptr)); !t.empty()) {
        // Seconds above zero; "inf", "nan" and numbers past an hour would leave a request waiting
        // for ever (or with no limit at all): an hour at most.
        char* end = nullptr;
        // The end check rejects trailing text: "30s" stops at 's' and fails. The !(v > 0) test
        // rejects "0", "-5" and "nan", while "inf" passes it and is capped below. For example,
        // "90" gives 90 seconds and "7200" gives 3600.
        double v = std::strtod(t.c_str(), &end);
        if (!end || *end != '\0' || !(v > 0) || std::isnan(v)) {
            kit::log("chat_timeout \"" + t + "\" is not a number of seconds above 0; " +
                     std::to_string(static_cast<int>(defaultTimeout)) + " are used");
        } else if (v > maxTimeout) {
            kit::log("chat_timeout \"" + t + "\" is longer than an hour; " +
                     std::to_string(static_cast<int>(maxTimeout)) + " seconds are used");
            c.timeout = maxTimeout;
        } else {
            c.timeout = v;
        }
    }
    return c;
}

std::string ChatServiceConfig::completionsUrl() const {
    std::string base = baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.size() >= 3 && base.compare(base.size() - 3, 3, "/v1") == 0) return base + "/chat/completions";
    return base + "/v1/chat/completions";
}

bool ChatServiceConfig::isPublicService() const {
    std::string base = baseUrl;
    std::string pub = publicBaseUrl;
    return base.rfind(pub, 0) == 0 && (base.size() == pub.size() || base[pub.size()] == '/');
}

std::optional<std::string> ChatServiceConfig::problem() const {
    // Control characters below 0x20 and DEL are refused before the missing-key check. Bytes at
    // 0x80 and above pass, because ch is unsigned.
    for (unsigned char ch : apiKey)
        if (ch < 0x20 || ch == 0x7f) return std::string(kBadApiKeyMessage);
    // An empty key is a problem only for the public service, so a local server may run with no
    // key.
    if (apiKey.empty() && isPublicService()) return std::string(kNoApiKeyMessage);
    return std::nullopt;
}

std::string ChatServiceConfig::redacted(std::string text) const {
    return kit::redactSecrets(text, {apiKey}, "[API key]");
}

bool ChatServiceConfig::echoesKey(const std::string& text) const {
    return kit::echoesSecret(text, {apiKey});
}

#pragma once
#include <optional>
#include <string>

// Where the chat-completion service lives and how to reach it, from the configuration:
// chat_base_url, chat_api_key, chat_model, chat_timeout (config.json or UMBRASCOPE_CHAT_*);
// when those are unset, OPENAI_BASE_URL and OPENAI_API_KEY. The key is never logged or shown.
struct ChatServiceConfig {
    static constexpr const char* publicBaseUrl = "https://api.openai.com";
    static constexpr const char* defaultModel = "gpt-3.5-turbo";
    static constexpr double defaultTimeout = 60.0;
    static constexpr double maxTimeout = 3600.0;

    std::string baseUrl = publicBaseUrl;
    std::string apiKey;
    std::string model = defaultModel;
    double timeout = defaultTimeout;

    static ChatServiceConfig current();

    // The completions address: a base ending in "/v1" gets "/chat/completions", any other base
    // "/v1/chat/completions".
    std::string completionsUrl() const;
    // True when the base address is the public service's host.
    bool isPublicService() const;
    // Why nothing can be sent with this configuration, if anything.
    std::optional<std::string> problem() const;
    // `text` with the key, and any piece of it of six characters or more, replaced by "[API key]".
    std::string redacted(std::string text) const;
    // Whether `text` spells out a large part of the key however it is cut (kit::echoesSecret):
    // such a reply is an error, and its text is not shown.
    bool echoesKey(const std::string& text) const;
};

// The texts of the refusals.
inline constexpr const char* kNoApiKeyMessage =
    "No API key for the chat service: set chat_api_key (or OPENAI_API_KEY), or point chat_base_url at a local "
    "server.";
inline constexpr const char* kKeyEchoMessage =
    "The chat service's reply quoted the API key; it is not shown. Check chat_base_url: a service should never "
    "send the key back.";
inline constexpr const char* kBadApiKeyMessage =
    "The API key for the chat service holds control characters: check chat_api_key (or OPENAI_API_KEY).";

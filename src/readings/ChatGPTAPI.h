#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/net/HttpClient.h"
#include "readings/ChatRecords.h"
#include "readings/ChatServiceConfig.h"
#include "readings/LLMClient.h"

// Sends prompts to the chat-completion service with a fixed system message and the
// conversation so far, and returns the text of the reply. Make it with std::make_shared: a
// running exchange keeps its client alive until it ends. Main thread only.
class ChatGPTAPI : public LLMClient, public std::enable_shared_from_this<ChatGPTAPI> {
public:
    static constexpr const char* kErrorDomain = "ChatGPTAPI";
    // Beyond this many messages in one request the oldest history message is dropped.
    static constexpr size_t kMaxMessages = 16000;

    // The address and time-out come from `service`; its key is replaced by `apiKey`.
    ChatGPTAPI(std::string apiKey, std::string model, std::string systemPrompt, double temperature,
               ChatServiceConfig service = ChatServiceConfig::current());

    const Message systemMessage;
    const double temperature;
    const std::string model;
    const std::string apiKey;
    std::vector<Message> historyList;

    // The request of one call, without its body.
    kit::HttpRequest completionRequest() const;
    std::map<std::string, std::string> requestHeaders() const;
    // The messages of one call: the system message, the history and the prompt; drops the oldest
    // history messages for good while there would be more than kMaxMessages.
    std::vector<Message> buildMessages(const std::string& text);
    static size_t messageCount(const std::vector<Message>& messages) { return messages.size(); }

    const std::string& modelName() const override { return model; }
    // The reply's text, or an error: the transport's (kit::UrlError codes), a decoding error, or a
    // text error "Bad Response: <status>" with the service's message on the next line. A second
    // call while one runs is refused with an error. The key never appears in a returned text.
    void sendPrompt(const std::string& text, Completion completion) override;
    void cancel() override;
    bool isRunning() const { return m_running; }
    const ChatServiceConfig& service() const { return m_service; }

private:
    kit::Error textError(const std::string& text) const;
    void finish(const std::string& prompt, kit::Result<kit::HttpResponse> reply, const Completion& completion);

    ChatServiceConfig m_service;
    std::shared_ptr<kit::HttpTask> m_task;
    bool m_running = false;
};

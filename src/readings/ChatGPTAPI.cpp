/*
 * Sends one prompt at a time to the chat-completion service and keeps the exchange as history.
 * sendPrompt checks the state, builds the request and its body, and hands them to the shared HTTP
 * client. finish then clears the running state, turns the reply into text or an error, and appends
 * the prompt and the reply to historyList only on success. Error texts from the service and the
 * transport pass through textError, and every returned reply goes through the service's key check
 * and redaction.
 */
#include "readings/ChatGPTAPI.h"

#include "kit/core/Dispatch.h"

ChatGPTAPI::ChatGPTAPI(std::string apiKey_, std::string model_, std::string systemPrompt, double temperature_,
                       ChatServiceConfig service)
    : systemMessage{"system", std::move(systemPrompt)},
      temperature(temperature_),
      model(std::move(model_)),
      apiKey(std::move(apiKey_)),
      m_service(std::move(service)) {
    // The service keeps the same key, so its key check and redaction work on the key actually
    // sent.
    m_service.apiKey = apiKey;
}

std::map<std::string, std::string> ChatGPTAPI::requestHeaders() const {
    // Without a key (a local server) no authorisation is sent at all, not an empty one.
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    if (!apiKey.empty()) headers.emplace("Authorization", "Bearer " + apiKey);
    return headers;
}

kit::HttpRequest ChatGPTAPI::completionRequest() const {
    kit::HttpRequest r;
    r.method = "POST";
    r.url = m_service.completionsUrl();
    r.timeout = m_service.timeout;
    for (const auto& [k, v] : requestHeaders()) r.headers.emplace_back(k, v);
    return r;
}

std::vector<Message> ChatGPTAPI::buildMessages(const std::string& text) {
    // Each pass drops the oldest history message. For example, with 16000 history messages the
    // list holds 16002, so two passes drop two messages and 15998 stay.
    for (;;) {
        std::vector<Message> list;
        list.reserve(historyList.size() + 2);
        list.push_back(systemMessage);
        list.insert(list.end(), historyList.begin(), historyList.end());
        list.push_back(Message{"user", text});
        if (messageCount(list) <= kMaxMessages || historyList.empty()) return list;
        historyList.erase(historyList.begin());
    }
}

kit::Error ChatGPTAPI::textError(const std::string& text) const {
    if (m_service.echoesKey(text)) return kit::Error{kKeyEchoMessage, 0, kErrorDomain};
    return kit::Error{m_service.redacted(text), 0, kErrorDomain};
}

void ChatGPTAPI::sendPrompt(const std::string& text, Completion completion) {
    // Early failures are posted to the main queue, so the completion never runs before sendPrompt
    // returns.
    auto failLater = [&](kit::Error e) {
        kit::DispatchQueue::main().async([completion, e = std::move(e)] { completion(e); });
    };
    if (m_running) return failLater(textError("A request is already running on this client."));
    if (auto problem = m_service.problem()) return failLater(textError(*problem));

    kit::HttpRequest request = completionRequest();
    Request body{model, temperature, buildMessages(text), false};
    auto encoded = encodeRequest(body);
    if (!encoded) return failLater(encoded.error());
    request.body = std::move(*encoded);

    // Set only once the body is encoded, so an early failure leaves the client free for the next
    // call; self keeps the client alive until finish runs.
    m_running = true;
    auto self = shared_from_this();
    m_task = kit::HttpClient::shared().send(std::move(request),
                                            [self, text, completion](kit::Result<kit::HttpResponse> reply) {
                                                self->finish(text, std::move(reply), completion);
                                            });
}

void ChatGPTAPI::finish(const std::string& prompt, kit::Result<kit::HttpResponse> reply, const Completion& completion) {
    // Cleared before the completion runs, so the completion may send the next prompt.
    m_running = false;
    m_task.reset();
    if (!reply) {
        kit::Error e = reply.error();
        e.description = textError(e.description).description;
        return completion(e);
    }
    const long status = reply->status;
    if (status <= 0) return completion(textError("Invalid response"));
    if (status >= 200 && status <= 299) {
        auto decoded = decodeCompletionResponse(reply->body);
        if (!decoded) {
            kit::Error e = decoded.error();
            e.description = textError(e.description).description;
            return completion(e);
        }
        std::string text = decoded->choices.empty() ? std::string() : decoded->choices.front().message.content;
        // A reply that echoes the key becomes an error and stays out of the history.
        if (m_service.echoesKey(text)) return completion(textError(text));
        historyList.push_back(Message{"user", prompt});
        historyList.push_back(Message{"assistant", text});
        return completion(m_service.redacted(text));
    }
    // For example, a 429 reply with a service message gives "Bad Response: 429" with that message
    // on the next line.
    std::string errorText = "Bad Response: " + std::to_string(status);
    if (auto envelope = decodeErrorRootResponse(reply->body)) errorText += "\n" + envelope->error.message;
    completion(textError(errorText));
}

void ChatGPTAPI::cancel() {
    if (m_task) m_task->cancel();
}

#pragma once
#include <functional>
#include <string>

#include "kit/core/Result.h"

// A client of a language-model service that answers prompts with text.
class LLMClient {
public:
    using Completion = std::function<void(kit::Result<std::string>)>;
    virtual ~LLMClient() = default;
    // The model identifier sent with every prompt.
    virtual const std::string& modelName() const = 0;
    // Sends one prompt; the completion runs once, on the main queue, with the reply or an error.
    virtual void sendPrompt(const std::string& text, Completion completion) = 0;
    // Ends the running prompt, if any, with the cancellation error.
    virtual void cancel() = 0;
};

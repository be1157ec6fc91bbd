#pragma once
#include <string>

// What the tarot entry screen knows of the screen that opened it.
class FirstControllerDelegate {
public:
    virtual ~FirstControllerDelegate() = default;
    // Hands a text back to the opener.
    virtual void receiveText(const std::string& text) = 0;
};

/*
 * Default texts, colours and timings of the voice overlay's four screens. VoiceUISettings groups
 * one constants object per screen in Layout behind shared_ptr, so any copy of the settings shares
 * those objects while copying its own switches. ResultScreenConstants and VoiceUISettings each
 * keep one value behind a setter, which is the only way to change it and always goes through a
 * notification post.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/gfx/AttributedText.h"
#include "kit/gfx/Color.h"

// Texts and colours of the permission screen.
struct PermissionScreenConstants {
    std::string title = "You can use this feature to register psychophonies";
    std::string subtitle =
        "This feature requires microphone and speech recognition access to listen to and process sounds from the "
        "environment.";
    std::string allowText = "Continue";
    std::string rejectText = "No.";
    kit::Color textColor = kit::Color::whiteColor();
    // The gray at 95 percent opacity lets the screen below show through faintly.
    kit::Color backgroundColor = kit::Color::rgb255(50, 50, 50, 0.95);
    kit::Color startGradientColor = kit::Color::rgb255(73, 171, 248);
    kit::Color endGradientColor = kit::Color::rgb255(67, 102, 222);
};

// Texts and colours of the screen shown when a permission was refused.
struct NoPermissionScreenConstants {
    std::string title = "You don't have the permissions for speech recognition";
    std::string subtitle =
        "To activate the voice listening feature, please enable microphone and speech recognition access in your "
        "device's settings.";
    std::string permissionEnableText = "Settings";
    std::string doneText = "Done";
    kit::Color textColor = kit::Color::whiteColor();
    kit::Color backgroundColor = kit::Color::rgb255(50, 50, 50, 0.95);
    kit::Color startGradientColor = kit::Color::rgb255(27, 70, 151);
    kit::Color endGradientColor = kit::Color::rgb255(70, 160, 190);
};

// The pulsing recording button.
struct InputButtonConstants {
    // The same colour as the result screen's background.
    kit::Color pulseColor = kit::Color::rgb255(51, 74, 97);
    double pulseDuration = 4;
    // ViewHelpers::layoutRecordingButton reads this as the full radius the pulses grow to.
    double pulseRadius = 100;
};

// Texts and colours of the listening screen.
struct InputScreenConstants {
    std::string titleInitial = "Press the button to start";
    std::string titleListening = "Listening...";
    std::string subtitleInitial = "Say something like:";
    // The same bullet as ViewHelpers::bulletListText uses by default.
    std::string subtitleBullet = "\u2022";
    // Each entry becomes one bulleted line of examples, with its quotation marks kept as part of
    // the text.
    std::vector<std::string> subtitleBulletList = {"\"iphone case\"", "\"Running shoes\""};
    std::string titleInProgress = "Searching for:";
    std::string titleError = "Sorry, we didn't quite get that";
    std::string subtitleError = "Try repeating your request.";
    std::string errorHint = "Try Again";
    // Held by pointer, so screens that copy these constants share one set of button constants.
    std::shared_ptr<InputButtonConstants> inputButtonConstants = std::make_shared<InputButtonConstants>();
    kit::Color textColor = kit::Color::whiteColor();
    kit::Color backgroundColor = kit::Color::rgb255(50, 50, 50, 0.95);
};

// Texts and colours of the result screen. Setting `titleProcessed` posts
// "titleProcessedNotification" with the new text under "titleProcessed".
class ResultScreenConstants {
public:
    // The notification's name is the same as the constant's text, so observers can match either.
    static constexpr const char* kTitleProcessedNotification = "titleProcessedNotification";
    std::string title = "Processing Resuts...";
    const std::string& titleProcessed() const { return m_titleProcessed; }
    void setTitleProcessed(std::string text);
    std::string subtitle = "Please wait a few seconds while we process your input";
    std::string startAgainText = "Start Again";
    kit::Color textColor = kit::Color::whiteColor();
    kit::Color backgroundColor = kit::Color::rgb255(51, 74, 97);

private:
    // Starts with the same text as InputScreenConstants::titleInProgress. It is private so that
    // every change goes through setTitleProcessed and posts.
    std::string m_titleProcessed = "Searching for:";
};

// The voice overlay's behaviour switches and the constants of its four screens. Setting a present
// `resultScreenText` posts "resultScreenTextNotification" with it under "resultScreenText" (the
// same value again posts again; an absent one posts nothing).
class VoiceUISettings {
public:
    static constexpr const char* kResultScreenTextNotification = "resultScreenTextNotification";
    struct Layout {
        // Every screen's constants are made along with the settings, so none of these pointers
        // start null.
        std::shared_ptr<PermissionScreenConstants> permissionScreen = std::make_shared<PermissionScreenConstants>();
        std::shared_ptr<NoPermissionScreenConstants> noPermissionScreen =
            std::make_shared<NoPermissionScreenConstants>();
        std::shared_ptr<InputScreenConstants> inputScreen = std::make_shared<InputScreenConstants>();
        std::shared_ptr<ResultScreenConstants> resultScreen = std::make_shared<ResultScreenConstants>();
    };

    bool autoStart = true;
    bool autoStop = true;
    double autoStopTimeout = 2.0;
    bool showResultScreen = false;
    double showResultScreenTimeout = 2.0;
    double showResultScreenTime = 4.0;
    const std::optional<kit::AttributedText>& resultScreenText() const { return m_resultScreenText; }
    void setResultScreenText(std::optional<kit::AttributedText> text);
    Layout layout;

private:
    // Absent until setResultScreenText is given a value.
    std::optional<kit::AttributedText> m_resultScreenText;
};

/*
 * Setters whose stores also broadcast the new value through the default notification centre, so
 * screens that observe it can update.
 */
#include "listen/VoiceUISettings.h"

#include "kit/core/NotificationCenter.h"

// Posts on every call, even when the text is unchanged.
void ResultScreenConstants::setTitleProcessed(std::string text) {
    m_titleProcessed = std::move(text);
    kit::NotificationCenter::defaultCenter().post(kTitleProcessedNotification, nullptr,
                                                  {{"titleProcessed", kit::Value(m_titleProcessed)}});
}

// Storing an absent value clears the text silently.
void VoiceUISettings::setResultScreenText(std::optional<kit::AttributedText> text) {
    m_resultScreenText = std::move(text);
    if (!m_resultScreenText) return;
    kit::NotificationCenter::defaultCenter().post(
        kResultScreenTextNotification, nullptr,
        {{"resultScreenText", kit::UserInfoValue::object(*m_resultScreenText)}});
}

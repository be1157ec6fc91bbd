/*
 * Fills a settings row from its Settings value and also names the row for accessibility by its
 * text.
 */
#include "info/Settings.h"

#include "kit/gfx/Image.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(SettingsTableCell);

SettingsTableCell::SettingsTableCell(const kit::Rect& frame) : kit::TableViewCell(frame) {
    outlet("settingsImage", settingsImage);
    outlet("optionLabel", optionLabel);
}

void SettingsTableCell::setTableContent(std::optional<Settings> content) {
    m_tableContent = std::move(content);
    // An empty value is stored, but the image, text and identifier of the last row stay shown.
    if (!m_tableContent) return;
    accessibilityIdentifier = m_tableContent->settingsOption;
    if (settingsImage) settingsImage->setImage(kit::Image::named(m_tableContent->imageName));
    if (optionLabel) optionLabel->setText(m_tableContent->settingsOption);
}

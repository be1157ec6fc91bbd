#pragma once
#include <optional>
#include <string>

#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TableViewCell.h"

// One row of the settings list: its text and the name of its image.
struct Settings {
    std::string settingsOption;
    std::string imageName;
};

// A settings row: the row's image and text.
class SettingsTableCell : public kit::TableViewCell {
public:
    explicit SettingsTableCell(const kit::Rect& frame = {});
    std::string className() const override { return "SettingsTableCell"; }

    kit::Outlet<kit::ImageView> settingsImage;
    kit::Outlet<kit::Label> optionLabel;

    const std::optional<Settings>& tableContent() const { return m_tableContent; }
    // Shows the row's image (none when no image has that name) and its text.
    void setTableContent(std::optional<Settings> content);

private:
    std::optional<Settings> m_tableContent;
};

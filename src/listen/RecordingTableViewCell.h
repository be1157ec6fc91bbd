#pragma once
#include <string>

#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TableViewCell.h"

// One recording in the recordings list: its name, its duration (or the time played), and play,
// trash and share buttons.
class RecordingTableViewCell : public kit::TableViewCell {
public:
    explicit RecordingTableViewCell(const kit::Rect& frame = {});
    std::string className() const override { return "RecordingTableViewCell"; }

    kit::Outlet<kit::Button> playButton, trashButton, shareButton;
    kit::Outlet<kit::Label> recordingTitleLabel, recordingTimeLabel;
};

/*
 * Binds the cell's three buttons and two labels to the storyboard outlets of the same names as the
 * cell is made.
 */
#include "listen/RecordingTableViewCell.h"

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(RecordingTableViewCell);

RecordingTableViewCell::RecordingTableViewCell(const kit::Rect& frame) : kit::TableViewCell(frame) {
    outlet("playButton", playButton);
    outlet("trashButton", trashButton);
    outlet("shareButton", shareButton);
    outlet("recordingTitleLabel", recordingTitleLabel);
    outlet("recordingTimeLabel", recordingTimeLabel);
}

/*
 * Registers RecordsCell by macro and binds its five labels and three rings to outlet names that
 * keep the member spellings, such as "averagelLabel" and "datelabel".
 */
#include "app/RecordsCell.h"

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(RecordsCell);

RecordsCell::RecordsCell(const kit::Rect& frame) : kit::TableViewCell(frame) {
    outlet("maximumLabel", maximumLabel);
    outlet("minimumLabel", minimumLabel);
    outlet("averagelLabel", averagelLabel);
    outlet("placeLabel", placeLabel);
    outlet("datelabel", datelabel);
    outlet("maximumProgressView", maximumProgressView);
    outlet("minimumProgressView", minimumProgressView);
    outlet("averageProgressView", averageProgressView);
}

/*
 * Registers RecordsCellWord and binds its two labels to outlets of the same names.
 */
#include "app/RecordsCellWord.h"

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(RecordsCellWord);

RecordsCellWord::RecordsCellWord(const kit::Rect& frame) : kit::TableViewCell(frame) {
    outlet("wordRow", wordRow);
    outlet("currentDate", currentDate);
}

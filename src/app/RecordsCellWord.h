#pragma once
#include <string>

#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"

// One stored talker result in the questions and answers list. `wordRow` shows the date and
// `currentDate` the word.
class RecordsCellWord : public kit::TableViewCell {
public:
    explicit RecordsCellWord(const kit::Rect& frame = {});
    std::string className() const override { return "RecordsCellWord"; }

    kit::Outlet<kit::Label> wordRow, currentDate;
};

#pragma once
#include <string>

#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/RingProgressView.h"
#include "kit/ui/widgets/TableViewCell.h"

// One saved reading in the list: the three statistics as texts and rings, the place and the date.
class RecordsCell : public kit::TableViewCell {
public:
    explicit RecordsCell(const kit::Rect& frame = {});
    std::string className() const override { return "RecordsCell"; }

    kit::Outlet<kit::Label> maximumLabel, minimumLabel, averagelLabel, placeLabel, datelabel;
    kit::Outlet<kit::RingProgressView> maximumProgressView, minimumProgressView, averageProgressView;
};

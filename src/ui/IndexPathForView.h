#pragma once
#include <optional>

#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"

// The row of `tableView` that holds `forView`: the row under the origin of the view's superview
// (a view placed directly in a cell's content view), or none when the view has no superview or no
// row lies there.
std::optional<kit::IndexPath> indexPath(const kit::TableView& tableView, const kit::View* forView);

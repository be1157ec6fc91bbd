/*
 * Finds the table row that holds a view by converting its superview's origin into the table's
 * coordinates.
 */
#include "ui/IndexPathForView.h"

std::optional<kit::IndexPath> indexPath(const kit::TableView& tableView, const kit::View* forView) {
    if (!forView || !forView->superview()) return std::nullopt;
    kit::Point p = forView->superview()->convert({0, 0}, &tableView);
    return tableView.indexPathForRowAtPoint(p);
}

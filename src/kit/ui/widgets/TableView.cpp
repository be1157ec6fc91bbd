/*
 * Shows a data source's rows as a scrolling list. Only cells that meet the bounds are kept as
 * subviews; the others are recycled through pools keyed by reuse identifier. loadGeometry asks the
 * data source for counts and the delegate for heights, and caches each row's top and height;
 * rectForRow, hit testing and tile read that cache, not the data source. Setting a data source or
 * delegate only marks the table for reload, which the next layout carries out. Touches highlight
 * and select rows, and horizontal pans slide a deletable row open to show its delete button.
 */
#include "kit/ui/widgets/TableView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Storyboard.h"

namespace kit {

// Used when the delegate does not override it, so every row gets the table's rowHeight.
double TableViewDelegate::heightForRowAtIndexPath(TableView& table, const IndexPath&) {
    return table.rowHeight();
}

TableView::TableView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
}

void TableView::setDataSource(TableViewDataSource* ds) {
    m_dataSource = ds;
    // The data source is not queried here; layoutSubviews sees m_needsReload and reloads.
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* d) {
    m_delegate = d;
    // The same object also becomes the scroll view's delegate.
    ScrollView::delegate = d;
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::registerPrototype(const std::string& reuseIdentifier, CellFactory factory) {
    m_factories[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::cellFromPrototype(const std::string& id) {
    // A registered factory wins over a storyboard prototype. The storyboard is the table's own if
    // it is still alive, otherwise the owning view controller's.
    if (auto it = m_factories.find(id); it != m_factories.end()) return it->second();
    auto sb = m_storyboard.lock();
    if (!sb)
        if (auto* vc = owningViewController()) sb = vc->storyboardRef();
    if (!sb) return nullptr;
    const Value* node = sb->cellPrototype(id);
    if (!node) return nullptr;
    auto built = sb->buildView(*node, nullptr, "cell \"" + id + "\"");
    if (!built) {
        log(built.error().description);
        return nullptr;
    }
    // The built view must be a TableViewCell; anything else is logged and gives null.
    auto cell = std::dynamic_pointer_cast<TableViewCell>(*built);
    if (!cell) log("The cell prototype \"" + id + "\" is not a table view cell");
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id) {
    // operator[] creates an empty pool for an identifier not seen before.
    auto& pool = m_pool[id];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // Reused cells are reset with prepareForReuse. New cells are tagged with the identifier so
        // that enqueue puts them back in the right pool.
        cell->prepareForReuse();
        return cell;
    }
    auto cell = cellFromPrototype(id);
    if (cell) cell->reuseIdentifier = id;
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id, const IndexPath& ip) {
    auto cell = dequeueReusableCell(id);
    // Unlike the one-argument form, this one treats a missing cell as fatal and sizes the cell to
    // its row before returning it.
    if (!cell)
        fatal("unable to dequeue a cell with identifier " + id +
              " - must register a nib or a class for the identifier or connect a prototype cell in a storyboard");
    Rect r = rectForRow(ip);
    cell->setFrame({0, r.y(), bounds().width(), r.height()});
    return cell;
}

void TableView::loadGeometry() {
    m_needsReload = false;
    m_sections.clear();
    double y = 0;
    if (m_dataSource) {
        // Negative counts from the data source are treated as zero.
        int sections = std::max(0, m_dataSource->numberOfSections(*this));
        m_sections.resize(sections);
        for (int s = 0; s < sections; ++s) {
            int rows = std::max(0, m_dataSource->numberOfRowsInSection(*this, s));
            for (int r = 0; r < rows; ++r) {
                double h = m_delegate ? m_delegate->heightForRowAtIndexPath(*this, {s, r}) : m_rowHeight;
                // Heights that are NaN, infinite or negative fall back to rowHeight. Rows are laid
                // end to end, across section boundaries too: heights 44, 60 and 44 give tops 0, 44
                // and 104 and a content height of 148.
                if (!std::isfinite(h) || h < 0) h = m_rowHeight;
                m_sections[s].tops.push_back(y);
                m_sections[s].heights.push_back(h);
                y += h;
            }
        }
    }
    setContentSize({bounds().width(), y});
}

int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(m_sections[section].tops.size());
}

Rect TableView::rectForRow(const IndexPath& ip) const {
    // Rows that do not exist, including any row in an invalid section (numberOfRows gives 0
    // there), give an empty rect.
    if (ip.row < 0 || ip.row >= numberOfRows(ip.section)) return {};
    auto& s = m_sections[ip.section];
    return {0, s.tops[ip.row], bounds().width(), s.heights[ip.row]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (int s = 0; s < numberOfSections(); ++s) {
        auto& sec = m_sections[s];
        // upper_bound finds the first row that starts below p.y, so the row before it is the only
        // one that can contain the point. With tops 0, 44 and 104 and p.y 50, it lands on 104, r
        // is 1, and 50 is under 44 plus 60, so the result is row 1.
        auto it = std::upper_bound(sec.tops.begin(), sec.tops.end(), p.y);
        if (it == sec.tops.begin()) continue;
        int r = static_cast<int>(it - sec.tops.begin()) - 1;
        if (p.y < sec.tops[r] + sec.heights[r]) return IndexPath{s, r};
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, c] : m_visible)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, c] : m_visible) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : m_visible) out.push_back(ip);
    return out;
}

void TableView::scrollToRow(const IndexPath& ip) {
    if (m_needsReload) loadGeometry();
    Rect r = rectForRow(ip);
    // A missing row gives an empty rect at y 0, which fails both tests and skips the scroll.
    if (r.height() > 0 || r.y() > 0) scrollRectToVisible(r);
    tile();
}

void TableView::reloadData() {
    // Every visible cell goes back to its pool before the geometry is rebuilt, so tile asks the
    // data source for all rows again.
    for (auto& [ip, c] : std::map<IndexPath, std::shared_ptr<TableViewCell>>(m_visible)) enqueue(c);
    m_visible.clear();
    m_swipeCell.reset();
    loadGeometry();
    // A selection whose row no longer exists is dropped.
    if (m_selected && (m_selected->row >= numberOfRows(m_selected->section))) m_selected.reset();
    // The offset is clamped because the content may have shrunk below the current scroll position.
    setContentOffset(clampedOffset(contentOffset()));
    tile();
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    m_pool[cell->reuseIdentifier].push_back(cell);
}

void TableView::tile() {
    if (!m_dataSource) return;
    Rect visible = bounds();
    // Nothing is tiled while the bounds are empty.
    if (visible.isEmpty()) return;
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        Rect r = rectForRow(it->first);
        // First pass: cells whose row is gone or no longer meets the bounds go back to their
        // pools; the rest are re-framed to the current width.
        if (r.height() <= 0 || !r.intersects(visible)) {
            auto cell = it->second;
            it = m_visible.erase(it);
            // If the cell slid open for deletion leaves, the swipe state goes with it.
            if (m_swipeCell.lock() == cell) m_swipeCell.reset();
            enqueue(cell);
        } else {
            it->second->setFrame({0, r.y(), visible.width(), r.height()});
            ++it;
        }
    }
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRows(s); ++r) {
            IndexPath ip{s, r};
            Rect rect = rectForRow(ip);
            // Second pass: rows above the bounds are skipped. Tops only increase, so the first row
            // that starts at or below the bottom ends the scan of that section.
            if (rect.maxY() <= visible.minY()) continue;
            if (rect.minY() >= visible.maxY()) break;
            if (rect.height() <= 0 || m_visible.count(ip)) continue;
            auto cell = m_dataSource->cellForRowAtIndexPath(*this, ip);
            // The data source must return a cell for every row that comes into view.
            if (!cell) fatal("The table's data source gave no cell for row " + std::to_string(r));
            cell->setFrame({0, rect.y(), visible.width(), rect.height()});
            cell->setSelected(m_selected == ip);
            cell->showsSeparator = m_showsSeparators;
            cell->separatorColor = m_separatorColor;
            // Each new cell goes to index 0, behind the table's other subviews.
            insertSubview(cell, 0);
            cell->layoutIfNeeded();
            m_visible[ip] = cell;
            // willDisplayCell runs after the cell is framed, laid out and recorded as visible.
            if (m_delegate) m_delegate->willDisplayCell(*this, *cell, ip);
        }
    }
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (m_needsReload) {
        reloadData();
        return;
    }
    // Keeps the content width equal to the bounds width when the table changes size, without a
    // reload.
    if (contentSize().width != bounds().width()) setContentSize({bounds().width(), contentSize().height});
    tile();
}

void TableView::didScroll() {
    // While a reload is pending, scrolling does not tile against stale geometry.
    if (!m_needsReload) tile();
}

void TableView::deleteRows(const std::vector<IndexPath>& paths, TableRowAnimation animation) {
    // With a reload pending or no data source, a plain reload is done instead of a row update.
    if (m_needsReload || !m_dataSource) {
        reloadData();
        return;
    }
    // Duplicate paths collapse into one deletion.
    std::set<IndexPath> gone(paths.begin(), paths.end());
    // The data source must already have dropped exactly these rows.
    bool consistent = m_dataSource->numberOfSections(*this) == numberOfSections();
    for (int s = 0; consistent && s < numberOfSections(); ++s) {
        int removed = 0;
        for (auto& ip : gone) {
            if (ip.section != s) continue;
            if (ip.row < 0 || ip.row >= numberOfRows(s)) consistent = false;
            ++removed;
        }
        // A section of 5 rows with two deletions in it needs the data source to report 3 rows now.
        if (m_dataSource->numberOfRowsInSection(*this, s) != numberOfRows(s) - removed) consistent = false;
    }
    for (auto& ip : gone)
        if (ip.section < 0 || ip.section >= numberOfSections()) consistent = false;
    if (!consistent) {
        log("TableView: the rows to delete do not match the data source; reloading the table");
        reloadData();
        return;
    }
    // A surviving row moves up by the number of deleted rows above it in its section: deleting
    // rows 1 and 3 moves row 4 to 2.
    auto shifted = [&gone](const IndexPath& ip) {
        int before = 0;
        for (auto& g : gone)
            if (g.section == ip.section && g.row < ip.row) ++before;
        return IndexPath{ip.section, ip.row - before};
    };
    std::vector<std::shared_ptr<TableViewCell>> leaving;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> staying;
    // Visible cells are split into leaving and staying, and survivors are filed under their new
    // paths before loadGeometry, so rectForRow gives their new places.
    for (auto& [ip, cell] : m_visible) {
        if (gone.count(ip))
            leaving.push_back(cell);
        else
            staying[shifted(ip)] = cell;
    }
    m_visible = std::move(staying);
    if (m_selected) {
        if (gone.count(*m_selected))
            m_selected.reset();
        else
            m_selected = shifted(*m_selected);
    }
    if (auto sc = m_swipeCell.lock(); sc && std::find(leaving.begin(), leaving.end(), sc) != leaving.end())
        m_swipeCell.reset();
    // The geometry is rebuilt from the data source, which already reports the reduced counts.
    loadGeometry();
    Point clamped = clampedOffset(contentOffset());
    if (animation == TableRowAnimation::None) {
        for (auto& c : leaving) enqueue(c);
        setContentOffset(clamped);
        tile();
        return;
    }
    auto weak = weakSelf(this);
    // Leaving cells fade out while survivors move to their new frames. The completion holds only a
    // weak reference and its own copy of the leaving list; it restores each cell's alpha and pools
    // it, or just detaches it if the table no longer exists.
    View::animate(
        kRowAnimationDuration,
        [&] {
            for (auto& c : leaving) c->setAlpha(0);
            for (auto& [ip, cell] : m_visible) {
                Rect r = rectForRow(ip);
                cell->setFrame({0, r.y(), bounds().width(), r.height()});
            }
        },
        [weak, leaving](bool) {
            auto self = weak.lock();
            for (auto& c : leaving) {
                c->setAlpha(1);
                if (self)
                    self->enqueue(c);
                else
                    c->removeFromSuperview();
            }
        });
    // The clamped offset and tiling are applied right after the animation is set up, for new rows
    // that come into view.
    setContentOffset(clamped);
    tile();
}

void TableView::selectRow(const std::optional<IndexPath>& ip, bool animated) {
    // The previous selection's cell is unselected before the new path is stored.
    if (m_selected)
        if (auto c = cellForRowAtIndexPath(*m_selected)) c->setSelected(false, animated);
    m_selected = ip;
    if (m_selected) {
        // A row past the end of its section clears the selection, so nothing is selected.
        if (m_selected->row >= numberOfRows(m_selected->section)) {
            m_selected.reset();
            return;
        }
        if (auto c = cellForRowAtIndexPath(*m_selected)) c->setSelected(true, animated);
    }
}

void TableView::deselectRow(const IndexPath& ip, bool animated) {
    // Only the currently selected row can be deselected; any other path is ignored.
    if (m_selected != ip) return;
    if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
    m_selected.reset();
}

std::optional<IndexPath> TableView::rowShowingDelete() const {
    auto cell = m_swipeCell.lock();
    // A cell that has slid back shut reports no row.
    if (!cell || !cell->isShowingDeleteButton()) return std::nullopt;
    return indexPathForCell(cell.get());
}

void TableView::hideDeleteButton() {
    if (auto cell = m_swipeCell.lock()) cell->setSwipeOffset(0);
    m_swipeCell.reset();
}

void TableView::deleteTapped(TableViewCell* cell) {
    auto ip = indexPathForCell(cell);
    // The button is hidden before the data source is told, so the swipe state is already cleared
    // when commitEditingStyle runs.
    hideDeleteButton();
    if (ip && m_dataSource) m_dataSource->commitEditingStyle(*this, TableCellEditingStyle::Delete, *ip);
}

bool TableView::shouldHandlePanItself(Point start, Point t) {
    // A mostly horizontal drag on a row that can be deleted slides that row.
    if (std::abs(t.x) <= std::abs(t.y)) {
        // A drag that is vertical, or exactly diagonal, closes any open delete button and leaves
        // the pan to the scroll view.
        hideDeleteButton();
        return false;
    }
    auto ip = indexPathForRowAtPoint(start);
    if (!ip || !m_dataSource || !m_dataSource->canEditRowAtIndexPath(*this, *ip)) return false;
    auto cell = cellForRowAtIndexPath(*ip);
    if (!cell) return false;
    // Only one row can be open at a time, so opening another closes the first.
    if (auto open = m_swipeCell.lock(); open && open != cell) hideDeleteButton();
    // A rightward drag on a row that is not slid open is refused; only a leftward drag, or one
    // that closes an open row, slides it.
    if (t.x > 0 && cell->swipeOffset() >= 0) return false;
    m_swipeCell = cell;
    m_swipeStartOffset = cell->swipeOffset();
    if (auto c = cellForRowAtIndexPath(*ip)) c->setHighlighted(false);
    // The tap being tracked is dropped, so the swipe cannot also select the row when it ends.
    m_touchRow.reset();
    return true;
}

void TableView::panMoved(Point t) {
    auto cell = m_swipeCell.lock();
    if (!cell) return;
    // The row can slide left by up to the table's width, and never to the right of its resting
    // place.
    double offset = std::clamp(m_swipeStartOffset + t.x, -bounds().width(), 0.0);
    cell->setSwipeOffset(offset);
}

void TableView::panEnded(Point t) {
    auto cell = m_swipeCell.lock();
    if (!cell) return;
    double offset = m_swipeStartOffset + t.x;
    // Released at least kSwipeRevealThreshold to the left, the row snaps open to the delete
    // button's width; otherwise it closes and the swipe is forgotten.
    if (offset <= -kSwipeRevealThreshold) {
        cell->setSwipeOffset(-TableViewCell::kDeleteButtonWidth);
    } else {
        cell->setSwipeOffset(0);
        m_swipeCell.reset();
    }
}

void TableView::touchesBegan(const std::vector<Touch>& t, const Event&) {
    if (t.empty()) return;
    m_touchStart = t[0].locationIn(this);
    m_touchMoved = false;
    m_touchRow = indexPathForRowAtPoint(m_touchStart);
    // No row is highlighted while another row is slid open.
    if (m_touchRow && allowsSelection && !m_swipeCell.lock())
        if (auto c = cellForRowAtIndexPath(*m_touchRow)) c->setHighlighted(true);
}

void TableView::touchesMoved(const std::vector<Touch>& t, const Event&) {
    if (t.empty()) return;
    Point p = t[0].locationIn(this);
    // Moving more than 10 points from the start counts as a drag, which cancels the highlight and
    // the selection on release.
    if (std::hypot(p.x - m_touchStart.x, p.y - m_touchStart.y) > 10) {
        m_touchMoved = true;
        if (m_touchRow)
            if (auto c = cellForRowAtIndexPath(*m_touchRow)) c->setHighlighted(false);
    }
}

void TableView::touchesEnded(const std::vector<Touch>& t, const Event&) {
    // The row is copied and then cleared, so every return path below leaves no tracked row.
    auto row = m_touchRow;
    m_touchRow.reset();
    if (row)
        if (auto c = cellForRowAtIndexPath(*row)) c->setHighlighted(false);
    if (t.empty()) return;
    // A tap while a "Delete" button shows only puts the row back.
    if (m_swipeCell.lock()) {
        hideDeleteButton();
        return;
    }
    if (!row || m_touchMoved || !allowsSelection) return;
    // The touch must end on the same row it began on.
    if (indexPathForRowAtPoint(t[0].locationIn(this)) != row) return;
    // Tapping a different row deselects the old one and tells the delegate. Tapping the selected
    // row again selects it again and calls didSelect again.
    if (m_selected && *m_selected != *row) {
        auto old = *m_selected;
        deselectRow(old);
        if (m_delegate) m_delegate->didDeselectRowAtIndexPath(*this, old);
    }
    selectRow(row);
    if (m_delegate) m_delegate->didSelectRowAtIndexPath(*this, *row);
}

void TableView::touchesCancelled(const std::vector<Touch>&, const Event&) {
    if (m_touchRow)
        if (auto c = cellForRowAtIndexPath(*m_touchRow)) c->setHighlighted(false);
    m_touchRow.reset();
}

const PropertyTable& TableView::propertyTable() {
    using T = PropertyTable;
    // Maps the names singleLine and none to showsSeparators true and false.
    static const decode::EnumTable<bool> separatorStyles{{"singleLine", true}, {"none", false}};
    static const PropertyTable table =
        T::extending<TableView>(ScrollView::propertyTable())
            .add(
                "rowHeight",
                [](const Value& v) -> Result<double> {
                    auto n = decode::number(v);
                    // Negative heights are rejected; a value that is not a number keeps
                    // decode::number's own error.
                    if (n && *n < 0) return Error{"expected a height of 0 or more, got " + decode::describe(v)};
                    return n;
                },
                &TableView::rowHeight, &TableView::setRowHeight, T::NotDumped)
            .add(
                "allowsSelection", decode::boolean, &TableView::allowsSelection,
                [](TableView& t, bool on) { t.allowsSelection = on; }, T::NotDumped)
            .add("separatorStyle", separatorStyles, &TableView::showsSeparators, &TableView::setShowsSeparators,
                 T::NotDumped)
            .dumpOnly("sections", [](const TableView& t) { return Value(t.numberOfSections()); })
            .dumpOnly("rows", [](const TableView& t) {
                int rows = 0;
                for (int s = 0; s < t.numberOfSections(); ++s) rows += t.numberOfRows(s);
                return Value(rows);
            });
    return table;
}

}  // namespace kit

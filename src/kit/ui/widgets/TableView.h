#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/ScrollView.h"
#include "kit/ui/widgets/TableViewCell.h"

namespace kit {

class Storyboard;

class TableView;

// Where a table's rows come from.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    // Whether a row offers swipe-to-delete. A data source that deletes rows answers true (the
    // platform offers the swipe whenever the data source implements the commit below).
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    // The user confirmed an edit of a row (the swipe's "Delete" button).
    virtual void commitEditingStyle(TableView&, TableCellEditingStyle, const IndexPath&) {}
};

// What a table tells its delegate, and what it asks it.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double heightForRowAtIndexPath(TableView& table, const IndexPath&);
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
};

// A scrolling list of rows in sections. Only the rows on screen have cells; cells that leave the
// screen are kept by reuse identifier and handed out again by dequeueReusableCell. A cell for an
// identifier comes from the pool, from a factory registered for it, or from the interface file's
// cell prototype (the table's storyboard, or that of the controller whose view holds the table).
//
// Interface-file properties: "rowHeight", "allowsSelection", "separatorStyle" ("none"/
// "singleLine"), plus those of a scroll view.
class TableView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;
    explicit TableView(const Rect& frame = {});
    std::string className() const override { return "TableView"; }

    // Not owned: the controller that owns the table usually serves as both.
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDelegate(TableViewDelegate* delegate);
    TableViewDelegate* tableDelegate() const { return m_delegate; }

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double value) {
        m_rowHeight = value;
        m_needsReload = true;
        setNeedsLayout();
        setNeedsDisplay();
    }
    bool allowsSelection = true;
    bool showsSeparators() const { return m_showsSeparators; }
    void setShowsSeparators(bool value) {
        m_showsSeparators = value;
        setNeedsDisplay();
    }
    Color separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const Color& value) {
        m_separatorColor = value;
        setNeedsDisplay();
    }

    // Cells by reuse identifier.
    void registerPrototype(const std::string& reuseIdentifier, CellFactory factory);
    template <typename T>
    void registerClass(const std::string& reuseIdentifier) {
        registerPrototype(reuseIdentifier, [] { return std::static_pointer_cast<TableViewCell>(View::create<T>()); });
    }
    // The interface file whose cell prototypes this table uses (kept weakly).
    void setStoryboard(const std::shared_ptr<Storyboard>& storyboard) { m_storyboard = storyboard; }
    // A reusable cell, or a new one from its prototype; null when the identifier is unknown.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);
    // As above, but an unknown identifier is a fatal stop (as on the platform).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, const IndexPath&);

    // Rows.
    void reloadData();
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRows(int section) const;
    Rect rectForRow(const IndexPath& ip) const;
    // The row under a point of the table's own coordinates (content coordinates).
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    // The cell of a row on screen; null when the row is not on screen.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    void scrollToRow(const IndexPath& ip);

    // Removes rows the data source has already dropped. A fade lasts `kRowAnimationDuration` on the
    // run loop's clock. When the data source's counts do not match the removal, the table writes a
    // console line and reloads instead of showing rows that no longer exist.
    void deleteRows(const std::vector<IndexPath>& paths, TableRowAnimation animation);
    static constexpr double kRowAnimationDuration = 0.3;

    // Selection.
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRow(const std::optional<IndexPath>& ip, bool animated = false);
    void deselectRow(const IndexPath& ip, bool animated = false);

    // Swipe-to-delete state: the row whose "Delete" button shows.
    std::optional<IndexPath> rowShowingDelete() const;
    void hideDeleteButton();
    // Distance a left swipe must travel to leave the button showing.
    static constexpr double kSwipeRevealThreshold = 40;

    void layoutSubviews() override;
    void touchesBegan(const std::vector<Touch>& touches, const Event& e) override;
    void touchesMoved(const std::vector<Touch>& touches, const Event& e) override;
    void touchesEnded(const std::vector<Touch>& touches, const Event& e) override;
    void touchesCancelled(const std::vector<Touch>& touches, const Event& e) override;
    KIT_DECLARE_PROPERTIES()

protected:
    void didScroll() override;
    bool shouldHandlePanItself(Point start, Point translation) override;
    void panMoved(Point translation) override;
    void panEnded(Point translation) override;

private:
    double m_rowHeight = 44;
    bool m_showsSeparators = true;
    Color m_separatorColor = Color::rgb(0.78, 0.78, 0.8);
    friend class TableViewCell;
    struct Section {
        std::vector<double> tops;
        std::vector<double> heights;
    };
    void loadGeometry();
    void tile();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void deleteTapped(TableViewCell* cell);
    std::shared_ptr<TableViewCell> cellFromPrototype(const std::string& reuseIdentifier);

    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_delegate = nullptr;
    std::vector<Section> m_sections;
    bool m_needsReload = true;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_pool;
    std::map<std::string, CellFactory> m_factories;
    std::weak_ptr<Storyboard> m_storyboard;
    std::optional<IndexPath> m_selected;
    // Touch tracking for row taps.
    std::optional<IndexPath> m_touchRow;
    bool m_touchMoved = false;
    Point m_touchStart;
    // Swipe tracking.
    std::weak_ptr<TableViewCell> m_swipeCell;
    double m_swipeStartOffset = 0;
};

}  // namespace kit

/*
 * Tests a table view fed by one list that is both its data source and its delegate. Only rows
 * inside the visible area get cells, which come from a registered or interface-file prototype and
 * are reused as rows scroll away. Taps select rows, vertical drags scroll within the content, and
 * a leftward swipe on an editable row reveals a delete button. Tapping it makes the source drop
 * its entry and then the row. A delete that does not match the source reloads instead.
 */
#include "kit/ui/widgets/TableView.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TableViewCell.h"

namespace kit {
namespace {

// A list of texts; deletes rows the way the app's lists do (drop the entry, then the row).
class ListSource : public TableViewDataSource, public TableViewDelegate {
public:
    // One entry per row of section 0; commitEditingStyle erases from it before telling the table.
    std::vector<std::string> items;
    // Index paths passed to commitEditingStyle with the Delete style, in call order.
    std::vector<IndexPath> committed;
    std::vector<IndexPath> selected;
    // Counts calls of the prototype factory registered in SetUp, so a test can tell reused cells
    // from new ones.
    int cellsMade = 0;
    // Answer of canEditRowAtIndexPath for every row; false keeps swipes from revealing delete.
    bool editable = true;

    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(items.size()); }
    // dequeueReusableCell with an index path hands out a reused or new Cell, and the text is set
    // on every call so the cell shows this row.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCell("Cell", ip);
        cell->textLabel()->setText(items[ip.row]);
        return cell;
    }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
    // The entry is erased before deleteRows so the row count the table reads back already matches.
    // Deleting rows with the entries still there is the mismatch that makes the table reload
    // instead.
    void commitEditingStyle(TableView& t, TableCellEditingStyle style, const IndexPath& ip) override {
        if (style != TableCellEditingStyle::Delete) return;
        committed.push_back(ip);
        items.erase(items.begin() + ip.row);
        t.deleteRows({ip}, TableRowAnimation::Fade);
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
};

// Builds its own window and a 390-by-200 table at window y 100 holding twenty rows. Touches go to
// the window, so with the default 44-point rows row r begins at y 100 + 44r.
class TableViewTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        table = View::create<TableView>(Rect{0, 100, 390, 200});
        for (int i = 0; i < 20; ++i) source.items.push_back("item " + std::to_string(i));
        table->registerPrototype("Cell", [this] {
            ++source.cellsMade;
            return View::create<TableViewCell>();
        });
        table->setDataSource(&source);
        table->setDelegate(&source);
        window->addSubview(table);
        // Lays out at once, so the first screen's cells exist before any test looks.
        window->layoutIfNeeded();
    }
    // A touch sequence in window coordinates.
    void drag(Point from, Point to, int steps = 5) {
        window->sendTouch(TouchPhase::Began, from, t);
        // Moves in even steps 0.016 seconds apart; with 5 steps a drag from y 280 to 180 moves 20
        // points per step.
        for (int i = 1; i <= steps; ++i) {
            t += 0.016;
            window->sendTouch(TouchPhase::Moved,
                              {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}, t);
        }
        t += 0.016;
        window->sendTouch(TouchPhase::Ended, to, t);
        // Each gesture leaves the clock a second later, so the next one starts well after this one
        // ended.
        t += 1;
    }
    void tap(Point p) {
        window->sendTouch(TouchPhase::Began, p, t);
        window->sendTouch(TouchPhase::Ended, p, t + 0.05);
        t += 1;
    }
    std::string textOf(int row) {
        auto c = table->cellForRowAtIndexPath({0, row});
        return c ? c->textLabel()->text() : "<none>";
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    ListSource source;
    double t = 1;
};

TEST_F(TableViewTest, OnlyRowsOnScreenHaveCellsAndCellsAreReused) {
    // 200 points show rows 0...4 (row 4 starts at 176).
    EXPECT_EQ(table->visibleCells().size(), 5u);
    EXPECT_EQ(textOf(4), "item 4");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 5}), nullptr);
    // Twenty rows at the default height of 44 give 880 points of content.
    EXPECT_EQ(table->contentSize().height, 20 * 44);

    // 440 is ten rows of 44, so the 200-point view covers rows 10 to 14.
    table->setContentOffset({0, 440});  // rows 10...14
    EXPECT_EQ(textOf(10), "item 10");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    // Rows 10 to 14 are served by the same five cells made for rows 0 to 4.
    EXPECT_EQ(source.cellsMade, 5) << "cells that left the screen are handed out again";
}

TEST_F(TableViewTest, RowGeometryFollowsTheDelegatesHeights) {
    struct Tall : ListSource {
        double heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 150; }
    } tall;
    tall.items = {"a", "b", "c"};
    table->registerPrototype("Cell", [] { return View::create<TableViewCell>(); });
    table->setDataSource(&tall);
    table->setDelegate(&tall);
    table->reloadData();
    // Three rows of 150: row 1 spans y 150 to 300 and row 2 spans 300 to 450.
    EXPECT_EQ(table->rectForRow({0, 2}), (Rect{0, 300, 390, 150}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 299}), (IndexPath{0, 1}));
    // y 450 is where the last row ends, so it is past every row; x -1 below is left of the table.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 450}), std::nullopt);
    EXPECT_EQ(table->indexPathForRowAtPoint({-1, 10}), std::nullopt);
}

TEST_F(TableViewTest, TapSelectsTheRowUnderIt) {
    // Row 2 starts at window y 100 + 88 = 188, so 208 is 20 points into it.
    tap({100, 100 + 2 * 44 + 20});
    ASSERT_EQ(source.selected.size(), 1u);
    EXPECT_EQ(source.selected[0], (IndexPath{0, 2}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
}

// A selected row keeps its text readable: white text on a dark screen's row gets a dark
// selection grey, dark text on a light row a light one.
TEST_F(TableViewTest, SelectedRowKeepsItsTextReadable) {
    struct Case {
        Color screen;
        Color text;
    };
    for (auto c : {Case{Color::white(0.07), Color::whiteColor()}, Case{Color::whiteColor(), Color::black()}}) {
        window->setBackgroundColor(c.screen);
        table->setBackgroundColor(Color::clear());
        for (auto& cell : table->visibleCells()) {
            cell->setBackgroundColor(Color::clear());
            cell->textLabel()->setTextColor(c.text);
        }
        tap({100, 100 + 2 * 44 + 20});
        Renderer renderer;
        auto shot = renderer.renderToImage(*window);
        ASSERT_TRUE(shot);
        // Samples x 380, to the right of the text and 5 points into row 2, where only the
        // selection colour shows.
        Color selection = shot->pixel(int(380 * shot->scale()), int((100 + 2 * 44 + 5) * shot->scale()));
        double l = (selection.r + selection.g + selection.b) / 3;
        double textL = (c.text.r + c.text.g + c.text.b) / 3;
        EXPECT_GT(std::abs(l - textL), 0.5) << "selection grey " << l << " under text " << textL;
        // Deselects so that the next case's tap selects row 2 afresh.
        table->deselectRow({0, 2}, false);
    }
}

TEST_F(TableViewTest, VerticalPanScrollsWithinTheContent) {
    drag({200, 280}, {200, 180});
    // A 100-point drag upwards moves the offset by 100.
    EXPECT_EQ(table->contentOffset().y, 100);
    EXPECT_TRUE(source.selected.empty()) << "a drag is not a tap";
    drag({200, 120}, {200, 290});  // far beyond the top
    // From offset 100, a 170-point drag down would reach -70; the offset is clamped at 0.
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(TableViewTest, SwipeLeftRevealsDeleteAndTappingItCommitsThatRow) {
    double rowY = 100 + 44 + 22;  // row 1
    // A 100-point swipe to the left across row 1, enough to reveal delete.
    drag({300, rowY}, {200, rowY});
    EXPECT_EQ(table->rowShowingDelete(), (IndexPath{0, 1}));
    auto cell = table->cellForRowAtIndexPath({0, 1});
    EXPECT_EQ(cell->swipeOffset(), -TableViewCell::kDeleteButtonWidth);
    EXPECT_TRUE(source.selected.empty());

    tap({390 - 40, rowY});  // on the "Delete" button
    ASSERT_EQ(source.committed.size(), 1u);
    EXPECT_EQ(source.committed[0], (IndexPath{0, 1}));
    // The next entry moved up at once; the removed row fades out.
    EXPECT_EQ(textOf(1), "item 2");
    // The removed cell stays a subview at alpha 0 until the row animation time has passed.
    EXPECT_EQ(cell->alpha(), 0);
    EXPECT_EQ(cell->superview(), table.get());
    advance(TableView::kRowAnimationDuration);
    EXPECT_EQ(cell->superview(), nullptr);
    EXPECT_EQ(table->numberOfRows(0), 19);
}

TEST_F(TableViewTest, ShortSwipeOrNonEditableRowsKeepTheirContent) {
    double rowY = 100 + 22;
    drag({300, rowY}, {270, rowY});  // less than the reveal distance
    EXPECT_EQ(table->rowShowingDelete(), std::nullopt);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->swipeOffset(), 0);

    // Now every row answers no to canEditRowAtIndexPath, so even a 150-point swipe reveals
    // nothing.
    source.editable = false;
    drag({300, rowY}, {150, rowY});
    EXPECT_EQ(table->rowShowingDelete(), std::nullopt);
    EXPECT_TRUE(source.committed.empty());
}

TEST_F(TableViewTest, TapElsewhereHidesDeleteWithoutSelecting) {
    double rowY = 100 + 22;
    drag({300, rowY}, {150, rowY});
    ASSERT_EQ(table->rowShowingDelete(), (IndexPath{0, 0}));
    // Taps row 3; while a delete button shows, the tap only hides it.
    tap({100, 100 + 3 * 44 + 10});
    EXPECT_EQ(table->rowShowingDelete(), std::nullopt);
    EXPECT_TRUE(source.selected.empty());
    EXPECT_TRUE(source.committed.empty());
}

TEST_F(TableViewTest, MismatchedDeleteReloadsInsteadOfShowingStaleRows) {
    table->deleteRows({{0, 3}}, TableRowAnimation::Fade);  // the data source still has 20 entries
    EXPECT_TRUE(consoleHas("TableView: the rows to delete do not match the data source; reloading the table"));
    // The table reloaded from the source's twenty entries instead of dropping a row.
    EXPECT_EQ(table->numberOfRows(0), 20);
    EXPECT_EQ(textOf(3), "item 3");
}

TEST_F(TableViewTest, UnknownReuseIdentifierIsAFatalStop) {
    // Without an index path an unknown identifier gives null; with one it throws FatalError.
    EXPECT_EQ(table->dequeueReusableCell("Nope"), nullptr);
    EXPECT_THROW(table->dequeueReusableCell("Nope", {0, 0}), FatalError);
}

// A cell class of an interface file, with an outlet to a named label.
class PrototypeTestCell : public TableViewCell {
public:
    // Registers the field under the name titleLabel; the test below finds it filled from the
    // prototype's Label of that name.
    explicit PrototypeTestCell(const Rect& f = {}) : TableViewCell(f) { outlet("titleLabel", titleLabel); }
    std::string className() const override { return "PrototypeTestCell"; }
    Outlet<Label> titleLabel;
};
// Registers the class under its name, so an interface file's class string can build it.
KIT_REGISTER_VIEW(PrototypeTestCell);

TEST_F(TableViewTest, CellsComeFromTheInterfaceFilePrototypeOfTheOwningScreen) {
    test::TempDir dir;
    auto file = dir.path() / "Cells.json";
    // One scene whose table has a row height of 90, and a cell prototype whose identifier, class
    // and titleLabel subview are checked below.
    std::ofstream(file) << R"({"name": "Cells", "initial": "list", "scenes": [
        {"id": "list", "class": "ViewController",
         "view": {"class": "View", "frame": [0, 0, 390, 844],
                  "subviews": [{"class": "TableView", "name": "table", "frame": [0, 0, 390, 400], "rowHeight": 90}]},
         "cells": [{"reuseIdentifier": "RecordsCellWord", "class": "PrototypeTestCell", "frame": [0, 0, 390, 90],
                    "subviews": [{"class": "Label", "name": "titleLabel", "frame": [10, 10, 200, 30]}]}]}]})";
    auto sb = Storyboard::loadFile(file.string());
    ASSERT_TRUE(sb) << sb.error().description;
    auto vc = (*sb)->instantiateInitialViewController();
    auto* t = dynamic_cast<TableView*>(vc->view()->viewNamed("table"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rowHeight(), 90);

    // The table took its prototypes from the scene that owns it, so this identifier builds a
    // PrototypeTestCell.
    auto cell = std::dynamic_pointer_cast<PrototypeTestCell>(t->dequeueReusableCell("RecordsCellWord", {0, 0}));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->titleLabel);
    EXPECT_EQ(cell->titleLabel->superview(), cell->contentView().get()) << "prototype views live in the content view";
    EXPECT_EQ(cell->reuseIdentifier, "RecordsCellWord");
}

TEST_F(TableViewTest, RegisteredClassesAreMadeByName) {
    // Each name must build a view whose className is that same name.
    for (const char* name : {"ScrollView", "TableView", "TableViewCell", "ToggleSwitch", "Slider", "SegmentedControl",
                             "ActivityIndicatorView", "ProgressView", "TextView", "ProgressHUD", "PageControl"}) {
        auto v = ClassRegistry::shared().makeView(name, {0, 0, 10, 10});
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->className(), name);
    }
}

}  // namespace
}  // namespace kit

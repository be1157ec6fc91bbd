/*
 * Drives the saved-readings screen, built from the real interface file over the store of a fresh
 * AppDelegate, and checks its rows, label texts, progress rings, the date label by screen size,
 * and deletion. Readings are written with save() before show() builds and lays out the screen, so
 * they are in the store when the table first loads. cell(row) reads the table's live cells.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/Records.h"
#include "app/RecordsCell.h"
#include "app/RecordsViewController.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/store/Database.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/widgets/TableViewCell.h"

namespace {

// The saved readings list from the real interface file, in a key window, over a fresh store.
class RecordsListTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Each test gets its own AppDelegate, whose container supplies the view context that
        // save() writes into.
        app = std::make_shared<AppDelegate>();
        context = app->persistentContainer().viewContext();
    }
    void TearDown() override {
        // The window and screen are released first, then the context, then the delegate that owns
        // the container.
        window.reset();
        screen.reset();
        context.reset();
        app.reset();
        KitTest::TearDown();
    }
    void save(int maximum, int minimum, int average, const std::string& place) {
        // Levels are narrowed to std::int16_t, which is what storeReading takes. Every value saved
        // here fits.
        ASSERT_TRUE(storeReading(*context, static_cast<std::int16_t>(maximum), static_cast<std::int16_t>(minimum),
                                 static_cast<std::int16_t>(average), place));
    }
    void show() {
        // A tablet profile loads its own interface file, so the screen comes from whichever file
        // the current device uses.
        auto sb = kit::Storyboard::load(kit::Device::current().isPad() ? "Main_iPad" : "Main");
        ASSERT_TRUE(sb.ok()) << sb.error().description;
        screen =
            std::dynamic_pointer_cast<RecordsViewController>((*sb)->instantiateViewController("RecordsViewController"));
        ASSERT_TRUE(screen);
        window = kit::Window::make();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // The layout pass and runDue let the table load and queued work run, so rows and labels
        // can be read as soon as show() returns.
        window->layoutIfNeeded();
        runDue();
    }
    RecordsCell* cell(int row) {
        // Gives null when the row has no cell or the cell is not a RecordsCell.
        return dynamic_cast<RecordsCell*>(screen->tableView->cellForRowAtIndexPath(kit::IndexPath::forRow(row)).get());
    }
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<kit::ManagedObjectContext> context;
    std::shared_ptr<RecordsViewController> screen;
    std::shared_ptr<kit::Window> window;
};

TEST_F(RecordsListTest, EmptyStoreShowsTheEmptyLabel) {
    show();
    EXPECT_EQ(screen->tableView->numberOfRows(0), 0);
    EXPECT_FALSE(screen->alertLabel->isHidden());
    // With no rows, the empty label shows and the load logs its empty-store line.
    EXPECT_TRUE(consoleHas("CORE DATA IS EMPTY"));
    EXPECT_EQ(screen->title(), "Your Personal Readings");
}

TEST_F(RecordsListTest, RowsAreNewestFirstWithTextsAndRings) {
    save(750, 345, 512, "Attic");
    // Saved second, so this reading is row 0, because rows are newest first.
    save(3000, 5, 45, "");
    show();
    EXPECT_TRUE(screen->alertLabel->isHidden());
    ASSERT_EQ(screen->tableView->numberOfRows(0), 2);
    // Rows are 150 points high.
    EXPECT_DOUBLE_EQ(screen->tableView->rectForRow(kit::IndexPath::forRow(1)).height(), 150);
    auto* newest = cell(0);
    auto* oldest = cell(1);
    ASSERT_TRUE(newest && oldest);
    EXPECT_EQ(newest->placeLabel->text(), "Place: ");
    // Labels print "0." followed by the stored integer, so 5 reads 0.5, 45 reads 0.45 and 750
    // reads 0.750.
    EXPECT_EQ(newest->minimumLabel->text(), "Min: 0.5\u00b5T");
    EXPECT_EQ(newest->averagelLabel->text(), "Average: 0.45\u00b5T");
    // Progress is the level divided by 1500: 3000 gives 2.0, 750 gives 0.5 and 345 gives 0.23.
    EXPECT_DOUBLE_EQ(newest->maximumProgressView->progress(), 2.0);  // not clamped
    EXPECT_EQ(oldest->maximumLabel->text(), "Max: 0.750\u00b5T");
    EXPECT_EQ(oldest->placeLabel->text(), "Place: Attic");
    EXPECT_DOUBLE_EQ(oldest->maximumProgressView->progress(), 0.5);
    EXPECT_DOUBLE_EQ(oldest->minimumProgressView->progress(), 345.0 / 1500);
    EXPECT_FALSE(oldest->datelabel->isHidden());
    EXPECT_FALSE(oldest->datelabel->text().empty());
}

// A store written by something else may hold levels beyond 16 bits: they are shown as stored.
TEST_F(RecordsListTest, LevelsBeyondSixteenBitsAreShownWithoutWrapping) {
    save(700, 300, 500, "Cellar");
    {
        // Opens the store file directly, without going through storeReading, and writes levels
        // into every row that a 16-bit integer cannot hold.
        auto db = kit::storedetail::Database::open(app->persistentContainer().storeURL());
        ASSERT_TRUE(db.ok()) << db.error().description;
        ASSERT_TRUE((*db)->exec(R"(UPDATE "SoundData" SET "minimum" = 99999, "maximum" = -40000, "average" = 32768)"));
    }
    // The view context is fetched again after the direct write, before the screen is built.
    context = app->persistentContainer().viewContext();
    show();
    ASSERT_EQ(screen->tableView->numberOfRows(0), 1);
    auto* row = cell(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->minimumLabel->text(), "Min: 0.99999\u00b5T");  // not "Min: 0.-31073µT"
    EXPECT_EQ(row->maximumLabel->text(), "Max: 0.-40000\u00b5T");
    EXPECT_EQ(row->averagelLabel->text(), "Average: 0.32768\u00b5T");
    // The ring uses the full stored value, so 99999 / 1500 is about 66.7, far past 1.
    EXPECT_DOUBLE_EQ(row->minimumProgressView->progress(), 99999.0 / 1500);
    // The typed accessor clamps where the labels do not: 99999 becomes INT16_MAX and -40000
    // becomes INT16_MIN.
    EXPECT_EQ(soundDataList.at(0).minimum(), INT16_MAX);  // the 16-bit reading saturates
    EXPECT_EQ(soundDataList.at(0).maximum(), INT16_MIN);
}

TEST_F(RecordsListTest, DatesHideOnlyOnTheSmallScreen) {
    struct Case {
        kit::Size screen;
        bool tablet;
        const char* size;
    };
    save(700, 300, 500, "Hall");
    // Only the 375 by 667 phone is classed small. A taller phone, a narrower phone and the tablet
    // are all big, and only small hides the date label.
    for (const auto& c : {Case{{375, 667}, false, "small"}, Case{{375, 812}, false, "big"},
                          Case{{320, 568}, false, "big"}, Case{{768, 1024}, true, "big"}}) {
        auto profile = c.tablet ? kit::DeviceProfile::tablet() : kit::DeviceProfile::phone();
        profile.screenSize = c.screen;
        // The profile is replaced before show() builds a new screen, so each case is measured on
        // its own size.
        kit::Device::set(profile);
        show();
        EXPECT_EQ(screen->mySizeScr, c.size);
        ASSERT_NE(cell(0), nullptr);
        EXPECT_EQ(cell(0)->datelabel->isHidden(), std::string(c.size) == "small") << c.screen.width;
    }
}

TEST_F(RecordsListTest, SwipeToDeleteRemovesTheRecordFromTheStore) {
    save(600, 100, 300, "Kitchen");
    save(800, 200, 400, "Cellar");
    show();
    auto table = screen->tableView.get();
    auto row = table->convertRect(table->rectForRow(kit::IndexPath::forRow(0)), window.get());
    // The swipe starts 40 points in from the row's right edge and moves 125 points left in five
    // 25-point steps over 0.12 seconds. This reveals the delete button.
    kit::Point start{row.maxX() - 40, row.midY()};
    double t = 10;
    window->sendTouch(kit::TouchPhase::Began, start, t);
    for (int i = 1; i <= 5; ++i) window->sendTouch(kit::TouchPhase::Moved, {start.x - 25 * i, start.y}, t + 0.02 * i);
    window->sendTouch(kit::TouchPhase::Ended, {start.x - 125, start.y}, t + 0.12);
    ASSERT_TRUE(cell(0)->isShowingDeleteButton());
    auto& del = *cell(0)->deleteButton();
    // Taps the centre of the delete button, converted to window coordinates, which is what
    // sendTouch takes.
    auto p = del.convertToWindow(del.bounds().center());
    window->sendTouch(kit::TouchPhase::Began, p, t + 1);
    window->sendTouch(kit::TouchPhase::Ended, p, t + 1.05);
    // advance(1) lets the delete finish. Row 0 was Cellar, the newest, so Kitchen is the one left.
    advance(1);
    ASSERT_EQ(soundDataList.size(), 1u);
    EXPECT_EQ(soundDataList[0].place(), "Kitchen");
    // Shown again, the deleted reading does not come back.
    screen->viewWillAppear(false);
    ASSERT_EQ(table->numberOfRows(0), 1);
    EXPECT_EQ(cell(0)->placeLabel->text(), "Place: Kitchen");
}

TEST_F(RecordsListTest, AFailedDeleteKeepsTheRow) {
    save(600, 100, 300, "Kitchen");
    show();
    // The context's next save fails with the text locked. The delete logs that text and the row
    // stays.
    context->setFailureInjection(kit::Error{"locked"});
    screen->commitEditingStyle(*screen->tableView, kit::TableCellEditingStyle::Delete, kit::IndexPath::forRow(0));
    EXPECT_TRUE(consoleHas("Could not remove data item locked"));
    EXPECT_EQ(screen->tableView->numberOfRows(0), 1);
    // An Insert editing style does nothing: the record count does not change.
    screen->commitEditingStyle(*screen->tableView, kit::TableCellEditingStyle::Insert, kit::IndexPath::forRow(0));
    EXPECT_EQ(soundDataList.size(), 1u);
}

}  // namespace

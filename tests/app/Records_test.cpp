/*
 * Tests the record helpers against a real container named DbData: storing and loading readings and
 * words, deleting by index, rolling back after a failed save or delete, trimming the words for a
 * region, and the locale-dependent date text. Loads fill the shared lists soundDataList and
 * wordsList newest first. storedWords opens a second container, so it sees only what was saved.
 * SetUp fixes the time zone to Europe/Madrid for the date texts, and TearDown puts UTC back.
 */
#include "app/Records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "TestSupport.h"
#include "app/RecordsVCWords.h"
#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Device.h"
#include "kit/core/Paths.h"
#include "kit/core/UserDefaults.h"
#include "kit/store/PersistentContainer.h"
#include "ui/SettingsKeys.h"

namespace {

// 2026-03-07 09:05 and 2026-12-31 23:59 in Madrid.
constexpr kit::Date kMarch7At0905 = 1772870700;
constexpr kit::Date kDec31At2359 = 1798757940;

class RecordsTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Set before the container loads, so every date text in these tests uses this zone.
        kit::setDefaultTimeZone("Europe/Madrid");
        container = loaded();
        context = container->viewContext();
    }
    void TearDown() override {
        context.reset();
        container.reset();
        kit::setDefaultTimeZone("UTC");
        KitTest::TearDown();
    }
    static std::unique_ptr<kit::PersistentContainer> loaded() {
        auto c = std::make_unique<kit::PersistentContainer>("DbData");
        std::optional<kit::Error> error;
        // A load error is kept by the callback and reported as a test failure. The container is
        // returned either way.
        c->loadPersistentStores([&](std::optional<kit::Error> e) { error = e; });
        EXPECT_FALSE(error) << error->description;
        return c;
    }
    // What a fresh look at the store finds, oldest first.
    static std::vector<std::string> storedWords() {
        // A second container on the same store file, so only saved records are read.
        auto c = loaded();
        std::vector<std::string> out;
        auto all = c->viewContext()->fetch("Words");
        EXPECT_TRUE(all.ok());
        for (auto& o : *all) out.push_back(o->stringValue("word").value_or(""));
        return out;
    }
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        // A missing word is listed as an empty string.
        for (auto& w : wordsList) out.push_back(w.word().value_or(""));
        return out;
    }
    void failNextSave() {
        // The injected text appears in the console lines the helpers write, which is what the
        // later checks match.
        kit::Error e;
        e.description = "disk full";
        context->setFailureInjection(e);
    }

    std::unique_ptr<kit::PersistentContainer> container;
    std::shared_ptr<kit::ManagedObjectContext> context;
};

TEST_F(RecordsTest, TheStoreLivesInTheDataFolder) {
    EXPECT_EQ(container->storeURL(), kit::Paths::dataDir() / "DbData.sqlite");
    EXPECT_TRUE(std::filesystem::exists(container->storeURL()));
}

TEST_F(RecordsTest, AnEmptyStoreGivesEmptyLists) {
    // The stale entry must be cleared by the load even though the store is empty. rollback first
    // drops the inserted object, so nothing reaches the store.
    soundDataList.push_back(SoundData::insert(*context));  // stale entry from an earlier load
    context->rollback();
    EXPECT_TRUE(loadReadings(*context));
    EXPECT_TRUE(loadWords(*context));
    EXPECT_TRUE(soundDataList.empty());
    EXPECT_TRUE(wordsList.empty());
}

TEST_F(RecordsTest, ReadingsAreListedNewestFirstWithEveryAttribute) {
    clock->set(kMarch7At0905);
    ASSERT_TRUE(storeReading(*context, 10, 1, 5, "A"));
    ASSERT_TRUE(storeReading(*context, 20, 2, 15, "B"));
    // The 16-bit extremes must come back unchanged. Stored last, they become row 0.
    ASSERT_TRUE(storeReading(*context, 32767, -32768, 0, ""));
    ASSERT_TRUE(loadReadings(*context));
    ASSERT_EQ(soundDataList.size(), 3u);
    EXPECT_EQ(soundDataList[0].maximum(), 32767);
    EXPECT_EQ(soundDataList[0].minimum(), -32768);
    EXPECT_EQ(soundDataList[0].place(), "");
    EXPECT_EQ(soundDataList[1].place(), "B");
    EXPECT_EQ(soundDataList[2].place(), "A");
    EXPECT_EQ(soundDataList[2].maximum(), 10);
    EXPECT_EQ(soundDataList[2].minimum(), 1);
    EXPECT_EQ(soundDataList[2].average(), 5);
    // Two-digit day, a comma, the month name, two blanks, then the 24-hour time.
    EXPECT_EQ(soundDataList[2].currentDate(), "07, March  09:05");
}

TEST_F(RecordsTest, DeletingAnEntryKeepsTheOthersInOrder) {
    for (const char* w : {"A", "B", "C", "D"}) ASSERT_TRUE(storeWord(*context, w));
    ASSERT_TRUE(loadWords(*context));
    ASSERT_EQ(listed(), (std::vector<std::string>{"D", "C", "B", "A"}));

    // Index 0 is D, the newest. In C, B, A that follows, index 1 is B.
    ASSERT_TRUE(deleteRecord(*context, wordsList, 0));
    EXPECT_EQ(listed(), (std::vector<std::string>{"C", "B", "A"}));
    ASSERT_TRUE(deleteRecord(*context, wordsList, 1));
    EXPECT_EQ(listed(), (std::vector<std::string>{"C", "A"}));
    // Index 2 of a two-entry list is out of range. The call returns false and changes neither the
    // list nor the store.
    EXPECT_FALSE(deleteRecord(*context, wordsList, 2));  // past the end: nothing happens
    EXPECT_EQ(storedWords(), (std::vector<std::string>{"A", "C"}));
    ASSERT_TRUE(loadWords(*context));
    EXPECT_EQ(listed(), (std::vector<std::string>{"C", "A"}));

    ASSERT_TRUE(storeReading(*context, 1, 1, 1, "X"));
    ASSERT_TRUE(loadReadings(*context));
    ASSERT_TRUE(deleteRecord(*context, soundDataList, 0));
    EXPECT_TRUE(soundDataList.empty());
    ASSERT_TRUE(loadReadings(*context));
    EXPECT_TRUE(soundDataList.empty());
}

TEST_F(RecordsTest, AFailedSaveOfANewRecordIsRolledBack) {
    ASSERT_TRUE(storeWord(*context, "first"));
    // The failing save must return false, log its error, and roll back, leaving no pending
    // changes.
    failNextSave();
    EXPECT_FALSE(storeWord(*context, "lost"));
    EXPECT_TRUE(consoleHas("Could not save data disk full"));
    EXPECT_FALSE(context->hasChanges());

    // The list and the store agree, and the next save does not bring the failed record back.
    ASSERT_TRUE(loadWords(*context));
    EXPECT_EQ(listed(), (std::vector<std::string>{"first"}));
    // Had the failed record stayed pending, this save would write it too. The store must hold only
    // first and next.
    ASSERT_TRUE(storeWord(*context, "next"));
    EXPECT_EQ(storedWords(), (std::vector<std::string>{"first", "next"}));
    ASSERT_TRUE(loadWords(*context));
    EXPECT_EQ(listed(), (std::vector<std::string>{"next", "first"}));
}

TEST_F(RecordsTest, AFailedDeleteKeepsTheEntryEverywhere) {
    for (const char* w : {"A", "B"}) ASSERT_TRUE(storeWord(*context, w));
    ASSERT_TRUE(loadWords(*context));
    failNextSave();
    // The delete's save fails, so the entry stays in the list and its object is not marked
    // deleted.
    EXPECT_FALSE(deleteRecord(*context, wordsList, 0));
    EXPECT_TRUE(consoleHas("Could not remove data item disk full"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"B", "A"}));
    EXPECT_FALSE(wordsList[0].object()->isDeleted());

    // A later save of another record does not carry the deletion that seemed to fail.
    ASSERT_TRUE(storeWord(*context, "C"));
    EXPECT_EQ(storedWords(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(RecordsTest, TheGBTrimKeepsTheNewestInTheStoreAndTheList) {
    struct Case {
        const char* region;
        bool saveFails;
        std::size_t kept;
    };
    // For GB a successful trim keeps the newest 45 of 50 words. If its save fails, or the region
    // is not GB, all 50 stay, in both the list and the store.
    for (const Case& c : {Case{"GB", false, 45}, Case{"GB", true, 50}, Case{"ES", false, 50}}) {
        SCOPED_TRACE(std::string(c.region) + (c.saveFails ? " failing" : ""));
        // The words 0 to 49 are inserted in order, so 49 is the newest. They are saved together.
        for (int i = 0; i < 50; ++i) insertWord(*context, std::to_string(i));
        ASSERT_TRUE(saveNewRecord(*context));
        ASSERT_TRUE(loadWords(*context));
        kit::UserDefaults::standard().setString(SettingsKey::savedCountry, c.region);
        if (c.saveFails) failNextSave();
        auto screen = std::make_shared<RecordsVCWords>();
        screen->managedObjextContext = context;
        screen->trimWordsForRegion();

        std::vector<std::string> newest;
        // Builds the expected list newest first. For 45 kept, that is 49 down to 5.
        for (int i = 49; i > 49 - static_cast<int>(c.kept); --i) newest.push_back(std::to_string(i));
        EXPECT_EQ(listed(), newest);
        EXPECT_EQ(storedWords(), std::vector<std::string>(newest.rbegin(), newest.rend()));
        EXPECT_FALSE(context->hasChanges());
        // The failure line appears only in the failing case.
        EXPECT_EQ(consoleHas("Could not load data from database. Or error removing disk full"), c.saveFails);

        auto all = context->fetch("Words");
        ASSERT_TRUE(all.ok());
        // Empties the store and the console, so the next case starts with none of these words.
        for (auto& w : *all) context->deleteObject(w);
        ASSERT_TRUE(context->save().ok());
        kit::Console::shared().clear();
    }
}

TEST_F(RecordsTest, AFailedLoadKeepsTheListAndSaysSo) {
    ASSERT_TRUE(storeWord(*context, "kept"));
    ASSERT_TRUE(loadWords(*context));

    kit::PersistentContainer broken("DbData");
    // A second container whose store path is a link into a missing folder, so its store cannot
    // load.
    broken.setStoreURL(home() / "not-a-store.sqlite");
    // A store that cannot be had: a link into a folder that is not there.
    std::filesystem::create_symlink(home() / "unplugged" / "DbData.sqlite", broken.storeURL());
    broken.loadPersistentStores([](std::optional<kit::Error>) {});
    // Cleared after the broken load, so the count sees only what loadWords writes: exactly one
    // line, starting with the load-failure text.
    kit::Console::shared().clear();
    EXPECT_FALSE(loadWords(*broken.viewContext()));
    ASSERT_EQ(kit::Console::shared().lines().size(), 1u);
    EXPECT_EQ(kit::Console::shared().lines()[0].rfind("Could not load data from database ", 0), 0u);
    // The shared list keeps the words from the last good load.
    EXPECT_EQ(listed(), (std::vector<std::string>{"kept"}));
}

TEST_F(RecordsTest, RecordDateTextFollowsTheDeviceLocaleWithTwoBlanksAndA24HourClock) {
    struct Case {
        const char* locale;
        kit::Date when;
        const char* text;
    };
    const Case cases[] = {
        {"en_US", kMarch7At0905, "07, March  09:05"},
        {"es_ES", kMarch7At0905, "07, marzo  09:05"},
        {"en_US", kDec31At2359, "31, December  23:59"},
        {"en_GB", kDec31At2359, "31, December  23:59"},
    };
    for (const auto& c : cases) {
        // The month name follows the device locale. The time stays on a 24-hour clock in every
        // case.
        kit::Device::current().locale = c.locale;
        clock->set(c.when);
        EXPECT_EQ(recordDateText(), c.text) << c.locale;
    }
}

TEST_F(RecordsTest, StoredDateTextsDoNotFollowALaterLanguageChange) {
    kit::Device::current().locale = "en_US";
    clock->set(kMarch7At0905);
    // The text is fixed when the word is stored. Loading it under another locale does not reformat
    // it.
    ASSERT_TRUE(storeWord(*context, "w"));
    kit::Device::current().locale = "es_ES";
    ASSERT_TRUE(loadWords(*context));
    ASSERT_EQ(wordsList.size(), 1u);
    EXPECT_EQ(wordsList[0].currentDate(), "07, March  09:05");
}

}  // namespace

/*
 * Tests for the recordings feature: duration text, the recordings folder listing, the play-control
 * sheet with its scrolling waveform, and the list screen's rows. RecordingsTest writes short tone
 * files into the recordings directory and stamps each with a chosen file time, so their order is
 * known. ListScreenTest builds on it by opening the list controller and fetching typed cells. Time
 * moves only through wait, advance, settle and runDue, and touches go through the test window, so
 * each check sees the state after those steps have run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "ListenTestSupport.h"
#include "kit/core/Console.h"
#include "kit/ui/Gesture.h"
#include "kit/ui/controllers/ActivityViewController.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/Control.h"
#include "listen/EVPFileHandler.h"
#include "listen/PlayControlViewController.h"
#include "listen/RecordingsViewController.h"

namespace listentest {
namespace {

using kit::test::tone;
using kit::test::writeFile;

class RecordingsTest : public ListenTest {
protected:
    // Writes a tone of the given length, sampled at 8000 Hz, then returns its path so tests can
    // load or delete that exact file.
    std::filesystem::path addRecording(const std::string& name, double seconds, double mtime) {
        auto p = EVPFileHandler::recordingsDirectory() / name;
        EXPECT_TRUE(writeFile(p, tone(440, seconds, 8000)));
        // Both entries are set to mtime with zero microseconds: the first is the access time and
        // the second is the modification time.
        struct timeval tv[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        ::utimes(p.c_str(), tv);
        return p;
    }
};

TEST(DurationText, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "00:00"},       {5, "00:05"},        {59.4, "00:59"}, {61, "01:01"}, {3599, "59:59"}, {3600, "60:00"},
        {3725, "01:02:05"}, {36000, "10:00:00"}, {nan, ""},       {inf, ""},     {-inf, ""},      {-1, ""}};
    // The input is streamed into the failure message, so a failed case names the value that broke.
    for (auto& [s, t] : cases) EXPECT_EQ(durationText(s), t) << s;
}

TEST_F(RecordingsTest, TheFolderIsMadeListedNewestFirstAndNamedByTheClock) {
    // Listing an absent folder yields nothing and creates the folder, which the next line checks.
    EXPECT_TRUE(EVPFileHandler::recordingList().empty());
    EXPECT_TRUE(std::filesystem::is_directory(recordingsDir()));
    // Creation times: birth time where the file system keeps one, so the files are made in order.
    addRecording("a.wav", 1, 1000);
    addRecording("b.wav", 2, 2000);
    // A subfolder, a text file and a dot file: only the text file is expected in the listing.
    std::filesystem::create_directories(recordingsDir() / "sub");
    std::ofstream(recordingsDir() / "notes.txt") << "not audio";
    std::ofstream(recordingsDir() / ".hidden") << "x";
    // Only regular files are recordings: no folder, FIFO or link (to a file that cannot be read,
    // to nothing, or even to a recording) shows as a 00:00 row.
    ASSERT_EQ(::mkfifo((recordingsDir() / "pipe.m4a").c_str(), 0600), 0);
    std::ofstream(home() / "secret.m4a") << "x";
    std::filesystem::permissions(home() / "secret.m4a", std::filesystem::perms::none);
    // The target has no permissions, so the link points at a file that cannot be read.
    std::filesystem::create_symlink(home() / "secret.m4a", recordingsDir() / "unreadable.m4a");
    std::filesystem::create_symlink(home() / "nothing.m4a", recordingsDir() / "dangling.m4a");
    // A link to a real recording is still excluded, because only regular files count.
    std::filesystem::create_symlink(recordingsDir() / "a.wav", recordingsDir() / "copy.wav");
    auto list = EVPFileHandler::recordingList();
    // Of the eleven entries made, only a.wav, b.wav and notes.txt remain.
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> names;
    for (auto& [n, d] : list) names.push_back(n);
    EXPECT_EQ(names.back(), "a.wav");
    EXPECT_EQ(names[1], "b.wav");
    // notes.txt was written last, so it is the newest by creation and by modification time and
    // comes first.
    EXPECT_EQ(names[0], "notes.txt");
    for (auto& [n, d] : list) {
        if (n == "b.wav") {
            EXPECT_NEAR(d, 2, 1e-6);
        } else if (n != "a.wav") {
            // Any file whose header no reader accepts reports NaN rather than zero.
            EXPECT_TRUE(std::isnan(d)) << n << ": " << d;
        }
    }
    EXPECT_TRUE(std::find(names.begin(), names.end(), ".hidden") == names.end());
    // The duration field is empty for the NaN case, and 9 bytes is the length of "not audio".
    EXPECT_TRUE(consoleHas("Recording: notes.txt, duration: , file size: 9 bytes"));
    // 2026-01-01T00:00:00Z on the manual clock, in the device's time zone (UTC in tests).
    EXPECT_EQ(EVPFileHandler::newRecordingFileName(), "01.01.2026 00:00:00.m4a");
    EXPECT_FALSE(sizeOfFile(recordingsDir() / "missing"));
}

TEST_F(RecordingsTest, SheetWidthsAndPositionOnTheClock) {
    // The expected pairs show a floor at the given width (30 s and 0 s give 390), 600 s giving
    // 3900, and a ceiling of 20000 for an hour.
    EXPECT_EQ(PlayControlViewController::waveformWidth(390, 30), 390);
    EXPECT_EQ(PlayControlViewController::waveformWidth(390, 600), 3900);
    EXPECT_EQ(PlayControlViewController::waveformWidth(390, 3600), 20000);
    EXPECT_EQ(PlayControlViewController::waveformWidth(390, 0), 390);

    auto sheet = show<PlayControlViewController>("PlayControlViewController");
    auto a = addRecording("a.wav", 120, 1000);
    auto b = addRecording("b.wav", 30, 2000);
    // A picture for a recording no longer shown is dropped.
    sheet->audioFileURL = a;
    ASSERT_TRUE(sheet->loadAudio());
    sheet->updateWaveform();
    sheet->audioFileURL = b;
    ASSERT_TRUE(sheet->loadAudio());
    sheet->updateWaveform();
    EXPECT_EQ(sheet->playTimeLabel->text(), "00:30");
    // The waveform image appears only after time passes, so it is drawn off the immediate call.
    wait(0.1);
    ASSERT_TRUE(sheet->waveformView->waveformImage());
    EXPECT_EQ(sheet->waveformView->imageSize().width, 390);
    // 390 points over a 30-second recording gives 13 points per second.
    EXPECT_NEAR(sheet->pointsPerSecond(), 13, 1e-9);
    // A right inset of the full width lets the scroll offset reach the image's end, so the time
    // under the left edge can reach the last second.
    EXPECT_EQ(sheet->waveformScrollView->contentInset().right, 390);

    sheet->togglePlayback();
    EXPECT_TRUE(sheet->audioPlayer->isPlaying());
    wait(1.01);
    // After about one second of play the offset has moved 13 points, one second at 13 points per
    // second.
    EXPECT_NEAR(sheet->waveformScrollView->contentOffset().x, 13, 1e-6);
    EXPECT_EQ(sheet->playTimeLabel->text(), "00:01");
    EXPECT_NEAR(sheet->audioPlayer->currentTime(), 1.01, 0.01);

    // A drag pauses at once; play goes on from the time under the left edge.
    auto& pan = *sheet->waveformScrollView->panGestureRecognizer();
    auto sv = sheet->waveformScrollView.get();
    // The touch starts inside the scroll view; the moves of 30 and then 130 points left, 0.05 s
    // apart, make the pan recognizer report Changed.
    const kit::Point p = sv->convertToWindow({200, 40});
    window->sendTouch(kit::TouchPhase::Began, p, 10);
    window->sendTouch(kit::TouchPhase::Moved, {p.x - 30, p.y}, 10.05);
    window->sendTouch(kit::TouchPhase::Moved, {p.x - 130, p.y}, 10.1);
    EXPECT_EQ(pan.state(), kit::GestureState::Changed);
    EXPECT_FALSE(sheet->audioPlayer->isPlaying());
    // The drag drops the playback timer as well as pausing, so nothing moves the offset back
    // during the drag.
    EXPECT_FALSE(sheet->playbackTimer);
    window->sendTouch(kit::TouchPhase::Ended, {p.x - 130, p.y}, 10.15);
    // Playback time is the offset divided by the 13 points per second.
    const double at = sheet->waveformScrollView->contentOffset().x / 13;
    EXPECT_EQ(sheet->playTimeLabel->text(), durationText(at));
    sheet->togglePlayback();
    EXPECT_NEAR(sheet->audioPlayer->currentTime(), at, 0.01);

    // At the end: back to the start, the whole duration in the label.
    wait(31);
    EXPECT_FALSE(sheet->audioPlayer->isPlaying());
    EXPECT_EQ(sheet->waveformScrollView->contentOffset().x, 0);
    EXPECT_EQ(sheet->playTimeLabel->text(), "00:30");

    // Emptied: the player goes; a file that cannot be played releases the earlier player.
    sheet->audioFileURL = recordingsDir() / "missing.m4a";
    EXPECT_FALSE(sheet->loadAudio());
    EXPECT_FALSE(sheet->audioPlayer);
    sheet->audioFileURL.reset();
    // With no file set, sharing only logs the message.
    sheet->shareRecording(nullptr);
    EXPECT_TRUE(consoleHas("No recording url???"));
}

class ListScreenTest : public RecordingsTest {
protected:
    std::shared_ptr<RecordingsViewController> list;
    void open() { list = show<RecordingsViewController>("RecordingsViewController"); }
    // Row in section 0; the cast gives null when the cell is absent or of another type.
    RecordingTableViewCell* cell(int row) {
        return dynamic_cast<RecordingTableViewCell*>(list->tableView->cellForRowAtIndexPath({0, row}).get());
    }
};

// A row's controls keep apart and keep a margin from the right edge, their titles whole.
TEST_F(ListScreenTest, RowControlsKeepTheirMargins) {
    addRecording("one.wav", 1, 1000);
    open();
    ASSERT_TRUE(cell(0));
    auto* row = cell(0);
    const double width = row->bounds().width();
    auto* share = row->shareButton.get().get();
    auto* trash = row->trashButton.get().get();
    // The trash button keeps at least 6 points from the row's right edge.
    EXPECT_LE(trash->frame().maxX(), width - 6) << "off the right edge";
    EXPECT_LE(share->frame().maxX(), trash->frame().minX()) << "apart";
    EXPECT_LE(row->recordingTimeLabel->frame().maxX(), share->frame().minX());
    // Each title's measured width plus 8 points must fit in its button.
    for (auto* b : {share, trash})
        EXPECT_LE(kit::measureText(b->currentTitle(), b->titleFont()).width + 8, b->bounds().width())
            << b->currentTitle();
}

// A row shows the duration its file's header gives; a file every reader refuses shows none.
TEST_F(ListScreenTest, ARefusedFileShowsNoDuration) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* shown;
    };
    const Case cases[] = {
        {"two-seconds.wav", [](const auto& p) { ASSERT_TRUE(writeFile(p, tone(440, 2, 8000))); }, "00:02"},
        {"no-frames.wav", [](const auto& p) { ASSERT_TRUE(writeFile(p, tone(440, 0, 8000))); }, "00:00"},
        {"text.wav", [](const auto& p) { std::ofstream(p) << "not audio"; }, ""},
        {"empty.m4a", [](const auto& p) { std::ofstream{p}; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps a single row, so row 0 is the file under test.
        std::filesystem::remove_all(recordingsDir());
        std::filesystem::create_directories(recordingsDir());
        c.make(recordingsDir() / c.name);
        open();
        ASSERT_TRUE(cell(0));
        EXPECT_EQ(cell(0)->recordingTimeLabel->text(), c.shown);
        // Dropping the window and navigation controller, then settling, lets the next open build a
        // new screen.
        window.reset();
        nav.reset();
        settle();
    }
}

TEST_F(ListScreenTest, PlayStopSwitchFinishDeleteShare) {
    addRecording("old.wav", 3, 1000);
    addRecording("new.wav", 1, 2000);
    open();
    ASSERT_EQ(list->recordings().size(), 2u);
    ASSERT_TRUE(cell(0) && cell(1));
    // Each row is 44 points tall.
    EXPECT_EQ(list->tableView->rectForRow({0, 0}).height(), 44);
    // Play row 0, then switch to row 1: row 0 shows its duration and the play image again.
    list->playButtonPressed(cell(0)->playButton.get().get());
    EXPECT_EQ(list->playingIndexPath->row, 0);
    EXPECT_EQ(cell(0)->playButton->image(kit::ControlState::Normal), list->pauseImage);
    wait(1.05);
    EXPECT_EQ(cell(0)->recordingTimeLabel->text(), "00:01");
    list->playButtonPressed(cell(1)->playButton.get().get());
    EXPECT_EQ(list->playingIndexPath->row, 1);
    EXPECT_EQ(cell(0)->playButton->image(kit::ControlState::Normal), list->playImage);
    // Switching rows restores the old row's label to its full duration from the listing.
    EXPECT_EQ(cell(0)->recordingTimeLabel->text(), durationText(list->recordings()[0].second));
    // The same row again stops it.
    list->playButtonPressed(cell(1)->playButton.get().get());
    EXPECT_FALSE(list->playingIndexPath);
    EXPECT_FALSE(list->player);
    // Played to the end.
    list->playButtonPressed(cell(1)->playButton.get().get());
    // 3.5 s outlasts the 3-second old.wav, so it plays to the end and the row clears.
    wait(3.5);
    EXPECT_FALSE(list->playingIndexPath);
    EXPECT_EQ(cell(1)->playButton->image(kit::ControlState::Normal), list->playImage);

    // Share offers the file itself and stops what plays.
    list->playButtonPressed(cell(0)->playButton.get().get());
    list->shareButtonPressed(cell(1)->shareButton.get().get());
    EXPECT_FALSE(list->player);
    auto* sheet = presented<kit::ActivityViewController>(*nav);
    ASSERT_TRUE(sheet);
    // The shared item is the absolute path of row 1's file.
    EXPECT_EQ(sheet->activityItems(),
              std::vector<std::string>{(recordingsDir() / list->recordings()[1].first).string()});
    sheet->cancel();
    wait(0.5);

    // Trash: "No" keeps the row, "Yes" removes the file, the entry and the row.
    const auto first = recordingsDir() / list->recordings()[0].first;
    list->trashButtonPressed(cell(0)->trashButton.get().get());
    auto* alert = presented<kit::AlertController>(*nav);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Delete Recording");
    alert->tapAction("No");
    wait(0.5);
    EXPECT_EQ(list->recordings().size(), 2u);
    list->trashButtonPressed(cell(0)->trashButton.get().get());
    presented<kit::AlertController>(*nav)->tapAction("Yes");
    wait(0.5);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(list->recordings().size(), 1u);
    EXPECT_EQ(list->tableView->numberOfRows(0), 1);
    // A file already gone: the "Error" alert, and the row stays.
    std::filesystem::remove(recordingsDir() / list->recordings()[0].first);
    list->trashButtonPressed(cell(0)->trashButton.get().get());
    presented<kit::AlertController>(*nav)->tapAction("Yes");
    wait(0.5);
    auto* error = presented<kit::AlertController>(*nav);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->alertTitle(), "Error");
    EXPECT_EQ(list->recordings().size(), 1u);
}

TEST_F(ListScreenTest, APlayThatFailsKeepsTheRowMarkedAndLeavingStopsPlayback) {
    std::filesystem::create_directories(recordingsDir());
    std::ofstream(recordingsDir() / "notes.txt") << "not audio";
    addRecording("a.wav", 5, 1000);
    open();
    // The row of notes.txt is looked up, not assumed, since the order depends on file times.
    int textRow = list->recordings()[0].first == "notes.txt" ? 0 : 1;
    list->playButtonPressed(cell(textRow)->playButton.get().get());
    EXPECT_EQ(list->playingIndexPath->row, textRow);
    // The failed play still marks the row as playing, but no player exists.
    EXPECT_FALSE(list->player);
    list->playButtonPressed(cell(1 - textRow)->playButton.get().get());
    ASSERT_TRUE(list->player);
    nav->pushViewController(std::make_shared<kit::ViewController>(), false);
    // runDue runs the callbacks made due by the push, which include stopping playback when the
    // list leaves the screen.
    runDue();
    EXPECT_FALSE(list->player);
    EXPECT_FALSE(list->playbackTimer);
}

}  // namespace
}  // namespace listentest

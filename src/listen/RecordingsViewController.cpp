/*
 * Shows the recordings folder in a table whose rows play, share or delete their file. The list is
 * read once by recordings() and kept in memory; a deletion erases the entry there and the row in
 * the table. Playback is three members together: player, playbackTimer and playingIndexPath.
 * playRecording fills the first two, and stopPlaybackTimer clears all three and puts the row's
 * time and play image back. Button actions, the player's finish handler, the timer and the alert
 * hold the controller weakly, so they do nothing once it is gone.
 */
#include "listen/RecordingsViewController.h"

#include "kit/core/Console.h"
#include "kit/core/Files.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/ActivityViewController.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Control.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"
#include "listen/SymbolImages.h"
#include "ui/Helpers.h"
#include "ui/IndexPathForView.h"

KIT_REGISTER_CONTROLLER(RecordingsViewController);

RecordingsViewController::RecordingsViewController()
    : playImage(systemSymbolImage("play")), pauseImage(systemSymbolImage("pause")) {
    outlet("tableView", tableView);
}

// The timer and player are stopped directly here; stopPlaybackTimer would also reset the playing
// row's label through the table.
RecordingsViewController::~RecordingsViewController() {
    kit::log("deinit");
    if (playbackTimer) playbackTimer->invalidate();
    if (player) player->stop();
}

std::vector<RecordingEntry>& RecordingsViewController::recordings() {
    // Only the first call reads the folder; later changes to it are not seen, and confirmDeletion
    // edits this copy instead.
    if (!m_recordings) m_recordings = EVPFileHandler::recordingList();
    return *m_recordings;
}

void RecordingsViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (tableView) {
        tableView->setDataSource(this);
        tableView->setDelegate(this);
        tableView->setStoryboard(storyboardRef());
        // Reloading asks numberOfRowsInSection, which makes the first read of the list.
        tableView->reloadData();
    }
}

void RecordingsViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // Leaving the screen ends what it plays.
    if (player || playbackTimer) stopPlaybackTimer();
}

int RecordingsViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(recordings().size());
}

std::shared_ptr<kit::TableViewCell> RecordingsViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                    const kit::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("Cell", ip);
    auto* rc = dynamic_cast<RecordingTableViewCell*>(cell.get());
    // A cell of another class, or a row outside the list, is handed back as dequeued without being
    // filled.
    if (!rc || ip.row < 0 || static_cast<size_t>(ip.row) >= recordings().size()) return cell;
    const auto& entry = recordings()[static_cast<size_t>(ip.row)];
    // The title is the file name without its extension: "evp 3.m4a" shows as "evp 3".
    if (rc->recordingTitleLabel) rc->recordingTitleLabel->setText(std::filesystem::path(entry.first).stem().string());
    if (rc->recordingTimeLabel) {
        // The stored duration; while the row plays, the timer writes the current time over it
        // every tenth of a second.
        rc->recordingTimeLabel->setText(durationText(entry.second));
        rc->recordingTimeLabel->setFont(kit::Font::system(14, kit::FontWeight::Medium));
    }
    // Only rows are compared, so a reused cell shows the pause image just when it now holds the
    // playing row.
    const bool playing = playingIndexPath && playingIndexPath->row == ip.row;
    auto weak =
        std::weak_ptr<RecordingsViewController>(std::static_pointer_cast<RecordingsViewController>(shared_from_this()));
    // A reused cell still carries the actions of its earlier row, so they are removed first;
    // otherwise one press would run the handler once for each time the cell was filled. The
    // handler finds its row later from the sender, not from this index path, so it stays right
    // after rows above it are deleted.
    auto wire = [&](const kit::Outlet<kit::Button>& button, void (RecordingsViewController::*fn)(kit::View*)) {
        if (!button) return;
        button->removeAllActions();
        button->addAction(kit::ControlEvent::TouchUpInside, [weak, fn](kit::View* sender) {
            if (auto self = weak.lock()) ((*self).*fn)(sender);
        });
    };
    if (rc->playButton) rc->playButton->setImage(playing ? pauseImage : playImage);
    wire(rc->playButton, &RecordingsViewController::playButtonPressed);
    wire(rc->trashButton, &RecordingsViewController::trashButtonPressed);
    wire(rc->shareButton, &RecordingsViewController::shareButtonPressed);
    return cell;
}

RecordingTableViewCell* RecordingsViewController::visibleCell(const kit::IndexPath& ip) const {
    if (!tableView) return nullptr;
    // Null when there is no table or the cell it gives for that path is not a
    // RecordingTableViewCell.
    return dynamic_cast<RecordingTableViewCell*>(tableView->cellForRowAtIndexPath(ip).get());
}

std::optional<std::filesystem::path> RecordingsViewController::fileURL(kit::View* button) {
    auto ip = tableView ? indexPath(*tableView, button) : std::nullopt;
    // A negative row becomes huge in the size_t cast and is refused with the others.
    if (!ip || static_cast<size_t>(ip->row) >= recordings().size()) {
        kit::log("No row for button!");
        return std::nullopt;
    }
    return EVPFileHandler::recordingsDirectory() / recordings()[static_cast<size_t>(ip->row)].first;
}

void RecordingsViewController::playButtonPressed(kit::View* sender) {
    auto ip = tableView ? indexPath(*tableView, sender) : std::nullopt;
    if (!ip) {
        kit::log("No row for button!");
        return;
    }
    kit::log("Index path row: " + std::to_string(ip->row));
    // Three cases: nothing plays, so this row starts; this row plays, so it only stops; another
    // row plays, so it stops and this one starts.
    if (!playingIndexPath) {
        playingIndexPath = ip;
        playRecording(sender);
        return;
    }
    // Copied because stopPlaybackTimer clears playingIndexPath.
    const auto was = *playingIndexPath;
    stopPlaybackTimer();
    if (was.row != ip->row) {
        playingIndexPath = ip;
        playRecording(sender);
        if (auto* cell = visibleCell(was); cell && cell->playButton) cell->playButton->setImage(playImage);
    }
}

void RecordingsViewController::playRecording(kit::View* button) {
    auto url = fileURL(button);
    if (!url) {
        kit::log("No url for playing");
        return;
    }
    auto made = kit::AudioFilePlayer::make(*url);
    if (!made) {
        // The row stays marked as playing until the next press of one of its buttons.
        kit::log(made.error().localizedDescription());
        return;
    }
    player = *made;
    auto weak =
        std::weak_ptr<RecordingsViewController>(std::static_pointer_cast<RecordingsViewController>(shared_from_this()));
    // The handler holds the controller weakly, so a player that finishes after the screen is gone
    // calls nothing.
    player->setFinishHandler([weak](bool ok) {
        if (auto self = weak.lock()) self->audioPlayerDidFinishPlaying(ok);
    });
    (void)player->prepareToPlay();
    player->play();
    // Only a Button sender gets the pause image; the timer then starts showing the time played.
    if (auto* b = dynamic_cast<kit::Button*>(button)) b->setImage(pauseImage);
    startPlaybackTimer();
}

void RecordingsViewController::startPlaybackTimer() {
    kit::log("startPlaybackTimer()");
    // Any earlier timer is invalidated, so at most one updates the labels.
    if (playbackTimer) playbackTimer->invalidate();
    auto weak =
        std::weak_ptr<RecordingsViewController>(std::static_pointer_cast<RecordingsViewController>(shared_from_this()));
    playbackTimer = kit::Timer::scheduled(0.1, true, [weak](kit::Timer& t) {
        auto self = weak.lock();
        // The timer ends itself once the controller is gone; a row whose cell is not visible is
        // skipped for that tick.
        if (!self) return t.invalidate();
        if (!self->playingIndexPath || !self->player) return;
        if (auto* cell = self->visibleCell(*self->playingIndexPath); cell && cell->recordingTimeLabel)
            cell->recordingTimeLabel->setText(durationText(self->player->currentTime()));
    });
}

void RecordingsViewController::stopPlaybackTimer() {
    // Safe to call when nothing plays, since each step is guarded. resetPlayTimeLabel must run
    // before playingIndexPath is cleared, because it finds the row through it.
    if (player) player->stop();
    kit::log("stopPlaybackTimer()");
    if (playbackTimer) playbackTimer->invalidate();
    playbackTimer = nullptr;
    resetPlayTimeLabel();
    player = nullptr;
    playingIndexPath.reset();
}

void RecordingsViewController::resetPlayTimeLabel() {
    kit::log("resetPlayTimeLabel()");
    // A row no longer in the list, for instance after a deletion, is left alone.
    if (!playingIndexPath || static_cast<size_t>(playingIndexPath->row) >= recordings().size()) return;
    if (auto* cell = visibleCell(*playingIndexPath)) {
        if (cell->recordingTimeLabel)
            cell->recordingTimeLabel->setText(
                durationText(recordings()[static_cast<size_t>(playingIndexPath->row)].second));
        if (cell->playButton) cell->playButton->setImage(playImage);
    }
}

// Any end, successful or not, stops playback and resets the row.
void RecordingsViewController::audioPlayerDidFinishPlaying(bool) {
    stopPlaybackTimer();
}

void RecordingsViewController::trashButtonPressed(kit::View* sender) {
    auto ip = tableView ? indexPath(*tableView, sender) : std::nullopt;
    if (!ip) {
        kit::log("No index path for button!");
        return;
    }
    // Playback stops before the question is asked, whether or not the user then confirms.
    stopPlaybackTimer();
    auto url = fileURL(sender);
    if (!url) {
        kit::log("No URL for button");
        return;
    }
    confirmDeletion(*url, *ip);
}

void RecordingsViewController::confirmDeletion(const std::filesystem::path& url, const kit::IndexPath& ip) {
    auto alert = std::make_shared<kit::AlertController>("Delete Recording", "Are You Sure?");
    // "No" has no handler: the alert closes and the file and row stay.
    alert->addAction({"No", kit::AlertActionStyle::Cancel, nullptr});
    auto weak =
        std::weak_ptr<RecordingsViewController>(std::static_pointer_cast<RecordingsViewController>(shared_from_this()));
    alert->addAction({"Yes", kit::AlertActionStyle::Destructive, [weak, url, ip](const kit::AlertAction&) {
                          auto self = weak.lock();
                          if (!self) return;
                          std::optional<std::string> failure;
                          // A missing file is reported as an error and its row stays; only a
                          // removal that succeeds changes the list.
                          if (auto kind = entryKind(url); !kind)
                              failure = kind.error().localizedDescription();
                          else if (*kind == EntryKind::Nothing)
                              failure = "The file “" + url.filename().string() + "” doesn’t exist.";
                          else if (auto removed = kit::removeFile(url); !removed)
                              failure = removed.error().localizedDescription();
                          if (failure) {
                              const std::string& message = *failure;
                              kit::log(message);
                              auto error = std::make_shared<kit::AlertController>("Error", message);
                              error->addAction({"OK", kit::AlertActionStyle::Default, nullptr});
                              self->present(error, true);
                              return;
                          }
                          auto& list = self->recordings();
                          // The row is the one at the time of the press, checked against the list
                          // before the entry is erased.
                          if (ip.row >= 0 && static_cast<size_t>(ip.row) < list.size())
                              list.erase(list.begin() + ip.row);
                          if (self->tableView) self->tableView->deleteRows({ip}, kit::TableRowAnimation::Automatic);
                      }});
    present(alert, true);
}

void RecordingsViewController::shareButtonPressed(kit::View* sender) {
    auto url = fileURL(sender);
    if (!url) {
        kit::log("No URL for button");
        return;
    }
    stopPlaybackTimer();
    // The sheet is given the file's path as text and is anchored to the pressed button.
    auto sheet = std::make_shared<kit::ActivityViewController>(std::vector<std::string>{url->string()});
    sheet->sourceView = sender;
    present(sheet, true);
}

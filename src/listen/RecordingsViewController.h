/*
 * Declares the recordings screen: the controller is its table's data source and delegate, and
 * gives every row the same fixed height. playingIndexPath, player and playbackTimer describe the
 * one row that plays, and recordings() gives the list the rows are built from.
 */
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioFilePlayer.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"
#include "listen/EVPFileHandler.h"
#include "listen/RecordingTableViewCell.h"

// The recordings of the recordings folder, newest first: each row plays inside itself with a
// running time, shares its file, or deletes it after a confirmation.
class RecordingsViewController : public kit::ViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate {
public:
    RecordingsViewController();
    ~RecordingsViewController() override;
    std::string className() const override { return "RecordingsViewController"; }

    kit::Outlet<kit::TableView> tableView;
    std::shared_ptr<kit::AudioFilePlayer> player;
    // The row marked as playing; it is set before playback starts and cleared by
    // stopPlaybackTimer.
    std::optional<kit::IndexPath> playingIndexPath;
    // Repeating timer that writes the playing row's current time into its label.
    std::shared_ptr<kit::Timer> playbackTimer;
    kit::Image::Ptr playImage, pauseImage;

    // Read from the folder when first asked for.
    std::vector<RecordingEntry>& recordings();

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void playButtonPressed(kit::View* sender);
    void trashButtonPressed(kit::View* sender);
    void shareButtonPressed(kit::View* sender);
    std::optional<std::filesystem::path> fileURL(kit::View* button);
    void playRecording(kit::View* button);
    void startPlaybackTimer();
    void stopPlaybackTimer();
    void resetPlayTimeLabel();
    void confirmDeletion(const std::filesystem::path& url, const kit::IndexPath& indexPath);
    void audioPlayerDidFinishPlaying(bool successfully);

    // The height of every row, in points.
    static constexpr double kRowHeight = 44;

    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    double heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }

private:
    RecordingTableViewCell* visibleCell(const kit::IndexPath& ip) const;
    // Empty until recordings() is first called.
    std::optional<std::vector<RecordingEntry>> m_recordings;
};

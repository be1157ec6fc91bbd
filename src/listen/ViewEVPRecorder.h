#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "kit/audio/AssetExportSession.h"
#include "listen/ListeningViewController.h"
#include "listen/PlayControlViewController.h"

// The EVP recorder: records the microphone into "recording.wav" while transcribing it, shows
// the transcript after a short analysis, saves the recording as M4A into the recordings folder
// and offers it in the embedded playback sheet (play, share, delete).
class ViewEVPRecorder : public ListeningViewController, public PlayControlViewControllerDelegate {
public:
    ViewEVPRecorder();
    std::string className() const override { return "ViewEVPRecorder"; }

    kit::Outlet<kit::View> playControlContainer;
    std::shared_ptr<PlayControlViewController> playControl;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController* sender) override;

    void recordButtonPressed();
    void showPlayControl(bool show);
    void finishListening() override;
    void saveRecording();
    void handleExportCompletion(const std::shared_ptr<kit::AssetExportSession>& session,
                                const std::filesystem::path& destination);
    void confirmDeleteRecording() override;
    void playbackToggled() override {}
    void deleteRecording();
    void earlierRecordingKept(const RecordingKeeper::Outcome& outcome) override;

    // The offset of the sheet's bottom below the safe area's centre for a diagonal, with its
    // console line.
    static std::pair<double, std::string> sheetPlacement(const std::string& diagonal);

private:
    void placeSheet();
    void showAlert(const std::string& title, const std::string& message, const std::string& button);
};

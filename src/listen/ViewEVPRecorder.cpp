/*
 * Builds the recorder screen on top of ListeningViewController. It binds the play-control
 * container and the record action, positions the container by the screen diagonal, and keeps it
 * hidden until a saved recording exists. When listening finishes, saveRecording checks the
 * recording file. It then either reuses a copy RecordingKeeper already saved, or starts an export
 * into the recordings directory. handleExportCompletion runs on the main queue, loads the result
 * into the embedded PlayControlViewController and fades the sheet in. prepareForSegue captures the
 * play control, with this screen as its delegate. Deletion goes through a confirmation alert, and
 * failures are shown as alerts.
 */
#include "listen/ViewEVPRecorder.h"

#include <cerrno>

#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Engines.h"
#include "kit/core/Files.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"
#include "listen/EVPFileHandler.h"

KIT_REGISTER_CONTROLLER(ViewEVPRecorder);

ViewEVPRecorder::ViewEVPRecorder() : ListeningViewController(ListeningVariant::Recorder, "ViewEVPRecorder") {
    outlet("playControlContainer", playControlContainer);
    action("recordButtonPressed", [this](kit::View*) { recordButtonPressed(); });
}

void ViewEVPRecorder::viewDidLoad() {
    ListeningViewController::viewDidLoad();
    // The container starts fully transparent; showPlayControl(true) fades it in.
    if (playControlContainer) playControlContainer->setAlpha(0);
    placeSheet();
}

// Any diagonal not listed gets 340. For example, "6.7" gives {340, "Screen is Big3."}.
std::pair<double, std::string> ViewEVPRecorder::sheetPlacement(const std::string& diagonal) {
    if (diagonal == "4.7") return {270, "Screen is small"};
    if (diagonal == "5.7") return {305, "Screen is Big. 5.7"};
    if (diagonal == "6.3") return {340, "Screen is Big2. 6.3"};
    return {340, "Screen is Big3."};
}

void ViewEVPRecorder::placeSheet() {
    const auto& device = kit::Device::current();
    const std::string diagonal = diagonalText(device.orientedSize(), device.isPad());
    kit::log("Eppps --> La diagonal es " + diagonal);
    // The constraint puts the container's bottom `offset` points below the safe area's vertical
    // centre. A 4.7 diagonal gives 270.
    auto [offset, line] = sheetPlacement(diagonal);
    if (playControlContainer) {
        kit::LayoutConstraint c;
        c.item = playControlContainer.get();
        c.attribute = kit::LayoutConstraint::Attribute::Bottom;
        c.other = view();
        c.otherAttribute = kit::LayoutConstraint::Attribute::CenterY;
        c.toSafeArea = true;
        c.constant = offset;
        view()->addConstraint(c);
    }
    kit::log(line);
}

void ViewEVPRecorder::prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController* sender) {
    ListeningViewController::prepareForSegue(segue, sender);
    if (segue.identifier != "playControl") return;
    // The cast gives null when the destination is not a PlayControlViewController, and then no
    // delegate is set.
    playControl = std::dynamic_pointer_cast<PlayControlViewController>(segue.destination);
    // shared_from_this requires this screen to be owned by a shared_ptr by the time the segue
    // runs.
    if (playControl)
        playControl->delegate = std::dynamic_pointer_cast<PlayControlViewControllerDelegate>(
            std::static_pointer_cast<ViewEVPRecorder>(shared_from_this()));
}

void ViewEVPRecorder::viewWillAppear(bool animated) {
    ListeningViewController::viewWillAppear(animated);
    // A recording is exported through the media engine: loaded as the screen opens (its view is
    // loaded with the tabs, at start), it is ready by the first export.
    kit::loadEnginesAhead({kit::Engine::Media});
    // The sheet stays only when the play control's file exists as some entry. If reading the entry
    // fails, the error is logged and the sheet is hidden and cleared.
    if (playControl && playControl->audioFileURL) {
        auto kind = entryKind(*playControl->audioFileURL);
        if (!kind) kit::log(kind.error().localizedDescription());
        if (kind && *kind != EntryKind::Nothing) return;
    }
    showPlayControl(false);
    if (textHere) textHere->setText("");
}

// After the base class, any notice RecordingKeeper left from launch is shown once as an alert.
void ViewEVPRecorder::viewDidAppear(bool animated) {
    ListeningViewController::viewDidAppear(animated);
    // What the launch did with a recording that had not been saved.
    if (auto notice = RecordingKeeper::takeNotice()) showAlert("Recording", *notice, "Ok");
}

void ViewEVPRecorder::earlierRecordingKept(const RecordingKeeper::Outcome& outcome) {
    // Exported outcomes get the title "Recording"; every other kind gets "Error".
    showAlert(outcome.kind == RecordingKeeper::Outcome::Kind::Exported ? "Recording" : "Error", outcome.message, "Ok");
}

void ViewEVPRecorder::viewWillDisappear(bool animated) {
    ListeningViewController::viewWillDisappear(animated);
    if (!playControl) return;
    // Leaving the screen pauses playback, resets the button to the play image and drops the
    // playback timer, so nothing keeps updating off screen.
    if (playControl->audioPlayer) playControl->audioPlayer->pause();
    if (playControl->playButton) playControl->playButton->setImage(PlayControlViewController::playImage());
    if (playControl->playbackTimer) playControl->playbackTimer->invalidate();
    playControl->playbackTimer = nullptr;
}

void ViewEVPRecorder::recordButtonPressed() {
    // The old recording is cleared and hidden before a new listening starts, so it is not offered
    // while the new one records.
    showPlayControl(false);
    kit::log("Begin buttonTapped. Class ViewEVPRecorder.");
    buttonTapped();
}

// Hiding also clears the file URL and reloads, so the player and waveform drop the old file.
// Showing leaves the play control as it is. Either way the fade takes 0.15 s.
void ViewEVPRecorder::showPlayControl(bool show) {
    if (!show && playControl) {
        playControl->audioFileURL.reset();
        playControl->loadAudio();
        playControl->updateWaveform();
    }
    auto container = playControlContainer.get();
    // Without a container only the reset above happens.
    if (!container) return;
    kit::View::animate(0.15, [container, show] { container->setAlpha(show ? 1 : 0); });
}

void ViewEVPRecorder::finishListening() {
    // The base class's finishing runs before the save begins.
    ListeningViewController::finishListening();
    saveRecording();
}

void ViewEVPRecorder::showAlert(const std::string& title, const std::string& message, const std::string& button) {
    auto alert = std::make_shared<kit::AlertController>(title, message);
    alert->addAction({button, kit::AlertActionStyle::Default, nullptr});
    present(alert, true);
}

void ViewEVPRecorder::saveRecording() {
    const auto source = recordingURL();
    // A recording failure removes the partial file and stops here, without any export.
    if (const auto& failure = recordingFailure()) {
        // What reached the file is cut off where the writing failed (a full disk): nothing of it is
        // kept, and the alert says why. What the user put at its name stays.
        (void)removeRecordingFile();
        showAlert("Error", "The recording could not be saved: " + failure->localizedDescription(), "Ok");
        return;
    }
    // If reading the entry fails, the alert reports it as corrupted. If the entry is not a regular
    // file (missing or a directory), the alert says it is not reachable.
    const auto kind = entryKind(source);
    if (!kind) {
        showAlert("Error", "Saved audio corrupted: " + kind.error().localizedDescription(), "Ok");
        return;
    }
    if (*kind != EntryKind::File) {
        showAlert("Error", "Saved audio file not reachable", "Ok");
        return;
    }
    // Saved already (the program was told to end meanwhile and saved it then): offered as it is.
    if (auto saved = RecordingKeeper::savedCopy()) {
        // A session built as Completed with no error sends the saved copy down the same path as a
        // finished export.
        handleExportCompletion(
            kit::AssetExportSession::finished(kit::AssetExportSessionStatus::Completed, std::nullopt), *saved);
        return;
    }
    const auto destination = EVPFileHandler::recordingsDirectory() / EVPFileHandler::newRecordingFileName();
    std::weak_ptr<ViewEVPRecorder> weak = std::static_pointer_cast<ViewEVPRecorder>(shared_from_this());
    auto session = RecordingKeeper::startExport(destination, [weak, destination](const auto& s) {
        // Nothing runs for a released screen. The hop to the main queue keeps the UI work on the
        // main thread, whatever thread the callback comes on.
        if (weak.expired()) return;
        kit::DispatchQueue::main().async([weak, s, destination] {
            // A null session is ignored.
            if (auto self = weak.lock(); self && s) self->handleExportCompletion(s, destination);
        });
        kit::log("Finished exporting ...");
    });
    // Without a session there is no export and no HUD; the failure is only logged.
    if (!session) {
        kit::log("Could not create export session");
        return;
    }
    // The HUD is shown after the export starts. The Completed, Failed and Cancelled cases each
    // hide it.
    if (myHud) {
        myHud->setLabelText("Saving audio");
        myHud->show(true);
    }
}

void ViewEVPRecorder::handleExportCompletion(const std::shared_ptr<kit::AssetExportSession>& session,
                                             const std::filesystem::path& destination) {
    // Any other status is only logged, and the HUD stays up.
    switch (session->status()) {
        case kit::AssetExportSessionStatus::Completed:
            if (myHud) myHud->hide(true);
            if (playControl) {
                // The exported file becomes the play control's source, then the player and
                // waveform reload from it.
                playControl->audioFileURL = destination;
                playControl->loadAudio();
                playControl->updateWaveform();
            }
            showPlayControl(true);
            break;
        case kit::AssetExportSessionStatus::Failed: {
            if (myHud) myHud->hide(true);
            showPlayControl(false);
            // The recording stays where it was made, and the alert says where.
            auto error = session->error();
            std::string message = "Export audio failed - error: " +
                                  (error ? "The recording could not be saved: " + error->localizedDescription()
                                         : std::string("no error"));
            // The path is added only while the recording is still a regular file.
            if (auto kind = entryKind(recordingURL()); kind && *kind == EntryKind::File)
                message += "\nThe recording is kept in " + recordingURL().string();
            kit::log(message);
            showAlert("Error", message, "Ok");
            break;
        }
        case kit::AssetExportSessionStatus::Cancelled:
            if (myHud) myHud->hide(true);
            showPlayControl(false);
            kit::log("Export cancelled");
            break;
        default:
            kit::log("Export status default");
            break;
    }
}

// "No" does nothing. "Yes" captures the screen weakly, so a released screen deletes nothing.
void ViewEVPRecorder::confirmDeleteRecording() {
    auto alert = std::make_shared<kit::AlertController>("Delete Recording", "Are You Sure?");
    alert->addAction({"No", kit::AlertActionStyle::Cancel, nullptr});
    std::weak_ptr<ViewEVPRecorder> weak = std::static_pointer_cast<ViewEVPRecorder>(shared_from_this());
    alert->addAction({"Yes", kit::AlertActionStyle::Destructive, [weak](const kit::AlertAction&) {
                          if (auto self = weak.lock()) self->deleteRecording();
                      }});
    present(alert, true);
}

void ViewEVPRecorder::deleteRecording() {
    auto fail = [this](const std::string& description) {
        kit::log(description);
        showAlert("Error", description, "Ok");
    };
    // If removing the exported file fails, the method stops here, and the sheet and the recording
    // file stay as they were.
    if (playControl && playControl->audioFileURL) {
        if (auto removed = kit::removeFile(*playControl->audioFileURL); !removed)
            return fail(removed.error().localizedDescription());
    }
    // The export is gone: the sheet empties whatever happens to "recording.wav".
    if (textHere) textHere->setText("");
    // Clearing the URL before reloading empties the player and the waveform.
    if (playControl) {
        playControl->audioFileURL.reset();
        playControl->loadAudio();
        playControl->updateWaveform();
    }
    showPlayControl(false);
    // A recording that is already missing counts as removed; what the user put at its name is
    // not a recording and stays.
    if (auto error = removeRecordingFile(); error && error->code != EEXIST) fail(error->localizedDescription());
}

#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/SpeechRecognizer.h"
#include "kit/audio/TapTimeline.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/ProgressHUD.h"
#include "kit/ui/widgets/TextView.h"
#include "listen/RecordingKeeper.h"
#include "listen/VoiceOverlayController.h"

// The two ways of listening: recording into "recording.wav" while transcribing, or only
// transcribing.
enum class ListeningVariant { Recorder, TranscriptionOnly };

// What the two listening screens share: the recording and transcription engine (microphone tap,
// recognition request and task, the recording file, the transcript) and the screen's flow
// around it (start, stop, the elapsed time, the analysis overlay, the result). The variant
// decides the audio session, the recording file and the order of a few steps; each screen
// names itself in its console lines.
class ListeningViewController : public kit::ViewController, public VoiceOverlayDelegate {
public:
    ~ListeningViewController() override;

    // The permission gate, made with the screen and living as long as it.
    std::shared_ptr<VoiceOverlayController> voiceOverlayController = std::make_shared<VoiceOverlayController>();

    kit::Outlet<kit::Button> btStart;
    kit::Outlet<kit::ImageView> topRojo, squareNeon, imgMicro;
    kit::Outlet<kit::TextView> textHere;
    kit::Outlet<kit::Label> lblSeconds, lblRegisterFromBeyond;

    std::shared_ptr<kit::SpeechRecognizer> speechRecognizer;
    std::shared_ptr<kit::SpeechAudioBufferRecognitionRequest> recognitionRequest;
    std::shared_ptr<kit::SpeechRecognitionTask> recognitionTask;
    std::shared_ptr<kit::AudioEngine> audioEngine;
    std::string allTranscription;

    kit::Image::Ptr microGif;
    std::vector<kit::Image::Ptr> imgarray;
    bool statusIsRecording = false;
    std::shared_ptr<kit::ProgressHUD> myHud;
    std::shared_ptr<kit::Timer> timerSeconds;
    int secondsCount = 0;

    ListeningVariant variant() const { return m_variant; }
    // "recording.wav" in the documents folder.
    static std::filesystem::path recordingURL();
    // Removes "recording.wav" where it is a file (an earlier run's recording, saved: a start asks
    // RecordingKeeper first); whatever else stands at that name (a folder, a link, even one to
    // nothing, a FIFO), or a name the kit's walk refuses, stays: then an error that says so
    // (code EEXIST). Nothing there is no error.
    static std::optional<kit::Error> removeRecordingFile();
    // Console line, category (play-and-record or playback, ducking others), activation.
    bool setAudioSessionCategory(bool recording);
    // Starts a run of the engine; the error of a session (transcription only) or an engine that
    // cannot start. A start that fails leaves nothing of itself behind.
    kit::Status startListening();
    // Stops the microphone and ends the request's audio; the recording file is complete when
    // this returns.
    void stopAudio();
    void updateTimeLabel();
    // The record button: the voice overlay started on this screen (it presents what a missing
    // permission needs), then, when both permissions are granted, the start or the stop flow.
    void buttonTapped();
    // The overlay's own listening screen (the tour action "voiceInput"): through the same gate,
    // then, with both permissions and no run of this screen going, the listening screen.
    void voiceInputTapped();
    // The overlay's speech reports (its own listening screen sends them; nothing here does).
    void speechUpdated(const std::optional<std::string>& text, std::optional<bool> isFinal,
                       const std::optional<kit::Error>& error) override;
    virtual void finishListening();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The elapsed-time label's text after `seconds` ticks.
    static std::string elapsedText(int seconds);
    // The screen's diagonal in inches as "%0.1f" (132 points per inch on a tablet, 163 on a phone).
    static std::string diagonalText(kit::Size points, bool tablet);

protected:
    ListeningViewController(ListeningVariant variant, std::string name);
    void setUpViews();
    // Starts the voice overlay's gate on this screen with the console-only handlers.
    void startVoiceOverlay();
    void startFlow();
    void stopFlow();
    const std::string& screenName() const { return m_name; }
    // A start found an earlier recording that was not saved: the keeper's outcome, with what the
    // user is told (on the console already).
    virtual void earlierRecordingKept(const RecordingKeeper::Outcome&) {}
    // The program ends: a run recording stops, and a recording not saved is saved.
    void applicationWillTerminate();
    // Why the last run's "recording.wav" could not be written whole (open, write or close), if it
    // could not: known once the recording is complete (stopAudio).
    const std::optional<kit::Error>& recordingFailure() const { return m_recordingFailure; }

private:
    // One listening run: what its tap and its result handler are bound to.
    struct Run {
        int id = 0;
        std::shared_ptr<kit::SpeechAudioBufferRecognitionRequest> request;
        std::shared_ptr<kit::AudioInputNode> input;
        std::mutex fileMutex;
        std::shared_ptr<kit::AudioFile> file;  // recorder: "recording.wav" open for writing
        kit::TapTimeline timeline;             // where the tap's buffers go in it
        // The first failure to open, write or close the file (nothing more is written after it).
        std::optional<kit::Error> failure;
        // Closes the file; the run's failure, if any.
        std::optional<kit::Error> closeFile();
    };
    // Closes the run's recording and keeps its failure.
    void closeRecording(Run& run);
    std::optional<kit::Error> m_recordingFailure;
    void handleRecognitionResult(const std::shared_ptr<Run>& run,
                                 const std::optional<kit::SpeechRecognitionResult>& result,
                                 const std::optional<kit::Error>& error);
    void endRun(const std::shared_ptr<Run>& run);

    ListeningVariant m_variant;
    std::string m_name;
    std::shared_ptr<Run> m_run;
    int m_runs = 0;
    kit::ObserverToken m_termination;
};

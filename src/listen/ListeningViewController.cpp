/*
 * Runs the shared listening screens. A tap on the record button passes the voice overlay's
 * permission gate, then startFlow starts the seconds timer and startListening builds a Run that
 * binds one recognition request, the microphone tap on bus 0 and, for the recorder variant, the
 * "recording.wav" file. The tap appends each buffer to the request and, under the run's mutex,
 * writes it to the file. stopAudio stops the engine, ends the request's audio and closes the file,
 * and stopFlow then waits 2.5 s before finishListening shows the transcript. Recognition reports
 * reach the screen through weak pointers and count only for m_run, and shared_from_this is used
 * throughout, so the controller must be owned by a shared_ptr.
 */
#include "listen/ListeningViewController.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>

#include "kit/audio/AudioSession.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Files.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Paths.h"
#include "kit/ui/Application.h"
#include "listen/EVPFileHandler.h"
#include "listen/PlaybackSession.h"
#include "ui/GifImage.h"

// Binds the named outlets and the "voiceInput" action; when the recognizer for the device locale
// comes back null, startListening still runs the tap but starts no recognition task.
ListeningViewController::ListeningViewController(ListeningVariant variant, std::string name)
    : m_variant(variant), m_name(std::move(name)) {
    outlet("btStart", btStart);
    outlet("topRojo", topRojo);
    outlet("textHere", textHere);
    outlet("squareNeon", squareNeon);
    outlet("imgMicro", imgMicro);
    outlet("lblSeconds", lblSeconds);
    outlet("lblRegisterFromBeyond", lblRegisterFromBeyond);
    action("voiceInput", [this](kit::View*) { voiceInputTapped(); });
    speechRecognizer = kit::SpeechRecognizer::make(kit::Device::current().locale);
    audioEngine = kit::AudioEngine::make();
}

// Tears down whatever is left: re-enables the idle timer that viewDidLoad disabled, stops the
// engine, removes the bus-0 tap even when no run is active, closes a live run's file and cancels
// the recognition task.
ListeningViewController::~ListeningViewController() {
    kit::Application::shared().idleTimerDisabled = false;
    if (timerSeconds) timerSeconds->invalidate();
    if (audioEngine) {
        if (audioEngine->isRunning()) audioEngine->stop();
        // A tap left by a run whose recognition never ended holds that run.
        audioEngine->inputNode()->removeTap(0);
    }
    if (m_run) m_run->closeFile();
    if (recognitionTask) recognitionTask->cancel();
}

std::filesystem::path ListeningViewController::recordingURL() {
    return kit::Paths::documents() / "recording.wav";
}

// Classifies the entry first so that only a plain file is deleted. Every refusal carries EEXIST,
// which startListening reads as "record nothing"; a failed removal keeps the removal's own code
// instead, so that case still goes on to open the file.
std::optional<kit::Error> ListeningViewController::removeRecordingFile() {
    const auto url = recordingURL();
    auto kind = entryKind(url);
    if (!kind)
        return kit::Error{"Cannot record into " + url.string() + ": " + kind.error().localizedDescription(), EEXIST,
                          "listen"};
    if (*kind == EntryKind::Nothing) return std::nullopt;
    if (*kind != EntryKind::File) {
        const std::string what = *kind == EntryKind::Folder ? "a folder"
                                 : *kind == EntryKind::Link ? "a link"
                                                            : "not a file";
        return kit::Error{"Cannot record into " + url.string() + ": it is " + what +
                              " that this program did not make, and it is left as it is",
                          EEXIST, "listen"};
    }
    if (auto removed = kit::removeFile(url); !removed)
        return kit::Error{"The earlier recording " + removed.error().localizedDescription(), removed.error().code,
                          "listen"};
    // What the mark says of it is over.
    (void)kit::removeFile(RecordingKeeper::markURL());
    return std::nullopt;
}

// Splits s into hours, minutes and seconds and drops leading zero units: 3725 gives "01:02:05", 65
// gives "01:05", 7 gives "07". Hours are not capped, so 360000 gives "100:00:00".
std::string ListeningViewController::elapsedText(int s) {
    const int hours = s / 3600, minutes = s % 3600 / 60, seconds = s % 3600 % 60;
    if (hours != 0) return fmt::format("{:02d}:{:02d}:{:02d}", hours, minutes, seconds);
    if (minutes != 0) return fmt::format("{:02d}:{:02d}", minutes, seconds);
    return fmt::format("{:02d}", seconds);
}

// Diagonal in points over points per inch: a 375 by 667 phone gives sqrt(140625 + 444889) ≈ 765.2,
// divided by 163 ≈ 4.69, shown as "4.7".
std::string ListeningViewController::diagonalText(kit::Size points, bool tablet) {
    const double density = tablet ? 132 : 163;
    return fmt::format("{:.1f}", std::sqrt(points.width * points.width + points.height * points.height) / density);
}

std::optional<kit::Error> ListeningViewController::Run::closeFile() {
    // Takes the same mutex as the tap block, so a close never overlaps a write. A second call
    // finds file null and only returns the stored failure, which may be a write failure the tap
    // recorded earlier.
    std::lock_guard lock(fileMutex);
    if (file) {
        if (auto st = file->close(); !st) {
            kit::log(st.error().localizedDescription());
            if (!failure) failure = st.error();
        }
        file = nullptr;
    }
    return failure;
}

void ListeningViewController::closeRecording(Run& run) {
    // Only a failure is copied; a clean close leaves m_recordingFailure as it was, which is why
    // startListening resets it for each run.
    if (auto failure = run.closeFile()) m_recordingFailure = failure;
}

bool ListeningViewController::setAudioSessionCategory(bool recording) {
    kit::log(std::string("Setting category - recording ") + (recording ? "yes" : "no"));
    // The result of setCategoryAndActivate is returned; both callers here ignore it.
    return setCategoryAndActivate(recording ? kit::AudioSessionCategory::PlayAndRecord
                                            : kit::AudioSessionCategory::Playback);
}

kit::Status ListeningViewController::startListening() {
    kit::log("Action start listening speech!");
    // A task left from an earlier run is cancelled first; any late report of it is also dropped by
    // the run check in handleRecognitionResult.
    if (recognitionTask) {
        recognitionTask->cancel();
        recognitionTask = nullptr;
    }
    const bool recorder = m_variant == ListeningVariant::Recorder;
    // The recorder ignores a session failure and goes on; the transcription-only variant returns
    // the session error before the new run is made, so m_run still holds the previous run (its
    // task already cancelled above).
    if (recorder) {
        (void)setAudioSessionCategory(true);
    } else {
        auto& session = kit::AudioSession::sharedInstance();
        if (auto st = session.setCategory(kit::AudioSessionCategory::Record, kit::AudioSessionMode::Measurement,
                                          kit::AudioSessionCategoryOptions::DuckOthers);
            !st)
            return st;
        if (auto st = session.setActive(true, kit::AudioSessionSetActiveOptions::NotifyOthersOnDeactivation); !st)
            return st;
    }
    // Keeps the old run alive so its file can still be closed below, after m_run has been
    // replaced.
    const auto previous = m_run;
    auto run = std::make_shared<Run>();
    run->id = ++m_runs;
    run->input = audioEngine->inputNode();
    run->request = kit::SpeechAudioBufferRecognitionRequest::make();
    recognitionRequest = run->request;
    run->request->shouldReportPartialResults = false;
    run->request->requiresOnDeviceRecognition = true;
    m_run = run;

    // Each report reaches the run it belongs to: a cancelled task that reports late changes
    // nothing in a newer run.
    std::weak_ptr<ListeningViewController> weak = std::static_pointer_cast<ListeningViewController>(shared_from_this());
    // Captures by reference, so it is called only within this function: before the format is read
    // for transcription only, after the file work for the recorder.
    auto startTask = [&] {
        if (!speechRecognizer) return;
        std::weak_ptr<Run> weakRun = run;
        recognitionTask =
            speechRecognizer->recognitionTask(run->request, [weak, weakRun](const auto& result, const auto& error) {
                auto self = weak.lock();
                auto r = weakRun.lock();
                if (self && r) self->handleRecognitionResult(r, result, error);
            });
    };
    if (!recorder) startTask();
    // The file's sample rate and channel count come from this bus-0 format, the same one the tap
    // is installed with.
    const kit::AudioFormat format = run->input->outputFormat(0);
    // Cleared per run, so recordingFailure() speaks only of this run.
    m_recordingFailure.reset();
    if (recorder) {
        const auto url = recordingURL();
        // A run still recording ends its file here (its tap writes nothing more).
        if (previous) previous->closeFile();
        // Only an earlier recording that is saved goes: one that is not is saved first, and what
        // the user put at the name stays. Where either stays, this run records nothing (it says
        // so now, and its save step says why).
        const auto kept = RecordingKeeper::keepEarlierRecording();
        // The subclass hook is called only when the keeper produced a message.
        if (!kept.message.empty()) earlierRecordingKept(kept);
        std::optional<kit::Error> refused;
        // A stuck earlier recording blocks this run with EEXIST and the name is not touched;
        // otherwise removeRecordingFile clears the name or refuses.
        if (kept.kind == RecordingKeeper::Outcome::Kind::Stuck)
            refused = kit::Error{"Cannot record into " + url.string() + ": " +
                                     (kept.error ? kept.error->localizedDescription()
                                                 : std::string("it holds a recording that is not saved")) +
                                     ", and it is left as it is",
                                 EEXIST, "listen"};
        else
            refused = removeRecordingFile();
        if (refused) kit::log(refused->localizedDescription());
        kit::AudioFileSettings settings;
        settings.type = kit::AudioFileType::Wave;
        settings.sampleRate = format.sampleRate;
        settings.channels = format.channels;
        settings.commonFormat = kit::CommonFormat::Float32;
        // Only EEXIST stops the open: the run keeps the refusal as its failure and has no file, so
        // the tap feeds recognition but writes nothing. Any other refusal, a failed removal, falls
        // through to openForWriting.
        if (refused && refused->code == EEXIST) {
            run->failure = *refused;
        } else if (auto file = kit::AudioFile::openForWriting(url, settings)) {
            run->file = *file;
        } else {
            kit::log(file.error().localizedDescription());
            run->failure = file.error();
            (void)removeRecordingFile();  // a file made before the failure holds nothing
        }
        // For the recorder the task starts once the file is settled, still before the tap is
        // installed.
        startTask();
    }
    kit::log("Note: recordingFormat is " + format.description());
    // A tap left by a run whose recognition never ended goes first.
    if (run->input->hasTap(0)) run->input->removeTap(0);
    // The tap holds its run weakly: the input node keeps the tap, and the run keeps the node.
    std::weak_ptr<Run> weakTapRun = run;
    // 1024-frame buffers on bus 0; the block appends every buffer to the request before any file
    // check, so recognition goes on when the file is missing or has failed.
    auto installed = run->input->installTap(
        0, 1024, format, [weakTapRun, recorder](const kit::AudioPCMBuffer& buffer, std::int64_t sampleTime) {
            auto tapRun = weakTapRun.lock();
            if (!tapRun) return;
            tapRun->request->append(buffer);
            if (!recorder) return;
            std::lock_guard lock(tapRun->fileMutex);
            // After a failure (a full disk) nothing more is written: the recording ends with its
            // cause. Buffers the tap dropped (its block fell behind) are silence in the file, so
            // that what follows stays at its moment.
            if (tapRun->file && !tapRun->failure)
                if (auto st = tapRun->timeline.place(
                        buffer, sampleTime, [&](const kit::AudioPCMBuffer& b) { return tapRun->file->write(b); });
                    !st) {
                    kit::log(st.error().localizedDescription());
                    // The first failing write becomes the run's failure, and the check above then
                    // skips every later buffer.
                    tapRun->failure = st.error();
                }
        });
    // An install error is turned into the status so that both failures take the same undo path.
    kit::Status started = installed ? audioEngine->start() : kit::Status(installed.error());
    if (!started) {
        // Undo the set-up: no tap, no task, no empty recording left behind.
        run->input->removeTap(0);
        if (recognitionTask) recognitionTask->cancel();
        recognitionTask = nullptr;
        recognitionRequest = nullptr;
        const bool madeFile = run->file != nullptr;
        run->closeFile();
        if (recorder && madeFile) (void)removeRecordingFile();
        // With m_run cleared, a late report of the cancelled task is dropped; this path does not
        // set m_recordingFailure.
        m_run = nullptr;
        return started;
    }
    if (textHere) {
        textHere->setText("Listening voices...");
        // textHere stays hidden while listening; finishListening shows it again.
        textHere->setHidden(true);
    }
    if (squareNeon) squareNeon->setHidden(true);
    if (imgMicro) imgMicro->setHidden(false);
    return {};
}

void ListeningViewController::stopAudio() {
    // Does nothing when the engine is not running, so a second call (viewDidDisappear after
    // stopFlow) closes nothing. m_run is kept: the task can still deliver its final result, and
    // endRun clears the run then.
    if (!audioEngine->isRunning()) return;
    audioEngine->stop();  // no tap block runs after this
    if (recognitionRequest) recognitionRequest->endAudio();
    // The recording is complete now, whatever the recognition still does.
    if (m_run) closeRecording(*m_run);
}

void ListeningViewController::handleRecognitionResult(const std::shared_ptr<Run>& run,
                                                      const std::optional<kit::SpeechRecognitionResult>& result,
                                                      const std::optional<kit::Error>& error) {
    // Drops reports of any run but the current one, also those after endRun or a failed start set
    // m_run null. Only the first text goes to textHere at once; later ones only grow
    // allTranscription, which finishListening shows: reports "hello" then "world" leave
    // "hello\nworld".
    if (run != m_run) return;  // a report of an earlier run
    bool isFinal = false;
    if (result) {
        const std::string text = result->bestTranscription().formattedString;
        if (allTranscription.empty()) {
            allTranscription = text;
            if (textHere) textHere->setText(text);
        } else {
            allTranscription += "\n" + text;
        }
        kit::log("Best transcription: " + text);
        isFinal = result->isFinal();
    }
    if (error || isFinal) endRun(run);
}

void ListeningViewController::endRun(const std::shared_ptr<Run>& run) {
    // Stops the engine even if stopAudio already did, removes the tap and closes the file if it is
    // still open; closeFile called a second time only returns the stored failure.
    audioEngine->stop();
    run->input->removeTap(0);
    closeRecording(*run);
    recognitionRequest = nullptr;
    recognitionTask = nullptr;
    m_run = nullptr;
}

void ListeningViewController::speechUpdated(const std::optional<std::string>& text, std::optional<bool>,
                                            const std::optional<kit::Error>& error) {
    // An error leaves the shown text as it is; a report with no text empties it.
    if (error) {
        kit::log("delegate: error " + error->description);
        return;
    }
    if (textHere) textHere->setText(text.value_or(""));
}

void ListeningViewController::applicationWillTerminate() {
    // Only the recorder has a file to save.
    if (m_variant != ListeningVariant::Recorder) return;
    // A run still recording ends here, its file complete; whatever it or an earlier run recorded
    // that is not saved is saved before the program ends.
    stopAudio();
    (void)RecordingKeeper::keepEarlierRecording();
}

void ListeningViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    std::weak_ptr<ListeningViewController> weak = std::static_pointer_cast<ListeningViewController>(shared_from_this());
    // The observer holds the screen weakly; its token is kept in m_termination.
    m_termination = kit::NotificationCenter::defaultCenter().observe(kit::ApplicationWillTerminateNotification, nullptr,
                                                                     [weak](const kit::Notification&) {
                                                                         if (auto self = weak.lock())
                                                                             self->applicationWillTerminate();
                                                                     });
    voiceOverlayController->delegate = std::static_pointer_cast<ListeningViewController>(shared_from_this());
    kit::log("language locale code is " + kit::Device::current().locale);
    statusIsRecording = false;
    setUpViews();
    // Undone in the destructor.
    kit::Application::shared().idleTimerDisabled = true;
}

void ListeningViewController::setUpViews() {
    if (lblSeconds) lblSeconds->setHidden(true);
    if (squareNeon) squareNeon->setHidden(true);
    if (textHere) textHere->setHidden(true);
    microGif = gifImage(std::string("microResized"));
    // A missing gif is only logged; startFlow then sets a null image on imgMicro.
    if (!microGif) kit::log(m_name + ": the image microResized is missing");
    if (imgMicro) imgMicro->setImage(kit::Image::named("StaticMicro"));
    imgarray.clear();
    // Frames topRojo01 to topRojo08; a missing frame is logged and still pushed as null, so
    // imgarray holds eight entries after each call.
    for (int i = 1; i <= 8; ++i) {
        auto img = kit::Image::named("topRojo0" + std::to_string(i));
        if (!img) kit::log(m_name + ": the image topRojo0" + std::to_string(i) + " is missing");
        imgarray.push_back(img);
    }
    if (textHere) textHere->setText("Words listened will go here");
    if (topRojo) {
        topRojo->animationImages = imgarray;
        topRojo->animationDuration = 1.5;
        topRojo->animationRepeatCount = 0;
    }
}

void ListeningViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    kit::log(m_name + ". ViewDidAppear!!");
    // Each appearance resets the button to an enabled start state, and the static microphone is
    // shown only while no transcript is shown.
    if (btStart) {
        btStart->setTitle("Start Recording");
        btStart->setEnabled(true);
    }
    statusIsRecording = false;
    if (lblSeconds) lblSeconds->setHidden(true);
    if (textHere && textHere->isHidden() && imgMicro) {
        imgMicro->setHidden(false);
        imgMicro->setImage(kit::Image::named("StaticMicro"));
    }
}

void ListeningViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    if (topRojo) topRojo->stopAnimating();
    // Stops the microphone and the seconds timer but does not end the run; a final result can
    // still arrive and end it.
    stopAudio();
    if (timerSeconds) timerSeconds->invalidate();
    timerSeconds = nullptr;
    secondsCount = 0;
}

void ListeningViewController::startVoiceOverlay() {
    // The three handlers only log; text, errors and result-screen text go nowhere else.
    voiceOverlayController->start(
        *this,
        [](const std::string& text, bool isFinal, const std::any&) {
            kit::log("callback: getting " + text);
            kit::log(std::string("callback: is it final? ") + (isFinal ? "true" : "false"));
        },
        [](const std::optional<kit::Error>& error) {
            kit::log("buttonTapped: callback: error " + (error ? error->description : std::string("nil")));
        },
        [](const std::string& text) { kit::log("buttonTapped: Result Screen: " + text); });
}

void ListeningViewController::voiceInputTapped() {
    startVoiceOverlay();
    // Without both permissions the gate alone runs; during this screen's own run the overlay's
    // screen is not presented.
    if (!voiceOverlayController->areGranted() || statusIsRecording) return;
    voiceOverlayController->presentInputScreen(*this);
}

void ListeningViewController::buttonTapped() {
    startVoiceOverlay();
    if (lblRegisterFromBeyond) lblRegisterFromBeyond->setHidden(true);
    if (!voiceOverlayController->areGranted()) return;
    // With the permissions granted, statusIsRecording chooses between stop and start.
    if (statusIsRecording)
        stopFlow();
    else
        startFlow();
}

void ListeningViewController::updateTimeLabel() {
    // Counts ticks, not wall time: the first tick, one second after the start, shows "01", the
    // 65th "01:05".
    ++secondsCount;
    if (lblSeconds) lblSeconds->setText(elapsedText(secondsCount));
}

void ListeningViewController::startFlow() {
    kit::log(m_name + ": Permits are granted. So you can listen");
    secondsCount = 0;
    if (timerSeconds) timerSeconds->invalidate();
    if (lblSeconds) lblSeconds->setText("00");
    std::weak_ptr<ListeningViewController> weak = std::static_pointer_cast<ListeningViewController>(shared_from_this());
    // Repeats each second and invalidates itself once the screen is gone.
    timerSeconds = kit::Timer::scheduled(1.0, true, [weak](kit::Timer& t) {
        if (auto self = weak.lock())
            self->updateTimeLabel();
        else
            t.invalidate();
    });
    if (btStart) btStart->setTitle("Stop Recording");
    if (imgMicro) {
        imgMicro->setImage(microGif);
        imgMicro->setHidden(false);
        imgMicro->startAnimating();
    }
    if (topRojo) topRojo->startAnimating();
    if (textHere) {
        textHere->setText("");
        textHere->setHidden(true);
    }
    if (squareNeon) squareNeon->setHidden(true);
    // Cleared before startListening so the run's first text replaces the text view's content.
    allTranscription.clear();
    // Set before starting: when startListening fails it stays true and the timer keeps running, so
    // the next tap takes the stop flow.
    statusIsRecording = true;
    if (lblSeconds) lblSeconds->setHidden(false);
    if (auto st = startListening(); !st) {
        kit::log(m_name + ": Error is Start recording");
        kit::log(st.error().localizedDescription());
        if (imgMicro) imgMicro->setHidden(true);
        if (topRojo) topRojo->stopAnimating();
        if (textHere) textHere->setText("Error: Recording Not Available");
    }
}

void ListeningViewController::stopFlow() {
    kit::log(m_name + ": Going to Stop recording");
    if (timerSeconds) timerSeconds->invalidate();
    timerSeconds = nullptr;
    if (lblSeconds) lblSeconds->setHidden(true);
    statusIsRecording = false;
    if (btStart) {
        // The button stays disabled until finishListening.
        btStart->setEnabled(false);
        btStart->setTitle("Start Recording");
    }
    stopAudio();
    // The recorder returns the session to playback only after stopAudio has stopped the microphone
    // and closed the file.
    if (m_variant == ListeningVariant::Recorder) (void)setAudioSessionCategory(false);
    if (topRojo) topRojo->stopAnimating();
    myHud = kit::ProgressHUD::show(view().get(), true);
    myHud->setLabelText("Analysis...");
    myHud->userInteractionEnabled = false;
    myHud->setDetailsLabelText("Speech recognition in progress");
    std::weak_ptr<ListeningViewController> weak = std::static_pointer_cast<ListeningViewController>(shared_from_this());
    // After 2.5 s finishListening shows whatever allTranscription holds then; a result that comes
    // later is not shown, except a first one, which handleRecognitionResult writes to textHere
    // itself.
    kit::DispatchQueue::main().asyncAfter(2.5, [weak] {
        if (auto self = weak.lock()) self->finishListening();
    });
}

// Virtual so a screen can show the result its own way; here an empty transcript becomes "No voice
// has been heard".
void ListeningViewController::finishListening() {
    if (imgMicro) imgMicro->setHidden(true);
    if (myHud) myHud->hide(true);
    if (squareNeon) squareNeon->setHidden(false);
    if (textHere) {
        textHere->setHidden(false);
        textHere->setText(allTranscription.empty() ? "No voice has been heard" : allTranscription);
    }
    if (btStart) btStart->setEnabled(true);
}

/*
 * Runs the playback sheet of one recording, where the scroll view's horizontal offset is the play
 * position. pointsPerSecond turns that offset into seconds, as the waveform image's width over the
 * player's duration. loadAudio builds the player for audioFileURL. updateWaveform renders the
 * picture off the main queue and installs it only if it still belongs to the current file.
 * togglePlayback pauses, resumes or loads and starts. While playing, a 0.1-second timer scrolls
 * the waveform and updates the time label; a drag pauses playback, and the finish handler rewinds
 * to the start.
 */
#include "listen/PlayControlViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kit/audio/AudioFile.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/ActivityViewController.h"
#include "kit/ui/widgets/ScrollView.h"
#include "listen/EVPFileHandler.h"
#include "listen/PlaybackSession.h"
#include "listen/SymbolImages.h"

KIT_REGISTER_CONTROLLER(PlayControlViewController);

// Outlets and actions are bound by these name strings, so renaming one breaks its binding. The
// share action passes its sender on as the sheet's source view.
PlayControlViewController::PlayControlViewController() {
    outlet("playButton", playButton);
    outlet("trashButton", trashButton);
    outlet("shareButton", shareButton);
    outlet("playTimeLabel", playTimeLabel);
    outlet("waveformScrollView", waveformScrollView);
    outlet("waveformView", waveformView);
    action("playButtonPressed", [this](kit::View*) { togglePlayback(); });
    // The delegate is held weakly, so a trash tap does nothing once the delegate is gone.
    action("trashButtonPressed", [this](kit::View*) {
        if (auto d = delegate.lock()) d->confirmDeleteRecording();
    });
    action("shareButtonPressed", [this](kit::View* sender) { shareRecording(sender); });
}

PlayControlViewController::~PlayControlViewController() {
    // The timer callback holds the controller only weakly, and invalidating it here stops further
    // ticks.
    if (playbackTimer) playbackTimer->invalidate();
}

kit::Image::Ptr PlayControlViewController::playImage() {
    // A function-local static: the image is made once and shared by every instance.
    static auto img = systemSymbolImage("play.circle");
    return img;
}

kit::Image::Ptr PlayControlViewController::pauseImage() {
    static auto img = systemSymbolImage("pause.circle");
    return img;
}

void PlayControlViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (playTimeLabel) playTimeLabel->setFont(kit::Font::system(14, kit::FontWeight::Medium));
    if (waveformScrollView) waveformScrollView->delegate = this;
    if (playButton) playButton->setImage(playImage());
}

// Example: a view 320 wide with 30 s of sound gives min(160, 20000) = 160, raised to 320. 300 s
// gives 1600. 5000 s would give about 26667 but is capped at 20000, which changes the
// points-per-second scale for long recordings.
double PlayControlViewController::waveformWidth(double W, double duration) {
    return std::max(W, std::min(W / 60 * duration, maxWaveformWidth));
}

double PlayControlViewController::pointsPerSecond() const {
    // !(duration > 0) rejects zero, negative and NaN durations alike. A result of 0 tells callers
    // there is no scale yet.
    if (!waveformView || !waveformView->hasImage() || !audioPlayer || !(audioPlayer->duration() > 0)) return 0;
    // Example: a 1600-point picture of 300 s gives about 5.33 points per second.
    return waveformView->imageSize().width / audioPlayer->duration();
}

double PlayControlViewController::timeAtOffset() const {
    const double pps = pointsPerSecond();
    // Example: an offset of 800 points at 5.33 points per second reads as 150 s.
    if (pps > 0 && waveformScrollView) return waveformScrollView->contentOffset().x / pps;
    return audioPlayer ? audioPlayer->currentTime() : 0;
}

void PlayControlViewController::stopTimer() {
    if (playbackTimer) playbackTimer->invalidate();
    playbackTimer = nullptr;
}

bool PlayControlViewController::loadAudio() {
    // Without a file, the old player is paused and released, the button reset and the timer
    // stopped.
    if (!audioFileURL) {
        if (audioPlayer) audioPlayer->pause();
        if (playButton) playButton->setImage(playImage());
        stopTimer();
        audioPlayer = nullptr;
        return false;
    }
    // The duration comes from the file itself, not the player, so the label and waveform width
    // have it even when the player fails.
    audioDuration = kit::AudioFile::durationOf(*audioFileURL);
    auto player = kit::AudioFilePlayer::make(*audioFileURL);
    if (!player) {
        kit::log(player.error().localizedDescription());
        // The player of an earlier recording would play the wrong sound: it goes too.
        if (audioPlayer) audioPlayer->pause();
        stopTimer();
        audioPlayer = nullptr;
        return false;
    }
    // The old player is paused before it is replaced, so it stops before it is released.
    if (audioPlayer) audioPlayer->pause();
    audioPlayer = *player;
    // shared_from_this requires the controller to be owned by a shared_ptr when this runs. The
    // weak capture keeps the player from holding the controller alive.
    std::weak_ptr<PlayControlViewController> weak =
        std::static_pointer_cast<PlayControlViewController>(shared_from_this());
    audioPlayer->setFinishHandler([weak](bool ok) {
        if (auto self = weak.lock()) self->audioPlayerDidFinishPlaying(ok);
    });
    (void)audioPlayer->prepareToPlay();
    return true;
}

void PlayControlViewController::updateWaveform() {
    // With no file, neither the label nor the waveform changes.
    if (!audioFileURL) return;
    if (playTimeLabel) playTimeLabel->setText(durationText(audioDuration));
    if (!waveformScrollView) return;
    const double W = waveformScrollView->bounds().width(), H = waveformScrollView->bounds().height();
    const double width = waveformWidth(W, audioDuration);
    kit::log(fmt::format("Waveform width: {}", width));
    kit::WaveformConfiguration cfg;
    cfg.backgroundColor = kit::Color::clear();
    cfg.style = kit::WaveformConfiguration::Style::Striped;
    cfg.stripeColor = kit::Color::rgb255(0, 122, 255);
    cfg.stripeWidth = 1;
    cfg.stripeSpacing = 5;
    cfg.lineCap = kit::LineCap::Round;
    cfg.damping = false;
    cfg.scale = kit::Device::current().scale;
    cfg.verticalScalingFactor = 0.95;
    cfg.shouldAntialias = false;
    // Each call bumps the generation. A render that arrives after a newer call, or after the file
    // changed, is dropped on arrival, so a slow render cannot replace a newer one.
    const int generation = ++m_waveformGeneration;
    const auto url = *audioFileURL;
    std::weak_ptr<PlayControlViewController> weak =
        std::static_pointer_cast<PlayControlViewController>(shared_from_this());
    kit::WaveformImageDrawer().waveformImage(
        url, {width, H}, cfg, kit::WaveformRenderer::Linear, kit::QoS::UserInitiated,
        [weak, generation, url](kit::Result<std::shared_ptr<kit::WaveformImage>> result) {
            // A failed render is only logged, and any earlier picture stays.
            if (!result) {
                kit::log("Error occurred during waveform image creation:");
                kit::log(result.error().description);
                return;
            }
            // The render may answer on another queue, so views are touched only after moving to
            // the main queue.
            kit::DispatchQueue::main().async([weak, generation, url, image = *result] {
                auto self = weak.lock();
                // A picture of a recording no longer shown is dropped.
                if (!self || generation != self->m_waveformGeneration || self->audioFileURL != url) return;
                if (self->waveformView) {
                    self->waveformView->setWaveformImage(image);
                    self->waveformView->setFrame({{0, 0}, image->size});
                }
                if (auto sv = self->waveformScrollView.get().get()) {
                    sv->setContentSize(image->size);
                    // The offset returns to the start and keeps its y, so position 0 matches time
                    // 0 on the new scale.
                    sv->setContentOffset({0, sv->contentOffset().y});
                }
            });
        });
    // A right inset the width of the view lets the waveform's end scroll right up to the left
    // edge. It is set at once, while the picture is still rendering.
    waveformScrollView->setContentInset({0, 0, 0, W});
}

void PlayControlViewController::togglePlayback() {
    // Playing pauses. A loaded but paused player resumes at the offset. With no player, it loads,
    // activates the session and starts. If loading fails nothing plays, but the delegate is still
    // told.
    if (audioPlayer && audioPlayer->isPlaying()) {
        audioPlayer->pause();
        if (playButton) playButton->setImage(playImage());
        stopTimer();
    } else if (audioPlayer) {
        startPlayback();
    } else if (loadAudio()) {
        activatePlaybackSession();
        startPlayback();
    }
    if (auto d = delegate.lock()) d->playbackToggled();
}

void PlayControlViewController::startPlayback() {
    // Playback resumes at the time under the left edge, so a drag while paused chooses where it
    // goes on. Without a scale, the player's own time is used.
    const double at = timeAtOffset();
    kit::log(fmt::format("Current time: {}", at));
    if (audioPlayer) {
        audioPlayer->setCurrentTime(at);
        audioPlayer->play();
    }
    if (playButton) playButton->setImage(pauseImage());
    // Any earlier timer stops first, so only one timer ever scrolls the waveform.
    stopTimer();
    std::weak_ptr<PlayControlViewController> weak =
        std::static_pointer_cast<PlayControlViewController>(shared_from_this());
    // Each 0.1 s tick moves the offset by 0.1 s worth of points; at 5.33 points per second that is
    // about 0.53 points. With a scale of 0 the waveform stands still. The timer invalidates itself
    // once the controller is gone.
    playbackTimer = kit::Timer::scheduled(0.1, true, [weak](kit::Timer& t) {
        auto self = weak.lock();
        if (!self) return t.invalidate();
        if (auto sv = self->waveformScrollView.get().get()) {
            auto o = sv->contentOffset();
            sv->setContentOffset({o.x + self->pointsPerSecond() * 0.1, o.y});
        }
        if (self->playTimeLabel && self->audioPlayer)
            self->playTimeLabel->setText(durationText(self->audioPlayer->currentTime()));
    });
}

void PlayControlViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    if (&scrollView != waveformScrollView.get().get()) return;
    // Only a drag in progress pauses playback. The timer's own offset changes also arrive here and
    // must not stop it.
    if (scrollView.panGestureRecognizer() && scrollView.panGestureRecognizer()->state() == kit::GestureState::Changed) {
        if (audioPlayer) audioPlayer->pause();
        if (playButton) playButton->setImage(playImage());
        stopTimer();
    }
    // Shows the time under the edge, or the whole duration when there is no scale.
    if (playTimeLabel) playTimeLabel->setText(durationText(pointsPerSecond() > 0 ? timeAtOffset() : audioDuration));
}

void PlayControlViewController::audioPlayerDidFinishPlaying(bool) {
    if (audioPlayer) audioPlayer->pause();
    if (playButton) playButton->setImage(playImage());
    stopTimer();
    // startPlayback reads the offset, so rewinding it to 0 makes the next play start from the
    // beginning.
    if (auto sv = waveformScrollView.get().get()) sv->setContentOffset({0, sv->contentOffset().y});
    if (playTimeLabel) playTimeLabel->setText(durationText(audioDuration));
}

void PlayControlViewController::viewWillTransitionToSize(kit::Size size) {
    kit::ViewController::viewWillTransitionToSize(size);
    // Size changes take the same inset refresh as trait changes, so the right inset keeps matching
    // the view's width.
    traitCollectionDidChange();
}

void PlayControlViewController::traitCollectionDidChange() {
    kit::log("traitCollectionDidChange(_:)");
    if (auto sv = waveformScrollView.get().get()) sv->setContentInset({0, 0, 0, sv->bounds().width()});
}

void PlayControlViewController::shareRecording(kit::View* sender) {
    if (!audioFileURL) {
        kit::log("No recording url???");
        return;
    }
    // The file's path goes to the share sheet as a single string item.
    auto sheet = std::make_shared<kit::ActivityViewController>(std::vector<std::string>{audioFileURL->string()});
    sheet->sourceView = sender;
    present(sheet, true);
}

bool PlayControlViewController::activatePlaybackSession() {
    return setCategoryAndActivate(kit::AudioSessionCategory::Playback);
}

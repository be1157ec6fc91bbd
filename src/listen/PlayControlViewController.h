#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kit/audio/AudioFilePlayer.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/ScrollView.h"
#include "kit/ui/widgets/WaveformImageView.h"

// What the playback sheet asks of the screen that shows it.
class PlayControlViewControllerDelegate {
public:
    virtual ~PlayControlViewControllerDelegate() = default;
    virtual void confirmDeleteRecording() = 0;
    virtual void playbackToggled() = 0;
};

// The playback sheet of one recording: its waveform scrolls past the left edge, which marks the
// play position; play and pause, drag to choose where playback goes on, share, and trash (which
// the delegate confirms).
class PlayControlViewController : public kit::ViewController, public kit::ScrollViewDelegate {
public:
    PlayControlViewController();
    ~PlayControlViewController() override;
    std::string className() const override { return "PlayControlViewController"; }

    std::weak_ptr<PlayControlViewControllerDelegate> delegate;
    std::optional<std::filesystem::path> audioFileURL;
    double audioDuration = 0;
    std::shared_ptr<kit::AudioFilePlayer> audioPlayer;
    std::shared_ptr<kit::Timer> playbackTimer;

    kit::Outlet<kit::Button> playButton, trashButton, shareButton;
    kit::Outlet<kit::Label> playTimeLabel;
    kit::Outlet<kit::ScrollView> waveformScrollView;
    kit::Outlet<kit::WaveformImageView> waveformView;

    static constexpr double maxWaveformWidth = 20000;
    static kit::Image::Ptr playImage();
    static kit::Image::Ptr pauseImage();

    // The picture's width for a view `viewWidth` wide: 60 s to a view's width, at least the view,
    // at most maxWaveformWidth.
    static double waveformWidth(double viewWidth, double duration);
    // Seconds of sound per point of the waveform; 0 without a picture, a player or a duration.
    double pointsPerSecond() const;

    bool loadAudio();
    void updateWaveform();
    void togglePlayback();
    void startPlayback();
    void shareRecording(kit::View* sender);
    bool activatePlaybackSession();

    void viewDidLoad() override;
    void viewWillTransitionToSize(kit::Size size) override;
    void traitCollectionDidChange();
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void audioPlayerDidFinishPlaying(bool successfully);

private:
    void stopTimer();
    // The time under the left edge, or the player's own time when there is no scale yet.
    double timeAtOffset() const;
    int m_waveformGeneration = 0;
};

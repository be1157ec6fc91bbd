#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "talk/TextToSpeechFileWriter.h"

namespace kit {
class AudioEngine;
class AudioMixerNode;
}  // namespace kit

// A test screen for voice effects: when it loads it speaks a fixed sentence aloud and writes it
// into "textToSpeech.m4a" in the documents folder. Its effect and stop buttons do nothing.
class PlaySoundsViewController : public kit::ViewController {
public:
    PlaySoundsViewController();
    std::string className() const override { return "PlaySoundsViewController"; }
    void viewDidLoad() override;

    // Speaks `text` aloud and writes it to the speech file; the completion gets the file once it
    // is complete and closed.
    void speakToFile(const std::string& text, TextToSpeechFileWriter::Completion completion);

    // The effect buttons (the interface file connects each of them; the collection is their list).
    std::vector<kit::Outlet<kit::Button>*> playViewButtonsCollection();
    kit::Outlet<kit::Button> slowButton, fastButton, highPitchButton, lowPitchButton, echoButton, reverbButton,
        stopButton;
    std::optional<std::filesystem::path> audioFileURL;
    std::shared_ptr<kit::AudioEngine> audioEngine;
    std::shared_ptr<kit::AudioMixerNode> mixerNode;

private:
    TextToSpeechFileWriter m_writer;
};

/*
 * Builds the voice-effects test screen and, once loaded, sets up an audio engine and a sound file.
 * The constructor binds seven button outlets and gives both actions empty handlers. viewDidLoad
 * fits the six effect buttons' images to their bounds, attaches a mixer to a new engine and
 * connects it to the output. It then hands a fixed sentence to the speech file writer, keeping the
 * resulting path in audioFileURL.
 */
#include "talk/PlaySoundsViewController.h"

#include "kit/audio/AudioEngine.h"
#include "kit/core/Console.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Storyboard.h"

KIT_REGISTER_CONTROLLER(PlaySoundsViewController);

PlaySoundsViewController::PlaySoundsViewController() {
    outlet("slowButton", slowButton);
    outlet("fastButton", fastButton);
    outlet("highPitchButton", highPitchButton);
    outlet("lowPitchButton", lowPitchButton);
    outlet("echoButton", echoButton);
    outlet("reverbButton", reverbButton);
    outlet("stopButton", stopButton);
    // The buttons are there to look at; pressing them changes nothing.
    action("playSoundForButton", [](kit::View*) {});
    action("stopButtonPressed", [](kit::View*) {});
}

std::vector<kit::Outlet<kit::Button>*> PlaySoundsViewController::playViewButtonsCollection() {
    return {&slowButton, &fastButton, &highPitchButton, &lowPitchButton, &echoButton, &reverbButton};
}

void PlaySoundsViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // An outlet the interface file left unconnected is skipped by the check. The stop button is
    // not in the collection, so its content mode is left as it is.
    for (auto* b : playViewButtonsCollection())
        if (*b) (*b)->setContentMode(kit::ContentMode::ScaleAspectFit);
    audioEngine = kit::AudioEngine::make();
    mixerNode = std::make_shared<kit::AudioMixerNode>();
    audioEngine->attach(mixerNode);
    // The mixer takes the output node's bus-0 input format. A failed connection is only logged,
    // and the load goes on to the speech step.
    if (auto st = audioEngine->connect(mixerNode, audioEngine->outputNode(), audioEngine->outputNode()->inputFormat(0));
        !st)
        kit::log("The mixer cannot be connected to the output: " + st.error().description);
    speakToFile("reproduce this audio for testing purposes",
                [weak = kit::weakSelf(this)](const std::filesystem::path& url) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->audioFileURL = url;
                    kit::log("La url es Optional(" + url.string() + ")");
                });
}

void PlaySoundsViewController::speakToFile(const std::string& text, TextToSpeechFileWriter::Completion completion) {
    m_writer.speakToFile(text, std::move(completion));
}

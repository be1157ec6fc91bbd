#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "talk/SpokenAudioFileMaker.h"
#include "talk/TalkerScreen.h"
#include "talk/VoiceEffectsChain.h"
#include "ui/PopOverPresentationManager.h"

// The session talker: after Start it waits 20 to 38 s, takes a word, speaks it in the chosen voice
// through the effects chain, shows it with a random mark and stores it, and two seconds later starts
// the next wait, until Stop. With the stored region "GB" a session ends after its ninth word.
class ViewVeilvoxiPad : public TalkerScreen {
public:
    ViewVeilvoxiPad();
    std::string className() const override { return "ViewVeilvoxiPad"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController* sender) override;
    void speechSynthesizerDidFinish(kit::SpeechSynthesizer&, const kit::SpeechUtterance&) override;

    void actionStart(kit::View* sender);
    void actionStop(kit::View* sender);
    void actionCardReading(kit::View* sender);
    void actionSettingsVoices(kit::View* sender);
    void listenWords();

    void speechText(const std::string& word);
    void makeWordAudioFile(const std::string& word);
    void saveWord(const std::string& word);
    std::size_t countWordRecords();
    void scheduleNextWord();
    void stopSession();

    std::shared_ptr<PopOverPresentationManager> popOverPresentationManager;
    int countTimes = 0;
    kit::SpeechSynthesizer synth;
    std::filesystem::path url;
    SpokenAudioFileMaker maker;
    // The play of the current word: its file, engine and player node.
    VoiceEffectsChain chain;

protected:
    void listenWordsStep() override { listenWords(); }
    // Each word is spoken into a sound file and played back through the voice's effects,
    // resampled for the output.
    std::span<const kit::Engine> wordEngines() const override {
        static constexpr kit::Engine engines[] = {kit::Engine::Speech, kit::Engine::SoundFiles, kit::Engine::Resampler};
        return engines;
    }
};

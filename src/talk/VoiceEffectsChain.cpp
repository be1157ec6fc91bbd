/*
 * Turns a stored voice name into a played word. applyVoiceEffect looks the name up in voiceTable
 * and passes its row to playWithEffects. playWithEffects builds a fresh engine with a player, a
 * time-pitch unit and, when the row asks for them, the echo and reverb units, then schedules
 * audioFile and starts. Completion goes to the static stopPlayback with a weak pointer to that
 * play's engine. configureAudioSession sets the shared session apart from any play.
 */
#include "talk/VoiceEffectsChain.h"

#include <fmt/format.h>

#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioPlayerNode.h"
#include "kit/audio/AudioSession.h"
#include "kit/audio/AudioUnits.h"
#include "kit/core/Console.h"
#include "kit/core/Engines.h"
#include "kit/core/UserDefaults.h"

const VoiceSettings* voiceNamed(const std::string& name) {
    // A linear, case-sensitive match over the six rows; the first equal name wins.
    for (const auto& v : voiceTable)
        if (name == v.name) return &v;
    return nullptr;
}

VoiceEffectsChain::~VoiceEffectsChain() = default;

void VoiceEffectsChain::applyVoiceEffect() {
    const std::optional<std::string> name = kit::UserDefaults::standard().string("spokenName");
    kit::log("The voice name is " + (name ? fmt::format("Optional(\"{}\")", *name) : std::string("nil")));
    // A missing or unknown name returns before any graph is built, so the previous play's engine
    // is left as it was.
    if (!name) return;
    const VoiceSettings* v = voiceNamed(*name);
    if (!v) return;
    playWithEffects(v->rate, v->pitch, v->echo, v->reverb, v->hallPreset);
}

void VoiceEffectsChain::playWithEffects(std::optional<float> rate, std::optional<float> pitch, bool echo, bool reverb,
                                        bool hallPreset) {
    auto engine = kit::AudioEngine::make();
    auto player = std::make_shared<kit::AudioPlayerNode>();
    // The fields take the new engine and player first, dropping this chain's hold on the previous
    // play's graph.
    audioEngine = engine;
    audioPlayerNode = player;
    engine->attach(player);

    auto timePitch = std::make_shared<kit::AudioUnitTimePitch>();
    if (pitch) timePitch->setPitch(*pitch);
    if (rate) timePitch->setRate(*rate);
    engine->attach(timePitch);

    auto distortion = std::make_shared<kit::AudioUnitDistortion>();
    distortion->loadFactoryPreset(kit::AudioUnitDistortionPreset::MultiEcho1);
    engine->attach(distortion);

    auto reverbUnit = std::make_shared<kit::AudioUnitReverb>();
    if (hallPreset) {
        reverbUnit->loadFactoryPreset(kit::AudioUnitReverbPreset::MediumHall);
        reverbUnit->setWetDryMix(16);
    } else {
        reverbUnit->loadFactoryPreset(kit::AudioUnitReverbPreset::Cathedral);
        reverbUnit->setWetDryMix(50);
    }
    engine->attach(reverbUnit);

    // Without the effects engine the voice still plays, without its echo and reverb.
    if (echo || reverb) {
        if (auto ready = kit::requireEngine(kit::Engine::Effects); !ready) {
            kit::log(ready.error().description);
            echo = reverb = false;
        }
    }
    // Nodes join in order, and each neighbouring pair is connected in 44.1 kHz mono. Dakota, with
    // reverb only, gives player, time-pitch, reverb, output; Alex gives player, time-pitch,
    // output.
    std::vector<std::shared_ptr<kit::AudioNode>> chain{player, timePitch};
    if (echo) chain.push_back(distortion);
    if (reverb) chain.push_back(reverbUnit);
    chain.push_back(engine->outputNode());
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        (void)engine->connect(chain[i], chain[i + 1], kit::AudioFormat::standard(44100, 1));

    player->stop();
    if (!audioFile) return;  // nothing rendered yet: nothing to play
    // The completion keeps only a weak pointer to this play's engine. If nothing else holds that
    // engine by then, stopPlayback receives null and returns.
    std::weak_ptr<kit::AudioEngine> played = engine;
    auto scheduled = player->scheduleFile(
        audioFile, std::nullopt, kit::AudioPlayerNodeCompletionCallbackType::DataPlayedBack,
        [played](kit::AudioPlayerNodeCompletionCallbackType, const kit::Status& st) {
            if (!st) kit::log("showAlert " + st.error().localizedDescription());  // the file broke off part way
            stopPlayback(played.lock());
        });
    // A scheduling or start failure is logged, and the player is never told to play.
    if (!scheduled) {
        kit::log("showAlert " + scheduled.error().localizedDescription());
        return;
    }
    if (auto st = engine->start(); !st) {
        kit::log("showAlert " + st.error().localizedDescription());
        return;
    }
    player->play();
}

void VoiceEffectsChain::stopPlayback(const std::shared_ptr<kit::AudioEngine>& finishedEngine) {
    kit::log("Done playing");
    if (!finishedEngine) return;
    finishedEngine->stop();
    finishedEngine->reset();
}

void VoiceEffectsChain::configureAudioSession() {
    auto& session = kit::AudioSession::sharedInstance();
    auto st = session.setCategory(
        kit::AudioSessionCategory::PlayAndRecord, kit::AudioSessionMode::Default,
        kit::AudioSessionCategoryOptions::AllowBluetooth | kit::AudioSessionCategoryOptions::DefaultToSpeaker);
    // Activation is tried only after the category is set, and one log covers a failure of either
    // step.
    if (st) st = session.setActive(true);
    if (!st) kit::log("Failed to configure audio session: " + st.error().localizedDescription());
}

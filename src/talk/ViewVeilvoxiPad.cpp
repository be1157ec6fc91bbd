/*
 * Runs a repeating word session. actionStart opens a session and schedules a drawn wait. Each
 * listenWords, reached through the base's listenWordsStep, draws a word, renders it to "text.wav"
 * in Documents, plays it through chain with the stored voice, stores it and fades it in with a
 * mark. Two seconds later, scheduleNextWord starts the next wait. With savedCountry "GB",
 * countTimes caps the run. stopSession, used by Stop, card reading and leaving the screen, cancels
 * the wait and closes the session. The settings segue builds a PopOverPresentationManager, kept
 * until the screen disappears with nothing presented.
 */
#include "talk/ViewVeilvoxiPad.h"

#include "app/Records.h"
#include "kit/audio/AudioFile.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "talk/Reminders.h"
#include "talk/WordTable.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(ViewVeilvoxiPad);

// Every word is rendered to this one Documents path, so each file replaces the previous word's.
ViewVeilvoxiPad::ViewVeilvoxiPad() : url(kit::Paths::documents() / "text.wav") {
    action("actionStart", [this](kit::View* s) { actionStart(s); });
    action("actionStop", [this](kit::View* s) { actionStop(s); });
    action("actionCardReading", [this](kit::View* s) { actionCardReading(s); });
    action("actionSettingsVoices", [this](kit::View* s) { actionSettingsVoices(s); });
}

void ViewVeilvoxiPad::viewDidLoad() {
    TalkerScreen::viewDidLoad();
    becomeNotificationDelegate();
    loadRedLightFrames();
    textHere->setText("Ask question and click start \u26a0\ufe0f");
    synth.setDelegate(this);
    loadInterstitial();
    logLanguage();
    loadRadarAndRedLight();
    takeRecordsContext();
    showTitleForRegion();
    VoiceEffectsChain::configureAudioSession();
    auto& defaults = kit::UserDefaults::standard();
    // Alex is written only when no voice name is stored yet. Its voiceTable row has echo and
    // reverb off, so it plays through the time-pitch unit alone.
    if (!defaults.has(SettingsKey::spokenName)) {
        kit::log("ViewDidLoad. Voive selected to Alex");
        defaults.setString(SettingsKey::spokenName, "Alex");
    }
    WordTable::buildWordList(resultList);
}

void ViewVeilvoxiPad::viewDidAppear(bool animated) {
    TalkerScreen::viewDidAppear(animated);
    kit::log("ViewVeilvoxiPad. ViewDidAppear!!");
    countTimes = 0;
}

void ViewVeilvoxiPad::viewDidDisappear(bool animated) {
    TalkerScreen::viewDidDisappear(animated);
    stopSession();
    // The sheet's manager holds this screen: let both go once nothing is presented.
    if (!presentedViewController()) popOverPresentationManager.reset();
}

void ViewVeilvoxiPad::speechSynthesizerDidFinish(kit::SpeechSynthesizer&, const kit::SpeechUtterance&) {
    kit::log("Speech synthesizer finished");
}

void ViewVeilvoxiPad::actionStart(kit::View*) {
    if (!enginesReady()) return;
    prepareReminders(ReminderVariant::Session);
    openSession();
    showWaiting();
    btStart->setHidden(true);
    textHere->setText("");
    cancelWait();
    double wait = drawWait();
    // countTimes restarts at zero for each session; scheduleNextWord counts the words after that.
    countTimes = 0;
    scheduleWait(wait);
}

void ViewVeilvoxiPad::listenWords() {
    showStill();
    std::string word = WordTable::randomWord(resultList);
    speechText(word);
    std::string mark = WordTable::wordMark();
    textHere->setAlpha(0);
    textHere->setText(word + mark);
    std::weak_ptr<kit::View> shown = textHere.get();
    kit::View::animate(
        1.0, 0, kit::TimingFunction::Linear,
        [shown] {
            if (auto v = shown.lock()) v->setAlpha(1);
        },
        [](bool) { kit::log("Animation completed"); });
    // The next wait is not scheduled until two seconds after the word, inside the same session.
    afterInSession(2.0, [](TalkerScreen& s) { static_cast<ViewVeilvoxiPad&>(s).scheduleNextWord(); });
}

void ViewVeilvoxiPad::speechText(const std::string& word) {
    // The audio is made through a callback, and the word is stored without waiting for it.
    makeWordAudioFile(word);
    saveWord(word);
    kit::log("ViewVeilvoxiPad. Function speechText. Traza 1");
}

void ViewVeilvoxiPad::makeWordAudioFile(const std::string& word) {
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    maker.makeAudioFile(word, url, [weak, word](bool success, int) {
        // A screen that is gone plays nothing more.
        auto self = std::static_pointer_cast<ViewVeilvoxiPad>(weak.lock());
        if (!self) return;
        if (!success) {
            kit::log("Error creating audio file: The speech could not be written");
        } else {
            kit::log("Made audio file with " + word);
            auto file = kit::AudioFile::openForReading(self->url);
            if (file)
                self->chain.audioFile = *file;
            else
                kit::log("Error creating audio file: " + file.error().localizedDescription());
        }
        self->chain.applyVoiceEffect();
    });
}

void ViewVeilvoxiPad::saveWord(const std::string& word) {
    if (!managedObjextContext) return;
    // Only the word is stored here, unlike the question screen's question-and-answer record.
    if (storeWord(*managedObjextContext, word)) kit::log("Num de records is " + std::to_string(countWordRecords()));
}

std::size_t ViewVeilvoxiPad::countWordRecords() {
    if (!managedObjextContext) return 0;
    auto n = managedObjextContext->count(Words::entityName);
    if (!n) {
        kit::log("Could not load data from database " + n.error().localizedDescription());
        return 0;
    }
    return *n;
}

void ViewVeilvoxiPad::scheduleNextWord() {
    double wait = drawWait();
    // With "GB", the count caps a session. After word n, countTimes is n-1 when checked, so word 9
    // finds 8 > 7 and ends the session with Start shown again. Elsewhere, waits go on until Stop.
    if (savedCountry() == "GB") {
        kit::log("Country is GB. Times is " + std::to_string(countTimes));
        if (countTimes > 7) {
            kit::log("Stopped due 8 times");
            btStart->setHidden(false);
            showStill();
            countTimes = 0;
            cancelWait();
            closeSession();
            return;
        }
        scheduleWait(wait);
        showWaiting();
        ++countTimes;
    } else {
        kit::log("Country is not GB");
        scheduleWait(wait);
        showWaiting();
    }
}

void ViewVeilvoxiPad::stopSession() {
    btStart->setHidden(false);
    showStill();
    cancelWait();
    // The step two seconds after a word belongs to the session that ends here.
    closeSession();
}

void ViewVeilvoxiPad::actionStop(kit::View*) {
    stopSession();
}

void ViewVeilvoxiPad::actionCardReading(kit::View*) {
    kit::log("Card reading button pressed");
    stopSession();
    presentCardReading();
}

void ViewVeilvoxiPad::actionSettingsVoices(kit::View*) {
    // prepareForSegue builds the popover's manager for this identifier.
    performSegue("segueSettingsVoices", this);
}

void ViewVeilvoxiPad::prepareForSegue(kit::StoryboardSegue& segue, kit::ViewController*) {
    kit::log("Call ViewVeilvoxiPad. Function Prepare.");
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(segue.destination);
    // Only a destination wrapped in a navigation controller is handled; any other destination gets
    // nothing.
    if (!nav) {
        kit::log("Hago un return ");
        return;
    }
    if (segue.identifier.empty()) return;
    if (segue.identifier == "segueSettingsVoices") {
        kit::log("Function Prepare. The Segue is segueSettingsVoices.");
        // Each presentation replaces the manager. The manager holds this screen while the screen
        // holds it, until viewDidDisappear drops it with nothing presented.
        popOverPresentationManager = std::make_shared<PopOverPresentationManager>(
            nav, std::static_pointer_cast<kit::ViewController>(shared_from_this()));
        PopOverPresentationManager::attach(popOverPresentationManager);
    }
}

#pragma once
// The listening screens from the real interface file, shown in a window, with a WAV file for
// the microphone, the null sink in step with the manual clock, and a grammar for espeak speech.
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioTestSupport.h"
#include "SpeechTestSupport.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "kit/audio/AudioSession.h"
#include "kit/audio/AudioSystem.h"
#include "kit/audio/SpeechRecognizer.h"
#include "kit/core/Config.h"
#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/NavigationController.h"

namespace listentest {

class ListenTest : public kit::test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::AudioSystem::shared().setOutputMode(kit::AudioOutputMode::Null);
        kit::Config::shared().set("speechGrammar", kit::test::writeGrammar(home()).string());
        kit::Config::shared().set("microphonePermission", "granted");
        kit::Config::shared().set("speechRecognitionPermission", "authorized");
        app = std::make_shared<AppDelegate>();
    }
    void TearDown() override {
        window.reset();
        settle();
        kit::SpeechRecognizer::decodingQueue().waitUntilIdle();
        app.reset();
        KitTest::TearDown();
    }
    // Speech for the microphone: the sentences with a second of silence around each.
    void microphone(const std::vector<std::string>& sentences, double tail = 1.0) {
        auto audio = kit::test::spokenSentences(sentences, 1.0);
        audio.append(kit::test::silence(tail, 44100));
        auto mic = home() / "mic.wav";
        ASSERT_TRUE(kit::test::writeFile(mic, audio));
        kit::AudioSystem::shared().setMicrophoneFile(mic);
    }
    template <typename T>
    std::shared_ptr<T> show(const std::string& identifier) {
        auto sb = kit::Storyboard::load(kit::Device::current().isPad() ? "Main_iPad" : "Main");
        EXPECT_TRUE(sb.ok()) << sb.error().description;
        auto vc = std::dynamic_pointer_cast<T>((*sb)->instantiateViewController(identifier));
        EXPECT_TRUE(vc);
        nav = std::make_shared<kit::NavigationController>(vc);
        window = kit::Window::make();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        runDue();
        return vc;
    }
    // Work on other threads (decoding, export, waveform) comes back before the clock moves on.
    void settle() {
        auto& loop = kit::RunLoop::main();
        loop.runUntil(
            [&] { return kit::DispatchQueue::backgroundWorkInFlight() == 0 && loop.timeUntilNextTask() != 0; }, 20);
    }
    // Simulated seconds in small steps, as a tour waits.
    void wait(double seconds) {
        double left = seconds;
        while (left > 1e-9) {
            const double step = std::min(left, 1.0 / 30);
            advance(step);
            settle();
            left -= step;
        }
    }
    std::filesystem::path recordingWav() const { return kit::Paths::documents() / "recording.wav"; }
    std::filesystem::path recordingsDir() const { return kit::Paths::documents() / "recordings"; }
    template <typename T = kit::ViewController>
    T* presented(kit::ViewController& vc) {
        return dynamic_cast<T*>(vc.presentedViewController());
    }

    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<kit::Window> window;
};

}  // namespace listentest

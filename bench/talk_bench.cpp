// The talkers, side by side with the standard tools doing the same job in the same run:
//   word_table/reveal          the scrambled word table revealed into a talker's word list;
//   word_to_play/ours/VOICE    the session talker's listenWords() until the word's play has
//                              started: spoken to a file, the file closed and in place, the
//                              voice's graph running (the word is also shown and stored);
//   word_to_play/espeak-ng+sox/VOICE
//                              `espeak-ng -w` then `sox ... tempo ... pitch [reverb]` on the
//                              same words, less the same two commands on one letter: their work
//                              without their two process starts;
//   text40_to_play/...         the same with forty words in one text (the talker's rendering and
//                              voice), where starting the commands weighs little;
//   store/save_count/...       saving one word and counting the records with 100 000 words
//                              stored, against `sqlite3` doing the insert and the count on a
//                              copy of the same file (once per command, and a hundred pairs in
//                              one command for the cost without the start-up);
//   store/open_list/...        pushing the list of words (load, newest first, the first screen
//                              of cells made; "drawn": and the picture drawn; "load_only": the
//                              load alone), against `sqlite3 -batch` selecting the same rows;
//   store/trim_gb/...          the "GB" trim from 100 000 words to the 45 newest, against
//                              `sqlite3` with one DELETE on a copy of the same file;
//   waiting/draws_10s          a waiting session talker over 10 s of the manual clock, a picture
//                              every 1/60 s: the pictures that changed and the renderer's content
//                              draws, against the frames the red light and the radar showed.
// Rows marked with median_ms are timed per iteration (manual time); the command rows time the
// whole command, started with posix_spawn, except where said.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "Command.h"
#include "Host.h"
#include "Program.h"
#include "RunDir.h"
#include "app/AppDelegate.h"
#include "app/Records.h"
#include "app/RecordsVCWords.h"
#include "kit/audio/AudioEngine.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/UserDefaults.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/NavigationController.h"
#include "talk/ViewDecide.h"
#include "talk/ViewVeilvoxiPad.h"
#include "talk/WordTable.h"
#include "ui/SettingsKeys.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStoredWords = 100000;
constexpr const char* kDate = "12, December  21:40";

std::filesystem::path workDir() {
    static const std::filesystem::path dir = bench::makeRunDir("umbra-talk-bench");
    return dir;
}

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Per-iteration times kept for the median (the goals are medians).
struct Timings {
    std::vector<double> ms;
    void add(benchmark::State& state, double seconds) {
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
    }
    void report(benchmark::State& state) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
    }
    // Times `commands`, run one after the other while they succeed; false (and the row skipped
    // with `failure`) when one of them failed.
    bool addCommands(benchmark::State& state, std::initializer_list<std::vector<std::string>> commands,
                     const char* failure) {
        auto t0 = Clock::now();
        bool ok = true;
        for (const auto& command : commands)
            if (!(ok = bench::runCommand(command))) break;
        add(state, secondsSince(t0));
        if (!ok) state.SkipWithError(failure);
        return ok;
    }
    // Times the commands' own work: `commands` less `baseline`, the same commands on a minimal
    // input run just before, whose time is the processes' start, loading and set-up.
    bool addCommandsWork(benchmark::State& state, std::initializer_list<std::vector<std::string>> commands,
                         std::initializer_list<std::vector<std::string>> baseline, const char* failure) {
        auto run = [](std::initializer_list<std::vector<std::string>> list) -> double {
            auto t0 = Clock::now();
            for (const auto& command : list)
                if (!bench::runCommand(command)) return -1;
            return secondsSince(t0);
        };
        const double base = run(baseline);
        const double full = base < 0 ? -1 : run(commands);
        if (full < 0) {
            state.SkipWithError(failure);
            return false;
        }
        add(state, std::max(0.0, full - base));
        return true;
    }
};

// The running program, launched in-process on the manual clock (phone profile), on the chooser.
kit::Window* appWindow() {
    static kit::Window* window = [] {
        HostOptions o = bench::startProgram(workDir() / "home", 9);
        kit::Console::shared().startCapture();  // the program's console lines stay out of the report
        auto tour = workDir() / "to-chooser.txt";
        std::ofstream(tour) << "wait 2\ntap tab1\nwait 1\n";
        if (runScript(tour.string(), o) != 0) {
            std::fprintf(stderr, "the talker tab could not be opened\n");
            std::exit(1);
        }
        return keyWindow();
    }();
    return window;
}

// The navigation controller of the talker tab: the one rooted at the chooser.
kit::NavigationController* findTalkNavigation(kit::ViewController* vc) {
    if (!vc) return nullptr;
    if (auto* nav = dynamic_cast<kit::NavigationController*>(vc);
        nav && !nav->viewControllers().empty() && dynamic_cast<ViewDecide*>(nav->viewControllers().front().get()))
        return nav;
    for (const auto& child : vc->childViewControllers())
        if (auto* nav = findTalkNavigation(child.get())) return nav;
    return findTalkNavigation(vc->presentedViewController());
}

kit::NavigationController& talkNavigation() {
    auto* nav = findTalkNavigation(appWindow()->rootViewController().get());
    if (!nav) {
        std::fprintf(stderr, "the talker tab has no navigation controller\n");
        std::exit(1);
    }
    return *nav;
}

// The session talker, pushed on the chooser as its button does.
std::shared_ptr<ViewVeilvoxiPad> sessionTalker() {
    static std::shared_ptr<ViewVeilvoxiPad> talker = [] {
        auto& nav = talkNavigation();
        auto t = std::dynamic_pointer_cast<ViewVeilvoxiPad>(
            nav.storyboardRef()->instantiateViewController("viewVeilvoxiPadId"));
        if (!t) {
            std::fprintf(stderr, "no session talker in the interface file\n");
            std::exit(1);
        }
        nav.pushViewController(t, false);
        kit::RunLoop::main().advance(1);
        appWindow()->layoutIfNeeded();
        return t;
    }();
    return talker;
}

// ---- the word table ----

void BM_RevealWordTable(benchmark::State& state) {
    const auto& table = scrambledWordTable();  // made once, as in the program
    for (auto _ : state) {
        std::vector<std::string> words;
        WordTable::buildWordList(words, table);
        benchmark::DoNotOptimize(words.data());
    }
    state.counters["words"] = static_cast<double>(table.size());
}

// ---- a word to its play ----

// Runs the loop until the talker plays on an engine other than `before`; false when that did not
// happen within 10 s.
bool newPlayStarted(ViewVeilvoxiPad& talker, const std::shared_ptr<kit::AudioEngine>& before) {
    return kit::RunLoop::main().runUntil(
        [&] {
            const auto& e = talker.chain.audioEngine;
            return e && e != before && e->isRunning();
        },
        10.0);
}

// The words our rows spoke, in order, for the command rows to speak too.
std::vector<std::string> g_spokenWords;

std::string lastMadeWord() {
    static const std::string prefix = "Made audio file with ";
    auto lines = kit::Console::shared().lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(prefix, 0) == 0) return it->substr(prefix.size());
    return {};
}

void BM_WordToPlay(benchmark::State& state, const VoiceSettings voice) {
    auto talker = sessionTalker();
    auto& loop = kit::RunLoop::main();
    kit::UserDefaults::standard().setString(SettingsKey::spokenName, voice.name);
    Timings t;
    for (auto _ : state) {
        kit::Console::shared().clear();
        auto before = talker->chain.audioEngine;
        auto t0 = Clock::now();
        talker->listenWords();
        bool started = newPlayStarted(*talker, before);
        t.add(state, secondsSince(t0));
        if (!started) {
            state.SkipWithError("the word's play did not start");
            break;
        }
        g_spokenWords.push_back(lastMadeWord());
        // End the session's next step and let the word play out on the manual clock.
        talker->stopSession();
        loop.advance(3);
    }
    t.report(state);
}

std::vector<std::string> soxVoiceArgs(const VoiceSettings& voice, const std::string& in, const std::string& out) {
    std::vector<std::string> args{"sox",   in,
                                  "-r",    "44100",
                                  out,     "tempo",
                                  "-s",    fmt::format("{}", voice.rate),
                                  "pitch", fmt::format("{}", voice.pitch)};
    if (voice.reverb)
        for (const char* a : {"reverb", "65", "45", "80", "0", "15"}) args.emplace_back(a);
    return args;
}

// The two commands' work on the word, without their two starts: both on one letter first, and
// that time taken off.
void BM_EspeakSoxWord(benchmark::State& state, const VoiceSettings voice) {
    const auto spoken = (workDir() / "espeak-word.wav").string();
    const auto voiced = (workDir() / "sox-word.wav").string();
    const auto letter = (workDir() / "espeak-letter.wav").string();
    const auto letterVoiced = (workDir() / "sox-letter.wav").string();
    std::vector<std::string> words = g_spokenWords;
    if (words.empty()) words.emplace_back("shadow");
    Timings t;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& word = words[i++ % words.size()];
        if (!t.addCommandsWork(state, {{"espeak-ng", "-w", spoken, word}, soxVoiceArgs(voice, spoken, voiced)},
                               {{"espeak-ng", "-w", letter, "a"}, soxVoiceArgs(voice, letter, letterVoiced)},
                               "espeak-ng or sox failed"))
            break;
    }
    t.report(state);
}

// Forty words of the table in one text: long enough that starting the two commands does not
// decide the comparison.
const std::string& longText() {
    static const std::string text = [] {
        std::vector<std::string> words;
        WordTable::buildWordList(words);
        std::string joined;
        for (std::size_t i = 0; i < 40; ++i) joined += (i ? " " : "") + words[(i * 50) % words.size()];
        return joined;
    }();
    return text;
}

// The long text through the session talker's rendering and voice, until its play has started.
void BM_LongTextToPlay(benchmark::State& state, const VoiceSettings voice) {
    auto talker = sessionTalker();
    kit::UserDefaults::standard().setString(SettingsKey::spokenName, voice.name);
    Timings t;
    for (auto _ : state) {
        auto before = talker->chain.audioEngine;
        auto t0 = Clock::now();
        talker->makeWordAudioFile(longText());
        bool started = newPlayStarted(*talker, before);
        t.add(state, secondsSince(t0));
        if (!started) {
            state.SkipWithError("the text's play did not start");
            break;
        }
        VoiceEffectsChain::stopPlayback(talker->chain.audioEngine);
    }
    t.report(state);
    state.counters["words"] = 40;
}

void BM_EspeakSoxLong(benchmark::State& state, const VoiceSettings voice) {
    const auto spoken = (workDir() / "espeak-long.wav").string();
    const auto voiced = (workDir() / "sox-long.wav").string();
    Timings t;
    for (auto _ : state)
        if (!t.addCommands(state, {{"espeak-ng", "-w", spoken, longText()}, soxVoiceArgs(voice, spoken, voiced)},
                           "espeak-ng or sox failed"))
            break;
    t.report(state);
    state.counters["words"] = 40;
}

// ---- the records store with 100 000 words ----

// A closed store file holding kStoredWords words, made once (its copies serve the commands and
// the trim), and the same words added to the program's own store.
const std::filesystem::path& filledStore() {
    static const std::filesystem::path master = [] {
        appWindow();
        auto* app = AppDelegate::shared();
        auto model = app->persistentContainer().managedObjectModel();
        auto path = workDir() / "master" / "DbData.sqlite";
        std::filesystem::create_directories(path.parent_path());
        auto fill = [](kit::ManagedObjectContext& context) {
            std::vector<std::string> words;
            WordTable::buildWordList(words);
            for (int i = 0; i < kStoredWords; ++i) {
                Words w = Words::insert(context);
                w.setWord(words[static_cast<std::size_t>(i) % words.size()]);
                w.setCurrentDate(std::string(kDate));
            }
            if (auto st = context.save(); !st) {
                std::fprintf(stderr, "cannot fill the store: %s\n", st.error().description.c_str());
                std::exit(1);
            }
        };
        {
            kit::PersistentContainer container("DbData", model);
            container.setStoreURL(path);
            container.loadPersistentStores([](std::optional<kit::Error> e) {
                if (e) {
                    std::fprintf(stderr, "%s\n", e->description.c_str());
                    std::exit(1);
                }
            });
            fill(*container.viewContext());
        }  // closed: the file holds every word
        fill(*app->persistentContainer().viewContext());
        return path;
    }();
    return master;
}

// A fresh copy of the filled store, named `name`.sqlite in the work folder.
std::filesystem::path storeCopy(const std::string& name) {
    auto copy = workDir() / (name + ".sqlite");
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(copy.string() + suffix);
    std::filesystem::copy_file(filledStore(), copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

std::string insertSql(const std::string& word) {
    return fmt::format("INSERT INTO \"Words\" (\"word\", \"currentDate\") VALUES ('{}', '{}');", word, kDate);
}

// The session talker's own step after a word: store it, then count the records.
void BM_SaveAndCount(benchmark::State& state) {
    filledStore();
    auto talker = sessionTalker();
    Timings t;
    for (auto _ : state) {
        auto t0 = Clock::now();
        talker->saveWord("shadow");
        t.add(state, secondsSince(t0));
    }
    t.report(state);
    state.counters["records"] = static_cast<double>(talker->countWordRecords());
}

void BM_SqliteSaveAndCount(benchmark::State& state) {
    const int pairs = static_cast<int>(state.range(0));
    const auto copy = storeCopy("save-count").string();
    std::string sql;
    for (int i = 0; i < pairs; ++i) sql += insertSql("shadow") + " SELECT COUNT(*) FROM \"Words\";";
    Timings t;
    for (auto _ : state)
        if (!t.addCommands(state, {{"sqlite3", copy, sql}}, "sqlite3 failed")) break;
    t.report(state);
    if (!t.ms.empty()) state.counters["median_ms_per_pair"] = t.ms[t.ms.size() / 2] / pairs;
}

// Opening the list from the chooser: the screen made and pushed, the words loaded, newest first,
// and the first screen of cells made and laid out; with `drawn`, the window's picture drawn too
// (the list's content from scratch at the device scale). The list starts empty, as in a fresh
// process.
void openList(benchmark::State& state, bool drawn) {
    filledStore();
    auto& nav = talkNavigation();
    while (nav.viewControllers().size() > 1) nav.popViewController(false);
    auto* w = appWindow();
    kit::Renderer renderer;
    renderer.update(*w);
    Timings t;
    std::size_t rows = 0, cells = 0;
    for (auto _ : state) {
        wordsList.clear();
        auto t0 = Clock::now();
        auto list =
            std::dynamic_pointer_cast<RecordsVCWords>(nav.storyboardRef()->instantiateViewController("RecordsVCWords"));
        nav.pushViewController(list, false);
        w->layoutIfNeeded();
        if (drawn) benchmark::DoNotOptimize(renderer.update(*w).data());
        t.add(state, secondsSince(t0));
        rows = wordsList.size();
        cells = list && list->tableView ? list->tableView->visibleCells().size() : 0;
        nav.popViewController(false);
        w->layoutIfNeeded();
        renderer.update(*w);
    }
    t.report(state);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["cells"] = static_cast<double>(cells);
    wordsList.clear();
}
void BM_OpenList(benchmark::State& state) {
    openList(state, false);
}
void BM_OpenListDrawn(benchmark::State& state) {
    openList(state, true);
}

// The load alone: every record fetched (as faults) and put newest first, from an empty list.
void BM_LoadWords(benchmark::State& state) {
    filledStore();
    auto context = AppDelegate::shared()->persistentContainer().viewContext();
    Timings t;
    for (auto _ : state) {
        wordsList.clear();
        auto t0 = Clock::now();
        loadWords(*context);
        t.add(state, secondsSince(t0));
    }
    t.report(state);
    state.counters["rows"] = static_cast<double>(wordsList.size());
    wordsList.clear();
}

void BM_SqliteSelectList(benchmark::State& state) {
    const auto copy = storeCopy("select").string();
    Timings t;
    const std::string sql = "SELECT \"word\", \"currentDate\" FROM \"Words\" ORDER BY \"_pk\" DESC;";
    for (auto _ : state)
        if (!t.addCommands(state, {{"sqlite3", "-batch", copy, sql}}, "sqlite3 failed")) break;
    t.report(state);
}

// The list's trim for the region "GB" on a fresh copy of the 100 000 words each time.
void BM_TrimGB(benchmark::State& state) {
    filledStore();
    auto model = AppDelegate::shared()->persistentContainer().managedObjectModel();
    auto& defaults = kit::UserDefaults::standard();
    const auto savedRegion = defaults.string(SettingsKey::savedCountry);
    defaults.setString(SettingsKey::savedCountry, "GB");
    Timings t;
    std::size_t left = 0;
    for (auto _ : state) {
        auto copy = storeCopy("trim");
        kit::PersistentContainer container("DbData", model);
        container.setStoreURL(copy);
        container.loadPersistentStores([](std::optional<kit::Error>) {});
        auto screen = std::make_shared<RecordsVCWords>();
        screen->managedObjextContext = container.viewContext();
        auto t0 = Clock::now();
        screen->trimWordsForRegion();
        t.add(state, secondsSince(t0));
        wordsList.clear();
        auto n = container.viewContext()->count(Words::entityName);
        left = n ? *n : 0;
    }
    t.report(state);
    state.counters["records_left"] = static_cast<double>(left);
    if (savedRegion)
        defaults.setString(SettingsKey::savedCountry, *savedRegion);
    else
        defaults.remove(SettingsKey::savedCountry);
}

void BM_SqliteTrim(benchmark::State& state) {
    const std::string sql =
        "DELETE FROM \"Words\" WHERE \"_pk\" NOT IN "
        "(SELECT \"_pk\" FROM \"Words\" ORDER BY \"_pk\" DESC LIMIT 45);";
    Timings t;
    for (auto _ : state) {
        auto copy = storeCopy("trim-sqlite").string();
        if (!t.addCommands(state, {{"sqlite3", copy, sql}}, "sqlite3 failed")) break;
    }
    t.report(state);
}

// ---- the waiting talker's pictures ----

void BM_WaitingDraws(benchmark::State& state) {
    auto talker = sessionTalker();
    auto& nav = talkNavigation();
    if (nav.topViewController() != talker.get()) nav.pushViewController(talker, false);
    auto* w = appWindow();
    auto& loop = kit::RunLoop::main();
    double draws = 0, ownDraws = 0, frames = 0, stepsWithNewFrame = 0, pictures = 0;
    for (auto _ : state) {
        talker->stopSession();
        kit::Renderer renderer;
        talker->actionStart(nullptr);
        loop.advance(1.0 / 60);
        w->layoutIfNeeded();
        renderer.update(*w);
        renderer.watchContentDraws(*talker->topRojo->layer());
        renderer.watchContentDraws(*talker->imgRadar->layer());
        const auto drawsBefore = renderer.contentDrawCount();
        // A frame is what a view shows: its picture, and the frame within an animated picture (the
        // radar is one animated GIF).
        auto frameOf = [](const kit::ImageView& v) { return std::pair(v.displayedImage(), v.currentFrameIndex()); };
        auto red = frameOf(*talker->topRojo);
        auto radar = frameOf(*talker->imgRadar);
        int shown = 0, newFrameSteps = 0, redrawn = 0;
        for (int i = 0; i < 600; ++i) {  // 10 s at 60 pictures a second, less than the 20 s wait
            loop.advance(1.0 / 60);
            w->layoutIfNeeded();
            bool changed = false;
            renderer.update(*w, &changed);
            redrawn += changed ? 1 : 0;
            bool newFrame = false;
            if (auto r = frameOf(*talker->topRojo); r != red) red = r, ++shown, newFrame = true;
            if (auto r = frameOf(*talker->imgRadar); r != radar) radar = r, ++shown, newFrame = true;
            newFrameSteps += newFrame ? 1 : 0;
        }
        draws = static_cast<double>(renderer.contentDrawCount() - drawsBefore);
        ownDraws = static_cast<double>(renderer.contentDrawCount(*talker->topRojo->layer()) +
                                       renderer.contentDrawCount(*talker->imgRadar->layer()));
        frames = shown;
        stepsWithNewFrame = newFrameSteps;
        pictures = redrawn;
        talker->stopSession();
    }
    // content_draws counts every view drawn, light_and_radar_draws the two views' own draws. On the
    // phone the light's lower edge overlaps the radar by a few points, so a new frame of either one
    // draws both again (clipped to the damage); the picture changes only in the steps where a
    // frame changed.
    state.counters["content_draws"] = draws;
    state.counters["light_and_radar_draws"] = ownDraws;
    state.counters["frames_shown"] = frames;
    state.counters["pictures_redrawn"] = pictures;
    state.counters["steps_with_new_frame"] = stepsWithNewFrame;
}

// Rows timed per iteration on a fixed number of iterations (the goals are medians).
void registerTimed(const std::string& name, void (*fn)(benchmark::State&), int iterations, int arg = 0) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->UseManualTime();
    if (arg) b->Arg(arg);
    b->Iterations(iterations);
}

int registerAll() {
    benchmark::RegisterBenchmark("word_table/reveal", BM_RevealWordTable)->Unit(benchmark::kMicrosecond);
    using VoiceRow = std::pair<const char*, void (*)(benchmark::State&, VoiceSettings)>;
    for (auto [row, fn] : {VoiceRow{"ours", BM_WordToPlay}, VoiceRow{"espeak-ng+sox", BM_EspeakSoxWord}})
        for (const auto& v : voiceTable)
            benchmark::RegisterBenchmark(fmt::format("word_to_play/{}/{}", row, v.name).c_str(), fn, v)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(30);
    for (auto [row, fn] : {VoiceRow{"ours", BM_LongTextToPlay}, VoiceRow{"espeak-ng+sox", BM_EspeakSoxLong}})
        for (const auto& v : voiceTable)
            benchmark::RegisterBenchmark(fmt::format("text40_to_play/{}/{}", row, v.name).c_str(), fn, v)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(10);
    registerTimed("store/save_count/ours", BM_SaveAndCount, 100);
    registerTimed("store/save_count/sqlite3_command", BM_SqliteSaveAndCount, 30, 1);
    registerTimed("store/save_count/sqlite3_command_x100", BM_SqliteSaveAndCount, 5, 100);
    registerTimed("store/open_list/ours", BM_OpenList, 15);
    registerTimed("store/open_list/ours_drawn", BM_OpenListDrawn, 15);
    registerTimed("store/open_list/ours_load_only", BM_LoadWords, 15);
    registerTimed("store/open_list/sqlite3_batch", BM_SqliteSelectList, 15);
    registerTimed("store/trim_gb/ours", BM_TrimGB, 5);
    registerTimed("store/trim_gb/sqlite3_delete", BM_SqliteTrim, 5);
    benchmark::RegisterBenchmark("waiting/draws_10s", BM_WaitingDraws)->Unit(benchmark::kMillisecond)->Iterations(1);
    return 0;
}
const int registered = registerAll();

}  // namespace

int main(int argc, char** argv) {
    return bench::runThenRemove(argc, argv);
}

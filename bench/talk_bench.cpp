// The talkers, side by side with the standard tools doing the same job in the same run:
//   word_table/reveal          the scrambled word table revealed into a talker's word list;
//   word_to_play/ours/VOICE    the session talker's listenWords() until the word has played to
//                              its end (spoken to a file, the voice's graph rendered block by
//                              block as fast as it goes; the word is also shown and stored);
//   word_to_play/espeak-ng+sox/VOICE
//                              `espeak-ng --stdout --stdin | sox -t wav -D - FILE speed ... rate
//                              44100 tempo ... [reverb] channels 2` (one stretch with SoundTouch's
//                              settings, bench/SoxVoice.h; the row's label) on the same word
//                              until sox's file is written, both commands started and waiting for
//                              their input before the clock: their work without their starts;
//   text40_to_play/...         the same with forty words in one text (the talker's rendering and
//                              voice);
//   store/save_count/...       saving one word and counting the records with 100 000 words
//                              stored, against SQLite's C API doing the same insert and count on
//                              a copy of the same file;
//   store/open_list/ours...    pushing the list of words (load, newest first, the first screen
//                              of cells made; "drawn": and the picture drawn; "load_only": the
//                              load alone);
//   store/list_rows/...        the list's queries: every record's key newest first and the word
//                              and date of the first screen's rows, ours against the C API;
//   store/trim_gb/...          the "GB" trim from 100 000 words to the 45 newest, against the C
//                              API with one DELETE on a copy of the same file;
//   waiting/draws_10s          a waiting session talker over 10 s of the manual clock, a picture
//                              every 1/60 s: the pictures that changed and the renderer's content
//                              draws, against the frames the red light and the radar showed.
// Rows marked with median_ms are timed per iteration (manual time). The pairs run both sides in
// turns (bench/Pair.h), the C API on a connection opened before the clock with the settings our
// store uses (write-ahead log, synchronous=NORMAL, the same page cache).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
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
#include "Pair.h"
#include "Program.h"
#include "RunDir.h"
#include "SoxVoice.h"
#include "app/AppDelegate.h"
#include "app/Records.h"
#include "app/RecordsVCWords.h"
#include "kit/audio/AudioEngine.h"
#include "kit/audio/AudioSystem.h"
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

// The last word our row spoke, for the commands to speak too.
std::string g_lastWord = "shadow";

std::string lastMadeWord() {
    static const std::string prefix = "Made audio file with ";
    auto lines = kit::Console::shared().lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(prefix, 0) == 0) return it->substr(prefix.size());
    return {};
}

// The talker's play rendered to its end, block by block, as fast as it goes (the sound taken away
// as a sound card takes it): the voiced sound all made, the end point the commands reach when
// sox has written its file. False when the play did not end within a minute of sound.
bool playedToEnd(ViewVeilvoxiPad& talker) {
    auto engine = talker.chain.audioEngine;
    auto& audio = kit::AudioSystem::shared();
    const int blocks = static_cast<int>(60 * audio.outputFormat().sampleRate / kit::AudioSystem::kBlockFrames);
    for (int i = 0; i < blocks; ++i) {
        if (!engine || !engine->isRunning()) return true;
        audio.render(kit::AudioSystem::kBlockFrames);
        audio.clearCapture();
        kit::RunLoop::main().runDue();
    }
    return false;
}

// The sound rendered by hand while `run` goes (the program's null device otherwise plays it in
// real time).
template <typename Run>
void withRenderedSound(Run&& run) {
    auto& audio = kit::AudioSystem::shared();
    audio.setOutputMode(kit::AudioOutputMode::Capture);
    run();
    audio.clearCapture();
    audio.setOutputMode(kit::AudioOutputMode::Null);
}

// espeak-ng then sox with the voice on `text`, as one turn: `espeak-ng --stdout --stdin | sox -t
// wav - FILE ...`, both started and waiting for their input before the clock (their starts,
// loading and set-up left out), timed from the text written to sox's end, its file written.
std::optional<bench::Turn> espeakSoxTurn(const VoiceSettings& voice, const std::string& text) {
    auto sox = bench::soxVoiceArgs(voice, "-", (workDir() / "sox.wav").string());
    sox.insert(sox.begin() + 1, {"-t", "wav"});
    bench::WaitingPipeline pipeline;
    if (!pipeline.start({{"espeak-ng", "--stdout", "--stdin"}, sox})) return std::nullopt;
    const auto t0 = Clock::now();
    if (!pipeline.feed(text)) return std::nullopt;
    return bench::Turn{secondsSince(t0) * 1000, pipeline.workCpuMs()};
}

// Our side of a word: the session talker's listenWords() until its play has ended.
std::optional<bench::Turn> wordTurn(ViewVeilvoxiPad& talker) {
    kit::Console::shared().clear();
    auto before = talker.chain.audioEngine;
    auto turn = bench::timeInProcess([&] {
        talker.listenWords();
        return newPlayStarted(talker, before) && playedToEnd(talker);
    });
    if (auto word = lastMadeWord(); !word.empty()) g_lastWord = word;
    // End the session's next step.
    talker.stopSession();
    kit::RunLoop::main().advance(3);
    return turn;
}

// False, the row failed, when the sox peer would not stretch as SoundTouch does for the voice.
bool soxMatches(benchmark::State& state, const VoiceSettings& voice, bool ours) {
    if (!bench::soundTouchAgrees(voice)) {
        state.SkipWithError("the sox peer's tempo settings are not SoundTouch's (bench/SoxVoice.h)");
        return false;
    }
    if (!ours) state.SetLabel(bench::soxVoiceLabel(voice));
    return true;
}

void wordRow(benchmark::State& state, const VoiceSettings& voice, bool ours) {
    if (!soxMatches(state, voice, ours)) return;
    auto talker = sessionTalker();
    kit::UserDefaults::standard().setString(SettingsKey::spokenName, voice.name);
    withRenderedSound([&] {
        bench::pairRow(
            state, std::string("word/") + voice.name, ours, [&] { return wordTurn(*talker); },
            [&] { return espeakSoxTurn(voice, g_lastWord); });
    });
}

void BM_WordToPlay(benchmark::State& state, const VoiceSettings voice) {
    wordRow(state, voice, true);
}

void BM_EspeakSoxWord(benchmark::State& state, const VoiceSettings voice) {
    wordRow(state, voice, false);
}

// Forty words of the table in one text.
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

// Our side of the long text: the session talker's rendering and voice until its play has ended.
std::optional<bench::Turn> longTextTurn(ViewVeilvoxiPad& talker) {
    auto before = talker.chain.audioEngine;
    return bench::timeInProcess([&] {
        talker.makeWordAudioFile(longText());
        return newPlayStarted(talker, before) && playedToEnd(talker);
    });
}

void longTextRow(benchmark::State& state, const VoiceSettings& voice, bool ours) {
    if (!soxMatches(state, voice, ours)) return;
    auto talker = sessionTalker();
    kit::UserDefaults::standard().setString(SettingsKey::spokenName, voice.name);
    withRenderedSound([&] {
        bench::pairRow(
            state, std::string("text40/") + voice.name, ours, [&] { return longTextTurn(*talker); },
            [&] { return espeakSoxTurn(voice, longText()); });
    });
    state.counters["words"] = 40;
}

void BM_LongTextToPlay(benchmark::State& state, const VoiceSettings voice) {
    longTextRow(state, voice, true);
}

void BM_EspeakSoxLong(benchmark::State& state, const VoiceSettings voice) {
    longTextRow(state, voice, false);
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

// The peer of the store rows: SQLite's C API on a connection opened before the clock, with the
// settings our store opens with (the write-ahead log, NORMAL syncs, a 32 MB page cache).
struct SqliteConnection {
    sqlite3* db = nullptr;
    explicit SqliteConnection(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            !exec("SELECT count(*) FROM sqlite_master; PRAGMA journal_mode=WAL; PRAGMA cache_size = -32768; "
                  "PRAGMA synchronous = NORMAL")) {
            std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), db ? sqlite3_errmsg(db) : "no memory");
            std::exit(1);
        }
    }
    ~SqliteConnection() { sqlite3_close_v2(db); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

// A statement prepared once, for as long as its connection lives.
struct SqliteStatement {
    sqlite3_stmt* stmt = nullptr;
    SqliteStatement(const SqliteConnection& c, const char* sql) {
        sqlite3_prepare_v3(c.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    }
    ~SqliteStatement() { sqlite3_finalize(stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    // The first column of the first row as a number; -1 without a row.
    std::int64_t single() {
        const std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_reset(stmt);
        return n;
    }
};

// The session talker's own step after a word: store it, then count the records; the peer does
// the same statements (the insert in its own transaction, then the count) on a copy of the store.
void saveCountRow(benchmark::State& state, bool ours) {
    filledStore();
    auto talker = sessionTalker();
    SqliteConnection peer(storeCopy("save-count"));
    SqliteStatement insert(peer, "INSERT INTO \"Words\" (\"word\", \"currentDate\") VALUES (?, ?)");
    SqliteStatement count(peer, "SELECT COUNT(*) FROM \"Words\"");
    static std::int64_t peerRecords = 0;  // kept for the row that reports the turns taken by the other
    auto peerSide = [&] {
        return bench::timeInProcess([&] {
            if (!peer.exec("BEGIN IMMEDIATE")) return false;
            sqlite3_bind_text(insert.stmt, 1, "shadow", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert.stmt, 2, kDate, -1, SQLITE_STATIC);
            const bool inserted = sqlite3_step(insert.stmt) == SQLITE_DONE;
            sqlite3_reset(insert.stmt);
            if (!inserted || !peer.exec("COMMIT")) return false;
            peerRecords = count.single();
            return peerRecords > 0;
        });
    };
    auto oursSide = [&] {
        return bench::timeInProcess([&] {
            talker->saveWord("shadow");
            return true;
        });
    };
    bench::pairRow(state, "save_count", ours, oursSide, peerSide, 3);
    state.counters["records"] =
        ours ? static_cast<double>(talker->countWordRecords()) : static_cast<double>(peerRecords);
}

void BM_SaveAndCount(benchmark::State& state) {
    saveCountRow(state, true);
}

void BM_SqliteSaveAndCount(benchmark::State& state) {
    saveCountRow(state, false);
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

// The rows of the list's first screen (its cells show a word and its date).
constexpr std::size_t kFirstScreenRows = 8;

// The list's work in the store, side by side with SQLite's C API doing the same queries: the
// count, every record's key newest first, and the word and date of the first screen's rows.
void listRowsRow(benchmark::State& state, bool ours) {
    filledStore();
    auto context = AppDelegate::shared()->persistentContainer().viewContext();
    static std::size_t oursRows = 0, peerRows = 0;  // kept for the row that reports the other's turns
    auto oursSide = [&] {
        wordsList.clear();
        auto turn = bench::timeInProcess([&] {
            if (!loadWords(*context)) return false;
            for (std::size_t i = 0; i < kFirstScreenRows && i < wordsList.size(); ++i)
                benchmark::DoNotOptimize(wordsList[i].word().value_or("").size() +
                                         wordsList[i].currentDate().value_or("").size());
            return true;
        });
        oursRows = wordsList.size();
        wordsList.clear();
        return turn;
    };
    SqliteConnection peer(filledStore());
    SqliteStatement count(peer, "SELECT COUNT(*) FROM \"Words\"");
    SqliteStatement keys(peer, "SELECT \"_pk\" FROM \"Words\" ORDER BY \"_pk\"");
    SqliteStatement row(peer, "SELECT \"word\", \"currentDate\" FROM \"Words\" WHERE \"_pk\" = ?");
    auto text = [&](int column) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(row.stmt, column));
        return std::string(t ? t : "");
    };
    auto peerSide = [&] {
        return bench::timeInProcess([&] {
            std::vector<std::int64_t> list;
            list.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, count.single())));
            while (sqlite3_step(keys.stmt) == SQLITE_ROW) list.push_back(sqlite3_column_int64(keys.stmt, 0));
            sqlite3_reset(keys.stmt);
            std::reverse(list.begin(), list.end());
            for (std::size_t i = 0; i < kFirstScreenRows && i < list.size(); ++i) {
                sqlite3_bind_int64(row.stmt, 1, list[i]);
                const bool found = sqlite3_step(row.stmt) == SQLITE_ROW;
                if (found) benchmark::DoNotOptimize(text(0).size() + text(1).size());
                sqlite3_reset(row.stmt);
                if (!found) return false;
            }
            peerRows = list.size();
            return true;
        });
    };
    bench::pairRow(state, "list_rows", ours, oursSide, peerSide, 2);
    state.counters["rows"] = static_cast<double>(ours ? oursRows : peerRows);
}

void BM_ListRowsOurs(benchmark::State& state) {
    listRowsRow(state, true);
}

void BM_ListRowsSqlite(benchmark::State& state) {
    listRowsRow(state, false);
}

// The list's trim for the region "GB" on a fresh copy of the 100 000 words each time, the store
// opened before the clock; the peer opens its copy the same way and deletes all but the newest 45
// with one statement.
void trimRow(benchmark::State& state, bool ours) {
    filledStore();
    auto model = AppDelegate::shared()->persistentContainer().managedObjectModel();
    auto& defaults = kit::UserDefaults::standard();
    const auto savedRegion = defaults.string(SettingsKey::savedCountry);
    defaults.setString(SettingsKey::savedCountry, "GB");
    static std::int64_t oursLeft = 0, peerLeft = 0;  // kept for the row that reports the other's turns
    auto oursSide = [&] {
        auto copy = storeCopy("trim");
        kit::PersistentContainer container("DbData", model);
        container.setStoreURL(copy);
        container.loadPersistentStores([](std::optional<kit::Error>) {});
        auto screen = std::make_shared<RecordsVCWords>();
        screen->managedObjextContext = container.viewContext();
        auto turn = bench::timeInProcess([&] {
            screen->trimWordsForRegion();
            return true;
        });
        wordsList.clear();
        auto n = container.viewContext()->count(Words::entityName);
        oursLeft = n ? static_cast<std::int64_t>(*n) : -1;
        return turn;
    };
    auto peerSide = [&] {
        SqliteConnection peer(storeCopy("trim-sqlite"));
        auto turn = bench::timeInProcess([&] {
            return peer.exec(
                "DELETE FROM \"Words\" WHERE \"_pk\" NOT IN "
                "(SELECT \"_pk\" FROM \"Words\" ORDER BY \"_pk\" DESC LIMIT 45)");
        });
        SqliteStatement count(peer, "SELECT COUNT(*) FROM \"Words\"");
        peerLeft = count.single();
        return turn;
    };
    bench::pairRow(state, "trim_gb", ours, oursSide, peerSide);
    state.counters["records_left"] = static_cast<double>(ours ? oursLeft : peerLeft);
    if (savedRegion)
        defaults.setString(SettingsKey::savedCountry, *savedRegion);
    else
        defaults.remove(SettingsKey::savedCountry);
}

void BM_TrimGB(benchmark::State& state) {
    trimRow(state, true);
}

void BM_SqliteTrim(benchmark::State& state) {
    trimRow(state, false);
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
    registerTimed("store/save_count/sqlite3_c_api", BM_SqliteSaveAndCount, 100);
    registerTimed("store/open_list/ours", BM_OpenList, 15);
    registerTimed("store/open_list/ours_drawn", BM_OpenListDrawn, 15);
    registerTimed("store/open_list/ours_load_only", BM_LoadWords, 15);
    registerTimed("store/list_rows/ours", BM_ListRowsOurs, 15);
    registerTimed("store/list_rows/sqlite3_c_api", BM_ListRowsSqlite, 15);
    registerTimed("store/trim_gb/ours", BM_TrimGB, 7);
    registerTimed("store/trim_gb/sqlite3_c_api", BM_SqliteTrim, 7);
    benchmark::RegisterBenchmark("waiting/draws_10s", BM_WaitingDraws)->Unit(benchmark::kMillisecond)->Iterations(1);
    return 0;
}
const int registered = registerAll();

}  // namespace

int main(int argc, char** argv) {
    return bench::runThenRemove(argc, argv);
}

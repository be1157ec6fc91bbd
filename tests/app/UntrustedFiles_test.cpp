// Every reader of a file the program did not just write meets what a careless user or another
// user may put at its name: a FIFO (never waited on), a device or a link to one (never read
// without end), a file far larger than the reader's bound (never read whole). Each ends at once
// with a message naming the file and the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CraftedPng.h"
#include "Host.h"
#include "OtherUsersHome.h"
#include "TestSupport.h"
#include "kit/audio/AssetExportSession.h"
#include "kit/audio/AudioFile.h"
#include "kit/audio/AudioFilePlayer.h"
#include "kit/audio/SpeechRecognizer.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Paths.h"
#include "kit/core/RunLoop.h"
#include "kit/core/StoredFile.h"
#include "kit/core/UserDefaults.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/GraphicsContext.h"
#include "kit/gfx/Image.h"
#include "kit/map/BaseLayer.h"
#include "kit/map/TileLayer.h"
#include "kit/media/CaptureSession.h"
#include "kit/media/ModelRunner.h"
#include "kit/sensors/ReplayMagnetometer.h"
#include "kit/services/PermissionStore.h"
#include "kit/services/UserNotificationCenter.h"
#include "kit/store/Database.h"
#include "kit/store/ManagedObjectModel.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/WaveformImageDrawer.h"

namespace fs = std::filesystem;
using namespace kit;

namespace {

// What a reader said of the file: its error (empty when it took the file).
using Reader = std::function<std::string(const fs::path& file)>;

template <typename T>
std::string refusalOf(const Result<T>& r) {
    return r ? std::string() : r.error().description;
}

struct Caller {
    const char* name;
    const char* fileName;  // the name the reader looks for (its extension chooses the decoder)
    Reader read;
    bool bounded = true;  // reads a whole file, up to a bound (an oversized file is refused)
    bool says = true;     // says why (else it only takes nothing from the file)
};

// The map tile cache: a tile at a cached tile's place is read by the layer, which then fetches it
// again (from a port that refuses: the failure is the fetch's); what it said is on the console.
std::string readCachedTile(const fs::path& planted) {
    const fs::path cache = planted.parent_path() / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path tile = TileLayer::cacheDir() / "2" / "0" / "1.tile";
    fs::create_directories(tile.parent_path());
    fs::rename(planted, tile);
    int failures = 0;
    auto layer = std::make_shared<TileLayer>(
        "http://127.0.0.1:1/{z}/{x}/{y}.png", [] {}, [&](const Error&) { ++failures; });
    auto made = Canvas::create(256, 128, 1);
    {
        GraphicsContext ctx(made.value());
        const double t = kMapWorldSize / 4;
        layer->draw(ctx, {0, t, 0.5 * t, 0.5 * t}, 128, 128, 2);  // tile 0 of row 1 at zoom 2
    }
    RunLoop::main().runUntil([&] { return failures >= 1; }, 60);
    ::unsetenv("XDG_CACHE_HOME");
    std::string said;
    for (const auto& line : Console::shared().lines())
        if (line.rfind("Map tile cache: ", 0) == 0) said += line;
    return said;
}

const std::vector<Caller>& callers() {
    static const std::vector<Caller> list{
        {"the configuration", "config.json", [](const fs::path& f) { return refusalOf(Config::shared().load(f)); }},
        {"a settings file", "defaults.json",
         [](const fs::path& f) {
             auto read = readStoredFile(f, 1 << 16, "Settings");
             return read.state == StoredFile::State::Read ? std::string() : read.describe("the settings file", "");
         }},
        {"a tour script", "tour.txt",
         [](const fs::path& f) {
             ::testing::internal::CaptureStderr();
             const int status = runScript(f.string(), HostOptions{});
             const std::string said = ::testing::internal::GetCapturedStderr();
             return status == 0 ? std::string() : said;
         }},
        {"an interface file", "Main.json",
         [](const fs::path& f) { return refusalOf(Storyboard::loadFile(f.string())); }},
        {"a map tile in the cache", "1.tile", readCachedTile},
        {"the base map", "countries.bin", [](const fs::path& f) { return refusalOf(BaseLayer::load(f)); }},
        {"a data model", "DbData.json", [](const fs::path& f) { return refusalOf(ManagedObjectModel::load(f)); }},
        {"a picture", "picture.png", [](const fs::path& f) { return refusalOf(Image::load(f)); }},
        {"a camera picture", "still.png", [](const fs::path& f) { return refusalOf(CaptureSession::checkSource(f)); }},
        {"a magnetometer recording", "field.csv",
         [](const fs::path& f) { return refusalOf(ReplayMagnetometer::open(f)); }},
        {"the pose model", "pose.onnx", [](const fs::path& f) { return refusalOf(ModelRunner::load(f, {})); }},
        // The store is SQLite's to read: only looked at before it is handed over.
        {"the records store", "DbData.sqlite",
         [](const fs::path& f) { return refusalOf(storedetail::Database::open(f)); }, false},
        // Sound is read as it plays, a block at a time: no bound on its length.
        {"a sound file", "sound.wav", [](const fs::path& f) { return refusalOf(AudioFile::openForReading(f)); }, false},
        // The recordings list's duration: nothing is taken (0 s), without a message.
        {"a sound's duration", "sound.m4a",
         [](const fs::path& f) { return AudioFile::durationOf(f) == 0 ? "nothing from " + f.string() : std::string(); },
         false, false},
    };
    return list;
}

struct Hostile {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* says;
};

const std::vector<Hostile>& hostiles() {
    static const std::vector<Hostile> list{
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "is not a regular file (a FIFO)"},
        {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         "is not a regular file (a device)"},
        // Sparse: a file far beyond any reader's bound that takes no room.
        {"a 2 GiB file",
         [](const fs::path& f) {
             std::ofstream{f};
             ASSERT_EQ(::truncate(f.c_str(), 2ll << 30), 0);
         },
         "large"},  // "is too large", or for the kept files "larger than ..."
    };
    return list;
}

class UntrustedFilesTest : public test::KitTest {};

}  // namespace

TEST_F(UntrustedFilesTest, EveryReaderRefusesAFifoADeviceAndAHugeFileNamingIt) {
    for (const auto& caller : callers())
        for (const auto& hostile : hostiles()) {
            if (!caller.bounded && std::string(hostile.what) == "a 2 GiB file") continue;
            SCOPED_TRACE(std::string(caller.name) + " is " + hostile.what);
            test::TempDir dir;
            const fs::path file = dir.path() / caller.fileName;
            hostile.make(file);
            Console::shared().startCapture();
            const std::string said = caller.read(file);
            EXPECT_NE(said.find(caller.fileName), std::string::npos) << said;
            if (caller.says) {
                EXPECT_NE(said.find(hostile.says), std::string::npos) << said;
            }
            // Nothing the user kept is touched: a link stays, and so does what it points to.
            if (std::string(hostile.what) == "a link to /dev/zero" &&
                std::string(caller.name) != "a map tile in the cache") {
                EXPECT_TRUE(fs::is_symlink(file));
            }
        }
}

// /dev/zero named straight (a device, not a link) is refused the same way.
TEST_F(UntrustedFilesTest, ADeviceNamedStraightIsRefused) {
    for (const auto& caller : callers()) {
        if (std::string(caller.name) == "a map tile in the cache" || std::string(caller.name) == "a camera picture")
            continue;  // a tile is always under the cache; a camera under /dev is a video device
        SCOPED_TRACE(caller.name);
        const std::string said = caller.read("/dev/zero");
        EXPECT_NE(said.find("zero"), std::string::npos) << said;
    }
}

// Root run with --home on another user's folder uses nothing in it: each reader and writer of the
// program's own files under the home is refused at the home, naming it, and makes nothing there.
// Where that user's links are kept in a folder of root's, none is followed, at any part of the
// path: with the link where it sends that file to root's folder. (The map's tile cache:
// TileLayer_test.)
TEST_F(UntrustedFilesTest, RootRunningForAnotherUsersHomeGoesThroughNoLinkOfTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make links of another user's";
    const auto said = [](const auto& result) { return result ? std::string() : result.error().description; };
    // A sound file written there as the recorders write one.
    const auto recordInto = [](const fs::path& file) {
        AudioFileSettings settings;
        settings.type = AudioFileSettings::typeForPath(file);
        return AudioFile::openForWriting(file, settings);
    };
    const auto console = [] {
        std::string lines;
        for (const auto& line : Console::shared().lines()) lines += line + "\n";
        return lines;
    };
    struct Row {
        const char* caller;
        const char* link;  // the other user's link under the home, to root's folder
        std::function<std::string(const fs::path& home)> act;
    };
    const std::vector<Row> rows = {
        {"the configuration (config.json)", "config",
         [&](const fs::path& home) { return said(Config::shared().load(home / "config" / "config.json")); }},
        {"the settings (defaults.json), read and saved", "config",
         [&](const fs::path& home) {
             UserDefaults d;
             d.open(home / "config" / "defaults.json");
             d.setString("savedCountry", "US");
             return console();
         }},
        {"the permission answers (permissions.json), read and saved", "config",
         [&](const fs::path&) {
             PermissionStore::shared().reset();
             (void)PermissionStore::shared().state(PermissionKind::Microphone);
             PermissionStore::shared().set(PermissionKind::Microphone, PermissionState::Granted);
             PermissionStore::shared().reset();
             return console();
         }},
        {"the pending notifications (notifications.json)", "data",
         [&](const fs::path&) {
             UserNotificationCenter::current().open();
             UserNotificationCenter::current().reset();
             return console();
         }},
        {"a magnetometer recording (a replay file)", "data",
         [&](const fs::path& home) { return said(ReplayMagnetometer::open(home / "data" / "field.csv")); }},
        {"an EVP recording (recording.wav)", "data/Documents",
         [&](const fs::path& home) { return said(recordInto(home / "data" / "Documents" / "recording.wav")); }},
        {"a spoken text (textVoices.m4a)", "data/Documents",
         [&](const fs::path& home) { return said(recordInto(home / "data" / "Documents" / "textVoices.m4a")); }},
        // Onto a name root's folder holds: the export looks at the name through the walk.
        {"an export (onto defaults.json)", "data/Documents",
         [&](const fs::path& home) {
             const fs::path source = home.parent_path() / "source.wav";
             {
                 AudioFileSettings settings;
                 auto file = AudioFile::openForWriting(source, settings);
                 AudioPCMBuffer quiet(AudioFormat{44100, 1}, 4410);
                 quiet.setFrameLength(4410);
                 if (!file || !(*file)->write(quiet) || !(*file)->close()) return std::string("no source");
             }
             auto session = AssetExportSession::make(source, AssetExportPresetAppleM4A);
             session->outputURL = home / "data" / "Documents" / "defaults.json";
             std::atomic<bool> done{false};
             session->exportAsynchronously([&] { done = true; });
             EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 60));
             return session->error() ? session->error()->description : std::string();
         }},
    };
    using Home = test::OtherUsersHome;
    for (const auto& row : rows)
        for (const auto owner : {Home::Owner::OtherUser, Home::Owner::Root}) {
            const bool theirs = owner == Home::Owner::OtherUser;
            SCOPED_TRACE(std::string(row.caller) + (theirs ? " (their home)" : " (their link in a folder of root's)"));
            Home other(owner);
            other.link(row.link, other.roots());
            Paths::setHome(other.home());
            const auto before = other.rootsFiles();
            const auto homeBefore = other.homeFiles();
            Console::shared().clear();
            const std::string what = row.act(other.home());
            EXPECT_NE(what.find(theirs ? other.home().string() + " is a folder another user can change"
                                       : std::string("belongs to another user")),
                      std::string::npos)
                << what;
            EXPECT_EQ(other.rootsFiles(), before);
            if (theirs) {
                EXPECT_EQ(other.homeFiles(), homeBefore);
            }
        }
    Paths::setHome(home());
}

namespace {

// A FIFO that tells whether anything opened it for reading: a thread opens its other end, which
// returns only once a reader has opened it, and closes it again at once (the reader then meets
// the end of the data instead of waiting for ever).
class FifoTripwire {
public:
    explicit FifoTripwire(fs::path path) : m_path(std::move(path)) {
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
                if (m_releasing) {
                    if (fd >= 0) ::close(fd);
                    return;
                }
                ++m_opened;
                if (fd >= 0) ::close(fd);
            }
        });
    }
    ~FifoTripwire() { (void)openedByOthers(); }
    // How often a reader other than this object opened it; the watching ends.
    int openedByOthers() {
        if (m_thread.joinable()) {
            m_releasing = true;
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            m_thread.join();
            if (fd >= 0) ::close(fd);
        }
        return m_opened;
    }

private:
    fs::path m_path;
    std::atomic<bool> m_releasing{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

struct EngineReader {
    const char* name;
    const char* fileName;
    Reader read;
};

const std::vector<EngineReader>& engineReaders() {
    static const std::vector<EngineReader> list{
        // Nothing is taken (0 s), without a message.
        {"the recordings list's duration", "01.01.2026 10:00:00.m4a",
         [](const fs::path& f) {
             return AudioFile::durationOf(f) == 0 ? "nothing from " + f.string() : std::string();
         }},
        {"the player", "01.01.2026 10:00:00.m4a",
         [](const fs::path& f) { return refusalOf(AudioFilePlayer::make(f)); }},
        {"the waveform", "01.01.2026 10:00:00.m4a",
         [](const fs::path& f) {
             return refusalOf(WaveformImageDrawer::draw(f, {100, 40}, {}));
         }},
        {"the export", "01.01.2026 10:00:00.m4a",
         [](const fs::path& f) {
             auto session = AssetExportSession::make(f, AssetExportPresetAppleM4A);
             session->outputURL = f.parent_path() / "exported.m4a";
             std::atomic<bool> done{false};
             session->exportAsynchronously([&] { done = true; });
             EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 60));
             return session->error() ? session->error()->description : std::string();
         }},
        {"the microphone file", "microphone.m4a", [](const fs::path& f) { return refusalOf(AudioFile::readAll(f)); }},
        {"the camera's video", "clip.avi", [](const fs::path& f) { return refusalOf(CaptureSession::checkSource(f)); }},
    };
    return list;
}

struct NamingFile {
    const char* what;
    std::function<std::string(const fs::path& named)> contents;
    const char* onlyFor = nullptr;  // a reader's name: the list names a file beside it
};

const std::vector<NamingFile>& namingFiles() {
    static const std::vector<NamingFile> list{
        {"an HLS playlist",
         [](const fs::path& named) {
             return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + named.string() + "\n#EXT-X-ENDLIST\n";
         }},
        {"a concat list",
         [](const fs::path& named) { return "ffconcat version 1.0\nfile " + named.filename().string() + "\n"; },
         "the camera's video"},
    };
    return list;
}

}  // namespace

// The media engine (FFmpeg) reads only the file the kit opened: a playlist or a list naming
// another file (here a FIFO in /tmp, which would hold the reader, and with it the main thread, for
// ever) is refused, never followed, and a name with a colon is a name, never a protocol.
TEST_F(UntrustedFilesTest, EveryMediaReaderReadsOnlyTheFileTheKitOpened) {
    const fs::path workingFolder = fs::current_path();
    for (const auto& reader : engineReaders())
        for (const auto& naming : namingFiles()) {
            if (naming.onlyFor && std::string(naming.onlyFor) != reader.name) continue;
            SCOPED_TRACE(std::string(reader.name) + " given " + naming.what);
            test::TempDir dir;
            const fs::path fifo = dir.path() / "segment.ts";
            FifoTripwire tripwire(fifo);
            // Named as a user names them, from the folder they are in.
            fs::current_path(dir.path());
            std::ofstream(reader.fileName) << naming.contents(fifo);
            const int64_t before = test::residentBytes();
            const std::string said = reader.read(reader.fileName);
            fs::current_path(workingFolder);
            EXPECT_EQ(tripwire.openedByOthers(), 0);
            EXPECT_NE(said, "");
            EXPECT_NE(said.find(reader.fileName), std::string::npos) << said;
            if (test::kResidentBytesMeaningful) {
                EXPECT_LT(test::residentBytes() - before, int64_t{256} << 20);
            }
        }
}

namespace {

// A sound file of `seconds` of a tone, in the container its name's extension selects, as bytes.
std::string soundBytes(const fs::path& folder, const char* name, double seconds) {
    const fs::path path = folder / name;
    AudioFileSettings settings;
    settings.type = AudioFileSettings::typeForPath(path);
    settings.sampleRate = 44100;
    const int frames = static_cast<int>(seconds * 44100);
    AudioPCMBuffer tone(AudioFormat{44100, 1}, frames);
    for (int i = 0; i < frames; ++i) tone.channelData(0)[i] = 0.3f * static_cast<float>(std::sin(i * 0.0627));
    tone.setFrameLength(frames);
    auto file = AudioFile::openForWriting(path, settings);
    EXPECT_TRUE(file) << file.error().description;
    if (!file) return {};
    EXPECT_TRUE((*file)->write(tone));
    EXPECT_TRUE((*file)->close());
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    fs::remove(path);
    return bytes;
}

}  // namespace

// The sound file engine (libsndfile) is handed only a sound it knows from its first bytes: for any
// other it would look for a resource fork by names in the working folder ("._", where a FIFO holds
// it, and with it the Recordings list, for ever). Every reader of a sound file (the durations, the
// player, the waveform, the export, the microphone file) refuses a ".wav" that is no sound at
// once, with the list's line, and reads an MP3 (which that engine knows only after the search)
// without looking there.
TEST_F(UntrustedFilesTest, NoSoundReaderLooksForFilesInTheWorkingFolder) {
    struct Content {
        const char* what;
        const char* fileName;
        std::function<std::string(const fs::path& folder)> bytes;
        bool sound;
    };
    const std::vector<Content> contents = {
        {"a .wav of text", "rec.wav", [](const fs::path&) { return std::string(400, 't'); }, false},
        {"a renamed MPEG-TS", "rec.wav",
         [](const fs::path&) {
             std::string ts;
             for (int packet = 0; packet < 8; ++packet) ts += '\x47' + std::string(187, '\x10');
             return ts;
         },
         false},
        {"a RIFF file that is no WAVE (an AVI)", "rec.wav",
         [](const fs::path&) {
             return "RIFF" + std::string("\x40\x00\x00\x00", 4) + "AVI LIST" + std::string(56, '\0');
         },
         false},
        {"an MP3", "rec.mp3", [](const fs::path& folder) { return soundBytes(folder, "made.mp3", 1.5); }, true},
    };
    const fs::path workingFolder = fs::current_path();
    for (const auto& reader : engineReaders()) {
        if (std::string(reader.name) == "the camera's video") continue;
        for (const auto& content : contents) {
            SCOPED_TRACE(std::string(reader.name) + " given " + content.what);
            test::TempDir dir;
            std::ofstream(dir.path() / content.fileName, std::ios::binary) << content.bytes(dir.path());
            FifoTripwire tripwire(dir.path() / "._");
            fs::current_path(dir.path());
            const std::string said = reader.read(dir.path() / content.fileName);
            fs::current_path(workingFolder);
            EXPECT_EQ(tripwire.openedByOthers(), 0);
            if (content.sound) {
                EXPECT_EQ(said, "");
                continue;
            }
            EXPECT_NE(said.find(content.fileName), std::string::npos) << said;
            if (std::string(reader.name) != "the recordings list's duration") {
                EXPECT_NE(said.find("couldn’t be opened because it is not a WAV, AIFF, CAF, FLAC, MP3 or MPEG-4 sound "
                                    "file."),
                          std::string::npos)
                    << said;
            }
        }
    }
}

namespace {

// Debian's en-us model as a folder of the user's: links to its files, which a case replaces.
fs::path linkedSpeechModel(const fs::path& folder) {
    const fs::path debian = "/usr/share/pocketsphinx/model/en-us";
    const fs::path model = folder / "model";
    fs::create_directories(model / "en-us");
    for (const auto& e : fs::directory_iterator(debian / "en-us"))
        fs::create_symlink(e.path(), model / "en-us" / e.path().filename());
    for (const char* name : {"en-us.lm.bin", "cmudict-en-us.dict"}) fs::create_symlink(debian / name, model / name);
    return model;
}

// Silence to the end, on a recogniser: whether its final result came.
bool finalResultComes(SpeechRecognizer& recognizer) {
    auto request = SpeechAudioBufferRecognitionRequest::make();
    bool final = false;
    auto task = recognizer.recognitionTask(request, [&](const auto& result, const auto& error) {
        final = final || error || (result && result->isFinal());
    });
    AudioPCMBuffer quiet(AudioFormat{16000, 1}, 16000);
    quiet.setFrameLength(16000);
    request->append(quiet);
    request->endAudio();
    return RunLoop::main().runUntil([&] { return final; }, 60);
}

}  // namespace

// The speech engine (pocketsphinx) opens its model's files by name: each one (the acoustic
// model's files, the dictionary, the language model, the grammar) is opened and checked by the kit
// (a regular file within its kind's bound) and handed over as what the kit opened, so a FIFO put in
// the model folder is refused with a console line instead of holding the decoding queue for ever,
// also one put there after the check; a grammar or a model file that names further files is
// refused (pocketsphinx would look for them by name: a grammar's imports beside it and on
// JSGF_PATH, an -lda transform in the working folder), read as the engine reads them: an import
// straight after a comment or a quoted word, options split at carriage returns, a NUL.
TEST_F(UntrustedFilesTest, EverySpeechModelFileIsCheckedBeforeTheEngineReadsIt) {
    using namespace std::string_literals;
    Config::shared().set("speechRecognitionPermission", "authorized");
    const std::string grammar = "#JSGF V1.0;\ngrammar spirits;\n";
    const std::string rule = "\npublic <s> = is anyone here;\n";
    struct Case {
        const char* file;  // in the model folder
        const char* says;
        bool grammar = false;
        std::optional<std::string> contents = std::nullopt;  // else a FIFO
        bool afterCheck = false;                             // replaced once the recogniser was made
    };
    const Case cases[] = {
        {"cmudict-en-us.dict", "is not a regular file (a FIFO)"},
        {"en-us.lm.bin", "is not a regular file (a FIFO)"},
        {"en-us/mdef", "is not a regular file (a FIFO)"},
        {"en-us/noisedict", "is not a regular file (a FIFO)"},
        {"en-us/transition_matrices", "is not a regular file (a FIFO)"},
        {"grammar.gram", "imports other grammars", true, grammar + "import <segment.words>;" + rule},
        {"grammar.gram", "imports other grammars", true, grammar + "/**/import <evil.thing>;" + rule},
        {"grammar.gram", "imports other grammars", true, grammar + "import/**/<x.y>;" + rule},
        {"grammar.gram", "imports other grammars", true, grammar + "\"...\";import <a.b>;" + rule},
        {"grammar.gram", "imports other grammars", true, grammar + "\"a b\"import <a.b>;" + rule},
        {"en-us/feat.params", "names a further file", false, "-lowerf 130\n-lda segment.ts\n"s},
        {"en-us/feat.params", "names a further file", false, "-lowerf 130\r\n-lda\r\"segment.ts\"\r\n"s},
        {"en-us/feat.params", "holds a NUL byte", false, "-lowerf 130\0\n-lda segment.ts\n"s},
        {"cmudict-en-us.dict", "is not a regular file (a FIFO)", false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.afterCheck ? " after the check" : "") +
                     (c.contents ? " holding " + *c.contents : std::string()));
        test::TempDir dir;
        const fs::path model = linkedSpeechModel(dir.path());
        const fs::path file = model / c.file;
        Config::shared().set("speechModel", model.string());
        Config::shared().set("speechGrammar", c.grammar ? file.string() : "");
        // (The kit's own check opens a FIFO without waiting; the tripwire only keeps a reader that
        // would wait from waiting for ever.)
        std::optional<FifoTripwire> tripwire;
        auto plant = [&] {
            fs::remove(file);
            if (c.contents)
                std::ofstream(file, std::ios::binary) << *c.contents;
            else
                tripwire.emplace(file);
        };
        if (!c.afterCheck) plant();
        Console::shared().startCapture();
        auto recognizer = SpeechRecognizer::make("en_US");
        if (c.afterCheck) {
            ASSERT_TRUE(recognizer);
            plant();
            EXPECT_TRUE(finalResultComes(*recognizer));
        } else {
            EXPECT_EQ(recognizer, nullptr);
        }
        bool said = false;
        for (const auto& line : Console::shared().lines())
            said = said || (line.rfind("Speech recognition: ", 0) == 0 && line.find(c.file) != std::string::npos &&
                            line.find(c.says) != std::string::npos);
        EXPECT_TRUE(said);
    }
    Config::shared().set("speechGrammar", "");
}

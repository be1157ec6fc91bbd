/*
 * Tests the shared permission store. Each kind's state comes from a JSON file at file() or from
 * the microphonePermission and speechRecognitionPermission settings. request() answers on a
 * background queue, guided by the permissionPrompts policy or an installed prompter. Tests call
 * reset() to stand for a new run, so the next state() reads the file and settings again; set() and
 * answered requests write the file. Corrupt files are renamed beside the original, and unreadable
 * ones are left untouched.
 */
#include "kit/services/PermissionStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Files.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Value.h"

using namespace kit;

namespace {

class PermissionStoreTest : public test::KitTest {
protected:
    PermissionStore& store = PermissionStore::shared();
    void TearDown() override {
        // The prompter installed by a test captures that test's locals by reference, so it must be
        // cleared before they go out of scope.
        store.setPrompter(nullptr);
        test::KitTest::TearDown();
    }
    void writeText(const std::string& text) {
        // Creates the folder first so the write has somewhere to land; the ofstream truncates, so
        // the text replaces any earlier file.
        std::filesystem::create_directories(PermissionStore::file().parent_path());
        std::ofstream(PermissionStore::file()) << text;
    }
    std::optional<Value> saved() {
        // Reads at most 1 << 16 bytes. Returns empty when the read fails or yields no content;
        // otherwise returns the parsed JSON.
        auto read = readRegularFile(PermissionStore::file(), 1 << 16);
        if (!read || !read->has_value()) return std::nullopt;
        return Value::fromJson(**read);
    }
    // Requests and waits for the background answer.
    PermissionState ask(PermissionKind kind) {
        // Atomics because the callback runs on another thread. answer starts at -1, which the wait
        // reads as no answer yet.
        std::atomic<int> answer{-1};
        std::atomic<bool> onMain{true};
        store.request(kind, [&](PermissionState s) {
            onMain = std::this_thread::get_id() == mainThread;
            answer = static_cast<int>(s);
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return answer.load() >= 0; }, 5));
        EXPECT_FALSE(onMain.load()) << "answers come on a background queue";
        return static_cast<PermissionState>(answer.load());
    }
    // Captured when the fixture is built on the test's thread, so it can be compared with the
    // callback's thread.
    std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(PermissionStoreTest, UndecidedWithoutFileOrSetting) {
    // With no file and no settings, both kinds are Undecided and the policy defaults to Ask.
    EXPECT_EQ(store.state(PermissionKind::Microphone), PermissionState::Undecided);
    EXPECT_EQ(store.state(PermissionKind::SpeechRecognition), PermissionState::Undecided);
    EXPECT_EQ(store.policy(), PermissionPromptPolicy::Ask);
}

TEST_F(PermissionStoreTest, SettingsSetTheStateAtLaunch) {
    struct Case {
        PermissionKind kind;
        std::string value;
        PermissionState state;
    };
    // Each kind takes its own words: microphone uses undetermined, denied and granted, while
    // speech recognition uses notDetermined, denied, restricted and authorized.
    const Case cases[] = {
        {PermissionKind::Microphone, "undetermined", PermissionState::Undecided},
        {PermissionKind::Microphone, "denied", PermissionState::Denied},
        {PermissionKind::Microphone, "granted", PermissionState::Granted},
        {PermissionKind::SpeechRecognition, "notDetermined", PermissionState::Undecided},
        {PermissionKind::SpeechRecognition, "denied", PermissionState::Denied},
        {PermissionKind::SpeechRecognition, "restricted", PermissionState::Restricted},
        {PermissionKind::SpeechRecognition, "authorized", PermissionState::Granted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Reset before each case so the setting is read afresh instead of keeping the previous
        // case's state.
        store.reset();
        Config::shared().set(
            c.kind == PermissionKind::Microphone ? "microphonePermission" : "speechRecognitionPermission", c.value);
        EXPECT_EQ(store.state(c.kind), c.state);
    }
}

TEST_F(PermissionStoreTest, UnknownSettingsAreNamedAndIgnored) {
    writeText(R"({"microphone": "granted"})");
    Config::shared().set("microphonePermission", "authorized");  // a speech value
    Config::shared().set("permissionPrompts", "maybe");
    // The unknown microphone value is logged and ignored, so the file's granted state holds; the
    // unknown policy falls back to Ask.
    EXPECT_EQ(store.state(PermissionKind::Microphone), PermissionState::Granted);
    EXPECT_EQ(store.policy(), PermissionPromptPolicy::Ask);
    EXPECT_TRUE(consoleHas(
        "The setting microphonePermission \"authorized\" is not one of undetermined, denied, granted; it is ignored"));
    EXPECT_TRUE(consoleHas("The setting permissionPrompts \"maybe\" is not one of ask, allow, deny; it is ignored"));
}

TEST_F(PermissionStoreTest, AnswersPersistAcrossRuns) {
    Config::shared().set("permissionPrompts", "allow");
    // With the allow policy, the request is granted without a prompter. This answer and the later
    // set() both land in the file.
    EXPECT_EQ(ask(PermissionKind::Microphone), PermissionState::Granted);
    store.set(PermissionKind::SpeechRecognition, PermissionState::Denied);
    auto file = saved();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->toJson(), R"({"microphone":"granted","speechRecognition":"denied"})");

    store.reset();  // the next run
    Config::shared().set("permissionPrompts", "deny");
    EXPECT_EQ(store.state(PermissionKind::Microphone), PermissionState::Granted);
    // A decided permission answers with its state whatever the prompts would say.
    EXPECT_EQ(ask(PermissionKind::Microphone), PermissionState::Granted);
    EXPECT_EQ(ask(PermissionKind::SpeechRecognition), PermissionState::Denied);
}

TEST_F(PermissionStoreTest, CorruptFileReadsAsUndecidedAndIsKeptAside) {
    // Invalid JSON, a JSON array and an empty file all count as corrupt. Each is renamed to
    // .corrupt with exactly one console line, and the state reads Undecided.
    for (std::string text : {"{not json", "[1, 2]", ""}) {
        SCOPED_TRACE(text);
        store.reset();
        // Removes the previous round's .corrupt so the existence check proves this round's rename.
        std::filesystem::remove(PermissionStore::file().string() + ".corrupt");
        writeText(text);
        EXPECT_EQ(store.state(PermissionKind::Microphone), PermissionState::Undecided);
        EXPECT_TRUE(std::filesystem::exists(PermissionStore::file().string() + ".corrupt"));
        EXPECT_FALSE(std::filesystem::exists(PermissionStore::file()));
        auto lines = Console::shared().lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("it was kept as") != std::string::npos; }),
                  1);
        Console::shared().clear();
    }
    // The next answer writes a good file again.
    store.set(PermissionKind::Microphone, PermissionState::Denied);
    store.reset();
    EXPECT_EQ(store.state(PermissionKind::Microphone), PermissionState::Denied);
}

// The file is kept as the settings file is: a second corrupt file is set aside beside the first,
// and one that cannot be read (a FIFO, a folder, no permission) is neither waited on nor replaced
// by a later answer, which holds for the run.
TEST_F(PermissionStoreTest, BadFilesAreKeptAsTheSettingsFileIs) {
    namespace fs = std::filesystem;
    // Joins the shared unreadable-file cases, whose content grants the microphone, so an Undecided
    // state shows the file was not read.
    std::vector<test::BadStoredFile> cases = {
        {"corrupt", [](const fs::path& f) { std::ofstream(f) << "{\"microphone\": "; }, "it was kept as", true}};
    for (auto& c : test::unreadableStoredFiles("{\"microphone\": \"granted\"}")) cases.push_back(std::move(c));
    const auto path = PermissionStore::file();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
        // This .corrupt already exists and must survive, so a second corrupt file goes to
        // .corrupt.1.
        std::ofstream(path.string() + ".corrupt") << "first";
        c.make(path);
        // symlink_status records the type without following links, so the check below can tell the
        // path was left exactly as it was.
        const auto type = fs::symlink_status(path).type();
        store.reset();
        Console::shared().clear();
        EXPECT_EQ(store.state(PermissionKind::Microphone), PermissionState::Undecided);
        auto lines = Console::shared().lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        // The answer holds in memory for the run even when the file cannot be replaced.
        store.set(PermissionKind::Microphone, PermissionState::Granted);
        EXPECT_EQ(store.state(PermissionKind::Microphone), PermissionState::Granted);
        std::ifstream first(path.string() + ".corrupt");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(first)), {}), "first");
        if (c.setAside) {
            EXPECT_TRUE(fs::is_regular_file(path.string() + ".corrupt.1"));
            EXPECT_TRUE(saved().has_value());
        } else {
            EXPECT_EQ(fs::symlink_status(path).type(), type) << "left exactly as it was";
        }
    }
    fs::remove_all(path.parent_path());
}

// Two requests made while the prompt is open share one prompter call; its answer reaches both
// waiters and becomes the stored state.
TEST_F(PermissionStoreTest, AskShowsOnePromptAndEveryWaiterGetsItsAnswer) {
    for (bool userAllows : {true, false}) {
        SCOPED_TRACE(userAllows);
        store.reset();
        // Removes the previous round's file so its answer does not make the kind decided and skip
        // the prompt.
        std::filesystem::remove(PermissionStore::file());
        std::vector<std::function<void(bool)>> prompts;
        store.setPrompter([&](PermissionKind kind, std::function<void(bool)> answer) {
            EXPECT_EQ(kind, PermissionKind::SpeechRecognition);
            prompts.push_back(std::move(answer));
        });
        std::atomic<int> answers{0};
        std::atomic<int> granted{0};
        for (int i = 0; i < 2; ++i)
            store.request(PermissionKind::SpeechRecognition, [&](PermissionState s) {
                granted += s == PermissionState::Granted;
                ++answers;
            });
        ASSERT_EQ(prompts.size(), 1u);
        // The state stays Undecided until the prompter's callback runs.
        EXPECT_EQ(store.state(PermissionKind::SpeechRecognition), PermissionState::Undecided);
        prompts[0](userAllows);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return answers.load() == 2; }, 5));
        EXPECT_EQ(granted.load(), userAllows ? 2 : 0);
        EXPECT_EQ(store.state(PermissionKind::SpeechRecognition),
                  userAllows ? PermissionState::Granted : PermissionState::Denied);
    }
}

}  // namespace

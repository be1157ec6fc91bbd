// The readings tour on the real program, against a loopback OpenAI-compatible server the test
// starts itself, then again with the server gone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "LoopbackServer.h"
#include "TestSupport.h"

namespace {

// The handler splices this text straight into a JSON string without escaping, so it holds no quote
// or backslash. Both result screens are checked for it word for word.
const char* kReply = "The cards speak of patience and a door that opens.";

// One run's results. status is the wait status from std::system, and 0 means a clean exit. output
// holds stdout and stderr together. Each dump is the text of one JSON file the tour wrote into its
// shots directory.
struct TourRun {
    int status = -1;
    std::string output;
    std::string pickerTurned, spread, interpretation, analysis;  // the dumps
};

// A missing or unreadable file reads as an empty string. The later has() checks then fail instead
// of the test throwing.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// `env`: more variables for the program, each followed by a space.
TourRun runReadingsTour(const std::string& baseUrl, const std::string& env = "") {
    // Each run gets its own home and shots directories, so no dump left by another run can satisfy
    // the checks.
    kit::test::TempDir home, shots;
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "readings.txt";
    // env goes first, so it must end in a space. The chat base URL points at the given server and
    // the API key is set empty. Both output streams go into out.txt in the home directory.
    std::string cmd = env + "UMBRASCOPE_AUDIO=null UMBRASCOPE_CHAT_BASE_URL='" + baseUrl +
                      "' UMBRASCOPE_CHAT_API_KEY= " + UMBRASCOPE_BIN + " --headless --clock manual --home '" +
                      home.path().string() + "' --shots '" + shots.path().string() + "' --script '" + tour.string() +
                      "' > '" + (home.path() / "out.txt").string() + "' 2>&1";
    TourRun run;
    run.status = std::system(cmd.c_str());
    run.output = readFile(home.path() / "out.txt");
    run.pickerTurned = readFile(shots.path() / "readings-picker-turned.json");
    run.spread = readFile(shots.path() / "readings-spread.json");
    run.interpretation = readFile(shots.path() / "readings-interpretation.json");
    run.analysis = readFile(shots.path() / "readings-analysis.json");
    return run;
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The handler runs on the server's threads, so it appends each request body under the mutex. The
// test reads the bodies only after stop.
TEST(ReadingsTour, AQuestionReadingAndASessionAnalysisShowTheServersReplies) {
    kit::test::LoopbackServer server;
    std::mutex m;
    std::vector<std::string> bodies;
    server.server.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard l(m);
            bodies.push_back(req.body);
        }
        // This is the minimal chat-completion reply shape: one choice whose assistant message
        // content is kReply, with finish_reason stop.
        res.set_content(std::string(R"({"choices":[{"message":{"role":"assistant","content":")") + kReply +
                            R"("},"finish_reason":"stop"}]})",
                        "application/json");
    });
    server.start();
    auto run = runReadingsTour(server.url());
    // Stopping before the bodies are read means no handler can still be appending while the test
    // reads them.
    server.stop();
    ASSERT_EQ(run.status, 0) << run.output;

    // The wheel turned the picker two cards on, and it rests there.
    EXPECT_TRUE(has(run.pickerTurned, "\"currentItem\": 2,")) << run.pickerTurned.substr(0, 2000);
    // Three cards revealed, each showing its face.
    for (const char* slot : {"slot2001", "slot2002", "slot2003"}) EXPECT_TRUE(has(run.spread, slot)) << slot;
    EXPECT_TRUE(has(run.output, "Button ask question pressed"));
    EXPECT_TRUE(has(run.output, "The question is Will I find what I lost? .Answer"));
    // The order is fixed. The question's interpretation is requested first and the session
    // analysis second, so bodies[0] and bodies[1] are checked against different prompts.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(has(bodies[0], "interpret a reading of the Marseille Tarot cards"));
    EXPECT_TRUE(has(bodies[1], "Analyze the tone and coherence"));

    EXPECT_TRUE(has(run.interpretation, kReply));
    // If the progress overlay were still in the dump, the reply would have arrived but the spinner
    // would not have been taken down.
    EXPECT_FALSE(has(run.interpretation, "ProgressHUD"));
    // The doubled backslash matches the escaped newline as it appears in the JSON dump, not a raw
    // line break.
    EXPECT_TRUE(has(run.analysis, "The analysis of your personal session is the following:\\n"));
    EXPECT_TRUE(has(run.analysis, kReply));
    EXPECT_FALSE(has(run.analysis, "ProgressHUD"));
}

TEST(ReadingsTour, WithTheServerGoneBothScreensSaySoWithoutASpinner) {
    // The port comes from a server that is started and then destroyed at the end of the block.
    // Nothing listens there afterwards, so each request fails to connect.
    int port;
    {
        kit::test::LoopbackServer gone;
        port = gone.start();
    }
    auto run = runReadingsTour("http://127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.interpretation, "The interpretation could not be done.\\nCould not connect to the server."));
    EXPECT_FALSE(has(run.interpretation, "ProgressHUD"));
    EXPECT_TRUE(has(run.output, "Function sendRequest. URL error: -1004"));
    EXPECT_TRUE(has(run.analysis, "The analysis could not be done.\\nCould not connect to the server."));
    EXPECT_FALSE(has(run.analysis, "ProgressHUD"));
}

// A server that takes the request and never answers holds each step of the tour until the
// request gives up (chat_timeout): the screens show the time-out, the same on every run, rather
// than whatever the clock had reached.
TEST(ReadingsTour, AStalledServerHoldsTheTourUntilEachRequestTimesOut) {
    kit::test::LoopbackServer server;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    int asked = 0;
    server.server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        // cv.wait releases the lock while blocked. That lets the test set released, and lets a
        // second request's handler count itself.
        std::unique_lock l(m);
        ++asked;
        cv.wait(l, [&] { return released; });
        res.set_content("{}", "application/json");
    });
    server.start();
    // With the one-second timeout, each stalled request gives up long before the server is
    // released. The trailing space is required by runReadingsTour.
    auto run = runReadingsTour(server.url(), "UMBRASCOPE_CHAT_TIMEOUT=1 ");
    {
        // The release comes after the program has ended. The handlers still blocked on the
        // condition then return, so server.stop can finish.
        std::lock_guard l(m);
        released = true;
    }
    cv.notify_all();
    server.stop();
    ASSERT_EQ(run.status, 0) << run.output;
    // This is read after stop, so no handler can still change it. The count is two requests, one
    // per screen, each held until it timed out.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(has(run.interpretation, "The interpretation could not be done.\\nThe request timed out."));
    EXPECT_FALSE(has(run.interpretation, "ProgressHUD"));
    EXPECT_TRUE(has(run.analysis, "The analysis could not be done.\\nThe request timed out."));
    EXPECT_FALSE(has(run.analysis, "ProgressHUD"));
}

}  // namespace

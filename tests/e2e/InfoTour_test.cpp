// The settings tour on the real program: the nine rows, the pink theme stored, the pages, the web
// page (the real engine on a private Xvfb display, against a loopback videos site), the recorded
// feedback mail and the store link that nothing here opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "VideosServer.h"
#include "XvfbDisplay.h"

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(InfoTour, WalksTheSettingsTab) {
    kit::test::TempDir home, shots;
    kit::test::XvfbDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    e2e::VideosServer site;
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "info.txt";
    auto run =
        e2e::runProgram("--headless --clock manual --home '" + home.path().string() + "' --shots '" +
                            shots.path().string() + "' --script '" + tour.string() + "'",
                        "DISPLAY=" + x.display() + " UMBRASCOPE_VIDEOS_PAGE_URL=" + site.url("/VeilvoxVideos.html") +
                            " UMBRASCOPE_AUDIO=null UMBRASCOPE_HANDOFF=record "
                            "UMBRASCOPE_SUPPORT_EMAIL=help@example.org");
    const auto& output = run.output;
    ASSERT_EQ(run.status, 0) << output;
    EXPECT_EQ(output.find("tours/info.txt:"), std::string::npos) << output;

    auto list = readFile(shots.path() / "info-01-settings.json");
    // Eight rows in view, nine of 80 points in the table.
    for (const char* row : {"Quick Start", "Example Of Use", "Ghost Hunting", "Early Hunters", "Set Green Color",
                            "Set Pink Color", "Set Red Color", "Rate the app"})
        EXPECT_NE(list.find(row), std::string::npos) << row;
    EXPECT_NE(list.find("\"contentSize\": [\n         390.0,\n         720.0"), std::string::npos);
    EXPECT_NE(readFile(home.path() / "config" / "defaults.json").find("\"switch\": 2"), std::string::npos);
    EXPECT_NE(output.find("Opening link: itms-apps://"), std::string::npos);
    EXPECT_NE(output.find("\nFailed\n"), std::string::npos);
    EXPECT_NE(output.find("Pressed close button"), std::string::npos);
    EXPECT_NE(readFile(shots.path() / "info-06-mail.json").find("Veilvox - Question"), std::string::npos);
    EXPECT_NE(output.find("Opening link: mailto:help@example.org?subject=Veilvox%20-%20Question&body=Hello%20Veilvox"),
              std::string::npos);
    EXPECT_NE(output.find("Email Sent"), std::string::npos);

    // The web page: first load with both history buttons off and the page's script run; a link
    // turns back on; back turns forward on; the pull asks the server again; a word is looked up.
#if UMBRA_WEB_ENGINE
    auto web = [&](const char* dump, const char* view, const char* key) {
        return e2e::viewField(shots.path() / dump, view, key);
    };
    EXPECT_EQ(web("info-08-web.json", "webView", "title"), "Videos index 1, scripted");
    EXPECT_EQ(web("info-08-web.json", "webView", "loading"), "false");
    EXPECT_EQ(web("info-08-web.json", "backButton", "enabled"), "false");
    EXPECT_EQ(web("info-08-web.json", "forwardButton", "enabled"), "false");
    EXPECT_EQ(web("info-09-web-link.json", "webView", "url"), site.url("/second.html"));
    EXPECT_EQ(web("info-09-web-link.json", "backButton", "enabled"), "true");
    EXPECT_EQ(web("info-09-web-link.json", "forwardButton", "enabled"), "false");
    EXPECT_EQ(web("info-10-web-back.json", "webView", "url"), site.url("/VeilvoxVideos.html"));
    EXPECT_EQ(web("info-10-web-back.json", "backButton", "enabled"), "false");
    EXPECT_EQ(web("info-10-web-back.json", "forwardButton", "enabled"), "true");
    // The pull asks the server again: a later request made the page.
    auto requestOf = [](const std::string& title) {
        const std::string prefix = "Videos index ";
        return title.starts_with(prefix) ? std::atoi(title.c_str() + prefix.size()) : -1;
    };
    auto before = web("info-10-web-back.json", "webView", "title");
    auto after = web("info-11-web-reload.json", "webView", "title");
    EXPECT_GT(requestOf(after), requestOf(before))
        << before << " / " << after << " " << web("info-11-web-reload.json", "webView", "url") << " "
        << web("info-11-web-reload.json", "webView", "loading");
    EXPECT_EQ(web("info-11-web-reload.json", "refreshControl", "refreshing"), "false");
    EXPECT_TRUE(site.asked("/VeilvoxVideos.html/privacy-policy.htmlorbs"));
    EXPECT_EQ(web("info-12-web-search.json", "webView", "title"), "Search results")
        << web("info-12-web-search.json", "webView", "url") << " "
        << web("info-12-web-search.json", "webView", "loading");
#else
    // Built without the web engine (the sanitizer builds): the screen says why there is no page.
    EXPECT_NE(output.find("The web page needs a display"), std::string::npos);
#endif

    for (const char* shot :
         {"info-01-settings.png", "info-02-pink-meter.png", "info-03-quick-start.png", "info-04-ghost-hunting.png",
          "info-05-early-hunters.png", "info-06-mail.png", "info-08-web.png", "info-12-web-search.png"})
        EXPECT_TRUE(std::filesystem::exists(shots.path() / shot)) << shot;
}

}  // namespace

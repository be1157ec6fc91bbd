// The web page screen on the bundled offline page (no videos page configured), on the real engine
// under a private Xvfb display: a search keeps its address under the offline page, and what cannot
// load shows a short page of ours instead of the engine's raw error (a server that cannot be
// reached gets one too: the web page test checks it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"

namespace {

#if UMBRA_WEB_ENGINE
TEST(WebOfflineSearch, ASearchThatCannotLoadShowsAShortMessage) {
    kit::test::TempDir home;
    kit::test::XvfbDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string script =
        "wait 1.6\ntap tab5\nwait 1\ntap Example Of Use\nwait 1\n"
        "tap visibleSearchBar\ntype ghost\nkey return\nwait 1\nshot search.png\ndump search.json\n";
    auto tour = home.path() / "web.txt";
    std::ofstream(tour) << script;
    auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + home.path().string() +
                                   "' --shots '" + home.path().string() + "' --script '" + tour.string() + "'",
                               "DISPLAY=" + x.display() + " UMBRASCOPE_HANDOFF=record UMBRASCOPE_VIDEOS_PAGE_URL=");
    ASSERT_EQ(run.status, 0) << run.output;
    auto field = [&](const std::string& dump, const std::string& key) {
        return e2e::viewField(home.path() / (dump + ".json"), "webView", key);
    };
    const std::string url = field("search", "url");
    EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
    EXPECT_NE(url.find("VeilvoxVideos.html/privacy-policy.htmlghost"), std::string::npos) << url;
    EXPECT_EQ(field("search", "title"), "Page Not Available Offline");
    EXPECT_EQ(field("search", "loading"), "false");
    EXPECT_TRUE(std::filesystem::exists(home.path() / "search.png"));
}
#endif

}  // namespace

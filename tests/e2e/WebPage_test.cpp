// The web page screen on the real engine (a private Xvfb display) against a loopback videos site:
// a video link goes to the desktop, typed addresses, searched words and texts with blanks, and
// every kind of failed load stops the spinner. The first load, links, history and the pull are
// walked by the info tour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "VideosServer.h"
#include "XvfbDisplay.h"

namespace {

#if UMBRA_WEB_ENGINE
TEST(WebPage, SearchesFailuresAndVideoLinksOnTheRealEngine) {
    kit::test::TempDir home;
    kit::test::XvfbDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    e2e::VideosServer site;
    struct Step {
        std::string typed;
        std::string dump;
    };
    const std::vector<Step> steps = {
        {site.url("/typed.html"), "typed"},          {"ghost orbs", "blanks"},
        {site.url("/missing.html"), "missing"},      {"http://127.0.0.1:1/", "refused"},
        {"http://no-such-host.invalid/", "unknown"}, {"file:///etc/hostname", "file"},
    };
    std::string script =
        "wait 1.6\ntap tab5\nwait 1\ntap Example Of Use\nwait 1\n"
        "tap 195 272\nwait 1\n"                  // the index's link: the second page
        "tap 195 272\nwait 1\ndump mp4.json\n";  // its link: a video
    std::string previous;
    for (auto& s : steps) {
        script += "tap visibleSearchBar\n";
        for (size_t i = 0; i < previous.size(); ++i) script += "key backspace\n";
        script += "type " + s.typed + "\nkey return\nwait 1\ndump " + s.dump + ".json\n";
        previous = s.typed;
    }
    auto tour = home.path() / "web.txt";
    std::ofstream(tour) << script;
    auto run = e2e::runProgram("--headless --clock manual --audio null --home '" + home.path().string() +
                                   "' --shots '" + home.path().string() + "' --script '" + tour.string() + "'",
                               "DISPLAY=" + x.display() + " UMBRASCOPE_HANDOFF=record UMBRASCOPE_VIDEOS_PAGE_URL=" +
                                   site.url("/VeilvoxVideos.html"));
    ASSERT_EQ(run.status, 0) << run.output;

    auto field = [&](const std::string& dump, const std::string& view, const std::string& key) {
        return e2e::viewField(home.path() / (dump + ".json"), view, key);
    };
    // The video goes to the desktop; the page stays.
    EXPECT_NE(run.output.find("Opening link: " + site.url("/clip.mp4")), std::string::npos) << run.output;
    EXPECT_EQ(field("mp4", "webView", "url"), site.url("/second.html"));
    // A typed web address loads as typed; text goes under the site, blanks encoded.
    EXPECT_EQ(field("typed", "webView", "title"), "Typed page");
    EXPECT_TRUE(site.asked("/VeilvoxVideos.html/privacy-policy.htmlghost%20orbs"));
    EXPECT_EQ(field("missing", "webView", "title"), "Not here") << "the engine shows the server's 404 page";
    // A "file:" address is text: it is looked up on the site, never read from the disk.
    EXPECT_TRUE(site.asked("/VeilvoxVideos.html/privacy-policy.htmlfile:///etc/hostname"));
    for (const char* dump : {"mp4", "typed", "blanks", "missing", "refused", "unknown", "file"}) {
        SCOPED_TRACE(dump);
        EXPECT_EQ(field(dump, "refreshControl", "refreshing"), "false");
        EXPECT_EQ(field(dump, "webView", "loading"), "false");
    }
    EXPECT_EQ(field("refused", "backButton", "enabled"), "true") << "a failure updates the history buttons";
    EXPECT_EQ(field("unknown", "webView", "title"), "Page Cannot Be Reached") << "a short page, not the raw error";
}
#endif

}  // namespace

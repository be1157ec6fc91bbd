// The settings tour on the real program: the nine rows, the pink theme stored, the pages, the
// recorded feedback mail and the store link that nothing here opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(InfoTour, WalksTheSettingsTab) {
    kit::test::TempDir home, shots;
    auto tour = std::filesystem::path(UMBRA_SOURCE_DIR) / "tours" / "info.txt";
    std::string cmd = "UMBRASCOPE_AUDIO=null UMBRASCOPE_HANDOFF=record UMBRASCOPE_SUPPORT_EMAIL=help@example.org " +
                      std::string(UMBRASCOPE_BIN) + " --headless --clock manual --home '" + home.path().string() +
                      "' --shots '" + shots.path().string() + "' --script '" + tour.string() + "' > '" +
                      (home.path() / "out.txt").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    auto output = readFile(home.path() / "out.txt");
    ASSERT_EQ(rc, 0) << output;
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
    for (const char* shot : {"info-01-settings.png", "info-02-pink-meter.png", "info-03-quick-start.png",
                             "info-04-ghost-hunting.png", "info-05-early-hunters.png", "info-06-mail.png"})
        EXPECT_TRUE(std::filesystem::exists(shots.path() / shot)) << shot;
}

}  // namespace

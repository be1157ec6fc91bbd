/*
 * Checks that the privacy settings page reports the camera and the location as set in the shared
 * Config, and that it lays its rows out in order inside the page. Each case writes six config
 * keys, then resets camera access and location authorization, then builds a fresh page as the
 * window's root and compares its labels. Value labels must match exactly, while hints need only
 * contain the expected text. Cases with no camera set are skipped when a video device exists under
 * /dev.
 */
#include "kit/ui/controllers/PrivacySettingsViewController.h"

#include <filesystem>

#include "../widgets/WidgetTest.h"
#include "kit/core/Config.h"
#include "kit/sensors/LocationManager.h"
#include "kit/services/CameraAccess.h"

namespace kit {
namespace {

using test::WidgetTest;

// Looks for any /dev entry whose name begins with "video". An error opening or stepping through
// the directory ends the loop, and the function then returns false, so a missing /dev counts as no
// device.
bool videoDeviceExists() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("video", 0) == 0) return true;
    return false;
}

// The page the camera and location alerts lead to names both with their state and how to set
// them, beside the two permission switches.
TEST_F(WidgetTest, PrivacyPageShowsTheCameraAndTheLocationAsConfigured) {
    // The first six fields are the config values written for the case. The last four are what the
    // page should show: two value texts and two hint fragments.
    struct Case {
        std::string camera, cameraAuthorization, latitude, longitude, locationAuthorization, servicesEnabled;
        std::string cameraValue, cameraHint, locationValue, locationHint;
    };
    const std::vector<Case> cases = {
        {"/dev/video3", "", "51.5", "-0.125", "whenInUse", "", "/dev/video3", "--camera", "51.5000, -0.1250",
         "Access: while using the app."},
        {"/srv/walk.mp4", "denied", "", "", "denied", "", "/srv/walk.mp4 (denied)", "cameraAuthorization", "None",
         "Access: denied (set locationAuthorization to whenInUse to allow it)."},
        {"", "", "95", "10", "", "", "None", "Start Umbrascope with --camera", "None", "Access: not asked yet."},
        {"", "", "51.5", "-0.125", "", "false", "None", "--camera", "Off", "Location services are off"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.camera + " " + c.latitude);
        if (c.camera.empty() && videoDeviceExists()) continue;  // the first device would be the camera
        auto& config = Config::shared();
        config.set("camera", c.camera);
        config.set("cameraAuthorization", c.cameraAuthorization);
        config.set("locationLatitude", c.latitude);
        config.set("locationLongitude", c.longitude);
        config.set("locationAuthorization", c.locationAuthorization);
        config.set("locationServicesEnabled", c.servicesEnabled);
        // Both resets run after the config writes and before the page is built. The page made next
        // therefore starts from this case's settings, not from a state an earlier case left
        // behind.
        CameraAccess::reset();
        LocationManager::resetAuthorization();
        auto page = std::make_shared<PrivacySettingsViewController>();
        window->setRootViewController(page);
        // Layout is forced so the frames compared below are the laid-out ones.
        window->layoutIfNeeded();
        EXPECT_EQ(page->cameraValueLabel->text(), c.cameraValue);
        EXPECT_NE(page->cameraHintLabel->text().find(c.cameraHint), std::string::npos) << page->cameraHintLabel->text();
        EXPECT_EQ(page->locationValueLabel->text(), c.locationValue);
        EXPECT_NE(page->locationHintLabel->text().find(c.locationHint), std::string::npos)
            << page->locationHintLabel->text();
        // Every case, whatever its authorization, must name this latitude key in the location
        // hint.
        EXPECT_NE(page->locationHintLabel->text().find("UMBRASCOPE_LOCATION_LATITUDE"), std::string::npos);
        // The switches stay, and every row lies inside the page, the hints below their rows.
        ASSERT_TRUE(page->microphoneSwitch && page->speechSwitch);
        EXPECT_GT(page->cameraHintLabel->frame().minY(), page->speechSwitch->frame().maxY());
        EXPECT_GT(page->locationHintLabel->frame().minY(), page->cameraHintLabel->frame().maxY());
        EXPECT_GT(page->locationHintLabel->frame().height(), 0);
        EXPECT_LE(page->locationHintLabel->frame().maxY(), page->view()->bounds().maxY());
        // Clearing the root leaves the window without a page between cases, so each case checks
        // only its own page.
        window->setRootViewController(nullptr);
    }
}

}  // namespace
}  // namespace kit

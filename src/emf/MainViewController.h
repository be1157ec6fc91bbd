#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emf/GaugeSliderView.h"
#include "emf/MagnetoViewController.h"
#include "kit/audio/AudioFilePlayer.h"
#include "kit/core/RunLoop.h"
#include "kit/services/CameraAccess.h"
#include "kit/services/Consent.h"
#include "kit/services/InterstitialAd.h"
#include "kit/services/Tracking.h"
#include "kit/store/ManagedObjectContext.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"

// The home meter screen: reads the magnetic-field engine ten times a second onto four arc
// gauges and a number, classifies the level twice a second (with the warning light and the
// running minimum, maximum and average), saves readings with a place, and carries the colour
// themes, the electricity loop, the ways to the saved readings and the ghost camera, and the
// tracking, consent and ad steps.
class MainViewController : public kit::ViewController {
public:
    MainViewController();
    ~MainViewController() override;
    std::string className() const override { return "MainViewController"; }

    // Outlets.
    kit::Outlet<GaugeSliderView> dbTrackerView, dbTrackerView01, dbTrackerView02, dbTrackerView03;
    kit::Outlet<kit::Label> lblValueMain, lblValueUnit;
    kit::Outlet<kit::ImageView> warningLight, titleImg;
    kit::Outlet<kit::Label> minimumLevelLabel, maximumLevelLabel, averageLevelLabel;
    kit::Outlet<kit::Label> lblMinConstant, lblMaxConstant, lblAverageConstant;
    kit::Outlet<kit::Button> btSound, btSeeHistory;
    kit::Outlet<kit::View> viewRecordButton;

    // Screen state.
    std::shared_ptr<MagnetoViewController> magnetoObject;
    std::shared_ptr<kit::Timer> timerReadProp;
    std::shared_ptr<kit::Timer> levelTimer;
    std::vector<double> arrayLevel;
    double minimumLevel = 0;
    double maximumLevel = 0;
    long long averageSoundLevel = 0;
    std::shared_ptr<kit::ManagedObjectContext> managedObjextContext;
    std::string mySizeScr;
    std::shared_ptr<kit::AudioFilePlayer> player;
    bool playingElectrical = true;
    std::shared_ptr<kit::InterstitialAd> interstitial;
    kit::AdRequest adRequest;

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Readings, levels and saving.
    void readAction();
    void levelTimerCallback();
    void updateAverageLevel();
    void setUpGauges();
    void addToRecords();
    // Stores the statistics with the place; true when the store saved them.
    bool saveReading(const std::string& place);
    long long countReadings();
    void saveCountry();

    // Themes, sound, navigation.
    void applyTheme();
    void playElectricitySound();
    void switchElectricSound();
    void actionShowRecordsScreen();
    void actionSLS();
    void checkCameraAccess(kit::CameraAuthorizationStatus status);
    void showCameraAccessAlert();

    // Tracking, consent and ads.
    void scheduleTrackingRequest();
    void handleTrackingStatus(kit::TrackingAuthorizationStatus status);
    void requestConsentUpdate();
    void loadForm(std::shared_ptr<kit::ConsentForm> form, std::optional<kit::Error> error);
    void applyConsentResult();
    void loadInterstitial();

    // The small-screen rule's diagonal text: √(w² + h²) / points per inch, one decimal, always with
    // a decimal point.
    static std::string diagonalText(kit::Size screen, bool tablet);
    // A statistic as the record stores it: whole, clamped into the 16-bit range (NaN gives 0).
    static std::int16_t clampToInt16(double v);

    static constexpr double kReadInterval = 0.1;
    static constexpr double kLevelInterval = 0.5;
    static constexpr double kScaleFactor = 1000;
    static constexpr double kLowerLevelBound = 700;
    static constexpr double kUpperLevelBound = 850;
    static constexpr double kTrackingDelay = 3.5;

private:
    void setStatisticsLabels();
    void showSaveResult(bool saved, const std::string& errorText);
    void setSoundButtonImage(bool on);

    // Running statistics of arrayLevel, so that a tick costs the same at any history length.
    double m_levelSum = 0;
};

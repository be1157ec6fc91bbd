#pragma once
#include <optional>
#include <string>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TextView.h"
#include "readings/FirstControllerDelegate.h"

// The card-reading pop-up of the talker screens: it offers the card reading as another way to
// find answers, and opens the tarot entry screen.
class AlertViewMore : public kit::ViewController, public FirstControllerDelegate {
public:
    static constexpr const char* kInvitation =
        "We strive for excellence and aim to reach as many people as possible. Test this new feature and connect "
        "with the energy of the beyond. Some users download this app and abandon it if they don't establish an "
        "immediate connection with Veilvox. To help you find answers and ensure your satisfaction, we offer an "
        "alternative: the card reading feature. Click the button below to get started.\n\n\n";

    AlertViewMore();
    std::string className() const override { return "AlertViewMore"; }
    void viewDidLoad() override;
    void receiveText(const std::string& text) override { myTextLabel = text; }

    // The invitation for the stored region: "Veilvox" in the alternative-title regions, "VEILVOX"
    // elsewhere and when no region is stored.
    static std::string invitationText();

    void ButtonYes(kit::View* sender);
    void actionTakeToCardReading(kit::View* sender);

    std::string myTextLabel;
    std::optional<bool> paramBenign;
    std::optional<double> paramScore;
    kit::Outlet<kit::View> popUPView;
    kit::Outlet<kit::View> circlerView;
    kit::Outlet<kit::TextView> contentText;
    std::string phoneNumber;
    kit::Outlet<kit::Label> lblTitleMessage;
    kit::Outlet<kit::Button> btOk;
    kit::Outlet<kit::Button> btNext;
    kit::Outlet<kit::Label> lblNamePhone;
};

#pragma once
#include <string>
#include <vector>

#include "info/Settings.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/controllers/MailComposeViewController.h"
#include "kit/ui/widgets/TableView.h"

// The settings list: nine rows leading to the information pages and the web page, the meter's
// three colour themes, the store page and the feedback mail. Its close button returns to the
// program's tab interface.
class SettingsViewController : public kit::ViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate,
                               public kit::MailComposeViewControllerDelegate {
public:
    SettingsViewController();
    std::string className() const override { return "SettingsViewController"; }

    kit::Outlet<kit::TableView> tableView;
    std::vector<Settings> tableContent;

    void viewDidLoad() override;
    void closeButtonAction();
    void openStorePage();
    void presentFeedbackMail();
    // Back to the tab interface this screen lives in or was opened from, on the meter tab.
    void returnToApp();

    // The store page: "store_page_url", or an "itms-apps:" link made from "store_app_id".
    static std::string storePageAddress();

    // kit::TableViewDataSource
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    // kit::TableViewDelegate
    double heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    // kit::MailComposeViewControllerDelegate
    void mailComposeControllerDidFinish(kit::MailComposeViewController& controller, kit::MailComposeResult result,
                                        const std::optional<kit::Error>& error) override;

    static constexpr double kRowHeight = 80;
};

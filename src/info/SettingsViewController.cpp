/*
 * Runs the settings list. The constructor fixes nine rows, and viewDidLoad makes this screen the
 * table's source and delegate. A tapped row does one of four things: follows a segue, stores a
 * colour theme and returns to the tab interface, opens the store page, or writes the feedback
 * mail. The row indexes in didSelectRowAtIndexPath follow the order of tableContent, so the two
 * must change together.
 */
#include "info/SettingsViewController.h"

#include "info/FeedbackMail.h"
#include "kit/core/Config.h"
#include "kit/core/Console.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Application.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/TabBarController.h"
#include "ui/Helpers.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(SettingsViewController);

SettingsViewController::SettingsViewController()
    : tableContent{{"Quick Start", "privacy-image"}, {"Example Of Use", "Play02-2"},  {"Ghost Hunting", "menu-ghost"},
                   {"Early Hunters", "menu2-icon"},  {"Set Green Color", "gauges01"}, {"Set Pink Color", "gauges02"},
                   {"Set Red Color", "gauges03"},    {"Rate the app", "rate-image"},  {"Contact us", "email-image"}} {
    outlet("tableView", tableView);
    action("closeButtonAction", [this](kit::View*) { closeButtonAction(); });
}

void SettingsViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (tableView) {
        tableView->setDataSource(this);
        tableView->setDelegate(this);
        // The storyboard is set before reloadData, so the table already has it when the first rows
        // are asked for.
        tableView->setStoryboard(storyboardRef());
        tableView->reloadData();
    }
    applyContentPageStyle(*this);
}

void SettingsViewController::closeButtonAction() {
    returnToApp();
}

void SettingsViewController::returnToApp() {
    // The tab interface that holds this screen (or presented it) is the program's one: going
    // back to it never builds another.
    kit::ViewController* host = tabBarController();
    if (!host) {
        // Walks up the chain of presenting screens and takes the nearest tab interface.
        for (auto* p = presentingViewController(); p; p = p->presentingViewController())
            if (auto* tabs = dynamic_cast<kit::TabBarController*>(p)) {
                host = tabs;
                break;
            }
    }
    auto* tabs = dynamic_cast<kit::TabBarController*>(host);
    // With no tab interface found anywhere, the screen just closes itself.
    if (!tabs) {
        dismiss(true);
        return;
    }
    // Whatever the tab interface presents, this screen or one above it, is closed before tab 0 is
    // selected.
    if (tabs->presentedRef()) tabs->dismiss(true);
    tabs->setSelectedIndex(0);
}

std::string SettingsViewController::storePageAddress() {
    auto& config = kit::Config::shared();
    // A non-empty store_page_url wins; otherwise the link is built from store_app_id, which falls
    // back to its built-in value when unset.
    if (auto url = config.get("store_page_url"); !url.empty()) return url;
    auto id = config.get("store_app_id", "1000000000");
    // An app id configured as empty gives an empty address, which openStorePage passes to its
    // parse check.
    if (id.empty()) return {};
    return "itms-apps://itunes.apple.com/app/id" + id;
}

void SettingsViewController::openStorePage() {
    auto address = storePageAddress();
    if (!kit::URLComponents::parse(address)) {
        kit::log("No valid store page address: check store_page_url");
        return;
    }
    // The completion only logs whether the address opened.
    kit::Application::shared().openURL(address, [](bool success) { kit::log(success ? "Success" : "Failed"); });
}

void SettingsViewController::presentFeedbackMail() {
    ::presentFeedbackMail(*this, *this, "Veilvox - Question");
}

void SettingsViewController::mailComposeControllerDidFinish(kit::MailComposeViewController& controller,
                                                            kit::MailComposeResult result,
                                                            const std::optional<kit::Error>& error) {
    finishFeedbackMail(controller, result, error);
}

int SettingsViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(tableContent.size());
}

std::shared_ptr<kit::TableViewCell> SettingsViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                  const kit::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("SettingsTableCell", ip);
    // A dequeued cell of another type, or a row outside tableContent, is returned without content.
    if (auto* row = dynamic_cast<SettingsTableCell*>(cell.get());
        row && ip.row >= 0 && static_cast<size_t>(ip.row) < tableContent.size())
        row->setTableContent(tableContent[static_cast<size_t>(ip.row)]);
    return cell;
}

void SettingsViewController::didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& ip) {
    static const char* const segues[] = {"show_ebook", "showWebView", "show_settings_colors", "show_article_exposure"};
    // Rows 0 to 3 take the segue at the same index in segues, so that array and these cases must
    // stay in step.
    switch (ip.row) {
        case 0:
        case 1:
        case 2:
        case 3:
            performSegue(segues[ip.row], this);
            break;
        case 4:
        case 5:
        case 6:
            // Rows 4, 5 and 6 store themes 1, 2 and 3; for example "Set Pink Color" at row 5
            // stores 5 - 3 = 2.
            kit::UserDefaults::standard().setInteger(SettingsKey::themeSwitch, ip.row - 3);
            returnToApp();
            break;
        case 7:
            openStorePage();
            break;
        case 8:
            presentFeedbackMail();
            break;
        // Any other row, including one past the nine, does nothing.
        default:
            break;
    }
}

/*
 * Entry screen for tarot readings. Each spread button opens ShowCardViewController with a row
 * layout and a spread kind. It draws as many card numbers as the rows add up to and reads their
 * database rows. If the rows read do not match the numbers drawn, an alert shows instead. Closing
 * hands a text back to the delegate, dismisses or pops the opener, and dismisses this screen only
 * when it was presented on its own.
 */
#include "readings/MainCardReading.h"

#include <numeric>

#include "kit/core/Console.h"
#include "kit/core/Fatal.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"
#include "readings/DBUtils.h"
#include "readings/ShowCardViewController.h"
#include "ui/Helpers.h"

KIT_REGISTER_CONTROLLER(MainCardReading);

MainCardReading::MainCardReading() {
    outlet("closeButton", closeButton);
    action("actionAskQuestion", [this](kit::View* s) { actionAskQuestion(s); });
    action("actionGeneralCardReading", [this](kit::View* s) { actionGeneralCardReading(s); });
    action("actionClose", [this](kit::View* s) { actionClose(s); });
}

void MainCardReading::viewDidLoad() {
    kit::ViewController::viewDidLoad();
}

bool MainCardReading::isPresentedOnItsOwn() const {
    // As a tab it lies in the tab interface, which has a presenter of its own (the splash): closing
    // there would take the whole tab interface away.
    return !tabBarController() && presentingViewController() != nullptr;
}

void MainCardReading::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (closeButton) closeButton->setHidden(!isPresentedOnItsOwn());
}

void MainCardReading::actionAskQuestion(kit::View*) {
    // One row of three cards, with kind 1, the three-card prompt.
    openSpread({3}, 1);
}

void MainCardReading::actionGeneralCardReading(kit::View*) {
    // Rows of 1, 2 and 3 make six cards, with kind 2, the pyramid prompt.
    openSpread({1, 2, 3}, 2);
}

void MainCardReading::openSpread(const std::vector<std::int64_t>& rows, std::int64_t kind) {
    kit::log("Button ask question pressed");
    // The database is opened on every press, and each open replaces the previous connection. A
    // missing resource stops the process, while a failed open yields no rows and leads to the
    // alert below.
    DBUtils::openDatabase();
    if (!storyboard()) return;
    auto spread = std::dynamic_pointer_cast<ShowCardViewController>(
        storyboard()->instantiateViewController("ShowCardViewController"));
    if (!spread) kit::fatal("The interface file has no ShowCardViewController under \"ShowCardViewController\"");
    spread->array = rows;
    spread->tipoTirada = kind;
    spread->isToday = true;
    // For example, {1, 2, 3} sums to 6, so six numbers are drawn.
    const auto total = std::accumulate(rows.begin(), rows.end(), std::int64_t{0});
    std::vector<std::int64_t> ids;
    for (int n : Utils::uniqueRandomNumbers(static_cast<int>(total))) ids.push_back(n);
    spread->detailArray = DBUtils::cardRows(ids);
    // A number with no row or with several rows makes the counts differ. Either way the alert
    // shows and the spread is not opened.
    if (spread->detailArray.size() != ids.size()) {
        // A spread needs one row per drawn card.
        kit::log("The cards could not be read: " + std::to_string(spread->detailArray.size()) + " rows for " +
                 std::to_string(ids.size()) + " cards");
        auto alert = std::make_shared<kit::AlertController>("The cards could not be read", "Please, try again later.");
        alert->addAction({"OK", kit::AlertActionStyle::Cancel, nullptr});
        present(alert, true);
        return;
    }
    present(spread, true);
}

void MainCardReading::actionClose(kit::View*) {
    auto opener = delegate.lock();
    // The opener receives the text before it is dismissed.
    if (opener) opener->receiveText("Hello from secondViewController");
    kit::log("Eps! Asignado el valor desde el second al primero ViewController.");
    // The opener is dismissed or popped only when it is a view controller. This screen then
    // dismisses itself only when presented on its own.
    if (auto* vc = dynamic_cast<kit::ViewController*>(opener.get())) dismissOrPop(*vc, true);
    if (isPresentedOnItsOwn()) dismiss(true);
}

/*
 * Runs the saved readings list. The view context comes from the shared delegate, the shared
 * readings list is reloaded each time the screen appears, and fillCell fills each row from the
 * reading at its position. Before every appearance the screen diagonal is estimated from the
 * device, so that screens of the "small" size hide the date label. Swiped rows are deleted through
 * the store.
 */
#include "app/RecordsViewController.h"

#include <fmt/format.h>

#include <cmath>

#include "app/AppDelegate.h"
#include "app/Records.h"
#include "kit/core/Console.h"
#include "kit/core/Device.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Storyboard.h"
#include "ui/Helpers.h"

KIT_REGISTER_CONTROLLER(RecordsViewController);

RecordsViewController::RecordsViewController() {
    outlet("tableView", tableView);
    outlet("alertLabel", alertLabel);
    // The storyboard's close button reaches closeWindowAction through this named action.
    action("closeWindowAction", [this](kit::View*) { closeWindowAction(); });
}

void RecordsViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (auto* app = AppDelegate::shared()) managedObjextContext = app->persistentContainer().viewContext();
    if (managedObjextContext) loadReadings(*managedObjextContext);
    if (tableView) {
        tableView->setDataSource(this);
        tableView->setDelegate(this);
        tableView->setStoryboard(storyboardRef());
        tableView->reloadData();
    }
    updateEmptyLabel();
    applyContentPageStyle(*this);
    setTitle("Your Personal Readings");
}

void RecordsViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (managedObjextContext) loadReadings(*managedObjextContext);
    if (tableView) tableView->reloadData();
    updateEmptyLabel();
    updateScreenSize();
}

void RecordsViewController::updateEmptyLabel() {
    if (!soundDataList.empty()) {
        if (alertLabel) alertLabel->setHidden(true);
    } else {
        kit::log("CORE DATA IS EMPTY");
        if (alertLabel) alertLabel->setHidden(false);
    }
}

void RecordsViewController::updateScreenSize() {
    const auto& device = kit::Device::current();
    double scale = device.scale;
    kit::Size size = device.orientedSize();
    // The base density is multiplied by the scale, so the scale cancels in the division below and
    // w and h come out in inches. A 375 by 667 point phone gives 375/163 ≈ 2.30 and 667/163 ≈
    // 4.09, a diagonal of about 4.69, formatted as "4.7".
    double pointsPerInch = (device.isPad() ? 132 : 163) * scale;
    double w = scale * size.width / pointsPerInch, h = scale * size.height / pointsPerInch;
    auto text = fmt::format("{:.1f}", std::sqrt(w * w + h * h));
    kit::log("Eppps --> La diagonal es " + text);
    // Only a diagonal that rounds to exactly "4.7" counts as small; any other size, larger or
    // smaller, is big.
    mySizeScr = text == "4.7" ? "small" : "big";
    kit::log("Eppps --> El tama\u00f1o es " + mySizeScr);
    // The dates of rows already on screen follow the new size class.
    if (tableView) tableView->reloadData();
}

void RecordsViewController::closeWindowAction() {
    dismiss(true);
}

int RecordsViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(soundDataList.size());
}

void RecordsViewController::fillCell(RecordsCell& cell, int row) const {
    // Rows outside the list leave the dequeued cell as it was.
    if (row < 0 || static_cast<size_t>(row) >= soundDataList.size()) return;
    const SoundData& r = soundDataList[static_cast<size_t>(row)];
    // What the store holds, unchanged: a value beyond 16 bits (a store written elsewhere) is not wrapped.
    if (cell.minimumLabel) cell.minimumLabel->setText("Min: 0." + std::to_string(r.storedMinimum()) + "\u00b5T");
    // Each number is appended after "0." as its digits: a stored 123 shows as "Max: 0.123µT" and a
    // stored 45 as "Max: 0.45µT".
    if (cell.maximumLabel) cell.maximumLabel->setText("Max: 0." + std::to_string(r.storedMaximum()) + "\u00b5T");
    if (cell.averagelLabel) cell.averagelLabel->setText("Average: 0." + std::to_string(r.storedAverage()) + "\u00b5T");
    if (cell.datelabel) {
        // On a "small" screen the date is hidden; otherwise the label is shown again, because
        // dequeued cells are reused.
        if (mySizeScr == "small") {
            cell.datelabel->setHidden(true);
        } else {
            cell.datelabel->setHidden(false);
            cell.datelabel->setText(r.currentDate().value_or(""));
        }
    }
    if (cell.placeLabel) cell.placeLabel->setText("Place: " + r.place().value_or(""));
    // Each ring gets the stored value divided by kRingFullScale: 750 gives 0.5 and 1500 gives 1.
    if (cell.minimumProgressView)
        cell.minimumProgressView->setProgress(static_cast<double>(r.storedMinimum()) / kRingFullScale);
    if (cell.maximumProgressView)
        cell.maximumProgressView->setProgress(static_cast<double>(r.storedMaximum()) / kRingFullScale);
    if (cell.averageProgressView)
        cell.averageProgressView->setProgress(static_cast<double>(r.storedAverage()) / kRingFullScale);
}

std::shared_ptr<kit::TableViewCell> RecordsViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                 const kit::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("RecordsCell", ip);
    // A cell of another class is returned unfilled.
    if (auto* records = dynamic_cast<RecordsCell*>(cell.get())) fillCell(*records, ip.row);
    return cell;
}

void RecordsViewController::commitEditingStyle(kit::TableView& table, kit::TableCellEditingStyle style,
                                               const kit::IndexPath& ip) {
    if (style != kit::TableCellEditingStyle::Delete || !managedObjextContext || ip.row < 0) return;
    // The row is animated away only when the deletion was saved.
    if (deleteRecord(*managedObjextContext, soundDataList, static_cast<size_t>(ip.row)))
        table.deleteRows({ip}, kit::TableRowAnimation::Fade);
}

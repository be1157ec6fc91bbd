/*
 * Runs the questions and answers list. It takes the view context from the shared delegate, fills
 * the shared words list, serves it as table rows and deletes swiped rows through the store.
 * Loading happens in viewDidLoad and again on each later appearance, and a flag keeps the first
 * appearance from fetching twice. For the stored region "GB" the screen also deletes every stored
 * word past the kept count when the view loads.
 */
#include "app/RecordsVCWords.h"

#include <algorithm>
#include <utility>

#include "app/AppDelegate.h"
#include "app/Records.h"
#include "kit/core/Console.h"
#include "kit/store/PersistentContainer.h"
#include "kit/ui/Storyboard.h"
#include "ui/Helpers.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(RecordsVCWords);

RecordsVCWords::RecordsVCWords() {
    outlet("tableView", tableView);
    outlet("alertLabel", alertLabel);
}

void RecordsVCWords::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Without a shared delegate the context stays null, and every load, trim and delete below is
    // skipped.
    if (auto* app = AppDelegate::shared()) managedObjextContext = app->persistentContainer().viewContext();
    // The first appearance follows at once: the list loaded here serves it.
    m_loadedForAppearance = managedObjextContext && loadWords(*managedObjextContext);
    if (tableView) {
        tableView->setDataSource(this);
        tableView->setDelegate(this);
        tableView->setStoryboard(storyboardRef());
        tableView->reloadData();
    }
    updateEmptyLabel();
    applyContentPageStyle(*this);
    setTitle("Questions/Answers List");
    navigationItem().titleColor = kit::Color::whiteColor();
    // The trim runs after the first reload; the first viewWillAppear reloads the table again and
    // shows what is left.
    trimWordsForRegion();
}

void RecordsVCWords::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // std::exchange reads and clears the flag. After a successful load in viewDidLoad, the first
    // appearance skips the fetch and every later appearance fetches again. If that first load
    // failed, the flag is false and the first appearance tries again.
    if (managedObjextContext && !std::exchange(m_loadedForAppearance, false)) loadWords(*managedObjextContext);
    if (tableView) tableView->reloadData();
    updateEmptyLabel();
}

void RecordsVCWords::updateEmptyLabel() {
    if (!wordsList.empty()) {
        if (alertLabel) alertLabel->setHidden(true);
    } else {
        kit::log("CORE DATA IS EMPTY");
        if (alertLabel) alertLabel->setHidden(false);
    }
}

void RecordsVCWords::trimWordsForRegion() {
    if (savedCountry() != "GB" || !managedObjextContext) return;
    auto& context = *managedObjextContext;
    auto fetched = context.fetchLazily(Words::entityName);
    if (!fetched) {
        kit::log("Could not load data from database. Or error removing " + fetched.error().localizedDescription());
        return;
    }
    std::vector<Words> records;
    records.reserve(fetched->size());
    for (auto it = fetched->rbegin(); it != fetched->rend(); ++it) records.emplace_back(std::move(*it));
    wordsList = std::move(records);
    // Indices at or past the kept count are the oldest, because the list is newest first: with 50
    // entries and 45 kept, entries 45 to 49 are deleted.
    for (std::size_t i = kKeptForRegion; i < wordsList.size(); ++i) context.deleteObject(wordsList[i].reference());
    if (auto saved = context.save(); !saved) {
        kit::log("Could not load data from database. Or error removing " + saved.error().localizedDescription());
        // What was reported as failed must not be committed by a later save.
        context.rollback();
        return;
    }
    // The list shows what is left.
    if (wordsList.size() > kKeptForRegion)
        wordsList.erase(wordsList.begin() + static_cast<std::ptrdiff_t>(kKeptForRegion), wordsList.end());
}

int RecordsVCWords::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(wordsList.size());
}

std::shared_ptr<kit::TableViewCell> RecordsVCWords::cellForRowAtIndexPath(kit::TableView& table,
                                                                          const kit::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("RecordsCellWord", ip);
    auto* c = dynamic_cast<RecordsCellWord*>(cell.get());
    if (c && ip.row >= 0 && static_cast<std::size_t>(ip.row) < wordsList.size()) {
        const Words& r = wordsList[static_cast<std::size_t>(ip.row)];
        if (c->wordRow) c->wordRow->setText(r.currentDate().value_or(""));
        if (c->currentDate) c->currentDate->setText(r.word().value_or(""));
    }
    return cell;
}

void RecordsVCWords::commitEditingStyle(kit::TableView& table, kit::TableCellEditingStyle style,
                                        const kit::IndexPath& ip) {
    if (style != kit::TableCellEditingStyle::Delete || !managedObjextContext || ip.row < 0) return;
    // The table row goes only when deleteRecord reports success, so a failed save leaves the row
    // and the list in step.
    if (deleteRecord(*managedObjextContext, wordsList, static_cast<std::size_t>(ip.row)))
        table.deleteRows({ip}, kit::TableRowAnimation::Fade);
}

/*
 * Declares the words list screen, which is both the data source and the delegate of its own table
 * and holds the view context that it loads from and deletes through.
 */
#pragma once
#include <memory>
#include <string>

#include "app/RecordsCellWord.h"
#include "kit/store/ManagedObjectContext.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"

// "Questions/Answers List": what the talkers received, newest first; a swipe deletes an entry.
// With the stored region "GB" only the 45 newest entries are kept.
class RecordsVCWords : public kit::ViewController, public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    RecordsVCWords();
    std::string className() const override { return "RecordsVCWords"; }

    kit::Outlet<kit::TableView> tableView;
    kit::Outlet<kit::Label> alertLabel;
    // Null until viewDidLoad finds a shared delegate.
    std::shared_ptr<kit::ManagedObjectContext> managedObjextContext;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void updateEmptyLabel();
    void trimWordsForRegion();

    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    // Every row offers the swipe delete handled by commitEditingStyle.
    bool canEditRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return true; }
    void commitEditingStyle(kit::TableView&, kit::TableCellEditingStyle, const kit::IndexPath&) override;
    double heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }

    // A fixed height for every row, whatever the text length.
    static constexpr double kRowHeight = 90;
    // Also the first index from which stored entries are deleted.
    static constexpr std::size_t kKeptForRegion = 45;

private:
    bool m_loadedForAppearance = false;  // viewDidLoad's list, not yet shown
};

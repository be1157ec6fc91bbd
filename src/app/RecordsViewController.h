#pragma once
#include <memory>
#include <string>

#include "app/RecordsCell.h"
#include "kit/store/ManagedObjectContext.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TableView.h"
#include "kit/ui/widgets/TableViewCell.h"

// "Your Personal Readings": the saved EMF readings, newest first, with their statistics as texts
// and rings, the place and the date; a swipe deletes a reading; the close button leaves.
class RecordsViewController : public kit::ViewController,
                              public kit::TableViewDataSource,
                              public kit::TableViewDelegate {
public:
    RecordsViewController();
    std::string className() const override { return "RecordsViewController"; }

    kit::Outlet<kit::TableView> tableView;
    kit::Outlet<kit::Label> alertLabel;
    std::shared_ptr<kit::ManagedObjectContext> managedObjextContext;
    std::string mySizeScr;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void updateEmptyLabel();
    void updateScreenSize();
    void closeWindowAction();
    // Fills a cell from the entry at `row` of the saved readings.
    void fillCell(RecordsCell& cell, int row) const;

    // kit::TableViewDataSource
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    bool canEditRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return true; }
    void commitEditingStyle(kit::TableView&, kit::TableCellEditingStyle, const kit::IndexPath&) override;
    // kit::TableViewDelegate
    double heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return kRowHeight; }

    static constexpr double kRowHeight = 150;
    static constexpr double kRingFullScale = 1500;
};

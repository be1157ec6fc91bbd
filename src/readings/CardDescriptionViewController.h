/*
 * Declares the card description screen. Its outlets come from the interface file, and detailsArray
 * with currentPos choose the card, so both must be set before the view loads.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "readings/DBUtils.h"

// One card's name and picture under the purple header with a back button.
class CardDescriptionViewController : public kit::ViewController {
public:
    CardDescriptionViewController();
    std::string className() const override { return "CardDescriptionViewController"; }
    void viewDidLoad() override;
    void onBack(kit::View* sender);

    kit::Outlet<kit::ImageView> imgViewForCardDetails;
    kit::Outlet<kit::View> cardSubView;
    kit::Outlet<kit::Label> titleLabel;
    std::shared_ptr<kit::View> viewHeader;
    std::shared_ptr<kit::Button> buttonBack;
    std::vector<CardRow> detailsArray;
    // An index into detailsArray; a negative or too large value shows an empty card.
    std::int64_t currentPos = 0;
};

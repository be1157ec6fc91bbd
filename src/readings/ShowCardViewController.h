#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Carousel.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/ScrollView.h"
#include "kit/ui/widgets/TextView.h"
#include "readings/DBUtils.h"

// The tarot spread: rows of face-down slots, the question field of the three-card reading, the
// card picker and the "Reveal" button. Each tap on a slot opens the picker; any pick turns the
// slot over and shows the next of the cards drawn beforehand. When every slot is revealed the
// names, their slots and the question go to the interpretation screen.
class ShowCardViewController : public kit::ViewController,
                               public kit::CarouselDataSource,
                               public kit::CarouselDelegate,
                               public kit::TextViewDelegate {
public:
    static constexpr const char* kQuestionPrompt = "Write your question here and click on each card \u26a0\ufe0f";
    static constexpr const char* kPlaceholder = "Write your question";
    static constexpr int kFirstSlotTag = 2001;
    static constexpr int kRevealTag = 30;
    static constexpr int kMaxQuestionLength = 96;  // user-perceived characters

    ShowCardViewController();
    std::string className() const override { return "ShowCardViewController"; }
    void viewDidLoad() override;
    // Where the spread reaches below the screen, its scroll indicator flashes: the cards scroll.
    void viewDidAppear(bool animated) override;

    // Inputs.
    std::int64_t tipoTirada = 1;
    std::vector<std::int64_t> array;
    std::vector<CardRow> detailArray;
    bool isToday = false;

    // State.
    std::vector<std::string> selectedName;
    std::vector<std::int64_t> selectedTag;
    std::int64_t count = 0;
    std::int64_t currentPos = 0;
    bool isCheck = false;
    int tmptag = 0;
    bool oneClick = false;
    bool isOpen = false;
    bool dayCheck = false;

    kit::Outlet<kit::Label> lblWriteQuestion;
    kit::Outlet<kit::TextView> questionHere;
    kit::Outlet<kit::ImageView> squareQuestions;
    std::shared_ptr<kit::Carousel> carousel;
    std::shared_ptr<kit::View> parentView;
    std::shared_ptr<kit::View> bgCarouselView;
    std::shared_ptr<kit::Label> carouselTitle;
    std::shared_ptr<kit::Button> carouselButton;
    std::shared_ptr<kit::View> carouselSubView;
    std::shared_ptr<kit::Button> btnRead;

    // Actions.
    void onClickCards(kit::View* sender);
    void onCardPikerClose(kit::View* sender);
    void onClickReadMore(kit::View* sender);

    void setUpCards(const std::vector<std::int64_t>& rows);
    void setUpCardPicker();
    void toggleCardPicker();
    void finishCardPick();
    void revealPickedCard();
    void resetDailyState();

    // Carousel.
    int numberOfItems(kit::Carousel&) override { return 79; }
    std::shared_ptr<kit::View> viewForItem(kit::Carousel&, int index, std::shared_ptr<kit::View> reusing) override;
    double valueForOption(kit::Carousel&, kit::CarouselOption option, double defaultValue) override;
    void didSelectItem(kit::Carousel&, int index) override;

    // Question field.
    bool shouldChangeTextInRange(kit::TextView&, size_t location, size_t length, const std::string& text) override;
    void textViewDidBeginEditing(kit::TextView&) override;
    void textViewDidEndEditing(kit::TextView&) override;
    void textViewDidChangeSelection(kit::TextView&) override;

    // True when the field holds no question of the user's (empty, the prompt, or the grey placeholder).
    bool hasNoQuestion() const;

private:
    kit::Outlet<kit::Carousel> m_carouselOutlet;
    kit::Outlet<kit::View> m_parentViewOutlet;
    kit::Outlet<kit::ScrollView> m_cardsScroll;
    void greyIfEmpty(kit::TextView& tv);
};

/*
 * Builds a tarot spread from row lengths, reveals one pre-drawn card per tapped slot through a
 * card picker, and hands the chosen cards to the interpretation screen. viewDidLoad lays out the
 * slot rows and the picker, and a slot tap opens the picker and stores the slot's tag in tmptag. A
 * pick animates away, the slot flips, and revealPickedCard shows detailArray[count] there,
 * whichever picker item was tapped. Once count reaches the number of drawn cards the dimmed Reveal
 * button lights up. A daily reading is also saved to the user defaults, and the next tap sends the
 * cards on.
 */
#include "readings/ShowCardViewController.h"

#include <algorithm>

#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/Fatal.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Unicode.h"
#include "kit/core/UserDefaults.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/controllers/AlertController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Control.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TextView.h"
#include "readings/CardDescriptionViewController.h"
#include "readings/CardScreenConstants.h"
#include "readings/ExploreSessionAITarot.h"
#include "ui/Helpers.h"
#include "ui/SettingsKeys.h"

KIT_REGISTER_CONTROLLER(ShowCardViewController);

ShowCardViewController::ShowCardViewController() {
    // Each name must match a connection in the interface file; viewDidLoad stops the process if
    // the question field, its frame image, the carousel or the spread view is missing, while
    // lblWriteQuestion and the scroll view may stay unset.
    outlet("lblWriteQuestion", lblWriteQuestion);
    outlet("questionHere", questionHere);
    outlet("squareQuestions", squareQuestions);
    outlet("carousel", m_carouselOutlet);
    outlet("parentView", m_parentViewOutlet);
    outlet("cardsScroll", m_cardsScroll);
    action("onBack", [this](kit::View*) { dismissOrPop(*this, true); });
    action("actionClose", [this](kit::View*) { dismissOrPop(*this, true); });
    action("onClickReadMore", [this](kit::View* s) { onClickReadMore(s); });
    action("onCardPikerClose", [this](kit::View* s) { onCardPikerClose(s); });
    // Made here with an empty rect and sized to the root view's bounds in setUpCardPicker.
    bgCarouselView = kit::View::create<kit::View>(kit::Rect{});
    bgCarouselView->name = "bgCarouselView";
}

namespace {
// A card face's picture leaves a clear margin of 10 and rounds the card's corners by 16, of its
// width of 300.
constexpr double kCardFaceMargin = 10.0 / 300, kCardFaceRadius = 16.0 / 300;

// A revealed slot is the card itself: the slot takes the card's rectangle and rounding while the
// picture keeps its place, so the white behind the face never shows around it.
void fitSlotToCardFace(kit::Button& slot) {
    const kit::Rect f = slot.frame();
    const double m = f.width() * kCardFaceMargin;
    slot.setFrame(f.insetBy(m, m));
    slot.setContentEdgeInsets({-m, -m, -m, -m});
    slot.layer()->setCornerRadius(f.width() * kCardFaceRadius);
}
}  // namespace

void ShowCardViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    carousel = m_carouselOutlet.get();
    parentView = m_parentViewOutlet.get();
    if (!questionHere || !squareQuestions || !carousel || !parentView)
        kit::fatal("ShowCardViewController: an outlet of the interface file is not connected");

    // The question field and its frame show only for the three-card reading (tipoTirada 1).
    questionHere->setHidden(tipoTirada != 1);
    squareQuestions->setHidden(tipoTirada != 1);
    questionHere->delegate = this;
    questionHere->setSelectedRange({0, 0});
    questionHere->setText(kQuestionPrompt);
    questionHere->setEditable(true);

    // setUpCards needs parentView already set; it gives parentView its centred x and its size, and
    // the next lines keep those but move it to the top.
    setUpCards(array);
    kit::Rect f = parentView->frame();
    parentView->setFrame({f.origin.x, 0, f.width(), f.height()});
    if (m_cardsScroll) {
        // The rows may reach below the screen (the pyramid on a tablet): the cards scroll.
        m_cardsScroll->setContentSize({m_cardsScroll->bounds().width(), btnRead->frame().maxY() + 20});
    }

    carousel->setType(kit::CarouselType::InvertedRotary);
    carousel->dataSource = this;
    carousel->delegate = this;
    // Comes after the null checks above, because it styles and reparents the carousel.
    setUpCardPicker();
}

void ShowCardViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    if (m_cardsScroll) m_cardsScroll->flashScrollIndicators();
}

void ShowCardViewController::setUpCards(const std::vector<std::int64_t>& rows) {
    // Worked example for a 375-wide screen with rows {3, 2}: w = (375 - 50 - 10) / 5 = 63, h = 94,
    // C = 3 * 73 + 10 = 229. The 3-card row sits at x 0 and the 2-card row, 156 wide, at (229 -
    // 156) / 2 = 36.
    const std::int64_t W = Utils::screenWidth();
    std::int64_t n = 5;
    // The daily reading sizes the cards for three per line, so they are larger: about 111 wide on
    // the same screen.
    if (isToday) {
        resetDailyState();
        n = 3;
    }
    const std::int64_t w = (W - 10 * n - 10) / n;
    const std::int64_t h = static_cast<std::int64_t>(static_cast<double>(w) * 1.5);
    // The three-card reading starts its rows at 275 to leave room for the question field above
    // them.
    std::int64_t y = tipoTirada == 1 ? 275 : tipoTirada == 2 ? 90 : 10;
    const std::int64_t M = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end());
    const std::int64_t C = M * (w + 10) + 10;
    int k = 1;
    // The slot and Reveal actions hold this weak pointer so the buttons do not keep the controller
    // alive. shared_from_this requires that a shared_ptr own the controller by the time its view
    // loads.
    std::weak_ptr<ShowCardViewController> weak = std::static_pointer_cast<ShowCardViewController>(shared_from_this());
    for (std::int64_t o : rows) {
        // A row of zero or fewer cards is skipped and uses no tag number.
        if (o < 1) continue;
        auto row = kit::View::create<kit::View>(kit::Rect{});
        row->name = "cardRow" + std::to_string(k);
        for (std::int64_t j = 0; j < o; ++j) {
            // Slots are spaced 10 apart inside their row, with a 10 margin at the left edge.
            auto slot = kit::View::create<kit::Button>(kit::Rect{double(10 + j * (w + 10)), 0, double(w), double(h)});
            slot->layer()->setCornerRadius(1);
            slot->setClipsToBounds(true);
            // A clear background marks a face-down slot: finishCardPick turns over only clear
            // slots, and revealPickedCard turns them white.
            slot->setBackgroundColor(kit::Color::clear());
            slot->setImage(kit::Image::named("CardQ.png"));
            slot->imageName = "CardQ.png";
            slot->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View* s) {
                if (auto self = weak.lock()) self->onClickCards(s);
            });
            slot->setContentMode(kit::ContentMode::ScaleAspectFit);
            // k runs on across rows, so the slots carry the tags 2001, 2002 and so on in reading
            // order, and viewWithTag(tmptag) finds the tapped one later.
            slot->tag = 2000 + k;
            slot->name = "slot" + std::to_string(2000 + k);
            row->addSubview(slot);
            ++k;
        }
        const std::int64_t R = 10 + o * (w + 10);
        // Each row is centred inside the widest row's width C; integer division rounds the offset
        // down.
        row->setFrame({double((C - R) / 2), double(y), double(R), double(h)});
        row->setClipsToBounds(true);
        parentView->addSubview(row);
        y += h + 10;
    }
    btnRead = kit::View::create<kit::Button>(kit::Rect{double(C / 2 - 75), double(y + 10), 150, 50});
    btnRead->name = "btnRead";
    btnRead->layer()->setCornerRadius(25);
    btnRead->tag = kRevealTag;
    // The button is dimmed but still enabled; until isOpen is set, a tap on it returns from
    // onClickReadMore without sending anything.
    btnRead->setAlpha(0.4);
    btnRead->setEnabled(true);
    btnRead->setBackgroundColor(cardButtonColor());
    btnRead->setTitle("Reveal");
    btnRead->setTitleColor(kit::Color::whiteColor());
    btnRead->setTitleFont(cardButtonFont());
    btnRead->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View* s) {
        if (auto self = weak.lock()) self->onClickReadMore(s);
    });
    parentView->addSubview(btnRead);
    // The x centres the spread on the screen, here (375 - 229) / 2 = 73.
    parentView->setFrame({double((W - C) / 2), 100, double(C), double(y + (y + 10 + 50 + 10))});
}

void ShowCardViewController::setUpCardPicker() {
    const double W = Utils::screenWidth(), H = Utils::screenHeight();
    bgCarouselView->setFrame(view()->bounds());
    bgCarouselView->setBackgroundColor(kit::Color::black());
    bgCarouselView->setAlpha(0.8);
    bgCarouselView->setHidden(true);

    // The picker block is 370 high: the 50-high title, the 250-high carousel at 60 and the 50-high
    // Close button at 320. It is centred vertically at H / 2 - 185.
    carouselTitle = kit::View::create<kit::Label>(kit::Rect{10, 0, W - 20, 50});
    carouselTitle->name = "carouselTitle";
    carouselTitle->setText("Pick a Tarot Card");
    carouselTitle->setFont(cardTitleFont());
    carouselTitle->setAdjustsFontSizeToFitWidth(true);
    carouselTitle->setTextAlignment(kit::TextAlignment::Center);
    carouselTitle->setTextColor(kit::Color::whiteColor());
    carouselTitle->setHidden(true);

    carousel->layer()->setBorderColor(cardBorderColor());
    carousel->layer()->setBorderWidth(4);
    carousel->layer()->setCornerRadius(10);
    carousel->setFrame({10, 60, W - 20, 250});
    carousel->setBackgroundColor(kit::Color::whiteColor());
    carousel->setHidden(true);
    carousel->name = "carousel";

    carouselButton = kit::View::create<kit::Button>(kit::Rect{W / 2 - 75, 320, 150, 50});
    carouselButton->name = "carouselButton";
    carouselButton->setTitle("Close");
    carouselButton->setTitleColor(kit::Color::whiteColor());
    carouselButton->setTitleFont(cardButtonFont());
    std::weak_ptr<ShowCardViewController> weak = std::static_pointer_cast<ShowCardViewController>(shared_from_this());
    carouselButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View* s) {
        if (auto self = weak.lock()) self->onCardPikerClose(s);
    });
    carouselButton->setClipsToBounds(true);
    carouselButton->setContentMode(kit::ContentMode::ScaleAspectFit);
    carouselButton->setHidden(true);

    carouselSubView = kit::View::create<kit::View>(kit::Rect{0, H / 2 - 185, W, 370});
    carouselSubView->name = "carouselSubView";
    carouselSubView->setHidden(true);
    carouselSubView->addSubview(carouselTitle);
    carouselSubView->addSubview(carousel);
    carouselSubView->addSubview(carouselButton);

    // Added after the spread, so the black overlay at 0.8 alpha dims the cards beneath the picker.
    view()->addSubview(bgCarouselView);
    view()->addSubview(carouselSubView);
}

void ShowCardViewController::toggleCardPicker() {
    // The carousel's current state decides the direction for all five views, so they always open
    // or close together.
    const bool wasHidden = carousel->isHidden();
    carousel->reloadData();
    for (kit::View* v : {static_cast<kit::View*>(carousel.get()), static_cast<kit::View*>(carouselTitle.get()),
                         static_cast<kit::View*>(carouselButton.get()), bgCarouselView.get(), carouselSubView.get()})
        v->setHidden(!wasHidden);
    // A pick is accepted only while the picker has just been opened; didSelectItem clears the flag
    // after the first pick.
    oneClick = wasHidden;
}

bool ShowCardViewController::hasNoQuestion() const {
    if (!questionHere) return true;
    const std::string& t = questionHere->text();
    // The placeholder text counts as no question only while it is grey, so a question typed in
    // white with the same words is accepted.
    return t.empty() || t == kQuestionPrompt ||
           (t == kPlaceholder && questionHere->textColor() == kit::Color::lightGray());
}

void ShowCardViewController::onClickCards(kit::View* sender) {
    if (tipoTirada == 1 && hasNoQuestion()) {
        // While a controller is already presented, no second alert is stacked on it.
        if (!presentedViewController()) {
            auto alert = std::make_shared<kit::AlertController>(
                "Attention", "First enter your question, otherwise cannot reveal the cards");
            alert->addAction({"OK", kit::AlertActionStyle::Cancel, nullptr});
            present(alert, true);
        }
        return;
    }
    // After a daily reading is complete and saved, the slots no longer open the picker.
    if (isOpen) return;
    toggleCardPicker();
    // The tag chooses the slot that finishCardPick and revealPickedCard turn over; a null sender
    // gives 0.
    tmptag = sender ? sender->tag : 0;
    if (tipoTirada != 1) kit::log("En function onClickCards. sender.tag es " + std::to_string(tmptag));
}

void ShowCardViewController::onCardPikerClose(kit::View*) {
    toggleCardPicker();
}

std::shared_ptr<kit::View> ShowCardViewController::viewForItem(kit::Carousel&, int,
                                                               std::shared_ptr<kit::View> reusing) {
    // Any reused image view is returned unchanged, since every item shows the same card back.
    if (auto image = std::dynamic_pointer_cast<kit::ImageView>(reusing)) return image;
    auto image = kit::View::create<kit::ImageView>(kit::Rect{0, 0, 100, 150});
    image->setImage(kit::Image::named("Card.png"));
    image->imageName = "Card.png";
    image->setBackgroundColor(kit::Color::clear());
    image->setContentMode(kit::ContentMode::ScaleAspectFit);
    return image;
}

double ShowCardViewController::valueForOption(kit::Carousel&, kit::CarouselOption option, double defaultValue) {
    // Items are drawn at 70% of the carousel's default spacing; every other option keeps its
    // default.
    return option == kit::CarouselOption::Spacing ? defaultValue * 0.7 : defaultValue;
}

void ShowCardViewController::didSelectItem(kit::Carousel& c, int index) {
    // Further taps, during the animation or after a pick, are ignored until toggleCardPicker opens
    // the picker again.
    if (!oneClick) return;
    oneClick = false;
    std::weak_ptr<ShowCardViewController> weak = std::static_pointer_cast<ShowCardViewController>(shared_from_this());
    kit::View* item = c.itemView(index);
    kit::View::animate(
        0.5, 0.5,
        [item] {
            if (!item) return;
            item->setAlpha(0);
            kit::Rect f = item->frame();
            // The picked card fades out while it rises off the top.
            item->setFrame({f.origin.x, -300, f.width(), f.height()});
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->finishCardPick();
        });
}

void ShowCardViewController::finishCardPick() {
    // Hidden states do not animate: the picker goes at once.
    kit::View::animate(0.5, 0.5, [this] {
        for (kit::View* v : {bgCarouselView.get(), carouselSubView.get(), static_cast<kit::View*>(carouselTitle.get()),
                             static_cast<kit::View*>(carouselButton.get()), static_cast<kit::View*>(carousel.get())})
            v->setHidden(true);
    });
    isCheck = true;
    // The slot is looked up again by tag, so a tag that matches no button ends the reveal here.
    auto* slot = dynamic_cast<kit::Button*>(view()->viewWithTag(tmptag));
    if (!slot || slot->backgroundColor() != kit::Color::clear()) return;  // already revealed
    std::weak_ptr<ShowCardViewController> weak = std::static_pointer_cast<ShowCardViewController>(shared_from_this());
    kit::View::transition(slot, 0.5, kit::ViewTransition::FlipFromRight, nullptr, [weak](bool) {
        if (auto self = weak.lock()) self->revealPickedCard();
    });
}

void ShowCardViewController::revealPickedCard() {
    auto* slot = dynamic_cast<kit::Button*>(view()->viewWithTag(tmptag));
    if (!slot) return;
    // count is the index of the next drawn card to show. It only grows, by one per revealed slot.
    if (count < 0 || static_cast<size_t>(count) >= detailArray.size()) {
        // Fewer rows than slots: nothing to show, and nothing is read past the list.
        kit::log("No card row left for the slot " + std::to_string(tmptag));
        isCheck = false;
        return;
    }
    const CardRow& row = detailArray[static_cast<size_t>(count)];
    auto value = [&](const std::string& key) {
        auto it = row.find(key);
        // A missing key gives an empty string, so the name is recorded empty and the image becomes
        // just ".png".
        return it == row.end() ? std::string() : it->second;
    };
    // selectedTag and selectedName grow together and keep reveal order; onClickReadMore sends them
    // as a pair.
    selectedTag.push_back(tmptag);
    selectedName.push_back(value(CardTable::cardName));
    slot->setBackgroundColor(kit::Color::whiteColor());
    // Example for a 63-wide slot: the frame shrinks by 2.1 on each side, the negative insets keep
    // the picture where it was, and the corners round by 3.36.
    fitSlotToCardFace(*slot);
    const std::string image = value(CardTable::cardImage) + ".png";
    slot->setImage(kit::Image::named(image));
    slot->imageName = image;
    if (count < static_cast<std::int64_t>(detailArray.size())) {
        ++count;
        kit::log("--> Se incrementa en 1 cartas seleccionadas (Function carousel didSelectAt)");
    }
    // Runs only on the reveal that uses the last drawn card.
    if (count == static_cast<std::int64_t>(detailArray.size())) {
        if (auto* reveal = dynamic_cast<kit::Button*>(view()->viewWithTag(kRevealTag))) {
            reveal->setEnabled(true);
            reveal->setAlpha(1);
        }
        if (isToday) {
            isOpen = true;
            // The rows are copied into plain dictionaries so that the user defaults can store
            // them.
            kit::Value::Array rows;
            for (const auto& r : detailArray) {
                kit::Value::Dictionary d;
                for (const auto& [k, v] : r) d[k] = v;
                rows.emplace_back(std::move(d));
            }
            auto& defaults = kit::UserDefaults::standard();
            defaults.set(SettingsKey::dailyData, kit::Value(std::move(rows)));
            defaults.set(SettingsKey::isOpen, true);
            // The date is saved as year/month/day, next to the rows and the isOpen flag.
            defaults.set(SettingsKey::today, kit::formatDate(kit::RunLoop::main().now(), "yyyy/MM/dd"));
            defaults.synchronize();
        }
    }
    isCheck = false;
}

void ShowCardViewController::resetDailyState() {
    auto& defaults = kit::UserDefaults::standard();
    (void)defaults.string(SettingsKey::today);  // read, not used
    // Clears the saved isOpen flag each time a daily spread is laid out, before any card is
    // revealed.
    defaults.set(SettingsKey::isOpen, false);
    defaults.synchronize();
}

void ShowCardViewController::onClickReadMore(kit::View*) {
    kit::log("onClickReadMore: trace 1");
    // Here isOpen is set only by revealPickedCard after the last card of a daily reading; in any
    // other case the tap stops at this branch.
    if (!isOpen) {
        kit::log("onClickReadMore: trace 3");
        if (!isToday && count > 0 && static_cast<size_t>(count) == detailArray.size() && storyboard()) {
            // Outside the daily reading the description screen is made and, as before, not shown.
            auto desc = std::dynamic_pointer_cast<CardDescriptionViewController>(
                storyboard()->instantiateViewController("CardDescriptionViewController"));
            if (desc) {
                desc->detailsArray = detailArray;
                desc->currentPos = 0;
            }
        }
        return;
    }
    kit::log("onClickReadMore: trace 2");
    kit::log("Enviar Cartas a AI");
    kit::log("*** Imprimir lista de seleccion ***");
    // The shorter list's length bounds the loop, so neither list is indexed past its end.
    const size_t n = std::min(selectedName.size(), selectedTag.size());
    for (size_t i = 0; i < n; ++i)
        kit::log("Eps ! En ShowCardViewController (previo) CARD NAME: " + selectedName[i] + " y el card_id es " +
                 std::to_string(selectedTag[i]) + "\n");
    btnRead->setAlpha(0.4);
    // Disabled so the cards cannot be sent twice; onRequestFailed turns the button back on.
    btnRead->setEnabled(false);
    if (!storyboard()) return;
    auto reading = std::dynamic_pointer_cast<ExploreSessionAITarot>(
        storyboard()->instantiateViewController("ExploreSessionAITarot-ID"));
    if (!reading) kit::fatal("The interface file has no ExploreSessionAITarot under \"ExploreSessionAITarot-ID\"");
    reading->selectedName = selectedName;
    reading->selectedTag = selectedTag;
    reading->tipoTirada = tipoTirada;
    // Only the three-card reading sends the question text, exactly as it stands in the field.
    if (tipoTirada == 1 && questionHere) reading->textQuestion = questionHere->text();
    std::weak_ptr<ShowCardViewController> weak = std::static_pointer_cast<ShowCardViewController>(shared_from_this());
    reading->onRequestFailed = [weak] {
        // The same cards and question may be sent again.
        if (auto self = weak.lock(); self && self->btnRead) {
            self->btnRead->setEnabled(true);
            self->btnRead->setAlpha(1);
        }
    };
    present(reading, true);
}

// ---- Question field ----

bool ShowCardViewController::shouldChangeTextInRange(kit::TextView& tv, size_t location, size_t length,
                                                     const std::string& text) {
    // The return key ends editing and is not inserted.
    if (text == "\n") {
        tv.resign();
        return false;
    }
    std::string current = tv.text();
    // The range is clamped to the current text, so an out-of-range edit cannot throw from substr.
    // With "abc", location 5 and length 2 become 3 and 0.
    location = std::min(location, current.size());
    length = std::min(length, current.size() - location);
    const std::string updated = current.substr(0, location) + text + current.substr(location + length);
    kit::log("*** Traza 1");
    // Deleting everything puts back the grey placeholder with the caret at the start; the edit
    // itself is refused because the text is already set.
    if (updated.empty()) {
        tv.setText(kPlaceholder);
        tv.setTextColor(kit::Color::lightGray());
        tv.setSelectedRange({0, 0});
        return false;
    }
    // Typing over the grey placeholder first empties the field and turns it white; the edit is
    // then allowed only if the typed text alone is at most 96 characters.
    if (tv.textColor() == kit::Color::lightGray() && !text.empty()) {
        tv.setText("");
        tv.setTextColor(kit::Color::whiteColor());
        return kit::graphemeCount(text) <= static_cast<size_t>(kMaxQuestionLength);
    }
    // The limit counts grapheme clusters, so an emoji or an accented letter counts as one. A
    // result of 96 passes and 97 is refused.
    return kit::graphemeCount(updated) < static_cast<size_t>(kMaxQuestionLength + 1);
}

void ShowCardViewController::textViewDidBeginEditing(kit::TextView& tv) {
    kit::log("textViewDidBeginEditing");
    // Only the prompt or the grey placeholder is cleared; a question typed before stays.
    if (tv.text() == kQuestionPrompt || tv.textColor() == kit::Color::lightGray()) tv.setText("");
    tv.setTextColor(kit::Color::whiteColor());
}

void ShowCardViewController::greyIfEmpty(kit::TextView& tv) {
    // The field turns grey but stays empty; the placeholder text is written back only in
    // shouldChangeTextInRange.
    if (tv.text().empty()) {
        tv.setTextColor(kit::Color::lightGray());
    }
}

void ShowCardViewController::textViewDidEndEditing(kit::TextView& tv) {
    kit::log("Function textViewDidEndEditing");
    greyIfEmpty(tv);
}

void ShowCardViewController::textViewDidChangeSelection(kit::TextView& tv) {
    kit::log("Function textViewDidChangeSelection");
    greyIfEmpty(tv);
}

/*
 * Builds the result screen when its view loads. It adds the title, subtitle and start-again
 * button, styles them from the constants, and re-places them through ViewHelpers on each layout
 * pass. Loading also starts a timer that calls the dismiss handler with false after timerTimer
 * seconds, and subscribes to the title-processed notification, which replaces the title text.
 * Tapping the button invalidates the timer, then calls the handler with true. Every callback
 * captures a weak reference, so a released controller ignores them.
 */
#include "listen/ResultViewController.h"

#include "kit/core/WeakSelf.h"
#include "listen/ViewHelpers.h"

ResultViewController::ResultViewController()
    : startAgainButton(kit::View::create<kit::Button>(kit::Rect{}, kit::Button::Type::System)) {}

ResultViewController::~ResultViewController() {
    if (timer) timer->invalidate();
}

void ResultViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Default constants are made only when none were set before the view loads.
    if (!constants) constants = std::make_shared<ResultScreenConstants>();
    auto weak = kit::weakSelf(this);
    timer = kit::Timer::scheduled(timerTimer, false, [weak](kit::Timer&) {
        auto self = weak.lock();
        if (self && self->dismissHandler) self->dismissHandler(false);
    });
    m_titleObserver = kit::NotificationCenter::defaultCenter().observe(
        ResultScreenConstants::kTitleProcessedNotification, nullptr, [weak](const kit::Notification& n) {
            if (auto self = weak.lock()) self->titleProcessedReceived(n);
        });
    auto& v = *view();
    titleLabel->name = "titleLabel";
    subtitleLabel->name = "subtitleLabel";
    startAgainButton->name = "startAgainButton";
    v.addSubview(titleLabel);
    v.addSubview(subtitleLabel);
    v.addSubview(startAgainButton);
    const auto& c = *constants;
    v.setBackgroundColor(c.backgroundColor);
    ViewHelpers::layoutTitleLabel(*titleLabel, c.title, c.textColor);
    ViewHelpers::layoutSubtitleLabel(*subtitleLabel, c.subtitle, c.textColor);
    ViewHelpers::layoutFirstButton(*startAgainButton, c.startAgainText, c.textColor);
    // The button is drawn as an outline: a clear fill, a 7-point corner radius and a 1-point
    // border in the text colour.
    startAgainButton->setBackgroundColor(kit::Color::clear());
    startAgainButton->layer()->setCornerRadius(7);
    startAgainButton->layer()->setBorderWidth(1);
    startAgainButton->layer()->setBorderColor(c.textColor);
    startAgainButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->startAgainTapped();
    });
}

void ResultViewController::viewDidLayoutSubviews() {
    // The button is placed against the guide that placing the title and subtitle returns.
    const auto guide = ViewHelpers::placeTitleAndSubtitle(*view(), *titleLabel, *subtitleLabel);
    ViewHelpers::placeFirstButton(*startAgainButton, guide);
}

void ResultViewController::startAgainTapped() {
    if (timer) timer->invalidate();
    if (dismissHandler) dismissHandler(true);
}

void ResultViewController::titleProcessedReceived(const kit::Notification& notification) {
    auto it = notification.userInfo.find("titleProcessed");
    // A missing key or a non-string value leaves the title unchanged.
    if (it == notification.userInfo.end() || !it->second.isString()) return;
    titleLabel->setText(it->second.asString());
    // The title's new height needs a new layout pass, because the subtitle is placed below the
    // title's frame.
    if (isViewLoaded()) view()->setNeedsLayout();
}

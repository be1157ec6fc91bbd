/*
 * Builds two near-identical prompt screens from one template: title, subtitle, a close cross, a
 * gradient first button and a plain second button, laid out again on every layout pass.
 * PermissionViewController walks its permission list and asks each undetermined permission in
 * turn, returning to the main queue for each answer. A denial, or running out of permissions to
 * ask, dismisses the screen and then calls dismissHandler. NoPermissionViewController opens the
 * system settings page or dismisses with the handler. Every button, gesture and request callback
 * holds its controller weakly, so a screen that is gone ignores late taps and answers.
 */
#include "listen/PermissionViewController.h"

#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/Gesture.h"
#include "ui/CloseView.h"
#include "ui/Helpers.h"

FirstPermissionButton::FirstPermissionButton(kit::Color start, kit::Color end)
    : kit::Button({}, kit::Button::Type::Custom), startColor(start), endColor(end) {}

// The gradient is set up again on each layout, so it follows size changes. The layer's 7-point
// radius and clipping match the gradient's radius, so background and gradient round off alike.
// setNeedsDisplay makes drawRect repaint at the new size.
void FirstPermissionButton::layoutSubviews() {
    kit::Button::layoutSubviews();
    gradient->setFrame(bounds());
    gradient->setColors({startColor, endColor});
    // Both points share y = 1, so the gradient runs left to right, with startColor at the left
    // edge.
    gradient->setStartPoint({0, 1});
    gradient->setEndPoint({1, 1});
    gradient->setCornerRadius(7);
    layer()->setCornerRadius(7);
    setClipsToBounds(true);
    setNeedsDisplay();
}

void FirstPermissionButton::drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) {
    // The gradient is painted before the button's own drawing, so the title lands on top of it.
    gradient->drawInContext(ctx);
    kit::Button::drawRect(ctx, rect);
}

namespace {

// Title, subtitle, close cross, the gradient button and, 20 points under it, the plain 44-point one.
void layoutPermissionScreen(kit::View& view, kit::Label& title, kit::Label& subtitle, kit::View& closeView,
                            kit::View& firstButton, kit::View& secondButton) {
    const auto guide = ViewHelpers::placeTitleAndSubtitle(view, title, subtitle);
    ViewHelpers::placeCloseView(closeView, guide);
    ViewHelpers::placeFirstButton(firstButton, guide);
    // Example: a first button at x 20, y 300, 280 wide and 50 tall gives the second button the
    // frame (20, 370, 280, 44).
    secondButton.setFrame({firstButton.frame().x(), firstButton.frame().maxY() + 20, firstButton.frame().width(), 44});
}

template <typename Screen, typename Constants>
void buildScreen(Screen& screen, const Constants& c, const std::string& firstText, const std::string& secondText,
                 std::shared_ptr<kit::View>& first, std::shared_ptr<kit::View>& second,
                 std::shared_ptr<kit::View>& close) {
    // Screen must provide view(), titleLabel and subtitleLabel. Constants must provide the
    // gradient, text and background colours plus the title and subtitle.
    auto& view = *screen.view();
    auto button = std::make_shared<FirstPermissionButton>(c.startGradientColor, c.endGradientColor);
    button->name = "firstPermissionButton";
    button->setTitle(firstText);
    button->setTitleColor(c.textColor);
    auto plain = std::make_shared<kit::Button>(kit::Rect{}, kit::Button::Type::System);
    plain->name = "secondPermissionButton";
    plain->setTitle(secondText);
    plain->setTitleColor(c.textColor);
    auto cross = std::make_shared<CloseView>();
    cross->name = "closeView";
    ViewHelpers::layoutCloseView(*cross);
    // Subviews stack in this order, so the close cross, added last, lies above the others where
    // they overlap.
    for (std::shared_ptr<kit::View> v :
         {std::static_pointer_cast<kit::View>(screen.titleLabel),
          std::static_pointer_cast<kit::View>(screen.subtitleLabel), std::static_pointer_cast<kit::View>(button),
          std::static_pointer_cast<kit::View>(plain), std::static_pointer_cast<kit::View>(cross)})
        view.addSubview(v);
    view.setBackgroundColor(c.backgroundColor);
    screen.titleLabel->name = "titleLabel";
    screen.subtitleLabel->name = "subtitleLabel";
    ViewHelpers::layoutTitleLabel(*screen.titleLabel, c.title, c.textColor);
    ViewHelpers::layoutSubtitleLabel(*screen.subtitleLabel, c.subtitle, c.textColor);
    // These out-parameters fill the caller's m_first, m_second and m_close. Action wiring and
    // viewDidLayoutSubviews dereference them, so buildScreen must run first.
    first = button;
    second = plain;
    close = cross;
}

}  // namespace

void PermissionViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Default constants are used only when none were set before the view loaded.
    if (!constants) constants = std::make_shared<PermissionScreenConstants>();
    buildScreen(*this, *constants, constants->allowText, constants->rejectText, m_first, m_second, m_close);
    auto weak = kit::weakSelf(this);
    // The cast holds because buildScreen stored a FirstPermissionButton and a kit::Button in these
    // two slots.
    std::static_pointer_cast<kit::Button>(m_first)->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->allowMicrophoneTapped();
    });
    std::static_pointer_cast<kit::Button>(m_second)->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->rejectMicrophoneTapped();
    });
    // The close cross is a plain view with no control events, so a tap recognizer gives it its
    // action.
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    tap->addTarget([weak](kit::GestureRecognizer&) {
        if (auto self = weak.lock()) self->closeButtonTapped();
    });
    m_close->addGestureRecognizer(tap);
}

void PermissionViewController::viewDidLayoutSubviews() {
    // Dereferences the three views built in viewDidLoad, so it relies on that having run.
    layoutPermissionScreen(*view(), *titleLabel, *subtitleLabel, *m_close, *m_first, *m_second);
}

void PermissionViewController::closeAndReport() {
    auto weak = kit::weakSelf(this);
    // dismissHandler runs in the dismissal's completion, after the transition, and only if the
    // screen still exists.
    dismissOrPop(*this, true, [weak] {
        auto self = weak.lock();
        if (self && self->dismissHandler) self->dismissHandler();
    });
}

// Each call reads the statuses afresh and asks the first permission still undetermined. Example:
// with [microphone, speech] both undetermined, a tap asks for the microphone. A grant re-enters
// and asks for speech, and a second grant finds none left and closes with the handler. An empty or
// fully decided list closes at once.
void PermissionViewController::allowMicrophoneTapped() {
    std::shared_ptr<const PermissionController> next;
    for (const auto& c : permissionControllers)
        if (c->currentStatus() == PermissionStatus::undetermined) {
            next = c;
            break;
        }
    if (!next) {
        closeAndReport();
        return;
    }
    auto weak = kit::weakSelf(this);
    next->requestPermission([weak](PermissionStatus status) {
        // The answer comes on the system's queue; the screen and its list are touched on the main
        // queue only.
        kit::DispatchQueue::main().async([weak, status] {
            auto self = weak.lock();
            if (!self) return;  // the screen is gone: the answer is ignored
            // A grant repeats the search for the next undetermined permission. Any other answer
            // ends the chain and closes with the handler.
            if (status == PermissionStatus::granted)
                self->allowMicrophoneTapped();
            else
                self->closeAndReport();
        });
    });
}

// Rejecting dismisses without calling dismissHandler, unlike closeAndReport.
void PermissionViewController::rejectMicrophoneTapped() {
    dismissOrPop(*this, true);
}

void PermissionViewController::closeButtonTapped() {
    dismissOrPop(*this, true);
}

void NoPermissionViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (!constants) constants = std::make_shared<NoPermissionScreenConstants>();
    buildScreen(*this, *constants, constants->permissionEnableText, constants->doneText, m_first, m_second, m_close);
    auto weak = kit::weakSelf(this);
    std::static_pointer_cast<kit::Button>(m_first)->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->goToSettingsTapped();
    });
    std::static_pointer_cast<kit::Button>(m_second)->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->doneWithSettingsTapped();
    });
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    tap->addTarget([weak](kit::GestureRecognizer&) {
        if (auto self = weak.lock()) self->closeButtonTapped();
    });
    m_close->addGestureRecognizer(tap);
}

void NoPermissionViewController::viewDidLayoutSubviews() {
    layoutPermissionScreen(*view(), *titleLabel, *subtitleLabel, *m_close, *m_first, *m_second);
}

void NoPermissionViewController::goToSettingsTapped() {
    auto& app = kit::Application::shared();
    const auto& url = kit::Application::openSettingsURLString;
    // The system settings page opens only when the URL can be opened, and the open's result is
    // ignored.
    if (app.canOpenURL(url)) app.openURL(url, [](bool) {});
}

void NoPermissionViewController::doneWithSettingsTapped() {
    auto weak = kit::weakSelf(this);
    // The same dismissal as closeAndReport: the handler runs after the transition and only while
    // the screen is still alive.
    dismissOrPop(*this, true, [weak] {
        auto self = weak.lock();
        if (self && self->dismissHandler) self->dismissHandler();
    });
}

void NoPermissionViewController::closeButtonTapped() {
    // The close cross dismisses without calling dismissHandler.
    dismissOrPop(*this, true);
}

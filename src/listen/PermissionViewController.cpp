#include "listen/PermissionViewController.h"

#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/Application.h"
#include "kit/ui/Gesture.h"
#include "ui/CloseView.h"
#include "ui/Helpers.h"

double overlayMargin() {
    static const double margin = 5;  // initialised once, on first use
    return margin;
}

FirstPermissionButton::FirstPermissionButton(kit::Color start, kit::Color end)
    : kit::Button({}, kit::Button::Type::Custom), startColor(start), endColor(end) {}

void FirstPermissionButton::layoutSubviews() {
    kit::Button::layoutSubviews();
    gradient->setFrame(bounds());
    gradient->colors = {startColor, endColor};
    gradient->startPoint = {0, 1};
    gradient->endPoint = {1, 1};
    gradient->cornerRadius = 7;
    layer()->cornerRadius = 7;
    setClipsToBounds(true);
    setNeedsDisplay();
}

void FirstPermissionButton::drawRect(kit::GraphicsContext& ctx, const kit::Rect& rect) {
    gradient->drawInContext(ctx);
    kit::Button::drawRect(ctx, rect);
}

kit::Rect ViewHelpers::marginsGuide(kit::View& view) {
    auto r = view.bounds().inset(view.safeAreaInsets());
    return r.inset(kit::EdgeInsets{0, 16, 0, 16});
}

void ViewHelpers::styleTitle(kit::Label& label, const std::string& text, kit::Color color) {
    label.setText(text);
    label.setFont(kit::Font::boldSystem(25));
    label.setTextColor(color);
    label.lineBreakMode = kit::LineBreak::WordWrap;
    label.setNumberOfLines(0);
}

void ViewHelpers::styleSubtitle(kit::Label& label, const std::string& text, kit::Color color) {
    label.setText(text);
    label.setFont(kit::Font::system(18));
    label.setTextColor(color);
    label.lineBreakMode = kit::LineBreak::WordWrap;
    label.setNumberOfLines(0);
}

void ViewHelpers::layoutPermissionScreen(kit::View& view, kit::Label& title, kit::Label& subtitle, kit::View& closeView,
                                         kit::View& firstButton, kit::View& secondButton) {
    const auto g = marginsGuide(view);
    // Side edges: the guide's width, shifted toward the trailing side by the margin.
    const double x = g.minX() + overlayMargin(), w = g.width();
    const double textWidth = view.frame().size.width - 2 * overlayMargin();
    auto titleSize = title.sizeThatFits({std::min(w, textWidth), 1e6});
    title.setFrame({x, g.minY() + 100, w, titleSize.height});
    auto subtitleSize = subtitle.sizeThatFits({std::min(w, textWidth), 1e6});
    subtitle.setFrame({x, title.frame().maxY() + 30, w, subtitleSize.height});
    closeView.setFrame({g.maxX() - 30, g.minY() + 60, 30, 30});
    firstButton.setFrame({x, g.midY() + 50 - 25, w, 50});
    secondButton.setFrame({x, firstButton.frame().maxY() + 20, w, 44});
}

namespace {

template <typename Screen, typename Constants>
void buildScreen(Screen& screen, const Constants& c, const std::string& firstText, const std::string& secondText,
                 std::shared_ptr<kit::View>& first, std::shared_ptr<kit::View>& second,
                 std::shared_ptr<kit::View>& close) {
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
    cross->setBackgroundColor(kit::Color::clear());
    for (std::shared_ptr<kit::View> v :
         {std::static_pointer_cast<kit::View>(screen.titleLabel),
          std::static_pointer_cast<kit::View>(screen.subtitleLabel), std::static_pointer_cast<kit::View>(button),
          std::static_pointer_cast<kit::View>(plain), std::static_pointer_cast<kit::View>(cross)})
        view.addSubview(v);
    view.setBackgroundColor(c.backgroundColor);
    screen.titleLabel->name = "titleLabel";
    screen.subtitleLabel->name = "subtitleLabel";
    ViewHelpers::styleTitle(*screen.titleLabel, c.title, c.textColor);
    ViewHelpers::styleSubtitle(*screen.subtitleLabel, c.subtitle, c.textColor);
    first = button;
    second = plain;
    close = cross;
}

}  // namespace

void PermissionViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (!constants) constants = std::make_shared<PermissionScreenConstants>();
    buildScreen(*this, *constants, constants->allowText, constants->rejectText, m_first, m_second, m_close);
    auto weak = kit::weakSelf(this);
    std::static_pointer_cast<kit::Button>(m_first)->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->allowMicrophoneTapped();
    });
    std::static_pointer_cast<kit::Button>(m_second)->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::View*) {
        if (auto self = weak.lock()) self->rejectMicrophoneTapped();
    });
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    tap->addTarget([weak](kit::GestureRecognizer&) {
        if (auto self = weak.lock()) self->closeButtonTapped();
    });
    m_close->addGestureRecognizer(tap);
}

void PermissionViewController::viewDidLayoutSubviews() {
    ViewHelpers::layoutPermissionScreen(*view(), *titleLabel, *subtitleLabel, *m_close, *m_first, *m_second);
}

void PermissionViewController::closeAndReport() {
    auto weak = kit::weakSelf(this);
    dismissOrPop(*this, true, [weak] {
        auto self = weak.lock();
        if (self && self->dismissHandler) self->dismissHandler();
    });
}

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
            if (status == PermissionStatus::granted)
                self->allowMicrophoneTapped();
            else
                self->closeAndReport();
        });
    });
}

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
    ViewHelpers::layoutPermissionScreen(*view(), *titleLabel, *subtitleLabel, *m_close, *m_first, *m_second);
}

void NoPermissionViewController::goToSettingsTapped() {
    auto& app = kit::Application::shared();
    const auto& url = kit::Application::openSettingsURLString;
    if (app.canOpenURL(url)) app.openURL(url, [](bool) {});
}

void NoPermissionViewController::doneWithSettingsTapped() {
    auto weak = kit::weakSelf(this);
    dismissOrPop(*this, true, [weak] {
        auto self = weak.lock();
        if (self && self->dismissHandler) self->dismissHandler();
    });
}

void NoPermissionViewController::closeButtonTapped() {
    dismissOrPop(*this, true);
}

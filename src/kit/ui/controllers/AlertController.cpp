/*
 * Builds and runs a modal alert. Actions and text fields are collected before the view loads, then
 * viewDidLoad lays them out in a centred box over a dimmed full-screen view. A tap dismisses the
 * alert first and runs the chosen handler afterwards. presentInTurn queues a new alert on any
 * different alert already topping the screen, and viewDidDisappear hands that queue back to
 * presentInTurn on the next main-queue turn. m_acted allows one answer per alert.
 */
#include "kit/ui/controllers/AlertController.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/WeakSelf.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

namespace {
// Room kept free on each side of an action's title.
constexpr double actionTitlePadding = 8;
}  // namespace

AlertController::AlertController(std::string title, std::string message, AlertStyle style)
    : m_alertTitle(std::move(title)), m_message(std::move(message)), m_style(style) {
    modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
    modalInPresentation = true;  // only an answer ends it
}

void AlertController::addAction(AlertAction action) {
    m_actions.push_back(std::move(action));
}

// Names count from zero in the order added, so the second field is "alertTextField1". configure
// runs before the field is stored. Fields must be added before the view loads, because viewDidLoad
// places them only once.
void AlertController::addTextField(std::function<void(TextField&)> configure) {
    auto f = View::create<TextField>(Rect{0, 0, 238, 30});
    f->name = "alertTextField" + std::to_string(m_fields.size());
    if (configure) configure(*f);
    m_fields.push_back(f);
}

// Picks the first enabled action with that title. A second answer, or a disabled or unknown title,
// returns false. The closure holds a copy of the action and a strong reference to the alert, so
// the handler still runs after the dismissal.
bool AlertController::tapAction(const std::string& title) {
    for (auto& a : m_actions) {
        if (a.title != title || !a.enabled) continue;
        if (m_acted) return false;
        m_acted = true;
        AlertAction chosen = a;
        auto self = shared_from_this();
        dismiss(true, [chosen, self] {
            if (chosen.handler) chosen.handler(chosen);
        });
        return true;
    }
    return false;
}

// Walks the presented controllers up to the top-most one. If that is another alert, the new alert
// is queued there with only a weak reference to from, so a screen that has gone drops it;
// otherwise the alert is presented on top.
void AlertController::presentInTurn(ViewController& from, std::shared_ptr<AlertController> alert) {
    if (!alert) return;
    ViewController* top = &from;
    while (auto* next = top->presentedViewController()) top = next;
    if (auto* shown = dynamic_cast<AlertController*>(top); shown && shown != alert.get()) {
        alert->m_waitingBehind = true;
        shown->m_waiting.push_back({from.weak_from_this(), std::move(alert)});
        return;
    }
    alert->m_waitingBehind = false;
    top->present(std::move(alert), true);
}

// Skipped once an action was chosen, so an alert that is being dismissed does not bring the
// keyboard back.
void AlertController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (!m_fields.empty() && !m_acted) m_fields.front()->becomeFirstResponder();
}

void AlertController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (m_waiting.empty()) return;
    // Once this alert is off the screen (the next turn, after its dismissal has ended), the first
    // alert waiting shows and the others wait behind it.
    DispatchQueue::main().async([waiting = std::exchange(m_waiting, {})] {
        // std::exchange moved the list into the closure and left m_waiting empty. Each entry goes
        // back through presentInTurn, which may queue it again behind another alert.
        for (const auto& w : waiting)
            if (auto from = w.from.lock()) presentInTurn(*from, w.alert);
    });
}

void AlertController::loadView() {
    // The dim view covers the device's screen at its current orientation.
    auto v = View::create<View>(Rect{{0, 0}, Device::current().orientedSize()});
    v->setBackgroundColor(Color::rgb(0, 0, 0, 0.4));
    setView(v);
}

// Stacks the image, title, message, fields and actions down a 270-wide box, with y tracking the
// next free line. The final y becomes the box height. An empty title or message takes no room.
void AlertController::viewDidLoad() {
    auto& root = view();
    double width = 270;
    auto box = View::create<View>(Rect{0, 0, width, 100});
    box->name = "alertBox";
    box->setBackgroundColor(Color::white(0.96));
    box->layer()->setCornerRadius(cornerRadius);
    box->setClipsToBounds(true);
    double y = 16;
    if (image) {
        auto iv = View::create<ImageView>(image);
        iv->setFrame({(width - 60) / 2, y, 60, 60});
        iv->setContentMode(ContentMode::ScaleAspectFit);
        iv->name = "alertImage";
        box->addSubview(iv);
        y += 68;
    }
    auto addText = [&](const std::string& text, const Font& font, const std::string& name) {
        if (text.empty()) return;
        auto l = View::create<Label>(Rect{16, y, width - 32, 20});
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
        l->name = name;
        Size s = measureText(text, font, width - 32);
        l->setFrame({16, y, width - 32, s.height});
        box->addSubview(l);
        y += s.height + 6;
    };
    addText(m_alertTitle, Font::system(17, FontWeight::Semibold), "alertTitle");
    addText(m_message, Font::system(13), "alertMessage");
    for (auto& f : m_fields) {
        f->setFrame({16, y + 4, width - 32, 30});
        box->addSubview(f);
        y += 40;
    }
    y += 10;
    // Two actions sit side by side only when both titles fit in half the width; otherwise they
    // stack, each on its own full-width row, so no title is cut.
    auto actionFont = [](const AlertAction& a) {
        return Font::system(17, a.style == AlertActionStyle::Cancel ? FontWeight::Semibold : FontWeight::Regular);
    };
    // Only two actions in the Alert style can share a row, and only when each title measures at
    // most 270 / 2 − 2 × 8 = 119 points wide.
    bool sideBySide = m_actions.size() == 2 && m_style == AlertStyle::Alert;
    for (auto& a : m_actions)
        if (sideBySide && measureText(a.title, actionFont(a)).width > width / 2 - 2 * actionTitlePadding)
            sideBySide = false;
    // The cancel action goes left in a pair, last in a list.
    std::vector<const AlertAction*> order;
    for (auto& a : m_actions)
        if (a.style != AlertActionStyle::Cancel) order.push_back(&a);
    for (auto& a : m_actions)
        if (a.style == AlertActionStyle::Cancel) order.insert(sideBySide ? order.begin() : order.end(), &a);
    double bw = sideBySide ? width / 2 : width;
    for (size_t i = 0; i < order.size(); ++i) {
        const auto* a = order[i];
        // Side by side, button i starts at i times half the width, so at 0 and 135.
        auto b = View::create<Button>(Rect{sideBySide ? bw * double(i) : 0, y, bw, 44}, Button::Type::System);
        b->setTitle(a->title);
        b->name = "alertAction:" + a->title;
        b->setTitleFont(actionFont(*a));
        b->setTitleColor(a->style == AlertActionStyle::Destructive ? Color::rgb(1, 0.23, 0.19)
                                                                   : Color::rgb(0, 0.48, 1));
        b->setEnabled(a->enabled);
        auto weak = weakSelf(this);
        std::string title = a->title;
        // The button keeps the title rather than the action, so its tap goes through tapAction and
        // its single-answer check.
        b->addAction(ControlEvent::TouchUpInside, [weak, title](View*) {
            if (auto self = weak.lock()) self->tapAction(title);
        });
        box->addSubview(b);
        // A pair shares one row, so y grows by 44 only after its last button; in a list, each row
        // adds 44.
        if (!sideBySide || i == order.size() - 1) y += 44;
    }
    Rect b = root->bounds();
    // The box is centred in the root, and its flexible margins keep it centred when the root
    // changes size.
    box->setFrame({(b.width() - width) / 2, (b.height() - y) / 2, width, y});
    box->autoresizingMask = Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                            Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin;
    root->addSubview(box);
}

}  // namespace kit

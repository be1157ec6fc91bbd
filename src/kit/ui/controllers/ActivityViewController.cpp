#include "kit/ui/controllers/ActivityViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/WeakSelf.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/Label.h"

namespace kit {

ActivityViewController::ActivityViewController(std::vector<std::string> items) : m_items(std::move(items)) {
    history().push_back(m_items);
}

std::vector<std::vector<std::string>>& ActivityViewController::history() {
    static std::vector<std::vector<std::string>> h;
    return h;
}

void ActivityViewController::loadView() {
    auto root = View::create<View>(Rect{0, 0, 390, 300});
    root->setBackgroundColor(Color::white(0.96));
    auto title = View::create<Label>(Rect{16, 16, 358, 24});
    title->setText("Share");
    title->setFont(Font::boldSystem(17));
    title->setTextAlignment(TextAlignment::Center);
    title->autoresizingMask = Autoresizing::FlexibleWidth;
    root->addSubview(title);
    double y = 56;
    for (auto& item : m_items) {
        auto l = View::create<Label>(Rect{16, y, 358, 20});
        l->setText(item);
        l->setFont(Font::system(13));
        l->autoresizingMask = Autoresizing::FlexibleWidth;
        root->addSubview(l);
        y += 24;
    }
    auto cancelButton = View::create<Button>(Rect{16, y + 16, 358, 44}, Button::Type::System);
    cancelButton->setTitle("Cancel");
    cancelButton->name = "cancel";
    cancelButton->autoresizingMask = Autoresizing::FlexibleWidth;
    auto weak = weakSelf(this);
    cancelButton->addAction(ControlEvent::TouchUpInside, [weak](View*) {
        if (auto self = weak.lock()) self->cancel();
    });
    root->addSubview(cancelButton);
    setView(root);
}

void ActivityViewController::complete(const std::string& activityType) {
    finish(activityType, true);
}

void ActivityViewController::cancel() {
    finish(std::nullopt, false);
}

void ActivityViewController::finish(const std::optional<std::string>& type, bool completed) {
    if (m_finished) return;
    m_finished = true;
    auto keep = shared_from_this();
    auto handler = completionWithItemsHandler;
    auto done = [handler, type, completed] {
        if (handler) handler(type, completed);
    };
    if (presentingViewController())
        dismiss(true, done);
    else
        done();
}

}  // namespace kit

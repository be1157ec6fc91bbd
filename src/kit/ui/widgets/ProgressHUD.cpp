/*
 * Shows a spinner and optional texts over a view. show refits the overlay to its superview, brings
 * it to the front and fades it in. hide fades it out, then stops the spinner and removes the
 * overlay. Both bump m_generation, so an older fade-out's completion does nothing once the HUD has
 * been shown again. boxRect sizes the dark box from the texts, and both layoutSubviews and
 * drawRect use it, so the spinner and the texts stay inside the box.
 */
#include "kit/ui/widgets/ProgressHUD.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kit/core/WeakSelf.h"
#include "kit/gfx/GraphicsContext.h"

namespace kit {

// The spinner is kept visible while stopped and spins only once show runs. The HUD stretches with
// its superview and starts hidden.
ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    m_indicator = View::create<ActivityIndicatorView>(ActivityIndicatorStyle::Large);
    m_indicator->setColor(Color::whiteColor());
    m_indicator->hidesWhenStopped = false;
    m_indicator->setHidden(false);
    addSubview(m_indicator);
    autoresizingMask = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
    setHidden(true);
}

std::shared_ptr<ProgressHUD> ProgressHUD::show(View* view, bool animated) {
    // A null view gets no HUD and returns nullptr.
    if (!view) return nullptr;
    auto hud = View::create<ProgressHUD>(view->bounds());
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

void ProgressHUD::show(bool animated) {
    // Any pending hide completion now holds an older generation and will skip its removal.
    ++m_generation;
    m_showing = true;
    if (superview()) {
        setFrame(superview()->bounds());
        superview()->bringSubviewToFront(this);
    }
    setHidden(false);
    m_indicator->startAnimating();
    if (animated) {
        setAlpha(0);
        // The fade starts from zero alpha, so a HUD that is still fading out restarts its fade-in
        // from transparent.
        View::animate(kFadeDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
    setNeedsLayout();
}

void ProgressHUD::hide(bool animated) {
    // Hiding twice, or hiding before any show, does nothing.
    if (!m_showing) return;
    m_showing = false;
    int generation = ++m_generation;
    // Captures the HUD weakly, so a HUD destroyed before its fade ends is not touched.
    auto finish = [weak = weakSelf(this), generation](bool) {
        auto self = weak.lock();
        if (!self || self->m_generation != generation) return;  // shown again meanwhile
        self->m_indicator->stopAnimating();
        self->setHidden(true);
        self->removeFromSuperview();
    };
    if (animated) {
        View::animate(
            kFadeDuration, [this] { setAlpha(0); }, finish);
    } else {
        setAlpha(0);
        // Without animation, the completion runs at once with a matching generation, so the HUD
        // leaves immediately.
        finish(true);
    }
}

Rect ProgressHUD::boxRect() const {
    Rect b = bounds();
    Font labelFont = Font::boldSystem(16), detailsFont = Font::boldSystem(12);
    // The minimum box is 37 (spinner) + 40 (20 padding per side) square. Example: bounds 320 wide,
    // label measuring 120×19: maxText 240, w = max(77, 160) = 160, h = 77 + 19 + 8 = 104, centred
    // in the bounds.
    double w = 37 + 40, h = 37 + 40;
    double maxText = std::max(0.0, b.width() - 80);
    if (!labelText.empty()) {
        Size s = measureText(labelText, labelFont, maxText);
        w = std::max(w, s.width + 40);
        h += s.height + 8;
    }
    if (!detailsLabelText.empty()) {
        Size s = measureText(detailsLabelText, detailsFont, maxText);
        w = std::max(w, s.width + 40);
        h += s.height + 4;
    }
    return {b.midX() - w / 2, b.midY() - h / 2, w, h};
}

void ProgressHUD::layoutSubviews() {
    Rect box = boxRect();
    // Centres the 37×37 spinner horizontally, 20 points below the box's top, which matches the top
    // padding in boxRect.
    m_indicator->setFrame({box.midX() - 18.5, box.minY() + 20, 37, 37});
}

void ProgressHUD::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect box = boxRect();
    ctx.fillPath(Path::roundedRect(box, 5), Color::white(0.1, 0.8));
    // Text starts below the spinner: 20 top padding + 37 spinner + 8 gap. These are the same
    // numbers that boxRect adds.
    double y = box.minY() + 20 + 37 + 8;
    TextStyle style;
    style.color = Color::whiteColor();
    style.alignment = TextAlignment::Center;
    if (!labelText.empty()) {
        style.font = Font::boldSystem(16);
        // Moves y down by the drawn label's height plus the 4-point gap that boxRect reserves
        // before the details text.
        y += ctx.drawText(labelText, {box.minX() + 20, y, box.width() - 40, 0}, style).height + 4;
    }
    if (!detailsLabelText.empty()) {
        style.font = Font::boldSystem(12);
        ctx.drawText(detailsLabelText, {box.minX() + 20, y, box.width() - 40, 0}, style);
    }
}

const PropertyTable& ProgressHUD::propertyTable() {
    // The setters behind these properties also call setNeedsDisplay, so texts set from an
    // interface file are drawn.
    static const PropertyTable table =
        PropertyTable::extending<ProgressHUD>(View::propertyTable())
            .add("label", decode::string, &ProgressHUD::labelText, &ProgressHUD::setLabelText)
            .add("detailsLabel", decode::string, &ProgressHUD::detailsLabelText, &ProgressHUD::setDetailsLabelText);
    return table;
}

}  // namespace kit

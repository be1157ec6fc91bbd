/*
 * Draws and drives a row of equal-width segments, one per title in m_titles, with m_selected
 * holding the selected index or noSegment. The methods that edit titles or the selection keep
 * m_selected either a real segment or noSegment, and each of them asks for a redraw. A touch that
 * ends inside the bounds picks the slice under it and sends value-changed only when the selection
 * actually moves. The interface-file property table reads and writes the same fields.
 */
#include "kit/ui/widgets/SegmentedControl.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

SegmentedControl::SegmentedControl(const Rect& frame) : Control(frame) {
    setBackgroundColor(Color::rgb(0.46, 0.46, 0.5, 0.12));
    layer()->setCornerRadius(8);
}

// The frame is sized from intrinsicContentSize once the titles are in place, so the control fits
// its titles straight away.
SegmentedControl::SegmentedControl(std::vector<std::string> items) : SegmentedControl(Rect{}) {
    m_titles = std::move(items);
    Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
}

void SegmentedControl::insertSegment(const std::string& title, int index) {
    // Out-of-range indices are clamped to an end: -5 inserts first, and any index past the count
    // appends.
    index = std::clamp(index, 0, numberOfSegments());
    m_titles.insert(m_titles.begin() + index, title);
    // The selection stays on its segment: with segment 2 selected, inserting at 1 or 2 moves the
    // selection to 3. noSegment (-1) is always below a clamped index, so it stays unchanged.
    if (m_selected >= index) ++m_selected;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    m_titles.clear();
    m_selected = noSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitle(const std::string& title, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    m_titles[segment] = title;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int segment) const {
    if (segment < 0 || segment >= numberOfSegments()) return {};
    return m_titles[segment];
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Any index outside 0 to count-1 clears the selection instead of being clamped.
    m_selected = (index >= 0 && index < numberOfSegments()) ? index : noSegment;
    setNeedsDisplay();
}

Rect SegmentedControl::segmentRect(int segment) const {
    Rect b = bounds();
    // With no segments n is still 1, so the division stays finite. Every segment gets the same
    // width: 300 points with 3 segments gives slices at x 0, 100 and 200, each 100 wide.
    int n = std::max(1, numberOfSegments());
    double w = b.width() / n;
    return {b.minX() + w * segment, b.minY(), w, b.height()};
}

Size SegmentedControl::intrinsicContentSize() const {
    double widest = 0;
    for (auto& t : m_titles) widest = std::max(widest, measureText(t, m_font).width);
    // Each segment is given the widest title plus 24 points; three titles whose widest measures 40
    // ask for 192 by 32.
    return {(widest + 24) * std::max(1, numberOfSegments()), 32};
}

void SegmentedControl::endTracking(const Touch& t) {
    Point p = t.locationIn(this);
    if (!bounds().contains(p) || numberOfSegments() == 0) return;
    // Dividing by segment 0's width finds the slice under the touch; the clamp keeps a touch
    // exactly on the right edge inside the last segment.
    int seg = std::clamp(static_cast<int>((p.x - bounds().minX()) / segmentRect(0).width()), 0, numberOfSegments() - 1);
    // Tapping the segment that is already selected sends nothing.
    if (seg == m_selected) return;
    setSelectedSegmentIndex(seg);
    sendActions(ControlEvent::ValueChanged);
}

void SegmentedControl::drawRect(GraphicsContext& ctx, const Rect&) {
    // Titles read on what lies behind them: the selected one on its tint, the others on the
    // backdrop the control stands on (white on a dark screen, black on a light one).
    const Color unselectedText = widget_support::readableTextColor(widget_support::backdropColor(*this));
    const Color selectedText = widget_support::readableTextColor(m_selectedSegmentTintColor);
    ctx.save();
    // A disabled control draws everything at half opacity; the outer save and restore limit that
    // alpha to this drawing pass.
    if (!isEnabled()) ctx.setAlpha(0.5);
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect r = segmentRect(i);
        if (i == m_selected) {
            // The inner save and restore limit the shadow to the selected pill, so the titles
            // drawn after it have no shadow.
            ctx.save();
            ctx.setShadow({0, 1}, 3, Color::rgb(0, 0, 0, 0.12));
            ctx.fillPath(Path::roundedRect(r.insetBy(2, 2), 7), m_selectedSegmentTintColor);
            ctx.restore();
        }
        TextStyle style;
        style.font = i == m_selected ? m_font.withWeight(FontWeight::Semibold) : m_font;
        style.color = i == m_selected ? selectedText : unselectedText;
        style.alignment = TextAlignment::Center;
        style.lineBreak = LineBreak::TruncateTail;
        style.maxLines = 1;
        style.verticalAlignment = VerticalAlignment::Center;
        ctx.drawText(m_titles[i], r.insetBy(4, 0), style);
    }
    ctx.restore();
}

const PropertyTable& SegmentedControl::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<SegmentedControl>(Control::propertyTable())
            .add("segments", decode::strings, &SegmentedControl::m_titles,
                 [](SegmentedControl& c, std::vector<std::string> titles) {
                     c.m_titles = std::move(titles);
                     // Replacing the titles clears a selection that now points past the last
                     // segment, so selectedSegmentIndex never names a missing segment.
                     if (c.m_selected >= c.numberOfSegments()) c.m_selected = noSegment;
                     c.setNeedsDisplay();
                 })
            .add("selectedSegmentIndex", decode::integer, &SegmentedControl::selectedSegmentIndex,
                 &SegmentedControl::setSelectedSegmentIndex)
            .add("selectedSegmentTintColor", decode::color, &SegmentedControl::selectedSegmentTintColor,
                 &SegmentedControl::setSelectedSegmentTintColor, T::NotDumped);
    return table;
}

}  // namespace kit

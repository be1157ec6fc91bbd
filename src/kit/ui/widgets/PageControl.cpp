#include "kit/ui/widgets/PageControl.h"

#include <algorithm>
#include <string>

#include "kit/gfx/GraphicsContext.h"
#include "kit/ui/widgets/WidgetSupport.h"

namespace kit {

using namespace widget_support;

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int n) {
    m_pages = std::max(0, n);
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::endTracking(const Touch& t) {
    Point p = t.locationIn(this);
    if (!bounds().contains(p) || m_pages == 0) return;
    int page = std::clamp(m_current + (p.x < bounds().midX() ? -1 : 1), 0, m_pages - 1);
    if (page == m_current) return;
    setCurrentPage(page);
    sendActions(ControlEvent::ValueChanged);
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect&) {
    if (m_pages == 0 || (hidesForSinglePage && m_pages == 1)) return;
    Rect b = bounds();
    double d = 7, gap = 9;
    double total = m_pages * d + (m_pages - 1) * gap;
    double x = b.midX() - total / 2;
    for (int i = 0; i < m_pages; ++i, x += d + gap)
        ctx.fillPath(Path::ellipse({x, b.midY() - d / 2, d, d}),
                     i == m_current ? currentPageIndicatorTintColor : pageIndicatorTintColor);
}

bool PageControl::setValueForKey(const std::string& key, const Value& value) {
    if (key == "numberOfPages" && value.toInteger())
        setNumberOfPages(static_cast<int>(*value.toInteger()));
    else if (key == "currentPage" && value.toInteger())
        setCurrentPage(static_cast<int>(*value.toInteger()));
    else if (key == "pageIndicatorTintColor")
        return setColor(value, pageIndicatorTintColor);
    else if (key == "currentPageIndicatorTintColor")
        return setColor(value, currentPageIndicatorTintColor);
    else if (key == "hidesForSinglePage" && value.toBool())
        hidesForSinglePage = *value.toBool();
    else
        return Control::setValueForKey(key, value);
    return true;
}

void PageControl::describe(Value::Dictionary& out) const {
    out["numberOfPages"] = m_pages;
    out["currentPage"] = m_current;
}

}  // namespace kit

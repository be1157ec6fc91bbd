/*
 * Implements PageControl: a row of 7-point dots 9 points apart, centred in the bounds, one per
 * page, the current one in its own colour. Setters keep the current page within range. A touch
 * that ends inside steps one page towards the half it landed in, sending ValueChanged only when
 * the page changes.
 */
#include "kit/ui/widgets/PageControl.h"

#include <algorithm>
#include <string>

#include "kit/gfx/GraphicsContext.h"

namespace kit {

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int n) {
    // Negative counts become 0, and the current page is pulled back into the new range; with no
    // pages it is 0.
    m_pages = std::max(0, n);
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    // Setting the page from code only clamps and redraws; it sends no ValueChanged.
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

// Reached from Control's touchesEnded only while the touch is still tracked.
void PageControl::endTracking(const Touch& t) {
    Point p = t.locationIn(this);
    if (!bounds().contains(p) || m_pages == 0) return;
    // The left half steps back and the right half forward; at either end the clamp gives the same
    // page, and nothing is sent.
    int page = std::clamp(m_current + (p.x < bounds().midX() ? -1 : 1), 0, m_pages - 1);
    if (page == m_current) return;
    setCurrentPage(page);
    sendActions(ControlEvent::ValueChanged);
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect&) {
    // Nothing is drawn with no pages, or with one page when hidesForSinglePage is set.
    if (m_pages == 0 || (m_hidesForSinglePage && m_pages == 1)) return;
    Rect b = bounds();
    double d = 7, gap = 9;
    // Five pages span 5·7 + 4·9 = 71 points, so the first dot starts 35.5 left of the centre.
    double total = m_pages * d + (m_pages - 1) * gap;
    double x = b.midX() - total / 2;
    for (int i = 0; i < m_pages; ++i, x += d + gap)
        ctx.fillPath(Path::ellipse({x, b.midY() - d / 2, d, d}),
                     i == m_current ? m_currentPageIndicatorTintColor : m_pageIndicatorTintColor);
}

const PropertyTable& PageControl::propertyTable() {
    using T = PropertyTable;
    static const PropertyTable table =
        T::extending<PageControl>(Control::propertyTable())
            .add("numberOfPages", decode::integer, &PageControl::numberOfPages, &PageControl::setNumberOfPages)
            .add("currentPage", decode::integer, &PageControl::currentPage, &PageControl::setCurrentPage)
            .add("pageIndicatorTintColor", decode::color, &PageControl::pageIndicatorTintColor,
                 &PageControl::setPageIndicatorTintColor, T::NotDumped)
            .add("currentPageIndicatorTintColor", decode::color, &PageControl::currentPageIndicatorTintColor,
                 &PageControl::setCurrentPageIndicatorTintColor, T::NotDumped)
            .add("hidesForSinglePage", decode::boolean, &PageControl::hidesForSinglePage,
                 &PageControl::setHidesForSinglePage, T::NotDumped);
    return table;
}

}  // namespace kit

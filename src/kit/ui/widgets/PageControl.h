/*
 * Declares a tappable control that draws one dot per page and tracks the current page. The colour
 * and hide-for-single-page setters store the value and call setNeedsDisplay so the next draw uses
 * it. drawRect paints the dots. endTracking is where the control handles the tap that steps the
 * page.
 */
#pragma once
#include <string>

#include "kit/ui/widgets/Control.h"

namespace kit {

// Dots for pages; a tap on the left or right half goes one page back or on (value-changed).
// Interface-file properties: "numberOfPages", "currentPage", "pageIndicatorTintColor",
// "currentPageIndicatorTintColor", "hidesForSinglePage".
class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = {});
    std::string className() const override { return "PageControl"; }
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int n);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool value) {
        m_hidesForSinglePage = value;
        setNeedsDisplay();
    }
    Color pageIndicatorTintColor() const { return m_pageIndicatorTintColor; }
    void setPageIndicatorTintColor(const Color& value) {
        m_pageIndicatorTintColor = value;
        setNeedsDisplay();
    }
    Color currentPageIndicatorTintColor() const { return m_currentPageIndicatorTintColor; }
    void setCurrentPageIndicatorTintColor(const Color& value) {
        m_currentPageIndicatorTintColor = value;
        setNeedsDisplay();
    }

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    KIT_DECLARE_PROPERTIES()

protected:
    void endTracking(const Touch& t) override;

private:
    // Dots for the other pages default to Color::white(1, 0.3); the current page's dot defaults to
    // full white.
    Color m_pageIndicatorTintColor = Color::white(1, 0.3);
    Color m_currentPageIndicatorTintColor = Color::whiteColor();
    bool m_hidesForSinglePage = false;
    // Both counts start at zero, so a new control has no pages until setNumberOfPages is called.
    int m_pages = 0;
    int m_current = 0;
};

}  // namespace kit

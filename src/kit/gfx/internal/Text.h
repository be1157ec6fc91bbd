#pragma once
// Internal to the gfx library: Pango helpers shared by Font and GraphicsContext.
#include <pango/pangocairo.h>

#include <string>

#include "kit/gfx/Font.h"

namespace kit::text {

// Font options used everywhere (measuring and drawing), so that layout does not depend on the
// device scale: metrics are not hinted.
void configureContext(PangoContext* ctx);
// A context for measuring on this thread (identity transform).
PangoContext* measuringContext();
PangoFontDescription* describe(const Font& font);

// A layout of `text` ready to draw or measure. `width` <= 0: no wrapping; `height` > 0 limits the
// lines to those that fit (truncating modes put the ellipsis on the last one).
struct Layout {
    PangoLayout* layout = nullptr;
    int visibleLines = 0;       // lines to draw
    double visibleHeight = 0;   // points taken by those lines
    double width = 0;           // logical width in points
    ~Layout();
};
void build(Layout& out, PangoContext* ctx, const std::string& text, const Font& font, double width, double height,
           TextAlignment alignment, LineBreak lineBreak, int maxLines);

}  // namespace kit::text

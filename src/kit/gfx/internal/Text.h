#pragma once
// Internal to the gfx library: Pango helpers shared by Font and GraphicsContext.
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "kit/gfx/AttributedText.h"
#include "kit/gfx/Font.h"

namespace kit::text {

// Font options used everywhere (measuring and drawing), so that layout does not depend on the
// device scale: metrics are not hinted.
void configureContext(PangoContext* ctx);
// A context for measuring on this thread (identity transform).
PangoContext* measuringContext();
PangoFontDescription* describe(const Font& font);
// Keeps each command-line option of `text` ("--camera", "--pose-model") on one line: a line may
// break before it, never after its dashes or inside it.
void keepOptionsWhole(PangoAttrList* attrs, const char* text);

// A layout of `text` ready to draw or measure. `width` <= 0: no wrapping; `height` > 0 limits the
// lines to those that fit (truncating modes put the ellipsis on the last one).
struct Layout {
    PangoLayout* layout = nullptr;
    int visibleLines = 0;      // lines to draw
    double visibleHeight = 0;  // points taken by those lines
    double width = 0;          // logical width in points
    ~Layout();
};
void build(Layout& out, PangoContext* ctx, const std::string& text, const Font& font, double width, double height,
           TextAlignment alignment, LineBreak lineBreak, int maxLines);

// An attributed text laid out paragraph by paragraph (Pango has no paragraph spacing).
struct Paragraphs {
    struct Item {
        PangoLayout* layout = nullptr;
        double x = 0, y = 0;   // offset of the layout inside the text block
        int visibleLines = 0;  // lines of this paragraph that show
        double visibleHeight = 0;
        bool clipped = false;  // some lines are hidden
    };
    std::vector<Item> items;
    double width = 0, height = 0;
    ~Paragraphs();
};
void buildAttributed(Paragraphs& out, PangoContext* ctx, const AttributedText& text, const TextStyle& defaults,
                     double width, double height, int maxLines);

}  // namespace kit::text

/*
 * Keeps text as one UTF-8 string with attribute runs over byte ranges, and lays it out with Pango,
 * one layout per '\n'-separated paragraph. buildAttributed creates each paragraph's layout, turns
 * the runs overlapping that paragraph into Pango attributes clipped to it, and applies the shared
 * paragraph style and tab stops. It then counts the lines that fit in what remains of the line and
 * height budget and stacks the paragraphs downward. Paragraphs owns the layouts and releases them
 * when destroyed. measureAttributedText runs the same layout in a measuring context and keeps only
 * the size.
 */
#include "kit/gfx/AttributedText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "kit/gfx/internal/Text.h"

namespace kit {

AttributedText::AttributedText(std::string text, const TextAttributes& attributes) : m_text(std::move(text)) {
    // Empty text gets no run; every way of adding a run keeps runs non-empty.
    if (!m_text.empty()) m_runs.push_back({0, m_text.size(), attributes});
}

void AttributedText::append(const std::string& text, const TextAttributes& attributes) {
    if (text.empty()) return;
    // The run starts at the old end: "ab" followed by "cd" adds the run {2, 2}.
    m_runs.push_back({m_text.size(), text.size(), attributes});
    m_text += text;
}

void AttributedText::append(const AttributedText& other) {
    // Runs of `other` are shifted by the current length; its paragraph style is not taken.
    size_t base = m_text.size();
    m_text += other.m_text;
    for (auto r : other.m_runs) {
        r.start += base;
        m_runs.push_back(r);
    }
}

void AttributedText::addAttributes(size_t start, size_t length, const TextAttributes& attributes) {
    if (start >= m_text.size()) return;
    // Clamped to the end: for 10 bytes, start 8 and length 5 give length 2.
    length = std::min(length, m_text.size() - start);
    if (length > 0) m_runs.push_back({start, length, attributes});
}

Size measureAttributedText(const AttributedText& text, const TextStyle& defaults, double maxWidth, int maxLines) {
    text::Paragraphs p;
    // A height of 0 means no height limit.
    text::buildAttributed(p, text::measuringContext(), text, defaults, maxWidth, 0, maxLines);
    return {p.width, p.height};
}

namespace text {

Paragraphs::~Paragraphs() {
    for (auto& i : items)
        if (i.layout) g_object_unref(i.layout);
}

namespace {

guint16 channel16(double v) {
    // Maps 0..1, clamped, to 0..65535; 0.5 gives lround(32767.5) = 32768.
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// Pango ranges are byte offsets into the layout's text, end exclusive.
void insert(PangoAttrList* list, PangoAttribute* a, size_t start, size_t end) {
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, a);
}

}  // namespace

void buildAttributed(Paragraphs& out, PangoContext* ctx, const AttributedText& text, const TextStyle& defaults,
                     double width, double height, int maxLines) {
    const ParagraphStyle& ps = text.paragraphStyle();
    const std::string& s = text.string();
    // A NaN, infinite or non-positive width means no wrapping.
    bool hasWidth = std::isfinite(width) && width > 0;
    double indentBase = std::max(0.0, std::min(ps.firstLineHeadIndent, ps.headIndent));
    int limit = maxLines > 0 ? maxLines : INT_MAX;
    double heightLimit = std::isfinite(height) && height > 0 ? height : INFINITY;
    bool truncating = ps.lineBreak == LineBreak::TruncateHead || ps.lineBreak == LineBreak::TruncateTail ||
                      ps.lineBreak == LineBreak::TruncateMiddle;

    PangoTabArray* tabs = nullptr;
    // Explicit stops are sorted, then 32 more are added at multiples of the interval past the last
    // stop. Stop 30 with interval 50 gives 30, 50, 100, …, 1600. All stops are shifted left by
    // indentBase, where the layout begins.
    if (!ps.tabStops.empty() || ps.defaultTabInterval > 0) {
        std::vector<double> stops = ps.tabStops;
        std::sort(stops.begin(), stops.end());
        double last = stops.empty() ? 0 : stops.back();
        if (ps.defaultTabInterval > 0)
            for (int i = 1; i <= 32; ++i)
                stops.push_back((std::floor(last / ps.defaultTabInterval) + i) * ps.defaultTabInterval);
        tabs = pango_tab_array_new(static_cast<gint>(stops.size()), FALSE);
        for (size_t i = 0; i < stops.size(); ++i)
            pango_tab_array_set_tab(tabs, static_cast<gint>(i), PANGO_TAB_LEFT,
                                    static_cast<gint>((stops[i] - indentBase) * PANGO_SCALE));
    }

    double y = 0;
    int linesUsed = 0;
    size_t pos = 0;
    // pos may equal size, so an empty text still yields one empty paragraph.
    while (pos <= s.size() && linesUsed < limit) {
        size_t nl = s.find('\n', pos);
        size_t end = nl == std::string::npos ? s.size() : nl;
        // For "a\n" the first pass lays out "a"; then pos is 2, equal to size, and the loop ends.
        if (pos == s.size() && pos > 0) break;  // text ends with '\n': no extra line
        Paragraphs::Item item;
        item.layout = pango_layout_new(ctx);
        PangoLayout* l = item.layout;
        PangoFontDescription* desc = describe(defaults.font);
        pango_layout_set_font_description(l, desc);
        pango_font_description_free(desc);
        std::string para = s.substr(pos, end - pos);
        gchar* valid = g_utf8_make_valid(para.c_str(), static_cast<gssize>(para.size()));
        pango_layout_set_text(l, valid, -1);
        // Replacing invalid bytes can change the length, so this is the layout's real text length.
        size_t validLen = std::strlen(valid);
        g_free(valid);

        PangoAttrList* attrs = pango_attr_list_new();
        for (const auto& run : text.runs()) {
            // Intersection of the run with the paragraph [pos, end), turned into
            // paragraph-relative offsets.
            size_t a = std::max(run.start, pos), b = std::min(run.start + run.length, end);
            if (a >= b) continue;
            a -= pos, b -= pos;
            if (b > validLen) b = validLen;  // invalid bytes were replaced: keep ranges inside
            if (a >= b) continue;
            const TextAttributes& at = run.attributes;
            if (at.font) {
                PangoFontDescription* fd = describe(*at.font);
                insert(attrs, pango_attr_font_desc_new(fd), a, b);
                pango_font_description_free(fd);
            }
            if (at.color) {
                insert(
                    attrs,
                    pango_attr_foreground_new(channel16(at.color->r), channel16(at.color->g), channel16(at.color->b)),
                    a, b);
                insert(attrs, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(at.color->a))), a, b);
            }
            // Points are converted to Pango units.
            if (at.kern && std::isfinite(*at.kern))
                insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(*at.kern * PANGO_SCALE)), a, b);
        }
        keepOptionsWhole(attrs, pango_layout_get_text(l));
        pango_layout_set_attributes(l, attrs);
        pango_attr_list_unref(attrs);

        // Wrapping width excludes indentBase and is never below 1 point.
        if (hasWidth) pango_layout_set_width(l, static_cast<int>(std::max(1.0, width - indentBase) * PANGO_SCALE));
        // A negative value, when the head indent is larger, makes Pango indent the lines after the
        // first instead: a hanging indent.
        pango_layout_set_indent(l, static_cast<int>((ps.firstLineHeadIndent - ps.headIndent) * PANGO_SCALE));
        pango_layout_set_spacing(l, static_cast<int>(ps.lineSpacing * PANGO_SCALE));
        pango_layout_set_wrap(l, ps.lineBreak == LineBreak::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        switch (ps.alignment) {
            case TextAlignment::Left:
                pango_layout_set_alignment(l, PANGO_ALIGN_LEFT);
                break;
            case TextAlignment::Center:
                pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
                break;
            case TextAlignment::Right:
                pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT);
                break;
            case TextAlignment::Justified:
                pango_layout_set_justify(l, TRUE);
                break;
        }
        if (tabs) pango_layout_set_tabs(l, tabs);
        int remaining = limit == INT_MAX ? INT_MAX : limit - linesUsed;
        if (truncating && hasWidth) {
            pango_layout_set_ellipsize(l, ps.lineBreak == LineBreak::TruncateHead   ? PANGO_ELLIPSIZE_START
                                          : ps.lineBreak == LineBreak::TruncateTail ? PANGO_ELLIPSIZE_END
                                                                                    : PANGO_ELLIPSIZE_MIDDLE);
            // A negative height tells Pango to ellipsize after that many lines: 3 remaining lines
            // give -3.
            pango_layout_set_height(l, remaining == INT_MAX ? INT_MAX : -remaining);
        }

        // Lines that show: within the line limit and the height.
        int count = pango_layout_get_line_count(l);
        PangoLayoutIter* it = pango_layout_get_iter(l);
        int shown = 0, bottom = 0, maxW = 0;
        do {
            PangoRectangle lr;
            pango_layout_iter_get_line_extents(it, nullptr, &lr);
            double lineBottom = y + (lr.y + lr.height) / double(PANGO_SCALE);
            // Stops when the line budget is spent or the line's bottom passes the height by more
            // than half a point. The very first line of the whole text is kept even if it is too
            // tall.
            if (shown >= remaining || (shown + linesUsed > 0 && lineBottom > heightLimit + 0.5)) break;
            bottom = lr.y + lr.height;
            // For left alignment the line's x offset, from the indent, counts toward the width.
            maxW = std::max(maxW, lr.width + (ps.alignment == TextAlignment::Left ? lr.x : 0));
            ++shown;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);

        item.x = indentBase;
        item.y = y;
        item.visibleLines = shown;
        item.visibleHeight = bottom / double(PANGO_SCALE);
        item.clipped = shown < count;
        out.width = std::max(out.width, indentBase + maxW / double(PANGO_SCALE));
        out.height = y + item.visibleHeight;
        linesUsed += shown;
        y += item.visibleHeight + ps.paragraphSpacing;
        // After a paragraph that did not fit whole, or showed nothing, the following paragraphs
        // are not laid out.
        bool stop = shown < count || shown == 0;
        out.items.push_back(item);
        if (stop || nl == std::string::npos) break;
        pos = nl + 1;
    }
    if (tabs) pango_tab_array_free(tabs);
    // Empty text measures 0 × 0, even though its single empty layout has a line height.
    if (s.empty()) out.width = out.height = 0;
}

}  // namespace text

}  // namespace kit

/*
 * Turns font requests into Pango family lists, weights and styles, and lays out and measures text
 * with Pango. Font::named splits a PostScript-style name into a family and a style suffix, and
 * maps a family this machine lacks onto a DejaVu sans, serif or mono list; describe turns any Font
 * into a PangoFontDescription sized in Pango units. build fills a text::Layout from a context, a
 * Font and the wrapping, truncation and line limits, and reports the size of only the lines that
 * show. measureText runs build on the per-thread measuring context. Vertical metrics are cached
 * per thread, keyed by family, size, weight and style.
 */
#include "kit/gfx/Font.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>

#include "kit/gfx/internal/Text.h"

namespace kit {

namespace {

// Fallback family lists: the named DejaVu face first, then the generic fontconfig alias of the
// same kind.
const char* kSans = "DejaVu Sans, sans-serif";
const char* kSerif = "DejaVu Serif, serif";
const char* kMono = "DejaVu Sans Mono, monospace";

// Lower-cases ASCII letters byte by byte, passing each byte as unsigned char so bytes above 127
// are valid std::tolower input; every family comparison below uses this form.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Families installed on this machine (lower case), read once.
const std::set<std::string>& installedFamilies() {
    // Built on the first call from the default Pango cairo font map's family list, so families
    // installed later are not seen.
    static std::set<std::string> families = [] {
        std::set<std::string> out;
        PangoFontFamily** list = nullptr;
        int n = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &list, &n);
        for (int i = 0; i < n; ++i) out.insert(lower(pango_font_family_get_name(list[i])));
        g_free(list);
        return out;
    }();
    return families;
}

std::mutex g_familyMutex;

// Holds g_familyMutex around the lookup and the one-time build of the set; the match is
// case-insensitive, so 'dejavu sans' and 'DejaVu Sans' both count.
bool isInstalled(const std::string& family) {
    std::lock_guard lock(g_familyMutex);
    return installedFamilies().count(lower(family)) > 0;
}

// The kind of face a platform family name stands for, when this machine lacks it.
const char* substituteFor(const std::string& family) {
    // Substring match on the lower-cased name, with monospaced names tried first so 'Courier New'
    // gives kMono. A serif hint counts only when 'sans' is absent: 'Times New Roman' gives kSerif,
    // while 'Microsoft Sans Serif' and any unknown name fall through to kSans.
    std::string f = lower(family);
    static const char* serif[] = {"didot",
                                  "times",
                                  "georgia",
                                  "baskerville",
                                  "palatino",
                                  "bodoni",
                                  "hoefler",
                                  "cochin",
                                  "garamond",
                                  "charter",
                                  "iowan",
                                  "caslon",
                                  "superclarendon",
                                  "new york",
                                  "newyork",
                                  "serif",
                                  "american typewriter",
                                  "americantypewriter",
                                  "rockwell",
                                  "optima"};
    static const char* mono[] = {"courier", "menlo", "monaco", "mono", "consolas"};
    for (const char* m : mono)
        if (f.find(m) != std::string::npos) return kMono;
    for (const char* s : serif)
        if (f.find(s) != std::string::npos && f.find("sans") == std::string::npos) return kSerif;
    return kSans;
}

// Reads a style suffix ("Bold", "DemiBoldItalic", "LightOblique"...) into weight and style.
bool parseStyle(std::string suffix, FontWeight& weight, FontStyle& style) {
    // Italic or oblique is accepted only at the very end of the suffix and is cut off:
    // 'DemiBoldItalic' leaves 'demibold' (Semibold, Italic), and 'Italic' alone leaves ''
    // (Regular, Italic). style is reset to Normal even when the function then returns false.
    std::string s = lower(suffix);
    style = FontStyle::Normal;
    for (std::string_view it : {"italic", "oblique"}) {
        auto pos = s.find(it);
        if (pos != std::string::npos && pos + it.size() == s.size()) {
            style = FontStyle::Italic;
            s.erase(pos);
            break;
        }
    }
    static const std::pair<const char*, FontWeight> table[] = {
        {"", FontWeight::Regular},
        {"regular", FontWeight::Regular},
        {"roman", FontWeight::Regular},
        {"book", FontWeight::Regular},
        {"normal", FontWeight::Regular},
        {"ultralight", FontWeight::UltraLight},
        {"extralight", FontWeight::UltraLight},
        {"thin", FontWeight::Thin},
        {"light", FontWeight::Light},
        {"medium", FontWeight::Medium},
        {"demibold", FontWeight::Semibold},
        {"semibold", FontWeight::Semibold},
        {"bold", FontWeight::Bold},
        {"extrabold", FontWeight::Heavy},
        {"heavy", FontWeight::Heavy},
        {"black", FontWeight::Black},
        {"condensedbold", FontWeight::Bold},
        {"condensedblack", FontWeight::Black},
        {"condensedmedium", FontWeight::Medium},
    };
    // Whole-string match only, so 'Neue' or 'BoldCondensed' return false and leave weight
    // untouched, which makes Font::named keep the full name as the family.
    for (const auto& [n, w] : table)
        if (s == n) {
            weight = w;
            return true;
        }
    return false;
}

// Heavy and Black map to Pango's ULTRABOLD and HEAVY. The return after the switch covers values
// outside the enumerators.
PangoWeight pangoWeight(FontWeight w) {
    switch (w) {
        case FontWeight::UltraLight:
            return PANGO_WEIGHT_ULTRALIGHT;
        case FontWeight::Thin:
            return PANGO_WEIGHT_THIN;
        case FontWeight::Light:
            return PANGO_WEIGHT_LIGHT;
        case FontWeight::Regular:
            return PANGO_WEIGHT_NORMAL;
        case FontWeight::Medium:
            return PANGO_WEIGHT_MEDIUM;
        case FontWeight::Semibold:
            return PANGO_WEIGHT_SEMIBOLD;
        case FontWeight::Bold:
            return PANGO_WEIGHT_BOLD;
        case FontWeight::Heavy:
            return PANGO_WEIGHT_ULTRABOLD;
        case FontWeight::Black:
            return PANGO_WEIGHT_HEAVY;
    }
    return PANGO_WEIGHT_NORMAL;
}

// Non-finite, zero or negative sizes become 17, the Font default, and larger ones are capped: NaN
// gives 17, -3 gives 17 and 10000 gives 4096.
double sanitizeSize(double s) {
    return std::isfinite(s) && s > 0 ? std::min(s, 4096.0) : 17.0;
}

}  // namespace

// m_name is declared before m_family, so it copies family before the move empties it. An empty
// family becomes the sans list, while m_name stays empty.
Font::Font(std::string family, double pointSize, FontWeight weight, FontStyle style)
    : m_name(family), m_family(std::move(family)), m_size(sanitizeSize(pointSize)), m_weight(weight), m_style(style) {
    if (m_family.empty()) m_family = kSans;
}

// The name is overwritten after construction, so name() reports 'System' while family() holds the
// sans list.
Font Font::system(double pointSize, FontWeight weight) {
    Font f(kSans, pointSize, weight);
    f.m_name = "System";
    return f;
}

Font Font::italicSystem(double pointSize) {
    Font f(kSans, pointSize, FontWeight::Regular, FontStyle::Italic);
    f.m_name = "System-Italic";
    return f;
}

// An installed name is used as it stands, with a sans-serif fallback. Otherwise the part after the
// last '-' is tried as a style suffix: 'Helvetica-Bold' gives family 'Helvetica' and Bold, and if
// Helvetica is missing the list becomes kSans. An installed base family is put ahead of its
// substitute list ('Foo' gives 'Foo, DejaVu Sans, sans-serif'). An unparsable suffix keeps the
// whole name as the family. In every case name() returns the name as given.
Font Font::named(const std::string& name, double pointSize) {
    FontWeight weight = FontWeight::Regular;
    FontStyle style = FontStyle::Normal;
    std::string family = name;
    if (isInstalled(name)) {
        Font f(name + ", sans-serif", pointSize);
        f.m_name = name;
        return f;
    }
    if (auto dash = name.rfind('-'); dash != std::string::npos) {
        FontWeight w;
        FontStyle s;
        if (parseStyle(name.substr(dash + 1), w, s)) {
            family = name.substr(0, dash);
            weight = w;
            style = s;
        }
    }
    std::string resolved = isInstalled(family) ? family + ", " + substituteFor(family) : substituteFor(family);
    Font f(resolved, pointSize, weight, style);
    f.m_name = name;
    return f;
}

// The copy keeps name, family, weight and style; the new size goes through the same clamping as
// the constructor.
Font Font::withSize(double pointSize) const {
    Font f = *this;
    f.m_size = sanitizeSize(pointSize);
    return f;
}

Font Font::withWeight(FontWeight weight) const {
    Font f = *this;
    f.m_weight = weight;
    return f;
}

namespace {

// A font's vertical metrics in points. Asking Pango for them loads the font and walks its
// coverage each time, and text asks for the line height on every layout: they are kept per font
// (per thread, as the measuring context is).
struct Metrics {
    double ascent = 0, descent = 0, height = 0;
};

Metrics metricsOf(const Font& font) {
    // The map is per thread, so no lock is needed, and the key holds the enum values as ints. At
    // 1024 entries it is emptied entirely rather than trimmed, then the new entry is added.
    thread_local std::map<std::tuple<std::string, double, int, int>, Metrics> known;
    auto key = std::make_tuple(font.family(), font.pointSize(), static_cast<int>(font.weight()),
                               static_cast<int>(font.style()));
    if (auto it = known.find(key); it != known.end()) return it->second;
    if (known.size() >= 1024) known.clear();
    PangoFontDescription* desc = text::describe(font);
    // A null language uses the context's default. Pango returns the values in Pango units, which
    // are divided by PANGO_SCALE to give points.
    PangoFontMetrics* m = pango_context_get_metrics(text::measuringContext(), desc, nullptr);
    pango_font_description_free(desc);
    Metrics v;
    v.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
    v.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
    int h = pango_font_metrics_get_height(m);
    // When Pango reports no usable line height, the ascent plus the descent stand in for it.
    if (h <= 0) h = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
    v.height = h / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    // emplace returns the stored entry, and a copy of it is returned.
    return known.emplace(std::move(key), v).first->second;
}

}  // namespace

double Font::ascender() const {
    return metricsOf(*this).ascent;
}

double Font::descender() const {
    return metricsOf(*this).descent;
}

double Font::lineHeight() const {
    return metricsOf(*this).height;
}

// Lays the text out on the per-thread measuring context, left-aligned and with no height limit,
// and keeps only the size; l releases its PangoLayout when it goes out of scope.
Size measureText(const std::string& str, const Font& font, double maxWidth, LineBreak lineBreak, int maxLines) {
    text::Layout l;
    text::build(l, text::measuringContext(), str, font, maxWidth, 0, TextAlignment::Left, lineBreak, maxLines);
    return {l.width, l.visibleHeight};
}

namespace text {

void configureContext(PangoContext* ctx) {
    // With metric hinting off and glyph positions unrounded, advances stay fractional, so measured
    // widths do not snap to whole device pixels and stay the same at any scale.
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, opts);
    cairo_font_options_destroy(opts);
    pango_context_set_round_glyph_positions(ctx, FALSE);
}

// Each thread gets its own context, created on that thread's first call and unreferenced when the
// thread ends.
PangoContext* measuringContext() {
    struct Holder {
        PangoContext* ctx;
        Holder() : ctx(pango_font_map_create_context(pango_cairo_font_map_get_default())) { configureContext(ctx); }
        ~Holder() { g_object_unref(ctx); }
    };
    thread_local Holder holder;
    return holder.ctx;
}

// The size is absolute, in Pango units of user space, so one point of a Font is one unit: 12
// points becomes 12 * PANGO_SCALE = 12288. The caller owns the description and frees it, as
// metricsOf and build do.
PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family().c_str());
    pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
    pango_font_description_set_weight(d, pangoWeight(font.weight()));
    pango_font_description_set_style(d, font.style() == FontStyle::Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// Marks each command-line style option as unbreakable, so wrapping never splits it at its hyphens.
// For 'use --no-cache now', i = 4 and end stops at the space (14); the dashes start a word and 'n'
// follows them, so bytes 4 to 14 get allow_breaks FALSE. 'a--b' (no word start) and '---x' (a
// third dash) are skipped. The indices are byte offsets, as Pango attributes use, so text must be
// the exact string the layout holds.
void keepOptionsWhole(PangoAttrList* attrs, const char* text) {
    auto partOfOption = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    const std::string_view s(text);
    for (size_t i = s.find("--"); i != std::string_view::npos; i = s.find("--", i)) {
        size_t end = i;
        while (end < s.size() && partOfOption(s[end])) ++end;
        // Only where a word starts with the dashes and a name follows them.
        const bool startsWord = i == 0 || !partOfOption(s[i - 1]);
        if (startsWord && end > i + 2 && s[i + 2] != '-') {
            PangoAttribute* a = pango_attr_allow_breaks_new(FALSE);
            a->start_index = static_cast<guint>(i);
            a->end_index = static_cast<guint>(end);
            pango_attr_list_insert(attrs, a);
        }
        // Resumes after the scanned run, or at least two bytes on, so the same dashes are not
        // matched again.
        i = std::max(end, i + 2);
    }
}

// Releases the layout reference that build stored.
Layout::~Layout() {
    if (layout) g_object_unref(layout);
}

// Fills out with a new PangoLayout for str, plus the number of visible lines and their width and
// height. height never sets the layout's height directly: it only caps the line count.
void build(Layout& out, PangoContext* ctx, const std::string& str, const Font& font, double width, double height,
           TextAlignment alignment, LineBreak lineBreak, int maxLines) {
    out.layout = pango_layout_new(ctx);
    PangoLayout* l = out.layout;
    PangoFontDescription* desc = describe(font);
    pango_layout_set_font_description(l, desc);
    pango_font_description_free(desc);
    // Pango wants valid UTF-8; replace anything else rather than drop the whole text.
    gchar* valid = g_utf8_make_valid(str.c_str(), static_cast<gssize>(str.size()));
    pango_layout_set_text(l, valid, -1);
    g_free(valid);
    // Every line is one line of the font tall, the empty ones too: drawn at a device scale, Pango
    // would otherwise give an empty line less height than a line of text.
    PangoAttrList* attrs = pango_attr_list_new();
    if (double lh = font.lineHeight(); lh > 0)
        pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(lh * PANGO_SCALE)));
    // The text is read back from the layout, so the byte offsets refer to the validated UTF-8,
    // which can differ from str where bytes were replaced.
    keepOptionsWhole(attrs, pango_layout_get_text(l));
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);

    bool hasWidth = std::isfinite(width) && width > 0;
    // Widths above a million points are capped so that the product with PANGO_SCALE fits an int:
    // 1e6 * 1024 = 1.024e9, below INT_MAX.
    if (hasWidth) pango_layout_set_width(l, static_cast<int>(std::min(width, 1e6) * PANGO_SCALE));
    switch (alignment) {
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
            pango_layout_set_alignment(l, PANGO_ALIGN_LEFT);
            pango_layout_set_justify(l, TRUE);
            break;
    }
    // Every mode but CharWrap wraps at words, and breaks inside a word only when that word alone
    // is wider than the line.
    pango_layout_set_wrap(l, lineBreak == LineBreak::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);

    // How many lines may show: maxLines, and those that fit in a given height (at least one).
    int limit = maxLines > 0 ? maxLines : INT_MAX;
    if (std::isfinite(height) && height > 0) {
        double lh = font.lineHeight();
        // The small epsilon keeps an exact fit from losing a line to rounding: height 60 with
        // 20-point lines gives 3, height 50 gives 2, and height 10 still gives 1.
        if (lh > 0) limit = std::min(limit, std::max(1, static_cast<int>(std::floor(height / lh + 1e-6))));
    }
    bool truncating = lineBreak == LineBreak::TruncateHead || lineBreak == LineBreak::TruncateTail ||
                      lineBreak == LineBreak::TruncateMiddle;
    if (truncating && hasWidth) {
        pango_layout_set_ellipsize(l, lineBreak == LineBreak::TruncateHead   ? PANGO_ELLIPSIZE_START
                                      : lineBreak == LineBreak::TruncateTail ? PANGO_ELLIPSIZE_END
                                                                             : PANGO_ELLIPSIZE_MIDDLE);
        // A negative height asks Pango for at most that many lines, with the last one ellipsized;
        // INT_MAX, used when there is no limit, is a height beyond any text.
        pango_layout_set_height(l, limit == INT_MAX ? INT_MAX : -limit);
    } else if (lineBreak == LineBreak::Clip && hasWidth) {
        // Clip: one line per paragraph, cut at the edge (the caller clips).
        pango_layout_set_width(l, -1);
    }

    int count = pango_layout_get_line_count(l);
    // Lines past the limit stay in the layout; visibleLines records how many of them count.
    out.visibleLines = std::min(count, limit);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    // Walking line by line gives the bottom of the last visible line, spacing included, and the
    // widest of those lines, so lines beyond the limit do not affect the size.
    if (out.visibleLines < count && out.visibleLines > 0) {
        // Height up to the bottom of the last visible line; width of the visible lines only.
        PangoLayoutIter* it = pango_layout_get_iter(l);
        int bottom = 0, maxW = 0;
        for (int i = 0; i < out.visibleLines; ++i) {
            PangoRectangle lr;
            pango_layout_iter_get_line_extents(it, nullptr, &lr);
            bottom = lr.y + lr.height;
            maxW = std::max(maxW, lr.width);
            if (!pango_layout_iter_next_line(it)) break;
        }
        pango_layout_iter_free(it);
        out.visibleHeight = bottom / double(PANGO_SCALE);
        out.width = maxW / double(PANGO_SCALE);
    } else {
        out.visibleHeight = logical.height / double(PANGO_SCALE);
        // The logical width of the lines themselves (for centred text the layout's box starts at 0).
        int maxW = 0;
        PangoLayoutIter* it = pango_layout_get_iter(l);
        do {
            PangoRectangle lr;
            pango_layout_iter_get_line_extents(it, nullptr, &lr);
            maxW = std::max(maxW, lr.width);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        out.width = maxW / double(PANGO_SCALE);
    }
    // Empty text reports width 0 whatever the extents of its empty line are, and keeps the height
    // of that one line.
    if (str.empty()) out.width = 0;
}

}  // namespace text

}  // namespace kit

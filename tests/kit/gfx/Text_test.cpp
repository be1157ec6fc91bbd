#include <algorithm>
#include <cmath>

#include "TestSupport.h"
#include "kit/gfx/AttributedText.h"
#include "kit/gfx/Canvas.h"
#include "kit/gfx/Font.h"
#include "kit/gfx/GraphicsContext.h"

using namespace kit;

namespace {

class TextTest : public test::KitTest {};

struct InkBox {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
};

InkBox inkOf(const Canvas& c) {
    InkBox b;
    for (int y = 0; y < c.heightPx(); ++y)
        for (int x = 0; x < c.widthPx(); ++x)
            if (c.pixel(x, y).a > 0.1) {
                b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
                ++b.count;
            }
    return b;
}

}  // namespace

TEST_F(TextTest, TextPaintsInsideItsRectangle) {
    auto c = Canvas::withPointSize({200, 100}, 2);
    ASSERT_TRUE(c.ok());
    GraphicsContext g(*c);
    Size drawn = g.drawText("Hello", {20, 30, 160, 40}, Font::system(17), Color::black(), TextAlignment::Center);
    EXPECT_GT(drawn.width, 20);
    EXPECT_LT(drawn.width, 80);
    InkBox ink = inkOf(*c);
    ASSERT_GT(ink.count, 50);
    EXPECT_GE(ink.minX, 40);
    EXPECT_LE(ink.maxX, 360);
    EXPECT_GE(ink.minY, 60);
    EXPECT_LE(ink.maxY, 140);
    // Centred: the ink's middle is near the rectangle's middle (x = 100 pt = 200 px).
    EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, 200, 8);
}

TEST_F(TextTest, MeasuringWrapsAndTruncates) {
    Font f = Font::system(17);
    std::string text = "The quick brown fox jumps over the lazy dog again and again";
    Size one = measureText(text, f);
    Size wrapped = measureText(text, f, 120);
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, one.height * 2.5);
    Size cut = measureText(text, f, 120, LineBreak::TruncateTail, 1);
    EXPECT_LE(cut.width, 120);
    EXPECT_NEAR(cut.height, one.height, 0.5);
    Size twoLines = measureText(text, f, 120, LineBreak::WordWrap, 2);
    EXPECT_NEAR(twoLines.height, 2 * one.height, 1);
    EXPECT_EQ(measureText("", f).width, 0);
    // Bigger type is bigger.
    EXPECT_GT(measureText("Hello", Font::system(34)).width, 1.8 * measureText("Hello", f).width);
}

// A command-line option in a wrapped text moves to the next line whole rather than leaving its
// dashes at the end of a line; in an attributed text too. Other hyphens still break.
TEST_F(TextTest, CommandLineOptionsAreNotBrokenAfterTheirDashes) {
    Font f = Font::system(15);
    const double option = measureText("--camera", f).width;
    const double room = measureText("with --", f).width + 1;
    ASSERT_LT(room, measureText("with --camera", f).width);
    EXPECT_NEAR(measureText("with --camera", f, room).width, option, 0.5);
    EXPECT_NEAR(measureText("Start with --pose-model", f, measureText("Start with --pose", f).width + 1).width,
                measureText("--pose-model", f).width, 0.5);

    TextStyle style;
    style.font = f;
    EXPECT_NEAR(measureAttributedText(AttributedText("with --camera"), style, room).width, option, 0.5);

    // A hyphenated word is not an option: it may still break after its hyphen.
    EXPECT_LT(measureText("well-known", f, measureText("well-", f).width + 1).width,
              measureText("well-known", f).width);
}

// Every line of a text is as tall as a line of text, the empty ones too ("Name:" and the blank
// line under it take two full lines), in the faces the screens use.
TEST_F(TextTest, EmptyLinesAreAsTallAsTextLines) {
    for (const Font& f : {Font::system(16), Font::system(17, FontWeight::Semibold), Font::named("Verdana", 18)}) {
        SCOPED_TRACE(f.pointSize());
        double withBlanks = measureText("Hello Team,!\n\n\nName:\n\nYour Message:", f).height;
        double allText = measureText("Hello Team,!\nx\nx\nName:\nx\nYour Message:", f).height;
        EXPECT_NEAR(withBlanks, allText, 0.5);
        EXPECT_NEAR(measureText("\n\n", f).height, 3 * measureText("Name:", f).height, 0.5);
        // Drawn: the line after an empty one starts where it starts after a line of text.
        auto inkTopOfLastLine = [&](const std::string& text) {
            auto c = Canvas::withPointSize({200, 200}, 3);
            EXPECT_TRUE(c.ok());
            GraphicsContext g(*c);
            g.drawText(text, {0, 0, 200, 200}, f, Color::black());
            // The last line is "B" alone at the left: scan upwards from the bottom for its ink.
            int top = -1;
            for (int y = c->heightPx() - 1; y >= 0; --y) {
                bool ink = false;
                for (int x = 0; x < c->widthPx() && !ink; ++x) ink = c->pixel(x, y).a > 0.3;
                if (ink)
                    top = y;
                else if (top >= 0)
                    break;
            }
            return top;
        };
        EXPECT_NEAR(inkTopOfLastLine("Name:\n\nB"), inkTopOfLastLine("Name:\nx\nB"), 3);
    }
}

TEST_F(TextTest, MeasuredSizeDoesNotDependOnTheDeviceScale) {
    Font f = Font::system(15, FontWeight::Medium);
    Size m = measureText("Warming", f);
    for (double scale : {1.0, 2.0, 3.0}) {
        auto c = Canvas::withPointSize({200, 50}, scale);
        GraphicsContext g(*c);
        Size drawn = g.drawText("Warming", {0, 0, 0, 0}, f, Color::black());
        EXPECT_NEAR(drawn.width, m.width, 0.01) << scale;
        EXPECT_NEAR(drawn.height, m.height, 0.01) << scale;
    }
}

TEST_F(TextTest, EmojiRenderInColour) {
    auto c = Canvas::withPointSize({60, 60}, 2);
    GraphicsContext g(*c);
    g.drawText("\xF0\x9F\x98\x80", {5, 5, 50, 50}, Font::system(36), Color::black());
    int coloured = 0;
    for (int y = 0; y < c->heightPx(); ++y)
        for (int x = 0; x < c->widthPx(); ++x) {
            Color p = c->pixel(x, y);
            double mx = std::max({p.r, p.g, p.b}), mn = std::min({p.r, p.g, p.b});
            if (p.a > 0.5 && mx - mn > 0.3) ++coloured;
        }
    EXPECT_GT(coloured, 100);  // black text colour, yet saturated pixels: a colour glyph
}

TEST_F(TextTest, NamedFontsMapOntoInstalledFaces) {
    struct Case {
        const char* name;
        FontWeight weight;
        FontStyle style;
        const char* familyHas;
    } cases[] = {
        {"Helvetica-Bold", FontWeight::Bold, FontStyle::Normal, "Sans"},
        {"AvenirNext-DemiBold", FontWeight::Semibold, FontStyle::Normal, "Sans"},
        {"Avenir-Medium", FontWeight::Medium, FontStyle::Normal, "Sans"},
        {"Didot", FontWeight::Regular, FontStyle::Normal, "Serif"},
        {"Georgia-BoldItalic", FontWeight::Bold, FontStyle::Italic, "Serif"},
        {"Menlo-Regular", FontWeight::Regular, FontStyle::Normal, "Mono"},
        {"Verdana", FontWeight::Regular, FontStyle::Normal, "Sans"},
        {"DejaVu Serif", FontWeight::Regular, FontStyle::Normal, "DejaVu Serif"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Font f = Font::named(k.name, 20);
        EXPECT_EQ(f.name(), k.name);
        EXPECT_EQ(f.weight(), k.weight);
        EXPECT_EQ(f.style(), k.style);
        EXPECT_NE(f.family().find(k.familyHas), std::string::npos) << f.family();
        EXPECT_GT(measureText("Abc", f).width, 10);
        EXPECT_GT(f.lineHeight(), 20);
    }
    // Serif and sans faces differ visibly.
    EXPECT_NE(measureText("Hamburgefonts", Font::named("Didot", 20)).width,
              measureText("Hamburgefonts", Font::named("Helvetica", 20)).width);
}

TEST_F(TextTest, AttributedTextKeepsColoursIndentsAndParagraphSpacing) {
    // A bullet list: red bullets, black entries, a tab to 30 points, wrapped lines under the text.
    AttributedText list;
    ParagraphStyle ps;
    ps.tabStops = {30};
    ps.defaultTabInterval = 30;
    ps.headIndent = 30;
    ps.paragraphSpacing = 10;
    list.setParagraphStyle(ps);
    TextAttributes bullet{Font::system(17), Color::red(), {}};
    TextAttributes body{Font::system(17), Color::black(), {}};
    for (const char* entry : {"\"first\"", "\"second\""}) {
        list.append("\xE2\x80\xA2", bullet);
        list.append(std::string("\t") + entry + "\n", body);
    }
    TextStyle defaults;
    double line = measureText("X", Font::system(17)).height;
    Size m = measureAttributedText(list, defaults, 300);
    EXPECT_NEAR(m.height, 2 * line + 10, 1);  // two paragraphs, one gap, nothing for the final '\n'

    auto c = Canvas::withPointSize({300, 100}, 2);
    GraphicsContext g(*c);
    Size drawn = g.drawAttributedText(list, {0, 0, 300, 100}, defaults);
    EXPECT_NEAR(drawn.height, m.height, 0.01);
    // Bullets (x < 15 pt) are red; the entries start at the 30-point tab and are black.
    int red = 0, black = 0, between = 0;
    for (int y = 0; y < c->heightPx(); ++y)
        for (int x = 0; x < c->widthPx(); ++x) {
            Color p = c->pixel(x, y);
            if (p.a < 0.5) continue;
            if (x < 30) red += p.r > 0.8 && p.g < 0.2;
            if (x >= 60) black += p.r < 0.2 && p.g < 0.2;
            if (x >= 30 && x < 58) ++between;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(black, 100);
    EXPECT_EQ(between, 0);

    // A long entry wraps under its text, not under the bullet; one line at most when asked.
    AttributedText longEntry;
    longEntry.setParagraphStyle(ps);
    longEntry.append("\xE2\x80\xA2\tone two three four five six seven eight nine ten eleven twelve", body);
    Size wrapped = measureAttributedText(longEntry, defaults, 150);
    EXPECT_GT(wrapped.height, 2.5 * line);
    EXPECT_LE(wrapped.width, 150.5);
    EXPECT_NEAR(measureAttributedText(longEntry, defaults, 150, 1).height, line, 0.5);
}

// Chinese, Japanese and Korean text is drawn with real glyphs: a sign of one stroke leaves a
// small part of the ink of a sign of many, where the boxes a missing font leaves (the code point
// in hex) would be alike.
TEST_F(TextTest, ChineseJapaneseAndKoreanDrawAsGlyphsNotBoxes) {
    const Font font = Font::system(60);
    auto inkOfSign = [&](const std::string& sign) {
        auto c = Canvas::withPointSize({200, 200}, 1);
        GraphicsContext g(*c);
        g.drawText(sign, {0, 0, 200, 200}, font, Color::black());
        return inkOf(*c);
    };
    struct Pair {
        const char *simple, *complex;
    };
    for (auto [simple, complex] : {Pair{"\xE4\xB8\x80", "\xE9\xAC\xBC"},     // 一 鬼
                                   Pair{"\xE3\x81\xB8", "\xE3\x81\xAC"},     // へ ぬ
                                   Pair{"\xE3\x85\xA1", "\xEB\xB7\x81"}}) {  // ㅡ 뷁
        SCOPED_TRACE(complex);
        const auto a = inkOfSign(simple), b = inkOfSign(complex);
        EXPECT_GT(a.count, 0);
        EXPECT_GT(b.count, 2 * a.count);
    }
}

// Font metrics are kept per font: asked again, or for another size, family or weight, each font
// gets its own (a kept entry never answers for another font), and a text's lines are that tall.
TEST_F(TextTest, KeptFontMetricsBelongToTheirFont) {
    Font small = Font::system(10), big = Font::system(40), cjk = Font::named("Noto Sans CJK JP", 40),
         bold = Font::system(40, FontWeight::Bold);
    double first = small.lineHeight();
    EXPECT_EQ(small.lineHeight(), first);
    EXPECT_NEAR(big.lineHeight(), 4 * first, 1);
    EXPECT_NEAR(big.ascender(), 4 * small.ascender(), 1);
    EXPECT_GT(std::abs(cjk.lineHeight() - big.lineHeight()), 1);
    EXPECT_GT(bold.lineHeight(), 0);
    EXPECT_NEAR(measureText("a\nb\nc", big).height, 3 * big.lineHeight(), 0.5);
    EXPECT_NEAR(measureText("a\nb\nc", small).height, 3 * first, 0.5);
}

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/gfx/Image.h"
#include "kit/ui/widgets/Button.h"

namespace kit {

// The shared look of tab bars, set once at launch.
struct TabBarAppearance {
    Image::Ptr backgroundImage;
    Image::Ptr shadowImage;
    bool clipsToBounds = false;
    std::optional<Color> unselectedItemTintColor;
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    static TabBarAppearance& shared();
};

class TabBarController;

class TabBar : public View {
public:
    explicit TabBar(TabBarController* owner);
    std::string className() const override { return "TabBar"; }
    Image::Ptr backgroundImage;
    Image::Ptr shadowImage;
    std::optional<Color> unselectedItemTintColor;
    std::optional<Color> barTintColor;
    void reload();
    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    const std::vector<std::shared_ptr<Button>>& itemButtons() const { return m_items; }
    // Item titles are set at 10 points; where one would not fit its item, all of them are set
    // smaller alike (down to 7), so the bar's titles always share one size.
    static constexpr double kTitleFontSize = 10;
    static constexpr double kMinimumTitleFontSize = 7;
    static constexpr double kTitleMargin = 2;

private:
    static Font titleFontFitting(const std::vector<std::string>& titles, double width);
    TabBarController* m_owner;
    std::vector<std::shared_ptr<Button>> m_items;
};

}  // namespace kit

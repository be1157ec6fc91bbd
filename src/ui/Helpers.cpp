/*
 * Holds shared page styling and small helpers. A hex colour parser feeds the two page gradient
 * colours, which applyContentPageStyle installs as a layer. Also here are a deferred
 * pop-or-dismiss, the tab bar look, a distinct random draw and the cached screen size.
 */
#include "ui/Helpers.h"

#include <algorithm>
#include <cctype>

#include "kit/core/Device.h"
#include "kit/core/Dispatch.h"
#include "kit/core/Fatal.h"
#include "kit/core/Random.h"
#include "kit/gfx/Image.h"
#include "kit/ui/GradientLayer.h"
#include "kit/ui/Layer.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/controllers/NavigationController.h"
#include "kit/ui/widgets/TabBar.h"

kit::Color UIColorFromHexString(const std::string& hexString) {
    // Trim white space and line breaks.
    size_t b = 0, e = hexString.size();
    while (b < e && std::isspace(static_cast<unsigned char>(hexString[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(hexString[e - 1]))) --e;
    std::string s = hexString.substr(b, e - b);
    // One leading '#' is skipped; after trimming, " #FF8000" with a trailing line break reads as
    // FF8000 and gives 255, 128, 0.
    size_t i = (!s.empty() && s[0] == '#') ? 1 : 0;
    // A scanner's hexadecimal read: optional 0x, digits until the first non-digit, saturating.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])))
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    // Reading stops at the first non-hex character, so text with no digits gives 0, black. More
    // than eight digits set overflow and saturate to 0xFFFFFFFF, white. Eight digits keep only the
    // low six for red, green and blue.
    for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        int d = c <= '9' ? c - '0' : c - 'a' + 10;
        value = value * 16 + static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFull) overflow = true;
    }
    std::uint32_t v = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    return kit::Color::rgb255(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), 1);
}

const kit::Color& pageGradientStart() {
    static const kit::Color c = UIColorFromHexString("1A1B46");
    return c;
}

const kit::Color& pageGradientEnd() {
    static const kit::Color c = UIColorFromHexString("111111");
    return c;
}

void addGradientLayer(const kit::Color& startColor, const kit::Color& endColor, kit::View& view) {
    auto g = kit::GradientLayer::make();
    // The frame is the bounds at this moment and does not follow later resizes; each call adds one
    // more layer.
    g->setFrame(view.bounds());
    g->setColors({startColor, endColor});
    g->setLocations({0, 1});
    g->setStartPoint({0, 0});
    g->setEndPoint({0, 1});
    g->name = "pageGradient";
    // Index 0 puts the gradient below every existing sublayer, so it stays behind the view's
    // content.
    view.layer()->insertSublayer(g, 0);
}

void applyContentPageStyle(kit::ViewController& vc) {
    addGradientLayer(pageGradientStart(), pageGradientEnd(), *vc.view());
    // The screen's own bar look: it ends when the screen leaves its navigation stack.
    vc.navigationItem().barLook =
        kit::NavigationBarLook{kit::Image::empty(), kit::Image::empty(), true, kit::Color::whiteColor()};
    // The bar is refreshed only when the screen is inside a navigation stack, so the new look
    // shows at once.
    if (auto* nav = vc.navigationController()) nav->updateBar();
    vc.overrideUserInterfaceStyle = kit::UserInterfaceStyle::Light;
}

void dismissOrPop(kit::ViewController& vc, bool animated, std::function<void()> completion) {
    // weak_from_this is empty when the controller is not owned by a shared_ptr. In that case, or
    // when the controller is gone by the time the block runs, nothing happens and completion is
    // never called.
    std::weak_ptr<kit::ViewController> weak = vc.weak_from_this();
    kit::DispatchQueue::main().async([weak, animated, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        auto* nav = self->navigationController();
        if (nav && nav->viewControllers().size() > 1) {
            nav->popViewController(animated);
            // Completion runs right after the pop call, not when its animation ends.
            if (completion) completion();
        } else {
            self->dismiss(animated, completion);
        }
    });
}

void applyTabBarLook() {
    auto& a = kit::TabBarAppearance::shared();
    a.backgroundImage = kit::Image::empty();
    a.shadowImage = kit::Image::empty();
    a.clipsToBounds = true;
}

std::vector<int> Utils::uniqueRandomNumbers(int repetitions) {
    if (repetitions > 78) kit::fatal("maxValue must be >= repetitions for the numbers to be unique");
    if (repetitions < 1) kit::fatal("repetitions must be at least 1");
    std::vector<int> out;
    while (static_cast<int>(out.size()) < repetitions) {
        // Draws are repeated until unseen values fill the list; with 78 of 79 values wanted, late
        // draws are mostly rejected.
        int n = static_cast<int>(kit::Random::shared().uniform(79));
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

int Utils::screenWidth() {
    // The width is read once, so a later rotation is not seen; the cast truncates, so 375.5
    // becomes 375.
    static const int w = static_cast<int>(kit::Device::current().orientedSize().width);
    return w;
}

int Utils::screenHeight() {
    static const int h = static_cast<int>(kit::Device::current().orientedSize().height);
    return h;
}

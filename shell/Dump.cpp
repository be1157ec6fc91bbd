/*
 * Turns a window's state into a nested kit::Value for inspection: the view controller tree, the
 * view tree, and a few device and application flags. dumpWindow puts together dumpController,
 * which recurses through child controllers and the presented chain, and dumpView, which recurses
 * through subviews. Each node is a dictionary whose optional keys are left out when empty. For a
 * view, its own describeProperties writes first, and describeShown then replaces or adds the image
 * and text colour keys.
 */
#include "Dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/core/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "kit/ui/controllers/TabBarController.h"
#include "kit/ui/widgets/Button.h"
#include "kit/ui/widgets/ImageView.h"
#include "kit/ui/widgets/Label.h"
#include "kit/ui/widgets/TextView.h"

static const char* styleName(kit::ModalPresentationStyle s) {
    switch (s) {
        case kit::ModalPresentationStyle::FullScreen:
            return "fullScreen";
        case kit::ModalPresentationStyle::PageSheet:
            return "pageSheet";
        case kit::ModalPresentationStyle::FormSheet:
            return "formSheet";
        case kit::ModalPresentationStyle::CurrentContext:
            return "currentContext";
        case kit::ModalPresentationStyle::Custom:
            return "custom";
        case kit::ModalPresentationStyle::OverFullScreen:
            return "overFullScreen";
        case kit::ModalPresentationStyle::OverCurrentContext:
            return "overCurrentContext";
        case kit::ModalPresentationStyle::Popover:
            return "popover";
        case kit::ModalPresentationStyle::None:
            return "none";
        case kit::ModalPresentationStyle::Automatic:
            return "automatic";
    }
    // A value outside the listed cases gets the same name as Automatic.
    return "automatic";
}

static kit::Value rect(const kit::Rect& r) {
    auto round = [](double v) {
        // Rounds half away from zero to two decimals by shifting, adding ±0.5 and truncating:
        // 10.126 gives 1013.1, then 1013, then 10.13; -10.126 gives -1013.1, then -1013, then
        // -10.13.
        return static_cast<double>(static_cast<long long>(v * 100 + (v < 0 ? -0.5 : 0.5))) / 100;
    };
    return kit::Value::Array{round(r.x()), round(r.y()), round(r.width()), round(r.height())};
}

kit::Value dumpController(kit::ViewController& vc) {
    kit::Value::Dictionary d;
    d["class"] = vc.className();
    if (!vc.restorationIdentifier.empty()) d["identifier"] = vc.restorationIdentifier;
    if (!vc.title().empty()) d["title"] = vc.title();
    d["visible"] = vc.isVisible();
    // Only tab bar controllers add selectedIndex; every other controller dictionary has no such
    // key.
    if (auto* tab = dynamic_cast<kit::TabBarController*>(&vc)) d["selectedIndex"] = tab->selectedIndex();
    kit::Value::Array children;
    for (auto& c : vc.childViewControllers()) children.push_back(dumpController(*c));
    if (!children.empty()) d["children"] = std::move(children);
    if (vc.presentedRef()) {
        auto presented = dumpController(*vc.presentedRef());
        // The style goes into the presented controller's own dictionary, and that dictionary
        // already holds its own "presented" entry if it presents in turn.
        presented.asDictionary()["presentationStyle"] = styleName(vc.presentedRef()->resolvedPresentationStyle());
        d["presented"] = std::move(presented);
    }
    return kit::Value(std::move(d));
}

static std::string colorText(const kit::Color& c) {
    // Each channel is clamped to 0..1, scaled to 0..255 and rounded, so 0.5 becomes 128 ("80").
    // The result "#RRGGBBAA" is 9 characters plus the terminator, which fits the 16-byte buffer.
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    return buf;
}

// What a view shows, whoever set it: the resource name of the image (the name the image was loaded
// by, also when code set it), whether an image view animates, and the text colour.
static void describeShown(const kit::View& view, kit::Value::Dictionary& d) {
    if (auto* iv = dynamic_cast<const kit::ImageView*>(&view)) {
        // Drops any "image" entry from describeProperties, so an image with no resource name
        // leaves no "image" key at all.
        d.erase("image");
        if (iv->image() && !iv->image()->resourceName().empty()) d["image"] = iv->image()->resourceName();
        d["animating"] = iv->isAnimating();
    } else if (auto* b = dynamic_cast<const kit::Button*>(&view)) {
        d.erase("image");
        if (auto img = b->currentImage(); img && !img->resourceName().empty()) d["image"] = img->resourceName();
        if (auto bg = b->currentBackgroundImage(); bg && !bg->resourceName().empty())
            d["backgroundImage"] = bg->resourceName();
    } else if (auto* l = dynamic_cast<const kit::Label*>(&view)) {
        d["textColor"] = colorText(l->textColor());
    } else if (auto* tv = dynamic_cast<const kit::TextView*>(&view)) {
        d["textColor"] = colorText(tv->textColor());
    }
}

kit::Value dumpView(const kit::View& view) {
    kit::Value::Dictionary d;
    d["class"] = view.className();
    if (!view.name.empty()) d["name"] = view.name;
    d["frame"] = rect(view.frame());
    d["hidden"] = view.isHidden();
    d["alpha"] = view.alpha();
    if (auto* vc = view.viewController()) d["controller"] = vc->className();
    // describeProperties runs before describeShown so that describeShown's image and colour keys
    // are the ones that stay.
    view.describeProperties(d);
    describeShown(view, d);
    kit::Value::Array subs;
    for (auto& s : view.subviews()) subs.push_back(dumpView(*s));
    if (!subs.empty()) d["subviews"] = std::move(subs);
    return kit::Value(std::move(d));
}

kit::Value dumpWindow(kit::Window& window) {
    kit::Value::Dictionary d;
    if (window.rootViewController()) d["controllers"] = dumpController(*window.rootViewController());
    // Both orientations are read from the current device profile rather than from the window.
    d["deviceOrientation"] = kit::orientationName(kit::Device::current().orientation);
    d["interfaceOrientation"] = kit::orientationName(kit::Device::current().interfaceOrientation);
    d["idleTimerDisabled"] = kit::Application::shared().idleTimerDisabled;
    d["window"] = dumpView(window);
    d["badge"] = kit::Application::shared().applicationIconBadgeNumber;
    return kit::Value(std::move(d));
}

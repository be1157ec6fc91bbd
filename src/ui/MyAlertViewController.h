#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/controllers/AlertController.h"

// The styled alert of the meter and the spirit box: the kit's alert with an optional image above
// the title and its own style settings. Callers add their actions with addAction and present it,
// animated, from their own screen.
class MyAlertViewController : public kit::AlertController {
public:
    // The style settings of the alert's look.
    struct StyleSettings {
        double cornerRadius = 13;
    };
    // The base's default settings.
    static StyleSettings defaultStyleSettings() { return {}; }
    // What every screen of this program passes: the defaults with a corner radius of 18.
    static StyleSettings appStyleSettings() {
        auto s = defaultStyleSettings();
        s.cornerRadius = 18.0;
        return s;
    }

    // The only way to make one: title, message, optional image (a resource name), preferred style
    // and style settings. An image name that names no resource shows no image.
    MyAlertViewController(const std::string& title, const std::string& message,
                          const std::optional<std::string>& imageName, kit::AlertStyle preferredStyle,
                          const StyleSettings& settings);
    static std::shared_ptr<MyAlertViewController> make(const std::string& title, const std::string& message,
                                                       const std::optional<std::string>& imageName,
                                                       kit::AlertStyle preferredStyle,
                                                       const StyleSettings& settings = appStyleSettings());
    // Creation from an interface-file archive is not supported: a fatal stop.
    [[noreturn]] static std::shared_ptr<MyAlertViewController> initWithCoder();

    std::string className() const override { return "MyAlertViewController"; }
    const std::optional<std::string>& imageName() const { return m_imageName; }
    const StyleSettings& styleSettings() const { return m_settings; }

private:
    std::optional<std::string> m_imageName;
    StyleSettings m_settings;
};
